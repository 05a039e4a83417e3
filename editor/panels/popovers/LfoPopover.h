#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class OstrelAudioProcessor;

namespace ostrel
{
class StemSlot;
struct ControlLfo;

// The editor of one control's LFO, shown in a call-out box: power, free or synced rate, the wave shape, and
// SPEED and DEPTH knobs. Every edit is stored straight into the stem's LFO (atomics the audio thread reads once
// per block) and reported through onChange; there is no apply or cancel step.
//
// The popover holds the stem itself and the control id, never the LFO's address: a host restoring a session
// while it is open replaces the stems, and the one edited here stays alive until the popover has gone. On its
// next tick after the stem left the processor's list the popover closes its box. Message thread only.
class LfoPopoverComponent : public juce::Component,
                            public juce::Timer
{
public:
    static constexpr int popoverWidth = 256;
    static constexpr int popoverHeight = 214;
    static constexpr int timerHz = 30;

    LfoPopoverComponent (OstrelAudioProcessor& processor, std::shared_ptr<StemSlot> stem, int controlId,
                         const juce::String& title, std::function<void()> onChange);
    ~LfoPopoverComponent() override;

    // The SPEED knob's value text: the synced division ("1/4D") or the free period ("9.0s") or, faster than
    // one cycle a second, the frequency ("2.5Hz").
    static juce::String speedText (bool synced, float rate);
    // The DEPTH knob's value text: whole percent ("35%").
    static juce::String depthText (float depth);

    // The LFO edited (of the stem held, so valid while the popover lives).
    ControlLfo& getLfo() const noexcept;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const juce::String title; // the control's label, shown in capitals before " LFO"
    // Assigned by launchLfoPopover only; called after every edit, never when empty.
    std::function<void()> onChange;

    // Pointer state: what the pointer is over and what it drags.
    bool powerHovered = false, syncHovered = false;
    int hoveredShape = -1; // shape button 0..3 under the pointer, -1 none
    int hoveredKnob = 0;   // 0 none, 1 SPEED, 2 DEPTH
    int dragKnob = 0;      // knob being dragged: 0 none, 1 SPEED, 2 DEPTH
    float dragStartY = 0.0f, dragStartValue = 0.0f;

    // Closes the popover once its stem left the session, else repaints while the LFO runs.
    void timerCallback() override;

private:
    // True while the stem is one of the processor's; looks again only when the stem list was published.
    bool stemStillInSession();
    // Stops ticking and dismisses the call-out box holding the popover.
    void close();
    void changed();

    OstrelAudioProcessor& processor;
    const std::shared_ptr<StemSlot> stem;
    const int controlId;
    std::uint64_t checkedGeneration = 0;
    bool inSession = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoPopoverComponent)
};

// Opens the LFO popover for control `controlId` (0..36) of `stem`, titled `title`, in a call-out box pointing
// at `screenArea` (screen coordinates) inside the editor holding `anchor` (see launchCallOut). `onChange` runs
// after every edit. The box owns the popover; returns it (keep it as a SafePointer), or null, opening nothing,
// without a stem or for an id out of range.
juce::CallOutBox* launchLfoPopover (OstrelAudioProcessor& processor, std::shared_ptr<StemSlot> stem, int controlId,
                                    const juce::String& title, juce::Component* anchor,
                                    juce::Rectangle<int> screenArea, std::function<void()> onChange);
} // namespace ostrel
