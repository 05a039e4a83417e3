// Incoming MIDI fed through processBlock: learning, level and edge controllers, notes, the wheel and every target.

#include "processor/PluginProcessor.h"

#include "MidiTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::test;

namespace
{
// Gives each test a prepared processor with three stems, stem 1 selected, and a clock that moves
// only when the test says so. Targets with stem index -1 therefore act on stem 1, which tells them
// apart from targets fixed to stem 0.
struct MidiDispatchFixture : ::testing::Test
{
    void SetUp() override
    {
        // Emptying the list first makes the three files added below land at indexes 0 to 2.
        processor.clearStems();
        processor.prepareToPlay (48000.0, 512);
        const auto file = folder.dir.getChildFile ("tone.wav");
        ASSERT_TRUE (writeWav (file, *makeSine (1, 4800, 48000.0, 220.0), 48000.0));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (processor.addStemFromFile (file));
        processor.setSelectedStem (1);

        // The starting time is set again for every test, because the fake clock is reached through
        // a free function and not held by the fixture.
        fakeMilliseconds() = 1000;
        // The engine reads time through this pointer, so hold lengths depend on advance() and not
        // on how fast the machine runs.
        engine().millisecondClock = &fakeClock;
    }

    // pollMidiActions can leave an asynchronous update posted; it is dropped here so that it does
    // not fire after the test has ended.
    void TearDown() override { processor.cancelPendingUpdate(); }

    MidiMappingEngine& engine() { return processor.midiEngine; }
    // The pointer is dereferenced unchecked, so the index must name a loaded stem, and a reference
    // must not be kept across clearStems().
    StemSlot& stem (int index) { return *processor.getStem (index); }

    // All messages of one call share a single 512-sample block and are handled in list order, with
    // the clock standing still between them. An empty list is a block without MIDI, which the
    // carry tests use to let waiting messages through.
    void send (std::initializer_list<juce::MidiMessage> messages)
    {
        auto midi = midiBuffer (messages);
        juce::AudioBuffer<float> audio (2, 512);
        processor.processBlock (audio, midi);
        EXPECT_TRUE (midi.isEmpty()); // MIDI is consumed, never passed on
    }

    // Unsigned addition wraps past 0xffffffff, which the button test relies on.
    void advance (std::uint32_t ms) { fakeMilliseconds() += ms; }

    // Declared before the processor, so it is destroyed after it: the folder outlives the object
    // that loaded a file from it.
    TempFolder folder;
    OstrelAudioProcessor processor;
};
} // namespace

//==============================================================================
TEST_F (MidiDispatchFixture, FaderOnAMuteActsWhenItCrossesTheMiddle)
{
    struct Case
    {
        bool inverted;
        bool startMuted;
        std::vector<int> values;
        // Runs parallel to values: entry i is the state expected after value i, so both lists need
        // the same length.
        std::vector<bool> mutedAfter;
    };
    const Case cases[] {
        // 0: edge mode, no rising edge; 30: level mode, still released; 70 presses; 127 stays pressed.
        { false, false, { 0, 30, 70, 127 }, { false, false, true, true } },
        // Inverted: 0 and 30 both read as pressed, 70 releases (mute off), 127 stays released.
        { true, true, { 0, 30, 70, 127 }, { true, true, false, false } },
        // Back down below the middle releases again: the fader's level is followed.
        { false, false, { 0, 30, 70, 127, 40, 10 }, { false, false, true, true, false, false } },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own mapping, because the inversion is given when the mapping is
        // added.
        engine().clearAllMappings();
        ASSERT_GE (addMapping (engine(), MidiSourceKind::ControlChange, 7, { MidiTargetKind::StemMute, 0, 0 },
                               c.inverted),
                   0);
        // The inverted case starts muted, so the release at 70 shows up as a change.
        stem (0).muted = c.startMuted;

        // One block per value, so the state can be read after each step and not just at the end of
        // the ramp.
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            send ({ cc (7, c.values[i]) });
            EXPECT_EQ (stem (0).muted.load(), (bool) c.mutedAfter[i])
                << "inverted " << c.inverted << " after value " << c.values[i];
        }
        // The mapping names stem 0, so the selected stem 1 must stay untouched as well.
        EXPECT_FALSE (stem (1).muted.load());
        EXPECT_FALSE (stem (2).muted.load());
    }
}

