// The mapping table on the message thread: learn state, lookup, removal, stem remapping and the saved tree.

#include "processor/PluginProcessor.h"

#include "MidiTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::test;

namespace
{
// Collects the target stem of each enabled slot in table order, so an expected list checks slot
// order as well as content. A mapping bound to the selected stem shows up as -1. The engine's lock
// is held for the whole walk, so the table is read as one consistent state.
std::vector<int> mappedStems (const MidiMappingEngine& engine)
{
    std::vector<int> stems;
    const MidiMappingEngine::ScopedLock sl (engine);
    for (const auto& m : engine.mappings)
        if (m.enabled)
            stems.push_back (m.target.stem);
    return stems;
}

// Builds one "Map" node with its nested "Target" child, the layout fromValueTree reads. Values go
// in without any range check, so a test can store channel 99 or number 200 and see what the reader
// makes of them.
juce::ValueTree mapChild (int kind, int stem, int sub, int srcKind = 0, int channel = 0, int number = 0,
                          bool inverted = false)
{
    juce::ValueTree map ("Map");
    map.setProperty ("srcKind", srcKind, nullptr);
    map.setProperty ("channel", channel, nullptr);
    map.setProperty ("number", number, nullptr);
    map.setProperty ("inverted", inverted, nullptr);
    juce::ValueTree target ("Target");
    target.setProperty ("kind", kind, nullptr);
    target.setProperty ("stem", stem, nullptr);
    target.setProperty ("sub", sub, nullptr);
    map.appendChild (target, nullptr);
    return map;
}
} // namespace

//==============================================================================
TEST (MidiMapping, FreshEngine)
{
    MidiMappingEngine e;
    EXPECT_EQ (e.getNumMappings(), 0);
    // Kind 0 with stem -1 is the empty target. Stem -1 alone does not mean empty: together with a
    // real kind it stands for the selected stem.
    EXPECT_EQ (e.getLearnTarget(), (MidiTarget { 0, -1, 0 }));
    EXPECT_FALSE (e.isLearnMode());
    EXPECT_FALSE (e.isLearnArmed());
    EXPECT_EQ (e.channelFilter.load(), 0);
    // The counter starts at 1, not 0. The later tests therefore compare against a value they read
    // first, never against an absolute number.
    EXPECT_EQ (e.mappingChangeCounter.load(), 1u);
    EXPECT_EQ (e.midiActivityCounter.load(), 0);
    EXPECT_EQ (e.actionFlags.load(), 0);
    EXPECT_EQ (e.pendingSelect.load(), -1);
    EXPECT_EQ (e.pendingRandomizeStem.load(), -1);
    EXPECT_FLOAT_EQ (e.tempoRequest.load(), -1.0f);
    const auto slot = slotCopy (e, 0);
    // -1 lies outside the MIDI value range of 0 to 127, so a slot that has seen no controller
    // cannot be confused with one that last received 0.
    EXPECT_EQ (slot.lastValue, -1);
    EXPECT_EQ (slot.target, (MidiTarget { 0, -1, 0 }));
}

