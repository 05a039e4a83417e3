#pragma once

#include "clap/ClapAbi.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace ostrel::clap
{
// Turns the host's input events of one block into the MIDI messages the processor reads, in time order. Core note
// events become MIDI notes, raw MIDI channel messages pass as they come; SysEx, MIDI 2, notes for other ports and
// events of other spaces are dropped. Everything here comes from the host and is checked: an event smaller than
// its type, a time past the block (clamped to the last frame, so a note-off is never lost), a port, channel or
// key out of range. -1 is CLAP's wildcard: a note-off or choke with one releases every held note it matches, a
// note-on with one is dropped. JUCE-free, so the test host checks it directly. Audio thread only.
class NoteInput
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numKeys = 128;
    static constexpr int maxHeldNotes = numChannels * numKeys;

    // Receives one MIDI message of 2 or 3 bytes at a frame of the current slice. `releasesHeldNote` marks the
    // note-off of a note that is sounding, which the receiver must always take (see ClapPlugin's MIDI buffer);
    // false from the receiver means it is full and the message was not taken.
    struct Sink
    {
        virtual ~Sink() = default;
        virtual bool add (int frame, const std::uint8_t* bytes, int size, bool releasesHeldNote) noexcept = 0;
    };

    // Starts a block of `frames` frames (at least 1) whose events `events` holds (null: none).
    void beginBlock (const clap_input_events* events, std::uint32_t frames) noexcept;

    // Hands the events of frames [start, start + length) to the sink, at frames counted from `start`. Slices are
    // taken in order and cover the block; the last one also takes every event left, clamped to its last frame.
    void takeSlice (std::uint32_t start, std::uint32_t length, Sink& sink) noexcept;

    // Forgets which notes sound (the host reset the plug-in).
    void reset() noexcept { held.reset(); }

    bool isHeld (int channel, int key) const noexcept { return held.test ((std::size_t) (channel * numKeys + key)); }

private:
    void take (const clap_event_header& event, int frame, Sink& sink) noexcept;
    void takeNote (const clap_event_note& note, std::uint16_t type, int frame, Sink& sink) noexcept;
    void takeMidi (const clap_event_midi& midi, int frame, Sink& sink) noexcept;
    void release (int channel, int key, std::uint8_t velocity, int frame, Sink& sink) noexcept;

    const clap_input_events* list = nullptr;
    std::uint32_t count = 0;
    std::uint32_t next = 0;
    std::uint32_t blockFrames = 1;
    std::bitset<maxHeldNotes> held;
};
} // namespace ostrel::clap
