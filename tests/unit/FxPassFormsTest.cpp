// Effects that run over a whole pass of samples at once against the same effect run sample by sample: the same
// bits in every output and every state, across pass boundaries, wrap-around of the delay lines, amounts at their
// thresholds, values small enough to be flushed, silence and resumption.

#include "engine/FxModulation.h"
#include "engine/FxSpace.h"
#include "engine/FxToneDynamics.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

using namespace ostrel;

namespace
{
using Pair = std::array<std::array<float, fx::passLength>, 2>;

bool sameBits (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }

// How a case feeds the effect, pass by pass.
enum class Input
{
    noise,            // steady noise
    tiny,             // values near the flushing threshold
    burstThenSilence, // a burst, then silence long enough for the lines to empty and the effect to skip
    overflow,         // noise with rare samples near the float limit, which overflow inside the lines
    pauses,           // noise, with stretches in which the effect does not run at all
    alternating       // values near the flushing threshold, and noise, a quarter second each in turn
};

struct MistCase
{
    const char* name;
    double rate;
    float amount;
    Input input;
    double seconds;
};

// Fills one pass of input for sample `index` on.
void fillInput (const MistCase& test, juce::Random& random, long long index, int count, Pair& signal)
{
    const auto noise = [&random] (float scale) { return scale * (2.0f * random.nextFloat() - 1.0f); };
    // Noise this small keeps the lines running with values of which some come below the flushing threshold.
    const bool tinyPass = test.input == Input::tiny || (test.input == Input::alternating && index % 24000 < 12000);
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        float& l = signal[0][k];
        float& r = signal[1][k];
        switch (test.input)
        {
            case Input::noise: case Input::pauses: case Input::tiny: case Input::alternating:
                if (tinyPass)
                {
                    l = noise (1.0e-18f);
                    r = random.nextBool() ? -0.0f : noise (3.0e-19f);
                }
                else
                {
                    l = noise (0.5f);
                    r = noise (0.5f);
                }
                break;
            case Input::burstThenSilence:
                // Silence of either sign after the burst.
                if (index + (long long) k < (long long) (0.05 * test.rate))
                {
                    l = noise (0.8f);
                    r = noise (0.8f);
                }
                else
                {
                    l = 0.0f;
                    r = random.nextBool() ? -0.0f : 0.0f;
                }
                break;
            case Input::overflow:
                l = random.nextFloat() < 0.002f ? 3.0e38f : noise (0.5f);
                r = random.nextFloat() < 0.002f ? -1.0e31f : noise (0.5f);
                break;
        }
    }
}

::testing::AssertionResult sameState (const fx::Mist& plain, const fx::Mist& passes)
{
    for (size_t side = 0; side < 2; ++side)
    {
        if (! sameBits (plain.lowpass[side], passes.lowpass[side]))
            return ::testing::AssertionFailure() << "lowpass of side " << side;
        for (size_t stage = 0; stage < 6; ++stage)
        {
            if (plain.positions[side][stage] != passes.positions[side][stage])
                return ::testing::AssertionFailure() << "position of stage " << stage;
            const auto& a = plain.lines[side][stage];
            const auto& b = passes.lines[side][stage];
            for (int i = 0; i < a.length; ++i)
                if (! sameBits (a[i], b[i]))
                    return ::testing::AssertionFailure() << "cell " << i << " of stage " << stage << " side " << side;
        }
    }
    if (plain.unbounded != passes.unbounded || plain.tail.silence.zeroRun != passes.tail.silence.zeroRun
        || plain.tail.silence.skipped != passes.tail.silence.skipped
        || plain.tail.run.lastIndex != passes.tail.run.lastIndex)
        return ::testing::AssertionFailure() << "bookkeeping";
    return ::testing::AssertionSuccess();
}
} // namespace