TEST (MidiMapping, ArmingAndLearnMode)
{
    MidiMappingEngine e;
    const MidiTarget mute { MidiTargetKind::StemMute, 1, 0 };
    const MidiTarget solo { MidiTargetKind::StemSolo, 1, 0 };

    EXPECT_TRUE (e.toggleLearnMode());
    // Read after entering learn mode, so whatever that call adds to the counter stays out of the
    // sums below.
    auto counter = e.mappingChangeCounter.load();

    // A target of kind None is refused: nothing is armed and the counter stays put, even though
    // the stem index is a usable one.
    e.armLearnTarget ({ MidiTargetKind::None, 1, 0 });
    EXPECT_FALSE (e.isLearnArmed());
    EXPECT_EQ (e.mappingChangeCounter.load(), counter);

    e.armLearnTarget (mute);
    EXPECT_TRUE (e.isLearnArmed());
    EXPECT_EQ (e.getLearnTarget(), mute);

    e.armLearnTarget (solo); // another control re-targets and stays armed
    EXPECT_TRUE (e.isLearnArmed());
    EXPECT_EQ (e.getLearnTarget(), solo);

    e.armLearnTarget (solo); // the armed control again cancels
    EXPECT_FALSE (e.isLearnArmed());
    // Cancelling only drops the armed flag. The target itself stays stored, so code must ask
    // isLearnArmed and not infer the state from getLearnTarget.
    EXPECT_EQ (e.getLearnTarget(), solo);
    // Three calls count here: arming mute, switching to solo and cancelling solo. The refused None
    // target added nothing.
    EXPECT_EQ (e.mappingChangeCounter.load(), counter + 3);

    // Arms once more so that leaving learn mode has an armed target to clear.
    e.armLearnTarget (solo);
    counter = e.mappingChangeCounter.load();
    EXPECT_FALSE (e.toggleLearnMode());
    EXPECT_FALSE (e.isLearnArmed());
    EXPECT_EQ (e.getLearnTarget(), (MidiTarget { 0, -1, 0 }));
    // One toggleLearnMode call that leaves the mode with a target armed moves the counter by two.
    // Watch for a changed value, not for a step of exactly one.
    EXPECT_EQ (e.mappingChangeCounter.load(), counter + 2);

    e.toggleLearnMode();
    e.armLearnTarget (mute);
    // Leaving through exitLearnMode has to end in the same state as toggling off: mode off,
    // nothing armed, target emptied.
    e.exitLearnMode();
    EXPECT_FALSE (e.isLearnMode());
    EXPECT_FALSE (e.isLearnArmed());
    EXPECT_EQ (e.getLearnTarget().kind, 0);
}

TEST (MidiMapping, FindMatchesTheSelectedStemBothWays)
{
    struct Case
    {
        std::string name;
        MidiTarget stored, query;
        int selected;
        bool found;
    };
    // Stem -1 is replaced by the selected stem on either side before comparing. With stem 2
    // selected, a stored { 18, -1, 0 } counts as stem 2, so a query for stem 2 hits and one for
    // stem 1 misses. Kind and sub must be equal in all cases.
    const Case cases[] {
        { "selected-stem mapping, query for the selected stem", { 18, -1, 0 }, { 18, 2, 0 }, 2, true },
        { "selected-stem mapping, query for another stem", { 18, -1, 0 }, { 18, 1, 0 }, 2, false },
        { "fixed mapping, query for the selected stem", { 18, 2, 0 }, { 18, -1, 0 }, 2, true },
        { "fixed mapping, another stem selected", { 18, 2, 0 }, { 18, -1, 0 }, 1, false },
        { "sub differs", { 18, -1, 0 }, { 18, -1, 1 }, 0, false },
        { "kind differs", { 10, 1, 0 }, { 11, 1, 0 }, 1, false },
        { "exact", { 10, 1, 0 }, { 10, 1, 0 }, 0, true },
    };

    for (const auto& c : cases)
    {
        // A new engine per case keeps a mapping stored by an earlier case from answering the
        // query.
        MidiMappingEngine e;
        addMapping (e, MidiSourceKind::ControlChange, 5, c.stored);
        MidiMapping out;
        EXPECT_EQ (e.findMapping (c.query, c.selected, out), c.found) << c.name;
        if (c.found)
        {
            // The result carries the target as stored. In the first case the query names stem 2,
            // yet out.target still has stem -1.
            EXPECT_EQ (out.target, c.stored) << c.name;
        }
    }

    // An exact match wins over an earlier slot that only matches through the selection.
    MidiMappingEngine e;
    // The order of these two calls matters: the selection-based mapping takes the earlier slot, so
    // a plain first-match scan would return controller 1 and fail the check below.
    addMapping (e, MidiSourceKind::ControlChange, 1, { 18, -1, 0 });
    addMapping (e, MidiSourceKind::ControlChange, 2, { 18, 2, 0 });
    MidiMapping out;
    ASSERT_TRUE (e.findMapping ({ 18, 2, 0 }, 2, out));
    EXPECT_EQ (out.number, 2);
}

