/*
 * Checks how the processor handles play, stop and pause, the internal tempo, and MIDI actions that
 * reach it from midiEngine. Each test builds its own Fixture, which holds a temporary folder and a
 * processor whose stems all come from one wave file. The transport and tempo tests call the
 * processor's methods directly and read its state afterwards. Two MIDI tests store flags and
 * pending values by hand and run the update themselves; the last one goes the whole way, from
 * processBlock through the poll to the pending update.
 */
#include "processor/PluginProcessor.h"

#include "processor/MidiActionFlags.h"

#include "MidiTestSupport.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrel;
namespace Flag = ostrel::MidiActionFlags;

namespace
{
struct Fixture
{
    // With numStems 0 the processor has no stems, which is enough for the tempo tests. The check
    // is a non-fatal one because a fatal gtest assertion returns from the function and cannot be
    // used in a constructor.
    explicit Fixture (bool standalone = false, int numStems = 2)
    {
        p = test::makeProcessor (standalone);
        const auto file = test::writeStemFile (folder.dir, "t.wav");
        for (int i = 0; i < numStems; ++i)
            EXPECT_TRUE (p->addStemFromFile (file));
    }

    // Replaces the stored flags instead of adding to them, and runs the handler on the calling
    // thread, so the results can be checked on the next line.
    void raise (int flags)
    {
        p->midiEngine.actionFlags.store (flags);
        p->handleAsyncUpdate();
    }

    // False when there are no stems, so an empty loop cannot pass for a completed reset.
    bool everyStemFlagged() const
    {
        for (int i = 0; i < p->getNumStems(); ++i)
            if (! p->getStem (i)->resetRequested.load())
                return false;
        return p->getNumStems() > 0;
    }

    // Must run between two steps of a test, or flags left by an earlier stop would satisfy the
    // next check.
    void clearStemFlags()
    {
        for (int i = 0; i < p->getNumStems(); ++i)
            p->getStem (i)->resetRequested = false;
    }

    // Declared before p, so it is built first and destroyed last: the processor is gone before the
    // folder that held its stem file.
    test::TempFolder folder;
    std::unique_ptr<OstrelAudioProcessor> p;
};
} // namespace

// The states are 0 stopped, 1 playing and 2 paused. Leaving playback for 0 only flags the stems,
// while a stop that finds the state already at 0 raises resetRequest as well.
TEST (Transport, StopTwiceResetsAtOnce)
{
    Fixture f;
    f.p->setTransportState (1);
    EXPECT_EQ (f.p->transportState.load(), 1);
    EXPECT_FALSE (f.everyStemFlagged());

    f.p->setTransportState (0);
    EXPECT_EQ (f.p->transportState.load(), 0);
    EXPECT_TRUE (f.everyStemFlagged());
    EXPECT_FALSE (f.p->resetRequest.load());

    f.clearStemFlags();
    f.p->setTransportState (0);
    EXPECT_TRUE (f.p->resetRequest.load());
    EXPECT_TRUE (f.everyStemFlagged());

    // Pause is no stop.
    f.p->resetRequest = false;
    f.clearStemFlags();
    f.p->setTransportState (2);
    EXPECT_EQ (f.p->transportState.load(), 2);
    EXPECT_FALSE (f.p->resetRequest.load());
    EXPECT_FALSE (f.p->getStem (0)->resetRequested.load());
    f.p->setTransportState (0);
    EXPECT_FALSE (f.p->resetRequest.load()); // the state before was paused, not stopped
}

