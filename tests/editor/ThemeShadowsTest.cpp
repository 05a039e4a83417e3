/*
 * Measures the blur and the shadows drawn with it against the exact Gaussian, then checks when the
 * shadow cache adds, reuses and drops images. Shadows are drawn into test images whose alpha is
 * the darkness, so expected values come from one error function formula. The cache belongs to a
 * single shared owner and survives from test to test. Tests that count entries from zero therefore
 * clear it first, and the last one deletes the owner altogether.
 */
#include "editor/theme/Shadows.h"
#include "editor/theme/ThemeCaches.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace ostrel;
using ostrel::test::alphaAt;

namespace
{
// Fraction of a Gaussian of the given sigma that lies below d: how dark a blurred straight edge is at
// distance d inside the shape (negative d: outside).
double gaussianEdge (double d, double sigma)
{
    // At the edge itself (d = 0) this gives 0.5; one sigma inside gives about 0.84 and one sigma
    // outside about 0.16.
    return 0.5 * std::erfc (-d / (sigma * std::sqrt (2.0)));
}

juce::Path rectPath (juce::Rectangle<float> r)
{
    juce::Path p;
    p.addRectangle (r);
    return p;
}

theme::ShadowCache& shadowCache()
{
    // Asks for the owner on each call, which creates one if there is none. A reference kept from
    // here must not be used after deleteInstance.
    return theme::ThemeCaches::getInstance()->shadows;
}
} // namespace

TEST (ThemeShadowBlur, KeepsTheTotalAndHasTheGaussiansVariance)
{
    for (float sigma : { 0.4f, 1.0f, 2.5f, 5.0f, 14.0f })
    {
        SCOPED_TRACE (sigma);
        // An odd size gives a true centre pixel with 80 on each side. The widest blur, sigma 14,
        // may reach 3 * 14 + 3 = 45, so it ends well before the border.
        const int n = 161, c = 80;
        std::vector<float> plane ((size_t) (n * n), 0.0f);
        auto at = [&] (int x, int y) -> float& { return plane[(size_t) (y * n + x)]; };
        // A single 1 turns the blurred plane into the kernel itself: its sum must stay 1, and its
        // mean squared distance from the centre is the variance, sigma squared.
        at (c, c) = 1.0f;
        theme::shadows::gaussianBlur (plane.data(), n, n, sigma, 0.0f);

        double total = 0.0, varX = 0.0, varY = 0.0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const double v = at (x, y);
                total += v;
                varX += v * (x - c) * (x - c);
                varY += v * (y - c) * (y - c);
            }
        EXPECT_NEAR (total, 1.0, 1e-4);
        // The tolerance is a thousandth of the variance plus a small fixed part that matters for
        // narrow blurs: about 0.196 at sigma 14 and 0.00026 at sigma 0.4.
        EXPECT_NEAR (varX, sigma * sigma, 1e-3 * sigma * sigma + 1e-4);
        EXPECT_NEAR (varY, sigma * sigma, 1e-3 * sigma * sigma + 1e-4);

        // Nothing (to float rounding) beyond the stated reach, which is about three sigmas; symmetric.
        const int reach = theme::shadows::blurReach (sigma);
        // ASSERT, because the reads below would leave the plane if the reach were too large.
        ASSERT_LT (c + reach + 1, n);
        EXPECT_NEAR (at (c + reach + 1, c), 0.0f, 1e-6f);
        EXPECT_NEAR (at (c, c + reach + 1), 0.0f, 1e-6f);
        EXPECT_NEAR (at (n - 1, n - 1), 0.0f, 1e-6f);
        EXPECT_LE (reach, 3.0f * sigma + 3.0f);
        EXPECT_NEAR (at (c + 1, c), at (c - 1, c), 1e-6f);
        EXPECT_NEAR (at (c, c + 1), at (c, c - 1), 1e-6f);
    }
}

