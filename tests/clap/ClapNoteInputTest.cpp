// The host's note and MIDI events as the processor receives them: wildcards, ranges, times past the block,
// malformed events, slices of long blocks.
#include "ClapTestHost.h"
#include "clap/ClapNoteInput.h"

#include <gtest/gtest.h>

#include <string>

using namespace ostrel::test;
using namespace ostrel::clap;

namespace
{
// One message as the sink got it. The bytes are kept as int so that expected values can be written
// as plain numbers and print as numbers, not characters.
struct Recorded
{
    int frame;
    std::vector<int> bytes;
    // EXPECT_EQ compares whole vectors of these, and the vector comparison needs this operator.
    bool operator== (const Recorded& o) const { return frame == o.frame && bytes == o.bytes; }
};

// GoogleTest uses this to print mismatches. Frames are decimal and bytes hexadecimal: { 3, { 0x92,
// 64, 127 } } prints as "@3: 92 40 7f".
std::ostream& operator<< (std::ostream& os, const Recorded& r)
{
    os << "@" << r.frame << ":";
    // Switches back to decimal after each byte, or the next frame number would print in
    // hexadecimal.
    for (int b : r.bytes)
        os << " " << std::hex << b << std::dec;
    return os;
}

// Stands in for the processor's event buffer. The capacity limits only messages that do not
// release a held note, so releases are accepted however full it is.
struct RecordingSink : NoteInput::Sink
{
    bool add (int frame, const std::uint8_t* bytes, int size, bool releasesHeldNote) noexcept override
    {
        if (! releasesHeldNote && taken >= capacity)
            return false;
        // Releases leave the count alone and so take no room from other messages.
        taken += releasesHeldNote ? 0 : 1;
        got.push_back ({ frame, std::vector<int> (bytes, bytes + size) });
        return true;
    }
    std::vector<Recorded> got;
    int capacity = 1 << 20;
    int taken = 0;
};

// Runs a block as one slice. beginBlock sets the events and the length that takeSlice then works
// from. Notes still held stay in the input, so later calls build on earlier ones.
std::vector<Recorded> translate (NoteInput& input, const EventList& events, std::uint32_t frames)
{
    RecordingSink sink;
    input.beginBlock (events.list(), frames);
    input.takeSlice (0, frames, sink);
    return sink.got;
}

// Holds notes on channel 0 keys 60 and 61 and channel 3 key 60.
void holdThree (NoteInput& input)
{
    EventList on;
    on.note (CLAP_EVENT_NOTE_ON, 0, 0, 0, 60);
    on.note (CLAP_EVENT_NOTE_ON, 0, 0, 0, 61);
    on.note (CLAP_EVENT_NOTE_ON, 0, 0, 3, 60);
    // Makes sure the three notes got through. In a helper a fatal check returns only to the
    // caller, which then carries on.
    ASSERT_EQ (translate (input, on, 64).size(), 3u);
}
} // namespace

TEST (ClapNoteInput, NotesBecomeMidiWithVelocitiesAndClampedTimes)
{
    NoteInput input;
    EventList events;
    events.note (CLAP_EVENT_NOTE_ON, 3, 0, 2, 64, 1.0);
    events.note (CLAP_EVENT_NOTE_ON, 4, 0, 2, 65, 0.0);   // silent note-on: velocity 1, never a note-off
    events.note (CLAP_EVENT_NOTE_ON, 5, 0, 2, 66, 0.5);
    events.note (CLAP_EVENT_NOTE_OFF, 6, 0, 2, 64, 0.25);
    events.note (CLAP_EVENT_NOTE_CHOKE, 700, 0, 2, 65, 1.0); // past the block: the last frame, velocity 0
    events.midi (63, 0xb1, 7, 100);
    events.midi (63, 0xc1, 5, 0); // two bytes
    events.midi (63, 0xe1, 0, 64);

    // The status byte joins the message type and the channel, as in 0x90 + 2 = 0x92. Velocities
    // scale by 127 and round: 0.5 gives 63.5 and so 64, 0.25 gives 31.75 and so 32. The choke
    // sends 0 despite its 1.0, and its time of 700 becomes 63, the last frame of 64.
    const std::vector<Recorded> expected {
        { 3, { 0x92, 64, 127 } }, { 4, { 0x92, 65, 1 } },  { 5, { 0x92, 66, 64 } },  { 6, { 0x82, 64, 32 } },
        { 63, { 0x82, 65, 0 } },  { 63, { 0xb1, 7, 100 } }, { 63, { 0xc1, 5 } },     { 63, { 0xe1, 0, 64 } },
    };
    EXPECT_EQ (translate (input, events, 64), expected);
    // Key 66 had no release; 64 ended by a note-off and 65 by the choke.
    EXPECT_TRUE (input.isHeld (2, 66));
    EXPECT_FALSE (input.isHeld (2, 64));
    EXPECT_FALSE (input.isHeld (2, 65));
}

