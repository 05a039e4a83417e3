#include "processor/PluginProcessor.h"

// PLACEHOLDER: the recorder lands with its own work.
bool OstrelAudioProcessor::startRecording() { return false; }
void OstrelAudioProcessor::stopRecording() {}
double OstrelAudioProcessor::getRecordedSeconds() const { return 0.0; }
void OstrelAudioProcessor::feedRecorder (const juce::AudioBuffer<float>&, int) noexcept {}
