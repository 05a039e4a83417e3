#include "processor/PluginProcessor.h"

// PLACEHOLDER: session state lands with its own work.
void OstrelAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void OstrelAudioProcessor::setStateInformation (const void*, int) {}
