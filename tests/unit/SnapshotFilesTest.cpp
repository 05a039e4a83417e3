/*
 * Checks how a processor saves, loads, reverts, resets and steps through whole sessions on disk.
 * Most tests build a Fixture, change public fields of the processor directly, run one file
 * operation, then compare the serialised state from test::stateOf with the bytes on disk and look
 * at the bookkeeping around it: current session file, factory index, preset tempo and clean point.
 * Failing operations are checked the same way, expecting that bookkeeping to stay put. Tests that
 * use the presets folder create a test::ScopedHome before asking for it, because the folder is
 * looked up below that home. The session-file hook is a global shared by all tests, so a test that
 * replaces it has to put it back.
 */
#include "processor/PluginProcessor.h"

#include "MidiTestSupport.h"
#include "SessionTestSupport.h"
#include "StemSnapshot.h"
#include "standalone/StandaloneHooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ostrel;

namespace
{
// A processor with two edited stems and a mapping, and the folder its stem files live in.
struct Fixture
{
    explicit Fixture (bool standalone = false)
    {
        p = test::makeProcessor (standalone);
        for (int i = 0; i < 2; ++i)
        {
            // EXPECT rather than ASSERT, because the ASSERT macros return from the enclosing
            // function and cannot be used in a constructor. A failed add is recorded and the
            // construction goes on.
            EXPECT_TRUE (p->addStemFromFile (test::writeStemFile (folder.dir, "s" + juce::String (i) + ".wav")));
            test::primeStem (*p->getStem (i), 4 + i);
        }
        p->getStem (1)->setCustomName ("Second");
        // Differs from the 0.85 that newSession sets, so the two values cannot be confused in the
        // checks.
        p->masterVolume = 0.7f;
        test::addMapping (p->midiEngine, 0, 11, { 18, 1, 4 });
    }

    juce::File file (const juce::String& name) const { return folder.dir.getChildFile (name); }

    // Declared before p and therefore destroyed after it: the processor is gone before the folder
    // object's destructor runs.
    test::TempFolder folder;
    std::unique_ptr<OstrelAudioProcessor> p;
};

// Replaces the session-file hook for the life of the object and records its calls.
struct HookRecorder
{
    // The new hook captures this, so the recorder must stay at the address where it was built. The
    // previous hook is kept first; recorders that end in reverse order of creation each hand back
    // the hook they found.
    HookRecorder()
    {
        saved = standaloneSessionFileChanged;
        standaloneSessionFileChanged = [this] (const juce::File& f) { calls.add (f); };
    }
    ~HookRecorder() { standaloneSessionFileChanged = saved; }

    std::function<void (const juce::File&)> saved;
    juce::Array<juce::File> calls;
};
} // namespace

// Each case pairs the name passed to saveStateToFile with the name that must appear on disk. A
// missing extension is added, a different one is replaced, the right one in upper case is kept as
// typed, and missing parent folders are created.
TEST (SnapshotFiles, SaveNamesTheFileAndTakesTheCleanPoint)
{
    struct Case { const char* given; const char* written; };
    const Case cases[] { { "Song", "Song.ostrel" }, { "Song.txt", "Song.ostrel" }, { "Song.OSTREL", "Song.OSTREL" },
                         { "new/folder/Deep", "new/folder/Deep.ostrel" } };

    for (const auto& c : cases)
    {
        // A fresh folder for each case: "Song" and "Song.txt" both end up as Song.ostrel, so a
        // file left by the first would otherwise satisfy the check of the second.
        Fixture f;
        f.p->internalBpm = 93.0f;
        // A value other than -1, so that the reset by the save shows up below.
        f.p->factoryPresetIdx = 4;
        // Taken before the save, because the file has to hold the state as it stood when the save
        // was asked for. The savedState check further down compares with the state after the save
        // instead.
        const auto expected = test::stateOf (*f.p);
        ASSERT_TRUE (f.p->saveStateToFile (f.file (c.given))) << c.given;

        const auto target = f.file (c.written);
        EXPECT_TRUE (target.existsAsFile()) << c.given;
        EXPECT_EQ (test::bytesOf (target), expected) << c.given;
        EXPECT_EQ (f.p->getCurrentSessionFile(), target);
        // The save turns the current tempo into the preset tempo, the one revertToPresetBpm goes
        // back to.
        EXPECT_FLOAT_EQ (f.p->presetBpm, 93.0f);
        EXPECT_EQ (f.p->factoryPresetIdx, -1);
        EXPECT_FALSE (f.p->isDirty());
        EXPECT_EQ (f.p->savedState, test::stateOf (*f.p));
        if (juce::String (c.given) == "Song.txt")
        {
            // The extension is replaced, not ignored: no second file appears under the name that
            // was given.
            EXPECT_FALSE (f.file ("Song.txt").exists());
        }
    }
}