TEST (ThemeShadowBlur, TheValueOutsideFlowsInAtTheBorders)
{
    const int w = 40, h = 30;
    std::vector<float> ones ((size_t) w * h, 1.0f);
    // Plane and surround are both 1, so a blur that lost weight at the borders would show as
    // values under 1.
    theme::shadows::gaussianBlur (ones.data(), w, h, 6.0f, 1.0f);
    for (float v : ones)
        EXPECT_NEAR (v, 1.0f, 1e-5f);

    std::vector<float> zeros ((size_t) w * h, 0.0f);
    theme::shadows::gaussianBlur (zeros.data(), w, h, 6.0f, 1.0f);
    // An ideal blur keeps about 0.53 of its weight inside along each axis here, so 1 - 0.53 *
    // 0.53, about 0.72, comes from outside.
    EXPECT_GT (zeros[0], 0.3f);               // a corner sees outside on two sides
    // The centre is 15 px from the nearest border, 2.5 sigmas, so little of the outside gets
    // there.
    EXPECT_LT (zeros[(size_t) (h / 2) * w + w / 2], zeros[0]);
}

TEST (ThemeDropShadow, EdgeFollowsAGaussianOfHalfTheRadiusAtThePhysicalScale)
{
    // A big black square's shadow, measured across its left edge in physical pixels: sigma = radius / 2 times
    // the context's scale, moved by the offset.
    for (float scale : { 1.0f, 2.0f })
        for (float radius : { 2.0f, 6.0f, 10.0f, 20.0f })
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + " radius " + juce::String (radius));
            const juce::Point<float> offset (3.0f, 4.0f);
            const auto image = test::paintAt (260, 260, scale, [&] (juce::Graphics& g) {
                theme::drawDropShadow (g, rectPath ({ 60.0f, 60.0f, 140.0f, 140.0f }), juce::Colours::black, radius, offset);
            });
            // At scale 2 and radius 10, sigma is 10 px and the shadow's left edge lies at (60 + 3)
            // * 2 = 126.
            const double sigma = radius * 0.5 * scale;
            const double edge = (60.0 + offset.x) * scale;
            // Far enough from the top and bottom edges, over six sigmas at the largest radius,
            // that the left edge alone shapes the values.
            const int row = (int) (130 * scale);
            double worst = 0.0;
            for (int x = (int) (edge - 4 * sigma) - 2; x <= (int) (edge + 4 * sigma) + 2; ++x)
            {
                // Pixel x is sampled at its centre, hence the half; without it the whole curve
                // would be compared half a pixel off.
                const double expected = 255.0 * gaussianEdge (x + 0.5 - edge, sigma);
                worst = std::max (worst, std::abs (alphaAt (image, x, row) - expected));
            }
            EXPECT_LT (worst, 3.0);
        }
}

TEST (ThemeInnerShadow, DarkensTheEdgeFacingAwayFromTheOffsetAndStaysInside)
{
    const juce::Rectangle<float> box { 40.0f, 40.0f, 120.0f, 80.0f };
    const float radius = 8.0f, sigma = 4.0f;
    const auto image = test::paint (200, 160, [&] (juce::Graphics& g) {
        theme::drawInnerShadow (g, rectPath (box), juce::Colours::black, radius, { 0.0f, 2.0f });
    });

    // Only inside the shape.
    const auto drawn = test::drawnBounds (image);
    EXPECT_TRUE (box.toNearestInt().contains (drawn)) << drawn.toString();
    // Top edge (the surround moved down over it) darker than the bottom one, the middle clear.
    EXPECT_GT (alphaAt (image, 100, 40), alphaAt (image, 100, 119));
    // The middle is 40 px, ten sigmas, from the nearest edge.
    EXPECT_EQ (alphaAt (image, 100, 80), 0);

    // Down from the top edge: the blurred surround, moved down by 2.
    for (int d = 0; d < 12; ++d)
    {
        SCOPED_TRACE (d);
        // The shadow is the blurred surround, so its darkness is one minus that of the shape. The
        // first row lies 1.5 px within the moved surround: 1 - 0.354, an alpha of about 165.
        const double expected = 255.0 * (1.0 - gaussianEdge (d + 0.5 - 2.0, sigma));
        EXPECT_NEAR (alphaAt (image, 100, 40 + d), expected, 3.0);
    }
    // Up from the bottom edge: the surround is 2 further away.
    for (int d = 0; d < 12; ++d)
    {
        SCOPED_TRACE (d);
        // The first row here is 2.5 px away from the surround, which gives about 68 where the top
        // has 165.
        const double expected = 255.0 * (1.0 - gaussianEdge (d + 0.5 + 2.0, sigma));
        EXPECT_NEAR (alphaAt (image, 100, 119 - d), expected, 3.0);
    }
}