TEST (ClapNoteInput, WildcardsReleaseEveryMatchingNote)
{
    struct Case
    {
        const char* what;
        std::uint16_t type;
        // Signed, since -1 is the wildcard and -2 has to be expressible to show that it is not
        // one.
        int port, channel, key;
        std::vector<Recorded> expected;
    };
    // Releases come out by channel and then by key. A wildcard works only for note-offs and chokes
    // and reaches only notes being held; a note-on has to name its port, channel and key exactly.
    const std::vector<Case> cases {
        { "every note", CLAP_EVENT_NOTE_OFF, -1, -1, -1, { { 0, { 0x80, 60, 0 } }, { 0, { 0x80, 61, 0 } }, { 0, { 0x83, 60, 0 } } } },
        { "one key, every channel", CLAP_EVENT_NOTE_OFF, 0, -1, 60, { { 0, { 0x80, 60, 0 } }, { 0, { 0x83, 60, 0 } } } },
        { "one channel, every key", CLAP_EVENT_NOTE_CHOKE, 0, 0, -1, { { 0, { 0x80, 60, 0 } }, { 0, { 0x80, 61, 0 } } } },
        { "every port, one note", CLAP_EVENT_NOTE_OFF, -1, 3, 60, { { 0, { 0x83, 60, 0 } } } },
        { "nothing held there", CLAP_EVENT_NOTE_OFF, 0, 5, -1, {} },
        { "another port", CLAP_EVENT_NOTE_OFF, 1, -1, -1, {} },
        { "channel out of range", CLAP_EVENT_NOTE_OFF, 0, 16, 60, {} },
        { "key out of range", CLAP_EVENT_NOTE_OFF, 0, 0, 128, {} },
        { "below the wildcard", CLAP_EVENT_NOTE_OFF, 0, -2, 60, {} },
        { "note-on on every channel", CLAP_EVENT_NOTE_ON, 0, -1, 62, {} },
        { "note-on on every key", CLAP_EVENT_NOTE_ON, 0, 0, -1, {} },
        { "note-on on every port", CLAP_EVENT_NOTE_ON, -1, 0, 62, {} },
        { "note-on out of range", CLAP_EVENT_NOTE_ON, 0, 0, 200, {} },
    };

    for (const auto& c : cases)
    {
        // A new input for each case, so the notes one case releases or leaves held do not affect
        // the next.
        NoteInput input;
        holdThree (input);
        EventList events;
        events.note (c.type, 0, c.port, c.channel, c.key, 0.0);
        EXPECT_EQ (translate (input, events, 64), c.expected) << c.what;
    }
}