TEST (Transport, TapTempo)
{
    struct Case
    {
        const char* name;
        std::vector<double> taps;
        std::vector<float> bpmAfter; // tempo after each tap; 99 = unchanged
    };
    // In "gap restarts" the 4.0 s gap drops the older taps. If they still counted, the tap at 4.5
    // would give 60 / 2.25 = 26.7 instead of leaving 120. The tap at 4.6 then makes a 0.1 s gap,
    // which is too fast to be taken.
    const Case cases[] {
        { "steady half seconds", { 0.0, 0.5, 1.0, 1.5 }, { 99, 120, 120, 120 } },
        { "gap restarts", { 0.0, 0.5, 4.5, 4.6 }, { 99, 120, 120, 120 } },
        { "too fast", { 0.0, 0.1, 0.2, 0.3 }, { 99, 99, 99, 99 } },
        { "slow", { 0.0, 3.0, 6.0 }, { 99, 20, 20 } },
        { "mean of uneven taps", { 0.0, 0.4, 1.0 }, { 99, 150, 120 } },
        { "tenths", { 0.0, 0.7 }, { 99, 85.7f } },
        { "long gap inside the window", { 0.0, 3.3 }, { 99, 18.2f } },
        { "gap over 3.4 but under 3.6", { 0.0, 3.5 }, { 99, 99 } },
    };

    for (const auto& c : cases)
    {
        Fixture f (false, 0);
        // No row expects 99 as a computed tempo, so an untouched value can be told from a new one.
        f.p->internalBpm = 99.0f;
        const double base = 1000.0;
        for (size_t i = 0; i < c.taps.size(); ++i)
        {
            f.p->tapTempoAt (base + c.taps[i]);
            EXPECT_NEAR (f.p->internalBpm.load(), c.bpmAfter[i], 1e-4) << c.name << " tap " << i;
        }
        const bool changed = std::abs (f.p->internalBpm.load() - 99.0f) > 1e-4f;
        // Taps that yield no tempo must not mark it as set by the user.
        EXPECT_EQ (f.p->bpmSetByUser.load(), changed) << c.name;
    }
}

TEST (Transport, TapBufferKeepsTheLastFive)
{
    Fixture f (false, 0);
    // Six taps: only the last five are kept.
    for (int i = 0; i < 6; ++i)
        f.p->tapTempoAt (10.0 + 0.5 * i);
    EXPECT_EQ (f.p->tapCount, 5);
    // The times are kept oldest first: dropping 10.0 moves 10.5 to index 0 and puts the newest tap
    // at index 4.
    EXPECT_DOUBLE_EQ (f.p->tapTimes[0], 10.5);
    EXPECT_DOUBLE_EQ (f.p->tapTimes[4], 12.5);
    EXPECT_FLOAT_EQ (f.p->internalBpm.load(), 120.0f);

    // The oldest tap falls out: 1.0 s steps after 0.5 s steps move the mean over the window.
    f.p->tapTempoAt (13.5);
    EXPECT_DOUBLE_EQ (f.p->tapTimes[0], 11.0);
    // The taps 11.0 to 13.5 span 2.5 s over four gaps, a mean of 0.625 s, which gives 96.
    EXPECT_NEAR (f.p->internalBpm.load(), (float) std::round (600.0 / (2.5 / 4.0)) * 0.1f, 1e-4);

    // After a long pause the buffer starts over with the new tap alone.
    f.p->tapTempoAt (20.0);
    EXPECT_EQ (f.p->tapCount, 1);
    EXPECT_DOUBLE_EQ (f.p->tapTimes[0], 20.0);
}

TEST (Transport, SetInternalBpm)
{
    struct Case { float in; float want; };
    // The range is 10 to 300, and 87.25 shows that no rounding to tenths happens here, unlike with
    // taps. NaN fails every ordered comparison, so it needs a defined result, the lower limit.
    const Case cases[] { { 500.0f, 300.0f }, { 5.0f, 10.0f }, { 87.25f, 87.25f },
                         { std::numeric_limits<float>::quiet_NaN(), 10.0f } };

    for (const bool standalone : { false, true })
        for (const auto& c : cases)
        {
            Fixture f (standalone, 0);
            f.p->setInternalBpm (c.in, false);
            EXPECT_FLOAT_EQ (f.p->internalBpm.load(), c.want);
            EXPECT_FLOAT_EQ (f.p->effectiveBpm.load(), c.want);
            EXPECT_FALSE (f.p->bpmSetByUser.load());
            EXPECT_EQ (f.p->hostTempoSync.load(), standalone); // a plug-in stops following the host
        }

    Fixture f (true, 0);
    f.p->setInternalBpm (140.0f, true);
    EXPECT_TRUE (f.p->bpmSetByUser.load());
}