TEST (ThemeShadowCache, KeepsOneImagePerShapePlacementColourRadiusOffsetAndScale)
{
    // Entries left by earlier tests would upset the counts below.
    shadowCache().clear();
    const auto shape = [] (float x, float y) {
        juce::Path p;
        p.addRoundedRectangle (x, y, 90.0f, 50.0f, 9.0f);
        return p;
    };
    // The defaults are the base shadow; the cases below change one property of it at a time.
    auto draw = [&] (float x, float y, juce::Colour colour = juce::Colour (0x88000000), float radius = 10.0f,
                     juce::Point<float> offset = { 0.0f, 4.0f }, float scale = 1.0f) {
        return test::paintAt (240, 200, scale, [&] (juce::Graphics& g) {
            theme::drawDropShadow (g, shape (x, y), colour, radius, offset);
        });
    };

    const auto first = draw (40.0f, 40.0f);
    EXPECT_EQ (shadowCache().size(), 1u);
    EXPECT_EQ (test::countDifferences (first, draw (40.0f, 40.0f)), 0) << "a hit draws what the miss drew";
    EXPECT_EQ (shadowCache().size(), 1u);

    // Whole pixels further on: the same image, moved.
    const auto moved = draw (73.0f, 51.0f);
    EXPECT_EQ (shadowCache().size(), 1u);
    // The windows are 33 and 11 px apart, just as the shapes are (73 - 40 and 51 - 40), so equal
    // pixels mean a pure shift.
    EXPECT_EQ (test::countDifferences (first.getClippedImage ({ 0, 0, 200, 150 }),
                                       moved.getClippedImage ({ 33, 11, 200, 150 })), 0);

    struct Case
    {
        const char* name;
        std::function<juce::Image()> draw;
    };
    const Case cases[] {
        { "half a pixel along", [&] { return draw (40.5f, 40.0f); } },
        { "another colour", [&] { return draw (40.0f, 40.0f, juce::Colour (0x50000000)); } },
        { "another radius", [&] { return draw (40.0f, 40.0f, juce::Colour (0x88000000), 2.0f); } },
        { "another offset", [&] { return draw (40.0f, 40.0f, juce::Colour (0x88000000), 10.0f, { 0.0f, 1.0f }); } },
        { "another scale", [&] { return draw (40.0f, 40.0f, juce::Colour (0x88000000), 10.0f, { 0.0f, 4.0f }, 2.0f); } },
        { "another shape", [&] {
              return test::paint (240, 200, [&] (juce::Graphics& g) {
                  theme::drawDropShadow (g, rectPath ({ 40.0f, 40.0f, 90.0f, 50.0f }), juce::Colour (0x88000000), 10.0f, { 0.0f, 4.0f });
              });
          } },
    };
    // The base shadow's entry is still cached, so counting starts at 1 and the six cases take it
    // to 7.
    size_t expected = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.draw();
        // Raises the expected count as it compares: the first draw of a case must add exactly one
        // entry.
        EXPECT_EQ (shadowCache().size(), ++expected);
        c.draw();
        EXPECT_EQ (shadowCache().size(), expected) << "drawn again, it is found";
    }

    // Kept by its owner; drawing uncached leaves nothing behind.
    test::paint (240, 200, [&] (juce::Graphics& g) {
        theme::drawInnerShadow (g, shape (7.0f, 9.0f), juce::Colours::black, 6.0f, { 0.0f, 2.0f }, theme::ShadowCaching::uncached);
    });
    EXPECT_EQ (shadowCache().size(), expected);
}

