/*
 * Checks copying and pasting of a stem's rack modules: a module, or the whole rack, is written to
 * a juce::ValueTree clip and read into a stem. Stems come from makeStem, and the copy tests
 * compare captureStem snapshots taken before and after the paste; moduleKeys says which keys a
 * module paste may touch and cardIndex finds the card it may open. Other tests build or edit clips
 * by hand to pin the layout, the defaults for absent properties, the clamping and the refusals. A
 * snapshot must be captured before the read it is compared with, because reading changes the stem
 * in place.
 */
#include "engine/ModuleClipboard.h"
#include "engine/StemSlot.h"

#include "unit/StemSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ostrel;
using ostrel::test::lfoKey;

namespace
{
// A negative prime leaves the stem as constructed, for tests that start from the default settings;
// zero or more is handed to primeStem. The audio buffer is null, since these tests only look at
// settings.
std::unique_ptr<StemSlot> makeStem (juce::int64 prime, int id = 0, const char* file = "/tmp/pad.wav")
{
    auto s = std::make_unique<StemSlot> (juce::File (file), nullptr, 48000.0, id);
    if (prime >= 0)
        test::primeStem (*s, prime);
    return s;
}

// Snapshot keys that belong to one module: its parameters, its power flag and its controls' LFO settings.
std::set<std::string> moduleKeys (int type)
{
    // Both tables are indexed by module type, 0 to 6, so a row must stay at its type's position. A
    // module setting that the snapshot captures but these rows lack is reported by the paste test
    // as a change outside the module.
    static const std::vector<std::string> params[7] {
        { "grainEnabled", "grainTempoSync", "grainAmount", "grainLength", "grainSpeed", "reverseChance", "scatter",
          "grainJitter" },
        { "pitchEnabled", "inputGainDb", "volume", "trackDryWet", "octave", "detuneCents", "targetKey" },
        { "effectsEnabled", "numFxSlots", "fxType0", "fxType1", "fxType2", "fxType3", "fxType4", "fxType5", "fxType6",
          "fxType7", "fxAmount0", "fxAmount1", "fxAmount2", "fxAmount3", "fxAmount4", "fxAmount5", "fxAmount6",
          "fxAmount7" },
        { "filterEnabled", "filterMode", "filterCutoff", "filterResonance", "filterDrive" },
        { "movementEnabled", "scanSpeed", "autoPan", "panSpeed", "stereoSpread" },
        { "envelopeEnabled", "adsrTarget", "grainAttack", "grainDecay", "grainSustain", "grainRelease", "trackAttack",
          "trackDecay", "trackSustain", "trackRelease" },
        { "noiseEnabled", "noiseBypassFx", "noiseType", "noiseLevel", "noiseCrackle", "noiseCutoff", "noiseShape" } };
    static const std::vector<int> ids[7] { { 2, 3, 4, 5, 6, 35 }, { 0, 36, 30, 1 }, { 7, 8, 9, 10, 26, 27, 28, 29 },
                                           { 19, 20, 21 }, { 11, 12, 13, 14 }, { 15, 16, 17, 18, 31, 32, 33, 34 },
                                           { 22, 23, 24, 25 } };
    // The result holds the parameters plus five LFO fields per control: for type 0 that is 8 + 6 *
    // 5 = 38 keys. The LFO "output" field is not included, so a module paste that altered it would
    // count as a stray change.
    std::set<std::string> keys (params[type].begin(), params[type].end());
    for (const int id : ids[type])
        for (const char* field : { "enabled", "sync", "shape", "rate", "depth" })
            keys.insert (lfoKey (id, field));
    return keys;
}

// Position of the type's card in the rack, which differs from the type number because cards can be
// reordered. Returns -1 when the rack lacks the type, so the card must be present before the
// result is used as an index.
int cardIndex (const StemSlot& s, int type)
{
    for (size_t i = 0; i < s.moduleOrder.size(); ++i)
        if (s.moduleOrder[i].type == type)
            return (int) i;
    return -1;
}
} // namespace