TEST (Transport, RevertToPresetBpm)
{
    struct Case { bool standalone; bool hostTempoSync; bool effectiveFollows; };
    // The effective tempo follows the preset unless a plug-in is synced to its host.
    const Case cases[] { { true, true, true }, { false, false, true }, { false, true, false } };
    for (const auto& c : cases)
    {
        Fixture f (c.standalone, 0);
        // Above the upper limit, so the revert must bring the preset tempo down to 300.
        f.p->presetBpm = 400.0f;
        f.p->bpmSetByUser = true;
        f.p->hostTempoSync = c.hostTempoSync;
        f.p->effectiveBpm = 61.0f;
        f.p->revertToPresetBpm();
        EXPECT_FLOAT_EQ (f.p->internalBpm.load(), 300.0f);
        EXPECT_FALSE (f.p->bpmSetByUser.load());
        EXPECT_FLOAT_EQ (f.p->effectiveBpm.load(), c.effectiveFollows ? 300.0f : 61.0f);
    }
}

TEST (Transport, TempoChangesAndTheCleanPoint)
{
    // No session file: a clean session stays clean, with the clean text taken again.
    {
        Fixture f;
        f.p->markClean();
        f.p->setInternalBpm (150.0f, true);
        EXPECT_FALSE (f.p->isDirty());
        f.p->revertToPresetBpm();
        EXPECT_FALSE (f.p->isDirty());
    }

    // A dirty session stays dirty and its clean text is not moved.
    {
        Fixture f;
        f.p->markClean();
        // An unsaved edit besides the tempo. Taking the clean text again now would hide this edit
        // from isDirty.
        f.p->getStem (0)->volume = 0.2f;
        const auto clean = f.p->cleanText;
        f.p->setInternalBpm (150.0f, true);
        EXPECT_EQ (f.p->cleanText, clean);
        EXPECT_TRUE (f.p->isDirty());
    }

    // With a session file the tempo belongs to the session.
    {
        Fixture f;
        ASSERT_TRUE (f.p->saveStateToFile (f.folder.dir.getChildFile ("t.ostrel")));
        f.p->setInternalBpm (120.1f, true);
        EXPECT_TRUE (f.p->isDirty());
    }
}

TEST (Transport, MidiActionsOnTheMessageThread)
{
    struct Case
    {
        const char* name;
        int before;
        int flags;
        int after;
    };
    // Stop beats play and play beats toggle. The play and toggle row starts at 1 because toggle
    // alone would end at 2 there, which keeps the two outcomes apart.
    const Case cases[] {
        { "toggle from stopped", 0, Flag::TransportToggle, 1 },
        { "toggle from playing", 1, Flag::TransportToggle, 2 },
        { "pause from paused", 2, Flag::TransportPause, 1 },
        { "pause from playing", 1, Flag::TransportPause, 2 },
        { "play from paused", 2, Flag::TransportPlay, 1 },
        { "play wins over toggle", 1, Flag::TransportPlay | Flag::TransportToggle, 1 },
        { "stop wins", 1, Flag::TransportToggle | Flag::TransportStop, 0 },
        { "stop wins over play", 2, Flag::TransportPlay | Flag::TransportStop, 0 },
    };

    for (const auto& c : cases)
    {
        Fixture f;
        // Set directly, since going through setTransportState could flag the stems before the
        // action runs.
        f.p->transportState = c.before;
        f.raise (c.flags);
        EXPECT_EQ (f.p->transportState.load(), c.after) << c.name;
        EXPECT_EQ (f.p->midiEngine.actionFlags.load(), 0) << c.name;
        EXPECT_EQ (f.everyStemFlagged(), c.after == 0) << c.name;
    }

    // A stop from stopped also resets at once.
    Fixture f;
    f.p->transportState = 1;
    f.raise (Flag::TransportStop);
    EXPECT_FALSE (f.p->resetRequest.load());
    f.raise (Flag::TransportStop);
    EXPECT_TRUE (f.p->resetRequest.load());
}