// The first save provides a session file, a clean point and a preset tempo; the edits after it
// make the session dirty. The three targets then fail for different reasons: an empty path, a
// parent that is a plain file, and a name already taken by a folder. After each one the processor
// must still look as it did after the edits.
TEST (SnapshotFiles, FailedSaveChangesNothing)
{
    Fixture f;
    const auto previous = f.file ("prev.ostrel");
    ASSERT_TRUE (f.p->saveStateToFile (previous));
    f.p->internalBpm = 140.0f;
    f.p->getStem (0)->volume = 0.1f;
    const auto cleanBefore = f.p->cleanText;

    const auto blocker = f.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    ASSERT_TRUE (f.file ("dir.ostrel").createDirectory());

    for (const auto& target : { juce::File(), blocker.getChildFile ("x.ostrel"), f.file ("dir.ostrel") })
    {
        EXPECT_FALSE (f.p->saveStateToFile (target)) << target.getFullPathName();
        EXPECT_EQ (f.p->getCurrentSessionFile(), previous);
        // The tempo of the first save, not the 140 set since. Taking over the tempo before the
        // write has succeeded would break this.
        EXPECT_FLOAT_EQ (f.p->presetBpm, 120.0f);
        EXPECT_EQ (f.p->cleanText, cleanBefore);
        EXPECT_TRUE (f.p->isDirty());
    }
    // The folder in the way is still there, so the save did not delete its target to make room.
    EXPECT_TRUE (f.file ("dir.ostrel").isDirectory());
}

TEST (SnapshotFiles, SaveReplacesTheWholeFileAndLeavesNoTemporaryFile)
{
    Fixture f;
    const auto target = f.file ("big.ostrel");
    // A save that only wrote over the beginning of a longer file would leave 0x5a bytes at its
    // end, and the byte comparison below would fail.
    juce::MemoryBlock junk (200000);
    junk.fillWith (0x5a);
    ASSERT_TRUE (target.replaceWithData (junk.getData(), junk.getSize()));

    ASSERT_TRUE (f.p->saveStateToFile (target));
    EXPECT_EQ (test::bytesOf (target), test::stateOf (*f.p));

    juce::StringArray names;
    // Lists folders as well as files, so anything a save leaves next to its target shows up in the
    // joined names. The names are sorted because a directory listing has no guaranteed order.
    for (const auto& entry : f.folder.dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (entry.getFileName());
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), juce::String ("big.ostrel,s0.wav,s1.wav"));
}

// Saves from one processor and loads into another, so that nothing found after the load can be a
// leftover of the first.
TEST (SnapshotFiles, LoadRestoresAndBecomesTheSessionFile)
{
    Fixture f;
    f.p->internalBpm = 88.0f;
    const auto file = f.file ("session.ostrel");
    ASSERT_TRUE (f.p->saveStateToFile (file));

    auto q = test::makeProcessor();
    // An undo entry and a factory index that belong to the session being replaced. The load must
    // drop both: undoing into a session that is no longer open would make no sense.
    q->randomizeUndoStack.push_back (juce::ValueTree ("RandomizeUndo"));
    q->factoryPresetIdx = 3;
    ASSERT_TRUE (q->loadStateFromFile (file));

    // An ASSERT, because the lines below dereference stems 0 and 1 and getStem gives null for an
    // index past the end.
    ASSERT_EQ (q->getNumStems(), 2);
    EXPECT_EQ (q->getStem (1)->getCustomName(), juce::String ("Second"));
    EXPECT_FLOAT_EQ (q->getStem (0)->grainAmount.load(), f.p->getStem (0)->grainAmount.load());
    EXPECT_FLOAT_EQ (q->masterVolume.load(), 0.7f);
    EXPECT_EQ (q->midiEngine.getNumMappings(), 1);
    EXPECT_EQ (q->getCurrentSessionFile(), file);
    EXPECT_EQ (q->factoryPresetIdx, -1);
    EXPECT_TRUE (q->randomizeUndoStack.empty());
    // No tempo was set by hand in q, so the file's 88 becomes both the running and the preset
    // tempo.
    EXPECT_FLOAT_EQ (q->internalBpm.load(), 88.0f);
    EXPECT_FLOAT_EQ (q->presetBpm, 88.0f);
    EXPECT_FALSE (q->isDirty());
    // A full round trip: saving q now would give the same bytes as the file it came from, which
    // also covers the fields not checked one by one above.
    EXPECT_EQ (test::stateOf (*q), test::bytesOf (file));
}

