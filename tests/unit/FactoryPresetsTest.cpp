/*
 * Loads the built-in snapshots and the starter stems into a real OstrelAudioProcessor and reads
 * back its public fields. The constructor already loads snapshot 0, so each test starts from a
 * filled, clean session unless the stems folder is unusable. Expected names, tempos and levels are
 * held here as separate copies, so an accidental edit of the product's tables fails. Tests that
 * need an empty stems folder create ScopedTempHome before the processor, because the constructor
 * is what writes the stem files.
 */
#include "processor/PluginProcessor.h"
#include "processor/factory/FactoryPresets.h"
#include "processor/factory/FactoryStemSpecs.h"
#include "standalone/StandaloneHooks.h"

#include "FactoryTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using ostrel::test::ScopedTempHome;

namespace
{
// The rows below are filled by position. category is an index into factoryPresetCategoryNames.
struct Row
{
    const char* name;
    int category;
    float bpm, tuning, volume;
    int key;
    bool minor;
};

// The position in this table is the index that loadFactoryPreset takes. Later tests rely on it
// directly, for example 3 for the brass snapshot, 10 for 116 BPM and 14 for 122 BPM, so reordering
// the rows affects them too.
const Row rows[18] {
    { "Cathedral Choir Cloud", 0, 76, 440, 0.85f, 4, true },       { "Midnight Felt & Rain", 0, 72, 440, 0.86f, 0, false },
    { "Glacial Horizon", 0, 68, 440, 0.85f, 5, false },            { "Blade Runner Brass", 0, 80, 440, 0.84f, 2, true },
    { "Suspended Memory", 0, 74, 440, 0.85f, 7, false },           { "Deep Ocean Submersion", 0, 64, 440, 0.86f, 2, true },
    { "432 Hz Sanctuary", 0, 70, 432, 0.85f, 9, true },            { "Reverse Crystal Lattice", 1, 88, 440, 0.85f, 6, true },
    { "Disintegrating 16mm Reel", 1, 78, 440, 0.85f, 2, true },    { "Metallic Pendulum", 1, 84, 440, 0.84f, 9, true },
    { "Micro-Glitch Specimen", 1, 116, 440, 0.84f, 6, true },      { "Ghost Radio Transmission", 1, 82, 440, 0.85f, 4, true },
    { "Berlin School Sequencer", 2, 118, 440, 0.85f, 2, true },    { "Polyrhythmic Kalimba", 2, 114, 440, 0.85f, 2, true },
    { "Hypnotic Sidechain Cloud", 2, 122, 440, 0.85f, 0, true },   { "Chopper Pulse Engine", 2, 124, 440, 0.84f, 9, true },
    { "Syncopated Pluck Matrix", 2, 110, 440, 0.85f, 7, false },   { "Cinematic Tension Ostinato", 2, 128, 440, 0.85f, 6, true },
};

// Indexed by a stem spec's stemIndex, which is one less than the number in the name: entry 6 is
// the file that starts with 07.
const char* const stemFileNames[16] {
    "01 Warm Analog Pad (Dm).wav", "02 Felt Upright Piano (Cm).wav", "03 Vocal Formant Choir (Em).wav",
    "04 Plucked Harp Arpeggio (G).wav", "05 CS-80 Brass Swell (Dm).wav", "06 Bowed Tape Cello (A5).wav",
    "07 Glass Harmonics (F).wav", "08 Prepared Piano Impacts (F#m).wav", "09 Modal Vibraphone Bells (Am).wav",
    "10 Bowed Metal Resonance.wav", "11 Modular & Shortwave Blips (F#).wav", "12 Wooden Marimba Grid (Dm).wav",
    "13 Muted Synth Pluck Arp (Am).wav", "14 Syncopated Chord Stabs (Cm).wav", "15 Dusty Foley & Tape Clicks.wav",
    "16 Rain & Vinyl Air.wav",
};

// Lists the display names in slot order, so one comparison covers both the names and their order.
juce::StringArray stemNames (OstrelAudioProcessor& p)
{
    juce::StringArray names;
    for (int i = 0; i < p.getNumStems(); ++i)
        names.add (p.getStem (i)->getDisplayName());
    return names;
}

// Reports a playing host transport so that a plug-in instance renders.
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (100.0);
        info.setPpqPosition (ppq);
        return info;
    }
    // Position in quarter notes. Nothing here advances it; the test has to move it on after each
    // block.
    double ppq = 0.0;
};
} // namespace

