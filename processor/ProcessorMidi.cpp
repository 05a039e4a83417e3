#include "processor/PluginProcessor.h"

void OstrelAudioProcessor::dispatchMidi (juce::MidiBuffer& midi) noexcept
{
    midiEngine.processMidi (midi, audioSnapshot.get(), selectedStemIndex.load(), &masterVolume, &masterTuningHz,
                            &hostSyncEnabled, &previewPlay, &rawAudioBypass);

    // Actions that need the message thread stay in the engine's atomics until pollMidiActions sees them.
}

void OstrelAudioProcessor::pollMidiActions()
{
    if (midiEngine.actionFlags.load() != 0 || midiEngine.pendingSelect.load() >= 0)
        triggerAsyncUpdate();
}
