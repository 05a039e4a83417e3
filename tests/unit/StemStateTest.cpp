/*
 * Checks what a stem writes into its "Stem" tree and what it makes of current, old, damaged and
 * partly empty trees. Most tests take a tree from currentTree, edit or remove parts of it, read it
 * into a new stem and look at the fields. Three version properties steer the migrations
 * separately: envMoveVersion on the stem, fxVersion on the effect rack and orderVer on the card
 * layout, so a test can age one part while the others stay current. No stem is prepared or
 * rendered here, so the values seen are those that construction, the test and the reader left.
 */
#include "engine/StemSlot.h"

#include "StemSnapshot.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrel;

namespace
{
constexpr int sampleFrames = 48000;

// Built without prepare, since reading and writing state need no audio setup. The writer test
// expects exactly this path.
std::shared_ptr<StemSlot> makeStem (int id = 0)
{
    return std::make_shared<StemSlot> (juce::File ("/tmp/stem-state.wav"),
                                       test::makeSine (2, sampleFrames, 48000.0, 220.0), 48000.0, id);
}

// A "Stem" tree as the current writer makes it, for hand-editing into older forms.
juce::ValueTree currentTree()
{
    // Each call builds a new tree, so a test can edit the result without touching another test's
    // data.
    return makeStem()->writeState();
}

// A void version leaves the property out, which the reader takes as an old rack. Each slot gets
// 0.5, so an amount that was zeroed or clamped stands out.
juce::ValueTree fxRack (std::initializer_list<int> types, juce::var version = {})
{
    juce::ValueTree rack ("FxRack");
    if (! version.isVoid())
        rack.setProperty ("fxVersion", version, nullptr);
    for (int t : types)
    {
        juce::ValueTree slot ("Slot");
        slot.setProperty ("type", t, nullptr);
        slot.setProperty ("amount", 0.5, nullptr);
        rack.appendChild (slot, nullptr);
    }
    return rack;
}

// ValueTree handles share their node, so the caller's tree is edited in place. The new child goes
// to the end, which does no harm as the reader does not depend on the order of the elements. The
// child must not belong to another tree, since a node has one parent.
void replaceChild (juce::ValueTree& tree, const juce::ValueTree& child)
{
    tree.removeChild (tree.getChildWithName (child.getType()), nullptr);
    tree.appendChild (child, nullptr);
}

std::vector<int> orderTypes (const StemSlot& s)
{
    std::vector<int> types;
    for (const auto& e : s.moduleOrder)
        types.push_back (e.type);
    return types;
}
} // namespace

TEST (StemState, RoundTripReproducesEverySetting)
{
    auto source = makeStem (1);
    // Seed 6 gives six active effect slots (6 % 10) and filter mode 2 (6 % 4). Priming also turns
    // every LFO on, so all of them are written and their shape, rate and depth can be compared.
    test::primeStem (*source, 6);
    source->rootKey = 9;
    source->noiseEnabled = true;
    source->regionStart = 0.1f;
    source->regionEnd = 0.8f;
    // Lies inside the region 0.1..0.8; outside it the reader would clamp the playhead and the
    // comparison would fail.
    source->playheadNorm = 0.45;
    source->setCustomName ("Lead Pad");
    // Reverses the types and alternates the flags, so neither the default order nor a uniform flag
    // could pass. It comes after primeStem, which collapses every card.
    source->moduleOrder = { { 6, false }, { 5, true }, { 4, false }, { 3, true }, { 2, false }, { 1, true }, { 0, false } };

    auto copy = makeStem (2);
    copy->readState (source->writeState());

    const auto want = test::captureStem (*source);
    std::set<std::string> ignore;
    for (int id = 0; id < numStemControls; ++id)
        ignore.insert (test::lfoKey (id, "output")); // run state, reset by the reader
    for (const char* key : { "fxType6", "fxAmount6", "fxType7", "fxAmount7" })
        ignore.insert (key); // inactive slots are not kept
    test::expectSnapshot (test::captureStem (*copy), want, "round trip", ignore);
    EXPECT_EQ (copy->getCustomName(), juce::String ("Lead Pad"));
    EXPECT_EQ (copy->numFxSlots.load(), 6);
    for (const auto& lfo : copy->lfos)
        EXPECT_EQ (lfo.output.load(), 0.0f);
    // The dry read position is not stored but derived from the playhead: 47996 readable frames *
    // 0.45 = 21598.2.
    EXPECT_NEAR (copy->dryPosition, (sampleFrames - 4) * 0.45, 1e-6);
}