// Offers loadStateFromFile seven things that are not sessions and expects each to be refused
// before anything changes. The processor has an open session file and an unsaved edit, so a load
// that cleared or half applied the state would be noticed.
TEST (SnapshotFiles, FilesThatAreNotSessionsAreRefused)
{
    Fixture f;
    const auto current = f.file ("current.ostrel");
    ASSERT_TRUE (f.p->saveStateToFile (current));
    f.p->getStem (0)->volume = 0.3f; // unsaved edit
    // Includes the unsaved volume of 0.3, whereas cleanText still describes the state of the last
    // save. The two must survive a refused load separately.
    const auto stateBefore = test::stateOf (*f.p);
    const auto cleanBefore = f.p->cleanText;
    // The counter moves when the stem list is changed, so an equal value shows that the list was
    // not even rebuilt with the same content.
    const auto generation = f.p->stemsGeneration.load();

    const auto empty = f.file ("empty.ostrel");
    ASSERT_TRUE (empty.create());
    const auto garbage = f.file ("garbage.ostrel");
    ASSERT_TRUE (garbage.replaceWithText ("this is someone's notes, not a session"));
    const auto foreign = f.file ("foreign.ostrel");
    {
        juce::MemoryBlock block;
        // A correctly packed binary XML block; only the name of its root element tells that it is
        // not a session.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherProduct"), block);
        ASSERT_TRUE (foreign.replaceWithData (block.getData(), block.getSize()));
    }
    const auto truncated = f.file ("truncated.ostrel");
    {
        const auto whole = test::bytesOf (current);
        // Cuts the last 30 bytes, so the file begins like a real session and the end of its XML
        // text is missing.
        ASSERT_TRUE (truncated.replaceWithData (whole.getData(), whole.getSize() - 30));
    }
    const auto pipe = f.file ("pipe.ostrel");
    // Opening a pipe for reading blocks until somebody opens it for writing. A load that opened
    // this one would hang the test instead of failing, so the kind of file has to be checked
    // first.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = f.file ("folder.ostrel");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : { f.file ("missing.ostrel"), empty, garbage, foreign, truncated, pipe, folder })
    {
        EXPECT_FALSE (f.p->loadStateFromFile (file)) << file.getFileName();
        EXPECT_EQ (f.p->getCurrentSessionFile(), current) << file.getFileName();
        EXPECT_EQ (f.p->cleanText, cleanBefore) << file.getFileName();
        EXPECT_EQ (f.p->stemsGeneration.load(), generation) << file.getFileName();
        EXPECT_EQ (test::stateOf (*f.p), stateBefore) << file.getFileName();
    }

    // A later save goes to the real session file, and the refused file is untouched.
    ASSERT_TRUE (f.p->saveStateToFile (f.p->getCurrentSessionFile()));
    EXPECT_EQ (garbage.loadFileAsString(), juce::String ("this is someone's notes, not a session"));
    EXPECT_EQ (test::bytesOf (current), test::stateOf (*f.p));
}

