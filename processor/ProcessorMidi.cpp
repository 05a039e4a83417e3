#include "processor/PluginProcessor.h"

// PLACEHOLDER: MIDI dispatch lands with the mapping engine.
void OstrelAudioProcessor::dispatchMidi (juce::MidiBuffer&) noexcept {}
