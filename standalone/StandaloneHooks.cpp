/*
 * Defines the hooks as empty function objects, one shared set that callers test before calling.
 */
#include "standalone/StandaloneHooks.h"

std::function<void()> standaloneShowAudioSettings;
std::function<void (const juce::File&)> standaloneSessionFileChanged;
std::function<juce::Array<ostrel::StandaloneMidiDeviceEntry>()> standaloneListMidiInputs;
std::function<void (const juce::String&, bool)> standaloneSetMidiInputEnabled;