// Mist at a steady amount: the plain form is runOrSkip for every sample, as the rack calls it; the other takes
// runPass wherever canRunPass allows, and runOrSkip elsewhere.
TEST (FxPassForms, MistPassMatchesSampleBySample)
{
    const MistCase cases[] {
        { "noise at 48 kHz", 48000.0, 0.7f, Input::noise, 1.0 },
        { "full amount, shortest lines", 22050.0, 1.0f, Input::noise, 1.0 },
        { "amount 0 while the tail runs", 96000.0, 0.0f, Input::noise, 0.5 },
        { "amount below the activity threshold", 44100.0, 0.0004f, Input::noise, 0.5 },
        { "values near the flushing threshold", 48000.0, 0.5f, Input::tiny, 0.5 },
        { "a burst into a long silence", 8000.0, 0.0f, Input::burstThenSilence, 24.0 },
        { "noise and small values in turn", 48000.0, 0.8f, Input::alternating, 1.0 },
        { "overflowing input", 48000.0, 0.6f, Input::overflow, 0.5 },
        { "pauses and resumption", 44100.0, 0.4f, Input::pauses, 1.0 },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        fx::Mist plain, passes;
        for (auto* mist : { &plain, &passes })
        {
            mist->prepare (test.rate);
            mist->reset();
        }
        fx::RackContext context;
        context.sampleRate = test.rate;
        plain.beginBlock (context);
        passes.beginBlock (context);

        juce::Random random (5);
        Pair signal {}, plainSignal {}, out {};
        const auto total = (long long) (test.seconds * test.rate);
        long long samplesInPasses = 0, samplesRun = 0;
        for (long long index = 0; index < total;)
        {
            // Pass lengths of every size up to a full pass, so that pass ends fall anywhere on the lines.
            const int count = random.nextFloat() < 0.5f ? fx::passLength : 1 + random.nextInt (fx::passLength);
            fillInput (test, random, index, count, signal);
            if (test.input == Input::pauses && random.nextFloat() < 0.05f)
            {
                index += count; // the effect does not run here
                continue;
            }
            plainSignal = signal;

            // The sample index goes on across the whole run, as within one long block.
            const int from = (int) index;
            for (int k = 0; k < count; ++k)
            {
                context.sampleIndex = from + k;
                plain.runOrSkip (plainSignal[0][(size_t) k], plainSignal[1][(size_t) k], test.amount, context);
            }
            if (passes.canRunPass (from, count))
            {
                passes.runPass (signal, from, count, test.amount, out);
                for (size_t k = 0; k < (size_t) count; ++k)
                {
                    signal[0][k] += (1.15f * out[0][k] - signal[0][k]) * test.amount;
                    signal[1][k] += (1.15f * out[1][k] - signal[1][k]) * test.amount;
                }
                samplesInPasses += count;
            }
            else
            {
                for (int k = 0; k < count; ++k)
                {
                    context.sampleIndex = from + k;
                    passes.runOrSkip (signal[0][(size_t) k], signal[1][(size_t) k], test.amount, context);
                }
            }
            for (size_t k = 0; k < (size_t) count; ++k)
                ASSERT_TRUE (sameBits (signal[0][k], plainSignal[0][k]) && sameBits (signal[1][k], plainSignal[1][k]))
                    << "sample " << index + (long long) k;
            ASSERT_TRUE (sameState (plain, passes)) << "after sample " << index + count;
            index += count;
            samplesRun += count;
        }
        // The pass form carried much of the run, and a long silence let Mist skip at its end.
        EXPECT_GT (samplesInPasses, samplesRun / 4);
        if (test.input == Input::burstThenSilence)
        {
            EXPECT_GT (passes.tail.silence.skipped, 0);
        }
    }
}