// Checks both directions for all seven types: the module's keys must take the source's values, and
// nothing outside them may change except the collapsed flag of the module's own card.
TEST (ModuleClipboard, PastingAModuleCopiesExactlyThatModule)
{
    for (int type = 0; type < 7; ++type)
    {
        auto a = makeStem (3);
        auto b = makeStem (8);
        a->setModuleEnabled (type, true);
        // Six of eight slots are in use, so the rack clip also exercises slots 6 and 7, which lie
        // past the count and follow different rules.
        a->numFxSlots = 6;
        const auto bBefore = test::captureStem (*b);
        const auto aSnap = test::captureStem (*a);

        ASSERT_TRUE (b->readModuleClip (a->writeModuleClip (type))) << type;
        const auto bAfter = test::captureStem (*b);
        const auto keys = moduleKeys (type);

        for (const auto& key : keys)
        {
            // The rfind call with position 0 is a "starts with" test. It is needed beside the
            // comparison because "fxType0" also sorts after "fxAmount6". Slots 6 and 7 keep the
            // target's own types, while their amounts become 0 so they stay silent.
            if (type == CreativeFxRack && key.rfind ("fxType", 0) == 0 && key >= "fxType6")
                EXPECT_EQ (bAfter.at (key), bBefore.at (key)) << key << ": a slot past the count keeps its type";
            else if (type == CreativeFxRack && key >= "fxAmount6" && key.rfind ("fxAmount", 0) == 0)
                EXPECT_EQ (bAfter.at (key), 0.0) << key;
            else
                EXPECT_NEAR (bAfter.at (key), aSnap.at (key), 1.0e-6) << "type " << type << " " << key;
        }

        // The card is looked up after the paste, and its index names the one layout key that may
        // change. If the card sits at index 2, only "order2.collapsed" is allowed besides the
        // module's own keys.
        const int card = cardIndex (*b, type);
        ASSERT_GE (card, 0);
        for (const auto& key : test::changedKeys (bBefore, bAfter))
            EXPECT_TRUE (keys.count (key) != 0 || key == "order" + std::to_string (card) + ".collapsed")
                << "type " << type << " changed " << key;
        EXPECT_FALSE (b->moduleOrder[(size_t) card].collapsed) << "the pasted module's card opens";
    }
}

// Pins the names, order and value types inside a clip, so a change to the written format fails
// here even if writer and reader still agree with each other.
TEST (ModuleClipboard, ModuleClipLayout)
{
    auto s = makeStem (5);
    // Out of range on purpose: the clip must carry the clamped count 8, and further down a count
    // of 0 must be written as 1.
    s->numFxSlots = 11;
    const auto grain = s->writeModuleClip (GrainEngine);
    const char* const grainKeys[] { "modType", "enabled", "grainTempoSync", "grainAmount", "grainLength", "grainSpeed",
                                    "reverseChance", "scatter", "grainJitter" };
    ASSERT_EQ (grain.getNumProperties(), 9);
    // Properties are read by index, so their order counts too: modType first, enabled second, then
    // the module's parameters.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (grain.getPropertyName (i).toString(), juce::String (grainKeys[i]));
    EXPECT_TRUE (grain.getProperty ("grainAmount").isDouble());
    EXPECT_TRUE (grain.getProperty ("grainTempoSync").isBool());

    const auto lfos = grain.getChildWithName ("ModLFOs");
    ASSERT_EQ (lfos.getNumChildren(), 6);
    // The ids are compared as text and in the module's control order, with 35 last.
    const char* const ids[] { "2", "3", "4", "5", "6", "35" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (lfos.getChild (i).hasType ("LFO"));
        EXPECT_EQ (lfos.getChild (i).getProperty ("id").toString(), juce::String (ids[i]));
    }

    const auto fx = s->writeModuleClip (CreativeFxRack);
    EXPECT_EQ ((int) fx.getProperty ("numFxSlots"), 8);
    // Eight Slot children for the clamped count, then the LFO list as the ninth child, at index 8.
    ASSERT_EQ (fx.getNumChildren(), 9);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE (fx.getChild (i).hasType ("Slot"));
        EXPECT_EQ ((int) fx.getChild (i).getProperty ("type"), s->fxTypes[(size_t) i].load());
    }
    EXPECT_TRUE (fx.getChild (8).hasType ("ModLFOs"));
    s->numFxSlots = 0;
    EXPECT_EQ ((int) s->writeModuleClip (CreativeFxRack).getProperty ("numFxSlots"), 1);

    // Writing an unknown type still gives a tree with the requested modType, switched off. The LFO
    // check holds whether the list is empty or absent, as getChildWithName returns an invalid tree
    // with no children when nothing matches.
    const auto unknown = s->writeModuleClip (7);
    EXPECT_EQ ((int) unknown.getProperty ("modType"), 7);
    EXPECT_FALSE ((bool) unknown.getProperty ("enabled"));
    EXPECT_EQ (unknown.getChildWithName ("ModLFOs").getNumChildren(), 0);
}

