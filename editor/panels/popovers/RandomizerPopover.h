#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelAudioProcessor;

namespace ostrel
{
// The randomizer's options, opened from the arrow of the waveform's RAND button: the scope of a roll, its style,
// the mix settings it leaves alone and the modules it may change, with ROLL and UNDO. Every option is stored
// straight into the processor's fields and shown from them at every paint, so changes made elsewhere appear at
// the next repaint. Message thread only.
class RandomizerPopoverComponent : public juce::Component
{
public:
    static constexpr int popoverWidth = 294;
    static constexpr int popoverHeight = 407;

    RandomizerPopoverComponent (OstrelAudioProcessor&, std::function<void()> onRolled,
                                std::function<void()> onOptionsChanged);

    OstrelAudioProcessor* processor;       // not owned
    std::function<void()> onRolled;         // after ROLL and after a successful UNDO
    std::function<void()> onOptionsChanged; // after any option change
    juce::Point<float> pointer { -100.0f, -100.0f }; // (-100, -100) while the pointer is outside

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One option row: a check box, its text, hovered while the pointer is inside r; accent rows use the light
    // accent for their box and tick.
    void drawCheckRow (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool checked,
                       bool accent) const;

private:
    bool hovered (juce::Rectangle<float> r) const { return r.contains (pointer); }
    bool hasStems() const;
    // The option rules of a click (scope, style, protections, RESET, modules); true when one applied.
    bool applyOptionClick (juce::Point<float> pos);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomizerPopoverComponent)
};

// Shows the popover in a call-out box pointing at screenArea, inside the editor that holds `opener`; the box owns
// it from then on. Returns the box (not to be owned by the caller), or null.
juce::CallOutBox* launchRandomizerPopover (OstrelAudioProcessor& processor, juce::Component* opener,
                                           juce::Rectangle<int> screenArea, std::function<void()> onRolled,
                                           std::function<void()> onOptionsChanged);
} // namespace ostrel
