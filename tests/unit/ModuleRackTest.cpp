/*
 * Checks how a stem's rack is managed: adding modules, switching their power, restoring the
 * default layout, and looking up titles and control ids. The tests change a fresh stem from
 * makeStem and compare its cards, through orderOf, with defaultOrder or an edited copy of it.
 * Power is checked through flagOf, which reaches the flags by name and not through the stem's own
 * accessors, so a wrong mapping in those accessors cannot hide itself.
 */
#include "engine/StemSlot.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ostrel;

namespace
{
std::shared_ptr<StemSlot> makeStem()
{
    return std::make_shared<StemSlot> (juce::File ("/tmp/rack.wav"), test::makeSine (2, 9600, 48000.0, 330.0), 48000.0, 1);
}

// The power flag of each type, named directly.
std::atomic<bool>& flagOf (StemSlot& s, int type)
{
    // The position in this array is the module type, 0 to 6. There is no range check, so callers
    // must pass a known type.
    std::atomic<bool>* flags[] { &s.grainEnabled, &s.pitchEnabled, &s.effectsEnabled, &s.filterEnabled,
                                 &s.movementEnabled, &s.envelopeEnabled, &s.noiseEnabled };
    return *flags[type];
}

// The cards of a newly made stem, as type and collapsed flag. Noise is the only collapsed one,
// which is why the tests use it to see a card open.
const std::vector<std::pair<int, bool>> defaultOrder { { PitchAndMix, false }, { GrainEngine, false },
                                                       { Movement, false },    { AdsrEnvelope, false },
                                                       { CreativeFxRack, false }, { AnalogFilter, false },
                                                       { CreativeNoise, true } };

// Turns the cards into plain pairs, so that a whole rack can be compared in one step, order and
// collapsed flags together.
std::vector<std::pair<int, bool>> orderOf (const StemSlot& s)
{
    std::vector<std::pair<int, bool>> o;
    for (const auto& e : s.moduleOrder)
        o.emplace_back (e.type, e.collapsed);
    return o;
}
} // namespace

// For a card already in the rack, the second argument decides whether it opens. Neither its
// position nor its power flag may change.
TEST (ModuleRack, AddingAPresentModuleOnlyExpandsIt)
{
    auto s = makeStem();
    ASSERT_EQ (orderOf (*s), defaultOrder);

    s->addModule (CreativeNoise, false);
    EXPECT_EQ (orderOf (*s), defaultOrder);
    EXPECT_FALSE (s->noiseEnabled.load());

    s->addModule (CreativeNoise, true);
    auto expected = defaultOrder;
    expected.back().second = false;
    EXPECT_EQ (orderOf (*s), expected);
    EXPECT_FALSE (s->noiseEnabled.load()); // the power flag is left alone

    // This card is already open and its power is off, so the call must have no effect at all.
    s->filterEnabled = false;
    s->addModule (AnalogFilter, true);
    EXPECT_FALSE (s->filterEnabled.load());
    EXPECT_EQ (orderOf (*s), expected);
}

// A missing module is appended at the end, open and powered, even though the second argument is
// false here. That argument only matters for cards already present.
TEST (ModuleRack, AddingAMissingModuleAppendsItSwitchedOn)
{
    for (int type = 0; type < numRackModuleTypes; ++type)
    {
        SCOPED_TRACE (getModuleTypeName (type));
        auto s = makeStem();
        auto& order = s->moduleOrder;
        order.erase (std::remove_if (order.begin(), order.end(), [type] (const auto& e) { return e.type == type; }),
                     order.end());
        // With the other cards collapsed, an add that opened more than the new card would show up
        // in the last loop.
        for (auto& e : order)
            e.collapsed = true;
        flagOf (*s, type) = false;

        s->addModule (type, false);
        ASSERT_EQ (order.size(), 7u);
        EXPECT_EQ (order.back().type, type);
        EXPECT_FALSE (order.back().collapsed);
        EXPECT_TRUE (flagOf (*s, type).load());
        for (size_t i = 0; i + 1 < order.size(); ++i)
            EXPECT_TRUE (order[i].collapsed);
    }
}

// The values lie just below the range, just above it and far above it. None may add a card, change
// a flag or have control ids, and the title falls back to "MODULE".
TEST (ModuleRack, UnknownTypesAreIgnored)
{
    auto s = makeStem();
    for (int type : { -1, 7, 100 })
    {
        SCOPED_TRACE (type);
        s->addModule (type, true);
        EXPECT_EQ (orderOf (*s), defaultOrder);
        EXPECT_FALSE (s->isModuleEnabled (type));
        EXPECT_EQ (std::string (getModuleTypeName (type)), "MODULE");
        EXPECT_TRUE (getModuleControlIds (type).empty());

        // Switching off is the telling direction: all flags except noise start on, so a call that
        // hit a wrong module would clear one.
        s->setModuleEnabled (type, false);
        for (int t = 0; t < numRackModuleTypes; ++t)
            EXPECT_EQ (flagOf (*s, t).load(), t != CreativeNoise) << t;
    }
}