TEST (StemState, WriterOrderAndElements)
{
    auto s = makeStem();
    s->setCustomName ("Name");
    s->numFxSlots = 12; // out of range: written clamped
    // An LFO is written when it is enabled or synced, or when rate or depth is more than 0.01 from
    // its default. The defaults are 0.34 and 0.35, so 0.36 is 0.02 away and counts, while a depth
    // of 0.355 is 0.005 away and does not.
    s->lfos[5].rate = 0.36f;  // more than 0.01 away
    s->lfos[6].depth = 0.355f; // within 0.01: not written
    s->lfos[7].shape = 2;      // shape alone: not written
    s->lfos[30].sync = true;

    const auto t = s->writeState();
    EXPECT_TRUE (t.hasType ("Stem"));

    // The order is part of what is tested, so a new property has to be added here at the place
    // where the writer sets it. "customName" is present only because the name was set above.
    const char* const expected[] {
        "path", "customName", "muted", "soloed", "trackDryWet", "pitchEnabled", "inputGainDb", "volume", "octave",
        "detuneCents", "rootKey", "targetKey", "grainEnabled", "grainTempoSync", "grainAmount", "grainLength",
        "grainSpeed", "reverseChance", "scatter", "grainJitter", "envMoveVersion", "movementEnabled", "scanSpeed",
        "autoPan", "panSpeed", "stereoSpread", "effectsEnabled", "envelopeEnabled", "adsrTarget", "grainAttack",
        "grainDecay", "grainSustain", "grainRelease", "trackAttack", "trackDecay", "trackSustain", "trackRelease",
        "filterEnabled", "filterMode", "filterCutoff", "filterResonance", "filterDrive", "noiseEnabled",
        "noiseBypassFx", "noiseType", "noiseLevel", "noiseCrackle", "noiseCutoff", "noiseShape", "loopMode",
        "regionStart", "regionEnd", "playheadNorm"
    };
    ASSERT_EQ (t.getNumProperties(), (int) std::size (expected));
    for (int i = 0; i < t.getNumProperties(); ++i)
        EXPECT_EQ (t.getPropertyName (i).toString(), juce::String (expected[i])) << i;

    EXPECT_EQ (t["path"].toString(), juce::String ("/tmp/stem-state.wav"));
    EXPECT_EQ ((int) t["envMoveVersion"], 2);
    // The values have to keep their own types; numbers written as text would fail here.
    EXPECT_TRUE (t["muted"].isBool());
    EXPECT_TRUE (t["octave"].isInt());
    EXPECT_TRUE (t["volume"].isDouble());

    ASSERT_EQ (t.getNumChildren(), 3);
    const auto rack = t.getChild (0);
    EXPECT_TRUE (rack.hasType ("FxRack"));
    EXPECT_EQ ((int) rack["fxVersion"], 3);
    EXPECT_EQ ((int) rack["count"], 8);
    EXPECT_EQ (rack.getNumChildren(), 8);
    // The default slot types do not simply follow the index: slot 5 holds type 9.
    EXPECT_EQ ((int) rack.getChild (5)["type"], 9);

    const auto layout = t.getChild (1);
    EXPECT_TRUE (layout.hasType ("RackLayout"));
    EXPECT_EQ ((int) layout["orderVer"], 2);
    ASSERT_EQ (layout.getNumChildren(), 7);
    // The default order starts with this card, and the last one, the noise card, starts collapsed.
    EXPECT_EQ ((int) layout.getChild (0)["type"], (int) PitchAndMix);
    EXPECT_TRUE ((bool) layout.getChild (6)["collapsed"]);

    const auto lfos = t.getChild (2);
    EXPECT_TRUE (lfos.hasType ("TrackLFOs"));
    ASSERT_EQ (lfos.getNumChildren(), 2);
    // Ids are written as text, though the reader takes numbers as well.
    EXPECT_TRUE (lfos.getChild (0)["id"].isString());
    EXPECT_EQ (lfos.getChild (0)["id"].toString(), juce::String ("5"));
    EXPECT_EQ (lfos.getChild (1)["id"].toString(), juce::String ("30"));
    EXPECT_TRUE ((bool) lfos.getChild (1)["sync"]);

    // No custom name, no LFO: the attribute is absent and the element still there.
    const auto plain = makeStem()->writeState();
    EXPECT_FALSE (plain.hasProperty ("customName"));
    EXPECT_EQ (plain.getChildWithName ("TrackLFOs").getNumChildren(), 0);
    EXPECT_TRUE (plain.getChildWithName ("TrackLFOs").isValid());
}

