/*
 * Checks the effect and chain preset tables, the way a stem stores its effect slots, and the frame
 * around the effects in FxRackDsp: gliding amounts, dry mix, bypass and tail. The slot tests write
 * through StemSlot and read its atomics back. The rack tests mostly go through RackRunner, which
 * processes buffers in place, so a test that needs the input afterwards copies it first. State
 * carries over from one run to the next on the same runner, and many tests rely on that order:
 * settle or excite the rack, change one thing, then read smoothedAmounts, tailLevel and tailHold.
 * Expected values come from closed formulas or from repeating the arithmetic, with exact
 * comparison where the signal has to stay untouched.
 */
#include "FxTestSupport.h"
#include "TestHelpers.h"

#include "engine/FxTypes.h"
#include "engine/StemSlot.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

using namespace ostrel;
using namespace ostrel::fxtest;

namespace
{
// The slot tests look only at the effect fields, so the audio and the path merely have to satisfy
// the constructor.
std::shared_ptr<StemSlot> makeStem()
{
    return std::make_shared<StemSlot> (juce::File ("/tmp/fx.wav"), test::makeSine (2, 4800, 48000.0, 220.0), 48000.0, 0);
}

// The seed fixes the sequence, so a failure repeats exactly. Left and right are drawn in turn from
// one generator and therefore differ. A draw in [0, 1) maps to [-amp, amp): with amp 0.5, a draw
// of 0.75 gives 0.25.
Stereo noise (size_t n, float amp, int seed)
{
    juce::Random random (seed);
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = amp * (2.0f * random.nextFloat() - 1.0f);
        s.r[i] = amp * (2.0f * random.nextFloat() - 1.0f);
    }
    return s;
}

// The smoothed amount after n samples from 0 towards `target`.
double rampedAmount (double target, int n)
{
    // Closed form of a glide that covers 0.0018 of the remaining distance on each sample, leaving
    // 0.9982 of it. For target 0.7 and n = 555 the remainder is 0.9982^555, about 0.368, so the
    // amount is about 0.442.
    return target * (1.0 - std::pow (1.0 - 0.0018, n));
}
} // namespace

//==============================================================================
TEST (FxTypes, NumberingAndTableRows)
{
    struct Row { int type; const char* name; const char* category; std::uint32_t colour; };
    // The rows must stand in numeric order, because the loop below takes the array index as the
    // expected type number.
    const Row rows[] {
        { FxType::Noir, "Noir", "Tone & Lo-Fi", 0xFFE88846 },
        { FxType::Blossom, "Blossom", "Space & Ethereal", 0xFF4AB878 },
        { FxType::Mist, "Mist", "Space & Ethereal", 0xFF64B5F6 },
        { FxType::Drift, "Drift", "Space & Ethereal", 0xFF5CE1E6 },
        { FxType::HaloShimmer, "Halo Shimmer", "Space & Ethereal", 0xFFD982FF },
        { FxType::SubAbyss, "Sub Abyss", "Space & Ethereal", 0xFF5C6BC0 },
        { FxType::FreezePad, "Freeze Pad", "Space & Ethereal", 0xFF4DD0E1 },
        { FxType::WornTape, "Worn Tape", "Tone & Lo-Fi", 0xFFFFB74D },
        { FxType::CinemaReel, "Cinema Reel", "Tone & Lo-Fi", 0xFFFF8A65 },
        { FxType::Ensemble, "Ensemble", "Motion & Color", 0xFF81C784 },
        { FxType::PrismPhaser, "Prism Phaser", "Motion & Color", 0xFFBA68C8 },
        { FxType::PulseGate, "Pulse Gate", "Rhythmic & Pulse", 0xFF4DB6AC },
        { FxType::Crystals, "Crystals", "Experimental", 0xFF7986CB },
        { FxType::DuskSwell, "Dusk Swell", "Experimental", 0xFFA1887F },
        { FxType::NebulaCloud, "Nebula Cloud", "Space & Ethereal", 0xFF5C9CE6 },
        { FxType::HarmonicBloom, "Harmonic Bloom", "Experimental", 0xFFF06292 },
        { FxType::LeslieOrbit, "Leslie Orbit", "Motion & Color", 0xFF29B6F6 },
        { FxType::Polyrhythm, "Polyrhythm", "Rhythmic & Pulse", 0xFF26C6DA },
        { FxType::TranceStepper, "Trance Stepper", "Rhythmic & Pulse", 0xFF66BB6A },
        { FxType::SidechainPump, "Sidechain Pump", "Rhythmic & Pulse", 0xFFFF7043 },
        { FxType::BouncingBall, "Bouncing Ball", "Rhythmic & Pulse", 0xFFFFCA28 },
        { FxType::MicroStutter, "Micro Stutter", "Rhythmic & Pulse", 0xFFAB47BC },
    };
    // Adding an effect without a row here stops the test at this point, before the loop could pass
    // on an incomplete list.
    ASSERT_EQ (std::size (rows), (size_t) numFxTypes);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (rows[i].type, (int) i); // stored numbers are a file format
        const auto& info = getEffectTypeInfo ((int) i);
        EXPECT_EQ (info.id, (int) i);
        EXPECT_STREQ (info.name, rows[i].name);
        EXPECT_STREQ (info.category, rows[i].category);
        EXPECT_EQ (info.colour, rows[i].colour);
    }
}

