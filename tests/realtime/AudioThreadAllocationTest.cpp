// The audio thread allocates and frees nothing once a session is running (counted by AllocationCounter.cpp).
#include "processor/PluginProcessor.h"

#include "TestHelpers.h"
#include "engine/FxTypes.h"
#include "realtime/AllocationCounter.h"
#include "unit/MidiTestSupport.h"
#include "unit/SessionTestSupport.h"

#include <gtest/gtest.h>

using ostrel::test::allocation::allocations;
using ostrel::test::allocation::CountingScope;
using ostrel::test::allocation::frees;

namespace
{
// These tests render blocks through a real processor on the test's own thread and expect the
// shared allocation totals to stay at zero. The fixture loads two stems and switches their effects
// on. Its tests first render uncounted blocks as a warm-up, then clear both totals, then render
// with a CountingScope around processBlock alone. Checks on peaks, flags and the recorded file
// show that the measured blocks did real work. A separate test without the fixture proves that the
// counter notices a known allocation.
struct AudioThreadAllocation : ::testing::Test
{
    void SetUp() override
    {
        // The stems differ on purpose in channels, rate and length: two channels for 96000 / 48000
        // = 2 seconds, and one channel for 1 second at 44100 Hz, which is not the processor's
        // 48000.
        const auto a = folder.dir.getChildFile ("pad.wav");
        const auto b = folder.dir.getChildFile ("pulse.wav");
        ASSERT_TRUE (ostrel::test::writeWav (a, *ostrel::test::makeSine (2, 96000, 48000.0, 220.0), 48000.0));
        ASSERT_TRUE (ostrel::test::writeWav (b, *ostrel::test::makeSine (1, 44100, 44100.0, 330.0), 44100.0));

        // Starts from an empty list, so the two files are stems 0 and 1; the heavy session test
        // relies on exactly two to reach four.
        processor.clearStems();
        // The 512 given here is the announced block size, which one test later exceeds on purpose.
        processor.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (processor.addStemFromFile (a));
        ASSERT_TRUE (processor.addStemFromFile (b));
        processor.previewPlay = true;

        for (int i = 0; i < processor.getNumStems(); ++i)
            switchEverythingOn (*processor.getStem (i));
    }

    static void switchEverythingOn (ostrel::StemSlot& s)
    {
        // Every setting below is switched on or non-zero, so that no stage is left at zero while
        // allocations are counted.
        s.grainAmount = 1.0f;
        s.scatter = 0.6f;
        s.reverseChance = 0.4f;
        s.grainJitter = 0.5f;
        s.trackDryWet = 0.7f;
        s.autoPan = 0.8f;
        s.filterEnabled = true;
        s.filterMode = 2;
        s.filterResonance = 0.6f;
        s.filterDrive = 0.5f;
        s.filterCutoff = 0.6f;
        s.noiseEnabled = true;
        s.noiseLevel = 0.7f;
        s.noiseCrackle = 0.8f;
        s.numFxSlots = 8;
        for (int i = 0; i < 8; ++i)
            s.fxAmounts[(size_t) i] = 0.5f;
        for (int id : { 0, 2, 3, 6, 11, 12, 19, 22, 30 })
        {
            s.lfos[(size_t) id].enabled = true;
            s.lfos[(size_t) id].depth = 0.6f;
            s.lfos[(size_t) id].rate = 1.0f;
            // The shape follows from the id, so several shapes run together: ids 0, 2, 3 and 6 get
            // shapes 0, 2, 3 and 2.
            s.lfos[(size_t) id].shape = id % 4;
        }
    }

    // Renders blocks of the given size on this thread; returns the output's peak.
    float run (int blocks, int blockSize, bool counted)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            if (counted)
            {
                // The scope ends right after processBlock, so the peak measurement below stays
                // outside the count.
                CountingScope scope;
                processor.processBlock (buffer, midi);
            }
            else
            {
                processor.processBlock (buffer, midi);
            }
            peak = std::max (peak, buffer.getMagnitude (0, blockSize));
        }
        return peak;
    }

    // Members are destroyed in reverse order, so the processor goes before the folder its stems
    // were loaded from.
    ostrel::test::TempFolder folder;
    OstrelAudioProcessor processor;
};
} // namespace