TEST (FactoryPresets, TableMatchesTheMenu)
{
    // Stops the test on a wrong size, as the loop below would otherwise read past the end of a
    // shorter table.
    ASSERT_EQ (ostrel::factoryPresets.size(), 18u);
    for (size_t i = 0; i < 18; ++i)
    {
        const auto& p = ostrel::factoryPresets[i];
        EXPECT_STREQ (p.name, rows[i].name);
        EXPECT_EQ (p.category, rows[i].category);
        EXPECT_EQ (p.bpm, rows[i].bpm);
        EXPECT_EQ (p.tuningHz, rows[i].tuning);
        EXPECT_EQ (p.volume, rows[i].volume);
        EXPECT_EQ (p.keyRoot, rows[i].key);
        EXPECT_EQ (p.minor, rows[i].minor);
    }
    EXPECT_STREQ (ostrel::factoryPresetCategoryNames[0], "Ambient & Cinematic");
    EXPECT_STREQ (ostrel::factoryPresetCategoryNames[1], "Experimental & Textural");
    EXPECT_STREQ (ostrel::factoryPresetCategoryNames[2], "Rhythmic & Pulsing");
}

TEST (FactoryPresets, NewProcessorOpensOnCathedralChoirCloud)
{
    OstrelAudioProcessor p;
    EXPECT_EQ (p.factoryPresetIdx, 0);
    EXPECT_FALSE (p.isDirty());
    EXPECT_GT (p.stemsGeneration.load(), 1u);
    EXPECT_GT (p.paramsGeneration.load(), 1u);
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    EXPECT_EQ (p.getNumFactoryPresets(), 18);
    // These are the snapshot's track names, not the names of the files the stems were loaded from.
    EXPECT_EQ (stemNames (p), juce::StringArray ({ "Seraphim Choir", "Warm Sanctuary Pad", "Celestial Glass Halo",
                                                   "Pedal Cello Foundation" }));
    EXPECT_EQ (p.getCurrentPresetName(), juce::String ("Cathedral Choir Cloud"));
    EXPECT_FLOAT_EQ (p.internalBpm.load(), 76.0f);
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.85f);

    // As a plug-in with the host playing, the session sounds at once.
    PlayingHost host;
    p.setPlayHead (&host);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> out (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    bool finite = true;
    // 200 blocks of 512 samples are a little over two seconds at 48 kHz, enough for slow attacks
    // to be heard.
    for (int block = 0; block < 200; ++block)
    {
        out.clear();
        p.processBlock (out, midi);
        // Moves the transport by the length of one block in quarter notes: 512 / 48000 s at 100
        // BPM is about 0.0178.
        host.ppq += 512.0 / 48000.0 * 100.0 / 60.0;
        // Each sample is tested on its own because the peak cannot be trusted to show a NaN:
        // std::max keeps the old value when the comparison with NaN is false.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (out.getSample (ch, i));
        peak = std::max (peak, out.getMagnitude (0, 512));
    }
    // The processor holds only a pointer, and host is destroyed before p, so it is detached first.
    p.setPlayHead (nullptr);
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.01f);
}

