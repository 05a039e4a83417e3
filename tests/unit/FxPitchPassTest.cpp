// Halo Shimmer with Sub Abyss over a pass of samples against the same effect called sample by sample: the pass
// writes a short segment of input before its readers read, so it must give the same bits wherever a reader
// comes close to a cell the segment writes (delays near both ends of the line, the lines' wrap-around), at
// pass lengths that split segments, at the activity thresholds, through silence, signed zeros, overflow and
// pauses after which the effect clears its memory.

#include "engine/FxPitch.h"
#include "FxTestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace ostrel;
using namespace ostrel::fx;

namespace
{
using fxtest::bitsOf;

// Where the two effects' states differ, or an empty string.
std::string stateDifference (const HaloAndSubAbyss& a, const HaloAndSubAbyss& b)
{
    if (a.write != b.write)
        return "write position";
    for (size_t i = 0; i < a.phases.size(); ++i)
        if (bitsOf (a.phases[i]) != bitsOf (b.phases[i]))
            return "reader phase " + std::to_string (i);
    if (bitsOf (a.subPhase) != bitsOf (b.subPhase))
        return "Sub Abyss phase";
    for (size_t side = 0; side < 2; ++side)
        if (bitsOf (a.wet[side]) != bitsOf (b.wet[side]) || bitsOf (a.subLow[side]) != bitsOf (b.subLow[side]))
            return "wet or Sub Abyss lowpass, side " + std::to_string (side);
    for (size_t lane = 0; lane < 8; ++lane)
        if (bitsOf (a.resonators.s1[lane]) != bitsOf (b.resonators.s1[lane])
            || bitsOf (a.resonators.s2[lane]) != bitsOf (b.resonators.s2[lane]))
            return "resonator " + std::to_string (lane);
    if (a.run.lastIndex != b.run.lastIndex || a.run.holdsContent != b.run.holdsContent)
        return "run bookkeeping";
    for (size_t side = 0; side < 2; ++side)
        for (int i = 0; i < a.lines[side].length; ++i)
            if (bitsOf (a.lines[side][i]) != bitsOf (b.lines[side][i]))
                return "line " + std::to_string (side) + " cell " + std::to_string (i);
    return {};
}

enum class Input
{
    noise,
    loudNoise,   // beyond the soft clip's knee
    silence,
    negativeZero,
    tiny,        // values the flushes set to zero
    overflowing, // now and then near the float limit: sums overflow, the resonators turn NaN
};

float nextInput (Input input, juce::Random& random)
{
    const auto noise = [&random] (float scale) { return scale * (2.0f * random.nextFloat() - 1.0f); };
    switch (input)
    {
        case Input::noise:        return noise (0.5f);
        case Input::loudNoise:    return noise (4.0f);
        case Input::silence:      return 0.0f;
        case Input::negativeZero: return -0.0f;
        case Input::tiny:         return random.nextBool() ? 1.0e-25f : -1.0e-25f;
        case Input::overflowing:  return random.nextFloat() < 0.002f ? 3.0e38f : noise (0.5f);
    }
    return 0.0f;
}

struct Case
{
    const char* name;
    double sampleRate;
    float halo, sub;
    Input input;
    int passCount; // samples per pass; the blocks hold several
    bool pauses;   // some passes start after samples in which the effect did not run
};
} // namespace