TEST (StemState, InvalidTreeChangesNothing)
{
    auto s = makeStem();
    s->volume = 0.5f;
    // Emptied so that a reader which carried on would be noticed: it would fill in the default
    // layout. A valid but empty "Stem" tree is another matter and resets the stem.
    s->moduleOrder.clear();
    s->readState (juce::ValueTree());
    EXPECT_FLOAT_EQ (s->volume.load(), 0.5f);
    EXPECT_TRUE (s->moduleOrder.empty());
}

TEST (StemState, OldEnvelopeAndPanValuesTakeDefaults)
{
    auto tree = currentTree();
    // 0.07 differs from the default of each setting checked below, so a kept value and a replaced
    // one cannot be confused. autoPan and scatter are the two outside the versioned group.
    for (auto key : { "panSpeed", "stereoSpread", "grainAttack", "grainDecay", "grainSustain", "grainRelease",
                      "trackAttack", "trackDecay", "trackSustain", "trackRelease", "autoPan", "scatter" })
        tree.setProperty (key, 0.07, nullptr);
    tree.setProperty ("adsrTarget", 1, nullptr);

    for (const bool versioned : { false, true })
    {
        // A plain assignment would share the node, and the removal in the first pass would still
        // hold in the second, which needs the version.
        auto t = tree.createCopy();
        if (! versioned)
            t.removeProperty ("envMoveVersion", nullptr);

        auto s = makeStem();
        s->readState (t);
        const float pan = versioned ? 0.07f : 0.38f;
        EXPECT_FLOAT_EQ (s->panSpeed.load(), pan);
        EXPECT_FLOAT_EQ (s->stereoSpread.load(), versioned ? 0.07f : 0.25f);
        EXPECT_EQ (s->adsrTarget.load(), versioned ? 1 : 0);
        EXPECT_FLOAT_EQ (s->grainAttack.load(), versioned ? 0.07f : 0.16f);
        EXPECT_FLOAT_EQ (s->grainSustain.load(), versioned ? 0.07f : 1.0f);
        EXPECT_FLOAT_EQ (s->trackAttack.load(), versioned ? 0.07f : 0.0f);
        EXPECT_FLOAT_EQ (s->trackRelease.load(), versioned ? 0.07f : 0.15f);
        // Values outside the migrated group are read either way.
        EXPECT_FLOAT_EQ (s->autoPan.load(), 0.07f);
        EXPECT_FLOAT_EQ (s->scatter.load(), 0.07f);
    }
}