// Every snapshot loads its master settings and its stems with the settings of their rows.
TEST (FactoryPresets, EverySnapshotLoadsItsRows)
{
    // One processor takes each snapshot in turn, so settings left over from the previous one would
    // show. Counting down makes the first load differ from snapshot 0, which the constructor has
    // already loaded.
    OstrelAudioProcessor p;
    for (int i = 17; i >= 0; --i)
    {
        SCOPED_TRACE (rows[i].name);
        const auto generation = p.paramsGeneration.load();
        ASSERT_TRUE (p.loadFactoryPreset (i));
        EXPECT_EQ (p.factoryPresetIdx, i);
        // A load counts as one change of parameters, however many values it sets.
        EXPECT_EQ (p.paramsGeneration.load(), generation + 1);
        EXPECT_FALSE (p.isDirty());
        EXPECT_EQ (p.selectedStemIndex.load(), 0);
        EXPECT_EQ (p.masterTuningHz.load(), rows[i].tuning);
        EXPECT_EQ (p.masterVolume.load(), rows[i].volume);
        EXPECT_EQ (p.presetBpm, rows[i].bpm);
        EXPECT_EQ (p.internalBpm.load(), rows[i].bpm);

        // The specs come from the product itself. This part shows that loading applies them to the
        // stems, not that their values are right.
        const auto stemSpecs = ostrel::buildFactoryPresetStems (i);
        ASSERT_EQ (p.getNumStems(), (int) stemSpecs.size());
        for (int k = 0; k < p.getNumStems(); ++k)
        {
            const auto& stemSpec = stemSpecs[(size_t) k];
            const auto stem = p.getStem (k);
            SCOPED_TRACE (stemSpec.trackName);
            // Ids start at three times the snapshot index, so snapshot 0 uses 0 to 3 and snapshot
            // 1 begins at 3. They tell stems apart within one session, not across snapshots.
            EXPECT_EQ (stem->stemId, 3 * i + k);
            EXPECT_EQ (stem->getDisplayName(), juce::String (stemSpec.trackName));
            EXPECT_EQ (stem->sourceFile.getFileName(), juce::String (stemFileNames[stemSpec.stemIndex]));
            EXPECT_EQ (stem->volume.load(), stemSpec.volume);
            EXPECT_EQ (stem->targetKey.load(), stemSpec.targetKey);
            EXPECT_EQ (stem->octave.load(), stemSpec.octave);
            // Detune is limited on loading: a spec of 2 cents arrives as 1.5.
            EXPECT_EQ (stem->detuneCents.load(), std::clamp (stemSpec.detuneCents, -1.5f, 1.5f));
            EXPECT_EQ (stem->grainTempoSync.load(), stemSpec.grainTempoSync);
            EXPECT_EQ (stem->grainSpeed.load(), stemSpec.grainSpeed);
            EXPECT_EQ (stem->loopMode.load(), stemSpec.loopMode);
            EXPECT_EQ (stem->filterMode.load(), stemSpec.filterMode);
            EXPECT_EQ (stem->noiseEnabled.load(), stemSpec.noiseEnabled);
            // A negative root means the file has no fixed key, and the key detected from its audio
            // is used.
            const int root = ostrel::factoryStemRootKey (stemSpec.stemIndex);
            EXPECT_EQ (stem->rootKey.load(), root >= 0 ? root : stem->detectedKey.root);
            EXPECT_EQ (stem->numFxSlots.load(), 4);
            for (size_t s = 0; s < 4; ++s)
                EXPECT_EQ (stem->fxTypes[s].load(), stemSpec.fx[s].type);

            // Counting the enabled ones as well catches an LFO that is on without being listed,
            // which the loop over the spec would miss.
            int enabled = 0;
            for (const auto& lfo : stem->lfos)
                enabled += lfo.enabled.load() ? 1 : 0;
            EXPECT_EQ (enabled, (int) stemSpec.lfos.size());
            for (const auto& entry : stemSpec.lfos)
            {
                // controlId is the index into the stem's LFO array, not the entry's position in
                // the spec.
                const auto& lfo = stem->lfos[(size_t) entry.controlId];
                EXPECT_TRUE (lfo.enabled.load());
                EXPECT_EQ (lfo.sync.load(), entry.sync);
                EXPECT_EQ (lfo.rate.load(), entry.rate);
            }
        }
    }
}

