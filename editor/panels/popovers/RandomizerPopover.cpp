/*
 * Draws and runs the randomizer's option panel as one component with no child widgets: shared
 * rectangles and label tables serve both painting and hit testing. A press arrives in mouseDown,
 * which handles ROLL and UNDO itself and hands the rest to applyOptionClick. That writes the
 * choice into the processor's atomics, and the repaint that follows reads them back in paint, so
 * no option is copied here. What the panel does keep up to date is the pointer position, from
 * which the hover colours are worked out.
 */
#include "editor/panels/popovers/RandomizerPopover.h"

#include "editor/theme/CallOut.h"
#include "editor/theme/Painters.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <atomic>

namespace ostrel
{
namespace
{
// Layout of the 294 x 407 popover: full-width rows from x 12, half-width rows d wide in two columns.
constexpr float width = (float) RandomizerPopoverComponent::popoverWidth;
// The 30 px taken off are the two 12 px side margins and the 6 px gap between the columns: (294 -
// 30) / 2 = 132. The right column then starts at 12 + 132 + 6 = 150 and ends at 282, again 12 px
// from the edge.
constexpr float halfRow = (width - 30.0f) / 2.0f;
constexpr float rightColumn = 12.0f + halfRow + 6.0f;
// A 24 px row plus a 5 px gap.
constexpr float rowPitch = 29.0f;
constexpr float corner = 5.5f;

const juce::Rectangle<float> titleArea { 12.0f, 8.0f, 124.0f, 24.0f };
// Placed from the right edge, as is ROLL: UNDO covers x 160 to 210 and ROLL 216 to 282, so the two
// never share a point.
const juce::Rectangle<float> undoButton { width - 134.0f, 9.0f, 50.0f, 22.0f };
const juce::Rectangle<float> rollButton { width - 78.0f, 9.0f, 66.0f, 22.0f };
const juce::Rectangle<float> rollIcon { width - 71.0f, 14.5f, 11.0f, 11.0f };
const juce::Rectangle<float> rollText { width - 59.0f, 9.0f, 44.0f, 22.0f };
const juce::Rectangle<float> allStylesButton { 12.0f, 91.0f, width - 24.0f, 24.0f };
// Fills the free cell to the right of the "Octave" row, which is why it repeats that row's y and
// height.
const juce::Rectangle<float> noteArea { 22.0f + halfRow, 232.0f, std::max (halfRow - 8.0f, 0.0f), 24.0f };
const juce::Rectangle<float> resetText { width - 64.0f, 271.0f, 52.0f, 15.0f };
// The clickable area is wider than the word by 4 px on each side and 3 px above and below. It ends
// at y 289, exactly where the first module row begins; a rectangle does not contain its bottom
// edge, so no point belongs to both.
const juce::Rectangle<float> resetClick { width - 68.0f, 268.0f, 60.0f, 21.0f };

// Dividers and captions. The module section's divider and caption sit below the "Octave" row (232..256), the
// caption on RESET's line.
constexpr float dividerYs[] = { 37.0f, 180.0f, 264.0f };
struct Caption
{
    const char* text;
    float y;
};
constexpr Caption captions[] = { { "CHARACTER", 75.0f }, { "PROTECT MIX CONTROLS", 187.0f }, { "MODULES TO RANDOMIZE", 271.0f } };

// Cell of a two-column grid filled left to right, then down. Index 5 from top 289 gives column 1
// and row 2, so x 150 and y 289 + 2 * 29 = 347.
juce::Rectangle<float> halfWidthRow (int index, float top)
{
    return { 12.0f + (float) (index % 2) * (halfRow + 6.0f), top + (float) (index / 2) * rowPitch, halfRow, 24.0f };
}

const char* const scopeLabels[] = { "ALL STEMS", "SELECTED TRACK" }; // randScopeAll true, false
juce::Rectangle<float> scopeButton (int i) { return { 12.0f + (float) i * (halfRow + 6.0f), 45.0f, halfRow, 23.0f }; }

// The value after the four style indices 0 to 3. A style's position in styleLabels is the value
// stored in randFlavor, so reordering the labels changes what a stored number selects, and a fifth
// style would collide with this one.
constexpr int allStylesFlavor = 4;
const char* const styleLabels[] = { "AMBIENT CLOUD", "RHYTHMIC", "EXPERIMENTAL", "NUDGE (~20%)" };
juce::Rectangle<float> styleButton (int i) { return halfWidthRow (i, 120.0f); }

// Ties a row to the processor flag it shows and flips. The pointer to member lets one loop serve
// all rows, in applyOptionClick as well as in paint.
struct Protection
{
    const char* label;
    std::atomic<bool> OstrelAudioProcessor::*flag;
    juce::Rectangle<float> area;
};
// These y values are written out, 29 px apart, and do not come from halfWidthRow: a change of
// rowPitch has to be repeated here and in noteArea.
const Protection protections[] = {
    { "Volume & Gain", &OstrelAudioProcessor::randLockVolGain, { 12.0f, 203.0f, halfRow, 24.0f } },
    { "Dry / Wet Mix", &OstrelAudioProcessor::randLockDryWet, { rightColumn, 203.0f, halfRow, 24.0f } },
    { "Octave", &OstrelAudioProcessor::randLockOctave, { 12.0f, 232.0f, halfRow, 24.0f } },
};

// One module's row. The type is also the module's bit number in randLockedMods, so "Analog Filter"
// with type 3 owns the mask 1 << 3 = 8.
struct ModuleRow
{
    const char* label;
    int moduleType; // RackModuleType
};
// Listed in display order, which differs from the order of the types. Rows may be moved freely,
// but each label must keep its number.
constexpr ModuleRow moduleRows[] = { { "Pitch & Mix", 1 }, { "Grain Engine", 0 },   { "Movement", 4 },
                                     { "ADSR Envelope", 5 }, { "Creative FX", 2 }, { "Analog Filter", 3 },
                                     { "Creative Noise", 6 } };
// The seventh row, k = 6, stands alone in the left column at y 289 + 3 * 29 = 376 and ends at 400,
// inside the 407 px height.
juce::Rectangle<float> moduleRow (int k) { return halfWidthRow (k, 289.0f); }

// Kerning is a proportion of the font height, so 0.08 at height 8.8 adds about 0.7 px after each
// character.
juce::Font fontOf (float height, bool bold, float kerning)
{
    return theme::makeFont (height, bold).withExtraKerningFactor (kerning);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
               const juce::Font& font, juce::Justification justification = juce::Justification::centred)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, false);
}
} // namespace

