/*
 * Checks the theme's smaller drawings, among them the modulation badge, wave shapes, grain dots,
 * region brackets, logo, labels and icons, by painting each into an image and measuring which
 * pixels it touched. Most images start out transparent, so drawn pixels, their bounds and their
 * total alpha belong to the painter alone; the recessed display needs an opaque ground because its
 * shadow is judged by brightness. Expected places are worked out from the bounds passed in, with a
 * pixel or so for soft edges. The logo tests share the ThemeCaches instance, and the fallback test
 * deletes it afterwards because it has replaced the logo there.
 */
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

#include "engine/ControlLfo.h"
#include "engine/StemSlot.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrel;

namespace
{
juce::Image badge (const ControlLfo* lfo, bool widgetHovered, bool badgeHovered)
{
    return test::paint (40, 30, [&] (juce::Graphics& g) {
        theme::drawModulationBadge (g, { 8.0f, 6.0f, 22.0f, 16.0f }, lfo, widgetHovered, badgeHovered);
    });
}

juce::Image wave (int shape)
{
    return test::paint (40, 24, [&] (juce::Graphics& g) {
        theme::drawWaveShapeIcon (g, { 4.0f, 4.0f, 30.0f, 14.0f }, shape, theme::textPrimary, 1.4f);
    });
}

juce::Image grains (const StemDisplayFrame& frame, bool emphasised)
{
    return test::paint (200, 100, [&] (juce::Graphics& g) {
        theme::drawGrainMarkers (g, { 10.0f, 10.0f, 180.0f, 80.0f }, frame, emphasised);
    });
}

// Where a drawing is heaviest: its alpha-weighted centre.
juce::Point<float> centreOfMass (const juce::Image& image)
{
    double sx = 0.0, sy = 0.0, w = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const double a = image.getPixelAt (x, y).getAlpha();
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            w += a;
        }
    return w > 0.0 ? juce::Point<float> ((float) (sx / w), (float) (sy / w)) : juce::Point<float>();
}
} // namespace

TEST (PaintersBadge, DrawsNothingWithoutAnLfoAndClampsTheEnabledShape)
{
    EXPECT_EQ (test::countDrawn (badge (nullptr, true, true)), 0);

    ControlLfo lfo;
    lfo.enabled = true;
    auto withShape = [&] (int shape) {
        lfo.shape = shape;
        return badge (&lfo, false, false);
    };
    // Each call sets the shape and paints at once, and a braced list is evaluated from left to
    // right, so entry i holds shape i.
    const juce::Image shapes[] { withShape (0), withShape (1), withShape (2), withShape (3) };
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_GT (test::countDifferences (shapes[i], shapes[j]), 0) << i << " vs " << j;
    // Out of range shapes take the nearest end: 7 looks like 3 and -2 looks like 0.
    EXPECT_EQ (test::countDifferences (withShape (7), shapes[3]), 0);
    EXPECT_EQ (test::countDifferences (withShape (-2), shapes[0]), 0);

    // Disabled, it always shows a sine, in one of three looks.
    lfo.enabled = false;
    struct Case
    {
        bool widgetHovered, badgeHovered;
    };
    std::vector<juce::Image> looks;
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE (juce::String ((int) c.widgetHovered) + juce::String ((int) c.badgeHovered));
        const auto asSine = badge (&lfo, c.widgetHovered, c.badgeHovered);
        // The stored shape must make no difference while the LFO is disabled. The first round
        // compares the -2 left from above with 2, the later ones 0 with 2.
        lfo.shape = 2;
        EXPECT_EQ (test::countDifferences (badge (&lfo, c.widgetHovered, c.badgeHovered), asSine), 0);
        lfo.shape = 0;
        EXPECT_GT (test::countDrawn (asSine), 0);
        // Compares with the looks gathered so far, so after three rounds each pair has been
        // compared once.
        for (const auto& other : looks)
            EXPECT_GT (test::countDifferences (asSine, other), 0);
        looks.push_back (asSine);
    }
    // A hovered badge wins over a hovered widget.
    EXPECT_EQ (test::countDifferences (badge (&lfo, true, true), looks[2]), 0);
}

TEST (PaintersWaveShape, DrawsTheFourShapesAndNothingForOthers)
{
    for (int shape = 0; shape < 4; ++shape)
    {
        SCOPED_TRACE (shape);
        const auto image = wave (shape);
        EXPECT_GT (test::countDrawn (image), 0);
        // Within its bounds, give or take the stroke.
        EXPECT_TRUE (juce::Rectangle<int> (3, 3, 32, 16).contains (test::drawnBounds (image))) << test::drawnBounds (image).toString();
    }
    // Unlike the badge, the icon does not clamp: an unknown shape stays blank, so a caller that
    // wants a fallback has to choose it before the call.
    for (int shape : { 4, 5, -1, 1000 })
    {
        SCOPED_TRACE (shape);
        EXPECT_EQ (test::countDrawn (wave (shape)), 0);
    }
}