TEST (FactoryPresets, TempoFollowsTheSnapshotUnlessSetByHand)
{
    struct Case
    {
        const char* label;
        bool userSet;
        bool hostSync;
        float wantInternal;
        float wantEffective;
    };
    const Case cases[] {
        { "user tempo survives", true, false, 93.0f, 93.0f },
        { "host tempo leaves the block to decide", false, true, 116.0f, 93.0f },
        { "own tempo follows at once", false, false, 116.0f, 116.0f },
    };

    OstrelAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Both tempos start at 93, which no snapshot uses, so a kept value can be told from a
        // loaded one.
        p.internalBpm = 93.0f;
        p.effectiveBpm = 93.0f;
        p.bpmSetByUser = c.userSet;
        p.hostTempoSync = c.hostSync;
        // Snapshot 10 wants 116 BPM. presetBpm takes it in each case, while the two live tempos
        // depend on the flags. With host sync on, internalBpm moves to 116 but effectiveBpm stays
        // at 93, as no block has been processed yet.
        ASSERT_TRUE (p.loadFactoryPreset (10));
        EXPECT_EQ (p.presetBpm, 116.0f);
        EXPECT_EQ (p.internalBpm.load(), c.wantInternal);
        EXPECT_EQ (p.effectiveBpm.load(), c.wantEffective);
        // Loading a snapshot leaves the user's claim on the tempo as it was.
        EXPECT_EQ (p.bpmSetByUser.load(), c.userSet);
    }
}

TEST (FactoryPresets, RepeatedLoadsGiveTheSameStemIds)
{
    OstrelAudioProcessor p;
    for (int round = 0; round < 2; ++round)
    {
        // Snapshot 5 gives ids 15 to 18 both times. Ids taken from a running counter would move on
        // in the second round.
        ASSERT_TRUE (p.loadFactoryPreset (5));
        ASSERT_EQ (p.getNumStems(), 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (p.getStem (k)->stemId, 15 + k);
    }
}

TEST (FactoryPresets, IndicesOutsideTheTableChangeNothing)
{
    OstrelAudioProcessor p;
    p.getStem (1)->volume = 0.11f; // make the session dirty
    const auto before = stemNames (p);
    // Kept to show that a refused load does not take the changed session as the new clean state,
    // which would hide the unsaved edit.
    const auto clean = p.cleanText;
    const auto generation = p.stemsGeneration.load();

    // Just past the end, just below the start, and far too large.
    for (const int index : { 18, -1, 1 << 30 })
    {
        EXPECT_FALSE (p.loadFactoryPreset (index));
        EXPECT_EQ (p.factoryPresetIdx, 0);
        EXPECT_EQ (p.cleanText, clean);
        EXPECT_EQ (stemNames (p), before);
        EXPECT_EQ (p.stemsGeneration.load(), generation);
        EXPECT_TRUE (p.isDirty());
    }
}

TEST (FactoryPresets, LoadStartsAFreshCleanSession)
{
    ostrel::test::UniqueFolder folder;
    OstrelAudioProcessor p;
    ASSERT_TRUE (p.saveStateToFile (folder.dir.getChildFile ("Mine.ostrel")));
    // Gives the session an undo entry and an unsaved change, so that the load has something to
    // discard.
    p.randomizeUndoStack.push_back (juce::ValueTree ("RandomizeUndo"));
    p.getStem (0)->volume = 0.2f;
    ASSERT_TRUE (p.isDirty());

    ASSERT_TRUE (p.loadFactoryPreset (3));
    // With no session file left, the name reported below has to come from the snapshot.
    EXPECT_EQ (p.getCurrentSessionFile(), juce::File());
    EXPECT_TRUE (p.randomizeUndoStack.empty());
    EXPECT_FALSE (p.isDirty());
    EXPECT_EQ (p.getCurrentPresetName(), juce::String ("Blade Runner Brass"));
    EXPECT_EQ (p.getStem (0)->getDisplayName(), juce::String ("CS-80 Poly Brass"));
}

TEST (FactoryPresets, StandaloneProgramForgetsTheSessionFileOnLoad)
{
    std::vector<juce::File> reported;
    // The hook is global and captures a local vector, so it is cleared further down before the
    // vector goes away.
    standaloneSessionFileChanged = [&] (const juce::File& f) { reported.push_back (f); };
    // The type applies to processors created from here on. It must be set before the constructor
    // runs and is put back right after, so that the later instance is not standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    {
        OstrelAudioProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_TRUE (p.isStandalone());
        ASSERT_EQ (reported.size(), 1u); // the constructor's load of snapshot 0
        EXPECT_EQ (reported.back(), juce::File());

        // The standalone program runs on its own tempo even with host tempo sync on.
        p.hostTempoSync = true;
        // With the same flag a plug-in keeps its old effective tempo until a block arrives; here
        // 122 applies at once.
        ASSERT_TRUE (p.loadFactoryPreset (14));
        EXPECT_EQ (p.effectiveBpm.load(), 122.0f);
        EXPECT_EQ (reported.size(), 2u);
    }
    standaloneSessionFileChanged = nullptr;

    OstrelAudioProcessor plugin;
    EXPECT_EQ (reported.size(), 2u); // a plug-in never calls the hook
}