// A refusal must return false and leave the stem untouched. Seven refused reads run against one
// stem, and a single comparison at the end covers them together.
TEST (ModuleClipboard, RefusedClipsChangeNothing)
{
    auto s = makeStem (6);
    auto good = makeStem (2)->writeModuleClip (AnalogFilter);

    // ValueTree copies share their data, so createCopy is needed here; editing a plain copy would
    // also change the good clip and the other variants.
    auto typeSeven = good.createCopy();
    typeSeven.setProperty ("modType", 7, nullptr);
    auto noType = good.createCopy();
    noType.removeProperty ("modType", nullptr);
    auto negative = good.createCopy();
    negative.setProperty ("modType", -1, nullptr);
    // Same properties and children under another root type: copyPropertiesAndChildrenFrom does not
    // copy the type, so only the name "Stem" can cause the refusal.
    juce::ValueTree renamed ("Stem");
    renamed.copyPropertiesAndChildrenFrom (good, nullptr);

    const auto before = test::captureStem (*s);
    for (const auto& clip : { typeSeven, noType, negative, renamed, juce::ValueTree() })
        EXPECT_FALSE (s->readModuleClip (clip));
    // The clip is a valid module clip, but the rack reader must not accept it as a rack clip.
    EXPECT_FALSE (s->readTrackModulesClip (good));
    EXPECT_FALSE (s->readTrackModulesClip ({}));
    EXPECT_TRUE (test::changedKeys (before, test::captureStem (*s)).empty());
}

TEST (ModuleClipboard, ReaderDefaultsAndClamps)
{
    auto s = makeStem (7);
    // With only a modType present, the reader must fill in the rest: the module comes out switched
    // on and its parameters get the reader's defaults instead of keeping the stem's values.
    juce::ValueTree bare ("ModuleClip");
    bare.setProperty ("modType", AnalogFilter, nullptr);
    ASSERT_TRUE (s->readModuleClip (bare));
    EXPECT_TRUE (s->filterEnabled.load());
    EXPECT_EQ (s->filterMode.load(), 0);
    EXPECT_FLOAT_EQ (s->filterCutoff.load(), 1.0f);
    EXPECT_FLOAT_EQ (s->filterResonance.load(), 0.0f);
    EXPECT_FLOAT_EQ (s->filterDrive.load(), 0.0f);

    bare.setProperty ("modType", CreativeNoise, nullptr);
    ASSERT_TRUE (s->readModuleClip (bare));
    EXPECT_TRUE (s->noiseEnabled.load());
    EXPECT_TRUE (s->noiseBypassFx.load());
    EXPECT_EQ (s->noiseType.load(), 1);
    EXPECT_FLOAT_EQ (s->noiseShape.load(), 0.22f);

    // Each case stores one out-of-range number under a key and names the snapshot field to check.
    // Gain is limited to 24 either way; scan speed loses its sign, so -0.4 gives 0.4, and is then
    // capped at 1.
    struct Case { int type; const char* key; double stored; const char* field; float want; };
    const Case cases[] { { PitchAndMix, "inputGainDb", 30.0, "inputGainDb", 24.0f },
                         { PitchAndMix, "inputGainDb", -40.0, "inputGainDb", -24.0f },
                         { PitchAndMix, "volume", 1.7, "volume", 1.7f }, // not clamped
                         { Movement, "scanSpeed", -0.4, "scanSpeed", 0.4f },
                         { Movement, "scanSpeed", 3.0, "scanSpeed", 1.0f } };
    for (const auto& c : cases)
    {
        juce::ValueTree clip ("ModuleClip");
        clip.setProperty ("modType", c.type, nullptr);
        clip.setProperty (c.key, c.stored, nullptr);
        ASSERT_TRUE (s->readModuleClip (clip));
        EXPECT_FLOAT_EQ ((float) test::captureStem (*s).at (c.field), c.want) << c.key << " " << c.stored;
    }

    // The volume case above left the volume at 1.7, so reading 0.78 here shows that an absent
    // property is reset to its default. A stored "enabled" of false also has to win over the
    // default of true.
    juce::ValueTree pitch ("ModuleClip");
    pitch.setProperty ("modType", PitchAndMix, nullptr);
    pitch.setProperty ("enabled", false, nullptr);
    ASSERT_TRUE (s->readModuleClip (pitch));
    EXPECT_FALSE (s->pitchEnabled.load());
    EXPECT_FLOAT_EQ (s->volume.load(), 0.78f);
    EXPECT_FLOAT_EQ (s->trackDryWet.load(), 1.0f);
    EXPECT_EQ (s->targetKey.load(), -1);
}