//==============================================================================
RandomizerPopoverComponent::RandomizerPopoverComponent (OstrelAudioProcessor& p, std::function<void()> rolled,
                                                        std::function<void()> optionsChanged)
    : processor (&p), onRolled (std::move (rolled)), onOptionsChanged (std::move (optionsChanged))
{
    // The size is set here because the call-out box lays itself out around the size its content
    // already has.
    setSize (popoverWidth, popoverHeight);
}

bool RandomizerPopoverComponent::hasStems() const
{
    return processor->getNumStems() > 0;
}

void RandomizerPopoverComponent::mouseMove (const juce::MouseEvent& e)
{
    // Hover is not stored per control: each paint tests the pointer against the rectangles, so
    // every move needs a repaint.
    pointer = e.position;
    repaint();
}

void RandomizerPopoverComponent::mouseExit (const juce::MouseEvent&)
{
    // A point outside all the areas, none of which reaches negative coordinates, so nothing stays
    // highlighted.
    pointer = { -100.0f, -100.0f };
    repaint();
}

// Acts on the press, not on the release. At most one action runs per click, and the callbacks must
// leave this popover alive, since repaint is called after them.
void RandomizerPopoverComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    auto& p = *processor;

    if (rollButton.contains (pos))
    {
        // ROLL is not gated on stems here, unlike UNDO, and onRolled follows whatever the roll
        // did.
        p.randomizeWithCurrentSettings();
        if (onRolled)
            onRolled();
        repaint();
        return;
    }
    // Without stems a press on UNDO falls through to the option test, where no area covers this
    // spot, so it has no effect.
    if (undoButton.contains (pos) && hasStems())
    {
        // The callback and the repaint follow only when the processor reports that something was
        // undone.
        if (p.undoRandomize())
        {
            if (onRolled)
                onRolled();
            repaint();
        }
        return;
    }

    if (applyOptionClick (pos))
    {
        if (onOptionsChanged)
            onOptionsChanged();
        repaint();
    }
}

