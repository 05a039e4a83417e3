// The FX rack skips the work of effects whose input is zero while their memory holds only zeros. These tests run
// a rack that skips against one that runs every effect in full and require the same bits everywhere.

#include "FxTestSupport.h"

#include "engine/FxRackDsp.h"
#include "engine/FxTypes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::fxtest;

namespace
{
// The effects that carry a tail, and so can skip.
const int skippingTypes[] { FxType::Mist, FxType::Crystals, FxType::FreezePad, FxType::Drift, FxType::HarmonicBloom,
                            FxType::BouncingBall, FxType::Blossom };

// Everything the host varies between blocks, changed at random at the start of each stretch.
struct Scene
{
    std::vector<FxSlot> slots = std::vector<FxSlot> (8, FxSlot { FxType::Noir, 0.0f });
    int slotCount = 4;
    bool enabled = true, playing = true, clockValid = true;
    float bpm = 120.0f;
    double beat = 0.0;
    int keyRoot = 0;
    bool keyMinor = false;
    float tuningHz = 440.0f;
    int input = 0; // kind of input, see nextInput
    double hz = 220.0, amplitude = 0.3, phase = 0.0;
    int blockSize = 512;

    void vary (juce::Random& random)
    {
        if (random.nextFloat() < 0.6f)
        {
            slotCount = random.nextFloat() < 0.1f ? random.nextInt (9) : 1 + random.nextInt (8);
            static const int tailTypes[] { FxType::Blossom, FxType::Mist, FxType::Drift, FxType::HaloShimmer,
                                           FxType::FreezePad, FxType::Crystals, FxType::HarmonicBloom,
                                           FxType::BouncingBall, FxType::NebulaCloud, FxType::SubAbyss };
            for (auto& slot : slots)
            {
                slot.type = random.nextBool() ? tailTypes[random.nextInt (10)] : random.nextInt (numFxTypes);
                // Zero, near the activity thresholds, full, or anywhere.
                switch (random.nextInt (6))
                {
                    case 0: slot.amount = 0.0f; break;
                    case 1: slot.amount = 0.002f * random.nextFloat(); break;
                    case 2: slot.amount = 1.0f; break;
                    default: slot.amount = random.nextFloat(); break;
                }
            }
        }
        else if (random.nextBool())
        {
            slots[(size_t) random.nextInt (8)].amount = random.nextBool() ? 0.0f : random.nextFloat();
        }
        if (random.nextFloat() < 0.15f) enabled = ! enabled;
        if (random.nextFloat() < 0.25f) playing = ! playing;
        if (random.nextFloat() < 0.2f) clockValid = ! clockValid;
        if (random.nextFloat() < 0.2f) beat = 64.0 * random.nextDouble();
        if (random.nextFloat() < 0.25f) bpm = random.nextFloat() < 0.1f ? 1.0f + 399.0f * random.nextFloat()
                                                                        : 60.0f + 120.0f * random.nextFloat();
        if (random.nextFloat() < 0.2f)
        {
            keyRoot = random.nextInt (14) - 1;
            keyMinor = random.nextBool();
            tuningHz = 415.0f + 51.0f * random.nextFloat();
        }
        input = random.nextInt (10);
        hz = 30.0 + 4970.0 * random.nextDouble();
        amplitude = 0.001 + 1.2 * random.nextDouble();
        blockSize = random.nextBool() ? 512 : 1 + random.nextInt (2048);
    }

    float signed01 (juce::Random& random) const { return (float) (amplitude * (2.0 * random.nextDouble() - 1.0)); }

