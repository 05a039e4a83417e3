/*
 * Lets the user edit a track's name in a text field and passes the result to a callback. The
 * constructor prepares the field and starts a timer whose first tick gives it the keyboard focus.
 * Return and SAVE both lead to commit, which calls the callback and then dismisses the enclosing
 * call-out box; Escape goes straight to the dismissal.
 */
#include "editor/panels/popovers/TrackRenamePopover.h"

#include "editor/theme/ThemeBasics.h"

#include <utility>

namespace
{
constexpr juce::uint32 fieldBackground = 0xff0e0f13;
constexpr juce::uint32 fieldOutline = 0xff2b2d36;
constexpr float corner = 10.0f;
constexpr float noiseOpacity = 0.225f;
constexpr float saveCorner = 5.5f;
} // namespace

using Popover = StemListPanel::RowsContainer::TrackRenamePopover;

// The key handlers capture this, which is sound because the field that stores them is a member and
// dies with the popover.
Popover::TrackRenamePopover (juce::String currentName, std::function<void (const juce::String&)> commitCallback)
    : onCommit (std::move (commitCallback))
{
    using namespace ostrel;
    setSize (popoverWidth, popoverHeight);
    setRepaintsOnMouseActivity (true);

    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setFont (theme::makeFont (12.0f, false));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (fieldBackground));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (fieldOutline));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, theme::accent);
    editor.setColour (juce::TextEditor::textColourId, theme::textPrimary);
    editor.setColour (juce::CaretComponent::caretColourId, theme::accentLight);
    // The false keeps the field from sending a change notification for the initial text.
    editor.setText (currentName, false);
    editor.selectAll();
    editor.onReturnKey = [this] { commit(); };
    editor.onEscapeKey = [this] { dismissCallOut(); };
    addAndMakeVisible (editor);

    startTimer (focusDelayMs);
}

Popover::~TrackRenamePopover() = default;

void Popover::timerCallback()
{
    // A JUCE timer repeats until stopped. Without this the focus would be grabbed and the text
    // selected again every 30 ms while the user types.
    stopTimer();
    editor.grabKeyboardFocus();
    editor.selectAll();
}

// Spans x 190 to 238 in the 248 px panel. The field set in resized ends at 184, leaving a 6 px
// gap; both use y 34 and height 28, so they must be changed together.
juce::Rectangle<float> Popover::getSaveButtonBounds() const
{
    return { (float) getWidth() - 58.0f, 34.0f, 48.0f, 28.0f };
}

void Popover::resized()
{
    editor.setBounds (10, 34, getWidth() - 74, 28);
}

void Popover::paint (juce::Graphics& g)
{
    using namespace ostrel;
    const auto bounds = getLocalBounds().toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (bounds, corner);
    g.setColour (theme::popoverBackground);
    g.fillPath (shape);
    theme::fillNoise (g, shape, noiseOpacity);

    g.setColour (theme::textMuted);
    g.setFont (theme::makeFont (9.0f, false).withExtraKerningFactor (0.14f));
    g.drawText ("RENAME TRACK", juce::Rectangle<float> (11.0f, 9.0f, 160.0f, 16.0f), juce::Justification::centredLeft, false);

    const auto save = getSaveButtonBounds();
    theme::drawGradientButton (g, save, true, save.contains (hoverPosition), theme::accent, saveCorner);
    g.setColour (juce::Colours::white);
    g.setFont (theme::makeFont (9.0f, true).withExtraKerningFactor (0.08f));
    g.drawText ("SAVE", save, juce::Justification::centred, false);
}

void Popover::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the text field go to that child component and do not arrive here.
    if (getSaveButtonBounds().contains (e.position))
        commit();
}

void Popover::mouseMove (const juce::MouseEvent& e)
{
    hoverPosition = e.position;
    repaint();
}

// The text is passed on as typed, even when empty, so the callback decides what counts as a name.
// It runs while the popover and its field still exist.
void Popover::commit()
{
    // The box goes only once its dismissal message arrives: a second Return or SAVE before then commits nothing.
    if (auto callback = std::exchange (onCommit, nullptr))
        callback (editor.getText());
    dismissCallOut();
}

void Popover::dismissCallOut()
{
    // Does nothing when the popover is not inside a call-out box.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
