/*
 * Checks the table of factory stem rows and the step that writes a row onto a stem.
 * buildFactoryPresetStems turns a snapshot index from 0 to 17 into a vector of rows; the first two
 * tests read those rows, once against general ranges and once against listed values. The later
 * tests take a row, picked by name with findRow or built by hand, pass it to applyFactoryStemSpec
 * with a stem from makeStem, and read the stem's fields back. Tests build their own rows and
 * stems, so they share no state.
 */
#include "engine/StemSlot.h"
#include "processor/factory/FactoryPresets.h"
#include "processor/factory/FactoryStemSpecs.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

using ostrel::FactoryStemSpec;

namespace
{
// Both numbers count from 0, so "2.1" is the second row of the third snapshot. The sets in
// RowsFollowTheTableRules spell their rows the same way and are matched as strings.
std::string rowName (int snapshot, int position) { return std::to_string (snapshot) + "." + std::to_string (position); }

// The slack of 1e-6 lets a value sitting on a bound pass despite float rounding. A NaN fails both
// comparisons and so counts as out of range.
bool inRange (float v, float lo, float hi) { return v >= lo - 1e-6f && v <= hi + 1e-6f; }

// Gives a new slot on each call, so a test can spoil its stem without touching another's. The
// pitch matters: the root key test needs a fixture whose own key differs from the one the table
// sets for stem 0.
std::shared_ptr<ostrel::StemSlot> makeStem()
{
    auto sample = ostrel::test::makeSine (2, 48000, 48000.0, 246.94, 0.5f); // a B
    return std::make_shared<ostrel::StemSlot> (juce::File ("/tmp/fixture.wav"), sample, 48000.0, 7);
}

// The result points into the caller's vector, which must outlive it. With two rows of the same
// name the first one wins.
const FactoryStemSpec& findRow (const std::vector<FactoryStemSpec>& stemSpecs, const char* name)
{
    for (const auto& s : stemSpecs)
        if (juce::String (s.trackName) == name)
            return s;
    // A name missing from the snapshot ends the test with that name as the message, instead of
    // letting it go on with a wrong row.
    throw std::runtime_error (name);
}
} // namespace