TEST (Transport, MidiRaisedSelectionTapAndRandomize)
{
    Fixture f (false, 3);
    f.p->setSelectedStem (0);

    // The pending selection is taken with or without flags.
    f.p->midiEngine.pendingSelect = 2;
    f.raise (0);
    EXPECT_EQ (f.p->selectedStemIndex.load(), 2);
    EXPECT_EQ (f.p->midiEngine.pendingSelect.load(), -1);
    f.p->midiEngine.pendingSelect = 9;
    f.raise (0);
    EXPECT_EQ (f.p->selectedStemIndex.load(), 2); // clamped to the last stem

    // Tap tempo: one tap per update.
    f.raise (Flag::TapTempo);
    EXPECT_EQ (f.p->tapCount, 1);
    f.raise (Flag::TapTempo);
    EXPECT_EQ (f.p->tapCount, 2);

    // A module roll on the selected stem; a module number outside the rack is ignored.
    const auto before = f.p->getStem (2)->writeState();
    // With -1 the roll goes to the selected stem, which is index 2 by now.
    f.p->midiEngine.pendingRandomizeStem = -1;
    f.p->midiEngine.pendingRandomizeModule = 9;
    f.raise (Flag::RandomizeModule);
    EXPECT_TRUE (f.p->randomizeUndoStack.empty());
    EXPECT_EQ (f.p->midiEngine.pendingRandomizeModule.load(), 0);

    // Read after the ignored roll, so the three rolls that follow account for the final generation
    // + 3.
    const auto generation = f.p->paramsGeneration.load();
    f.p->midiEngine.pendingRandomizeStem = -1;
    f.p->midiEngine.pendingRandomizeModule = (int) GrainEngine;
    f.raise (Flag::RandomizeModule);
    EXPECT_EQ (f.p->randomizeUndoStack.size(), 1u);
    EXPECT_EQ (f.p->paramsGeneration.load(), generation + 1);
    EXPECT_FALSE (f.p->getStem (2)->writeState().isEquivalentTo (before));
    // Stems 0 and 1 came from the same file, so they still match if the roll touched stem 2 alone.
    EXPECT_TRUE (f.p->getStem (0)->writeState().isEquivalentTo (f.p->getStem (1)->writeState()));
    EXPECT_EQ (f.p->midiEngine.pendingRandomizeStem.load(), -1);

    // A module roll on a named stem.
    const auto first = f.p->getStem (0)->writeState();
    f.p->midiEngine.pendingRandomizeStem = 0;
    f.p->midiEngine.pendingRandomizeModule = (int) AnalogFilter;
    f.raise (Flag::RandomizeModule);
    EXPECT_EQ (f.p->randomizeUndoStack.size(), 2u);
    EXPECT_FALSE (f.p->getStem (0)->writeState().isEquivalentTo (first));

    // Randomize all with the stored settings.
    f.p->randScopeAll = true;
    f.p->randFlavor = 12; // held to 0..4
    f.raise (Flag::RandomizeAll);
    EXPECT_EQ (f.p->randomizeUndoStack.size(), 3u);
    EXPECT_EQ (f.p->paramsGeneration.load(), generation + 3);
}

TEST (Transport, MappedControllerPlaysThroughTheAsyncUpdate)
{
    Fixture f (true, 1);
    f.p->prepareToPlay (48000.0, 512);
    test::addMapping (f.p->midiEngine, 0, 20, { 2, -1, 0 }); // controller 20 -> play
    test::addMapping (f.p->midiEngine, 1, 60, { 29, -1, 0 }); // note 60 -> tap tempo

    juce::AudioBuffer<float> buffer (2, 512);
    auto midi = test::midiBuffer ({ test::cc (20, 127), test::noteOn (60) });
    f.p->processBlock (buffer, midi);

    // The audio thread only raised the actions; the message thread's poll starts the update that runs them.
    EXPECT_EQ (f.p->transportState.load(), 0);
    EXPECT_NE (f.p->midiEngine.actionFlags.load(), 0);
    // Posting an update can lock or allocate, which an audio callback must avoid, so the block
    // leaves only stored flags behind.
    EXPECT_FALSE (f.p->isUpdatePending());
    f.p->pollMidiActions();
    EXPECT_TRUE (f.p->isUpdatePending());

    // Runs the update at once on this thread, but only if one is pending, so it depends on the
    // poll above.
    f.p->handleUpdateNowIfNeeded();
    EXPECT_EQ (f.p->transportState.load(), 1);
    EXPECT_EQ (f.p->tapCount, 1);
    EXPECT_EQ (f.p->midiEngine.actionFlags.load(), 0);
}