TEST (MidiMapping, RemoveClearsEveryMatchingSlot)
{
    MidiMappingEngine e;
    addMapping (e, MidiSourceKind::ControlChange, 1, { 18, -1, 3 });
    addMapping (e, MidiSourceKind::ControlChange, 2, { 18, 2, 3 });
    addMapping (e, MidiSourceKind::ControlChange, 3, { 18, 1, 3 });
    addMapping (e, MidiSourceKind::ControlChange, 4, { 18, 2, 4 });

    auto counter = e.mappingChangeCounter.load();
    EXPECT_FALSE (e.removeMapping ({ 18, 0, 3 }, 1)); // stem 0 matches none: the -1 slot means stem 1 here
    EXPECT_EQ (e.mappingChangeCounter.load(), counter);

    // With stem 2 selected, slot 0 (stem -1) and slot 1 (stem 2) both match and are cleared in one
    // call, which moves the counter once. Slot 2 differs in stem and slot 3 in sub, so they stay.
    EXPECT_TRUE (e.removeMapping ({ 18, 2, 3 }, 2));
    EXPECT_EQ (e.mappingChangeCounter.load(), counter + 1);
    EXPECT_EQ (e.getNumMappings(), 2);
    EXPECT_FALSE (slotCopy (e, 0).enabled);
    EXPECT_FALSE (slotCopy (e, 1).enabled);
    EXPECT_EQ (slotCopy (e, 1).number, 0); // cleared to the initial values
    // The table is not compacted after a removal; the surviving mapping keeps slot 2. Slot indices
    // held elsewhere stay valid.
    EXPECT_EQ (slotCopy (e, 2).number, 3);

    // Removing through the learn target.
    e.toggleLearnMode();
    e.armLearnTarget ({ 18, 2, 4 });
    // The argument is the selected stem. It has no influence here because the learn target names
    // stem 2 outright, so only slot 3 is removed.
    e.removeLearnTargetMapping (0);
    EXPECT_EQ (e.getNumMappings(), 1);

    // Flipping the invert flag of matching slots.
    EXPECT_TRUE (e.toggleInverted ({ 18, -1, 3 }, 1));
    EXPECT_TRUE (slotCopy (e, 2).inverted);
    EXPECT_FALSE (e.toggleInverted ({ 18, -1, 3 }, 0));
}

TEST (MidiMapping, ClearAllKeepsMapModeAndFilter)
{
    MidiMappingEngine e;
    e.toggleLearnMode();
    e.setChannelFilter (7);
    e.setRackFollowsSelection (true);
    e.armLearnTarget ({ MidiTargetKind::LoopMode, -1, 0 });
    for (int i = 0; i < 5; ++i)
        addMapping (e, MidiSourceKind::Note, i, { MidiTargetKind::OctaveDown, i, 0 });

    const auto counter = e.mappingChangeCounter.load();
    // Clearing the table disarms learning but keeps learn mode on and the target stored, unlike
    // leaving learn mode, which empties the target too. Five removed mappings count as a single
    // change.
    e.clearAllMappings();
    EXPECT_EQ (e.getNumMappings(), 0);
    EXPECT_TRUE (e.isLearnMode());
    EXPECT_FALSE (e.isLearnArmed());
    EXPECT_EQ (e.getLearnTarget(), (MidiTarget { MidiTargetKind::LoopMode, -1, 0 }));
    EXPECT_EQ (e.channelFilter.load(), 7);
    EXPECT_TRUE (e.rackFollowsSelection.load());
    EXPECT_EQ (e.mappingChangeCounter.load(), counter + 1);

    // The filter is clamped to 0 to 16 rather than rejected: 40 becomes 16 and -2 becomes 0.
    e.setChannelFilter (40);
    EXPECT_EQ (e.channelFilter.load(), 16);
    e.setChannelFilter (-2);
    EXPECT_EQ (e.channelFilter.load(), 0);
}