// The file holds 90 with host sync on, and the loading processor was set to 100 by hand. The
// running tempo stays at 100 while the preset tempo becomes 90, in the plug-in and in the
// standalone program alike; only the host sync switch is treated differently.
TEST (SnapshotFiles, LoadKeepsAHandSetTempo)
{
    for (const bool standalone : { true, false })
    {
        Fixture f (standalone);
        f.p->internalBpm = 90.0f;
        f.p->hostTempoSync = true;
        const auto file = f.file ("at90.ostrel");
        ASSERT_TRUE (f.p->saveStateToFile (file));

        auto q = test::makeProcessor (standalone);
        q->setInternalBpm (100.0f, true); // in a plug-in this also stops following the host tempo
        ASSERT_TRUE (q->loadStateFromFile (file));
        EXPECT_FLOAT_EQ (q->internalBpm.load(), 100.0f) << standalone;
        EXPECT_FLOAT_EQ (q->presetBpm, 90.0f) << standalone;
        EXPECT_TRUE (q->bpmSetByUser.load()) << standalone;
        EXPECT_FLOAT_EQ (q->effectiveBpm.load(), 100.0f) << standalone;
        // The hand-set tempo switched host sync off in the plug-in and the load leaves it off,
        // while the standalone program takes the file's true. The expected value is therefore
        // equal to the loop variable.
        EXPECT_EQ (q->hostTempoSync.load(), standalone) << standalone; // the file's switch only in the standalone

        // Gives up the hand-set tempo: 100 goes back to the file's 90 and the flag is cleared.
        q->revertToPresetBpm();
        EXPECT_FLOAT_EQ (q->internalBpm.load(), 90.0f);
        EXPECT_FALSE (q->bpmSetByUser.load());
    }

    // Without a hand-set tempo the file's tempo is taken.
    Fixture f;
    f.p->internalBpm = 90.0f;
    ASSERT_TRUE (f.p->saveStateToFile (f.file ("a.ostrel")));
    auto q = test::makeProcessor();
    // Assigned directly, not through setInternalBpm, so bpmSetByUser stays false and the load may
    // replace 131 with 90.
    q->internalBpm = 131.0f;
    ASSERT_TRUE (q->loadStateFromFile (f.file ("a.ostrel")));
    EXPECT_FLOAT_EQ (q->internalBpm.load(), 90.0f);
    EXPECT_FALSE (q->bpmSetByUser.load());
}

// A successful save and a successful load each report the file once, a failed load reports
// nothing, and a processor built as a plug-in stays silent throughout.
TEST (SnapshotFiles, SessionFileHookOnlyInTheStandaloneProgram)
{
    for (const bool standalone : { false, true })
    {
        Fixture f (standalone);
        // Created after the fixture, so calls made while the processor is being built would not be
        // counted.
        HookRecorder hook;
        const auto file = f.file ("hooked.ostrel");
        ASSERT_TRUE (f.p->saveStateToFile (file));
        ASSERT_TRUE (f.p->loadStateFromFile (file));
        EXPECT_FALSE (f.p->loadStateFromFile (f.file ("nothing.ostrel")));

        if (standalone)
        {
            ASSERT_EQ (hook.calls.size(), 2);
            EXPECT_EQ (hook.calls[0], file);
            EXPECT_EQ (hook.calls[1], file);
        }
        else
        {
            EXPECT_TRUE (hook.calls.isEmpty());
        }
    }

    // Unset hooks are skipped.
    const auto saved = standaloneSessionFileChanged;
    standaloneSessionFileChanged = nullptr;
    Fixture f (true);
    // Calling an empty std::function throws, so the save has to test the hook first. EXPECT is
    // used because an ASSERT would return before the hook is restored, and later tests would run
    // without it.
    EXPECT_TRUE (f.p->saveStateToFile (f.file ("nohook.ostrel")));
    standaloneSessionFileChanged = saved;
}