TEST (StemState, FxSlotMigrations)
{
    struct Case
    {
        const char* name;
        juce::var version;
        std::vector<int> stored;
        std::vector<int> types;
        std::vector<float> amounts;
    };
    // Two types have been dropped over time. Up to version 1, or without a version, type 9 goes
    // and the higher ones move down by one; up to version 2 the same happens with 13. So an old 10
    // becomes 9, an old 14 becomes 13 and is dropped, and an old 15 becomes 14 and then 13. A
    // dropped type turns into type 0 with amount 0, whereas a type that is only clamped, such as
    // -4 in version 3, keeps its amount.
    const Case cases[] {
        { "version 2", 2, { 12, 13, 14, 22 }, { 12, 0, 13, 21 }, { 0.5f, 0.0f, 0.5f, 0.5f } },
        { "version absent", {}, { 8, 9, 10, 14, 15 }, { 8, 0, 9, 0, 13 }, { 0.5f, 0.0f, 0.5f, 0.0f, 0.5f } },
        { "version 1", 1, { 9, 23 }, { 0, 21 }, { 0.0f, 0.5f } },
        { "version 3 clamps", 3, { -4, 9, 13, 40 }, { 0, 9, 13, 21 }, { 0.5f, 0.5f, 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        auto tree = currentTree();
        juce::ValueTree rack ("FxRack");
        if (! c.version.isVoid())
            rack.setProperty ("fxVersion", c.version, nullptr);
        rack.setProperty ("count", 1, nullptr); // ignored: the children count
        for (int t : c.stored)
        {
            juce::ValueTree slot ("Slot");
            slot.setProperty ("type", t, nullptr);
            slot.setProperty ("amount", 0.5, nullptr);
            rack.appendChild (slot, nullptr);
        }
        replaceChild (tree, rack);

        auto s = makeStem();
        s->readState (tree);
        // Stops the test on a mismatch, as the loop below compares as many slots as the case
        // lists.
        ASSERT_EQ (s->numFxSlots.load(), (int) c.types.size()) << c.name;
        for (size_t i = 0; i < c.types.size(); ++i)
        {
            EXPECT_EQ (s->fxTypes[i].load(), c.types[i]) << c.name << " slot " << i;
            EXPECT_FLOAT_EQ (s->fxAmounts[i].load(), c.amounts[i]) << c.name << " slot " << i;
        }
    }
}

TEST (StemState, FxSlotCountsAmountsAndDefaults)
{
    // Ten children give eight slots; amounts are clamped; a slot without type takes its index.
    auto tree = currentTree();
    auto rack = fxRack ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 3);
    rack.getChild (0).setProperty ("amount", 4.0, nullptr);
    rack.getChild (1).setProperty ("amount", -1.0, nullptr);
    // The list gave this slot type 3, so reading 2 proves that the index was used.
    rack.getChild (2).removeProperty ("type", nullptr);
    rack.getChild (3).removeProperty ("amount", nullptr);
    replaceChild (tree, rack);

    auto s = makeStem();
    s->readState (tree);
    EXPECT_EQ (s->numFxSlots.load(), 8);
    EXPECT_FLOAT_EQ (s->fxAmounts[0].load(), 1.0f);
    EXPECT_FLOAT_EQ (s->fxAmounts[1].load(), 0.0f);
    EXPECT_EQ (s->fxTypes[2].load(), 2);
    EXPECT_FLOAT_EQ (s->fxAmounts[3].load(), 0.0f);
    // Slot 7 holds the eighth child's type; the children with 9 and 10 are dropped.
    EXPECT_EQ (s->fxTypes[7].load(), 8);

    // Slots beyond the count keep the default types with amount 0, whatever the stem had before.
    auto small = currentTree();
    replaceChild (small, fxRack ({ 5, 6 }, 3));
    auto t = makeStem();
    // Dirties the slots first, so that defaults found after reading must come from the reader and
    // not from construction.
    for (auto& a : t->fxAmounts)
        a = 0.7f;
    t->fxTypes[4] = 20;
    t->readState (small);
    EXPECT_EQ (t->numFxSlots.load(), 2);
    EXPECT_EQ (t->fxTypes[4].load(), 4);
    EXPECT_EQ (t->fxTypes[7].load(), 12);
    for (size_t i = 2; i < 8; ++i)
        EXPECT_FLOAT_EQ (t->fxAmounts[i].load(), 0.0f);
}

TEST (StemState, LegacyAmountsWithoutRack)
{
    // A missing rack and one without children are treated alike: both fall back to the single
    // amount properties.
    for (const bool emptyRack : { false, true })
    {
        auto tree = currentTree();
        tree.removeChild (tree.getChildWithName ("FxRack"), nullptr);
        if (emptyRack)
            tree.appendChild (juce::ValueTree ("FxRack"), nullptr);
        // These properties fill slots 0, 1 and 3, whose types equal their index. Slot 2 has no
        // value in the tree and gets 0. The 1.5 stays as it is, unlike an amount in a rack, which
        // is held to 0..1.
        tree.setProperty ("fxNoir", 0.25, nullptr);
        tree.setProperty ("fxBlossom", 1.5, nullptr); // not clamped
        tree.setProperty ("fxDrift", 0.75, nullptr);

        auto s = makeStem();
        // Must be replaced by 4, the fixed number of slots in the old form.
        s->numFxSlots = 7;
        s->readState (tree);
        EXPECT_EQ (s->numFxSlots.load(), 4);
        const float want[] { 0.25f, 1.5f, 0.0f, 0.75f };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (s->fxTypes[i].load(), (int) i);
            EXPECT_FLOAT_EQ (s->fxAmounts[i].load(), want[i]) << emptyRack << " " << i;
        }
    }
}

