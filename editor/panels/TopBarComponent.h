#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelAudioProcessor;

// The strip along the top of the editor.
//
// STAND-IN: only the callbacks and counters the editor wires and polls exist so far; the bar's controls, its
// painting beyond the plain background and its mouse handling arrive with the top bar itself.
class TopBarComponent : public juce::Component
{
public:
    explicit TopBarComponent (OstrelAudioProcessor&);

    void paint (juce::Graphics&) override;

    // Requests handed to the editor; the rectangles are the asking control's area in screen coordinates.
    std::function<void (juce::Rectangle<int>)> onGearMenuRequested;
    std::function<void (juce::Rectangle<int>)> onSaveMenuRequested;
    std::function<void (juce::Rectangle<int>)> onSessionMenuRequested;
    std::function<void()> onPreviousSnapshot;
    std::function<void()> onNextSnapshot;
    std::function<void (juce::Rectangle<int>)> onMidiMenuRequested;
    std::function<void (juce::Rectangle<int>)> onTempoMenuRequested;
    std::function<void()> onMidiMapModeChanged;
    std::function<void()> onRawBypassChanged;

    OstrelAudioProcessor& processor;

    // Kept by the editor's timer (message thread).
    bool sessionDirty = false;  // the processor's isDirty(), polled every 12th tick
    int saveFlash = 0;          // save confirmation ticks, counted down per tick
    int lastMidiActivity = 0;   // last seen midiActivityCounter
    int midiPulse = 0;          // MIDI activity pulse ticks

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