TEST (AudioThreadAllocationCounter, SeesAllocations)
{
    // The counter itself works: a counted vector growth and a counted buffer resize are seen.
    allocations = 0;
    frees = 0;
    {
        // Declared before b, so b is destroyed first and the free of its storage still falls
        // inside the count.
        CountingScope scope;
        auto* p = new int[100];
        // Makes the compiler assume the array is used; without it the new and delete pair may be
        // removed and nothing would be counted.
        asm volatile ("" : : "g"(p) : "memory");
        delete[] p;
        juce::AudioBuffer<float> b (2, 256);
    }
    // The array gives one allocation through operator new; the buffer's storage comes from malloc
    // and adds the second only where malloc is counted.
    EXPECT_GE (allocations.load(), OSTREL_COUNT_MALLOC ? 2 : 1);
    EXPECT_GE (frees.load(), OSTREL_COUNT_MALLOC ? 2 : 1);
}

TEST_F (AudioThreadAllocation, ProcessBlockAllocatesNothingAfterWarmUp)
{
    // 200 blocks of 512 are 102400 samples, about 2.1 seconds, so the warm-up outlasts both files.
    EXPECT_GT (run (200, 512, false), 0.01f);

    allocations = 0;
    frees = 0;
    const float peak = run (400, 512, true);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    EXPECT_GT (peak, 0.01f);

    // Stop, let everything ring out, and stop twice (which resets every stem on the audio thread).
    processor.previewPlay = false;
    // 400 blocks give about 4.3 seconds for the tails. The totals are not cleared again, so the
    // checks at the end cover stopping, resetting and restarting as well.
    run (400, 512, true);
    processor.resetRequest = true;
    run (20, 512, true);
    processor.previewPlay = true;
    run (100, 512, true);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
}

TEST_F (AudioThreadAllocation, SmallAndOversizedHostBlocksAllocateNothing)
{
    run (100, 512, false);
    allocations = 0;
    frees = 0;

    // Only processBlock is counted; the test's own buffers are made outside.
    for (int size : { 1, 7, 100, 511, 1024, 2000, 4096 })
        EXPECT_GT (run (50, size, true), 0.01f) << size;
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    // Host blocks of up to 4096 samples must leave this bus at the prepared 512, not make it grow.
    EXPECT_EQ (processor.postFxBus.getNumSamples(), 512);
}

TEST_F (AudioThreadAllocation, RecordingAllocatesNothing)
{
    // Set up before recording starts, because the test later expects exactly one file in the
    // recordings folder.
    ostrel::test::ScopedHome home;
    run (100, 512, false);
    // Runs outside any CountingScope, so what starting a recording allocates on this thread does
    // not count.
    ASSERT_TRUE (processor.startRecording());

    allocations = 0;
    frees = 0;
    EXPECT_GT (run (300, 512, true), 0.01f);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);

    // What the feed counted is what the file holds.
    const auto counted = processor.recordedSamples.load();
    // No block is rendered between reading the count and this call, so the count is final, and the
    // file is opened only after recording has stopped.
    processor.stopRecording();
    EXPECT_GT (counted, 0);
    const auto files = OstrelAudioProcessor::getRecordingsFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    // The reader takes over the released stream, and the true argument has the stream deleted if
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (files[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, counted);
}

namespace
{
// Continuous and switching targets a controller or note may drive from the audio thread; actions that need the
// message thread only raise flags there.
juce::MidiBuffer busyMidi (int block)
{
    juce::MidiBuffer midi;
    // Each controller gets its own sample position and a value that moves with the block: block 3,
    // controller 2 gives (21 + 26) % 128 = 47.
    for (int i = 0; i < 24; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, i, (block * 7 + i * 13) % 128), i);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), 30);
    // Ends the note started six blocks earlier: block 0 starts note 60, and block 6 ends 60 + 12 %
    // 12 = 60. Several notes are thus held at once.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (block + 6) % 12), 31);
    // The remainder keeps the value within the 14-bit pitch wheel range, 0 to 16383.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 997) % 16384), 32);
    return midi;
}
} // namespace