TEST (PaintersGrainMarkers, DrawTheFramesDotsWhereTheyAreAndNothingForAnEmptyFrame)
{
    StemDisplayFrame frame;
    EXPECT_EQ (test::countDrawn (grains (frame, true)), 0) << "no dots";
    frame.dotCount = -3;
    // A visible dot sits in the first slot, so a blank image can only come from the negative
    // count.
    frame.dots[0] = { 0.5f, 0.5f, 0.5f, 1.0f };
    EXPECT_EQ (test::countDrawn (grains (frame, true)), 0) << "a negative count";

    // One dot lands at its position within the bounds.
    frame.dotCount = 1;
    frame.dots[0] = { 0.25f, 0.75f, 0.3f, 0.8f };
    const auto one = grains (frame, true);
    const auto centre = centreOfMass (one);
    // The bounds start at 10 and are 180 x 80, so the dot belongs at x 10 + 45 = 55 and y 10 + 60
    // = 70. The weighted centre does not depend on the dot's size as long as it is drawn evenly
    // around its position.
    EXPECT_NEAR (centre.x, 10.0f + 180.0f * 0.25f, 0.5f);
    EXPECT_NEAR (centre.y, 10.0f + 80.0f * 0.75f, 0.5f);

    // Emphasised dots are stronger and larger.
    EXPECT_GT (test::countDrawn (one), test::countDrawn (grains (frame, false)));
    // (55, 70) is the pixel at the dot's centre, so this compares strength apart from size.
    EXPECT_GT (test::alphaAt (one, 55, 70), test::alphaAt (grains (frame, false), 55, 70));

    // Silent and broken dots draw nothing.
    frame.dots[0].amplitude = 0.0f;
    EXPECT_EQ (test::countDrawn (grains (frame, true)), 0) << "silent";
    // One coordinate that is not a number is enough to drop the dot, even though its other values
    // are valid.
    frame.dots[0] = { std::nanf (""), 0.5f, 0.5f, 1.0f };
    EXPECT_EQ (test::countDrawn (grains (frame, true)), 0) << "not a number";

    // A count beyond the 32 dots a frame holds draws those 32.
    for (size_t i = 0; i < frame.dots.size(); ++i)
        frame.dots[i] = { (float) i / 32.0f, 0.5f, 0.1f, 0.7f };
    // Painting with exactly 32 gives the reference. A count of 1000 must then stop at the end of
    // the array and not read past it.
    frame.dotCount = 32;
    const auto all = grains (frame, false);
    frame.dotCount = 1000;
    EXPECT_EQ (test::countDifferences (grains (frame, false), all), 0);
}

TEST (PaintersRegionBrackets, ArmsPointIntoTheRegionAndActiveOnesAreBolder)
{
    auto bracket = [] (bool isStart, bool active) {
        return test::paint (60, 100, [&] (juce::Graphics& g) { theme::drawRegionBrackets (g, 30.0f, 10.0f, 90.0f, isStart, active); });
    };
    const auto start = test::drawnBounds (bracket (true, false)), end = test::drawnBounds (bracket (false, false));
    // The start bracket spans 30 - 1.6 = 28.4 to 36.5, which touches pixels from 28 up to an edge
    // at 37. The end bracket is its mirror image, 23.5 to 31.6, hence 23 and 32 below.
    EXPECT_NEAR (start.getRight(), 37, 1);  // arms to x + 6.5
    EXPECT_NEAR (start.getX(), 28, 1);      // the handle's left side at x - 1.6
    EXPECT_NEAR (end.getX(), 23, 1);
    EXPECT_NEAR (end.getRight(), 32, 1);
    EXPECT_NEAR (start.getY(), 9, 1);
    EXPECT_NEAR (start.getBottom(), 91, 1);
    // Total alpha rises with thicker lines as well as with stronger colour, so either can make the
    // active bracket heavier.
    EXPECT_GT (test::totalAlpha (bracket (true, true)), 1.2 * test::totalAlpha (bracket (true, false)));
}