// Tests the areas from top to bottom and stops at the first hit. True means that an option was
// clicked, not that its value changed: clicking the scope already selected still returns true, and
// onOptionsChanged runs.
bool RandomizerPopoverComponent::applyOptionClick (juce::Point<float> pos)
{
    auto& p = *processor;
    for (int i = 0; i < 2; ++i)
    {
        if (scopeButton (i).contains (pos))
        {
            p.randScopeAll.store (i == 0);
            return true;
        }
    }
    if (allStylesButton.contains (pos))
    {
        p.randFlavor.store (allStylesFlavor);
        return true;
    }
    for (int i = 0; i < (int) std::size (styleLabels); ++i)
    {
        if (styleButton (i).contains (pos))
        {
            // The button index is the stored value: "RHYTHMIC" is button 1 and stores 1.
            p.randFlavor.store (i);
            return true;
        }
    }
    for (const auto& row : protections)
    {
        if (row.area.contains (pos))
        {
            (p.*row.flag).store (! (p.*row.flag).load());
            return true;
        }
    }
    if (resetClick.contains (pos))
    {
        // The processor's defaults: volume and gain protected, nothing else.
        p.randLockVolGain.store (true);
        // Clearing the mask with the two flags unlocks every module, so all module rows show a
        // tick again. Scope and style are left as they are.
        p.randLockDryWet.store (false);
        p.randLockOctave.store (false);
        p.randLockedMods.store (0);
        return true;
    }
    for (int k = 0; k < (int) std::size (moduleRows); ++k)
    {
        if (moduleRow (k).contains (pos))
        {
            // Flips this module's bit in one atomic step and leaves the others alone. With 8
            // stored, a click on "Movement" (type 4, mask 16) gives 24, and a second click gives 8
            // again.
            p.randLockedMods.fetch_xor (1 << moduleRows[k].moduleType);
            return true;
        }
    }
    return false;
}