TEST (StemState, RackLayoutVersions)
{
    // Version 2: child order is the card order; duplicates and unknown types are skipped, the rest appended.
    {
        auto tree = currentTree();
        juce::ValueTree layout ("RackLayout");
        layout.setProperty ("orderVer", 2, nullptr);
        // The first entry for type 3 wins, so its collapsed flag stays true, and 9 is no known
        // type. The six types left are appended in ascending order and open, which gives 3, 0, 1,
        // 2, 4, 5, 6.
        for (auto [type, collapsed] : { std::pair { 3, true }, std::pair { 3, false }, std::pair { 9, true } })
        {
            juce::ValueTree mod ("Mod");
            mod.setProperty ("type", type, nullptr);
            mod.setProperty ("collapsed", collapsed, nullptr);
            layout.appendChild (mod, nullptr);
        }
        replaceChild (tree, layout);

        auto s = makeStem();
        s->readState (tree);
        EXPECT_EQ (orderTypes (*s), (std::vector<int> { 3, 0, 1, 2, 4, 5, 6 }));
        for (const auto& e : s->moduleOrder)
            EXPECT_EQ (e.collapsed, e.type == 3) << e.type;
    }

    // Version 1: only the collapsed flags count; the order stays the default one.
    {
        auto tree = currentTree();
        juce::ValueTree layout ("RackLayout");
        // Without orderVer the positions of the children mean nothing. Types 0 and 1 become
        // collapsed and type 6, collapsed by default, is opened; type 4 below has no flag and
        // stays open.
        for (auto [type, collapsed] : { std::pair { 0, true }, std::pair { 6, false }, std::pair { 1, true } })
        {
            juce::ValueTree mod ("Mod");
            mod.setProperty ("type", type, nullptr);
            mod.setProperty ("collapsed", collapsed, nullptr);
            layout.appendChild (mod, nullptr);
        }
        juce::ValueTree bare ("Mod");
        bare.setProperty ("type", 4, nullptr); // no flag: keeps its current one
        layout.appendChild (bare, nullptr);
        replaceChild (tree, layout);

        auto s = makeStem();
        s->readState (tree);
        EXPECT_EQ (orderTypes (*s), (std::vector<int> { 1, 0, 4, 5, 2, 3, 6 }));
        for (const auto& e : s->moduleOrder)
            EXPECT_EQ (e.collapsed, e.type == 0 || e.type == 1) << e.type;
    }

    // No layout: the default one, with the noise card opened when the noise module is on.
    for (const bool noiseOn : { false, true })
    {
        auto tree = currentTree();
        tree.removeChild (tree.getChildWithName ("RackLayout"), nullptr);
        tree.setProperty ("noiseEnabled", noiseOn, nullptr);
        auto s = makeStem();
        // Leaves a single card, so the check fails if the reader keeps the present order where no
        // layout is stored.
        s->moduleOrder = { { 2, true } };
        s->readState (tree);
        EXPECT_EQ (orderTypes (*s), (std::vector<int> { 1, 0, 4, 5, 2, 3, 6 }));
        EXPECT_EQ (s->moduleOrder.back().collapsed, ! noiseOn);
    }
}

