#include "processor/PluginProcessor.h"

// PLACEHOLDER: transport and MIDI-raised actions land with their own work.
void OstrelAudioProcessor::handleAsyncUpdate() {}
