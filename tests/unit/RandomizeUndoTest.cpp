/*
 * Rolls random settings onto stems and checks what changes, what locks hold still and what undo
 * brings back, then does the same for copying modules and racks between stems. The tests work on
 * snapshots: captureAll records each stem as named values, an operation runs, and a second capture
 * is compared key by key. Undo is judged by expectRestored, which leaves out what the stored tree
 * does not carry. The undo stack size and paramsGeneration are watched alongside, since a call
 * that does nothing must leave both alone. The fixture gives each test an empty stem list and a
 * fixed seed.
 */
#include "processor/PluginProcessor.h"

#include "TestHelpers.h"
#include "unit/StemSnapshot.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace
{
struct RandomizeFixture : ::testing::Test
{
    void SetUp() override
    {
        // A new processor already holds factory stems and has the volume and gain lock on, so both
        // are reset here. Tests then count stems from 0, and a roll may touch volume and gain
        // unless the test turns the lock back on.
        processor.clearStems();
        processor.randomizeUndoStack.clear();
        processor.randLockVolGain = false;
        processor.random.setSeed (20240611);
        file = folder.dir.getChildFile ("tone.wav");
        ASSERT_TRUE (test::writeWav (file, *test::makeSine (2, 24000, 48000.0, 330.0), 48000.0));
    }

    void addStems (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // A failed ASSERT returns from this helper only, not from the test that called it, so
            // a test would go on with fewer stems than it asked for.
            ASSERT_TRUE (processor.addStemFromFile (file));
            auto stem = processor.getStem (processor.getNumStems() - 1);
            // The seed and the slot count depend on the stem's position, so stems differ and a
            // mix-up between them shows: the first gets seed 101 and 3 slots, the second 102 and
            // 4.
            test::primeStem (*stem, 100 + processor.getNumStems());
            stem->numFxSlots = 2 + processor.getNumStems(); // a count the "Stem" tree can hold
        }
    }

    std::vector<test::StemSnapshot> captureAll()
    {
        std::vector<test::StemSnapshot> all;
        for (int i = 0; i < processor.getNumStems(); ++i)
            all.push_back (test::captureStem (*processor.getStem (i)));
        return all;
    }

    // A generator whose next float is exactly x (x a multiple of 2^-32): the state one step back from the one
    // whose upper 32 bits are x * 2^32, for the framework's 48-bit linear congruential generator.
    static juce::Random randomWhoseNextFloatIs (float x)
    {
        constexpr std::uint64_t mask = (std::uint64_t (1) << 48) - 1, multiplier = 0x5DEECE66DULL;
        std::uint64_t inverse = 1;
        // Newton's iteration for the inverse of an odd number modulo a power of two. Each pass
        // doubles the number of correct low bits, so starting from one correct bit six passes give
        // 64, more than the 48 needed. Unsigned wrap-around is harmless, as 2^48 divides 2^64.
        for (int i = 0; i < 6; ++i)
            inverse = (inverse * (2 - multiplier * inverse)) & mask;
        const auto bits = (std::uint64_t) ((double) x * 4294967296.0);
        const std::uint64_t after = bits << 16;
        // Undoes one step of state * multiplier + 11. For x = 0.5 the upper bits are 2^31 and the
        // wanted state is 2^47, so the seed is (2^47 - 11) * inverse modulo 2^48, and the first
        // draw steps from there to 2^47.
        juce::Random r ((juce::int64) (((after - 11) * inverse) & mask));
        return r;
    }

    // Members are destroyed in reverse order, so the processor goes before the folder that holds
    // its stem file.
    test::TempFolder folder;
    OstrelAudioProcessor processor;
    juce::File file;
};

// What an undo does not restore: the playhead stays where the track is, and reading a "Stem" tree sets every
// LFO's last output to 0.
std::set<std::string> makeRunState()
{
    std::set<std::string> keys { "playheadNorm" };
    for (int id = 0; id < numStemControls; ++id)
        keys.insert (test::lfoKey (id, "output"));
    return keys;
}
const std::set<std::string> runState = makeRunState();