// What every row of the factory table must satisfy, checked over all 68 rows.
TEST (FactoryStemSpecs, RowsFollowTheTableRules)
{
    // Fourteen fours and four threes: 56 + 12 = 68, the total expected at the end. Adding or
    // removing a row means changing both.
    const int expectedCounts[18] { 4, 4, 4, 4, 3, 4, 4, 3, 3, 4, 4, 3, 4, 4, 4, 4, 4, 4 };
    // A row listed neither here nor in highPass must have filter mode 0, so a new row with another
    // mode has to be entered in one of the two sets.
    const std::set<std::string> bandPass { "2.1", "5.1", "8.0", "8.2", "9.0", "11.0", "11.1", "17.3" };
    const std::set<std::string> highPass { "2.2", "7.1", "10.0", "12.3", "15.3" };
    const std::set<std::string> withNoise { "1.0", "4.0", "8.0", "11.0", "14.3" };
    // Built from the constructor alone, this supplies the noise values expected of rows that leave
    // noise off, so changing a default needs no change here.
    const FactoryStemSpec defaults (0, "");

    int total = 0, synced = 0;
    std::set<std::string> noiseRows;
    for (int snapshot = 0; snapshot < 18; ++snapshot)
    {
        const auto stemSpecs = ostrel::buildFactoryPresetStems (snapshot);
        ASSERT_EQ ((int) stemSpecs.size(), expectedCounts[snapshot]) << snapshot;
        total += (int) stemSpecs.size();

        for (int position = 0; position < (int) stemSpecs.size(); ++position)
        {
            const auto& s = stemSpecs[(size_t) position];
            const auto id = rowName (snapshot, position);
            SCOPED_TRACE (id);

            // This has to stop the test, because strlen on the next line would read through a null
            // pointer.
            ASSERT_NE (s.trackName, nullptr);
            EXPECT_GT (std::strlen (s.trackName), 0u);
            ASSERT_TRUE (s.stemIndex >= 0 && s.stemIndex < 16);

            // Stem 10 belongs here although it has a root key of its own (6, see the last test): a
            // target key of -1 doesn't mean that the root is unknown.
            const bool keyless = s.stemIndex == 9 || s.stemIndex == 10 || s.stemIndex == 14 || s.stemIndex == 15;
            EXPECT_EQ (s.targetKey, keyless ? -1 : ostrel::factoryPresets[(size_t) snapshot].keyRoot);

            // The track envelope is no per-row choice: all rows must keep these same four numbers.
            EXPECT_FLOAT_EQ (s.trackAttack, 0.05f);
            EXPECT_FLOAT_EQ (s.trackDecay, 0.35f);
            EXPECT_FLOAT_EQ (s.trackSustain, 1.0f);
            EXPECT_FLOAT_EQ (s.trackRelease, 0.22f);

            // For example "2.1" gives 2, "2.2" gives 1 and "2.0", which is in neither set, gives
            // 0.
            const int mode = bandPass.count (id) ? 2 : highPass.count (id) ? 1 : 0;
            EXPECT_EQ (s.filterMode, mode);

            // Rows with noise are only collected here and compared as a set after the loops, so a
            // missing row fails just as an extra one does. The others must leave the noise
            // settings untouched.
            if (s.noiseEnabled)
                noiseRows.insert (id);
            else
            {
                EXPECT_TRUE (s.noiseBypassFx);
                EXPECT_EQ (s.noiseType, defaults.noiseType);
                EXPECT_FLOAT_EQ (s.noiseLevel, defaults.noiseLevel);
                EXPECT_FLOAT_EQ (s.noiseCrackle, defaults.noiseCrackle);
                EXPECT_FLOAT_EQ (s.noiseCutoff, defaults.noiseCutoff);
                EXPECT_FLOAT_EQ (s.noiseShape, defaults.noiseShape);
            }

            for (const auto& slot : s.fx)
            {
                EXPECT_TRUE (slot.type >= 0 && slot.type < ostrel::numFxTypes);
                EXPECT_TRUE (inRange (slot.amount, 0.12f, 0.7f));
            }

            EXPECT_LE (s.regionStart, s.regionEnd);
            EXPECT_TRUE (inRange (s.scanSpeed, 0.08f, 0.46f));
            EXPECT_TRUE (inRange (s.autoPan, 0.06f, 0.72f));
            EXPECT_TRUE (inRange (s.panSpeed, 0.12f, 0.52f));
            EXPECT_TRUE (inRange (s.stereoSpread, 0.16f, 0.88f));
            EXPECT_TRUE (inRange (s.filterCutoff, 0.18f, 0.94f));
            EXPECT_TRUE (inRange (s.filterResonance, 0.05f, 0.34f));
            EXPECT_TRUE (inRange (s.filterDrive, 0.0f, 0.34f));

            // The grain ranges are split because grainSpeed holds a tempo division when synced and
            // a free speed otherwise, so one range couldn't serve both.
            if (s.grainTempoSync)
            {
                ++synced;
                // Maps the stored -1..1 onto 0..9. The sequencer row's 0.7778 gives 1.7778 / 2 x
                // 9, about 8, and division 4 is stored as about -0.1111. The result must be a
                // whole number from 4 to 8.
                const float division = (s.grainSpeed + 1.0f) / 2.0f * 9.0f;
                EXPECT_NEAR (division, std::round (division), 1e-4f);
                EXPECT_TRUE (inRange (division, 4.0f, 8.0f));
                EXPECT_TRUE (inRange (s.grainAmount, 0.26f, 0.48f));
                EXPECT_TRUE (inRange (s.grainLength, 0.22f, 0.62f));
                EXPECT_TRUE (inRange (s.scatter, 0.16f, 0.72f));
                EXPECT_TRUE (inRange (s.grainJitter, 0.02f, 0.12f));
                EXPECT_TRUE (inRange (s.reverseChance, 0.0f, 0.3f));
                EXPECT_TRUE (inRange (s.grainAttack, 0.01f, 0.2f));
                EXPECT_TRUE (inRange (s.grainDecay, 0.2f, 0.44f));
                EXPECT_TRUE (inRange (s.grainSustain, 0.36f, 0.82f));
                EXPECT_TRUE (inRange (s.grainRelease, 0.14f, 0.46f));
                // Synced rows on stems 11 to 14 have tighter upper limits within the ranges above:
                // length 0.48 instead of 0.62, jitter 0.06 instead of 0.12, attack 0.06 instead of
                // 0.2.
                if (s.stemIndex >= 11 && s.stemIndex <= 14)
                {
                    EXPECT_TRUE (inRange (s.grainLength, 0.22f, 0.48f));
                    EXPECT_TRUE (inRange (s.grainJitter, 0.02f, 0.06f));
                    EXPECT_TRUE (inRange (s.grainAttack, 0.01f, 0.06f));
                }
            }
            else
            {
                EXPECT_TRUE (inRange (s.grainAmount, 0.24f, 0.68f));
                EXPECT_TRUE (inRange (s.grainLength, 0.18f, 0.86f));
                EXPECT_TRUE (inRange (s.grainSpeed, -0.52f, 0.64f));
                EXPECT_TRUE (inRange (s.scatter, 0.2f, 0.92f));
                EXPECT_TRUE (inRange (s.grainJitter, 0.15f, 0.76f));
                EXPECT_TRUE (inRange (s.reverseChance, 0.0f, 1.0f));
                EXPECT_TRUE (inRange (s.grainAttack, 0.02f, 0.55f));
                EXPECT_TRUE (inRange (s.grainDecay, 0.2f, 0.56f));
                EXPECT_TRUE (inRange (s.grainSustain, 0.28f, 0.98f));
                EXPECT_TRUE (inRange (s.grainRelease, 0.14f, 0.68f));
                // Stems 0 and 5 played an octave down are held to the top of the length range and
                // the bottom of the speed range. At other octaves only the general ranges apply.
                if ((s.stemIndex == 0 || s.stemIndex == 5) && s.octave == -1)
                {
                    EXPECT_TRUE (inRange (s.grainLength, 0.78f, 0.86f));
                    EXPECT_TRUE (inRange (s.grainSpeed, -0.52f, -0.36f));
                    EXPECT_TRUE (inRange (s.scanSpeed, 0.08f, 0.12f));
                    EXPECT_TRUE (inRange (s.stereoSpread, 0.18f, 0.32f));
                }
            }

            for (const auto& lfo : s.lfos)
            {
                // The control id is also the index into the stem's lfos array, as the apply test
                // shows, so it must stay below numStemControls.
                EXPECT_TRUE (lfo.controlId >= 0 && lfo.controlId < ostrel::numStemControls);
                EXPECT_TRUE (lfo.shape >= 0 && lfo.shape <= 3);
                if (lfo.sync)
                {
                    // A synced LFO stores its division over 9 with no shift, unlike grainSpeed: 2
                    // is stored as 0.2222, and 0.2222 x 9 gives 2 again. Free rates have no check
                    // here.
                    const float n = lfo.rate * 9.0f;
                    EXPECT_NEAR (n, std::round (n), 1e-5f);
                    EXPECT_TRUE (inRange (n, 1.0f, 3.0f));
                }
            }
        }
    }

    EXPECT_EQ (total, 68);
    // A row that lost its sync flag would be measured against the other branch and might still
    // pass there, so the number of synced rows is fixed too.
    EXPECT_EQ (synced, 22);
    EXPECT_EQ (noiseRows, withNoise);
}