// Starts from all flags off and switches on one type at a time, so the full set of flags shows if
// the setter or the getter reaches the wrong module.
TEST (ModuleRack, PowerFlagsMapToTheirModules)
{
    auto s = makeStem();
    for (int type = 0; type < numRackModuleTypes; ++type)
    {
        SCOPED_TRACE (type);
        for (int t = 0; t < numRackModuleTypes; ++t)
            flagOf (*s, t) = false;

        s->setModuleEnabled (type, true);
        for (int t = 0; t < numRackModuleTypes; ++t)
        {
            EXPECT_EQ (flagOf (*s, t).load(), t == type) << t;
            EXPECT_EQ (s->isModuleEnabled (t), t == type) << t;
        }

        s->setModuleEnabled (type, false);
        EXPECT_FALSE (flagOf (*s, type).load());
        EXPECT_FALSE (s->isModuleEnabled (type));
    }
}

// Reset restores the effect slots, the card order and the collapsed flags. Power flags, parameters
// and LFOs must survive it.
TEST (ModuleRack, ResetRackLayoutRestoresSlotsAndOrderOnly)
{
    auto s = makeStem();
    s->numFxSlots = 8;
    for (size_t i = 0; i < maxFxSlots; ++i)
    {
        // Types 20 down to 13 share no value with the defaults expected below, so a slot that was
        // not reset is noticed.
        s->fxTypes[i] = 20 - (int) i;
        s->fxAmounts[i] = 0.1f * (float) (i + 1);
    }
    std::reverse (s->moduleOrder.begin(), s->moduleOrder.end());
    for (auto& e : s->moduleOrder)
        e.collapsed = ! e.collapsed;
    // After the reversal the last card is PitchAndMix, so the reset must also bring back a missing
    // card.
    s->moduleOrder.pop_back();
    s->filterEnabled = false;
    s->noiseEnabled = true;
    s->filterCutoff = 0.3f;
    s->lfos[3].enabled = true;

    s->resetRackLayout();

    EXPECT_EQ (s->numFxSlots.load(), 4);
    const int types[] { 0, 1, 2, 3, 4, 9, 7, 12 };
    for (size_t i = 0; i < maxFxSlots; ++i)
    {
        EXPECT_EQ (s->fxTypes[i].load(), types[i]) << i;
        EXPECT_EQ (s->fxAmounts[i].load(), 0.0f) << i;
    }
    EXPECT_EQ (orderOf (*s), defaultOrder);
    EXPECT_FALSE (s->filterEnabled.load());
    EXPECT_TRUE (s->noiseEnabled.load());
    EXPECT_EQ (s->filterCutoff.load(), 0.3f);
    EXPECT_TRUE (s->lfos[3].enabled.load());
}

TEST (ModuleRack, ControlIdsAndTitles)
{
    struct Case { int type; const char* title; std::vector<int> ids; };
    const Case cases[] {
        { GrainEngine, "GRAIN ENGINE", { 2, 3, 4, 5, 6, 35 } },
        { PitchAndMix, "PITCH & MIX", { 0, 36, 30, 1 } },
        { CreativeFxRack, "CREATIVE FX RACK", { 7, 8, 9, 10, 26, 27, 28, 29 } },
        { AnalogFilter, "ANALOG FILTER", { 19, 20, 21 } },
        { Movement, "MOVEMENT", { 11, 12, 13, 14 } },
        { AdsrEnvelope, "ADSR ENVELOPE", { 15, 16, 17, 18, 31, 32, 33, 34 } },
        { CreativeNoise, "CREATIVE NOISE", { 22, 23, 24, 25 } },
    };

    // The lists hold 6 + 4 + 8 + 3 + 4 + 8 + 4 = 37 ids. The size check alone would accept one id
    // listed twice and another left out, so the ids are also counted one by one.
    std::multiset<int> seen;
    for (const auto& c : cases)
    {
        EXPECT_STREQ (getModuleTypeName (c.type), c.title);
        EXPECT_EQ (getModuleControlIds (c.type), c.ids) << c.title;
        seen.insert (c.ids.begin(), c.ids.end());
    }

    // Every control belongs to exactly one module.
    ASSERT_EQ (seen.size(), (size_t) numStemControls);
    for (int id = 0; id < numStemControls; ++id)
        EXPECT_EQ (seen.count (id), 1u) << id;
}
