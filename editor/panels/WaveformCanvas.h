#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OstrelAudioProcessor;

// The waveform view of the selected stem, under the top bar.
//
// STAND-IN: only the callbacks and the flash counter the editor wires and drives exist so far; the view itself
// (waveform, region, playhead, grains, buttons, file drops) arrives with the waveform canvas.
class WaveformCanvas : public juce::Component
{
public:
    explicit WaveformCanvas (OstrelAudioProcessor&);

    std::function<void()> onRegionChanged;
    std::function<void()> onStemsAdded;
    std::function<void (juce::Rectangle<int>)> onCopyTrackMenuRequested; // screen area of COPY TRK
    std::function<void()> onRandomized;
    std::function<void()> onRandomizerOptionsChanged;

    OstrelAudioProcessor& processor;

    // Remaining ticks of the RAND button's confirmation flash; the editor's timer counts it down.
    int randomizeFlash = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCanvas)
};