// A short press acts once. When the button is held longer than the limit, its release acts a
// second time, so a toggle behaves like a momentary switch: a 600 ms hold turns solo on at the
// press and off again at the release.
TEST_F (MidiDispatchFixture, ButtonActsOnPressAndAgainOnReleaseAfterALongHold)
{
    struct Case
    {
        std::uint32_t startMs;
        std::uint32_t holdMs;
        int soloToggles;
        int stopFlags;
    };
    // Starting at 0xffffff00, 600 ms later the counter reads 344, yet the unsigned difference is
    // still 600. With 200 ms the counter stays just below the wrap.
    const Case cases[] {
        { 1000, 200, 1, 1 },
        { 1000, 450, 1, 1 }, // a hold must exceed 450 ms
        { 1000, 451, 2, 2 },
        { 1000, 600, 2, 2 },
        { 0xffffff00u, 600, 2, 2 }, // the millisecond counter wraps during the hold
        { 0xffffff00u, 200, 1, 1 },
    };

    for (const auto& c : cases)
    {
        engine().clearAllMappings();
        // One target changes stem state directly and the other only raises an action flag; the
        // same hold rule has to cover both.
        addMapping (engine(), MidiSourceKind::ControlChange, 20, { MidiTargetKind::StemSolo, 2, 0 });
        addMapping (engine(), MidiSourceKind::ControlChange, 21, { MidiTargetKind::TransportStop, -1, 0 });
        stem (2).soloed = false;
        engine().actionFlags = 0;
        // The clock must be set before the press is sent, since the hold is measured from the time
        // of the press.
        fakeMilliseconds() = c.startMs;

        int toggles = 0, stops = 0;
        bool lastSolo = false;
        // Called once after the press and once after the release. The exchange clears the flags as
        // it reads them, so a stop raised by the press is not counted again at the release.
        const auto observe = [&]
        {
            if (stem (2).soloed.load() != lastSolo)
                ++toggles;
            lastSolo = stem (2).soloed.load();
            if ((engine().actionFlags.exchange (0) & MidiActionFlags::TransportStop) != 0)
                ++stops;
        };

        // Both buttons go down in one block and come up in one block, so they share the same hold
        // time.
        send ({ cc (20, 127), cc (21, 127) });
        observe();
        advance (c.holdMs);
        send ({ cc (20, 0), cc (21, 0) });
        observe();

        EXPECT_EQ (toggles, c.soloToggles) << "hold " << c.holdMs << " from " << c.startMs;
        EXPECT_EQ (stops, c.stopFlags) << "hold " << c.holdMs << " from " << c.startMs;
        // One toggle leaves the solo on, while two cancel out.
        EXPECT_EQ (stem (2).soloed.load(), c.soloToggles == 1);
    }
}

