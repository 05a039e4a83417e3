#pragma once

#include "editor/panels/StemListPanel.h"

#include <functional>

// The small panel in a call-out box in which the user types a new name for a track. Return or SAVE hands the text,
// untrimmed, to the commit callback and closes the box; Escape closes it without a commit. The call-out box owns
// and deletes it. Message thread only.
class StemListPanel::RowsContainer::TrackRenamePopover : public juce::Component,
                                                         private juce::Timer
{
public:
    TrackRenamePopover (juce::String currentName, std::function<void (const juce::String&)> onCommit);
    ~TrackRenamePopover() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    // Hands the field's text to the callback, then dismisses the enclosing call-out box.
    void commit();

    juce::Rectangle<float> getSaveButtonBounds() const;

    static constexpr int popoverWidth = 248;
    static constexpr int popoverHeight = 82;
    static constexpr int focusDelayMs = 30;

    juce::TextEditor editor;
    std::function<void (const juce::String&)> onCommit;
    juce::Point<float> hoverPosition { -100.0f, -100.0f };

private:
    // Once, focusDelayMs after construction: the call-out box is up and has taken the focus itself, so the field
    // takes it now, ready to be typed over. A timer of the popover's own stops with it (a free-standing delayed
    // call would outlive a popover closed at once, and leak when the program ends first).
    void timerCallback() override;
    void dismissCallOut();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackRenamePopover)
};