TEST (PaintersLogo, DrawsItsArtworkAtTheGivenPlaceAndHeight)
{
    for (float scale : { 1.0f, 2.0f })
        for (float height : { 16.8f, 40.0f })
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + " height " + juce::String (height));
            // k turns design units into pixels: a height of 16.8 gives 0.075, so the artwork is
            // 1503 x 0.075 = 112.7 px wide and ends at x 136.7.
            const float x = 24.0f, y = 12.5f, k = height / 224.0f;
            const auto image = test::paintAt (360, 80, scale, [&] (juce::Graphics& g) { theme::drawLogo (g, x, y, height); });
            // The artwork fills its design box of 1503 x 224 units.
            const auto drawn = test::drawnBounds (image, 24).toFloat() / scale;
            EXPECT_NEAR (drawn.getX(), x, 1.0f);
            EXPECT_NEAR (drawn.getY(), y, 1.0f);
            EXPECT_NEAR (drawn.getRight(), x + 1503.0f * k, 1.5f);
            EXPECT_NEAR (drawn.getBottom(), y + 224.0f * k, 1.5f);
            // At 0.93 opacity.
            EXPECT_LE (test::countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 238; }), 0);
            EXPECT_GT (test::countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 200; }), 0);
        }

    // Read after the drawing above, which leaves the decoded image in the cache.
    const auto& logo = theme::ThemeCaches::getInstance()->logo;
    ASSERT_TRUE (logo.has_value());
    // The bitmap is 96 px larger than the design box each way, 1599 - 1503 and 320 - 224, and
    // pixel (20, 20) lies in that clear border.
    EXPECT_EQ (logo->getWidth(), 1599);
    EXPECT_EQ (logo->getHeight(), 320);
    EXPECT_TRUE (logo->hasAlphaChannel());
    EXPECT_EQ (logo->getPixelAt (20, 20).getAlpha(), 0);
    // Reduced once per size it is drawn at.
    EXPECT_LE (theme::ThemeCaches::getInstance()->logoSizes.size(), 4u);
}

TEST (PaintersLogo, FallsBackToItsNameWhenTheImageCannotBeRead)
{
    // Puts a null image into the optional. It then holds a value, which stands for a logo that was
    // tried and could not be read, so the painter has to fall back to text.
    theme::ThemeCaches::getInstance()->logo = juce::Image();
    const auto image = test::paint (200, 40, [] (juce::Graphics& g) { theme::drawLogo (g, 24.0f, 10.0f, 16.8f); });
    const auto drawn = test::drawnBounds (image);
    ASSERT_FALSE (drawn.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (24, 10, 142, 21).contains (drawn)) << drawn.toString();
    EXPECT_NEAR (drawn.getX(), 24, 2);
    // An exact match at full alpha finds pixels wholly inside a letter; edge pixels blend with the
    // transparent ground and do not count.
    int inLetterColour = test::countPixels (image, [] (juce::Colour c) { return c.getAlpha() == 255 && c == juce::Colour (0xffd8dbe4); });
    EXPECT_GT (inLetterColour, 0);
    // Drops the null logo with the rest of the caches, so that a later getInstance starts afresh.
    // References taken from the old instance are invalid from here on.
    theme::ThemeCaches::deleteInstance();
}

TEST (PaintersLabels, TextsSitWhereTheyAreAskedFor)
{
    // A labelled knob's caption and value lie under it in the 72 px columns around its centre.
    const auto knob = test::paint (120, 110, [] (juce::Graphics& g) {
        theme::drawLabelledKnob (g, { 40.0f, 20.0f, 40.0f, 40.0f }, "RATE", 0.5f, "1.20 Hz", false, false);
    });
    // Cuts the image below the knob, which ends at y 60, so that only the texts are measured. Rows
    // now count from 61, which is why 61 is added back to the bottom edge.
    const auto below = test::drawnBounds (knob.getClippedImage ({ 0, 61, 120, 49 }));
    ASSERT_FALSE (below.isEmpty());
    EXPECT_GE (below.getX(), 60 - 36);
    EXPECT_LE (below.getRight(), 60 + 36);
    EXPECT_LE (below.getBottom() + 61, 60 + 27);

    // A caption at x 12 in its 13 px row.
    const auto caption = test::drawnBounds (test::paint (240, 60, [] (juce::Graphics& g) { theme::drawSectionCaption (g, "SCOPE", 20.0f); }));
    EXPECT_NEAR (caption.getX(), 12, 1.5);
    EXPECT_GE (caption.getY(), 20);
    EXPECT_LE (caption.getBottom(), 33);

    // A filled pill sits behind its text; an unfilled one is text only.
    auto pill = [] (bool filled) {
        return test::paint (60, 30, [&] (juce::Graphics& g) { theme::drawPillLabel (g, { 5.0f, 5.0f, 50.0f, 18.0f }, "FX", filled); });
    };
    // (8, 14) is 3 px in from the pill's left end at half its height, clear of the centred text,
    // so it shows the fill alone.
    EXPECT_EQ (pill (true).getPixelAt (8, 14), juce::Colour (0xff2b2c34));
    EXPECT_EQ (pill (false).getPixelAt (8, 14).getAlpha(), 0);
    EXPECT_NEAR (test::drawnBounds (pill (false)).getCentreX(), 30, 2);
}