// Ranges can't notice two values swapped within their limits, so this compares single fields of
// the first snapshot, a tempo-synced one and the last.
TEST (FactoryStemSpecs, RowsCarryTheirListedValues)
{
    const auto choir = ostrel::buildFactoryPresetStems (0);
    EXPECT_EQ (choir[0].stemIndex, 2);
    EXPECT_STREQ (choir[0].trackName, "Seraphim Choir");
    EXPECT_FLOAT_EQ (choir[0].grainAmount, 0.62f);
    EXPECT_FLOAT_EQ (choir[0].grainSpeed, -0.34f);
    EXPECT_FLOAT_EQ (choir[0].grainAttack, 0.45f);
    // The size is asserted first because the lines below index into the vector.
    ASSERT_EQ (choir[0].lfos.size(), 2u);
    EXPECT_EQ (choir[0].lfos[0].controlId, 6);
    EXPECT_EQ (choir[0].lfos[0].shape, (int) ostrel::LfoShape::SmoothRandom);
    EXPECT_FLOAT_EQ (choir[0].lfos[0].rate, 0.18f);
    EXPECT_EQ (choir[0].lfos[1].controlId, 19);
    EXPECT_EQ (choir[0].fx[1].type, 4);
    EXPECT_FLOAT_EQ (choir[0].fx[1].amount, 0.32f);

    const auto sequencer = ostrel::buildFactoryPresetStems (12);
    EXPECT_STREQ (sequencer[0].trackName, "Analog 16th Sequencer");
    EXPECT_TRUE (sequencer[0].grainTempoSync);
    // This is division 8 on the -1..1 scale: 8 / 9 x 2 - 1 = 0.7778.
    EXPECT_NEAR (sequencer[0].grainSpeed, 0.7778f, 1e-4f);
    ASSERT_EQ (sequencer[0].lfos.size(), 1u);
    EXPECT_TRUE (sequencer[0].lfos[0].sync);
    // The 9.0 makes this a floating-point division; 2 / 9 in integers would be 0.
    EXPECT_FLOAT_EQ (sequencer[0].lfos[0].rate, (float) (2 / 9.0));

    // Kept beyond its own checks: the loop below compares the out-of-range results with it.
    const auto riser = ostrel::buildFactoryPresetStems (17);
    EXPECT_STREQ (riser[3].trackName, "Rising Metallic Riser");
    EXPECT_EQ (riser[3].filterMode, (int) ostrel::FilterMode::BandPass);
    EXPECT_FLOAT_EQ (riser[3].reverseChance, 0.4f);

    // Indices outside the table give the last snapshot.
    for (const int index : { 18, -1, 1000 })
    {
        const auto stemSpecs = ostrel::buildFactoryPresetStems (index);
        ASSERT_EQ (stemSpecs.size(), riser.size());
        for (size_t k = 0; k < stemSpecs.size(); ++k)
            EXPECT_STREQ (stemSpecs[k].trackName, riser[k].trackName);
    }
}