TEST_F (MidiDispatchFixture, LevelModeSetsSwitchesByPosition)
{
    // A knob (values strictly between 0 and 127) sets a switch to its own position instead of flipping it.
    struct Case
    {
        std::string name;
        MidiTarget target;
        std::function<double (OstrelAudioProcessor&)> read;
        double whenHigh, whenLow;
    };
    // The tuning and host sync targets belong to the processor, so their stem index plays no part.
    // The noise power case with index -1 is read from stem 1, the selected one. Module number 9
    // lies past the end and is clamped, which lands on the noise module.
    const Case cases[] {
        { "tuning", { MidiTargetKind::TuningReference, -1, 0 },
          [] (OstrelAudioProcessor& p) { return p.masterTuningHz.load(); }, 432.0, 440.0 },
        { "host sync", { MidiTargetKind::HostSync, -1, 0 },
          [] (OstrelAudioProcessor& p) { return p.hostSyncEnabled.load(); }, 1.0, 0.0 },
        { "noise power", { MidiTargetKind::ModulePower, -1, CreativeNoise },
          [] (OstrelAudioProcessor& p) { return p.getStem (1)->noiseEnabled.load(); }, 1.0, 0.0 },
        { "module clamped", { MidiTargetKind::ModulePower, 0, 9 },
          [] (OstrelAudioProcessor& p) { return p.getStem (0)->noiseEnabled.load(); }, 1.0, 0.0 },
        { "grain sync", { MidiTargetKind::GrainTempoSync, 2, 0 },
          [] (OstrelAudioProcessor& p) { return p.getStem (2)->grainTempoSync.load(); }, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        engine().clearAllMappings();
        addMapping (engine(), MidiSourceKind::ControlChange, 30, c.target);

        send ({ cc (30, 100) });
        EXPECT_DOUBLE_EQ (c.read (processor), c.whenHigh) << c.name;
        // A second high value must change nothing; a target that flipped on every message would be
        // back in its low state here.
        send ({ cc (30, 110) });
        EXPECT_DOUBLE_EQ (c.read (processor), c.whenHigh) << c.name;
        send ({ cc (30, 20) });
        EXPECT_DOUBLE_EQ (c.read (processor), c.whenLow) << c.name;
    }
}

//==============================================================================
TEST_F (MidiDispatchFixture, ContinuousTargetsScaleTheirValue)
{
    struct Case
    {
        std::string name;
        int srcKind, number;
        juce::MidiMessage message;
        MidiTarget target;
        bool inverted;
        // Runs after the mapping is added and before the message is sent, so it can place the
        // state that the message is measured against.
        std::function<void (OstrelAudioProcessor&)> setUp;
        std::function<double (OstrelAudioProcessor&)> read;
        double expected;
    };

    // The inner lambda captures index by value because it is stored in a case and called long
    // after the outer one has returned.
    const auto targetKey = [] (int index) { return [index] (OstrelAudioProcessor& p) { return (double) p.getStem (index)->targetKey.load(); }; };
    const auto nothing = [] (OstrelAudioProcessor&) {};
    const auto volume = [] (OstrelAudioProcessor& p) { return (double) p.masterVolume.load(); };

    // Values scale over the target's own range, then round for stepped targets. Keys run from -1
    // to 11: 64 gives 64 / 127 * 12 - 1 = 5.05, so 5, and 70 gives 5.61, so 6. Loop modes run from
    // 0 to 4: 80 gives 2.52, so 3. Notes give their pitch class: 35 % 12 = 11. Region start and
    // end stay 0.02 apart, except that the end stops at 1.0: a start of 0.99 would ask for 1.01.
    const Case cases[] {
        { "note to key", MidiSourceKind::NoteToKey, 0, noteOn (62), { MidiTargetKind::TargetKey, -1, 0 }, false,
          nothing, targetKey (1), 2 },
        { "note to key, fixed stem", MidiSourceKind::NoteToKey, 0, noteOn (35, 1), { MidiTargetKind::TargetKey, 2, 0 },
          false, nothing, targetKey (2), 11 },
        { "cc 64 to key", MidiSourceKind::ControlChange, 9, cc (9, 64), { MidiTargetKind::TargetKey, -1, 0 }, false,
          nothing, targetKey (1), 5 },
        { "cc 0 to key", MidiSourceKind::ControlChange, 9, cc (9, 0), { MidiTargetKind::TargetKey, -1, 0 }, false,
          [] (OstrelAudioProcessor& p) { p.getStem (1)->targetKey = 4; }, targetKey (1), -1 },
        { "cc 70 to key rounds", MidiSourceKind::ControlChange, 9, cc (9, 70), { MidiTargetKind::TargetKey, -1, 0 }, false,
          nothing, targetKey (1), 6 },
        { "cc 127 to key", MidiSourceKind::ControlChange, 9, cc (9, 127), { MidiTargetKind::TargetKey, -1, 0 }, false,
          nothing, targetKey (1), 11 },
        { "wheel centre to volume", MidiSourceKind::PitchBend, 0, wheel (8192), { MidiTargetKind::MasterVolume, -1, 0 },
          false, nothing, volume, 8192.0 / 16383.0 * 1.2 },
        { "wheel top inverted", MidiSourceKind::PitchBend, 0, wheel (16383), { MidiTargetKind::MasterVolume, -1, 0 },
          true, nothing, volume, 0.0 },
        { "velocity to volume", MidiSourceKind::Note, 60, noteOn (60, 127), { MidiTargetKind::MasterVolume, -1, 0 },
          false, nothing, volume, 1.2 },
        { "velocity inverted", MidiSourceKind::Note, 60, noteOn (60, 127), { MidiTargetKind::MasterVolume, -1, 0 },
          true, nothing, volume, 0.0 },
        { "cc to loop mode", MidiSourceKind::ControlChange, 3, cc (3, 64), { MidiTargetKind::LoopMode, 0, 0 }, false,
          nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->loopMode.load(); }, 2 },
        { "cc 80 to loop mode rounds", MidiSourceKind::ControlChange, 3, cc (3, 80), { MidiTargetKind::LoopMode, 0, 0 },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->loopMode.load(); }, 3 },
        { "cc top to loop mode", MidiSourceKind::ControlChange, 3, cc (3, 127), { MidiTargetKind::LoopMode, 0, 0 },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->loopMode.load(); }, 4 },
        { "region start keeps its gap", MidiSourceKind::ControlChange, 4, cc (4, 127), { MidiTargetKind::RegionStart, 0, 0 },
          false, [] (OstrelAudioProcessor& p) { p.getStem (0)->regionEnd = 0.5f; },
          [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->regionStart.load(); }, 0.48 },
        { "region start below end", MidiSourceKind::ControlChange, 4, cc (4, 0), { MidiTargetKind::RegionStart, 0, 0 },
          false, [] (OstrelAudioProcessor& p) { p.getStem (0)->regionStart = 0.3f; },
          [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->regionStart.load(); }, 0.0 },
        { "region end keeps its gap", MidiSourceKind::ControlChange, 5, cc (5, 0), { MidiTargetKind::RegionEnd, 0, 0 },
          false, [] (OstrelAudioProcessor& p) { p.getStem (0)->regionStart = 0.6f; },
          [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->regionEnd.load(); }, 0.62 },
        { "region end near the top", MidiSourceKind::ControlChange, 5, cc (5, 0), { MidiTargetKind::RegionEnd, 0, 0 },
          false, [] (OstrelAudioProcessor& p) { p.getStem (0)->regionStart = 0.99f; },
          [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->regionEnd.load(); }, 1.0 },
        { "stem volume", MidiSourceKind::ControlChange, 6, cc (6, 127), { MidiTargetKind::StemControl, 2, StemControlId::Volume },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (2)->volume.load(); }, 1.25 },
        { "input gain", MidiSourceKind::ControlChange, 6, cc (6, 0), { MidiTargetKind::StemControl, 2, StemControlId::InputGain },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (2)->inputGainDb.load(); }, -24.0 },
        { "detune", MidiSourceKind::ControlChange, 6, cc (6, 127), { MidiTargetKind::StemControl, -1, StemControlId::Detune },
          true, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (1)->detuneCents.load(); }, -50.0 },
        { "fx slot 7 amount", MidiSourceKind::ControlChange, 6, cc (6, 127), { MidiTargetKind::StemControl, 0, StemControlId::FxAmount7 },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->fxAmounts[7].load(); }, 1.0 },
        { "filter cutoff by velocity", MidiSourceKind::Note, 40, noteOn (40, 0x40), { MidiTargetKind::StemControl, 0, StemControlId::FilterCutoff },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->filterCutoff.load(); }, 64.0 / 127.0 },
        { "control id out of range", MidiSourceKind::ControlChange, 6, cc (6, 0), { MidiTargetKind::StemControl, 0, 37 },
          false, nothing, [] (OstrelAudioProcessor& p) { return (double) p.getStem (0)->volume.load(); }, 0.78 },
        { "tempo", MidiSourceKind::ControlChange, 8, cc (8, 127), { MidiTargetKind::MasterTempo, -1, 0 }, false, nothing,
          [] (OstrelAudioProcessor& p) { return (double) p.internalBpm.load(); }, 300.0 },
    };

    // Stem state carries over from case to case; only the mappings are cleared. The case with
    // control id 37 expects stem 0 to hold its initial volume of 0.78, so no earlier case may
    // change that volume.
    for (const auto& c : cases)
    {
        engine().clearAllMappings();
        addMapping (engine(), c.srcKind, c.number, c.target, c.inverted);
        c.setUp (processor);
        send ({ c.message });
        EXPECT_NEAR (c.read (processor), c.expected, 1.0e-5) << c.name;
    }

    // The tempo request reached the block and counts as a tempo set by hand.
    EXPECT_TRUE (processor.bpmSetByUser.load());
    // A request of -1 means none is waiting: the block has taken the tempo and reset the field.
    EXPECT_FLOAT_EQ (engine().tempoRequest.load(), -1.0f);
}

