#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OstrelAudioProcessor;

// The processor's editor window.
class OstrelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OstrelAudioProcessorEditor (OstrelAudioProcessor&);
    ~OstrelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessorEditor)
};