// Compares what an undo restores. The "Stem" tree holds only the active FX slots, so the types and amounts of
// slots past the count are not part of it.
void expectRestored (const test::StemSnapshot& actual, const test::StemSnapshot& expected, const std::string& context)
{
    auto ignore = runState;
    // The count comes from the expected snapshot and numFxSlots itself is still compared, so a
    // wrongly restored count fails rather than widening what is ignored. With 3 active slots,
    // slots 3 to 7 are skipped.
    for (int i = std::clamp ((int) expected.at ("numFxSlots"), 1, 8); i < 8; ++i)
    {
        ignore.insert ("fxType" + std::to_string (i));
        ignore.insert ("fxAmount" + std::to_string (i));
    }
    test::expectSnapshot (actual, expected, context, ignore);
}
} // namespace

TEST_F (RandomizeFixture, TwentyFiveRollsKeepTwentyFourUndos)
{
    addStems (2);
    std::vector<std::vector<test::StemSnapshot>> beforeRoll;
    const auto generation = processor.paramsGeneration.load();
    for (int i = 0; i < 25; ++i)
    {
        // beforeRoll[i] is the state just before roll i, counted from 0. The stack keeps 24
        // entries, so the one for roll 0 is dropped and undoing can go back no further than
        // beforeRoll[1].
        beforeRoll.push_back (captureAll());
        processor.randomizeStems (true, AllStyles);
    }
    EXPECT_EQ (processor.randomizeUndoStack.size(), 24u);
    EXPECT_EQ (processor.paramsGeneration.load(), generation + 25);

    for (int i = 24; i >= 1; --i)
    {
        ASSERT_TRUE (processor.undoRandomize());
        const auto now = captureAll();
        for (size_t s = 0; s < now.size(); ++s)
            expectRestored (now[s], beforeRoll[(size_t) i][s], "undo to before roll " + std::to_string (i));
    }
    EXPECT_FALSE (processor.undoRandomize());
    // 25 rolls and 24 successful undos each add one; the refused undo adds nothing.
    EXPECT_EQ (processor.paramsGeneration.load(), generation + 49);
}

TEST_F (RandomizeFixture, UndoKeepsThePlayheadWhereItIs)
{
    addStems (1);
    auto stem = processor.getStem (0);
    processor.randomizeStems (false, Experimental);
    // Moved after the roll, so an undo that restored the old playhead would be caught. 0.8125 is
    // 13/16, exact in binary, which allows the exact comparison.
    stem->playheadNorm = 0.8125;
    ASSERT_TRUE (processor.undoRandomize());
    EXPECT_DOUBLE_EQ (stem->playheadNorm, 0.8125);
}

TEST_F (RandomizeFixture, UndoFollowsStemsThatMovedOrWentAway)
{
    addStems (3);
    const auto before = captureAll(); // stems with ids a, b, c in this order
    processor.randomizeStems (true, RhythmicTextural);

    processor.removeStem (0);      // b, c
    ASSERT_TRUE (processor.moveStem (0, 1)); // c, b
    ASSERT_TRUE (processor.addStemFromFile (file)); // c, b, d
    test::primeStem (*processor.getStem (2), 7);
    const auto added = test::captureStem (*processor.getStem (2));

    // Undo must find stems by identity, not position: c now sits at index 0 but gets before[2],
    // where matching by index would give it the settings of a. The removed stem is passed over,
    // and d, which the roll never saw, keeps its values.
    ASSERT_TRUE (processor.undoRandomize());
    expectRestored (test::captureStem (*processor.getStem (0)), before[2], "c");
    expectRestored (test::captureStem (*processor.getStem (1)), before[1], "b");
    test::expectSnapshot (test::captureStem (*processor.getStem (2)), added, "a stem added after the roll");
}