// The wheel has 16384 positions, so no position is the exact middle of 0 to 16383. Centre is 8192,
// and 8192 / 16383 * 1.2 = 0.60004, just above half of the volume range.
TEST_F (MidiDispatchFixture, WheelAtCentreGivesMasterVolumeOfAboutPointSix)
{
    addMapping (engine(), MidiSourceKind::PitchBend, 0, { MidiTargetKind::MasterVolume, -1, 0 });
    send ({ wheel (8192) });
    EXPECT_NEAR (processor.masterVolume.load(), 0.60004f, 1.0e-5f);
}

TEST_F (MidiDispatchFixture, ButtonTargetsOnANotePress)
{
    struct Case
    {
        std::string name;
        MidiTarget target;
        std::function<void (OstrelAudioProcessor&)> setUp;
        std::function<double (OstrelAudioProcessor&)> read;
        double expected;
    };

    // The explicit return type matters: without it the lambda would return a StemSlot by value,
    // and the set-up functions could not write to the processor's own stem.
    const auto s0 = [] (OstrelAudioProcessor& p) -> StemSlot& { return *p.getStem (0); };
    // Reads the whole flag word and clears it, so a case expecting 2 also proves that no other
    // action was raised with it.
    const auto flags = [] (OstrelAudioProcessor& p) { return (double) p.midiEngine.actionFlags.exchange (0); };

    // Stepping targets wrap: loop mode 4 goes to 0 and key 11 goes to -1. Octaves stop at -2 and 2
    // instead. Parameters outside the range are clamped, so filter mode 5 becomes 2 and noise type
    // -4 becomes 0. A tuning of 432.5 still counts as the 432 setting and switches to 440.
    const Case cases[] {
        { "loop mode steps", { MidiTargetKind::LoopMode, 0, 0 }, [=] (auto& p) { s0 (p).loopMode = 2; },
          [=] (auto& p) { return (double) s0 (p).loopMode.load(); }, 3 },
        { "loop mode wraps", { MidiTargetKind::LoopMode, 0, 0 }, [=] (auto& p) { s0 (p).loopMode = 4; },
          [=] (auto& p) { return (double) s0 (p).loopMode.load(); }, 0 },
        { "key steps from own key", { MidiTargetKind::TargetKey, 0, 0 }, [=] (auto& p) { s0 (p).targetKey = -1; },
          [=] (auto& p) { return (double) s0 (p).targetKey.load(); }, 0 },
        { "key wraps to own key", { MidiTargetKind::TargetKey, 0, 0 }, [=] (auto& p) { s0 (p).targetKey = 11; },
          [=] (auto& p) { return (double) s0 (p).targetKey.load(); }, -1 },
        { "octave down", { MidiTargetKind::OctaveDown, 0, 0 }, [=] (auto& p) { s0 (p).octave = 1; },
          [=] (auto& p) { return (double) s0 (p).octave.load(); }, 0 },
        { "octave down floor", { MidiTargetKind::OctaveDown, 0, 0 }, [=] (auto& p) { s0 (p).octave = -2; },
          [=] (auto& p) { return (double) s0 (p).octave.load(); }, -2 },
        { "octave up ceiling", { MidiTargetKind::OctaveUp, 0, 0 }, [=] (auto& p) { s0 (p).octave = 2; },
          [=] (auto& p) { return (double) s0 (p).octave.load(); }, 2 },
        { "filter mode clamped", { MidiTargetKind::FilterMode, 0, 5 }, [] (auto&) {},
          [=] (auto& p) { return (double) s0 (p).filterMode.load(); }, 2 },
        { "adsr view", { MidiTargetKind::AdsrTarget, 0, 1 }, [] (auto&) {},
          [=] (auto& p) { return (double) s0 (p).adsrTarget.load(); }, 1 },
        { "noise type clamped", { MidiTargetKind::NoiseType, 0, -4 }, [] (auto&) {},
          [=] (auto& p) { return (double) s0 (p).noiseType.load(); }, 0 },
        { "noise bypass flips", { MidiTargetKind::NoiseBypassFx, 0, 0 }, [] (auto&) {},
          [=] (auto& p) { return (double) s0 (p).noiseBypassFx.load(); }, 0 },
        { "module power flips", { MidiTargetKind::ModulePower, 0, GrainEngine }, [] (auto&) {},
          [=] (auto& p) { return (double) s0 (p).grainEnabled.load(); }, 0 },
        { "tuning 432 to 440", { MidiTargetKind::TuningReference, -1, 0 }, [] (auto& p) { p.masterTuningHz = 432.5f; },
          [] (auto& p) { return (double) p.masterTuningHz.load(); }, 440 },
        { "tuning 440 to 432", { MidiTargetKind::TuningReference, -1, 0 }, [] (auto& p) { p.masterTuningHz = 440.0f; },
          [] (auto& p) { return (double) p.masterTuningHz.load(); }, 432 },
        { "preview flips", { MidiTargetKind::PreviewPlay, -1, 0 }, [] (auto&) {},
          [] (auto& p) { return (double) p.previewPlay.load(); }, 1 },
        { "raw bypass flips", { MidiTargetKind::RawAudioBypass, -1, 0 }, [] (auto&) {},
          [] (auto& p) { return (double) p.rawAudioBypass.load(); }, 1 },
        { "transport toggle", { MidiTargetKind::TransportToggle, -1, 0 }, [] (auto&) {}, flags, 1 },
        { "transport play", { MidiTargetKind::TransportPlay, -1, 0 }, [] (auto&) {}, flags, 2 },
        { "transport pause", { MidiTargetKind::TransportPause, -1, 0 }, [] (auto&) {}, flags, 4 },
        { "wav record", { MidiTargetKind::WavRecord, -1, 0 }, [] (auto&) {}, flags, 16 },
        { "randomize all", { MidiTargetKind::RandomizeTrigger, -1, 0 }, [] (auto&) {}, flags, 32 },
        { "tap tempo", { MidiTargetKind::TapTempo, -1, 0 }, [] (auto&) {}, flags, 128 },
        { "unknown kind", { 40, 0, 0 }, [] (auto&) {}, flags, 0 },
    };

    for (const auto& c : cases)
    {
        engine().clearAllMappings();
        // Cleared per case because most readers do not touch the flags, and a leftover bit would
        // spoil the next case that reads them.
        engine().actionFlags = 0;
        // Note-continuous kinds take the velocity instead; those are covered above.
        addMapping (engine(), MidiSourceKind::Note, 48, c.target);
        c.setUp (processor);
        // Note 47 has no mapping and must do nothing. The note-off follows in the same block with
        // the clock standing still, so the hold is 0 ms and the release does not act a second
        // time.
        send ({ noteOn (47), noteOn (48), noteOff (48) });
        EXPECT_DOUBLE_EQ (c.read (processor), c.expected) << c.name;
    }
}

