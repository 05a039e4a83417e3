/*
 * Draws the theme's knob, fader, slider, power button and level bar into small images and checks
 * the pixels, so their limits are pinned by what is visible. The helpers turn pixels into
 * measurements: findTicks compares an unlit knob with a fully lit one to learn where the ticks
 * are, tickBrightness reads those places in other images, and gripCentre locates a fader's grip to
 * a fraction of a pixel. The cache test works on the shared ThemeCaches instance, so it clears the
 * knob images before counting them. The closing test runs a table of painters through the rules
 * they share on opacity and clipping.
 */
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

#include "engine/ControlLfo.h"
#include "engine/StemSlot.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ostrel;

namespace
{
const juce::Colour ground (0xff141417);

// Leaves 20 px around the knob on each side, so a side of 48 gives an 88 px canvas. The opaque
// ground makes brightness comparable between images. With modMin and modMax left at -1 no
// modulation is drawn.
juce::Image knob (float side, float value, float opacity = 1.0f, float modMin = -1.0f, float modMax = -1.0f, float modValue = 0.0f)
{
    const int canvas = (int) side + 40;
    return test::paint (canvas, canvas, [&] (juce::Graphics& g) {
        theme::drawRotaryKnob (g, { 20.0f, 20.0f, side, side }, value, false, false, opacity, modMin, modMax, modValue);
    }, ground);
}

// The ticks of a knob, in order from the lowest value: runs of pixels that differ between a knob at 0 (all
// unlit) and at 1 (all lit), walked clockwise along a circle between the ticks' inner and outer radii.
struct Tick
{
    // The walk in findTicks takes far more steps than the circle has pixels, so the same pixel is
    // stored many times. That does no harm because tickBrightness takes a maximum.
    std::vector<juce::Point<int>> pixels;
};

// Finds ticks by comparing images, without assuming their angles or number. Two neighbours count
// as two only if a sampled pixel between them is the same in both images.
std::vector<Tick> findTicks (float side)
{
    const auto off = knob (side, 0.0f), on = knob (side, 1.0f);
    const juce::Point<float> c { 20.0f + side / 2.0f, 20.0f + side / 2.0f };
    // Halfway between the radii. For a side of 48 the ticks start at 0.56 x 0.72 x 48 = 19.4 and
    // end at 0.435 x 48 = 20.9, so r is 20.1. That leaves less than a pixel on either side, so
    // these factors have to follow the painter's.
    const float r = 0.5f * (0.56f * 0.72f * side + 0.435f * side);
    std::vector<Tick> ticks;
    bool inRun = false;
    // From just past 6 o'clock (the dead zone) all the way round, clockwise from 12 o'clock.
    for (int step = 0; step <= 7200; ++step)
    {
        // Leaves out 28.8 degrees around 6 o'clock. A step turns by 0.046 degrees, about 0.03 px
        // along the circle at a side of 90, so no gap between ticks is jumped over.
        const double a = juce::MathConstants<double>::pi * (-0.92 + 1.84 * step / 7200.0);
        // The angle starts at 12 o'clock and y grows downwards, hence sine for x and a subtracted
        // cosine for y. Floor gives the pixel that contains the point.
        const auto p = juce::Point<int> ((int) std::floor (c.x + r * std::sin (a)), (int) std::floor (c.y - r * std::cos (a)));
        const bool differs = off.getPixelAt (p.x, p.y) != on.getPixelAt (p.x, p.y);
        // A tick is added when a differing pixel follows an equal one, so back() below has an
        // element to refer to from the first differing pixel on.
        if (differs && ! inRun)
            ticks.emplace_back();
        if (differs)
            ticks.back().pixels.push_back (p);
        inRun = differs;
    }
    return ticks;
}

// Takes the brightest pixel, since the circle also crosses soft tick edges whose mix with the
// ground would pull an average down. A tick without pixels gives 0.
float tickBrightness (const juce::Image& image, const Tick& tick)
{
    float best = 0.0f;
    for (auto p : tick.pixels)
        best = std::max (best, test::brightness (image.getPixelAt (p.x, p.y)));
    return best;
}

// Vertical centre of the fader's grip: the bright rows in the middle column.
float gripCentre (const juce::Image& image, int column)
{
    double sum = 0.0, weight = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const float b = test::brightness (image.getPixelAt (column, y));
        if (b > 150.0f)
        {
            // Rows count by how far they exceed 150, which gives a position finer than a pixel.
            // Rows 10 and 11 at 250 and 200 weigh 100 and 50, so the centre is (100 x 10.5 + 50 x
            // 11.5) / 150 = 10.83.
            sum += (b - 150.0f) * (y + 0.5);
            weight += b - 150.0f;
        }
    }
    // No row has a centre at -1, so a fader without a bright grip fails the position checks
    // instead of dividing by zero.
    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}
} // namespace

