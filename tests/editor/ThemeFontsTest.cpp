/*
 * Checks the theme's fonts by their typeface names, by measured widths and by drawn pixels. Glyph
 * tests draw a short text in white on a small image and compare images, since a missing letter
 * shows up as a drawing and not as an error. The last test deletes the shared cache owner, and
 * makeFont is then called again to show that a new one takes over.
 */
#include "editor/theme/ThemeBasics.h"
#include "editor/theme/ThemeCaches.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace
{
juce::Image drawText (const juce::Font& font, const juce::String& text)
{
    // Same canvas size and centring for each text, so two drawings can be compared pixel by pixel.
    return test::paint (120, 40, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, 120.0f, 40.0f), juce::Justification::centred, false);
    });
}
} // namespace

TEST (ThemeFonts, AreTheEmbeddedDejaVuFacesAtTheAskedHeight)
{
    struct Case
    {
        float height;
        bool bold;
        const char* style;
    };
    for (const auto& c : { Case { 9.8f, false, "Book" }, Case { 9.8f, true, "Bold" }, Case { 11.6f, false, "Book" },
                           Case { 16.0f, true, "Bold" } })
    {
        SCOPED_TRACE (juce::String (c.height) + " " + c.style);
        const auto font = theme::makeFont (c.height, c.bold);
        // ASSERT, because the lines below dereference the typeface.
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans");
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.style);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        // The same face object every time: loaded once.
        EXPECT_EQ (font.getTypefacePtr().get(), theme::makeFont (7.0f, c.bold).getTypefacePtr().get());
    }
    // Bold letters are wider, and the extra kerning callers add widens a text.
    const auto regular = theme::makeFont (12.0f, false), bold = theme::makeFont (12.0f, true);
    EXPECT_GT (theme::fonts::textWidth (bold, "STEM CHANNELS"), theme::fonts::textWidth (regular, "STEM CHANNELS"));
    // Kerning is a fraction of the height: 0.14 * 12 is about 1.7 px a letter, so 13 characters
    // gain roughly 20 px, well over the 5 asked for.
    EXPECT_GT (theme::fonts::textWidth (regular.withExtraKerningFactor (0.14f), "STEM CHANNELS"),
               theme::fonts::textWidth (regular, "STEM CHANNELS") + 5.0f);
}

TEST (ThemeFonts, DrawTheSignsTheEditorUsesAndShowOtherLettersAsTheMissingLetterBox)
{
    // Letters the two faces lack have no fallback: each draws the faces' own missing-letter box.
    const auto han = juce::String::fromUTF8 ("\xe6\xbc\xa2"), hiragana = juce::String::fromUTF8 ("\xe3\x81\x82");
    for (bool bold : { false, true })
    {
        SCOPED_TRACE (bold ? "bold" : "regular");
        const auto font = theme::makeFont (14.0f, bold);
        const auto missing = drawText (font, han);
        // Two unrelated letters giving identical pixels shows that both came out as the box; this
        // image is then the reference for the signs below.
        EXPECT_EQ (test::countDifferences (missing, drawText (font, hiragana)), 0);
        EXPECT_GT (test::countDrawn (missing), 0);

        for (const auto* sign : { "\xe2\x96\xbe", "\xe2\x80\xa2", "\xc2\xb7", "M" })
        {
            SCOPED_TRACE (sign);
            const auto image = drawText (font, juce::String::fromUTF8 (sign));
            EXPECT_GT (test::countDrawn (image), 0);
            EXPECT_GT (test::countDifferences (image, missing), 0) << "drawn as itself, not as the box";
        }
    }
}

TEST (ThemeFonts, AFontMadeBeforeShutdownStillDrawsAfterIt)
{
    // Must be made before deleteInstance, as the test is about a font that outlives the owner it
    // came from.
    const auto font = theme::makeFont (14.0f, true);
    theme::ThemeCaches::deleteInstance();
    EXPECT_GT (test::countDrawn (drawText (font, "SYNC")), 0);
    // A new owner loads the face again.
    EXPECT_EQ (theme::makeFont (14.0f, true).getTypefacePtr()->getStyle(), "Bold");
}