TEST (StemState, ClampsOnlyWhatItNames)
{
    struct Case { double scan, gain; float wantScan, wantGain; };
    // A negative scan speed loses its sign before the upper limit applies: -0.4 becomes 0.4 and
    // 3.0 becomes 1. The gain is held to -24..24 dB.
    const Case cases[] { { -0.4, 30.0, 0.4f, 24.0f }, { 3.0, -40.0, 1.0f, -24.0f }, { 0.6, 5.0, 0.6f, 5.0f } };
    for (const auto& c : cases)
    {
        auto tree = currentTree();
        tree.setProperty ("scanSpeed", c.scan, nullptr);
        tree.setProperty ("inputGainDb", c.gain, nullptr);
        // Volume and filter mode come through as stored, so code that uses them cannot count on a
        // range after reading.
        tree.setProperty ("volume", 7.0, nullptr);       // not clamped here
        tree.setProperty ("filterMode", 9, nullptr);     // not clamped here
        auto s = makeStem();
        s->readState (tree);
        EXPECT_FLOAT_EQ (s->scanSpeed.load(), c.wantScan);
        EXPECT_FLOAT_EQ (s->inputGainDb.load(), c.wantGain);
        EXPECT_FLOAT_EQ (s->volume.load(), 7.0f);
        EXPECT_EQ (s->filterMode.load(), 9);
    }
}

TEST (StemState, NonFiniteNumbersTakeDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto tree = currentTree();
    tree.setProperty ("volume", nan, nullptr);
    tree.setProperty ("grainAmount", inf, nullptr);
    // The test for finite values has to come before sign removal and clamping, which would turn
    // minus infinity into 1 and not into the default 0.25.
    tree.setProperty ("scanSpeed", -inf, nullptr);
    tree.setProperty ("inputGainDb", nan, nullptr);
    tree.setProperty ("playheadNorm", nan, nullptr);
    // Amounts inside the rack follow the same rule, and their default is 0.
    tree.getChildWithName ("FxRack").getChild (0).setProperty ("amount", nan, nullptr);
    auto lfo = makeStem()->lfos[3].writeState ("3");
    lfo.setProperty ("enabled", true, nullptr);
    // Only the broken value falls back, here to 0.34; the enabled flag of the same element is
    // still read.
    lfo.setProperty ("rate", inf, nullptr);
    tree.getChildWithName ("TrackLFOs").appendChild (lfo, nullptr);

    auto s = makeStem();
    s->readState (tree);
    EXPECT_FLOAT_EQ (s->volume.load(), 0.78f);
    EXPECT_FLOAT_EQ (s->grainAmount.load(), 0.35f);
    EXPECT_FLOAT_EQ (s->scanSpeed.load(), 0.25f);
    EXPECT_FLOAT_EQ (s->inputGainDb.load(), 0.0f);
    EXPECT_FLOAT_EQ (s->fxAmounts[0].load(), 0.0f);
    EXPECT_TRUE (s->lfos[3].enabled.load());
    EXPECT_FLOAT_EQ (s->lfos[3].rate.load(), 0.34f);
    EXPECT_TRUE (std::isfinite (s->playheadNorm));
}

TEST (StemState, AbsentPropertiesTakeDefaults)
{
    auto s = makeStem();
    // Moves nearly everything away from the defaults, so a setting that the reader forgets to
    // reset shows up in the comparison.
    test::primeStem (*s, 3);
    s->setCustomName ("Old");
    // Valid but without properties or children. With no rack the old single-amount path runs, and
    // the four slots with amount 0 that it makes have to match those of a new stem.
    s->readState (juce::ValueTree ("Stem"));

    auto fresh = makeStem();
    // An empty tree is an old tree: the whole stem returns to the constructor's settings.
    std::set<std::string> ignore { "playheadNorm" };
    for (int id = 0; id < numStemControls; ++id)
        for (const char* field : { "shape", "rate", "depth", "output" })
            ignore.insert (test::lfoKey (id, field)); // only switched off without "TrackLFOs"
    test::expectSnapshot (test::captureStem (*s), test::captureStem (*fresh), "empty tree", ignore);
    EXPECT_FALSE (s->hasCustomName());
    // The root key falls back to the key detected in the sample and not to a fixed number.
    EXPECT_EQ (s->rootKey.load(), fresh->detectedKey.root);
}

TEST (StemState, CustomNameRule)
{
    struct Case { juce::var stored; juce::String want; };
    // Spaces at both ends are removed, a name of spaces alone counts as none, and 80 characters
    // are cut to 64.
    const Case cases[] { { "  Vox  ", "Vox" }, { "   ", "" }, { {}, "" },
                         { juce::String::repeatedString ("x", 80), juce::String::repeatedString ("x", 64) } };
    for (const auto& c : cases)
    {
        auto tree = currentTree();
        if (! c.stored.isVoid())
            tree.setProperty ("customName", c.stored, nullptr);
        auto s = makeStem();
        // The old name has to go in every case, including the one where the tree has no name at
        // all.
        s->setCustomName ("Before");
        s->readState (tree);
        EXPECT_EQ (s->getCustomName(), c.want);
    }
}