TEST (FxPitchPass, HaloAndSubAbyssOverAPassMatchesSampleBySampleBitForBit)
{
    const float active = 0.0005f, justAbove = std::nextafter (active, 1.0f);
    const Case cases[] {
        { "both at full, whole segments", 48000.0, 1.0f, 1.0f, Input::noise, 128, false },
        { "both, passes that split segments", 48000.0, 0.7f, 0.4f, Input::noise, 61, false },
        { "one-sample passes", 48000.0, 0.9f, 0.9f, Input::noise, 1, false },
        { "Halo alone, loud", 44100.0, 1.0f, 0.0f, Input::loudNoise, 128, false },
        { "Sub Abyss alone, loud", 96000.0, 0.0f, 1.0f, Input::loudNoise, 100, false },
        { "just above the thresholds", 48000.0, justAbove, justAbove, Input::noise, 128, false },
        { "Halo at its threshold", 48000.0, active, 0.6f, Input::noise, 77, false },
        { "Sub Abyss at its threshold", 48000.0, 0.6f, active, Input::noise, 77, false },
        { "neither above its threshold", 48000.0, active, 0.0f, Input::noise, 128, false },
        { "silence", 48000.0, 1.0f, 1.0f, Input::silence, 128, false },
        { "negative zeros", 48000.0, 1.0f, 1.0f, Input::negativeZero, 45, false },
        { "flushed values", 48000.0, 1.0f, 1.0f, Input::tiny, 128, false },
        { "overflow", 48000.0, 1.0f, 1.0f, Input::overflowing, 128, false },
        { "pauses and resumes", 48000.0, 0.8f, 0.8f, Input::noise, 53, true },
        { "shortest lines, pauses", 8000.0, 1.0f, 1.0f, Input::noise, 128, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HaloAndSubAbyss passWise, sampleWise;
        for (auto* e : { &passWise, &sampleWise })
        {
            e->prepare (c.sampleRate);
            e->reset();
        }
        const int length = sampleWise.lines[0].length;
        ASSERT_EQ (passWise.lines[0].length, length);

        RackContext context;
        context.sampleRate = c.sampleRate;
        juce::Random random (length + c.passCount);
        std::array<std::array<float, passLength>, 2> signal {}, expected {}, wet {};
        // Three trips round the lines take every reader's phase and the write position through their wraps.
        const int blockSize = 4 * c.passCount + 7;
        bool ranAtEnd = false;
        for (int block = 0, done = 0; done < 3 * length; ++block)
        {
            context.keyRoot = block / 4 % 12; // the resonators glide between keys
            context.keyMinor = block % 3 == 0;
            for (auto* e : { &passWise, &sampleWise })
            {
                e->beginBlock (context, c.halo > 0.001f);
                e->run.beginBlock (ranAtEnd);
            }
            for (int from = 0; from < blockSize; from += c.passCount)
            {
                // A pause: the pass starts after the samples skipped, or leaves out the block's first one.
                int start = from;
                if (c.pauses && random.nextInt (3) == 0)
                    start = from == 0 ? 1 : from + random.nextInt (c.passCount);
                const int count = std::min (from + c.passCount, blockSize) - start;
                if (count <= 0)
                    continue;
                for (size_t k = 0; k < (size_t) count; ++k)
                {
                    signal[0][k] = nextInput (c.input, random);
                    signal[1][k] = nextInput (c.input, random);
                    expected[0][k] = signal[0][k];
                    expected[1][k] = signal[1][k];
                }
                for (int k = 0; k < count; ++k)
                {
                    context.sampleIndex = start + k;
                    sampleWise.process (expected[0][(size_t) k], expected[1][(size_t) k], c.halo, c.sub, context);
                    wet[0][(size_t) k] = sampleWise.wet[0];
                    wet[1][(size_t) k] = sampleWise.wet[1];
                }
                std::array<std::array<float, passLength>, 2> passWet {};
                passWise.processPass (signal, passWet, start, count, c.halo, c.sub);
                for (size_t side = 0; side < 2; ++side)
                    for (size_t k = 0; k < (size_t) count; ++k)
                    {
                        ASSERT_EQ (bitsOf (signal[side][k]), bitsOf (expected[side][k]))
                            << "sample " << done + start + (int) k << " side " << side << ": " << signal[side][k]
                            << " over the pass, " << expected[side][k] << " sample by sample";
                        ASSERT_EQ (bitsOf (passWet[side][k]), bitsOf (wet[side][k]))
                            << "wet of sample " << done + start + (int) k << " side " << side;
                    }
                ASSERT_EQ (stateDifference (passWise, sampleWise), "") << "after sample " << done + start + count;
            }
            ranAtEnd = sampleWise.run.lastIndex == blockSize - 1;
            done += blockSize;
        }
    }
}