    void nextInput (juce::Random& random, double rate, float& l, float& r)
    {
        switch (input)
        {
            case 0: case 1: l = r = 0.0f; break;  // silence
            case 2: l = r = -0.0f; break;         // silence with the sign bit set
            case 3:                               // sines
                l = (float) (amplitude * std::sin (phase));
                r = (float) (amplitude * std::cos (1.01 * phase));
                phase += fx::twoPi * hz / rate;
                break;
            case 4: l = signed01 (random); r = signed01 (random); break; // noise
            case 5:                                                      // sparse clicks
                l = random.nextFloat() < 0.001f ? (float) amplitude : 0.0f;
                r = random.nextBool() ? -0.0f : l;
                break;
            case 6: l = random.nextBool() ? 1.0e-25f : -1.0e-25f; r = 0.0f; break; // flushed by the feedback paths
            case 7:                                                                  // sine with non-finite drops
                l = (float) (amplitude * std::sin (phase));
                r = 0.0f;
                phase += fx::twoPi * hz / rate;
                if (random.nextFloat() < 0.0002f) l = std::numeric_limits<float>::quiet_NaN();
                if (random.nextFloat() < 0.0002f) r = std::numeric_limits<float>::infinity();
                break;
            case 8: // noise with rare samples near the float limit, which overflow inside the effects
                l = random.nextFloat() < 0.01f ? 3.4e38f * (2.0f * random.nextFloat() - 1.0f) : signed01 (random);
                r = random.nextFloat() < 0.01f ? 1.0e30f : 0.0f;
                break;
            default: // runs of samples near the float limit, whose sums overflow
                l = r = std::fmod (phase, 1.0) < 0.05 ? 3.0e38f : signed01 (random);
                phase += hz / rate;
                break;
        }
    }
};

// Runs `seconds` of randomized stretches through a rack that skips and one that does not, block by block, and
// reports the first difference in the output, the tail state or the smoothed amounts.
::testing::AssertionResult runAgainstFullProcessing (double rate, int seed, double seconds, FxRackDsp& skipping)
{
    juce::Random random (seed);
    FxRackDsp full;
    full.prepare (rate, 512);
    full.setSkipSilentEffects (false);
    skipping.prepare (rate, 512);
    if (! skipping.skipsSilentEffects())
        return ::testing::AssertionFailure() << "skipping is not on by default";

    const double rackRate = skipping.sampleRate;
    Scene scene;
    std::vector<float> fullL (2048), fullR (2048), skipL (2048), skipR (2048);
    const auto total = (long long) (seconds * rackRate);
    long long done = 0, stretchEnd = 0;
    while (done < total)
    {
        if (done >= stretchEnd)
        {
            stretchEnd = done + (long long) ((0.02 + 1.2 * random.nextDouble()) * rackRate);
            scene.vary (random);
            if (random.nextFloat() < 0.05f)
            {
                full.reset();
                skipping.reset();
            }
            if (random.nextFloat() < 0.05f)
            {
                full.releaseTail();
                skipping.releaseTail();
            }
            // Now and then the skipping rack runs in full for a while: its records of silence must stay true.
            skipping.setSkipSilentEffects (random.nextFloat() >= 0.05f);
        }

        const int n = (int) std::min<long long> (random.nextFloat() < 0.3f ? 1 + random.nextInt (2048) : scene.blockSize,
                                                 total - done);
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            scene.nextInput (random, rackRate, fullL[i], fullR[i]);
            skipL[i] = fullL[i];
            skipR[i] = fullR[i];
        }
        const double beat = scene.clockValid ? scene.beat : -1.0;
        for (auto* rack : { &full, &skipping })
        {
            auto& l = rack == &full ? fullL : skipL;
            auto& r = rack == &full ? fullR : skipR;
            rack->process (l.data(), r.data(), n, scene.enabled, scene.slots.data(), scene.slotCount, scene.keyRoot,
                           scene.tuningHz, scene.keyMinor, scene.bpm, beat, scene.playing);
        }
        if (scene.clockValid && scene.playing)
            scene.beat += n * (std::clamp (scene.bpm, 10.0f, 300.0f) / 60.0) / rackRate;

        for (size_t i = 0; i < (size_t) n; ++i)
            if (bitsOf (fullL[i]) != bitsOf (skipL[i]) || bitsOf (fullR[i]) != bitsOf (skipR[i]))
                return ::testing::AssertionFailure() << "sample " << done + (long long) i << ": " << fullL[i] << " "
                                                     << fullR[i] << " in full, " << skipL[i] << " " << skipR[i]
                                                     << " skipping";
        if (bitsOf (full.tailLevel) != bitsOf (skipping.tailLevel) || full.tailHold != skipping.tailHold)
            return ::testing::AssertionFailure() << "tail state after sample " << done + n;
        for (size_t t = 0; t < (size_t) numFxTypes; ++t)
            if (bitsOf (full.smoothedAmounts[t]) != bitsOf (skipping.smoothedAmounts[t]))
                return ::testing::AssertionFailure() << "amount of type " << t << " after sample " << done + n;
        done += n;
    }

