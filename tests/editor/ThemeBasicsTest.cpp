#include "editor/theme/ThemeBasics.h"
#include "editor/theme/ThemeCaches.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

using namespace ostrel;
using ostrel::test::alphaAt;

TEST (ThemeNoise, HoldsItsFixedSpeckleOfFaintPixels)
{
    const auto& noise = theme::getNoiseTexture();
    ASSERT_EQ (noise.getWidth(), 128);
    ASSERT_EQ (noise.getHeight(), 128);
    EXPECT_TRUE (noise.hasAlphaChannel());

    int black = 0, white = 0, other = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const auto c = noise.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                continue;
            if (c.getAlpha() == 1 && c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0)
                ++black;
            else if (c.getAlpha() == 1 && c.getRed() == 255 && c.getGreen() == 255 && c.getBlue() == 255)
                ++white;
            else
                ++other;
        }
    EXPECT_EQ (black, 2078);
    EXPECT_EQ (white, 911);
    EXPECT_EQ (other, 0);
    EXPECT_EQ (noise.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (ThemeNoise, IsBuiltOnceAndAgainIdenticallyAfterTheCachesAreDeleted)
{
    const auto& first = theme::getNoiseTexture();
    EXPECT_EQ (&first, &theme::getNoiseTexture());
    const auto before = first.createCopy();

    // What JUCE's shutdown does to a plug-in whose library stays loaded: the next paint gets a fresh owner.
    theme::ThemeCaches::deleteInstance();
    EXPECT_EQ (theme::ThemeCaches::getInstanceWithoutCreating(), nullptr);
    const auto& again = theme::getNoiseTexture();
    ASSERT_NE (theme::ThemeCaches::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (test::countDifferences (before, again), 0);
}

TEST (ThemeNoise, FillDrawsExactlyWhatATiledFillOfTheTextureDraws)
{
    // Over opaque and transparent grounds, at the panels' faint opacities (where nothing changes) and at
    // stronger ones, on 1x and 2x contexts, through both forms.
    for (float scale : { 1.0f, 2.0f })
        for (auto ground : { juce::Colour (0xff1b1b1e), juce::Colour (0xff808080), juce::Colours::transparentBlack })
            for (float opacity : { 0.2025f, 0.225f, 0.2475f, 0.5f, 0.6f, 1.0f })
            {
                SCOPED_TRACE ("scale " + juce::String (scale) + " ground " + ground.toString() + " opacity " + juce::String (opacity));
                const juce::Rectangle<float> area { 3.5f, 80.0f, 150.0f, 60.5f };
                juce::Path shape;
                shape.addRoundedRectangle (3.5f, 7.0f, 150.0f, 60.0f, 14.0f);
                const auto tiled = test::paintAt (160, 150, scale, [&] (juce::Graphics& g) {
                    g.setTiledImageFill (theme::getNoiseTexture(), 0, 0, opacity);
                    g.fillPath (shape);
                    g.fillRect (area);
                }, ground);
                const auto filled = test::paintAt (160, 150, scale, [&] (juce::Graphics& g) {
                    theme::fillNoise (g, shape, opacity);
                    theme::fillNoise (g, area, opacity);
                }, ground);
                EXPECT_EQ (test::countDifferences (tiled, filled), 0);
                if (opacity == 1.0f)
                {
                    EXPECT_GT (test::countPixels (filled, [&] (juce::Colour c) { return c != ground; }), 0);
                }
            }
}

TEST (ThemeGradientButton, NeutralWhiteTintsGiveTheAccentAndOthersTintThemselves)
{
    auto button = [] (bool on, bool highlighted, juce::Colour tint) {
        return test::paint (60, 30, [&] (juce::Graphics& g) {
            theme::drawGradientButton (g, { 5.0f, 5.0f, 50.0f, 20.0f }, on, highlighted, tint, 6.0f);
        });
    };

    for (bool highlighted : { false, true })
    {
        SCOPED_TRACE (highlighted ? "highlighted" : "plain");
        const auto withAccent = button (true, highlighted, theme::accent);
        struct Case
        {
            const char* name;
            juce::Colour tint;
            bool sameAsAccent;
        };
        const Case cases[] {
            { "textPrimary", theme::textPrimary, true },
            { "textBright", theme::textBright, true },
            { "one byte off textPrimary", juce::Colour (0xfff3f3f5), false },
            { "textPrimary at another alpha", theme::textPrimary.withAlpha ((juce::uint8) 0xfe), false },
            { "alertRed", theme::alertRed, false },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto image = button (true, highlighted, c.tint);
            EXPECT_EQ (test::countDifferences (image, withAccent) == 0, c.sameAsAccent);
        }

        // The body leans towards its tint: red for alertRed, blue for the accent.
        const auto red = button (true, highlighted, theme::alertRed).getPixelAt (30, 15);
        const auto blue = withAccent.getPixelAt (30, 15);
        EXPECT_GT (red.getRed(), red.getBlue());
        EXPECT_GT (blue.getBlue(), blue.getRed());

        // Off, the tint plays no part.
        EXPECT_EQ (test::countDifferences (button (false, highlighted, theme::alertRed), button (false, highlighted, theme::accent)), 0);
    }
}

TEST (ThemeRaisedPanel, ShadowFallsBelowAndFadesOutWithinTwoRadii)
{
    // Panel (40, 40, 120, 80) on a transparent image: all that lies outside it is shadow.
    const auto image = test::paint (200, 160, [] (juce::Graphics& g) {
        theme::drawRaisedPanel (g, { 40.0f, 40.0f, 120.0f, 80.0f }, 14.0f, true);
    });
    const int cx = 100;

    // Darker below than above at the same distance from the edge.
    for (int d : { 2, 4, 8, 12 })
    {
        SCOPED_TRACE (d);
        EXPECT_GT (alphaAt (image, cx, 120 + d - 1), alphaAt (image, cx, 40 - d)) << "below vs above";
        EXPECT_GT (alphaAt (image, cx, 120 + d - 1), 0);
    }
    // Beside the panel the shadow is there, and the same on both sides.
    EXPECT_GT (alphaAt (image, 37, 80), 0);
    EXPECT_NEAR (alphaAt (image, 37, 80), alphaAt (image, 162, 80), 1);

    // Two radii (20 px) beyond the panel on any side nothing is left.
    const auto drawn = test::drawnBounds (image);
    EXPECT_GE (drawn.getX(), 40 - 20);
    EXPECT_GE (drawn.getY(), 40 - 20);
    EXPECT_LE (drawn.getRight(), 160 + 20);
    EXPECT_LE (drawn.getBottom(), 120 + 20);

    // Inside, the panel is opaque.
    EXPECT_EQ (alphaAt (image, cx, 80), 255);
}

TEST (ThemeRaisedPanel, EmphasizedFaceIsLighterAndFacesGetDarkerDownwards)
{
    auto face = [] (bool emphasized) {
        return test::paint (200, 160, [&] (juce::Graphics& g) {
            theme::drawRaisedPanel (g, { 40.0f, 40.0f, 120.0f, 80.0f }, 14.0f, emphasized);
        });
    };
    const auto lit = face (true), plain = face (false);
    // Away from the outline and highlight: rows 50 and 110, averaged over a band to see through the noise.
    auto band = [] (const juce::Image& image, int y) {
        float sum = 0.0f;
        for (int x = 60; x < 140; ++x)
            sum += test::brightness (image.getPixelAt (x, y));
        return sum / 80.0f;
    };
    EXPECT_GT (band (lit, 50), band (plain, 50));
    EXPECT_GT (band (lit, 50), band (lit, 110));
    EXPECT_GT (band (plain, 50), band (plain, 110));
}

TEST (ThemeRaisedPanel, ZeroSizedPanelsStillDrawWithoutNegativeSizes)
{
    struct Case
    {
        float w, h, corner;
    };
    for (const auto& c : { Case { 0.0f, 0.0f, 14.0f }, Case { 120.0f, 0.0f, 14.0f }, Case { 0.0f, 80.0f, 14.0f },
                           Case { 6.0f, 4.0f, 14.0f } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const auto image = test::paint (200, 160, [&] (juce::Graphics& g) {
            theme::drawRaisedPanel (g, { 40.0f, 40.0f, c.w, c.h }, c.corner, false);
        });
        const auto drawn = test::drawnBounds (image);
        // Whatever shows stays within two shadow radii of where the panel is.
        if (! drawn.isEmpty())
        {
            EXPECT_GE (drawn.getX(), 40 - 20);
            EXPECT_GE (drawn.getY(), 40 - 20);
            EXPECT_LE (drawn.getRight(), 40 + (int) c.w + 20);
            EXPECT_LE (drawn.getBottom(), 40 + (int) c.h + 20);
        }
        // A panel with length but no height still shows as a line: its outline and highlight.
        if (c.w > 0.0f || c.h > 0.0f)
        {
            EXPECT_GT (test::countDrawn (image), 0);
        }
    }
}