TEST (StemState, PlayheadPlacement)
{
    // Stored playhead clamped into the region; the dry read position follows it.
    {
        auto tree = currentTree();
        tree.setProperty ("regionStart", 0.2, nullptr);
        tree.setProperty ("regionEnd", 0.6, nullptr);
        tree.setProperty ("playheadNorm", 0.9, nullptr);
        auto s = makeStem();
        s->readState (tree);
        // The region end is a float field.
        EXPECT_DOUBLE_EQ (s->playheadNorm, (double) 0.6f);
        // The dry head is placed from the clamped playhead: 47996 * 0.6 = 28797.6, not from the
        // stored 0.9.
        EXPECT_NEAR (s->dryPosition, (sampleFrames - 4) * (double) 0.6f, 1e-6);
    }

    // Without a stored playhead the first audible position of the region is used (the sine is audible
    // everywhere, so that is the start of its first overview bin).
    {
        auto tree = currentTree();
        tree.removeProperty ("playheadNorm", nullptr);
        tree.setProperty ("regionStart", 0.3, nullptr);
        tree.setProperty ("regionEnd", 0.7, nullptr);
        auto s = makeStem();
        s->readState (tree);
        EXPECT_NEAR (s->playheadNorm, s->findFirstAudiblePosition (0.3, 0.7), 1e-9);
        // The comparison above uses the stem's own search, so these fixed limits check the result
        // independently of it.
        EXPECT_GE (s->playheadNorm, 0.3);
        EXPECT_LE (s->playheadNorm, 0.31);
    }

    // Undo snapshots keep the audio thread's playhead and read position.
    {
        auto tree = currentTree();
        tree.setProperty ("playheadNorm", 0.9, nullptr);
        tree.setProperty ("skipPlayheadReset", true, nullptr);
        auto s = makeStem();
        // Set before reading and different from the tree's 0.9, so that overwriting either field
        // would show.
        s->playheadNorm = 0.33;
        s->dryPosition = 1234.0;
        s->readState (tree);
        EXPECT_DOUBLE_EQ (s->playheadNorm, 0.33);
        EXPECT_DOUBLE_EQ (s->dryPosition, 1234.0);
    }

    // A reversed region still gives a playhead inside it.
    {
        auto tree = currentTree();
        // The two ends are put in order for the clamp only, giving 0.4..0.7, so a playhead of 0.1
        // lands on 0.4. The stored fields stay reversed.
        tree.setProperty ("regionStart", 0.7, nullptr);
        tree.setProperty ("regionEnd", 0.4, nullptr);
        tree.setProperty ("playheadNorm", 0.1, nullptr);
        auto s = makeStem();
        s->readState (tree);
        EXPECT_FLOAT_EQ (s->regionStart.load(), 0.7f); // stored as read
        EXPECT_DOUBLE_EQ (s->playheadNorm, (double) 0.4f);
    }
}