TEST (FactoryPresets, FirstStartSynthesizesOnlyTheSnapshotsFiles)
{
    // Must come before the processor, whose constructor writes the stem files into this home.
    ScopedTempHome home;
    OstrelAudioProcessor p;
    ASSERT_EQ (p.getNumStems(), 4);

    juce::StringArray names;
    for (const auto& f : home.stemsFolder().findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    // The order of a directory listing is not fixed. Sorted, the two dot files come first,
    // followed by the four stems that snapshot 0 needs out of the sixteen.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ ".ostrel_stem_keys", ".ostrel_stems_version", "01 Warm Analog Pad (Dm).wav",
                                           "03 Vocal Formant Choir (Em).wav", "06 Bowed Tape Cello (A5).wav",
                                           "07 Glass Harmonics (F).wav" }));
}

TEST (FactoryPresets, StarterSessionSetsItsValuesByPosition)
{
    OstrelAudioProcessor p;
    p.loadStarterStems();
    ASSERT_EQ (p.getNumStems(), 4);
    EXPECT_EQ (p.selectedStemIndex.load(), 0);

    // The slots do not follow the file numbers: entry 5 comes after entry 6, and the last slot
    // jumps to 15.
    const char* files[4] { stemFileNames[0], stemFileNames[6], stemFileNames[5], stemFileNames[15] };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (p.getStem (k)->sourceFile.getFileName(), juce::String (files[k]));
        // Starter stems go by their file, unlike snapshot stems, which get track names.
        EXPECT_FALSE (p.getStem (k)->hasCustomName());
    }

    const auto glass = p.getStem (1);
    EXPECT_FLOAT_EQ (glass->volume.load(), 0.68f);
    EXPECT_EQ (glass->targetKey.load(), 2);
    EXPECT_FLOAT_EQ (glass->scatter.load(), 0.5f);
    EXPECT_FLOAT_EQ (glass->autoPan.load(), 0.45f);
    EXPECT_FLOAT_EQ (glass->stereoSpread.load(), 0.5f);
    EXPECT_EQ (glass->fxTypes[3].load(), ostrel::FxType::Drift);
    EXPECT_FLOAT_EQ (glass->fxAmounts[3].load(), 0.3f);
    EXPECT_EQ (glass->fxTypes[1].load(), ostrel::FxType::Blossom);
    EXPECT_FLOAT_EQ (glass->fxAmounts[1].load(), 0.32f);

    const auto rain = p.getStem (3);
    EXPECT_FLOAT_EQ (rain->volume.load(), 0.4f);
    EXPECT_EQ (rain->targetKey.load(), -1);
    EXPECT_FLOAT_EQ (rain->autoPan.load(), 0.35f);

    // Positions 0 and 2 keep the auto-pan the stem constructor gave them.
    const auto pad = p.getStem (0);
    const auto cello = p.getStem (2);
    // Built from the pad's own file and audio to read the constructor's defaults, so the test
    // holds no copy of the default auto-pan.
    const ostrel::StemSlot fresh (pad->sourceFile, pad->sampleBuffer, 48000.0, 0);
    EXPECT_EQ (pad->autoPan.load(), fresh.autoPan.load());
    EXPECT_EQ (cello->autoPan.load(), fresh.autoPan.load());
    EXPECT_EQ (cello->fxTypes[0].load(), ostrel::FxType::Noir);
    EXPECT_EQ (cello->fxTypes[2].load(), ostrel::FxType::Mist);
    EXPECT_FLOAT_EQ (cello->fxAmounts[2].load(), 0.25f);
}

