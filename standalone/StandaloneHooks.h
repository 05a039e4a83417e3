#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// How the shared code reaches the standalone program's audio and MIDI devices. The standalone
// shell sets these at start-up; in the plug-ins they stay empty and callers skip them.
namespace ostrel
{
struct StandaloneMidiDeviceEntry
{
    juce::String name;
    juce::String identifier;
    bool enabled = false;
};
} // namespace ostrel

extern std::function<void()> standaloneShowAudioSettings;
extern std::function<void (const juce::File&)> standaloneSessionFileChanged;
extern std::function<juce::Array<ostrel::StandaloneMidiDeviceEntry>()> standaloneListMidiInputs;
extern std::function<void (const juce::String& identifier, bool enabled)> standaloneSetMidiInputEnabled;