// Work that belongs to the message thread takes two steps: dispatch in processBlock stores only
// flags and pending numbers, and pollMidiActions then posts the asynchronous update if it finds
// any.
TEST_F (MidiDispatchFixture, ModuleRandomizeAndSelectionArePendingForTheMessageThread)
{
    addMapping (engine(), MidiSourceKind::Note, 50, { MidiTargetKind::RandomizeModule, -1, AnalogFilter });
    addMapping (engine(), MidiSourceKind::Note, 51, { MidiTargetKind::StemSelect, 2, 0 });
    // Index -1 stands for the selected stem, so selecting it would change nothing; the press below
    // leaves no selection pending.
    addMapping (engine(), MidiSourceKind::Note, 52, { MidiTargetKind::StemSelect, -1, 0 });

    send ({ noteOn (52) });
    EXPECT_EQ (engine().pendingSelect.load(), -1);
    processor.pollMidiActions();
    EXPECT_FALSE (processor.isUpdatePending());

    send ({ noteOn (50), noteOn (51) });
    EXPECT_EQ (engine().actionFlags.load(), (int) MidiActionFlags::RandomizeModule);
    // The index is stored as -1 and not resolved to stem 1 during dispatch.
    EXPECT_EQ (engine().pendingRandomizeStem.load(), -1);
    EXPECT_EQ (engine().pendingRandomizeModule.load(), (int) AnalogFilter);
    EXPECT_EQ (engine().pendingSelect.load(), 2);
    EXPECT_FALSE (processor.isUpdatePending()); // the audio thread posts nothing
    processor.pollMidiActions();
    EXPECT_TRUE (processor.isUpdatePending());

    // A selection alone also asks for the message thread.
    processor.cancelPendingUpdate();
    // With the flags cleared, only the pending selection can make the next poll post an update.
    engine().actionFlags = 0;
    send ({ noteOn (51) });
    processor.pollMidiActions();
    EXPECT_TRUE (processor.isUpdatePending());
}

// Three stems are loaded, so indexes 3, 7, 5 and 9 all point past the end. Such a mapping is
// skipped; it is not redirected to the selected stem or to the last one.
TEST_F (MidiDispatchFixture, TargetsWithoutAStemDoNothing)
{
    addMapping (engine(), MidiSourceKind::ControlChange, 1, { MidiTargetKind::StemMute, 3, 0 });
    addMapping (engine(), MidiSourceKind::ControlChange, 1, { MidiTargetKind::StemControl, 7, StemControlId::Volume });
    addMapping (engine(), MidiSourceKind::NoteToKey, 0, { MidiTargetKind::TargetKey, 5, 0 });
    addMapping (engine(), MidiSourceKind::ControlChange, 2, { MidiTargetKind::StemSelect, 9, 0 });
    // Read after the mappings are in place. Both comparisons below use this value, so neither a
    // skipped target nor clearing the stems may count as a change.
    const auto counter = engine().mappingChangeCounter.load();

    send ({ cc (1, 127), cc (2, 127), noteOn (61) });
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (stem (i).muted.load());
        EXPECT_FLOAT_EQ (stem (i).volume.load(), 0.78f);
        EXPECT_EQ (stem (i).targetKey.load(), -1);
    }
    // An index past the end is dropped at dispatch and does not reach the message thread.
    EXPECT_EQ (engine().pendingSelect.load(), -1);
    EXPECT_EQ (engine().mappingChangeCounter.load(), counter);

    // With no stems, a mapping of the selected stem finds nothing either.
    processor.clearStems();
    addMapping (engine(), MidiSourceKind::ControlChange, 3, { MidiTargetKind::StemMute, -1, 0 });
    send ({ cc (3, 127) });
    EXPECT_EQ (engine().mappingChangeCounter.load(), counter);
}