namespace
{
// Runs `seconds` of noise through two copies of an effect in blocks of random length, each block cut into passes
// of random length at an amount drawn per pass: `plain` calls process for every sample, `stretched` takes its
// stretch form for most passes (through `stretch`, which says whether the form could take the pass) and process
// for the rest, so that both forms hand over to each other. `probe` reads what the rack reads of the effect after
// each sample besides the signal (the stretch form leaves it per sample in `probes`); `same` compares the states
// after each pass. Reports the first difference.
template <typename Effect, typename Stretch, typename Probe, typename SameState>
::testing::AssertionResult runStretchAgainstProcess (double rate, const std::vector<float>& amounts, int seed,
                                                     double seconds, Stretch&& stretch, Probe&& probe,
                                                     SameState&& same)
{
    Effect plain, stretched;
    for (auto* effect : { &plain, &stretched })
    {
        effect->prepare (rate);
        effect->reset();
    }
    fx::RackContext context;
    context.sampleRate = rate;
    juce::Random random (seed);
    Pair signal {}, plainSignal {}, probes {}, plainProbes {};
    const auto total = (long long) (seconds * rate);
    long long passes = 0, stretchedPasses = 0;
    for (long long done = 0; done < total;)
    {
        for (auto* effect : { &plain, &stretched })
        {
            if constexpr (requires { effect->beginBlock (context); })
                effect->beginBlock (context);
            else
                effect->beginBlock();
        }
        const int block = 1 + random.nextInt (2048);
        for (int from = 0; from < block && done < total;)
        {
            const int count = std::min (random.nextBool() ? fx::passLength : 1 + random.nextInt (fx::passLength),
                                        block - from);
            const float a = amounts[(size_t) random.nextInt ((int) amounts.size())];
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                signal[0][k] = 0.6f * (2.0f * random.nextFloat() - 1.0f);
                signal[1][k] = random.nextFloat() < 0.01f ? -0.0f : 0.6f * (2.0f * random.nextFloat() - 1.0f);
            }
            plainSignal = signal;
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                plain.process (plainSignal[0][k], plainSignal[1][k], a, context);
                const std::array<float, 2> value = probe (plain);
                plainProbes[0][k] = value[0];
                plainProbes[1][k] = value[1];
            }
            ++passes;
            if (random.nextFloat() < 0.8f && stretch (stretched, signal, count, a, context, probes))
            {
                ++stretchedPasses;
            }
            else
            {
                for (size_t k = 0; k < (size_t) count; ++k)
                {
                    stretched.process (signal[0][k], signal[1][k], a, context);
                    const std::array<float, 2> value = probe (stretched);
                    probes[0][k] = value[0];
                    probes[1][k] = value[1];
                }
            }
            for (size_t side = 0; side < 2; ++side)
                for (size_t k = 0; k < (size_t) count; ++k)
                    if (! sameBits (signal[side][k], plainSignal[side][k])
                        || ! sameBits (probes[side][k], plainProbes[side][k]))
                        return ::testing::AssertionFailure()
                               << "sample " << done + (long long) k << " side " << side << " at amount " << a << ": "
                               << plainSignal[side][k] << " (" << plainProbes[side][k] << ") sample by sample, "
                               << signal[side][k] << " (" << probes[side][k] << ") over the stretch";
            if (auto result = same (plain, stretched); ! result)
                return result << " after sample " << done + count;
            from += count;
            done += count;
        }
    }
    if (stretchedPasses < passes / 4)
        return ::testing::AssertionFailure() << "the stretch form took only " << stretchedPasses << " of " << passes
                                             << " passes";
    return ::testing::AssertionSuccess();
}
// A rate and the amounts its passes draw from.
struct StretchCase
{
    double rate;
    std::vector<float> amounts;
};

::testing::AssertionResult sameLines (const std::array<fx::FxDelayLine, 2>& a, const std::array<fx::FxDelayLine, 2>& b)
{
    for (size_t side = 0; side < 2; ++side)
        for (int i = 0; i < a[side].length; ++i)
            if (! sameBits (a[side][i], b[side][i]))
                return ::testing::AssertionFailure() << "cell " << i << " of side " << side;
    return ::testing::AssertionSuccess();
}
} // namespace