TEST (FactoryStemSpecs, LfoBuildersChain)
{
    FactoryStemSpec stemSpec (3, "Harp");
    // Both builders must return the spec itself and not a copy, or the second LFO would be lost
    // and the size below would be 1. The synced builder takes a whole division as its third
    // argument: 3 is stored as 3 / 9 = 0.3333.
    stemSpec.addLfo (19, 1, 0.25f, 0.5f).addSyncedLfo (6, 2, 3, 0.3f);
    ASSERT_EQ (stemSpec.lfos.size(), 2u);
    EXPECT_EQ (stemSpec.lfos[0].controlId, 19);
    EXPECT_FLOAT_EQ (stemSpec.lfos[0].rate, 0.25f);
    EXPECT_FALSE (stemSpec.lfos[0].sync);
    EXPECT_EQ (stemSpec.lfos[1].shape, 2);
    EXPECT_FLOAT_EQ (stemSpec.lfos[1].rate, (float) (3 / 9.0));
    EXPECT_FLOAT_EQ (stemSpec.lfos[1].depth, 0.3f);
    EXPECT_TRUE (stemSpec.lfos[1].sync);
    // The LFO's own rounding of rate x 9 picks the division back.
    EXPECT_EQ ((int) std::round (stemSpec.lfos[1].rate * 9.0f), 3);
}