TEST (PaintersRecessedDisplay, HasItsInnerShadowOnlyWhenLargeEnough)
{
    const juce::Colour ground (0xff141417);
    auto topInside = [&] (float w, float h) {
        const auto image = test::paint (80, 60, [&] (juce::Graphics& g) {
            theme::drawRecessedDisplay (g, { 10.0f, 10.0f, w, h }, 4.0f, false, theme::accent);
        }, ground);
        // Samples the middle column 2 px below the top edge, where a shadow darkens the display
        // most visibly against the plain one.
        return test::brightness (image.getPixelAt (10 + (int) w / 2, 12));
    };
    struct Case
    {
        float w, h;
        bool shadow;
    };
    // Brightness just inside the top edge, against a display of the same height known to have no shadow.
    for (const auto& c : { Case { 27.0f, 17.0f, true }, Case { 60.0f, 40.0f, true }, Case { 26.0f, 17.0f, false }, Case { 27.0f, 16.0f, false } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const float plain = topInside (26.0f, c.h);
        // The shadow needs a width above 26 and a height above 16. Being more than 2 levels darker
        // than the 26 px wide display counts as shadow; for the 26 x 17 case that display is the
        // case itself, so the difference is 0.
        EXPECT_EQ (topInside (c.w, c.h) < plain - 2.0f, c.shadow);
    }
}

TEST (PaintersIcons, StayInsideTheirBoundsAndShowTheirStates)
{
    const juce::Rectangle<float> r { 5.0f, 6.0f, 16.0f, 14.0f };
    const auto c = theme::textPrimary;
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&)> paint;
    };
    // The checks after the loop pick images by position, 0 and 1 for copy, 5 and 6 for save, 7 and
    // 8 for the sidebar, so a new entry belongs at the end.
    const Case cases[] {
        { "copy", [&] (juce::Graphics& g) { theme::drawCopyIcon (g, r, c, false); } },
        { "copy highlighted", [&] (juce::Graphics& g) { theme::drawCopyIcon (g, r, c, true); } },
        { "dice", [&] (juce::Graphics& g) { theme::drawDiceIcon (g, r, c); } },
        { "gear", [&] (juce::Graphics& g) { theme::drawGearIcon (g, r, c); } },
        { "note", [&] (juce::Graphics& g) { theme::drawNoteIcon (g, r, c); } },
        { "save", [&] (juce::Graphics& g) { theme::drawSaveIcon (g, r, c, false); } },
        { "saved", [&] (juce::Graphics& g) { theme::drawSaveIcon (g, r, c, true); } },
        { "sidebar collapsed", [&] (juce::Graphics& g) { theme::drawSidebarToggleIcon (g, r, true, c); } },
        { "sidebar expanded", [&] (juce::Graphics& g) { theme::drawSidebarToggleIcon (g, r, false, c); } },
    };
    std::vector<juce::Image> images;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto image = test::paint (30, 30, k.paint);
        EXPECT_GT (test::countDrawn (image), 8);
        // One extra pixel on each side takes in soft edges, so 4 to 22 by 5 to 21 is allowed.
        EXPECT_TRUE (r.toNearestInt().expanded (1).contains (test::drawnBounds (image))) << test::drawnBounds (image).toString();
        images.push_back (image);
    }
    // Each state shows: the highlighted copy is filled, the tick replaces the arrow, the chevron turns.
    EXPECT_GT (test::countDrawn (images[1]), test::countDrawn (images[0]));
    EXPECT_GT (test::countDifferences (images[5], images[6]), 0);
    EXPECT_GT (test::countDifferences (images[7], images[8]), 0);

    // The copy icon's back square is cut away around the front one: inside the front square (10.6, 10.6, 8.4,
    // 8.4 in the centred 14 px square inset 1) nothing of the back outline shows.
    EXPECT_EQ (test::countDrawn (images[0].getClippedImage ({ 12, 12, 6, 6 })), 0);
    EXPECT_GT (test::countDrawn (images[1].getClippedImage ({ 12, 12, 6, 6 })), 0);
}