    for (int type = 0; type < numFxTypes; ++type)
        if (full.silentSkipCount (type) != 0)
            return ::testing::AssertionFailure() << "the full rack skipped type " << type;
    return ::testing::AssertionSuccess();
}
} // namespace

//==============================================================================
TEST (FxSilentSkip, MatchesFullProcessingBitForBit)
{
    // 8000 Hz runs as 48 kHz, 22050 Hz gives the shortest lines.
    const double rates[] { 44100.0, 48000.0, 96000.0, 22050.0, 8000.0 };
    std::vector<long long> skipped ((size_t) numFxTypes, 0);
    for (size_t i = 0; i < std::size (rates); ++i)
    {
        SCOPED_TRACE (std::to_string (rates[i]) + " Hz");
        FxRackDsp skipping;
        ASSERT_TRUE (runAgainstFullProcessing (rates[i], 17 + (int) i, 20.0, skipping));
        for (int type = 0; type < numFxTypes; ++type)
            skipped[(size_t) type] += skipping.silentSkipCount (type);
    }

    // Every skipping effect took its shortcut somewhere, so the comparison covered it. (Mist's lines take many
    // seconds of silence to flush; MistSkipsOnceALongSilenceHasFlushedIt covers it.)
    for (const int type : skippingTypes)
    {
        if (type == FxType::Mist)
            continue;
        SCOPED_TRACE (getEffectTypeInfo (type).name);
        EXPECT_GT (skipped[(size_t) type], 0);
    }
}