//==============================================================================
TEST_F (MidiDispatchFixture, LearningWithTheChannelFilter)
{
    // Set before learning starts, since the filter decides both which messages learning can see
    // and which channel the new mapping stores.
    engine().setChannelFilter (5);
    ASSERT_TRUE (engine().toggleLearnMode());
    engine().armLearnTarget ({ MidiTargetKind::StemMute, 0, 0 });
    const auto activity = engine().midiActivityCounter.load();

    // Other channels are dropped before learning sees them.
    send ({ cc (11, 127, 4), noteOn (60, 100, 16) });
    EXPECT_TRUE (engine().isLearnArmed());
    EXPECT_EQ (engine().getNumMappings(), 0);
    EXPECT_EQ (engine().midiActivityCounter.load(), activity);

    // A note-off is not learnable: learning stays armed.
    send ({ noteOff (60, 5) });
    EXPECT_TRUE (engine().isLearnArmed());

    // The learning message acts at once through the new mapping.
    send ({ cc (11, 127, 5) });
    EXPECT_FALSE (engine().isLearnArmed());
    EXPECT_EQ (engine().getLearnTarget(), (MidiTarget { MidiTargetKind::StemMute, 0, 0 }));
    MidiMapping m;
    ASSERT_TRUE (engine().findMapping ({ MidiTargetKind::StemMute, 0, 0 }, 1, m));
    EXPECT_EQ (m.srcKind, (int) MidiSourceKind::ControlChange);
    EXPECT_EQ (m.number, 11);
    // The mapping keeps channel 5 because the filter was on. Learned without a filter it would
    // store 0, which answers every channel.
    EXPECT_EQ (m.channel, 5);
    EXPECT_TRUE (stem (0).muted.load());
    EXPECT_EQ (engine().midiActivityCounter.load(), activity + 1);

    // Omni again: the mapping still answers only its own channel.
    engine().setChannelFilter (0);
    // The first message releases the button on channel 5; the second would be a new press, but it
    // comes on channel 6. The stem therefore stays muted.
    send ({ cc (11, 0, 5), cc (11, 127, 6) });
    EXPECT_TRUE (stem (0).muted.load());
    // Release and press on the mapping's own channel: this second press flips the mute back off.
    // The clock has not moved, so the releases are too short to act themselves.
    send ({ cc (11, 0, 5) });
    send ({ cc (11, 127, 5) });
    EXPECT_FALSE (stem (0).muted.load());
}

TEST_F (MidiDispatchFixture, LearnedSourceDependsOnMessageAndTarget)
{
    struct Case
    {
        std::string name;
        MidiTarget target;
        juce::MidiMessage message;
        int srcKind, number;
    };
    // The source kind follows the message, except that a note learned for a key target becomes
    // NoteToKey. Its number is 0 because the played note chooses the key and does not identify the
    // mapping; the wheel has no number to store either.
    const Case cases[] {
        { "controller", { MidiTargetKind::MasterVolume, -1, 0 }, cc (74, 20), MidiSourceKind::ControlChange, 74 },
        { "note", { MidiTargetKind::OctaveUp, -1, 0 }, noteOn (67), MidiSourceKind::Note, 67 },
        { "note for a key", { MidiTargetKind::TargetKey, -1, 0 }, noteOn (67), MidiSourceKind::NoteToKey, 0 },
        { "wheel", { MidiTargetKind::RegionEnd, 1, 0 }, wheel (3000), MidiSourceKind::PitchBend, 0 },
    };

    // Learn mode is switched on once and stays on for all cases, while each learned message uses
    // up one arming.
    engine().toggleLearnMode();
    for (const auto& c : cases)
    {
        engine().clearAllMappings();
        engine().armLearnTarget (c.target);
        send ({ c.message });
        MidiMapping m;
        ASSERT_TRUE (engine().findMapping (c.target, 1, m)) << c.name;
        EXPECT_EQ (m.srcKind, c.srcKind) << c.name;
        EXPECT_EQ (m.number, c.number) << c.name;
        // No channel filter is set in this test, so the learned mapping answers every channel.
        EXPECT_EQ (m.channel, 0) << c.name;
        EXPECT_EQ (engine().getNumMappings(), 1) << c.name;
    }
    // The note learned for the selected stem's key set it right away (67 is G).
    EXPECT_EQ (stem (1).targetKey.load(), 7);
}