//==============================================================================
void RandomizerPopoverComponent::drawCheckRow (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text,
                                               bool checked, bool accent) const
{
    const bool isHovered = hovered (r);
    const auto a = accent ? theme::accentLight : theme::textPrimary;

    g.setColour (juce::Colour (isHovered ? 0xff23242b : (checked ? 0xff191a20 : 0xff131418)));
    g.fillRoundedRectangle (r, corner);
    g.setColour (checked ? a.withAlpha (isHovered ? 0.42f : 0.24f) : juce::Colour (isHovered ? 0xff3a3c46 : 0xff26272f));
    // Drawn slightly inset, so that the stroke, centred on its path, stays about within the row.
    g.drawRoundedRectangle (r.reduced (0.4f), corner, 0.85f);

    // Centred vertically: in a 24 px row the 11 px box starts 6.5 px below the top.
    const juce::Rectangle<float> box (r.getX() + 7.0f, r.getY() + r.getHeight() / 2.0f - 5.5f, 11.0f, 11.0f);
    g.setColour (checked ? a.withAlpha (0.2f) : juce::Colour (0xff0e0e12));
    g.fillRoundedRectangle (box, 2.6f);
    g.setColour (checked ? a : juce::Colour (0xff474954));
    g.drawRoundedRectangle (box, 2.6f, 1.0f);

    if (checked)
    {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 2.5f, box.getY() + 5.7f);
        tick.lineTo (box.getX() + 4.6f, box.getY() + 8.3f);
        tick.lineTo (box.getX() + 8.7f, box.getY() + 2.8f);
        g.setColour (accent ? theme::accentLight : juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.45f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (checked ? theme::textPrimary : (isHovered ? theme::textSecondary : theme::textDim));
    g.setFont (fontOf (9.2f, false, 0.02f));
    // The text starts 6 px after the box (7 + 11 + 6 = 24) and stops 2 px before the row's right
    // edge; a label too long for that is shortened with an ellipsis.
    g.drawText (text, juce::Rectangle<float> (r.getX() + 24.0f, r.getY(), r.getWidth() - 26.0f, r.getHeight()).toType<int>(),
                juce::Justification::centredLeft, true);
}

void RandomizerPopoverComponent::paint (juce::Graphics& g)
{
    const auto& p = *processor;
    const auto bounds = getLocalBounds().toFloat();

    // 1. Background with the surface noise.
    juce::Path shape;
    shape.addRoundedRectangle (bounds, 10.0f);
    g.setColour (theme::popoverBackground);
    g.fillPath (shape);
    theme::fillNoise (g, shape, 0.225f);

    // 2-4. Title, UNDO (dimmed without stems), ROLL.
    drawText (g, "RANDOMIZER", titleArea, theme::textPrimary, fontOf (10.8f, false, 0.13f),
              juce::Justification::centredLeft);

    // Read once, so the button's fill and its text agree within one paint.
    const bool stems = hasStems();
    const bool undoHovered = hovered (undoButton);
    theme::drawGradientButton (g, undoButton, false, undoHovered && stems, theme::textPrimary, corner);
    drawText (g, "UNDO", undoButton,
              ! stems ? theme::textDim.withAlpha (0.45f) : (undoHovered ? theme::textPrimary : theme::textSecondary),
              fontOf (8.8f, false, 0.08f));

    theme::drawGradientButton (g, rollButton, true, hovered (rollButton), theme::accent, corner);
    theme::drawDiceIcon (g, rollIcon, juce::Colours::white);
    drawText (g, "ROLL", rollText, juce::Colours::white, fontOf (9.0f, true, 0.08f));

    // 5. Dividers and captions.
    g.setColour (theme::divider);
    for (const float y : dividerYs)
        g.drawHorizontalLine ((int) y, 10.0f, width - 10.0f);
    for (const auto& c : captions)
        theme::drawSectionCaption (g, c.text, c.y);

    // 6. Choice buttons: scope, all styles, the four styles.
    const auto drawChoice = [&] (juce::Rectangle<float> r, const juce::String& label, bool selected, float fontHeight,
                                 float kerning)
    {
        const bool isHovered = hovered (r);
        theme::drawGradientButton (g, r, selected, isHovered, theme::textPrimary, corner);
        drawText (g, label, r,
                  selected ? theme::textPrimary : (isHovered ? theme::textSecondary : theme::textMuted),
                  fontOf (fontHeight, selected, kerning));
    };
    const bool scopeAll = p.randScopeAll.load();
    // The first button is lit when the flag is true and the second when it is false, so exactly
    // one is selected.
    for (int i = 0; i < 2; ++i)
        drawChoice (scopeButton (i), scopeLabels[i], scopeAll == (i == 0), 8.8f, 0.08f);
    // A stored value out of range still lights one button: 7 becomes 4 and shows ALL STYLES, -2
    // becomes 0 and shows the first style.
    const int flavor = std::clamp (p.randFlavor.load(), 0, allStylesFlavor);
    drawChoice (allStylesButton, "ALL STYLES", flavor == allStylesFlavor, 8.7f, 0.09f);
    for (int i = 0; i < (int) std::size (styleLabels); ++i)
        drawChoice (styleButton (i), styleLabels[i], flavor == i, 8.6f, 0.07f);

    // 7. Protections, and the note that the key is never randomized.
    for (const auto& row : protections)
        drawCheckRow (g, row.area, row.label, (p.*row.flag).load(), true);
    drawText (g, "Key Always Safe", noteArea, theme::textDim, fontOf (8.6f, false, 0.03f),
              juce::Justification::centredLeft);

    // 8. RESET.
    drawText (g, "RESET", resetText, hovered (resetText) ? theme::accentLight : theme::textMuted,
              fontOf (8.6f, false, 0.06f), juce::Justification::centredRight);

    // 9. Modules: checked while the module will be randomized (not locked).
    const int locked = p.randLockedMods.load();
    // The tick is the inverse of the lock bit. With 8 stored, only "Analog Filter" is unticked.
    for (int k = 0; k < (int) std::size (moduleRows); ++k)
        drawCheckRow (g, moduleRow (k), moduleRows[k].label, (locked & (1 << moduleRows[k].moduleType)) == 0, false);
}

//==============================================================================
juce::CallOutBox* launchRandomizerPopover (OstrelAudioProcessor& processor, juce::Component* opener,
                                           juce::Rectangle<int> screenArea, std::function<void()> onRolled,
                                           std::function<void()> onOptionsChanged)
{
    auto popover = std::make_unique<RandomizerPopoverComponent> (processor, std::move (onRolled),
                                                                 std::move (onOptionsChanged));
    // Has JUCE repaint the panel when the pointer enters or leaves and when a button is pressed or
    // released, beside the explicit repaints.
    popover->setRepaintsOnMouseActivity (true);
    return theme::launchCallOut (std::move (popover), opener, screenArea);
}
} // namespace ostrel