TEST (FxSilentSkip, TailAmountsMovingEveryBlockMatchFullProcessing)
{
    // An LFO on an effect's amount gives it a new target in every block, so the smoothed amount never settles and
    // the tail runs with amounts that move in every sample. Each case swings some slots between two amounts, block
    // by block, through a sine, silence (the echoes die away and skip) and the sine again, in blocks of 512 and of
    // 300 (passes that end inside a block), and must match a rack that runs every effect in full.
    struct Swing
    {
        size_t slot;
        float low, high;
        int period; // blocks per cycle
    };
    struct Case
    {
        const char* name;
        std::vector<FxSlot> slots;
        std::vector<Swing> swings;
        bool overflow = false; // a stretch near the float limit after the first sine, which overflows in Ensemble
    };
    const Case cases[] {
        { "Crystals beside a steady tank, Mist mixing in",
          { { FxType::Crystals, 0.5f }, { FxType::Blossom, 0.6f }, { FxType::Mist, 0.3f } }, { { 0, 0.2f, 0.8f, 7 } } },
        { "the tank's own amount, and so its activity",
          { { FxType::Blossom, 0.4f }, { FxType::Drift, 0.3f } }, { { 0, 0.1f, 0.9f, 5 } } },
        { "Freeze Pad and Nebula Cloud, the activity moving with them",
          { { FxType::FreezePad, 0.5f }, { FxType::NebulaCloud, 0.5f }, { FxType::Blossom, 0.2f } },
          { { 0, 0.0f, 0.9f, 6 }, { 1, 0.3f, 1.0f, 4 } } },
        { "the echoes, with a head amount moving too",
          { { FxType::Drift, 0.4f }, { FxType::BouncingBall, 0.4f }, { FxType::HarmonicBloom, 0.4f },
            { FxType::Noir, 0.5f } },
          { { 0, 0.1f, 0.7f, 3 }, { 1, 0.0f, 0.6f, 5 }, { 2, 0.2f, 0.9f, 4 }, { 3, 0.2f, 0.8f, 6 } } },
        { "amounts crossing the thresholds at which effects start and stop",
          { { FxType::Crystals, 0.0f }, { FxType::FreezePad, 0.0f }, { FxType::NebulaCloud, 0.0f },
            { FxType::Blossom, 0.3f } },
          { { 0, 0.0f, 0.0015f, 2 }, { 1, 0.0f, 0.0012f, 3 }, { 2, 0.0f, 0.0011f, 2 } } },
        { "the gates behind an idle tail", { { FxType::Noir, 0.6f }, { FxType::PulseGate, 0.5f },
          { FxType::SidechainPump, 0.5f } }, { { 1, 0.1f, 0.9f, 3 }, { 2, 0.0f, 0.7f, 5 } } },
        { "an overflowing head before an idle tail, a gate moving",
          { { FxType::Ensemble, 1.0f }, { FxType::PulseGate, 0.5f } }, { { 1, 0.1f, 0.9f, 3 } }, true },
    };
    for (const int block : { 512, 300 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", blocks of " + std::to_string (block));
            RackRunner skipping (c.slots), full (c.slots);
            full.rack.setSkipSilentEffects (false);
            Stereo io = makeSine (48000, 330.0, 0.4f, sr48, 0.7);
            if (c.overflow)
            {
                const Stereo huge (2048, 3.0e38f);
                io.l.insert (io.l.end(), huge.l.begin(), huge.l.end());
                io.r.insert (io.r.end(), huge.r.begin(), huge.r.end());
            }
            const Stereo silence (48000 * 3);
            io.l.insert (io.l.end(), silence.l.begin(), silence.l.end());
            io.r.insert (io.r.end(), silence.r.begin(), silence.r.end());
            const Stereo again = makeSine (24000, 550.0, 0.3f);
            io.l.insert (io.l.end(), again.l.begin(), again.l.end());
            io.r.insert (io.r.end(), again.r.begin(), again.r.end());
            auto copy = io;

            int blockIndex = 0;
            for (size_t start = 0; start < io.size(); start += (size_t) block, ++blockIndex)
            {
                for (const auto& swing : c.swings)
                {
                    const double phase = fx::twoPi * blockIndex / swing.period;
                    const float amount = swing.low + (swing.high - swing.low) * (float) (0.5 + 0.5 * std::sin (phase));
                    skipping.slots[swing.slot].amount = full.slots[swing.slot].amount = amount;
                }
                const int n = (int) std::min ((size_t) block, io.size() - start);
                skipping.processBlock (io.l.data() + start, io.r.data() + start, n);
                full.processBlock (copy.l.data() + start, copy.r.data() + start, n);
                for (size_t i = start; i < start + (size_t) n; ++i)
                    ASSERT_TRUE (bitsOf (io.l[i]) == bitsOf (copy.l[i]) && bitsOf (io.r[i]) == bitsOf (copy.r[i]))
                        << "sample " << i;
                ASSERT_EQ (bitsOf (skipping.rack.tailLevel), bitsOf (full.rack.tailLevel)) << "block " << blockIndex;
                ASSERT_EQ (skipping.rack.tailHold, full.rack.tailHold) << "block " << blockIndex;
                for (size_t t = 0; t < (size_t) numFxTypes; ++t)
                    ASSERT_EQ (bitsOf (skipping.rack.smoothedAmounts[t]), bitsOf (full.rack.smoothedAmounts[t]))
                        << "type " << t << ", block " << blockIndex;
            }
        }
}

TEST (FxSilentSkip, LightEffectLeavesTheTailEffectsIdleWhileTheTailIsActive)
{
    // Noir alone on a sine: the tail stays active, so the tail effects are called in every sample, and all but
    // Mist (which diffuses the signal even at amount 0) skip every one of them.
    RackRunner runner ({ { FxType::Noir, 0.7f } });
    auto warmUp = makeSine (48000, 330.0, 0.5f);
    runner.run (warmUp);
    ASSERT_TRUE (runner.rack.isTailActive());

    std::vector<long long> before;
    for (int type = 0; type < numFxTypes; ++type)
        before.push_back (runner.rack.silentSkipCount (type));
    auto io = makeSine (48000, 330.0, 0.5f);
    runner.run (io);

    for (const int type : skippingTypes)
    {
        SCOPED_TRACE (getEffectTypeInfo (type).name);
        const long long skips = runner.rack.silentSkipCount (type) - before[(size_t) type];
        EXPECT_EQ (skips, type == FxType::Mist ? 0 : 48000);
    }
}