// Lookup clamps instead of failing: anything below 0 gives row 0, anything above 21 gives row 21.
// 22 is the first number past the table, and the integer limits show that the clamping holds at
// the extremes.
TEST (FxTypes, OutOfRangeTypesGiveTheEndRows)
{
    EXPECT_STREQ (getEffectTypeInfo (-3).name, "Noir");
    EXPECT_STREQ (getEffectTypeInfo (40).name, "Micro Stutter");
    EXPECT_EQ (getEffectTypeInfo (std::numeric_limits<int>::min()).id, 0);
    EXPECT_EQ (getEffectTypeInfo (std::numeric_limits<int>::max()).id, 21);
    EXPECT_EQ (getEffectTypeInfo (22).id, 21);
}

TEST (FxTypes, ChainPresetTable)
{
    // These are the categories of whole chains, a separate set from the categories of single
    // effects: "Rhythmic & Pulsing" here, "Rhythmic & Pulse" there.
    const std::set<std::string> categories { "Ambient & Ethereal", "Rhythmic & Pulsing", "Creative & Experimental",
                                             "Cinema & Lo-Fi" };
    std::set<std::string> names;
    for (const auto& chain : fxChainPresets)
    {
        SCOPED_TRACE (chain.name);
        EXPECT_EQ (chain.count, 4);
        EXPECT_EQ (categories.count (chain.category), 1u);
        names.insert (chain.name);
        std::set<int> types;
        for (const auto& slot : chain.slots)
        {
            EXPECT_GE (slot.type, 0);
            EXPECT_LT (slot.type, numFxTypes);
            EXPECT_GT (slot.amount, 0.0f);
            EXPECT_LE (slot.amount, 1.0f);
            types.insert (slot.type);
        }
        // Duplicates collapse in the set, so a repeated type would leave fewer than 4. The rack
        // keeps only the larger amount of two slots with the same type, so a repeat would waste a
        // slot.
        EXPECT_EQ (types.size(), 4u) << "a chain uses four different effects";
    }
    // Equal sizes mean that no two presets share a name.
    EXPECT_EQ (names.size(), (size_t) numFxChainPresets);

    // Presets are applied by index, so a few entries are pinned to their positions; inserting or
    // reordering rows would make an index select another chain.
    EXPECT_STREQ (fxChainPresets[0].name, "Shimmer Choir");
    EXPECT_STREQ (fxChainPresets[13].name, "Tectonic Pulse");
    EXPECT_EQ (fxChainPresets[13].slots[1].type, FxType::SidechainPump);
    EXPECT_FLOAT_EQ (fxChainPresets[13].slots[1].amount, 0.74f);
    EXPECT_STREQ (fxChainPresets[21].name, "Forgotten Cassette");
    EXPECT_STREQ (fxChainPresets[21].category, "Cinema & Lo-Fi");
    EXPECT_EQ (fxChainPresets[21].slots[3].type, FxType::Mist);
}