// Covers three rules of the effects clip: Slot children fill the slots in order, values are
// clamped, and slots without a Slot child keep their type but get amount 0.
TEST (ModuleClipboard, FxClipFillsItsSlotsAndSilencesTheRest)
{
    auto s = makeStem (-1);
    // Types 10 to 17 at amount 0.7 make it visible which slots were written, which were only
    // silenced and which were left alone.
    for (int i = 0; i < 8; ++i)
        s->setFxSlot (i, 10 + i, 0.7f);

    juce::ValueTree clip ("ModuleClip");
    clip.setProperty ("modType", CreativeFxRack, nullptr);
    clip.setProperty ("numFxSlots", 6, nullptr);
    // Type 25 is limited to 21 and -3 to 0; amount 1.7 is limited to 1 and -0.2 to 0. The second
    // Slot must land in slot 1 although another child stands between the two.
    const double slots[][2] { { 25, 1.7 }, { -3, -0.2 } };
    for (const auto& slot : slots)
    {
        juce::ValueTree t ("Slot");
        t.setProperty ("type", slot[0], nullptr);
        t.setProperty ("amount", slot[1], nullptr);
        clip.appendChild (t, nullptr);
        clip.appendChild (juce::ValueTree ("NotASlot"), nullptr); // skipped, fills nothing
    }
    ASSERT_TRUE (s->readModuleClip (clip));

    EXPECT_EQ (s->numFxSlots.load(), 6);
    EXPECT_EQ (s->fxTypes[0].load(), 21);
    EXPECT_FLOAT_EQ (s->fxAmounts[0].load(), 1.0f);
    EXPECT_EQ (s->fxTypes[1].load(), 0);
    EXPECT_FLOAT_EQ (s->fxAmounts[1].load(), 0.0f);
    // Slots 2 to 5 lie within the count of 6 but have no Slot child, and slots 6 and 7 lie past
    // it. Both groups are treated alike.
    for (size_t i = 2; i < 8; ++i)
    {
        EXPECT_EQ (s->fxTypes[i].load(), 10 + (int) i) << i;
        EXPECT_FLOAT_EQ (s->fxAmounts[i].load(), 0.0f) << i;
    }

    // More slots than the count: the count wins.
    clip.setProperty ("numFxSlots", 1, nullptr);
    ASSERT_TRUE (s->readModuleClip (clip));
    EXPECT_EQ (s->numFxSlots.load(), 1);
    EXPECT_EQ (s->fxTypes[1].load(), 0);
    clip.setProperty ("numFxSlots", 40, nullptr);
    ASSERT_TRUE (s->readModuleClip (clip));
    EXPECT_EQ (s->numFxSlots.load(), 8);
}