TEST (FxSilentSkip, SilenceLetsAnActiveEffectSkipOnceItsMemoryHasEmptied)
{
    // Bouncing Ball at a small amount after a burst: its echoes die away, the feedback flushes them to exact zero,
    // and from then on it skips every sample of the silence; the next burst makes it run again at once and sound
    // the same as in a rack that never skips.
    const std::vector<FxSlot> slots { { FxType::BouncingBall, 0.02f } };
    RackRunner skipping (slots), full (slots);
    full.rack.setSkipSilentEffects (false);
    const auto both = [&] (Stereo io) {
        auto copy = io;
        skipping.run (io);
        full.run (copy);
        for (size_t i = 0; i < io.size(); ++i)
            if (bitsOf (io.l[i]) != bitsOf (copy.l[i]) || bitsOf (io.r[i]) != bitsOf (copy.r[i]))
                return false;
        return true;
    };
    const auto skips = [&] { return skipping.rack.silentSkipCount (FxType::BouncingBall); };

    // The right channel starts off zero, so no burst sample is silent on both sides.
    ASSERT_TRUE (both (makeSine (4800, 440.0, 0.5f, sr48, 1.0)));
    ASSERT_TRUE (both (Stereo (48000 * 8)));
    const long long afterSilence = skips();
    EXPECT_GT (afterSilence, 0);

    ASSERT_TRUE (both (Stereo (48000)));
    EXPECT_EQ (skips() - afterSilence, 48000);

    ASSERT_TRUE (both (makeSine (4800, 440.0, 0.5f, sr48, 1.0)));
    EXPECT_EQ (skips() - afterSilence, 48000);
}

TEST (FxSilentSkip, MistSkipsOnceALongSilenceHasFlushedIt)
{
    // Freeze Pad holds the tail, so Mist keeps running at amount 0 through the silence after a burst. Its
    // allpass lines recirculate what they hold for a long time; once the feedback has flushed everything to exact
    // zero (after about 16 s), Mist skips every sample, and the output stays that of a rack that never skips.
    const std::vector<FxSlot> slots { { FxType::FreezePad, 0.7f } };
    RackRunner skipping (slots), full (slots);
    full.rack.setSkipSilentEffects (false);
    const auto both = [&] (Stereo io) {
        auto copy = io;
        skipping.run (io);
        full.run (copy);
        for (size_t i = 0; i < io.size(); ++i)
            if (bitsOf (io.l[i]) != bitsOf (copy.l[i]) || bitsOf (io.r[i]) != bitsOf (copy.r[i]))
                return false;
        return bitsOf (skipping.rack.tailLevel) == bitsOf (full.rack.tailLevel)
               && skipping.rack.tailHold == full.rack.tailHold;
    };

    ASSERT_TRUE (both (makeSine (24000, 440.0, 0.5f, sr48, 1.0)));
    ASSERT_TRUE (both (Stereo (48000 * 19)));
    ASSERT_TRUE (skipping.rack.isTailActive());
    const long long before = skipping.rack.silentSkipCount (FxType::Mist);
    EXPECT_GT (before, 0);
    ASSERT_TRUE (both (Stereo (48000)));
    EXPECT_EQ (skipping.rack.silentSkipCount (FxType::Mist) - before, 48000);
}