TEST_F (AudioThreadAllocation, HeavySessionWithMidiAllocatesNothing)
{
    using namespace ostrel;
    ASSERT_TRUE (processor.duplicateStem (0));
    ASSERT_TRUE (processor.duplicateStem (1));
    ASSERT_EQ (processor.getNumStems(), 4);

    // The heaviest effects in all eight slots.
    const int heavy[8] { FxType::Blossom, FxType::Mist, FxType::Drift, FxType::HaloShimmer,
                         FxType::FreezePad, FxType::Crystals, FxType::HarmonicBloom, FxType::BouncingBall };
    for (int i = 0; i < processor.getNumStems(); ++i)
    {
        auto s = processor.getStem (i);
        // Has to come before the slot loop, since it sets all eight amounts to 0.5 and the loop
        // then raises them to 0.9.
        switchEverythingOn (*s);
        for (int slot = 0; slot < 8; ++slot)
        {
            s->fxTypes[(size_t) slot] = heavy[slot];
            s->fxAmounts[(size_t) slot] = 0.9f;
        }
    }

    // 128 mappings: controllers onto stem controls, mutes, region and playhead; notes onto keys and modules.
    int added = 0;
    for (int cc = 0; cc < 24; ++cc)
    {
        test::addMapping (processor.midiEngine, MidiSourceKind::ControlChange, cc,
                          { MidiTargetKind::StemControl, cc % 4, cc % numStemControls });
        ++added;
    }
    // Maps the same 24 controllers a second time, so one message drives two targets. The count
    // goes from 24 to 48, and each of the six kinds is used four times.
    for (int cc = 0; cc < 24 && added < 100; ++cc, ++added)
    {
        const int kinds[] { MidiTargetKind::RegionStart, MidiTargetKind::RegionEnd, MidiTargetKind::PlayheadPosition,
                            MidiTargetKind::LoopMode, MidiTargetKind::MasterVolume, MidiTargetKind::TargetKey };
        test::addMapping (processor.midiEngine, MidiSourceKind::ControlChange, cc,
                          { kinds[cc % 6], -1, 0 });
    }
    // A message-thread action: the audio thread may only raise its flag.
    test::addMapping (processor.midiEngine, MidiSourceKind::Note, 60, { MidiTargetKind::TapTempo, -1, 0 });
    ++added;
    // Fills up from 49 to 127, leaving the last place for the pitch bend. Notes run from 48 to 71,
    // and busyMidi plays the upper half of them.
    while (added < 127)
    {
        test::addMapping (processor.midiEngine, MidiSourceKind::Note, 48 + added % 24,
                          { added % 2 == 0 ? MidiTargetKind::ModulePower : MidiTargetKind::OctaveUp, added % 4,
                            added % numRackModuleTypes });
        ++added;
    }
    test::addMapping (processor.midiEngine, MidiSourceKind::PitchBend, 0, { MidiTargetKind::StemControl, 2, 30 });

    // Every loop mode during the run: the stems cycle through all five.
    auto render = [this] (int blocks, bool counted, int firstBlock)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < blocks; ++b)
        {
            if (b % 50 == 0)
                for (int i = 0; i < 4; ++i)
                    processor.getStem (i)->loopMode = (i + (firstBlock + b) / 50) % 5;
            // Built before the scope opens, because filling a MidiBuffer allocates.
            auto midi = busyMidi (firstBlock + b);
            if (counted)
            {
                CountingScope scope;
                processor.processBlock (buffer, midi);
            }
            else
            {
                processor.processBlock (buffer, midi);
            }
            // A failed ASSERT_ leaves only this lambda, so the test itself would carry on with its
            // later checks.
            ASSERT_FALSE (std::isnan (buffer.getSample (0, 0)));
        }
    };

    // 300 blocks make six mode steps of 50, so each stem has been through all five loop modes
    // before counting starts. The counted run continues the pattern from block 300.
    render (300, false, 0);
    allocations = 0;
    frees = 0;
    render (500, true, 300);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    EXPECT_GT (processor.midiEngine.midiActivityCounter.load(), 0);
    // Note 60, played in every twelfth block, is mapped to TapTempo, so its flag must have been
    // raised.
    EXPECT_NE (processor.midiEngine.actionFlags.load(), 0);
}