TEST (ThemeShadowCache, StaysWithinItsBounds)
{
    shadowCache().clear();
    for (int i = 0; i < (int) theme::ShadowCache::maxEntries + 40; ++i)
        test::paint (64, 64, [&] (juce::Graphics& g) {
            // The left edge stays put while the width grows by a quarter pixel, so no shape is a
            // shifted copy of another and each needs an entry of its own.
            theme::drawDropShadow (g, rectPath ({ 8.0f, 8.0f, 10.0f + (float) i * 0.25f, 20.0f }), juce::Colours::black, 4.0f, {});
        });
    EXPECT_EQ (shadowCache().size(), theme::ShadowCache::maxEntries);
    EXPECT_LE (shadowCache().bytes(), theme::ShadowCache::maxBytes);

    // The most recent shapes are the ones kept: the last one is still a hit.
    test::paint (64, 64, [&] (juce::Graphics& g) {
        // maxEntries + 39 is the last index of the loop above, so this builds the same path again.
        theme::drawDropShadow (g, rectPath ({ 8.0f, 8.0f, 10.0f + (float) (theme::ShadowCache::maxEntries + 39) * 0.25f, 20.0f }),
                               juce::Colours::black, 4.0f, {});
    });
    EXPECT_EQ (shadowCache().size(), theme::ShadowCache::maxEntries);
    shadowCache().clear();
    EXPECT_EQ (shadowCache().bytes(), 0u);
}

TEST (ThemeShadowCache, BadInputDrawsNothingAndCachesNothing)
{
    shadowCache().clear();
    const auto square = rectPath ({ 20.0f, 20.0f, 30.0f, 30.0f });
    struct Case
    {
        const char* name;
        juce::Path path;
        juce::Colour colour;
        float radius;
        juce::Point<float> offset;
    };
    // Each row spoils one argument and keeps the others usable, so an empty result can be put down
    // to that one.
    const Case cases[] {
        { "empty path", juce::Path(), juce::Colours::black, 6.0f, {} },
        { "transparent colour", square, juce::Colours::transparentBlack, 6.0f, {} },
        { "offset not a number", square, juce::Colours::black, 6.0f, { std::nanf (""), 0.0f } },
        { "a shape too big to blur", rectPath ({ 0.0f, 0.0f, 1.0e6f, 1.0e6f }), juce::Colours::black, 6.0f, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = test::paint (80, 80, [&] (juce::Graphics& g) {
            theme::drawDropShadow (g, c.path, c.colour, c.radius, c.offset);
            // Both kinds of shadow go into one image, so the checks below cover the two together.
            theme::drawInnerShadow (g, c.path, c.colour, c.radius, c.offset);
        });
        EXPECT_EQ (test::countDrawn (image), 0);
        EXPECT_EQ (shadowCache().size(), 0u);
    }

    // A radius that is no radius gives the hard shape itself.
    const auto hard = test::paint (80, 80, [&] (juce::Graphics& g) {
        theme::drawDropShadow (g, square, juce::Colours::black, -3.0f, {});
    });
    // With no offset and no blur the drawn bounds must equal the square, without a fringe.
    EXPECT_EQ (test::drawnBounds (hard), juce::Rectangle<int> (20, 20, 30, 30));
}

TEST (ThemeCachesOwner, ShutdownEmptiesEveryCacheAndALaterPaintStartsAfresh)
{
    const auto path = rectPath ({ 30.0f, 30.0f, 60.0f, 40.0f });
    auto draw = [&] {
        return test::paint (120, 100, [&] (juce::Graphics& g) {
            theme::drawDropShadow (g, path, juce::Colour (0x88000000), 10.0f, { 0.0f, 4.0f });
        });
    };
    const auto before = draw();
    // At least one, not exactly one: the cache is not cleared here and may hold shadows from
    // earlier tests.
    ASSERT_GE (shadowCache().size(), 1u);

    theme::ThemeCaches::deleteInstance();
    // Uses the call that does not create; shadowCache() would bring a new owner into being and
    // hide the deletion.
    EXPECT_EQ (theme::ThemeCaches::getInstanceWithoutCreating(), nullptr);

    const auto after = draw();
    // Exactly one now, since the new owner started empty and has seen a single shadow.
    EXPECT_EQ (shadowCache().size(), 1u);
    EXPECT_EQ (test::countDifferences (before, after), 0);
}