// Puts a stem into a used state, applies one row and reads the fields back group by group. A
// setting that the row step forgot to write would keep its old value and show up here.
TEST (FactoryStemSpecs, ApplyingARowWritesItOntoTheStem)
{
    // The vector needs a name of its own because station refers into it until the end of the test.
    const auto radio = ostrel::buildFactoryPresetStems (11);
    const auto& station = findRow (radio, "Shortwave Number Station");

    auto stem = makeStem();
    // Leftovers of an earlier life that the row must clear.
    stem->muted = true;
    stem->soloed = true;
    stem->numFxSlots = 7;
    // Fills all the slots, including those past the four this row uses, so that the silence
    // expected of them later can only come from applying the row.
    for (size_t i = 0; i < (size_t) ostrel::maxFxSlots; ++i)
        stem->fxAmounts[i] = 0.9f;
    // LFO 25 isn't in the row, so both its switch and its last output must be cleared. LFO 19 is
    // in the row but runs free, so the sync flag set below must go back to false.
    stem->lfos[25].enabled = true;
    stem->lfos[25].output = 0.7f;
    stem->lfos[19].sync = true;
    // Takes the noise module out of the rack, so that finding it again later proves that applying
    // a noisy row puts it back.
    stem->moduleOrder.erase (std::remove_if (stem->moduleOrder.begin(), stem->moduleOrder.end(),
                                             [] (const auto& e) { return e.type == ostrel::CreativeNoise; }),
                             stem->moduleOrder.end());

    ostrel::applyFactoryStemSpec (station, *stem);

    EXPECT_EQ (stem->getCustomName(), juce::String ("Shortwave Number Station"));
    EXPECT_FALSE (stem->muted.load());
    EXPECT_FALSE (stem->soloed.load());
    EXPECT_EQ (stem->rootKey.load(), 6); // stem 10 is in F#
    EXPECT_EQ (stem->targetKey.load(), -1);
    EXPECT_FLOAT_EQ (stem->volume.load(), 0.68f);
    EXPECT_FLOAT_EQ (stem->trackDryWet.load(), 0.86f);
    EXPECT_EQ (stem->loopMode.load(), (int) ostrel::LoopMode::Pendulum);
    EXPECT_FLOAT_EQ (stem->regionStart.load(), 0.04f);
    EXPECT_FLOAT_EQ (stem->regionEnd.load(), 0.96f);
    EXPECT_FLOAT_EQ (stem->grainLength.load(), 0.52f);
    EXPECT_FLOAT_EQ (stem->stereoSpread.load(), 0.72f);
    EXPECT_FLOAT_EQ (stem->grainRelease.load(), 0.44f);
    EXPECT_FLOAT_EQ (stem->trackAttack.load(), 0.05f);
    EXPECT_EQ (stem->filterMode.load(), (int) ostrel::FilterMode::BandPass);
    EXPECT_FLOAT_EQ (stem->filterResonance.load(), 0.34f);
    // The list holds addresses because atomics can't be copied.
    for (const auto* on : { &stem->grainEnabled, &stem->movementEnabled, &stem->envelopeEnabled,
                            &stem->filterEnabled, &stem->effectsEnabled, &stem->pitchEnabled })
        EXPECT_TRUE (on->load());

    // Static noise feeding the effects, its module in the rack and expanded.
    EXPECT_TRUE (stem->noiseEnabled.load());
    EXPECT_FALSE (stem->noiseBypassFx.load());
    EXPECT_EQ (stem->noiseType.load(), (int) ostrel::NoiseType::Static);
    EXPECT_FLOAT_EQ (stem->noiseLevel.load(), 0.38f);
    const auto noiseCard = std::find_if (stem->moduleOrder.begin(), stem->moduleOrder.end(),
                                         [] (const auto& e) { return e.type == ostrel::CreativeNoise; });
    // Stops the test before the end iterator could be dereferenced.
    ASSERT_NE (noiseCard, stem->moduleOrder.end());
    EXPECT_FALSE (noiseCard->collapsed);

    // Four slots from the row; the hidden four are silent.
    EXPECT_EQ (stem->numFxSlots.load(), 4);
    const int types[4] { 8, 3, 7, 16 };
    const float amounts[4] { 0.48f, 0.42f, 0.36f, 0.3f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (stem->fxTypes[i].load(), types[i]);
        EXPECT_FLOAT_EQ (stem->fxAmounts[i].load(), amounts[i]);
    }
    // Silence is judged by the amount alone and must be exactly 0; the types left in these slots
    // aren't checked.
    for (size_t i = 4; i < (size_t) ostrel::maxFxSlots; ++i)
        EXPECT_EQ (stem->fxAmounts[i].load(), 0.0f);

    // Exactly the listed LFO runs; every other one is off with no output.
    for (int id = 0; id < ostrel::numStemControls; ++id)
    {
        const auto& lfo = stem->lfos[(size_t) id];
        EXPECT_EQ (lfo.enabled.load(), id == 19) << id;
        if (id != 19)
        {
            EXPECT_EQ (lfo.output.load(), 0.0f) << id;
        }
    }
    EXPECT_EQ (stem->lfos[19].shape.load(), (int) ostrel::LfoShape::SmoothRandom);
    EXPECT_FLOAT_EQ (stem->lfos[19].rate.load(), 0.28f);
    EXPECT_FLOAT_EQ (stem->lfos[19].depth.load(), 0.38f);
    EXPECT_FALSE (stem->lfos[19].sync.load());
}

