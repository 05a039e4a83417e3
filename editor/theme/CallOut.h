#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ostrel::theme
{
// Paints the product's call-out bubble: a soft shadow, the popover fill and a thin outline.
class OstrelCallOutLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OstrelCallOutLookAndFeel() = default;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelCallOutLookAndFeel)
};

// The one call-out look-and-feel of the process (message thread).
OstrelCallOutLookAndFeel& getOstrelCallOutLookAndFeel();

// Shows `content` in a call-out box pointing at `screenArea`, inside the editor that holds `anchor` and at least
// 10 px inside it. The box owns the content and deletes both when it is dismissed; a click outside it closes it
// and still reaches what was clicked. Returns the box, which the caller must not own; keep it as a SafePointer.
juce::CallOutBox* launchCallOut (std::unique_ptr<juce::Component> content, juce::Component* anchor,
                                 juce::Rectangle<int> screenArea);

// What tests see of each box that launchCallOut shows.
struct ShownCallOut
{
    juce::Component::SafePointer<juce::CallOutBox> box;
    juce::Component::SafePointer<juce::Component> anchor;
    juce::Component::SafePointer<juce::Component> parent; // null when the box went to the desktop
    juce::Rectangle<int> screenArea;
};
// Empty in the product; a test assigns it to capture call-outs where they are shown.
std::function<void (const ShownCallOut&)>& callOutTestObserver();
} // namespace ostrel::theme