TEST (StemState, TrackLfoReading)
{
    // No "TrackLFOs": every LFO off and unsynced; shape, rate and depth stay.
    {
        auto tree = currentTree();
        tree.removeChild (tree.getChildWithName ("TrackLFOs"), nullptr);
        auto s = makeStem();
        for (auto& lfo : s->lfos)
        {
            // Every field gets a value other than its default, so that those reset and those kept
            // can be told apart.
            lfo.enabled = true;
            lfo.sync = true;
            lfo.shape = 2;
            lfo.rate = 0.9f;
            lfo.depth = 0.1f;
            lfo.output = 0.3f;
        }
        s->readState (tree);
        for (const auto& lfo : s->lfos)
        {
            EXPECT_FALSE (lfo.enabled.load());
            EXPECT_FALSE (lfo.sync.load());
            EXPECT_EQ (lfo.output.load(), 0.0f);
            EXPECT_EQ (lfo.shape.load(), 2);
            EXPECT_FLOAT_EQ (lfo.rate.load(), 0.9f);
            EXPECT_FLOAT_EQ (lfo.depth.load(), 0.1f);
        }
    }

    // Children: unknown ids are skipped, a later child overrides, nothing is clamped, absent values default.
    {
        juce::ValueTree lfos ("TrackLFOs");
        // Leaves out sync and depth, so the reader has to fill those two with defaults.
        const auto add = [&lfos] (juce::var id, bool enabled, double rate, int shape)
        {
            juce::ValueTree lfo ("Whatever"); // child types are not tested
            lfo.setProperty ("id", id, nullptr);
            lfo.setProperty ("enabled", enabled, nullptr);
            lfo.setProperty ("rate", rate, nullptr);
            lfo.setProperty ("shape", shape, nullptr);
            lfos.appendChild (lfo, nullptr);
        };
        // Text "4" and number 4 name the same LFO, so the second child wins and the rate ends at
        // 0.2. Valid ids run from 0 to 36, which drops "37" and "-1"; the values for 36 are kept
        // although rate and shape look out of range.
        add ("4", true, 1.7, 1);
        add (4, true, 0.2, 3);
        add ("37", true, 0.5, 1);
        add ("-1", true, 0.5, 1);
        add ("36", true, -0.5, 9);

        auto s = makeStem();
        // A child that is present resets what it does not mention: this 0.9 turns into the default
        // 0.35. Only a missing "TrackLFOs" element leaves the depth alone.
        s->lfos[4].depth = 0.9f;
        readTrackLfos (s->lfos.data(), lfos);
        EXPECT_TRUE (s->lfos[4].enabled.load());
        EXPECT_FLOAT_EQ (s->lfos[4].rate.load(), 0.2f);
        EXPECT_EQ (s->lfos[4].shape.load(), 3);
        EXPECT_FLOAT_EQ (s->lfos[4].depth.load(), 0.35f); // absent in the child
        EXPECT_FLOAT_EQ (s->lfos[36].rate.load(), -0.5f);
        EXPECT_EQ (s->lfos[36].shape.load(), 9);
        int enabled = 0;
        for (const auto& lfo : s->lfos)
            enabled += lfo.enabled.load() ? 1 : 0;
        // Just 4 and 36 are on. A skipped id that landed in some other slot would raise the count.
        EXPECT_EQ (enabled, 2);
    }

    // A shape-only change is not written, so a fresh stem reading the tree keeps its default shape.
    {
        auto s = makeStem();
        s->lfos[12].shape = 3;
        auto fresh = makeStem();
        fresh->readState (s->writeState());
        // The source had shape 3, yet the new stem shows 0, because shape is saved only along with
        // an LFO written for another reason.
        EXPECT_EQ (fresh->lfos[12].shape.load(), 0);
    }
}

TEST (StemState, LfoElementRoundTrip)
{
    // Works on the LFO alone, without the stem's rule about which ones are worth writing. Each
    // field differs from its default, so a value that got lost could not pass as read.
    ControlLfo a;
    a.enabled = true;
    a.sync = true;
    a.shape = 2;
    a.rate = 0.77f;
    a.depth = 0.12f;
    const auto tree = a.writeState ("17");
    EXPECT_TRUE (tree.hasType ("LFO"));
    EXPECT_EQ (tree["id"].toString(), juce::String ("17"));

    ControlLfo b;
    b.readState (tree);
    EXPECT_TRUE (b.enabled.load());
    EXPECT_TRUE (b.sync.load());
    EXPECT_EQ (b.shape.load(), 2);
    EXPECT_FLOAT_EQ (b.rate.load(), 0.77f);
    EXPECT_FLOAT_EQ (b.depth.load(), 0.12f);

    // Reading an element without properties sets every field back to its default, so nothing of
    // the earlier read may remain in b.
    b.readState (juce::ValueTree ("LFO"));
    EXPECT_FALSE (b.enabled.load());
    EXPECT_FALSE (b.sync.load());
    EXPECT_EQ (b.shape.load(), 0);
    EXPECT_FLOAT_EQ (b.rate.load(), 0.34f);
    EXPECT_FLOAT_EQ (b.depth.load(), 0.35f);
}
