#pragma once

// Small helpers shared by the MIDI mapping and dispatch tests.

#include "processor/MidiMappingEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace ostrel::test
{
// Stores a mapping in the first free slot, as a learn would; returns the slot index or -1 when full.
inline int addMapping (MidiMappingEngine& engine, int srcKind, int number, MidiTarget target, bool inverted = false,
                       int channel = 0)
{
    const MidiMappingEngine::ScopedLock sl (engine);
    for (int i = 0; i < MidiMappingEngine::maxMappings; ++i)
    {
        auto& m = engine.mappings[(size_t) i];
        if (m.enabled)
            continue;
        m = {};
        m.enabled = true;
        m.srcKind = srcKind;
        m.number = number;
        m.channel = channel;
        m.inverted = inverted;
        m.target = target;
        return i;
    }
    return -1;
}

inline MidiMapping slotCopy (const MidiMappingEngine& engine, int index)
{
    const MidiMappingEngine::ScopedLock sl (engine);
    return engine.mappings[(size_t) index];
}

inline juce::MidiBuffer midiBuffer (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, position++);
    return buffer;
}

inline juce::MidiMessage cc (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

inline juce::MidiMessage noteOn (int note, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

inline juce::MidiMessage noteOff (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

inline juce::MidiMessage wheel (int value, int channel = 1)
{
    return juce::MidiMessage::pitchWheel (channel, value);
}

// A clock the tests move by hand, so press and hold timing needs no sleeping.
inline std::atomic<std::uint32_t>& fakeMilliseconds()
{
    static std::atomic<std::uint32_t> now { 1000 };
    return now;
}

inline std::uint32_t fakeClock()
{
    return fakeMilliseconds().load();
}
} // namespace ostrel::test