TEST_F (RandomizeFixture, EveryModuleLockedDoesNothing)
{
    addStems (2);
    const auto before = captureAll();
    const auto generation = processor.paramsGeneration.load();
    // Seven bits, one for each module. With all of them set a roll has to stop before it pushes an
    // undo entry or bumps the generation, or the user would get undo steps that change nothing.
    processor.randLockedMods = 0x7F;
    for (const int flavor : { 0, 1, 2, 3, 4 })
    {
        processor.randomizeStems (true, (RandomizeFlavor) flavor);
        processor.randomizeStems (false, (RandomizeFlavor) flavor);
    }
    processor.randomizeWithCurrentSettings();
    EXPECT_TRUE (processor.randomizeUndoStack.empty());
    EXPECT_EQ (processor.paramsGeneration.load(), generation);
    const auto after = captureAll();
    for (size_t s = 0; s < after.size(); ++s)
        EXPECT_TRUE (test::changedKeys (before[s], after[s]).empty()) << s;
    EXPECT_FALSE (processor.undoRandomize());
}

TEST_F (RandomizeFixture, OneFreeModuleStillRolls)
{
    addStems (2);
    for (int i = 0; i < 2; ++i)
    {
        auto s = processor.getStem (i);
        s->noiseEnabled = true;
        s->noiseLevel = 0.99f;
    }
    const auto before = captureAll();
    // Leaves only the seventh bit, 0x40, clear, which frees the noise module.
    processor.randLockedMods = 0x3F;
    processor.randomizeStems (true, AmbientCloud);
    EXPECT_EQ (processor.randomizeUndoStack.size(), 1u);

    const auto after = captureAll();
    for (size_t s = 0; s < after.size(); ++s)
    {
        const auto changed = test::changedKeys (before[s], after[s]);
        EXPECT_FALSE (changed.empty()) << s;
        for (const auto& key : changed)
        {
            // Allowed changes are keys that begin with "noise" or "order", and the enabled flag
            // and last output of LFOs 22 to 25. rfind with position 0 is a starts-with test. Any
            // other key means that a locked module was touched.
            bool noiseLfo = false;
            for (const int id : { 22, 23, 24, 25 })
                noiseLfo = noiseLfo || key == test::lfoKey (id, "enabled") || key == test::lfoKey (id, "output");
            EXPECT_TRUE (key.rfind ("noise", 0) == 0 || key.rfind ("order", 0) == 0 || noiseLfo)
                << "only the noise module may change, not " << key;
        }
    }
}

TEST_F (RandomizeFixture, AllStylesIsResolvedOnceWithOneDraw)
{
    struct Case { float draw; RandomizeFlavor style; };
    // One draw picks the style. The pair 0.4375 and 0.44 sits on either side of the switch from
    // ambient to experimental, so a small shift of that limit fails here.
    const Case cases[] { { 0.5f, Experimental }, { 0.44f, Experimental }, { 0.74f, RhythmicTextural },
                         { 0.4375f, AmbientCloud } };
    addStems (3);
    processor.setSelectedStem (1);
    for (const auto& c : cases)
    {
        auto crafted = randomWhoseNextFloatIs (c.draw);
        // The copy makes the same draws as the processor will. Its first nextFloat stands for the
        // style draw, which leaves it where the rack roll must begin.
        auto check = crafted;
        ASSERT_EQ (check.nextFloat(), c.draw) << "the crafted generator";

        for (int i = 0; i < 3; ++i)
            test::primeStem (*processor.getStem (i), 40 + i);
        const auto others = captureAll();

        auto selected = processor.getStem (1);
        // The twin is a second stem with the same audio and the same priming, seed 41 being 40 + 1
        // for stem 1. It is rolled directly with the expected style and serves as the reference
        // for the processor's result.
        StemSlot twin (selected->sourceFile, selected->sampleBuffer, selected->fileSampleRate, selected->stemId);
        test::primeStem (twin, 41);
        twin.playheadNorm = selected->playheadNorm;
        twin.rootKey = selected->rootKey.load();
        twin.regionStart = selected->regionStart.load();
        twin.regionEnd = selected->regionEnd.load();

        processor.random = crafted;
        processor.randomizeStems (false, AllStyles);

        const RandomizeLocks locks { false, processor.randLockDryWet.load(), processor.randLockOctave.load(), 0 };
        twin.randomizeRack (c.style, check, locks);
        test::expectSnapshot (test::captureStem (*selected), test::captureStem (twin), "draw " + std::to_string (c.draw));
        // Equal next values show that both generators made the same number of draws; a second
        // style draw would put the processor one ahead.
        EXPECT_EQ (processor.random.nextInt(), check.nextInt()) << "no further draw for the style";
        for (const int i : { 0, 2 })
            EXPECT_TRUE (test::changedKeys (others[(size_t) i], test::captureStem (*processor.getStem (i))).empty());
    }
}