TEST (PaintersKnob, ShowsSeventeenTicksBelowSixtyFourPixelsAndTwentyOneFrom)
{
    struct Case
    {
        float side;
        size_t ticks;
    };
    // 63 and 64 sit on either side of the switch; the other sides show that the count holds away
    // from it.
    for (const auto& c : { Case { 40.0f, 17 }, Case { 48.0f, 17 }, Case { 63.0f, 17 }, Case { 64.0f, 21 }, Case { 90.0f, 21 } })
    {
        SCOPED_TRACE (c.side);
        EXPECT_EQ (findTicks (c.side).size(), c.ticks);
    }
}

TEST (PaintersKnob, LightsTheTicksUpToItsValueAndNoneAtZero)
{
    struct Case
    {
        float value;
        int lit;
    };
    for (float side : { 48.0f, 64.0f })
    {
        const auto ticks = findTicks (side);
        const auto off = knob (side, 0.0f), on = knob (side, 1.0f);
        const int count = (int) ticks.size();
        ASSERT_GE (count, 17);
        // At 0.5 the middle tick is lit as well: 17 / 2 + 1 = 9 and 21 / 2 + 1 = 11. The values
        // 0.003, 0.004 and 0.997 pin the tolerance at the ends: the first tick needs slightly more
        // than 0, the last does not need a full 1. Values out of range act as the nearer end, and
        // NaN acts as 0.
        const Case cases[] {
            { 0.0f, 0 }, { 0.003f, 0 }, { 0.004f, 1 }, { 0.5f, count / 2 + 1 }, { 0.997f, count }, { 1.0f, count },
            { -0.5f, 0 }, { 7.0f, count }, { std::nanf (""), 0 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("side " + juce::String (side) + " value " + juce::String (c.value));
            const auto image = knob (side, c.value);
            int lit = 0;
            for (int i = 0; i < count; ++i)
            {
                const float b = tickBrightness (image, ticks[(size_t) i]);
                // A tick is lit when it is closer to its own look in the fully lit knob than in
                // the unlit one, so no fixed brightness has to be known.
                const bool isLit = std::abs (b - tickBrightness (on, ticks[(size_t) i])) < std::abs (b - tickBrightness (off, ticks[(size_t) i]));
                // Lit ticks are the lowest ones: none lit after an unlit one.
                if (isLit)
                {
                    // lit still counts only the ticks before i, so it equals i only if all of
                    // those were lit. With 0 and 1 lit, 2 dark and 3 lit, it is 2 at i = 3 and the
                    // check fails.
                    EXPECT_EQ (lit, i) << "tick " << i << " lit after an unlit one";
                }
                lit += isLit ? 1 : 0;
            }
            EXPECT_EQ (lit, c.lit);
        }
    }
}

TEST (PaintersKnob, BodiesComeFromTheCacheOneImagePerKey)
{
    // Refers into the shared instance, so it is valid only until that instance is deleted.
    auto& knobs = theme::ThemeCaches::getInstance()->knobImages;
    knobs.clear();

    // Too small a diameter takes the 24 px body; scales clamp to 2..6, diameters to 24..140.
    const auto small = theme::getCachedKnobImage (10, false, 2);
    EXPECT_EQ (knobs.size(), 1u);
    // Comparing juce::Image objects asks whether they share the same pixel data, not whether they
    // look alike, so this shows that the second call returned the cached image.
    EXPECT_TRUE (small == theme::getCachedKnobImage (24, false, 2));
    EXPECT_TRUE (small == theme::getCachedKnobImage (10, false, 1));
    EXPECT_EQ (knobs.size(), 1u);
    EXPECT_EQ (small.getWidth(), 84); // 48 px of body and 18 px of margin for its shadow on each side
    EXPECT_EQ (small.getHeight(), 84);

    EXPECT_FALSE (small == theme::getCachedKnobImage (24, true, 2));
    // Both calls clamp to 140 px at scale 6 and share one key. With the plain and the highlighted
    // 24 px bodies that makes three images.
    EXPECT_TRUE (theme::getCachedKnobImage (140, false, 6) == theme::getCachedKnobImage (500, false, 9));
    EXPECT_EQ (knobs.size(), 3u);

    // A knob 10 px across in a plain context draws the 24 px body at scale 2 and adds nothing else.
    knobs.clear();
    knob (10.0f, 0.4f);
    ASSERT_EQ (knobs.size(), 1u);
    EXPECT_EQ (knobs.begin()->second.getWidth(), 84);
    // A different value adds no image, so whatever depends on the value has to be drawn outside
    // the cached body.
    knob (10.0f, 0.9f);
    EXPECT_EQ (knobs.size(), 1u);

    // A 48 px knob on a 3x display: a body of round (0.72 x 48) = 35 at scale 3.
    test::paintAt (88, 88, 3.0f, [] (juce::Graphics& g) { theme::drawRotaryKnob (g, { 20.0f, 20.0f, 48.0f, 48.0f }, 0.5f, true, false); });
    EXPECT_EQ (knobs.size(), 2u);
    // The key is diameter x 16 + scale x 2 + highlight, here 560 + 6 + 1 = 567. Scale and
    // highlight reach at most 6 x 2 + 1 = 13, below 16, so two different bodies cannot share a
    // key.
    EXPECT_TRUE (knobs.count (35 * 16 + 3 * 2 + 1) == 1);

    // The highlighted body is lighter.
    const auto plain = theme::getCachedKnobImage (48, false, 2), lit = theme::getCachedKnobImage (48, true, 2);
    // The image is 48 x 2 + 2 x 18 = 132 px wide, so mid is 66. Sampling 30 px higher, at y 36,
    // stays inside the body, which starts at y 18.
    const int mid = plain.getWidth() / 2;
    EXPECT_GT (test::brightness (lit.getPixelAt (mid, mid - 30)), test::brightness (plain.getPixelAt (mid, mid - 30)));
}

TEST (PaintersKnob, ShowsModulationOnlyWhenBothEndsAreGiven)
{
    const auto none = knob (64.0f, 0.3f);
    struct Case
    {
        const char* name;
        float lo, hi, now;
        bool shown;
    };
    // A negative end means that the end is not given, whereas 0 is a real position, so even a
    // range of no width at 0 must show.
    const Case cases[] {
        { "no modulation", -1.0f, -1.0f, 0.5f, false },
        { "no low end", -1.0f, 0.8f, 0.5f, false },
        { "no high end", 0.2f, -0.1f, 0.5f, false },
        { "a range", 0.2f, 0.8f, 0.5f, true },
        { "a point", 0.0f, 0.0f, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (test::countDifferences (knob (64.0f, 0.3f, 1.0f, c.lo, c.hi, c.now), none) > 0, c.shown);
    }
    // Values beyond 0..1 are taken at the ends.
    EXPECT_EQ (test::countDifferences (knob (64.0f, 0.3f, 1.0f, 0.2f, 1.7f, 3.0f), knob (64.0f, 0.3f, 1.0f, 0.2f, 1.0f, 1.0f)), 0);
}

TEST (PaintersFader, TravelsAtLeastTenPixels)
{
    struct Case
    {
        float height, travel;
    };
    // Travel is the height less 16 px but never under 10: 40 gives 24, 26 lands exactly on 10, and
    // 12 is raised to 10.
    for (const auto& c : { Case { 12.0f, 10.0f }, Case { 16.0f, 10.0f }, Case { 26.0f, 10.0f }, Case { 40.0f, 24.0f }, Case { 100.0f, 84.0f } })
    {
        SCOPED_TRACE (c.height);
        auto fader = [&] (float value) {
            return test::paint (40, 160, [&] (juce::Graphics& g) {
                theme::drawVerticalFader (g, { 10.0f, 30.0f, 20.0f, c.height }, value, false, false);
            }, ground);
        };
        // Column 20 is the middle of the fader. At a height of 12 the grip goes from y 34 up to y
        // 24, above the top of the bounds at 30, so the canvas needs the room above.
        const float bottom = gripCentre (fader (0.0f), 20), top = gripCentre (fader (1.0f), 20);
        EXPECT_NEAR (bottom, 30.0f + c.height - 8.0f, 0.3f);
        EXPECT_NEAR (bottom - top, c.travel, 0.3f);
        EXPECT_NEAR (bottom - gripCentre (fader (0.5f), 20), c.travel / 2.0f, 0.3f);
    }
}

TEST (PaintersSlider, ShowsTicksOnlyWhenAskedAndAtLeastFiftyFourWide)
{
    struct Case
    {
        float width;
        bool showTicks;
        int ticks;
    };
    // Value 0 keeps the thumb at the left end; ticks are counted right of it, above the track.
    for (const auto& c : { Case { 40.0f, true, 0 }, Case { 53.0f, true, 0 }, Case { 53.9f, true, 0 }, Case { 54.0f, true, 7 },
                           Case { 120.0f, true, 8 }, Case { 120.0f, false, 0 } })
    {
        SCOPED_TRACE (juce::String (c.width) + (c.showTicks ? " ticks asked" : " no ticks asked"));
        const auto image = test::paint (160, 60, [&] (juce::Graphics& g) {
            // Painted without a ground, so any alpha in the image comes from the slider. The 53.9
            // case shows that the width is not rounded up to 54.
            theme::drawLinearSlider (g, { 20.0f, 20.0f, c.width, 20.0f }, 0.0f, false, false, 1.0f, c.showTicks);
        });
        int runs = 0;
        bool inRun = false;
        for (int x = 28; x < 160; ++x)
        {
            const bool drawn = test::alphaAt (image, x, 24) > 0;
            // Counts a tick once, at its first drawn column, however wide it is.
            runs += (drawn && ! inRun) ? 1 : 0;
            inRun = drawn;
        }
        EXPECT_EQ (runs, c.ticks);
    }
}

TEST (PaintersPowerButton, StaysAtMostTwentyFourPixelsAndLightsItsGlyphWhenOn)
{
    // The fill stays transparent where drawn bounds are measured and is the opaque ground where
    // brightness is.
    auto button = [] (juce::Rectangle<float> bounds, bool on, juce::Colour fill = juce::Colours::transparentBlack) {
        return test::paint (80, 80, [&] (juce::Graphics& g) { theme::drawPowerButton (g, bounds, on, false); }, fill);
    };
    const auto big = test::drawnBounds (button ({ 10.0f, 10.0f, 60.0f, 60.0f }, false));
    // 24 px and the 1.2 px bezel around it, centred in the bounds.
    EXPECT_LE (big.getWidth(), 29);
    EXPECT_GE (big.getWidth(), 26);
    EXPECT_NEAR (big.getCentreX(), 40, 1);
    // The shorter side sets the size: 16 + 2 x 1.2 = 18.4 px, from x 8.8 to 27.2, which touches 20
    // pixel columns.
    EXPECT_NEAR (test::drawnBounds (button ({ 10.0f, 10.0f, 16.0f, 40.0f }, false)).getWidth(), 20, 1.5);

    auto brightest = [] (const juce::Image& image) {
        float best = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max (best, test::brightness (image.getPixelAt (x, y)));
        return best;
    };
    EXPECT_GT (brightest (button ({ 28.0f, 28.0f, 24.0f, 24.0f }, true, ground)), 240.0f);
    EXPECT_LT (brightest (button ({ 28.0f, 28.0f, 24.0f, 24.0f }, false, ground)), 120.0f);
}

TEST (PaintersLevelBar, LightsTheLowerShareOfItsLevel)
{
    struct Case
    {
        float level;
        float litShare;
    };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.015f, 0.0f }, Case { 0.25f, 0.25f }, Case { 0.5f, 0.5f }, Case { 1.0f, 1.0f },
                           Case { 3.0f, 1.0f }, Case { std::nanf (""), 0.0f } })
    {
        SCOPED_TRACE (c.level);
        const auto image = test::paint (20, 120, [&] (juce::Graphics& g) {
            theme::drawLevelBar (g, { 4.0f, 10.0f, 8.0f, 100.0f }, c.level);
        }, ground);
        // Rows of the inner area (96.8 px from y 11.6) whose centre is lit in 0xfff2f2f6.
        int lit = 0, highest = 1000;
        for (int y = 0; y < 120; ++y)
            if (test::brightness (image.getPixelAt (8, y)) > 200.0f)
            {
                ++lit;
                highest = std::min (highest, y);
            }
        // A level of 0.25 lights 24.2 rows, the topmost near 108.4 - 24.2 = 84.2, so the bar is
        // shown to fill from the bottom. The tolerance allows for partly covered rows.
        EXPECT_NEAR (lit, c.litShare * 96.8f, 1.5f);
        if (lit > 0)
        {
            EXPECT_NEAR (highest, 108.4f - c.litShare * 96.8f, 1.5f);
        }
    }
}

