/*
 * Walks the host's event list once per block with a single cursor, next, which beginBlock rewinds
 * and successive takeSlice calls move forward. Each event passes through take, which checks its
 * space, type and size, and then takeNote or takeMidi, which hand MIDI bytes to the sink. The held
 * bitset outlives the block and changes only when the sink accepts a message, so it mirrors what
 * the receiver was given.
 */
#include "clap/ClapNoteInput.h"

#include <algorithm>
#include <cmath>

namespace ostrel::clap
{
namespace
{
constexpr int wildcard = -1;
constexpr std::uint8_t noteOffStatus = 0x80;
constexpr std::uint8_t noteOnStatus = 0x90;

// CLAP velocities run 0..1; MIDI's run 0..127, and a note-on needs at least 1 (0 would mean note-off).
std::uint8_t midiVelocity (double velocity, int lowest) noexcept
{
    // NaN is replaced first because clamp would let it through to lround. A velocity of 0.5 gives
    // 63.5 and rounds to 64; 0.001 rounds to 0 and becomes 1 for a note-on.
    const double v = std::isnan (velocity) ? 0.0 : std::clamp (velocity, 0.0, 1.0);
    return (std::uint8_t) std::clamp ((int) std::lround (v * 127.0), lowest, 127);
}

bool inRangeOrWildcard (int value, int size) noexcept { return value == wildcard || (value >= 0 && value < size); }
} // namespace

void NoteInput::beginBlock (const clap_input_events* events, std::uint32_t frames) noexcept
{
    list = events != nullptr && events->size != nullptr && events->get != nullptr ? events : nullptr;
    count = list != nullptr ? list->size (list) : 0;
    next = 0;
    // At least 1, so that blockFrames - 1 in takeSlice cannot wrap around.
    blockFrames = std::max<std::uint32_t> (frames, 1);
}

void NoteInput::takeSlice (std::uint32_t start, std::uint32_t length, Sink& sink) noexcept
{
    // In a block of 512, the slice from 256 of length 256 ends at 512: an event at 600 is clamped
    // to 511 and lands on frame 255, a late one at 100 lands on frame 0.
    const std::uint32_t end = start + std::max<std::uint32_t> (length, 1);

    while (next < count)
    {
        const auto* event = list->get (list, next);
        if (event == nullptr)
        {
            ++next;
            continue;
        }

        // Past the block: the last frame. Out of order (hosts must not, but may): the start of this slice.
        const std::uint32_t time = std::max (std::min (event->time, blockFrames - 1), start);
        // The cursor stays put, so the next slice reads this event again.
        if (time >= end)
            return;

        ++next;
        take (*event, (int) (time - start), sink);
    }
}

void NoteInput::take (const clap_event_header& event, int frame, Sink& sink) noexcept
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    switch (event.type)
    {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
            if (event.size >= sizeof (clap_event_note))
                takeNote (reinterpret_cast<const clap_event_note&> (event), event.type, frame, sink);
            break;

        case CLAP_EVENT_MIDI:
            if (event.size >= sizeof (clap_event_midi))
                takeMidi (reinterpret_cast<const clap_event_midi&> (event), frame, sink);
            break;

        default:
            break; // SysEx, MIDI 2, expressions, parameters, transport: nothing the processor reads
    }
}

void NoteInput::takeNote (const clap_event_note& note, std::uint16_t type, int frame, Sink& sink) noexcept
{
    // One note port, index 0.
    if (note.port_index != 0 && note.port_index != wildcard)
        return;
    // Keeps the index channel * numKeys + key below maxHeldNotes; wildcards pass here and are
    // dealt with below.
    if (! inRangeOrWildcard (note.channel, numChannels) || ! inRangeOrWildcard (note.key, numKeys))
        return;

    if (type == CLAP_EVENT_NOTE_ON)
    {
        if (note.port_index == wildcard || note.channel == wildcard || note.key == wildcard)
            return;

        const std::uint8_t bytes[] { (std::uint8_t) (noteOnStatus | note.channel), (std::uint8_t) note.key,
                                     midiVelocity (note.velocity, 1) };
        // Marked as held only once the sink has it: channel 1, key 60 is bit 188.
        if (sink.add (frame, bytes, 3, false))
            held.set ((std::size_t) (note.channel * numKeys + note.key));
        return;
    }

    const std::uint8_t velocity = type == CLAP_EVENT_NOTE_CHOKE ? 0 : midiVelocity (note.velocity, 0);

    // A fully addressed note-off is passed on even when the note is not held; the wildcard search
    // below releases held notes only.
    if (note.channel != wildcard && note.key != wildcard)
    {
        release (note.channel, note.key, velocity, frame, sink);
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (note.channel != wildcard && note.channel != channel)
            continue;
        for (int key = 0; key < numKeys; ++key)
            if ((note.key == wildcard || note.key == key) && isHeld (channel, key))
                release (channel, key, velocity, frame, sink);
    }
}

void NoteInput::takeMidi (const clap_event_midi& midi, int frame, Sink& sink) noexcept
{
    if (midi.port_index != 0)
        return;

    // Channel messages only: the processor reads nothing else, and a 3-byte event cannot carry SysEx.
    const std::uint8_t status = midi.data[0];
    // Below 0x80 is a data byte, from 0xf0 up a system message.
    if (status < 0x80 || status >= 0xf0)
        return;

    const int type = status & 0xf0;
    const int channel = status & 0x0f;
    const int key = midi.data[1] & 0x7f;
    // A note-on with velocity 0 is a note-off in MIDI, so 0x90 60 0 clears the held bit.
    const bool noteOn = type == noteOnStatus && midi.data[2] != 0;
    const bool noteOff = type == noteOffStatus || (type == noteOnStatus && midi.data[2] == 0);
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int size = type == 0xc0 || type == 0xd0 ? 2 : 3;

    const bool wasHeld = isHeld (channel, key);
    if (! sink.add (frame, midi.data, size, noteOff && wasHeld))
        return;

    if (noteOn)
        held.set ((std::size_t) (channel * numKeys + key));
    else if (noteOff)
        held.reset ((std::size_t) (channel * numKeys + key));
}

void NoteInput::release (int channel, int key, std::uint8_t velocity, int frame, Sink& sink) noexcept
{
    const std::uint8_t bytes[] { (std::uint8_t) (noteOffStatus | channel), (std::uint8_t) key, velocity };
    // If the sink refuses, the note stays held, so a later note-off or choke can still release it.
    if (sink.add (frame, bytes, 3, isHeld (channel, key)))
        held.reset ((std::size_t) (channel * numKeys + key));
}
} // namespace ostrel::clap