TEST_F (RandomizeFixture, CurrentSettingsUseScopeAndClampedFlavor)
{
    addStems (2);
    processor.randScopeAll = true;
    processor.randFlavor = 9; // clamps to all styles
    const auto before = captureAll();
    processor.randomizeWithCurrentSettings();
    auto after = captureAll();
    EXPECT_FALSE (test::changedKeys (before[0], after[0]).empty());
    EXPECT_FALSE (test::changedKeys (before[1], after[1]).empty());

    processor.randScopeAll = false;
    processor.setSelectedStem (0);
    processor.randFlavor = -2; // clamps to the ambient style
    // Captured afresh because the first roll changed both stems. Now only the selected stem 0 may
    // differ.
    const auto second = captureAll();
    processor.randomizeWithCurrentSettings();
    after = captureAll();
    EXPECT_FALSE (test::changedKeys (second[0], after[0]).empty());
    EXPECT_TRUE (test::changedKeys (second[1], after[1]).empty());
    EXPECT_EQ (processor.randomizeUndoStack.size(), 2u);
}

TEST_F (RandomizeFixture, ModuleRollPushesUndoAndHonoursLocks)
{
    addStems (2);
    processor.randLockVolGain = true;
    auto stem = processor.getStem (1);
    const auto before = captureAll();
    const auto generation = processor.paramsGeneration.load();

    processor.randomizeModule (1, PitchAndMix, AmbientCloud);
    EXPECT_EQ (processor.randomizeUndoStack.size(), 1u);
    EXPECT_EQ (processor.paramsGeneration.load(), generation + 1);
    const auto after = test::captureStem (*stem);
    EXPECT_EQ (after.at ("volume"), before[1].at ("volume"));
    EXPECT_EQ (after.at ("inputGainDb"), before[1].at ("inputGainDb"));
    EXPECT_EQ (after.at ("pitchEnabled"), 1.0);
    EXPECT_TRUE (test::changedKeys (before[0], test::captureStem (*processor.getStem (0))).empty());

    // An index past the end is ignored before anything is recorded, so neither the stack nor the
    // generation moves.
    processor.randomizeModule (5, GrainEngine, AmbientCloud); // no such stem
    EXPECT_EQ (processor.randomizeUndoStack.size(), 1u);
    EXPECT_EQ (processor.paramsGeneration.load(), generation + 1);

    ASSERT_TRUE (processor.undoRandomize());
    expectRestored (test::captureStem (*stem), before[1], "module undo");
}

TEST_F (RandomizeFixture, EmptyListRollsNothing)
{
    processor.randomizeStems (true, AmbientCloud);
    processor.randomizeWithCurrentSettings();
    EXPECT_TRUE (processor.randomizeUndoStack.empty());
    EXPECT_FALSE (processor.undoRandomize());
}