TEST (PaintersState, OpacityZeroDrawsNothingAndClippingIsLeftAsItWas)
{
    // The table's lambdas capture lfo, frame and r by reference, so these have to outlive cases.
    ControlLfo lfo;
    lfo.enabled = true;
    StemDisplayFrame frame;
    frame.dotCount = 1;
    frame.dots[0] = { 0.5f, 0.5f, 0.6f, 0.9f };

    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&, float)> paint; // with an opacity where the painter takes one
        bool takesOpacity;
    };
    const juce::Rectangle<float> r { 12.0f, 10.0f, 56.0f, 56.0f };
    const Case cases[] {
        { "knob", [&] (juce::Graphics& g, float o) { theme::drawRotaryKnob (g, r, 0.6f, true, true, o, 0.1f, 0.9f, 0.5f); }, true },
        { "labelled knob", [&] (juce::Graphics& g, float o) { theme::drawLabelledKnob (g, r.withHeight (40.0f), "RATE", 0.5f, "1.2 Hz", true, true, o); }, true },
        { "fader", [&] (juce::Graphics& g, float o) { theme::drawVerticalFader (g, r, 0.4f, true, true, o, 0.2f, 0.7f, 0.5f); }, true },
        { "slider", [&] (juce::Graphics& g, float o) { theme::drawLinearSlider (g, r, 0.4f, true, true, o, true); }, true },
        { "badge", [&] (juce::Graphics& g, float o) { theme::drawModulationBadge (g, r.withSize (18.0f, 14.0f), &lfo, true, true, o); }, true },
        { "circle button", [&] (juce::Graphics& g, float) { theme::drawCircleButton (g, r, true, true); }, false },
        { "power button", [&] (juce::Graphics& g, float) { theme::drawPowerButton (g, r, true, true); }, false },
        { "level bar", [&] (juce::Graphics& g, float) { theme::drawLevelBar (g, r.withWidth (8.0f), 0.7f); }, false },
        { "pill", [&] (juce::Graphics& g, float) { theme::drawPillLabel (g, r.withHeight (16.0f), "FX", true); }, false },
        { "display", [&] (juce::Graphics& g, float) { theme::drawRecessedDisplay (g, r, 6.0f, true, theme::accent); }, false },
        { "brackets", [&] (juce::Graphics& g, float) { theme::drawRegionBrackets (g, 30.0f, 10.0f, 60.0f, true, true); }, false },
        { "wave", [&] (juce::Graphics& g, float) { theme::drawWaveShapeIcon (g, r, 1, theme::textPrimary, 1.4f); }, false },
        { "grains", [&] (juce::Graphics& g, float) { theme::drawGrainMarkers (g, r, frame, true); }, false },
        { "caption", [&] (juce::Graphics& g, float) { theme::drawSectionCaption (g, "SCOPE", 20.0f); }, false },
        { "logo", [&] (juce::Graphics& g, float) { theme::drawLogo (g, 10.0f, 10.0f, 16.8f); }, false },
        { "copy", [&] (juce::Graphics& g, float) { theme::drawCopyIcon (g, r, theme::textPrimary, true); }, false },
        { "dice", [&] (juce::Graphics& g, float) { theme::drawDiceIcon (g, r, theme::textPrimary); }, false },
        { "gear", [&] (juce::Graphics& g, float) { theme::drawGearIcon (g, r, theme::textPrimary); }, false },
        { "note", [&] (juce::Graphics& g, float) { theme::drawNoteIcon (g, r, theme::textPrimary); }, false },
        { "save", [&] (juce::Graphics& g, float) { theme::drawSaveIcon (g, r, theme::textPrimary, false); }, false },
        { "sidebar", [&] (juce::Graphics& g, float) { theme::drawSidebarToggleIcon (g, r, true, theme::textPrimary); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = test::paint (80, 80, [&] (juce::Graphics& g) {
            // A clip smaller than the image exposes a painter that narrows the clip without
            // restoring it or resets it to the whole image.
            g.reduceClipRegion (2, 3, 70, 71);
            const auto clip = g.getClipBounds();
            c.paint (g, 1.0f);
            EXPECT_EQ (g.getClipBounds(), clip);
        });
        EXPECT_GT (test::countDrawn (image), 0);
        if (c.takesOpacity)
        {
            EXPECT_EQ (test::countDrawn (test::paint (80, 80, [&] (juce::Graphics& g) { c.paint (g, 0.0f); })), 0);
            // At half opacity even stacked layers cover at most three quarters of what they cover at full.
            const auto half = test::paint (80, 80, [&] (juce::Graphics& g) { c.paint (g, 0.5f); });
            // Two opaque layers at 0.5 each cover 1 - 0.5 x 0.5 = 0.75, so 0.8 leaves a little for
            // rounding, while a painter that ignored the opacity would stay near 1.
            EXPECT_LT (test::totalAlpha (half), 0.8 * test::totalAlpha (image));
        }
    }
}