// Learning a target that already has a mapping rewrites that mapping in its slot and adds no
// second one. Kind, number and channel come from the new message; the inversion is the user's
// setting and survives.
TEST_F (MidiDispatchFixture, RelearningReplacesTheSourceAndKeepsInversion)
{
    const MidiTarget target { MidiTargetKind::MasterVolume, -1, 0 };
    const int slot = addMapping (engine(), MidiSourceKind::ControlChange, 10, target, true, 3);
    engine().toggleLearnMode();
    engine().armLearnTarget (target);

    send ({ wheel (16383, 2) });
    const auto m = slotCopy (engine(), slot);
    EXPECT_EQ (m.srcKind, (int) MidiSourceKind::PitchBend);
    EXPECT_EQ (m.number, 0);
    // The wheel message came on channel 2 and the old mapping had 3, yet 0 is stored because no
    // channel filter is set.
    EXPECT_EQ (m.channel, 0);
    EXPECT_TRUE (m.inverted);
    EXPECT_EQ (engine().getNumMappings(), 1);
    // The learning message also acts through the new mapping: the wheel at its top, inverted,
    // gives a volume of 0.
    EXPECT_NEAR (processor.masterVolume.load(), 0.0f, 1.0e-6f);
}

TEST_F (MidiDispatchFixture, LearningWithAFullTableStoresNothingAndDisarms)
{
    // All entries share one target and differ only in their note, so each source needs a slot of
    // its own until the table is full.
    for (int i = 0; i < MidiMappingEngine::maxMappings; ++i)
        ASSERT_GE (addMapping (engine(), MidiSourceKind::Note, i, { MidiTargetKind::OctaveUp, 0, 0 }), 0);

    engine().toggleLearnMode();
    engine().armLearnTarget ({ MidiTargetKind::StemSolo, 2, 0 });
    send ({ cc (40, 127) });
    // The attempt ends even though nothing could be stored, so later messages are not taken for
    // learning.
    EXPECT_FALSE (engine().isLearnArmed());
    MidiMapping m;
    EXPECT_FALSE (engine().findMapping ({ MidiTargetKind::StemSolo, 2, 0 }, 1, m));
    // With no mapping stored, the message has nothing to act through and the solo stays off.
    EXPECT_FALSE (stem (2).soloed.load());
}

// Controllers 120 to 127 are reserved by MIDI for channel mode messages such as all notes off,
// which hosts and keyboards send by themselves. They are ignored even when a mapping for them
// exists.
TEST_F (MidiDispatchFixture, ChannelModeControllersAreNeverLearnedNorDispatched)
{
    for (int number : { 120, 123, 127 })
    {
        engine().clearAllMappings();
        addMapping (engine(), MidiSourceKind::ControlChange, number, { MidiTargetKind::MasterVolume, -1, 0 });
        // A value other than 0 is needed, because the message below carries 0 and would show up
        // only as a drop in volume.
        processor.masterVolume = 0.85f;
        // The call is a toggle and learn mode stays on between rounds, so calling it
        // unconditionally would switch it off in the second round.
        if (! engine().isLearnMode())
            engine().toggleLearnMode();
        engine().armLearnTarget ({ MidiTargetKind::StemMute, 0, 0 });
        const auto activity = engine().midiActivityCounter.load();

        send ({ cc (number, 0) });
        EXPECT_FLOAT_EQ (processor.masterVolume.load(), 0.85f) << number;
        EXPECT_TRUE (engine().isLearnArmed()) << number;
        EXPECT_EQ (engine().getNumMappings(), 1) << number;
        EXPECT_EQ (engine().midiActivityCounter.load(), activity) << number;
        engine().armLearnTarget ({ MidiTargetKind::StemMute, 0, 0 }); // disarm
    }

    // 119 is still an ordinary controller.
    engine().clearAllMappings();
    // The last round left learn mode on but disarmed, so this controller is dispatched and not
    // learned.
    addMapping (engine(), MidiSourceKind::ControlChange, 119, { MidiTargetKind::MasterVolume, -1, 0 });
    send ({ cc (119, 0) });
    EXPECT_FLOAT_EQ (processor.masterVolume.load(), 0.0f);
}

// The two counters measure different things: activity goes up per accepted message, mapped or not,
// while changes go up once per block in which a mapping was applied.
TEST_F (MidiDispatchFixture, CountersFollowActivityAndChanges)
{
    addMapping (engine(), MidiSourceKind::ControlChange, 1, { MidiTargetKind::MasterVolume, -1, 0 });
    // Listens to the same controller as the mapping above, so a single message applies two
    // mappings.
    addMapping (engine(), MidiSourceKind::ControlChange, 1, { MidiTargetKind::StemControl, 0, StemControlId::Scatter });
    const auto activity = engine().midiActivityCounter.load();
    const auto changes = engine().mappingChangeCounter.load();

    // Three accepted messages (a controller, a note-on, the wheel); the note-off and the zero-velocity note-on
    // are no activity. Two mappings applied, the buffer counts once.
    send ({ cc (1, 90), noteOn (30), noteOff (30), juce::MidiMessage (0x90, 30, 0), wheel (100) });
    EXPECT_EQ (engine().midiActivityCounter.load(), activity + 3);
    EXPECT_EQ (engine().mappingChangeCounter.load(), changes + 1);

    // Messages that no mapping listens to change nothing.
    send ({ cc (2, 90) });
    EXPECT_EQ (engine().mappingChangeCounter.load(), changes + 1);
    EXPECT_EQ (engine().midiActivityCounter.load(), activity + 4);
}