TEST (ClapNoteInput, RawMidiNotesAreTrackedAndOthersDropped)
{
    NoteInput input;
    EventList events;
    events.midi (0, 0x94, 70, 90);
    events.midi (1, 0xf0, 1, 2);          // SysEx start: dropped
    events.midi (1, 0xf8, 0, 0);          // system messages: the processor reads none
    events.midi (1, 0x45, 1, 2);          // no status byte
    events.midi (1, 0x90, 10, 10, 3);     // another port
    clap_event_midi shortEvent {};
    shortEvent.header = { sizeof (clap_event_midi) - 8, 2, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    events.raw (shortEvent.header, sizeof (shortEvent)); // smaller than its type says
    clap_event_midi otherSpace {};
    otherSpace.header = { sizeof (clap_event_midi), 2, 7, CLAP_EVENT_MIDI, 0 };
    // A valid note-on status, so the event's foreign space id 7 is what rules it out.
    otherSpace.data[0] = 0x90;
    events.raw (otherSpace.header, sizeof (otherSpace));
    clap_event_header sysex { 32, 2, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0 };
    events.raw (sysex, 32);

    EXPECT_EQ (translate (input, events, 16), (std::vector<Recorded> { { 0, { 0x94, 70, 90 } } }));
    // Channels count from 0, so status 0x94 is channel 4.
    EXPECT_TRUE (input.isHeld (4, 70));

    // A CLAP wildcard note-off releases what raw MIDI started; a raw note-on of velocity 0 is a note-off.
    EventList off;
    off.note (CLAP_EVENT_NOTE_OFF, 0, -1, -1, -1, 0.0);
    // The note was started in the previous block and is remembered across beginBlock; its release
    // carries the same channel, 0x80 + 4 = 0x84.
    EXPECT_EQ (translate (input, off, 16), (std::vector<Recorded> { { 0, { 0x84, 70, 0 } } }));
    EventList again;
    again.midi (0, 0x94, 70, 90);
    again.midi (1, 0x94, 70, 0);
    // Both messages reach the sink, and the one with velocity 0 ends the hold.
    EXPECT_EQ (translate (input, again, 16).size(), 2u);
    EXPECT_FALSE (input.isHeld (4, 70));
}

TEST (ClapNoteInput, SlicesTakeTheirOwnEventsAndFullSinksKeepNoteOffs)
{
    NoteInput input;
    EventList events;
    events.note (CLAP_EVENT_NOTE_ON, 10, 0, 0, 60);
    events.note (CLAP_EVENT_NOTE_ON, 70, 0, 0, 61);
    events.note (CLAP_EVENT_NOTE_ON, 20, 0, 0, 62); // out of order: the start of the slice it is found in
    events.note (CLAP_EVENT_NOTE_OFF, 5000, -1, 0, -1);

    // The block is announced once with its full 150 frames and then taken in order as 64, 64 and
    // 22.
    input.beginBlock (events.list(), 150);
    RecordingSink first, second, third;
    input.takeSlice (0, 64, first);
    input.takeSlice (64, 64, second);
    input.takeSlice (128, 22, third);
    EXPECT_EQ (first.got, (std::vector<Recorded> { { 10, { 0x90, 60, 127 } } }));
    // Frames count from the start of the slice, so 70 becomes 70 - 64 = 6. The event at 70 ended
    // the first slice, which left the one at 20 behind it unread; by the second slice its time has
    // passed, so it moves to frame 0.
    EXPECT_EQ (second.got, (std::vector<Recorded> { { 6, { 0x90, 61, 127 } }, { 0, { 0x90, 62, 127 } } }));
    EXPECT_EQ (third.got.size(), 3u); // every held note released on the block's last frame
    // The time 5000 is clamped to 149, the block's last frame, and 149 - 128 = 21 in the third
    // slice.
    for (const auto& r : third.got)
        EXPECT_EQ (r.frame, 21);

    // A full sink refuses note-ons and controllers but takes the note-offs of sounding notes.
    holdThree (input);
    EventList flood;
    flood.midi (0, 0xb0, 1, 1);
    flood.note (CLAP_EVENT_NOTE_ON, 0, 0, 0, 90);
    flood.note (CLAP_EVENT_NOTE_OFF, 1, -1, -1, -1);
    RecordingSink full;
    // With no room at all, only releases of held notes can get in.
    full.capacity = 0;
    input.beginBlock (flood.list(), 16);
    input.takeSlice (0, 16, full);
    // Three releases and not four: the note-on for key 90 was refused, so it was never held and
    // the wildcard finds nothing to release for it.
    EXPECT_EQ (full.got.size(), 3u);
    EXPECT_FALSE (input.isHeld (0, 90));
    EXPECT_FALSE (input.isHeld (0, 60));
}