// LFO entries are applied by their id, even when the control belongs to a module other than the
// clip's. Entries with an unknown or absent id are skipped.
TEST (ModuleClipboard, ModLfosApplyEveryNamedControl)
{
    auto s = makeStem (-1);
    juce::ValueTree clip ("ModuleClip");
    clip.setProperty ("modType", GrainEngine, nullptr);
    juce::ValueTree lfos ("ModLFOs");
    const auto lfo = [] (const juce::var& id, bool enabled, double depth)
    {
        juce::ValueTree t ("LFO");
        // A void id leaves the property out altogether, which is how the entry without an id is
        // made.
        if (! id.isVoid())
            t.setProperty ("id", id, nullptr);
        t.setProperty ("enabled", enabled, nullptr);
        t.setProperty ("shape", 2, nullptr);
        t.setProperty ("depth", depth, nullptr);
        return t;
    };
    lfos.appendChild (lfo ("19", true, 0.9), nullptr); // another module's control
    lfos.appendChild (lfo ("40", true, 0.8), nullptr); // no such control
    lfos.appendChild (lfo (juce::var(), true, 0.7), nullptr); // no id
    clip.appendChild (lfos, nullptr);

    const auto before = test::captureStem (*s);
    ASSERT_TRUE (s->readModuleClip (clip));
    const auto after = test::captureStem (*s);

    EXPECT_TRUE (s->lfos[19].enabled.load());
    EXPECT_EQ (s->lfos[19].shape.load(), 2);
    EXPECT_FLOAT_EQ (s->lfos[19].depth.load(), 0.9f);
    // Control 0 would change if a missing id were read as 0, and 36, the last control, would
    // change if id 40 were clamped. Controls 2, 3 and 35 belong to the grain module but have no
    // entry, so their depth must stay.
    for (const int id : { 0, 2, 3, 35, 36 })
        EXPECT_EQ (after.at (lfoKey (id, "depth")), before.at (lfoKey (id, "depth"))) << id;
    for (int id = 0; id < numStemControls; ++id)
        if (id != 19)
        {
            EXPECT_FALSE (s->lfos[(size_t) id].enabled.load()) << id;
        }
}

// A rack paste takes the settings of all modules, the card order and the loop mode, while the
// target keeps its mute, solo, root key, region, playhead, name and source file.
TEST (ModuleClipboard, RackClipCopiesEverythingButTheTrackItself)
{
    auto a = makeStem (11, 1, "/tmp/alpha.wav");
    auto b = makeStem (12, 2, "/tmp/beta.wav");
    // A shuffled order with mixed collapsed flags, so that both the position and the state of the
    // cards have to travel with the clip.
    a->moduleOrder = { { CreativeNoise, false }, { AnalogFilter, true }, { GrainEngine, false }, { Movement, true },
                       { PitchAndMix, false }, { AdsrEnvelope, true }, { CreativeFxRack, false } };
    a->numFxSlots = 8;
    for (int type = 0; type < 7; ++type)
        a->setModuleEnabled (type, type % 2 == 0);
    a->loopMode = 4;
    a->regionStart = 0.2f;
    b->regionStart = 0.4f;
    b->regionEnd = 0.7f;
    b->playheadNorm = 0.55;
    b->rootKey = 9;
    b->setCustomName ("Beta");

    const auto aSnap = test::captureStem (*a);
    const auto bBefore = test::captureStem (*b);
    ASSERT_TRUE (b->readTrackModulesClip (a->writeTrackModulesClip()));
    const auto bAfter = test::captureStem (*b);

    const std::set<std::string> trackOwn { "muted", "soloed", "rootKey", "regionStart", "regionEnd", "playheadNorm" };
    // Walks over all captured keys of the source, so a setting added to the snapshot is expected
    // to be copied unless it is listed in trackOwn.
    for (const auto& [key, value] : aSnap)
    {
        if (key.find (".output") != std::string::npos)
            continue; // run state, not a setting
        if (trackOwn.count (key) != 0)
            EXPECT_EQ (bAfter.at (key), bBefore.at (key)) << key;
        else
            EXPECT_NEAR (bAfter.at (key), value, 1.0e-6) << key;
    }
    EXPECT_EQ (b->getDisplayName(), juce::String ("Beta"));
    EXPECT_EQ (b->sourceFile.getFileName(), juce::String ("beta.wav"));
}