// A block that meets the mapping lock busy (the message thread saving, remapping or drawing the mappings) loses
// nothing: its MIDI waits and goes first in the next block that gets the lock, even one without MIDI of its own,
// with the times it arrived at. Here the lock is held over three blocks of a fader ramp, a long button hold, a
// note that sets a target key and a learn.
TEST_F (MidiDispatchFixture, BusyLockCarriesTheBlocksMidiToTheNextBlock)
{
    addMapping (engine(), MidiSourceKind::ControlChange, 1, { MidiTargetKind::StemControl, 0, StemControlId::Volume });
    addMapping (engine(), MidiSourceKind::ControlChange, 21, { MidiTargetKind::OctaveUp, 0, 0 });
    addMapping (engine(), MidiSourceKind::NoteToKey, 0, { MidiTargetKind::TargetKey, 1, 0 });
    engine().toggleLearnMode();
    engine().armLearnTarget ({ MidiTargetKind::StemMute, 2, 0 });
    stem (0).volume = 0.5f;
    // The counters keep running totals, so the checks below compare differences.
    const auto carriedBefore = engine().carriedMidiBlocks.load();
    const auto lostBefore = engine().lostMidiBlocks.load();

    // The test holds the lock on the same thread that then calls processBlock. The block must
    // therefore only try the lock; waiting for it would hang here.
    engine().enterLock();
    send ({ cc (5, 64), cc (1, 20), cc (21, 127) }); // the learn takes controller 5, then a press on it
    advance (300);
    send ({ cc (1, 70), noteOn (62) });
    advance (300);
    send ({ cc (1, 110), cc (21, 0) }); // released 600 ms after the press: a long hold acts again
    // Nothing may take effect while the lock is held, not even the learning message that came
    // first.
    EXPECT_FLOAT_EQ (stem (0).volume.load(), 0.5f);
    EXPECT_EQ (stem (0).octave.load(), 0);
    EXPECT_TRUE (engine().isLearnArmed());
    engine().exitLock();

    advance (10);
    // This block has no MIDI of its own; it only gives the waiting messages their turn.
    send ({});
    EXPECT_FLOAT_EQ (stem (0).volume.load(), 110.0f / 127.0f * 1.25f);
    // Up from 0 by one at the press and one at the release. All the messages are handled in this
    // one block, so the 600 ms hold can be seen only if each message kept its arrival time.
    EXPECT_EQ (stem (0).octave.load(), 2);
    // The carried note 62 gives pitch class 2 on stem 1.
    EXPECT_EQ (stem (1).targetKey.load(), 2);
    EXPECT_FALSE (engine().isLearnArmed());
    MidiMapping learned;
    ASSERT_TRUE (engine().findMapping ({ MidiTargetKind::StemMute, 2, 0 }, 1, learned));
    EXPECT_EQ (learned.number, 5);
    // Controller 5 arrived with 64, which counts as pressed, so the freshly learned mute is
    // already on.
    EXPECT_TRUE (stem (2).muted.load());
    EXPECT_EQ (engine().carriedMidiBlocks.load() - carriedBefore, 3u);
    EXPECT_EQ (engine().lostMidiBlocks.load() - lostBefore, 0u);
    EXPECT_FALSE (engine().hasCarriedMidi());

    // Later blocks dispatch as usual.
    send ({ cc (1, 0) });
    // A direct message takes effect in its own block again, so nothing old is replayed over it.
    EXPECT_FLOAT_EQ (stem (0).volume.load(), 0.0f);
}

// When more MIDI waits than the carry buffer holds, the oldest events go and their blocks count as lost; the
// newest (the fader's last value) still lands. A buffer never sized carries nothing.
TEST_F (MidiDispatchFixture, FullCarryBufferDropsTheOldest)
{
    // The volume field holds the last controller value expected to land, or 0.5 when the stem
    // should keep its starting volume.
    struct Case { int capacity; int carried; int lost; float volume; };
    // Three blocks of five messages make 15. Room for 64 keeps them all. Room for 8 cannot hold
    // two full blocks, so the first two both lose messages; room for 5 keeps just the last block.
    // Losses count per block, not per message. With no room nothing is carried, and all three
    // blocks are lost.
    const Case cases[] { { 64, 3, 0, 104.0f }, { 8, 3, 2, 104.0f }, { 5, 3, 2, 104.0f }, { 0, 0, 3, 0.5f } };
    addMapping (engine(), MidiSourceKind::ControlChange, 1, { MidiTargetKind::StemControl, 0, StemControlId::Volume });

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("room for " + std::to_string (c.capacity));
        engine().prepareCarriedMidi (c.capacity);
        // Reset for every case, so that the one without any room can show that no message reached
        // the stem.
        stem (0).volume = 0.5f;
        const auto carriedBefore = engine().carriedMidiBlocks.load();
        const auto lostBefore = engine().lostMidiBlocks.load();

        engine().enterLock();
        // The last message of the last block is 2 * 40 + 24 = 104, the value that must survive
        // whenever there is room.
        for (int block = 0; block < 3; ++block)
            send ({ cc (1, block * 40 + 10), cc (1, block * 40 + 11), cc (1, block * 40 + 12), cc (1, block * 40 + 13),
                    cc (1, block * 40 + 24) });
        engine().exitLock();
        send ({});

        // A block counts as carried when its messages are stored, even if later ones push them
        // out. With room for 8, the counts are therefore 3 carried and 2 lost from only three
        // blocks.
        EXPECT_EQ (engine().carriedMidiBlocks.load() - carriedBefore, (std::uint64_t) c.carried);
        EXPECT_EQ (engine().lostMidiBlocks.load() - lostBefore, (std::uint64_t) c.lost);
        // A value of 104 scales to 104 / 127 * 1.25, about 1.02.
        EXPECT_FLOAT_EQ (stem (0).volume.load(), c.volume == 0.5f ? 0.5f : c.volume / 127.0f * 1.25f);
    }
}