//==============================================================================
TEST_F (RandomizeFixture, ModuleClipboardAcrossStems)
{
    addStems (4);
    EXPECT_FALSE (processor.clipboardHasModule (GrainEngine));
    EXPECT_FALSE (processor.pasteModuleFromClipboard (0));

    processor.copyModuleToClipboard (2, AnalogFilter);
    EXPECT_TRUE (processor.clipboardHasModule (AnalogFilter));
    EXPECT_FALSE (processor.clipboardHasModule (Movement));
    // The clipboard holds one module at a time, and a copy from a missing stem must not clear it.
    processor.copyModuleToClipboard (9, Movement); // no such stem: the clipboard stays
    EXPECT_TRUE (processor.clipboardHasModule (AnalogFilter));

    const auto generation = processor.paramsGeneration.load();
    EXPECT_TRUE (processor.pasteModuleFromClipboard (0));
    EXPECT_FALSE (processor.pasteModuleFromClipboard (7));
    const auto source = test::captureStem (*processor.getStem (2));
    EXPECT_NEAR (test::captureStem (*processor.getStem (0)).at ("filterCutoff"), source.at ("filterCutoff"), 1e-6);

    // Taken after the paste, so the differences below come from applyModuleToAllStems alone. The
    // source stem must come through unchanged.
    const auto before = captureAll();
    processor.applyModuleToAllStems (1, Movement);
    const auto after = captureAll();
    const auto fromStem = before[1];
    EXPECT_TRUE (test::changedKeys (before[1], after[1]).empty());
    for (const size_t i : { 0u, 2u, 3u })
    {
        EXPECT_NEAR (after[i].at ("scanSpeed"), fromStem.at ("scanSpeed"), 1e-6) << i;
        EXPECT_NEAR (after[i].at ("stereoSpread"), fromStem.at ("stereoSpread"), 1e-6) << i;
    }

    const auto third = captureAll();
    // Copying a stem onto itself, or to index 8 with four stems, does nothing.
    processor.copyModuleToStem (3, 3, GrainEngine);
    processor.copyModuleToStem (3, 8, GrainEngine);
    EXPECT_TRUE (test::changedKeys (third[3], test::captureStem (*processor.getStem (3))).empty());
    processor.copyModuleToStem (3, 0, GrainEngine);
    EXPECT_NEAR (test::captureStem (*processor.getStem (0)).at ("grainAmount"), third[3].at ("grainAmount"), 1e-6);

    EXPECT_TRUE (processor.randomizeUndoStack.empty());
    // Pastes and copies, unlike rolls, leave no undo entry and do not bump the generation.
    EXPECT_EQ (processor.paramsGeneration.load(), generation);
}

TEST_F (RandomizeFixture, RackClipboardAcrossStems)
{
    addStems (3);
    EXPECT_FALSE (processor.pasteTrackRackFromClipboard (0));
    processor.getStem (1)->setCustomName ("Low Drone");
    processor.copyTrackRackToClipboard (1);
    // The name shown is the custom one if set, otherwise the file name, as the second copy shows.
    EXPECT_EQ (processor.rackClipboardSourceName, juce::String ("Low Drone"));
    processor.copyTrackRackToClipboard (2);
    EXPECT_EQ (processor.rackClipboardSourceName, juce::String ("tone.wav"));

    const auto before = captureAll();
    EXPECT_TRUE (processor.pasteTrackRackFromClipboard (0));
    EXPECT_NEAR (test::captureStem (*processor.getStem (0)).at ("grainJitter"), before[2].at ("grainJitter"), 1e-6);

    // Stem 0 already carries the rack of stem 2, so passing it on to stem 1 must still match
    // before[2].
    processor.copyTrackRackToStem (0, 1);
    EXPECT_NEAR (test::captureStem (*processor.getStem (1)).at ("noiseShape"), before[2].at ("noiseShape"), 1e-6);

    // Stems 0 and 1 already hold the old rack of stem 2. Without new values in the source, the
    // checks below would pass even if nothing were applied.
    test::primeStem (*processor.getStem (2), 77);
    const auto fromStem = test::captureStem (*processor.getStem (2));
    processor.applyTrackRackToAllStems (2);
    for (const int i : { 0, 1 })
    {
        const auto s = test::captureStem (*processor.getStem (i));
        EXPECT_NEAR (s.at ("filterDrive"), fromStem.at ("filterDrive"), 1e-6) << i;
        EXPECT_EQ (s.at ("loopMode"), fromStem.at ("loopMode")) << i;
    }
    EXPECT_TRUE (processor.randomizeUndoStack.empty());
}