// Rates from the shortest lines up, amounts from the activity threshold to full, and a mix of amounts that
// changes from pass to pass.
TEST (FxPassForms, EnsembleStretchMatchesSampleBySample)
{
    const StretchCase cases[] {
        { 48000.0, { 0.7f } },
        { 22050.0, { 1.0f } },
        { 8000.0, { 0.0006f, 0.3f } },
        { 96000.0, { 0.0006f, 0.25f, 0.5f, 1.0f } },
        { 44100.0, { 0.45f, 0.46f } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (std::to_string (test.rate) + " Hz");
        EXPECT_TRUE (runStretchAgainstProcess<fx::Ensemble> (
            test.rate, test.amounts, 3, 1.5,
            [] (fx::Ensemble& e, Pair& signal, int count, float a, const fx::RackContext& c, Pair&) {
                e.processStretch (signal, count, a, c);
                return true;
            },
            [] (const fx::Ensemble&) { return std::array<float, 2> {}; },
            [] (const fx::Ensemble& a, const fx::Ensemble& b) {
                if (a.write != b.write || a.phase != b.phase || a.rotor.value.sin != b.rotor.value.sin
                    || a.fastRotor.value.cos != b.fastRotor.value.cos)
                    return ::testing::AssertionFailure() << "wobble";
                return sameLines (a.lines, b.lines);
            }));
    }
}

// While the amount moves, Ensemble sets both rotors' turns on every sample in one go: each must be the turn of
// its own step, as SinCosRotor::setStep leaves it, also where the amount holds for a while.
TEST (FxPassForms, EnsembleRotorTurnsFollowAMovingAmount)
{
    fx::Ensemble ensemble;
    ensemble.prepare (48000.0);
    ensemble.reset();
    fx::RackContext context;
    juce::Random random (9);
    float a = 0.2f;
    for (int block = 0; block < 20; ++block)
    {
        ensemble.beginBlock();
        const float target = random.nextFloat();
        for (int k = 0; k < 512; ++k)
        {
            if (block % 3 != 2) // every third block holds its amount
                a = a + (target - a) * 0.0018f;
            float l = 0.5f * (2.0f * random.nextFloat() - 1.0f), r = 0.0f;
            ensemble.process (l, r, a, context);

            fx::SinCosRotor slow, fast;
            slow.setStep (ensemble.phaseStep);
            fast.setStep (5.0 * ensemble.phaseStep);
            ASSERT_EQ (ensemble.rotor.stepCycles, slow.stepCycles);
            ASSERT_EQ (ensemble.fastRotor.stepCycles, fast.stepCycles);
            ASSERT_EQ (ensemble.rotor.turn.sin, slow.turn.sin);
            ASSERT_EQ (ensemble.rotor.turn.cos, slow.turn.cos);
            ASSERT_EQ (ensemble.fastRotor.turn.sin, fast.turn.sin);
            ASSERT_EQ (ensemble.fastRotor.turn.cos, fast.turn.cos);
        }
    }
}

// As for Ensemble, with the wet pair the reverb send and the tail detector read after every sample. Just above
// 8 kHz the lines are too short for a pass at high amounts, which must fall back to process.
TEST (FxPassForms, NebulaCloudStretchMatchesSampleBySample)
{
    const StretchCase cases[] {
        { 48000.0, { 0.7f } },
        { 22050.0, { 1.0f, 0.0006f } },
        { 8001.0, { 0.1f, 1.0f } },
        { 96000.0, { 0.0006f, 0.25f, 0.5f, 1.0f } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (std::to_string (test.rate) + " Hz");
        EXPECT_TRUE (runStretchAgainstProcess<fx::NebulaCloud> (
            test.rate, test.amounts, 4, 1.5,
            [] (fx::NebulaCloud& e, Pair& signal, int count, float a, const fx::RackContext& c, Pair& wets) {
                if (! e.canRunStretch (count, a, c))
                    return false;
                e.processStretch (signal, count, a, c, wets);
                return true;
            },
            [] (const fx::NebulaCloud& e) { return e.wet; },
            [] (const fx::NebulaCloud& a, const fx::NebulaCloud& b) {
                if (a.write != b.write || a.phase != b.phase || a.rotor.value.sin != b.rotor.value.sin
                    || ! sameBits (a.low[0], b.low[0]) || ! sameBits (a.low[1], b.low[1])
                    || ! sameBits (a.wet[0], b.wet[0]) || ! sameBits (a.wet[1], b.wet[1]))
                    return ::testing::AssertionFailure() << "state";
                return sameLines (a.lines, b.lines);
            }));
    }
}

// Noir over a stretch runs its stages without flushing first and again with it when a state comes near zero.
// It and process against the plain form (every stage flushed, one sample at a time), over noise, signals whose
// states pass through the flushing threshold, and decay into silence.
TEST (FxPassForms, NoirMatchesItsPlainFormWhereStatesComeNearZero)
{
    struct Plain
    {
        std::array<std::array<float, 4>, 2> stages {};
        void process (float& left, float& right, float a, float coeff)
        {
            const float drive = 3.2f * a + 1.0f;
            const float makeup = 1.15f / (0.85f * a + 1.0f);
            float x[2] { fx::sc (drive * left + 0.06f * a) * makeup, fx::sc (drive * right - 0.06f * a) * makeup };
            for (size_t ch = 0; ch < 2; ++ch)
                for (auto& stage : stages[ch])
                    x[ch] = stage = fx::flushDenormal (stage + (x[ch] - stage) * coeff);
            left += (1.18f * x[0] - left) * a;
            right += (1.18f * x[1] - right) * a;
        }
    };
    // From just above the activity threshold to full. The bias 0.06 a keeps the states well away from zero at any
    // amount the rack runs Noir at, so an amount far below those (1e-18) lets them pass through the threshold.
    const float amounts[] { 0.0006f, 0.3f, 1.0f, 1.0e-18f };
    const float levels[] { 0.5f, 1.0e-19f, 3.0e-18f, 0.0f };
    for (const float a : amounts)
    {
        SCOPED_TRACE ("amount " + std::to_string (a));
        Plain plain;
        fx::Noir samples, stretched;
        fx::RackContext context;
        for (auto* noir : { &samples, &stretched })
        {
            noir->reset();
            noir->beginBlock (context, a);
        }
        const float coeff = samples.coeff;
        juce::Random random (11);
        Pair signal {}, plainSignal {}, sampleSignal {};
        for (int pass = 0; pass < 400; ++pass)
        {
            const float level = levels[(size_t) (pass / 25) % std::size (levels)];
            const int count = 1 + random.nextInt (fx::passLength);
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                signal[0][k] = level * (2.0f * random.nextFloat() - 1.0f);
                signal[1][k] = random.nextFloat() < 0.1f ? -0.0f : level * (2.0f * random.nextFloat() - 1.0f);
            }
            plainSignal = signal;
            sampleSignal = signal;
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                plain.process (plainSignal[0][k], plainSignal[1][k], a, coeff);
                samples.process (sampleSignal[0][k], sampleSignal[1][k], a, context);
            }
            stretched.processStretch (signal, count, a, context);
            for (size_t side = 0; side < 2; ++side)
                for (size_t k = 0; k < (size_t) count; ++k)
                {
                    ASSERT_TRUE (sameBits (sampleSignal[side][k], plainSignal[side][k])) << "pass " << pass;
                    ASSERT_TRUE (sameBits (signal[side][k], plainSignal[side][k])) << "pass " << pass;
                }
            for (size_t side = 0; side < 2; ++side)
                for (size_t stage = 0; stage < 4; ++stage)
                {
                    ASSERT_TRUE (sameBits (samples.stages[side][stage], plain.stages[side][stage]));
                    ASSERT_TRUE (sameBits (stretched.stages[side][stage], plain.stages[side][stage]));
                }
        }
    }
}