// Pins the shape of the rack clip, then reads one clip without a layout and one with nothing but a
// layout.
TEST (ModuleClipboard, RackClipLayoutRules)
{
    auto a = makeStem (4);
    auto clip = a->writeTrackModulesClip();
    EXPECT_EQ ((int) clip.getProperty ("loopMode"), 3);
    // Seven module clips in type order, whatever the card order is, followed by the layout as
    // child 7.
    ASSERT_EQ (clip.getNumChildren(), 8);
    for (int type = 0; type < 7; ++type)
        EXPECT_EQ ((int) clip.getChild (type).getProperty ("modType"), type);
    const auto layout = clip.getChild (7);
    EXPECT_TRUE (layout.hasType ("RackLayout"));
    EXPECT_EQ ((int) layout.getProperty ("orderVer"), 2);
    ASSERT_EQ (layout.getNumChildren(), 7);
    EXPECT_TRUE (layout.getChild (0).hasType ("Mod"));

    // Without a layout the order stays and every pasted card opens.
    auto b = makeStem (9);
    const std::vector<int> bOrder { 6, 5, 4, 3, 2, 1, 0 };
    b->moduleOrder.clear();
    for (const int t : bOrder)
        b->moduleOrder.push_back ({ t, true });
    auto noLayout = clip.createCopy();
    noLayout.removeChild (noLayout.getChildWithName ("RackLayout"), nullptr);
    noLayout.removeProperty ("loopMode", nullptr);
    ASSERT_TRUE (b->readTrackModulesClip (noLayout));
    ASSERT_EQ (b->moduleOrder.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (b->moduleOrder[i].type, bOrder[i]);
        EXPECT_FALSE (b->moduleOrder[i].collapsed);
    }
    EXPECT_EQ (b->loopMode.load(), 1) << "absent loop mode reads as its default";

    // A layout is taken as the card order whatever its version: duplicates and unknown types are dropped and
    // missing types appended in increasing order.
    juce::ValueTree odd ("RackLayout");
    odd.setProperty ("orderVer", 1, nullptr);
    // Type 3 comes twice and the first entry wins, so it stays collapsed. Type 9 is dropped, which
    // leaves 3 and 5; then 0, 1, 2, 4 and 6 are appended as open cards.
    const int types[][2] { { 3, 1 }, { 3, 0 }, { 9, 1 }, { 5, 1 } };
    for (const auto& t : types)
    {
        juce::ValueTree mod ("Mod");
        mod.setProperty ("type", t[0], nullptr);
        mod.setProperty ("collapsed", (bool) t[1], nullptr);
        odd.appendChild (mod, nullptr);
    }
    juce::ValueTree onlyLayout ("TrackModulesClip");
    onlyLayout.appendChild (odd, nullptr);
    ASSERT_TRUE (b->readTrackModulesClip (onlyLayout));
    const int wantTypes[] { 3, 5, 0, 1, 2, 4, 6 };
    const bool wantCollapsed[] { true, true, false, false, false, false, false };
    ASSERT_EQ (b->moduleOrder.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (b->moduleOrder[i].type, wantTypes[i]) << i;
        EXPECT_EQ (b->moduleOrder[i].collapsed, wantCollapsed[i]) << i;
    }
}

// The target's rack lacks the Movement card, so the paste has to add it at the end, open. With
// "enabled" removed from the clip, the power flag must come from the reader's default, which is
// on.
TEST (ModuleClipboard, PastingAMissingModuleAppendsItSwitchedOn)
{
    auto a = makeStem (1);
    auto b = makeStem (2);
    b->moduleOrder.erase (b->moduleOrder.begin() + cardIndex (*b, Movement));
    auto clip = a->writeModuleClip (Movement);
    clip.removeProperty ("enabled", nullptr);
    ASSERT_TRUE (b->readModuleClip (clip));
    ASSERT_EQ (b->moduleOrder.size(), 7u);
    EXPECT_EQ (b->moduleOrder.back().type, Movement);
    EXPECT_FALSE (b->moduleOrder.back().collapsed);
    EXPECT_TRUE (b->movementEnabled.load());
}