// Covers where the presets folder lies and what copyOldPresets brings over: files with the session
// extension in either letter case, directly in the old folder, unless the new folder already has
// one of that name. It copies and does not move.
TEST (SnapshotFiles, PresetsFolderAndOldPresets)
{
    test::ScopedHome home;
    const auto folder = OstrelAudioProcessor::getPresetsFolder();
    EXPECT_EQ (folder, home.music().getChildFile ("Ostrel/Silt Harbor/Presets"));
    EXPECT_TRUE (folder.isDirectory());

    const auto old = home.music().getChildFile ("Ostrel/Presets");
    // Creating "sub" also creates the old folder above it, which the writes below need.
    ASSERT_TRUE (old.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (old.getChildFile ("a.ostrel").replaceWithText ("old a"));
    ASSERT_TRUE (old.getChildFile ("b.OSTREL").replaceWithText ("old b"));
    ASSERT_TRUE (old.getChildFile ("c.txt").replaceWithText ("old c"));
    ASSERT_TRUE (old.getChildFile ("sub/d.ostrel").replaceWithText ("old d"));
    ASSERT_TRUE (folder.getChildFile ("a.ostrel").replaceWithText ("new a"));

    OstrelAudioProcessor::copyOldPresets (old, folder);
    // On a name clash the newer folder wins; a user's current preset is not overwritten by an old
    // one.
    EXPECT_EQ (folder.getChildFile ("a.ostrel").loadFileAsString(), juce::String ("new a"));
    EXPECT_EQ (folder.getChildFile ("b.OSTREL").loadFileAsString(), juce::String ("old b"));
    EXPECT_FALSE (folder.getChildFile ("c.txt").exists());
    EXPECT_FALSE (folder.getChildFile ("d.ostrel").exists());
    EXPECT_EQ (old.getChildFile ("a.ostrel").loadFileAsString(), juce::String ("old a"));
    // The originals a, b, c and sub/d are all still there.
    EXPECT_EQ (old.findChildFiles (juce::File::findFiles, true, "*").size(), 4);
}

// The files contain only "x", so the listing goes by name and does not look inside. The other
// extension, the name without one and the folder called e.ostrel are left out.
TEST (SnapshotFiles, UserPresetListIgnoresCase)
{
    auto p = test::makeProcessor();
    test::ScopedHome home;
    const auto folder = OstrelAudioProcessor::getPresetsFolder();
    for (auto name : { "Z.ostrel", "c.OSTREL", "B.ostrel", "a.ostrel", "d.txt", "noext" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("e.ostrel").createDirectory());

    juce::StringArray names;
    for (const auto& file : p->getUserPresetFiles())
        names.add (file.getFileName());
    // A sort that respects case would put the capitals first: B, Z, a, c.
    EXPECT_EQ (names.joinIntoString (","), juce::String ("a.ostrel,B.ostrel,c.OSTREL,Z.ostrel"));
}
// Going back uses the session file while it exists and the state kept in memory by the last save
// or load once it does not. Both ways must restore the same bytes and leave the session clean.
TEST (SnapshotFiles, RevertSession)
{
    Fixture f;
    const auto file = f.file ("rev.ostrel");
    ASSERT_TRUE (f.p->saveStateToFile (file));
    const auto saved = test::stateOf (*f.p);

    f.p->getStem (0)->volume = 0.01f;
    f.p->masterTuningHz = 432.0f;
    ASSERT_TRUE (f.p->isDirty());
    ASSERT_TRUE (f.p->revertSession());
    EXPECT_EQ (test::stateOf (*f.p), saved);
    EXPECT_FALSE (f.p->isDirty());

    // The file was deleted on disk: the saved state block stands in.
    ASSERT_TRUE (file.deleteFile());
    f.p->getStem (1)->scatter = 0.99f;
    ASSERT_TRUE (f.p->revertSession());
    EXPECT_EQ (test::stateOf (*f.p), saved);
    EXPECT_FALSE (f.p->isDirty());

    // Nothing to go back to.
    auto q = test::makeProcessor();
    EXPECT_FALSE (q->revertSession());
}

// The session file's name without its extension comes first, then the name of the factory
// snapshot, then the starter name for an index outside the range. The path need not exist, because
// only its text is used.
TEST (SnapshotFiles, CurrentPresetName)
{
    auto p = test::makeProcessor();
    p->factoryPresetIdx = -1;
    EXPECT_EQ (p->getCurrentPresetName(), juce::String ("Starter Session"));
    p->factoryPresetIdx = 3;
    EXPECT_EQ (p->getCurrentPresetName(), juce::String ("Blade Runner Brass"));
    // One past the end: the factory indices run from 0 to 17, as the wrap in the stepping test
    // shows.
    p->factoryPresetIdx = 18;
    EXPECT_EQ (p->getCurrentPresetName(), juce::String ("Starter Session"));
    p->factoryPresetIdx = 3;
    p->currentSessionFile = juce::File ("/somewhere/My Song.ostrel");
    EXPECT_EQ (p->getCurrentPresetName(), juce::String ("My Song"));
}

// Treats the snapshots as one ring: factory indices 0 to 17, then the user files in list order.
// With a.ostrel and B.ostrel present these take positions 18 and 19 of 20, so a step from 19 wraps
// to 0 and a step of -2 from 19 lands on 17.
TEST (SnapshotFiles, StepThroughFactoryAndUserSnapshots)
{
    test::ScopedHome home;
    // Separate from the home folder, so a file saved here is not part of the user list.
    test::TempFolder outside;
    auto p = test::makeProcessor();
    ASSERT_TRUE (p->addStemFromFile (test::writeStemFile (outside.dir, "x.wav")));
    const auto elsewhere = outside.dir.getChildFile ("elsewhere.ostrel");
    ASSERT_TRUE (p->saveStateToFile (elsewhere));

    // Moves only the position and loads nothing, so a test can start from any place in the ring
    // whatever was open before.
    const auto atFactory = [&p] (int index)
    {
        p->currentSessionFile = juce::File();
        p->factoryPresetIdx = index;
    };

    // No user files: the factory snapshots wrap around.
    atFactory (17);
    EXPECT_TRUE (p->stepPreset (1));
    EXPECT_EQ (p->factoryPresetIdx, 0);
    EXPECT_EQ (p->getCurrentSessionFile(), juce::File());
    EXPECT_FALSE (p->isDirty());
    EXPECT_TRUE (p->stepPreset (-1));
    EXPECT_EQ (p->factoryPresetIdx, 17);

    // The factory index is still 17 here, but the file decides. It has no place in the ring, so a
    // step back goes to the last entry rather than to 16.
    p->currentSessionFile = elsewhere;
    EXPECT_TRUE (p->stepPreset (-1));
    EXPECT_EQ (p->factoryPresetIdx, 17);

    // With user files they follow the factory snapshots, in the list's order.
    const auto folder = OstrelAudioProcessor::getPresetsFolder();
    const auto a = folder.getChildFile ("a.ostrel"), b = folder.getChildFile ("B.ostrel");
    // Saved in the opposite order of the list, so the order expected below comes from sorting.
    // Each save also makes its file the current one, hence the atFactory call that follows.
    ASSERT_TRUE (p->saveStateToFile (b));
    ASSERT_TRUE (p->saveStateToFile (a));

    atFactory (17);
    EXPECT_TRUE (p->stepPreset (1));
    EXPECT_EQ (p->getCurrentSessionFile(), a);
    EXPECT_EQ (p->factoryPresetIdx, -1);
    EXPECT_TRUE (p->stepPreset (1));
    EXPECT_EQ (p->getCurrentSessionFile(), b);
    EXPECT_TRUE (p->stepPreset (1));
    EXPECT_EQ (p->factoryPresetIdx, 0);
    EXPECT_TRUE (p->stepPreset (-1));
    EXPECT_EQ (p->getCurrentSessionFile(), b);
    // A step may be larger than one: position 19 minus 2 is 17, passing over a.ostrel.
    EXPECT_TRUE (p->stepPreset (-2));
    EXPECT_EQ (p->factoryPresetIdx, 17);

    // A current file outside the presets folder has no position.
    p->currentSessionFile = elsewhere;
    p->factoryPresetIdx = -1;
    // From no position, a step forward enters the ring at its first entry and a step back at its
    // last.
    EXPECT_TRUE (p->stepPreset (1));
    EXPECT_EQ (p->factoryPresetIdx, 0);
    p->currentSessionFile = elsewhere;
    EXPECT_TRUE (p->stepPreset (-1));
    EXPECT_EQ (p->getCurrentSessionFile(), b);

    // A user file that is not a session: the step fails and the session stays.
    ASSERT_TRUE (a.replaceWithText ("not a session"));
    atFactory (17);
    EXPECT_FALSE (p->stepPreset (1));
    EXPECT_EQ (p->factoryPresetIdx, 17);
}

// There is no session file here, so the revert has to load factory snapshot 2 again and keep its
// index.
TEST (SnapshotFiles, RevertToTheFactorySnapshot)
{
    auto p = test::makeProcessor();
    ASSERT_TRUE (p->loadFactoryPreset (2));
    p->getStem (0)->volume = 0.05f;
    ASSERT_TRUE (p->isDirty());
    ASSERT_TRUE (p->revertSession());
    EXPECT_EQ (p->factoryPresetIdx, 2);
    EXPECT_FALSE (p->isDirty());
    EXPECT_NE (p->getStem (0)->volume.load(), 0.05f);
}

// Separates what belongs to a session from what belongs to the user's setup. Stems, mappings,
// tuning, volume, undo entries and the session name are reset, while learn mode, host sync,
// preview, the random flavour, the transport state and a hand-set tempo survive.
TEST (SnapshotFiles, NewSession)
{
    for (const bool standalone : { false, true })
    {
        Fixture f (standalone);
        HookRecorder hook;
        ASSERT_TRUE (f.p->saveStateToFile (f.file ("old.ostrel")));
        // In the standalone program the save above has already called the hook; only the call made
        // by newSession is of interest.
        hook.calls.clear();
        f.p->masterTuningHz = 432.0f;
        f.p->masterVolume = 0.3f;
        f.p->setInternalBpm (101.0f, true);
        f.p->hostSyncEnabled = false;
        f.p->previewPlay = true;
        f.p->randFlavor = 1;
        f.p->transportState = 2;
        f.p->randomizeUndoStack.push_back (juce::ValueTree ("RandomizeUndo"));
        f.p->midiEngine.toggleLearnMode();

        f.p->newSession();
        EXPECT_EQ (f.p->getCurrentSessionFile(), juce::File());
        EXPECT_EQ (f.p->factoryPresetIdx, -1);
        EXPECT_TRUE (f.p->randomizeUndoStack.empty());
        EXPECT_FLOAT_EQ (f.p->masterTuningHz.load(), 440.0f);
        EXPECT_FLOAT_EQ (f.p->masterVolume.load(), 0.85f);
        // The preset tempo returns to 120 although the running tempo stays at 101, so a later
        // revertToPresetBpm has somewhere to go.
        EXPECT_FLOAT_EQ (f.p->presetBpm, 120.0f);
        EXPECT_FLOAT_EQ (f.p->internalBpm.load(), 101.0f); // set by hand: kept
        EXPECT_EQ (f.p->midiEngine.getNumMappings(), 0);
        EXPECT_TRUE (f.p->midiEngine.isLearnMode());
        EXPECT_FALSE (f.p->hostSyncEnabled.load());
        EXPECT_TRUE (f.p->previewPlay.load());
        EXPECT_EQ (f.p->randFlavor.load(), 1);
        EXPECT_EQ (f.p->transportState.load(), 2);
        EXPECT_EQ (f.p->getNumStems(), 4); // the starter stems
        EXPECT_EQ (f.p->getCurrentPresetName(), juce::String ("Starter Session"));
        EXPECT_FALSE (f.p->isDirty());
        if (standalone)
        {
            ASSERT_EQ (hook.calls.size(), 1);
            // An empty file is how the hook learns that no session file is open any more.
            EXPECT_EQ (hook.calls[0], juce::File());
        }
        else
        {
            EXPECT_TRUE (hook.calls.isEmpty());
        }
    }

    // Without a hand-set tempo the tempo returns to 120.
    Fixture f;
    // Written straight to the fields, so bpmSetByUser stays false. With host sync off both values
    // have to come back to 120 through newSession itself.
    f.p->internalBpm = 77.0f;
    f.p->effectiveBpm = 77.0f;
    f.p->hostTempoSync = false; // a plug-in on its own tempo
    f.p->newSession();
    EXPECT_FLOAT_EQ (f.p->internalBpm.load(), 120.0f);
    EXPECT_FLOAT_EQ (f.p->effectiveBpm.load(), 120.0f);
}
