// Grain dots blitted from cached images against the same dots drawn as discs, and the cache's bounds.
#include "editor/theme/GrainDotCache.h"
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

#include "engine/StemSlot.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace
{
// The largest difference of any channel between a and the part of b at offset (alpha only: the colour of a nearly
// clear pixel says little).
int maxChannelDifference (const juce::Image& a, const juce::Image& b, juce::Point<int> offset, bool alphaOnly)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x + offset.x, y + offset.y);
            worst = std::max (worst, std::abs (p.getAlpha() - q.getAlpha()));
            if (! alphaOnly)
                worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                    std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}

// A full frame of dots of every size and strength, centred anywhere within their pixels.
StemDisplayFrame randomFrame (int seed)
{
    juce::Random random (seed);
    StemDisplayFrame frame;
    frame.dotCount = (int) frame.dots.size();
    for (auto& d : frame.dots)
        d = { random.nextFloat(), random.nextFloat(), random.nextFloat(), 0.02f + 0.98f * random.nextFloat() };
    return frame;
}

// The view's dark plot under the dots, as on the canvas.
const juce::Colour plotColour (0xff08080b);
const juce::Rectangle<float> plotArea { 7.0f, 5.0f, 301.0f, 117.0f };
} // namespace

TEST (GrainDotCache, BlittedDotsMatchTheDrawnOnesWithinAntiAliasingNoise)
{
    struct Case
    {
        float scale;
        bool emphasised;
        int seed;
        bool cached; // whether this scale uses the cache at all
    };
    const Case cases[] { { 1.0f, true, 1, true }, { 1.0f, false, 2, true }, { 2.0f, true, 3, true },
                         { 3.0f, false, 4, true }, { 1.5f, true, 5, false } };
    // The same discs drawn a whole number of pixels further on differ by this much from themselves: the
    // rasteriser's own noise, against which the cached dots are measured.
    const juce::Point<int> shift { 37, 23 };
    int worst = 0, worstNoise = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + (c.emphasised ? " emphasised" : " plain"));
        auto& cache = theme::ThemeCaches::getInstance()->grainDots;
        cache.clear();
        const auto frame = randomFrame (c.seed);
        for (const auto background : { plotColour, juce::Colours::transparentBlack })
        {
            const bool alphaOnly = background.isTransparent();
            const auto paint = [&] (bool viaCache, juce::Point<int> offset)
            {
                return test::paintAt (320 + offset.x, 130 + offset.y, c.scale, [&] (juce::Graphics& g)
                {
                    const auto area = plotArea + offset.toFloat();
                    theme::drawGrainMarkers (g, area, frame, c.emphasised,
                                             viaCache ? theme::GrainDots::cachedWhenRepeated : theme::GrainDots::drawn);
                }, background);
            };
            const auto drawn = paint (false, {});
            // Seen for the first time, the dots are drawn and nothing is kept.
            cache.clear();
            EXPECT_EQ (test::countDifferences (paint (true, {}), drawn), 0);
            EXPECT_EQ (cache.size(), 0u);
            const auto blitted = paint (true, {});
            const int difference = maxChannelDifference (drawn, blitted, {}, alphaOnly);
            const auto devicePixels = [&] (int v) { return (int) std::lround ((float) v * c.scale); };
            const int noise = maxChannelDifference (drawn, paint (false, shift),
                                                    { devicePixels (shift.x), devicePixels (shift.y) }, alphaOnly);
            if (c.cached)
            {
                EXPECT_EQ (cache.size(), frame.dots.size()) << "one image per dot";
                // Centres and radii at most 1/64 px off, and one rounding more in the blend.
                EXPECT_LE (difference, std::max (noise, 8) + 4) << "rasteriser noise " << noise;
                // And once more, from the cache, pixel for pixel.
                EXPECT_EQ (test::countDifferences (paint (true, {}), blitted), 0);
                EXPECT_EQ (cache.size(), frame.dots.size());
                worst = std::max (worst, difference);
                worstNoise = std::max (worstNoise, noise);
            }
            else
            {
                EXPECT_EQ (cache.size(), 0u);
                EXPECT_EQ (difference, 0);
            }
        }
    }
    RecordProperty ("maxChannelDifference", worst);
    std::cout << "cached vs drawn grain dots: max channel difference " << worst << " (the drawn ones shifted by whole "
              << "pixels: " << worstNoise << ")" << std::endl;
}

TEST (GrainDotCache, KeepsAtMostItsBoundAndDropsTheLeastRecentlyUsed)
{
    theme::GrainDotCache cache;
    const auto image = [] (int side) { return juce::Image (juce::Image::ARGB, side, side, true); };
    for (std::uint64_t key = 0; key < theme::GrainDotCache::maxEntries; ++key)
        cache.insert (key, image (4));
    EXPECT_EQ (cache.size(), theme::GrainDotCache::maxEntries);
    EXPECT_NE (cache.find (0), nullptr); // key 0 becomes the most recently used
    cache.insert (100000, image (4));
    EXPECT_EQ (cache.size(), theme::GrainDotCache::maxEntries);
    EXPECT_NE (cache.find (0), nullptr);
    EXPECT_EQ (cache.find (1), nullptr) << "the least recently used goes first";
    EXPECT_NE (cache.find (100000), nullptr);

    // Bytes bound: large images push out as many as needed, never the new one.
    const int side = 512; // 1 MiB each
    for (std::uint64_t key = 200000; key < 200040; ++key)
    {
        const auto& inserted = cache.insert (key, image (side));
        EXPECT_EQ (inserted.getWidth(), side);
        EXPECT_LE (cache.bytes(), theme::GrainDotCache::maxBytes);
    }
    EXPECT_NE (cache.find (200039), nullptr);
    EXPECT_EQ (cache.find (200000), nullptr);

    // Re-inserting a key replaces its image and its bytes.
    const auto before = cache.bytes();
    cache.insert (200039, image (4));
    EXPECT_EQ (cache.bytes(), before - (std::size_t) side * side * 4 + 4 * 4 * 4);
    EXPECT_EQ (cache.find (200039)->getWidth(), 4);

    cache.clear();
    EXPECT_EQ (cache.size(), 0u);
    EXPECT_EQ (cache.bytes(), 0u);

    // Sightings: a key repeats from its second asking, until the bounded memory of them is forgotten.
    EXPECT_FALSE (cache.isRepeat (7));
    EXPECT_TRUE (cache.isRepeat (7));
    cache.insert (7, image (4));
    EXPECT_FALSE (cache.isRepeat (7)) << "inserting forgets the sighting";
    for (std::uint64_t key = 1000; key < 1000 + theme::GrainDotCache::maxSightings; ++key)
        cache.isRepeat (key);
    EXPECT_FALSE (cache.isRepeat (1000)) << "forgotten once the memory is full";
    EXPECT_TRUE (cache.isRepeat (1000));
}