TEST (FxSlots, SetFxSlotClampsTheAmountAndRaisesTheCount)
{
    auto stem = makeStem();
    // Slots 4 and 5 lie beyond the count but hold values. Writing slot 6 raises the count to 7 and
    // brings them into use, and they must come through unchanged.
    stem->numFxSlots = 4;
    stem->fxTypes[4] = 9;
    stem->fxAmounts[4] = 0.25f;
    stem->fxTypes[5] = 3;
    stem->fxAmounts[5] = 0.5f;

    stem->setFxSlot (6, 12, 1.4f);
    EXPECT_EQ (stem->fxTypes[6].load(), 12);
    EXPECT_FLOAT_EQ (stem->fxAmounts[6].load(), 1.0f);
    EXPECT_EQ (stem->numFxSlots.load(), 7);
    EXPECT_EQ (stem->fxTypes[4].load(), 9);
    EXPECT_FLOAT_EQ (stem->fxAmounts[4].load(), 0.25f);
    EXPECT_EQ (stem->fxTypes[5].load(), 3);
    EXPECT_FLOAT_EQ (stem->fxAmounts[5].load(), 0.5f);

    // A lower slot keeps the count; the type is stored as given; amounts clamp at 0 too.
    stem->setFxSlot (1, 40, -0.5f);
    EXPECT_EQ (stem->numFxSlots.load(), 7);
    EXPECT_EQ (stem->fxTypes[1].load(), 40);
    EXPECT_FLOAT_EQ (stem->fxAmounts[1].load(), 0.0f);

    // NaN compares false against both bounds, so an ordinary clamp could pass it on; it has to be
    // stored as 0.
    stem->setFxSlot (2, 2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (stem->fxAmounts[2].load(), 0.0f);

    stem->setFxSlot (7, 1, 0.3f);
    EXPECT_EQ (stem->numFxSlots.load(), 8);
}

TEST (FxSlots, SetFxSlotIgnoresSlotsOutsideTheRack)
{
    auto stem = makeStem();
    stem->numFxSlots = 4;
    // Each slot gets its own value, from 0 to 0.7, so a write that landed in a wrong slot would
    // show up. Index 8 is the first one past the rack.
    for (size_t i = 0; i < maxFxSlots; ++i)
        stem->fxAmounts[i] = 0.1f * (float) i;
    for (int slot : { -1, 8, 100 })
        stem->setFxSlot (slot, 5, 0.9f);
    EXPECT_EQ (stem->numFxSlots.load(), 4);
    for (size_t i = 0; i < maxFxSlots; ++i)
        EXPECT_FLOAT_EQ (stem->fxAmounts[i].load(), 0.1f * (float) i);
}

TEST (FxSlots, ApplyChainPresetFillsFourSlotsAndSilencesTheRest)
{
    auto stem = makeStem();
    // Fills all eight slots with the types 0, 5, 10, 15, 20, 3, 8 and 13, so that leftovers beyond
    // the chain can be told apart from what the preset writes.
    for (int i = 0; i < maxFxSlots; ++i)
        stem->setFxSlot (i, (i * 5) % numFxTypes, 0.9f);
    ASSERT_EQ (stem->numFxSlots.load(), 8);

    stem->applyFxChainPreset (20);
    EXPECT_EQ (stem->numFxSlots.load(), 4);
    const int types[] { FxType::WornTape, FxType::CinemaReel, FxType::Noir, FxType::Drift };
    const float amounts[] { 0.62f, 0.54f, 0.38f, 0.4f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (stem->fxTypes[i].load(), types[i]);
        EXPECT_FLOAT_EQ (stem->fxAmounts[i].load(), amounts[i]);
    }
    for (size_t i = 4; i < maxFxSlots; ++i)
    {
        EXPECT_EQ (stem->fxTypes[i].load(), (int) (i * 5) % numFxTypes) << "types beyond the chain stay";
        // The amounts beyond the chain must be 0 although the count already excludes them: a later
        // setFxSlot on a high slot raises the count again and would otherwise bring the old
        // effects back.
        EXPECT_FLOAT_EQ (stem->fxAmounts[i].load(), 0.0f);
    }

    // Unlike the type lookup, which clamps, a preset index out of range leaves the stem as it was.
    for (int index : { -1, 22, 1000 })
        stem->applyFxChainPreset (index);
    EXPECT_EQ (stem->numFxSlots.load(), 4);
    EXPECT_EQ (stem->fxTypes[0].load(), FxType::WornTape);
}

//==============================================================================
TEST (FxFrame, PrepareSampleRateAndUnpreparedRack)
{
    FxRackDsp rack;
    EXPECT_DOUBLE_EQ (rack.sampleRate, 48000.0);

    // Unprepared: the signal passes untouched even with effects set.
    Stereo io = noise (256, 0.5f, 1);
    const Stereo before = io;
    const FxSlot slots[] { { FxType::Noir, 1.0f }, { FxType::Ensemble, 1.0f } };
    rack.process (io.l.data(), io.r.data(), 256, true, slots, 2, 0, 440.0f, false, 120.0f, 0.0, true);
    EXPECT_EQ (io.l, before.l);
    EXPECT_EQ (io.r, before.r);

    // 8000 Hz is refused just like zero and negative rates, and the rack then reads 48000.
    for (double rate : { 8000.0, 0.0, -44100.0 })
    {
        rack.prepare (rate, 512);
        EXPECT_DOUBLE_EQ (rack.sampleRate, 48000.0) << rate;
    }
    rack.prepare (96000.0, 64);
    EXPECT_DOUBLE_EQ (rack.sampleRate, 96000.0);
    rack.prepare (44100.0, 2048);
    EXPECT_DOUBLE_EQ (rack.sampleRate, 44100.0);
}

TEST (FxFrame, RackWithoutAmountsOrTailIsBitExact)
{
    // The 0.001 for Mist is not zero, yet with no tail held it still counts as no effect, and the
    // signal must come out unchanged.
    RackRunner runner ({ { FxType::Noir, 0.0f }, { FxType::Mist, 0.001f }, { FxType::Blossom, 0.0f } });
    Stereo io = noise (4096, 0.8f, 2);
    const Stereo before = io;
    runner.run (io);
    EXPECT_EQ (io.l, before.l);
    EXPECT_EQ (io.r, before.r);
    EXPECT_FALSE (runner.rack.isTailActive());

    // Switched off, with a negative slot count or without a slot list: the same.
    runner.slots = { { FxType::Noir, 1.0f } };
    runner.enabled = false;
    runner.run (io);
    runner.enabled = true;
    // The rack is called directly here to pass a negative count and a null list. The buffer is
    // compared only after all three runs, so none of them may alter it.
    runner.rack.process (io.l.data(), io.r.data(), 512, true, runner.slots.data(), -1, 0, 440.0f, false, 120.0f, 0.0, true);
    runner.rack.process (io.l.data(), io.r.data(), 512, true, nullptr, 4, 0, 440.0f, false, 120.0f, 0.0, true);
    EXPECT_EQ (io.l, before.l);
    EXPECT_EQ (io.r, before.r);
}

TEST (FxFrame, AmountsGlideTowardsTheLargerOfDuplicateSlots)
{
    RackRunner runner ({ { FxType::Mist, 0.3f }, { FxType::Ensemble, 0.4f }, { FxType::Mist, 0.7f } });
    const int n = 555;
    runner.runConstant (n, 0.0f, 0.0f, 111);
    // A reference into the rack, so s shows the current amounts after every later run.
    const auto& s = runner.rack.smoothedAmounts;
    // The larger of Mist's two amounts is the target, not their sum of 1.0: after 555 samples Mist
    // stands near 0.442 and Ensemble near 0.253.
    EXPECT_NEAR (s[FxType::Mist], rampedAmount (0.7, n), 1e-5);
    EXPECT_NEAR (s[FxType::Ensemble], rampedAmount (0.4, n), 1e-5);
    // About 555 samples time constant: 1 - 1/e of the way.
    EXPECT_NEAR (s[FxType::Mist] / 0.7, 1.0 - std::exp (-1.0), 0.002);
    for (int t = 0; t < numFxTypes; ++t)
    {
        if (t == FxType::Mist || t == FxType::Ensemble)
            continue;
        EXPECT_EQ (s[(size_t) t], 0.0f) << t;
    }

    // Switching off glides every amount back to 0 from where it was.
    runner.enabled = false;
    // Copied before the next run, since s goes on changing with the rack. From about 0.442, 1000
    // samples at 0.9982 each leave about 0.073.
    const double start = s[FxType::Mist];
    runner.runConstant (1000, 0.0f, 0.0f);
    EXPECT_NEAR (s[FxType::Mist], start * std::pow (1.0 - 0.0018, 1000), 1e-5);
}

TEST (FxFrame, SlotListIsClampedAndLimitedToEightSlots)
{
    // The filler entries are Noir at amount 0; they cannot hide the 0.5 in slot 0, because the
    // larger amount of a type wins.
    std::vector<FxSlot> slots (10, FxSlot { FxType::Noir, 0.0f });
    slots[0] = { -3, 0.5f };                // Noir
    slots[1] = { 40, 1.7f };                // Micro Stutter, amount 1
    slots[2] = { FxType::Crystals, -2.0f }; // amount 0
    slots[3] = { FxType::Ensemble, std::numeric_limits<float>::quiet_NaN() };
    slots[8] = { FxType::LeslieOrbit, 1.0f }; // beyond eight slots
    slots[9] = { FxType::PrismPhaser, 1.0f };
    RackRunner runner (slots);
    const int n = 2000;
    runner.runConstant ((size_t) n, 0.0f, 0.0f);
    const auto& s = runner.rack.smoothedAmounts;
    EXPECT_NEAR (s[FxType::Noir], rampedAmount (0.5, n), 1e-5);
    EXPECT_NEAR (s[FxType::MicroStutter], rampedAmount (1.0, n), 1e-5);
    EXPECT_EQ (s[FxType::Crystals], 0.0f);
    EXPECT_EQ (s[FxType::Ensemble], 0.0f);
    EXPECT_EQ (s[FxType::LeslieOrbit], 0.0f);
    EXPECT_EQ (s[FxType::PrismPhaser], 0.0f);

    // A count below the list length renders only the first slots.
    runner.rack.reset();
    // A call with no samples must accept null buffers.
    runner.rack.process (nullptr, nullptr, 0, true, slots.data(), 1, 0, 440.0f, false, 120.0f, 0.0, true);
    Stereo io (512);
    runner.rack.process (io.l.data(), io.r.data(), 512, true, slots.data(), 1, 0, 440.0f, false, 120.0f, 0.0, true);
    EXPECT_GT (s[FxType::Noir], 0.0f);
    // Micro Stutter stood near 0.97 before the reset, and gliding down over 512 samples would
    // still leave about 0.39. An exact 0 therefore needs both the cleared amounts and the count of
    // 1, which leaves out slot 1.
    EXPECT_EQ (s[FxType::MicroStutter], 0.0f);
}

TEST (FxFrame, DryGainOfTheFinalMix)
{
    // Before the first echo or reverb reflection can arrive the output is the dry path alone.
    RackRunner runner ({ { FxType::Drift, 0.8f }, { FxType::Blossom, 0.6f } });
    // One sample per call, so the smoothed amounts read afterwards are the ones that sample was
    // mixed with.
    for (int i = 0; i < 200; ++i)
    {
        float l = 0.5f, r = -0.25f;
        runner.processBlock (&l, &r, 1);
        const double d = runner.rack.smoothedAmounts[FxType::Drift];
        const double b = runner.rack.smoothedAmounts[FxType::Blossom];
        // The dry gains multiply because the effects run one after the other. On the last pass d
        // is about 0.242 and b about 0.182, giving 0.867 * 0.840, or about 0.728, so left comes
        // out near 0.364.
        const double gain = (1.0 - 0.55 * d) * (1.0 - 0.88 * b);
        ASSERT_NEAR (l, 0.5 * gain, 1e-6) << i;
        ASSERT_NEAR (r, -0.25 * gain, 1e-6) << i;
    }
}

TEST (FxFrame, TailLevelFollowsTheOutputPeakAndDecays)
{
    // Dusk Swell: no tail of its own and silence in gives silence out.
    RackRunner runner ({ { FxType::DuskSwell, 1.0f } });
    // Lets the amount settle while the level stays exactly 0, so that the single sample below
    // alone sets tailLevel.
    runner.runConstant (settleSamples, 0.0f, 0.0f);
    EXPECT_EQ (runner.rack.tailLevel, 0.0f);
    EXPECT_EQ (runner.rack.tailHold, 0);

    float l = 0.4f, r = -0.3f;
    runner.processBlock (&l, &r, 1);
    const float peak = std::abs (l) + std::abs (r);
    ASSERT_GT (peak, 0.001f); // the swell ducks the jump, but something passes
    // The level is the sum of both magnitudes, not the larger one, and it jumps to a new peak at
    // once without smoothing.
    EXPECT_EQ (runner.rack.tailLevel, peak);
    EXPECT_EQ (runner.rack.tailHold, 0) << "Dusk Swell never holds the tail";

    // Silence: tailLevel decays by 0.9996 per sample until it drops below the threshold.
    float expected = peak;
    int samples = 0;
    // The limit of 200000 samples ends the loop should the level fail to decay. The expected value
    // repeats the same float multiplications, since one power would round differently and the
    // comparison is exact.
    while (runner.rack.isTailActive() && samples < 200000)
    {
        Stereo io = runner.runConstant (512, 0.0f, 0.0f);
        for (int i = 0; i < 512; ++i)
            expected *= 0.9996f;
        samples += 512;
        ASSERT_EQ (runner.rack.tailLevel, expected) << samples;
    }
    // Solves peak * 0.9996^n = 0.000015 for n. A peak of 0.001, for example, takes about 10,500
    // samples. The tolerance is one block, because the loop advances 512 samples at a time.
    const double expectedSamples = std::log (0.000015 / peak) / std::log (0.9996);
    EXPECT_NEAR (samples, expectedSamples, 512.0);
}

TEST (FxFrame, HoldKeepsTheTailForTwoAndAQuarterSecondsAfterTheRackIsSwitchedOff)
{
    RackRunner runner ({ { FxType::Blossom, 0.7f } });
    Stereo burst = makeSine (24000, 330.0, 0.5f);
    runner.run (burst);
    // 108000 samples. While the effect is sounding the hold stays at this full value, so the
    // countdown has a known start.
    const int hold = (int) (2.25 * 48000.0);
    EXPECT_EQ (runner.rack.tailHold, hold);

    runner.enabled = false;
    int offSamples = 0, countdownStart = -1;
    int previousHold = runner.rack.tailHold;
    Stereo io (512);
    while (runner.rack.isTailActive() && offSamples < 48000 * 120)
    {
        // Sample by sample until the countdown has begun, then in blocks.
        const int n = countdownStart >= 0 && offSamples > countdownStart + 100 ? 512 : 1;
        // Processing is in place, so the buffer holds the previous tail output and has to be
        // silenced before each call.
        std::fill (io.l.begin(), io.l.end(), 0.0f);
        std::fill (io.r.begin(), io.r.end(), 0.0f);
        runner.processBlock (io.l.data(), io.r.data(), n);
        offSamples += n;
        const int h = runner.rack.tailHold;
        // Until the amount has faded to 0.0005 the hold may still be renewed. The first sample at
        // or below that marks the start; from the next call on, the hold must fall by exactly n,
        // stopping at 0.
        if (runner.rack.smoothedAmounts[FxType::Blossom] <= 0.0005f)
        {
            if (countdownStart < 0)
                countdownStart = offSamples;
            else
                ASSERT_EQ (h, std::max (previousHold - n, 0)) << offSamples;
        }
        previousHold = h;
    }
    ASSERT_FALSE (runner.rack.isTailActive()) << "the tail must end";
    ASSERT_GE (countdownStart, 0);
    EXPECT_GE (offSamples, hold) << "the hold runs out only after 2.25 s without signal";
    // Amount 0.7 falls below 0.0005 after ln (0.0005 / 0.7) / ln (1 - 0.0018) samples.
    EXPECT_NEAR (countdownStart, std::log (0.0005 / 0.7) / std::log (1.0 - 0.0018), 2.0);

    // Released: the rack is bypassed again, bit-exact.
    Stereo after = noise (512, 0.5f, 3);
    const Stereo copy = after;
    runner.run (after);
    EXPECT_EQ (after.l, copy.l);
}

TEST (FxFrame, ReleaseTailDropsAHeldTailAndNothingStaleReplays)
{
    // A stem that stops calling process while a tail is held (raw bypass while stopped) releases it.
    RackRunner runner ({ { FxType::Drift, 0.9f }, { FxType::Blossom, 0.9f }, { FxType::FreezePad, 0.9f } });
    Stereo burst = makeSine (48000, 220.0, 0.5f);
    runner.run (burst);
    ASSERT_TRUE (runner.rack.isTailActive());

    // Level and hold must both be cleared, since either one left over could keep the tail active.
    runner.rack.releaseTail();
    EXPECT_FALSE (runner.rack.isTailActive());
    EXPECT_EQ (runner.rack.tailLevel, 0.0f);
    EXPECT_EQ (runner.rack.tailHold, 0);

    // The effects come back with silence in: nothing of the old tail may sound.
    Stereo io = runner.runConstant (96000, 0.0f, 0.0f);
    // Exact zeros are required: any remainder in a delay line or a reverb would come out again
    // once the effects run.
    for (size_t i = 0; i < io.size(); ++i)
    {
        ASSERT_EQ (io.l[i], 0.0f) << i;
        ASSERT_EQ (io.r[i], 0.0f) << i;
    }
}

TEST (FxFrame, ReleaseTailWithoutATailChangesNothing)
{
    const std::vector<FxSlot> slots { { FxType::Ensemble, 0.8f } };
    // Two racks get identical input throughout, and releaseTail on b is the only difference
    // between them.
    RackRunner a (slots), b (slots);
    Stereo inA = makeSine (24000, 440.0, 0.3f), inB = inA;
    a.run (inA);
    b.run (inB);
    // Silent long enough for the tail detector to release; the chorus LFO phase must survive releaseTail.
    for (int i = 0; i < 1000 && a.rack.isTailActive(); ++i)
    {
        a.runConstant (4800, 0.0f, 0.0f);
        b.runConstant (4800, 0.0f, 0.0f);
    }
    ASSERT_FALSE (a.rack.isTailActive());
    // There is no tail left to drop, so this call must do nothing. If it reset the effects, the
    // chorus would restart its phase and b would drift away from a.
    b.rack.releaseTail();
    Stereo outA = makeSine (4096, 440.0, 0.3f), outB = outA;
    a.run (outA);
    b.run (outB);
    EXPECT_EQ (outA.l, outB.l);
    EXPECT_EQ (outA.r, outB.r);
}

TEST (FxFrame, EveryEffectStaysFiniteAndBoundedAtAnyAmount)
{
    const Stereo loud = noise (24000, 4.0f, 4);
    // The amounts begin at 0.0006, just above the 0.0005 at which an effect counts as faded out.
    // Each combination gets a fresh rack, so no state leaks from one case into the next.
    for (int type = 0; type < numFxTypes; ++type)
        for (float amount : { 0.0006f, 0.3f, 0.7f, 1.0f })
        {
            RackRunner runner ({ { type, amount } });
            runner.beat = 0.0;
            Stereo io = loud;
            runner.run (io);
            Stereo tail (48000);
            runner.run (tail);
            SCOPED_TRACE (getEffectTypeInfo (type).name + std::string (" at ") + std::to_string (amount));
            ASSERT_TRUE (allFinite (io));
            ASSERT_TRUE (allFinite (tail));
            float peak = 0.0f;
            for (size_t i = 0; i < io.size(); ++i)
                peak = std::max ({ peak, std::abs (io.l[i]), std::abs (io.r[i]) });
            // Ten times the input peak of 4: this guards against runaway feedback and does not pin
            // the loudness. The silent run afterwards is checked for finite values only.
            EXPECT_LT (peak, 40.0f);
        }
}

TEST (FxFrame, FullChainSurvivesNonFiniteInput)
{
    // Eight slots, as many as the rack reads, so the bad samples travel through a full chain.
    RackRunner runner ({ { FxType::Blossom, 1.0f }, { FxType::Mist, 1.0f }, { FxType::Drift, 1.0f },
                         { FxType::HaloShimmer, 1.0f }, { FxType::PrismPhaser, 1.0f }, { FxType::Crystals, 1.0f },
                         { FxType::NebulaCloud, 1.0f }, { FxType::WornTape, 1.0f } });
    Stereo io = noise (4096, 1.0f, 5);
    io.l[100] = std::numeric_limits<float>::quiet_NaN();
    io.r[200] = std::numeric_limits<float>::infinity();
    io.l[300] = -std::numeric_limits<float>::infinity();
    runner.run (io);
    // Finite input again: a NaN or infinity kept in a feedback path would circulate and surface
    // here, long after the three bad samples.
    Stereo more = noise (48000, 1.0f, 6);
    runner.run (more);
    EXPECT_TRUE (allFinite (io));
    EXPECT_TRUE (allFinite (more));
}

TEST (FxFrame, NoDenormalsWhileTailsDecay)
{
    // Denormal arithmetic is slow; the rack flushes its feedback states instead of relying on the FPU mode.
    for (int type = 0; type < numFxTypes; ++type)
    {
        // The extra Noir slot at 0 does not weaken the case in which Noir itself is tested,
        // because the larger amount of 0.7 wins.
        RackRunner runner ({ { type, 0.7f }, { FxType::Noir, 0.0f } });
        Stereo impulse (512);
        impulse.l[0] = impulse.r[3] = 1.0f;
        runner.run (impulse);
        // 240000 samples, long enough to matter for the level too: starting at 1 and falling by
        // 0.9996 per sample, it would drop below the smallest normal float after about 218,000.
        Stereo silence (48000 * 5);
        runner.run (silence);
        EXPECT_EQ (countSubnormal (silence), 0u) << getEffectTypeInfo (type).name;
        for (float s : runner.rack.smoothedAmounts)
            EXPECT_NE (std::fpclassify (s), FP_SUBNORMAL);
        EXPECT_NE (std::fpclassify (runner.rack.tailLevel), FP_SUBNORMAL);
    }
}