TEST (FxSilentSkip, OverflowingSignalReachesIdleEffectsAsInFull)
{
    // Samples near the float limit overflow inside Ensemble. An idle effect that meets the infinite signal must
    // run as in full (0 * inf is NaN, which it then holds), not skip.
    struct Case
    {
        const char* name;
        std::vector<FxSlot> slots;
        int warmUp; // samples of sine before the overflow, to start a tail
    };
    const Case cases[] {
        { "idle tail effects while the tail rings", { { FxType::Ensemble, 1.0f } }, 24000 },
        { "tank woken by a tiny Blossom amount without a tail",
          { { FxType::Ensemble, 1.0f }, { FxType::Blossom, 0.0008f } }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackRunner skipping (c.slots), full (c.slots);
        full.rack.setSkipSilentEffects (false);
        // Runs `io` through both racks in blocks of `block`; leaves the skipping rack's output in `io`.
        const auto both = [&] (Stereo& io, int block) {
            auto copy = io;
            skipping.run (io, block);
            full.run (copy, block);
            for (size_t i = 0; i < io.size(); ++i)
                if (bitsOf (io.l[i]) != bitsOf (copy.l[i]) || bitsOf (io.r[i]) != bitsOf (copy.r[i]))
                    return ::testing::AssertionFailure() << "sample " << i;
            return ::testing::AssertionSuccess();
        };

        auto warmUp = makeSine ((size_t) c.warmUp, 440.0, 0.3f);
        ASSERT_TRUE (both (warmUp, 512));
        // One 2048-sample block at 3e38: Ensemble's three taps add up past the float limit within it.
        Stereo huge (2048, 3.0e38f);
        ASSERT_TRUE (both (huge, 2048));
        EXPECT_FALSE (allFinite (huge)); // the overflow happened
        auto after = makeSine (24000, 440.0, 0.3f);
        ASSERT_TRUE (both (after, 512));
    }
}

TEST (FxSilenceTracker, SilentOnlyAfterALineLengthOfZeroRuns)
{
    fx::SilenceTracker tracker;
    tracker.longestLine = 100;
    tracker.noteRun (false);
    EXPECT_FALSE (tracker.silent());
    for (int i = 0; i < 99; ++i)
        tracker.noteRun (true);
    EXPECT_FALSE (tracker.silent()); // one cell may still hold what was written before the zeros
    tracker.noteRun (true);
    EXPECT_TRUE (tracker.silent());
    tracker.noteRun (true);
    EXPECT_TRUE (tracker.silent());
    tracker.noteRun (false);
    EXPECT_FALSE (tracker.silent());

    tracker.markSilent(); // after a clear
    EXPECT_TRUE (tracker.silent());

    tracker.noteSkip();
    tracker.noteSkip();
    EXPECT_EQ (tracker.takePending(), 2);
    EXPECT_EQ (tracker.takePending(), 0);
    tracker.noteSkip();
    tracker.noteRun (false);
    tracker.reset(); // lines cleared and positions back at 0: nothing owed
    EXPECT_TRUE (tracker.silent());
    EXPECT_EQ (tracker.takePending(), 0);
}

TEST (FxSilentSkip, MistResumingAfterAnOverflowStartsFromItsClearedState)
{
    // An overflow leaves NaN in Mist's lines; once the tail has released, Mist pauses. When a tail effect brings
    // the tail back, Mist resumes at amount 0 (running over the block at once) and clears its stale lines first:
    // its first input must come from the cleared state, as in full processing, and the output is clean again.
    RackRunner skipping ({ { FxType::Ensemble, 1.0f } }), full ({ { FxType::Ensemble, 1.0f } });
    full.rack.setSkipSilentEffects (false);
    const auto both = [&] (Stereo io, int block = 512) {
        auto copy = io;
        skipping.run (io, block);
        full.run (copy, block);
        for (size_t i = 0; i < io.size(); ++i)
            if (bitsOf (io.l[i]) != bitsOf (copy.l[i]) || bitsOf (io.r[i]) != bitsOf (copy.r[i]))
                return ::testing::AssertionFailure() << "sample " << i;
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE (both (makeSine (24000, 440.0, 0.3f)));
    // Left only, so that the output itself stays finite and the tail level can decay again.
    Stereo huge (2048);
    std::fill (huge.l.begin(), huge.l.end(), 1.5e38f);
    ASSERT_TRUE (both (huge, 2048));
    ASSERT_TRUE (both (Stereo (48000 * 12)));
    ASSERT_FALSE (full.rack.isTailActive());

    for (auto* runner : { &skipping, &full })
        runner->slots.push_back ({ FxType::Drift, 0.5f });
    auto sine = makeSine (48000, 440.0, 0.3f);
    auto copy = sine;
    skipping.run (sine);
    full.run (copy);
    for (size_t i = 0; i < sine.size(); ++i)
    {
        ASSERT_EQ (bitsOf (sine.l[i]), bitsOf (copy.l[i])) << i;
        ASSERT_EQ (bitsOf (sine.r[i]), bitsOf (copy.r[i])) << i;
    }
    // The premise: in full processing the cleared effects play cleanly again by the end.
    for (size_t i = sine.size() - 4800; i < sine.size(); ++i)
        ASSERT_TRUE (std::isfinite (copy.l[i]) && std::isfinite (copy.r[i])) << i;
}
