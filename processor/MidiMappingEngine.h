#pragma once

#include "engine/Realtime.h"
#include "processor/MidiActionFlags.h"
#include "processor/SpinFlag.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ostrel
{
struct StemListSnapshot;

// Where a mapping's messages come from.
namespace MidiSourceKind
{
    enum Kind : int
    {
        ControlChange = 0, // controller `number` 0..119, value 0..127
        Note = 1,          // note-on of note `number`, velocity is the value
        PitchBend = 2,     // pitch wheel 0..16383
        NoteToKey = 3      // any note-on: the target stem's target key becomes the note's pitch class
    };
}

// What a mapping controls.
namespace MidiTargetKind
{
    enum Kind : int
    {
        None = 0,
        TransportToggle = 1,
        TransportPlay = 2,
        TransportPause = 3,
        TransportStop = 4,
        WavRecord = 5,
        HostSync = 6,
        PreviewPlay = 7,
        TuningReference = 8,
        MasterVolume = 9,
        StemMute = 10,
        StemSolo = 11,
        StemSelect = 12,
        LoopMode = 13,
        RegionStart = 14,
        RegionEnd = 15,
        PlayheadPosition = 16,
        ModulePower = 17,    // sub = RackModuleType
        StemControl = 18,    // sub = StemControlId
        TargetKey = 19,
        OctaveDown = 20,
        OctaveUp = 21,
        FilterMode = 22,     // sub = the mode to set
        AdsrTarget = 23,     // sub = the view to set
        NoiseType = 24,      // sub = the type to set
        NoiseBypassFx = 25,
        RandomizeTrigger = 26,
        RandomizeModule = 27, // sub = RackModuleType
        MasterTempo = 28,
        TapTempo = 29,
        GrainTempoSync = 30,
        RawAudioBypass = 31
    };
}

// One controllable thing: a kind, a stem (list position, or -1 for whichever stem is selected) and a sub value.
struct MidiTarget
{
    int kind = MidiTargetKind::None;
    int stem = -1;
    int sub = 0;

    bool operator== (const MidiTarget&) const = default;
};

// True when a slot's target stands for `target`, given the selected stem: kinds and subs equal, and the stems equal,
// or one side addresses "the selected stem" (-1) while the other is -1 or the selected stem.
bool midiTargetMatches (const MidiTarget& slot, const MidiTarget& target, int selectedStem) noexcept;

struct MidiMapping;
// The mapping findMapping reports among `count` slots: the first enabled one whose target equals `target` exactly,
// else (for a target stem of -1 or more) the first enabled one that matches it with the selected stem; or null.
// Shared with copies of the table (the editor's overlays).
const MidiMapping* findMappingIn (const MidiMapping* slots, int count, const MidiTarget& target,
                                  int selectedStem) noexcept;

// One learned mapping.
struct MidiMapping
{
    bool enabled = false;
    int srcKind = MidiSourceKind::ControlChange;
    int channel = 0;  // 1..16, 0 = any
    int number = 0;   // controller or note number; 0 for the wheel and note-to-key
    bool inverted = false;
    MidiTarget target;
    int lastValue = -1;        // last controller value seen, -1 = none yet
    bool sawMidValues = false; // the controller sent a value strictly between 0 and 127 (a knob, not a button)
    std::uint32_t lastPressMs = 0;
};

// Learned MIDI mappings, learn mode, and the dispatch of incoming MIDI on the audio thread.
class MidiMappingEngine
{
public:
    static constexpr int maxMappings = 128;
    static constexpr std::uint32_t holdTimeMs = 450;

    MidiMappingEngine();
    ~MidiMappingEngine();

    //==============================================================================
    // Message thread

    // Flips map mode; leaving it clears the learn target. Returns the new mode.
    bool toggleLearnMode();
    // Leaves map mode (the editor's Escape key): mode off, learn target cleared, disarmed.
    void exitLearnMode();
    // Chooses the control to learn; arming the armed target again disarms. Kind 0 does nothing.
    void armLearnTarget (const MidiTarget& target);

    bool findMapping (const MidiTarget& target, int selectedStem, MidiMapping& out) const;
    bool removeMapping (const MidiTarget& target, int selectedStem);
    void removeLearnTargetMapping (int selectedStem);
    void clearAllMappings();
    // Flips `inverted` of every mapping matching the target; true when one changed.
    bool toggleInverted (const MidiTarget& target, int selectedStem);

    int getNumMappings() const;
    MidiTarget getLearnTarget() const;
    bool isLearnArmed() const noexcept { return learnArmed.load(); }
    bool isLearnMode() const noexcept { return learnMode.load(); }

    // 0 = omni, 1..16 = only that channel; clamped. Both setters bump mappingChangeCounter.
    void setChannelFilter (int channel);
    void setRackFollowsSelection (bool follow);

    // Keep mappings (and the learn target) on their tracks when the stem list changes. Called under stemsLock.
    void remapStemIndices (int fromIndex, int toIndex);   // a stem moved
    void remapStemIndicesForInsert (int insertedIndex);   // a stem was inserted there; later stems move up
    void remapStemIndicesForRemove (int removedIndex);    // that stem's mappings go; later stems move down

    // The "MidiMappings" tree.
    juce::ValueTree toValueTree() const;
    void fromValueTree (const juce::ValueTree& tree);

    //==============================================================================
    // Message thread, before the audio starts (prepareToPlay): room for this many events of blocks that meet the
    // lock busy. A new size drops the events still waiting.
    void prepareCarriedMidi (int capacity);

    // Audio thread: learns and dispatches one block's MIDI. Tries the lock once; when it is busy the block's
    // events wait in the carry buffer and go first in the next block that gets the lock (also one without MIDI
    // of its own). When the buffer is full the oldest events go.
    void processMidi (const juce::MidiBuffer& midi, const StemListSnapshot* stems, int selectedStem,
                      std::atomic<float>* masterVolume, std::atomic<float>* masterTuningHz,
                      std::atomic<bool>* hostSyncEnabled, std::atomic<bool>* previewPlay,
                      std::atomic<bool>* rawAudioBypass) noexcept OSTREL_NONBLOCKING;
    // Audio thread: events are waiting for the lock.
    bool hasCarriedMidi() const noexcept { return carriedCount > 0; }

    // Blocks whose MIDI waited for a busy lock, and blocks of which some MIDI was dropped because the carry buffer
    // was full (or never sized). Written by the audio thread.
    std::atomic<std::uint64_t> carriedMidiBlocks { 0 };
    std::atomic<std::uint64_t> lostMidiBlocks { 0 };

    //==============================================================================
    // The spin lock guarding `mappings` and `learnTarget`. The message thread spins (briefly: the audio thread
    // holds it for one buffer's dispatch at most); the audio thread only tries.
    void enterLock() const noexcept;
    bool tryEnterLock() const noexcept;
    void exitLock() const noexcept;

    struct ScopedLock : ScopedSpinFlag
    {
        explicit ScopedLock (const MidiMappingEngine& e) noexcept : ScopedSpinFlag (e.lock) {}
    };

    //==============================================================================
    mutable std::atomic<int> lock { 0 };
    std::array<MidiMapping, maxMappings> mappings {}; // guarded by lock
    MidiTarget learnTarget;                           // guarded by lock
    std::atomic<bool> learnMode { false };
    std::atomic<bool> learnArmed { false };           // written under lock, read freely by the editor
    std::atomic<int> channelFilter { 0 };
    std::atomic<bool> rackFollowsSelection { false };
    std::atomic<std::uint64_t> mappingChangeCounter { 1 };
    std::atomic<std::int32_t> midiActivityCounter { 0 };
    std::atomic<std::int32_t> actionFlags { 0 };      // MidiActionFlags bits
    std::atomic<int> pendingSelect { -1 };
    std::atomic<int> pendingRandomizeStem { -1 };     // -1 = the selected stem
    std::atomic<int> pendingRandomizeModule { 0 };

    // Pending tempo request from MIDI, 0..1, or -1 when none; taken by exchange on the audio thread.
    std::atomic<float> tempoRequest { -1.0f };

    // Source of "now" for press and hold timing; tests replace it to control time.
    using MillisecondClock = std::uint32_t (*)();
    MillisecondClock millisecondClock;

private:
    // Where dispatched values go: the block's stem list and the processor's master fields.
    struct Outputs
    {
        const StemListSnapshot* stems;
        int selectedStem;
        std::atomic<float>* masterVolume;
        std::atomic<float>* masterTuningHz;
        std::atomic<bool>* hostSyncEnabled;
        std::atomic<bool>* previewPlay;
        std::atomic<bool>* rawAudioBypass;
    };

    // One short MIDI message that met the lock busy, with the time and the block it arrived in.
    struct CarriedEvent
    {
        std::uint8_t bytes[3] {};
        std::uint8_t size = 0;
        std::uint32_t ms = 0;
        std::uint32_t block = 0;
    };

    // Audio thread: a ring of waiting events, oldest at carriedStart. Sized by prepareCarriedMidi only.
    std::vector<CarriedEvent> carried;
    std::size_t carriedStart = 0, carriedCount = 0;
    std::uint32_t carriedBlockNumber = 0, lastLostBlockNumber = 0;

    void carry (const juce::MidiBuffer& midi, std::uint32_t now) noexcept;
    // Learns from and dispatches one message (called with the lock held); true when a mapping applied something.
    bool dispatchEvent (const std::uint8_t* data, int numBytes, std::uint32_t now, const Outputs& out) noexcept;
    void learnFrom (int srcKind, int number) noexcept;
    bool applyContinuous (const MidiTarget& target, float value, const Outputs& out) noexcept;
    bool applyButton (const MidiTarget& target, bool pressed, bool momentary, const Outputs& out) noexcept;
    bool applyController (MidiMapping& slot, int value, std::uint32_t now, const Outputs& out) noexcept;
};

// Whether a target kind takes a 0..1 value from a controller or the wheel, or from a note's velocity.
bool isControllerContinuousKind (int kind) noexcept;
bool isNoteContinuousKind (int kind) noexcept;
} // namespace ostrel