TEST (FactoryStemSpecs, DetuneIsLimitedAndRootKeysFollowTheStem)
{
    struct DetuneCase
    {
        int snapshot;
        const char* name;
        float want;
    };
    // The expected values lie at either limit, 1.5 cents up or down, or at 0, which must come
    // through unchanged.
    for (const auto& c : { DetuneCase { 8, "Decaying 16mm Piano Loop", -1.5f }, DetuneCase { 0, "Warm Sanctuary Pad", 1.5f },
                           DetuneCase { 4, "Sunbleached Memory Harp", -1.5f }, DetuneCase { 2, "Frost Shimmer Dust", -1.5f },
                           DetuneCase { 3, "CS-80 Poly Brass", -1.5f }, DetuneCase { 0, "Celestial Glass Halo", 0.0f } })
    {
        auto stem = makeStem();
        // The temporary vector lives until the end of this whole statement, so the reference from
        // findRow stays valid during the call.
        ostrel::applyFactoryStemSpec (findRow (ostrel::buildFactoryPresetStems (c.snapshot), c.name), *stem);
        EXPECT_FLOAT_EQ (stem->detuneCents.load(), c.want) << c.name;
    }

    // Keys by stem index; -1 keeps what detection found.
    const int keys[16] { 2, 0, 4, 7, 2, 9, 5, 6, 9, -1, 6, 2, 9, 0, -1, -1 };
    ASSERT_NE (makeStem()->rootKey.load(), 2); // the fixture's own key tells "kept" from "set"
    for (int index = 0; index < 16; ++index)
    {
        auto stem = makeStem();
        // Has to be read before the row is applied, since applying may overwrite it.
        const int detected = stem->rootKey.load();
        FactoryStemSpec stemSpec (index, "");
        ostrel::applyFactoryStemSpec (stemSpec, *stem);
        EXPECT_EQ (stem->rootKey.load(), keys[index] >= 0 ? keys[index] : detected) << index;
        EXPECT_FALSE (stem->hasCustomName()) << index; // an empty track name leaves the name alone
    }
    // Indices on either side of 0..15 give 2, the same key as stem 0.
    EXPECT_EQ (ostrel::factoryStemRootKey (-3), 2);
    EXPECT_EQ (ostrel::factoryStemRootKey (16), 2);
}