// With the glass stem impossible to produce, the cello moves up and takes position 1's values.
TEST (FactoryPresets, StarterSessionWithAMissingStem)
{
    ScopedTempHome home;
    const auto blocker = home.stemsFolder().getChildFile (stemFileNames[6]);
    // Creating the child also creates the folder above it. With something inside, it cannot be
    // removed like a plain file or an empty folder, so the stem cannot be written there.
    ASSERT_TRUE (blocker.getChildFile ("keep").create()); // a folder with content where the file should be

    OstrelAudioProcessor p;
    p.loadStarterStems();
    ASSERT_EQ (p.getNumStems(), 3);
    const auto cello = p.getStem (1);
    EXPECT_EQ (cello->sourceFile.getFileName(), juce::String (stemFileNames[5]));
    // The value the glass stem gets when it is present: settings belong to the position, not to
    // the file.
    EXPECT_FLOAT_EQ (cello->volume.load(), 0.68f);
    EXPECT_FLOAT_EQ (cello->autoPan.load(), 0.45f);
    EXPECT_EQ (cello->fxTypes[3].load(), ostrel::FxType::Drift);
    EXPECT_EQ (ostrel::getStarterStemFiles().size(), 3);
}

// Without a usable stems folder the product starts empty and clean; the starter keeps what is there.
TEST (FactoryPresets, UnusableStemsFolderLeavesTheSessionEmpty)
{
    ScopedTempHome home;
    // The parent has to exist before a file can be put where the stems folder belongs.
    ASSERT_TRUE (home.stemsFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.stemsFolder().replaceWithText ("not a folder"));

    OstrelAudioProcessor p;
    EXPECT_EQ (p.getNumStems(), 0);
    EXPECT_FALSE (p.isDirty());
    EXPECT_TRUE (ostrel::getStarterStemFiles().isEmpty());

    // Lies outside the stems folder, so it can be loaded although no factory stem can.
    const auto wav = home.home.getChildFile ("loop.wav");
    ASSERT_TRUE (ostrel::test::writeWav (wav, *ostrel::test::makeSine (2, 48000, 48000.0, 220.0), 48000.0));
    ASSERT_TRUE (p.addStemFromFile (wav));
    // With no starter files to be had, the call leaves the stem that was just added.
    p.loadStarterStems();
    EXPECT_EQ (p.getNumStems(), 1);

    // A valid index whose files cannot be produced returns false but still takes effect: the old
    // stem is gone, the index is 2 and the session is clean. An index outside the table, by
    // contrast, leaves the session alone.
    EXPECT_FALSE (p.loadFactoryPreset (2));
    EXPECT_EQ (p.getNumStems(), 0);
    EXPECT_EQ (p.factoryPresetIdx, 2);
    EXPECT_FALSE (p.isDirty());
}