//==============================================================================
TEST (MidiMapping, StemListChangesRemapMappings)
{
    struct Case
    {
        std::string name;
        std::function<void (MidiMappingEngine&)> change;
        std::vector<int> before, after;
        int learnBefore, learnAfter;
    };
    // Remapping rewrites stem numbers in place and leaves slot order alone. For a move from 0 to
    // 2, stem 0 becomes 2, 1 becomes 0, 2 becomes 1 and 3 stays. An insert at 2 raises 2 and above
    // by one. Removing 1 drops both mappings of stem 1 and turns 2 into 1 and 3 into 2. Stem -1
    // follows the selection and is not renumbered.
    const Case cases[] {
        { "move 0 to 2", [] (auto& e) { e.remapStemIndices (0, 2); }, { 0, 1, 2, 3, -1 }, { 2, 0, 1, 3, -1 }, 0, 2 },
        { "move 2 to 0", [] (auto& e) { e.remapStemIndices (2, 0); }, { 0, 1, 2, 3, -1 }, { 1, 2, 0, 3, -1 }, 1, 2 },
        { "move to itself", [] (auto& e) { e.remapStemIndices (1, 1); }, { 0, 1, 2 }, { 0, 1, 2 }, 1, 1 },
        { "move from nowhere", [] (auto& e) { e.remapStemIndices (-1, 1); }, { 0, 1, 2 }, { 0, 1, 2 }, 1, 1 },
        { "insert at 2", [] (auto& e) { e.remapStemIndicesForInsert (2); }, { 0, 1, 2, 3, -1 }, { 0, 1, 3, 4, -1 }, 2, 3 },
        { "insert at the end", [] (auto& e) { e.remapStemIndicesForInsert (4); }, { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 3, 3 },
        { "remove 1", [] (auto& e) { e.remapStemIndicesForRemove (1); }, { 0, 1, 2, 1, 3, -1 }, { 0, 1, 2, -1 }, 3, 2 },
        { "remove the learn target's stem", [] (auto& e) { e.remapStemIndicesForRemove (0); }, { 0, 1 }, { 0 }, 0, -1 },
    };

    for (const auto& c : cases)
    {
        MidiMappingEngine e;
        // The slots share one controller and differ only in stem, and a stem listed twice gets two
        // slots. This lets the removal case show that all mappings of a stem go, not just the
        // first.
        for (int s : c.before)
            addMapping (e, MidiSourceKind::ControlChange, 1, { MidiTargetKind::StemMute, s, 0 });
        e.toggleLearnMode();
        // The learn target has to follow the stem list like the mappings do, otherwise the next
        // learned controller would be bound to the wrong track.
        e.armLearnTarget ({ MidiTargetKind::StemSolo, c.learnBefore, 0 });
        const auto counter = e.mappingChangeCounter.load();

        c.change (e);
        EXPECT_EQ (mappedStems (e), c.after) << c.name;
        EXPECT_EQ (e.getLearnTarget().stem, c.learnAfter) << c.name;
        // One call gives one counter step even when both the mappings and the learn target change,
        // and no step when neither does, as in a move from 1 to 1.
        const bool changed = c.before != c.after || c.learnBefore != c.learnAfter;
        EXPECT_EQ (e.mappingChangeCounter.load(), counter + (changed ? 1u : 0u)) << c.name;
        // When the learn target's own stem is removed, the whole learn state is reset. Keeping the
        // kind with stem -1 would silently turn it into a selected-stem target.
        if (c.learnAfter == -1)
        {
            EXPECT_FALSE (e.isLearnArmed()) << c.name;
            EXPECT_EQ (e.getLearnTarget().kind, 0) << c.name;
        }
    }
}

namespace
{
// Drives real stem list edits through the processor and checks by controller messages that each
// mapping still reaches the same stem object, not merely the same index.
struct StemListMidiFixture : ::testing::Test
{
    void SetUp() override
    {
        // Emptied first so that the four stems added below take positions 0 to 3, which the
        // mappings rely on.
        processor.clearStems();
        processor.prepareToPlay (48000.0, 512);
        const auto file = folder.dir.getChildFile ("tone.wav");
        ASSERT_TRUE (writeWav (file, *makeSine (1, 4800, 48000.0, 330.0), 48000.0));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (processor.addStemFromFile (file));
        for (int i = 0; i < 4; ++i)
        {
            // Keeps shared ownership of the stems in their original order. An entry stays valid
            // after its stem leaves the list, and its index here never changes when the list does.
            objects.push_back (processor.getStem (i));
            // Controller 10 + i mutes the stem now at position i.
            addMapping (processor.midiEngine, MidiSourceKind::ControlChange, 10 + i, { MidiTargetKind::StemMute, i, 0 });
        }
    }

    // Drops a queued asynchronous update while the processor still exists; TearDown runs before
    // the fixture's members are destroyed.
    void TearDown() override { processor.cancelPendingUpdate(); }

    // Presses controller 10 + i and reports which original stem objects are muted.
    std::vector<bool> press (int controllerOffset)
    {
        // Mute flags outlast a press, so they are reset to make the result show this press alone.
        for (auto& s : objects)
            s->muted = false;
        // Value 127 followed by 0 in the same block is a full press and release. The mute has to
        // survive the release to be reported.
        auto midi = midiBuffer ({ cc (10 + controllerOffset, 127), cc (10 + controllerOffset, 0) });
        juce::AudioBuffer<float> audio (2, 512);
        processor.processBlock (audio, midi);
        std::vector<bool> muted;
        for (auto& s : objects)
            muted.push_back (s->muted.load());
        return muted;
    }

    TempFolder folder;
    OstrelAudioProcessor processor;
    std::vector<std::shared_ptr<StemSlot>> objects;
};
} // namespace

TEST_F (StemListMidiFixture, MappingsFollowTheirTrackThroughListChanges)
{
    // Removing stem 1: its mapping goes, and the mapping of the old stem 2 still mutes that stem.
    processor.removeStem (1);
    EXPECT_EQ (press (1), (std::vector<bool> { false, false, false, false }));
    // Controller numbers and result positions both refer to the original order. Controller 12 now
    // targets stem index 1, where the third original stem sits after the removal.
    EXPECT_EQ (press (2), (std::vector<bool> { false, false, true, false }));
    EXPECT_EQ (press (3), (std::vector<bool> { false, false, false, true }));
    EXPECT_EQ (press (0), (std::vector<bool> { true, false, false, false }));
    EXPECT_EQ (processor.midiEngine.getNumMappings(), 3);

    // Duplicating stem 0 inserts at 1: the later stems' mappings move up with them.
    ASSERT_TRUE (processor.duplicateStem (0));
    // The list is now stem 0, its copy, old stem 2, old stem 3. Controller 12's mapping went from
    // index 1 back to 2, and the copy gets no mapping of its own.
    EXPECT_EQ (press (2), (std::vector<bool> { false, false, true, false }));
    EXPECT_EQ (press (3), (std::vector<bool> { false, false, false, true }));
    EXPECT_EQ (mappedStems (processor.midiEngine), (std::vector<int> { 0, 2, 3 }));

    // Moving the last stem to the front.
    ASSERT_TRUE (processor.moveStem (3, 0));
    EXPECT_EQ (press (3), (std::vector<bool> { false, false, false, true }));
    EXPECT_EQ (press (0), (std::vector<bool> { true, false, false, false }));
    // The slots still belong to controllers 10, 12 and 13 in that order. Moving index 3 to 0
    // pushes 0 to 1 and 2 to 3, so { 0, 2, 3 } becomes { 1, 3, 0 }.
    EXPECT_EQ (mappedStems (processor.midiEngine), (std::vector<int> { 1, 3, 0 }));
}

//==============================================================================
TEST (MidiMapping, TreeRoundTripKeepsEveryMapping)
{
    MidiMappingEngine source;
    source.setChannelFilter (9);
    source.setRackFollowsSelection (true);
    addMapping (source, MidiSourceKind::ControlChange, 74, { MidiTargetKind::StemControl, -1, 19 }, true, 3);
    addMapping (source, MidiSourceKind::Note, 60, { MidiTargetKind::TransportPlay, -1, 0 }, false, 0);
    addMapping (source, MidiSourceKind::PitchBend, 0, { MidiTargetKind::MasterVolume, -1, 0 }, false, 16);
    addMapping (source, MidiSourceKind::NoteToKey, 0, { MidiTargetKind::TargetKey, 4, 0 }, false, 1);
    addMapping (source, MidiSourceKind::ControlChange, 1, { MidiTargetKind::ModulePower, 2, 6 }, false, 2);
    {
        // A free slot in between and a slot without target are not written.
        const MidiMappingEngine::ScopedLock sl (source);
        source.mappings[1].enabled = false;
        source.mappings[5].enabled = true;
        source.mappings[5].target = {};
        // Gives a slot some controller history, so the checks for -1 and false after loading prove
        // that it is not carried over.
        source.mappings[2].lastValue = 90;
        source.mappings[2].sawMidValues = true;
    }

    const auto tree = source.toValueTree();
    EXPECT_TRUE (tree.hasType ("MidiMappings"));
    // Five mappings were added, slot 1 was disabled, and slot 5 is enabled but has no target: four
    // are left to write.
    EXPECT_EQ (tree.getNumChildren(), 4);

    // Through the text form the session file stores.
    const auto parsed = juce::ValueTree::fromXml (tree.toXmlString());
    MidiMappingEngine restored;
    restored.toggleLearnMode();
    restored.armLearnTarget ({ MidiTargetKind::StemSolo, 1, 0 });
    // Puts a mapping in the table before loading. A count of four afterwards, not five, shows that
    // loading replaces the table instead of adding to it.
    addMapping (restored, MidiSourceKind::Note, 1, { MidiTargetKind::OctaveUp, 0, 0 });
    const auto counter = restored.mappingChangeCounter.load();
    restored.fromValueTree (parsed);

    EXPECT_EQ (restored.mappingChangeCounter.load(), counter + 1);
    EXPECT_EQ (restored.channelFilter.load(), 9);
    EXPECT_TRUE (restored.rackFollowsSelection.load());
    EXPECT_TRUE (restored.isLearnArmed()); // the learn state is not part of the tree
    EXPECT_EQ (restored.getLearnTarget(), (MidiTarget { MidiTargetKind::StemSolo, 1, 0 }));
    ASSERT_EQ (restored.getNumMappings(), 4);

    // Loading packs the mappings into the first slots, so source slots 0, 2, 3 and 4 come back as
    // 0, 1, 2 and 3. A slot index is not stable across a save and load.
    const int sourceSlots[] { 0, 2, 3, 4 };
    for (int i = 0; i < 4; ++i)
    {
        const auto a = slotCopy (source, sourceSlots[i]);
        const auto b = slotCopy (restored, i);
        EXPECT_TRUE (b.enabled);
        EXPECT_EQ (b.srcKind, a.srcKind) << i;
        EXPECT_EQ (b.channel, a.channel) << i;
        EXPECT_EQ (b.number, a.number) << i;
        EXPECT_EQ (b.inverted, a.inverted) << i;
        EXPECT_EQ (b.target, a.target) << i;
        EXPECT_EQ (b.lastValue, -1) << i; // controller history starts afresh
        EXPECT_FALSE (b.sawMidValues) << i;
    }
    EXPECT_FALSE (slotCopy (restored, 4).enabled);
}

TEST (MidiMapping, TreeReaderClampsAndSkips)
{
    juce::ValueTree tree ("MidiMappings");
    tree.setProperty ("channelFilter", 20, nullptr);
    // All three source values are too high and get clamped: srcKind 7 to 3, channel 99 to 16,
    // number 200 to 127. The mapping is kept, not dropped.
    tree.appendChild (mapChild (MidiTargetKind::StemMute, 2, 0, 7, 99, 200, true), nullptr);
    tree.appendChild (mapChild (MidiTargetKind::None, 1, 0), nullptr);  // kind 0: skipped, no slot used
    tree.appendChild (juce::ValueTree ("Map"), nullptr);                 // no target: skipped
    tree.appendChild (juce::ValueTree ("Other"), nullptr);
    tree.appendChild (mapChild (77, 0, 0, -5, -3, -1), nullptr);         // unknown kinds are kept as stored
    juce::ValueTree sparse ("Map");
    sparse.appendChild (juce::ValueTree ("Target").setProperty ("kind", MidiTargetKind::StemSolo, nullptr), nullptr);
    tree.appendChild (sparse, nullptr);                                  // absent attributes take defaults

    MidiMappingEngine e;
    e.fromValueTree (tree);
    EXPECT_EQ (e.channelFilter.load(), 16);
    EXPECT_FALSE (e.rackFollowsSelection.load());
    // The first, fifth and sixth children are accepted. The three skipped between them use up no
    // slot, so the results sit in slots 0 to 2.
    ASSERT_EQ (e.getNumMappings(), 3);

    const auto a = slotCopy (e, 0);
    EXPECT_EQ (a.srcKind, 3);
    EXPECT_EQ (a.channel, 16);
    EXPECT_EQ (a.number, 127);
    EXPECT_TRUE (a.inverted);
    EXPECT_EQ (a.target, (MidiTarget { MidiTargetKind::StemMute, 2, 0 }));

    const auto b = slotCopy (e, 1);
    EXPECT_EQ (b.srcKind, 0);
    EXPECT_EQ (b.channel, 0);
    EXPECT_EQ (b.number, 0);
    EXPECT_EQ (b.target.kind, 77);

    const auto c = slotCopy (e, 2);
    // A missing stem attribute reads as -1, the selected stem, and not as 0, which would bind the
    // mapping to the first track.
    EXPECT_EQ (c.target, (MidiTarget { MidiTargetKind::StemSolo, -1, 0 }));
    EXPECT_FALSE (c.inverted);

    // 130 valid children fill 128 slots.
    juce::ValueTree many ("MidiMappings");
    for (int i = 0; i < 130; ++i)
        many.appendChild (mapChild (MidiTargetKind::OctaveUp, 0, 0, MidiSourceKind::Note, 0, i % 128), nullptr);
    e.fromValueTree (many);
    EXPECT_EQ (e.getNumMappings(), 128);
    // This tree has the right type but no channelFilter attribute, so the filter falls back to 0
    // instead of keeping the 16 from the previous load.
    EXPECT_EQ (e.channelFilter.load(), 0);
    // Child 127 holds the last slot, so the two surplus children were dropped. Had they
    // overwritten it, the number would be 0 or 1.
    EXPECT_EQ (slotCopy (e, 127).number, 127);

    // A tree of another type, or none, empties the table and keeps the settings.
    for (const auto& bad : { juce::ValueTree ("Mappings"), juce::ValueTree() })
    {
        // The table is refilled in each round because the previous one emptied it. The settings
        // must be made after this load, which resets them to their defaults.
        e.fromValueTree (many);
        e.setChannelFilter (4);
        e.setRackFollowsSelection (true);
        e.fromValueTree (bad);
        EXPECT_EQ (e.getNumMappings(), 0);
        EXPECT_EQ (e.channelFilter.load(), 4);
        EXPECT_TRUE (e.rackFollowsSelection.load());
    }
}

//==============================================================================
TEST (MidiMapping, PlayheadTargetSeeksInsideTheRegion)
{
    auto sample = makeSine (1, 4800, 48000.0, 440.0);
    StemListSnapshot snapshot;
    snapshot.stems.push_back (std::make_shared<StemSlot> (juce::File(), sample, 48000.0, 0));
    auto& stem = *snapshot.stems[0];

    struct Case
    {
        float start, end;
        int value;
        float expected;
    };
    // The expected position is start + value / 127 * (end - start). For 0.2 to 0.6, value 127
    // gives 0.2 + 0.4 = 0.6 and value 0 gives 0.2. In the last case the width of 0 is replaced by
    // 0.015, so 127 gives 0.515.
    const Case cases[] {
        { 0.2f, 0.6f, 127, 0.6f },
        { 0.2f, 0.6f, 0, 0.2f },
        { 0.0f, 1.0f, 64, 64.0f / 127.0f },
        { 0.5f, 0.5f, 127, 0.515f }, // a collapsed region still spans 0.015
    };

    MidiMappingEngine e;
    // Stem -1 makes the target follow the selected index passed to processMidi, which is 0 for the
    // cases below and so means the snapshot's only stem.
    addMapping (e, MidiSourceKind::ControlChange, 16, { MidiTargetKind::PlayheadPosition, -1, 0 });
    for (const auto& c : cases)
    {
        stem.regionStart = c.start;
        stem.regionEnd = c.end;
        // Reset before each case so that a seek left by the previous one cannot pass for a new
        // result.
        stem.pendingSeek = -1.0f;
        e.processMidi (midiBuffer ({ cc (16, c.value) }), &snapshot, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR (stem.pendingSeek.load(), c.expected, 1.0e-5f) << c.start << ".." << c.end << " at " << c.value;
    }

    // No snapshot, or the selected stem beyond it: nothing happens and nothing crashes.
    stem.pendingSeek = -1.0f;
    e.processMidi (midiBuffer ({ cc (16, 50) }), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The snapshot holds one stem, so selected index 1 is just past its end and must be ignored
    // rather than used to index the list.
    e.processMidi (midiBuffer ({ cc (16, 50) }), &snapshot, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ (stem.pendingSeek.load(), -1.0f);
}
