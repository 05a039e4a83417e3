/*
 * Holds the effects' DSP helpers to two standards. The sine, cosine and crossfade approximations
 * must stay within a small tolerance of the standard library, while the vector and shortcut
 * versions must give the same bits as the scalar ones they replace. The delay line tests read from
 * a line of seeded noise, so a failure repeats on the next run. The wide-lane passes run only
 * where the processor supports them and are skipped elsewhere.
 */
#include "engine/FxDspHelpers.h"
#include "engine/FxSimd.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ostrel;

namespace
{
// A plain == would take 0.0 and -0.0 for equal and a NaN for different from itself. Comparing the
// bytes tells the zeros apart and accepts an identical NaN.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// A line of 1000 cells of noise in -1..1.
fx::FxDelayLine randomLine (juce::Random& random)
{
    fx::FxDelayLine line;
    line.setLength (1000);
    // Draws from the caller's generator, so these 1000 numbers come before the positions a test
    // draws later. Changing the length changes those positions too.
    for (int i = 0; i < line.length; ++i)
        line[i] = random.nextFloat() * 2.0f - 1.0f;
    return line;
}
} // namespace

// Phases count in whole turns, so 0.25 is a quarter turn and 1.25 means the same angle.
TEST (FxDspHelpers, SinCosOfAPhaseMatchesTheLibrary)
{
    // Quadrant edges, negative and large phases, then a seeded spread.
    std::vector<double> phases { 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 0.9999999, -0.25, -0.6,
                                 1.3, 17.8, -123.456, 1.0e6 + 0.1 };
    juce::Random random (11);
    for (int i = 0; i < 20000; ++i)
        phases.push_back ((random.nextDouble() - 0.5) * 8.0);

    for (const double p : phases)
    {
        const auto sc = fx::sinCosTwoPi (p);
        EXPECT_NEAR (sc.sin, std::sin (fx::twoPi * p), 3.0e-9) << p;
        EXPECT_NEAR (sc.cos, std::cos (fx::twoPi * p), 3.0e-9) << p;
    }
}

// The weight rises from 0 at phase 0 through 0.5 at 0.25 to 1 at 0.5, then falls back towards 0 at
// phase 1.
TEST (FxDspHelpers, CrossfadeWeightIsTheRaisedCosine)
{
    juce::Random random (5);
    for (int i = 0; i <= 20000; ++i)
    {
        // Every phase a reader can have (0 up to just below 1), and a few it can't, which still get the formula.
        const double p = i < 20000 ? i / 20000.0 : 1.0;
        const double q = (random.nextDouble() - 0.5) * 6.0;
        for (const double phase : { p, q })
            EXPECT_NEAR (fx::crossfadeWeight (phase), 0.5 - 0.5 * std::cos (fx::twoPi * phase), 6.0e-8) << phase;
    }
    // The two extremes must be exact and not just near: a weight of exactly 0 is what makes a
    // reader add nothing at phase 0.
    EXPECT_EQ (fx::crossfadeWeight (0.0), 0.0f);
    EXPECT_EQ (fx::crossfadeWeight (0.5), 1.0f);
}

TEST (FxDspHelpers, FourLanesGiveTheScalarResultsBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values crowd on both sides of 1e-20 and 3, so a difference in how an edge is compared
    // would show, and add signed zeros, infinities, a NaN and a subnormal.
    const std::vector<float> values { 0.0f, -0.0f, 1.0e-21f, -9.9e-21f, 1.0e-20f, -1.0e-20f, 2.999999f, 3.0f, -3.0f,
                                      -3.0000002f, 0.7f, -1.25f, 1.0e30f, inf, -inf, nan, 5.0e-39f, 12.5f };
    // The window moves by one value at a time, so the 18 values make 15 overlapping groups and
    // most of them pass through all four lanes.
    for (size_t i = 0; i + 4 <= values.size(); ++i)
    {
        const fx::Float4 x = fx::Float4::load (&values[i]);
        float flushed[4], clipped[4];
        x.flushDenormal().store (flushed);
        x.softClip().store (clipped);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float v = values[i + lane];
            EXPECT_TRUE (sameBits (flushed[lane], fx::flushDenormal (v))) << v;
            EXPECT_TRUE (sameBits (fx::flushDenormalMasked (v), fx::flushDenormal (v))) << v;
            const float scalarClip = fx::sc (v);
            // For a NaN it is enough that both results are NaN; their bits may differ.
            EXPECT_TRUE (sameBits (clipped[lane], scalarClip) || (std::isnan (clipped[lane]) && std::isnan (scalarClip))) << v;
        }
        // Follows the scalar comparison, where -0.0 counts as zero and a NaN as non-zero.
        EXPECT_EQ (x.anyNonZero(), values[i] != 0.0f || values[i + 1] != 0.0f || values[i + 2] != 0.0f
                                       || values[i + 3] != 0.0f);
    }

    const float a[4] { 1.0f, 2.0f, 3.0f, 4.0f };
    float out[4];
    const auto lanes = fx::Float4::load (a);
    lanes.evenLanes().store (out);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 1.0f, 1.0f, 3.0f, 3.0f }));
    lanes.oddLanes().store (out);
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 2.0f, 2.0f, 4.0f, 4.0f }));
    lanes.lowPair().store (out);
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 1.0f, 2.0f, 1.0f, 2.0f }));
    lanes.highPair().store (out);
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 3.0f, 4.0f, 3.0f, 4.0f }));
}

TEST (FxDspHelpers, DelayLineReadsWithinTheLineMatchTheGeneralRead)
{
    juce::Random random (3);
    const auto line = randomLine (random);

    for (int i = 0; i < 5000; ++i)
    {
        const int write = random.nextInt (line.length);
        const double delay = random.nextDouble() * (line.length - 1);
        EXPECT_TRUE (sameBits (line.readWithin (write, delay), line.read (write, delay))) << write << " " << delay;
    }
    // The wrap itself: a delay that puts the read point just behind the first cell.
    EXPECT_TRUE (sameBits (line.readWithin (0, 1.0e-17), line.read (0, 1.0e-17)));
    // With no delay the read must return the cell at the write index itself, with nothing blended
    // in from a neighbour.
    EXPECT_EQ (line.readWithin (10, 0.0), line[10]);
}

TEST (FxDspHelpers, ManyReadsAtOnceMatchOneReadAfterTheOther)
{
    juce::Random random (8);
    const auto line = randomLine (random);

    // Runs of reads as the effects form them: stepping through consecutive cells (also across the end of the line
    // and with the fraction crossing a whole cell), at other speeds, scattered, and the odd positions a wrap can
    // leave (exactly the length, whole cells).
    struct Read
    {
        int write;
        double delay;
    };
    // Forms one read per sample: the write index moves on by a cell and returns to 0 at the
    // length, while the delay changes by drift. With (300, 7.999, 1.0e-4) the delay reaches 8 at k
    // = 10.
    const auto stepped = [&] (int write, double delay, double drift, int count) {
        std::vector<Read> reads;
        for (int k = 0; k < count; ++k)
            reads.push_back ({ (write + k) % line.length, delay + drift * k });
        return reads;
    };
    // A drift of -1 moves the read point two cells per step. The delay there ends at 20 - 127 =
    // -107, but 627 + 107 = 734 is still inside the line. A delay of 1.0e-17 at index 0 wraps to
    // exactly 1000, because doubles near 1000 are too coarse to hold the difference. The run of 77
    // leaves a remainder for four lanes and for eight.
    std::vector<std::vector<Read>> runs {
        stepped (10, 3.25, 0.0, 128),      stepped (900, 40.5, 0.0, 128), // the second wraps
        stepped (300, 7.999, 1.0e-4, 128), stepped (0, 0.5, -0.003, 77),
        stepped (500, 20.0, -1.0, 128),    stepped (871, 0.0, 0.0, 128), // reaches the last cell
        { { 0, 1.0e-17 }, { 0, 0.25 }, { 5, 5.0 }, { 5, 4.0 }, { 999, 0.0 }, { 3, 1.0e-17 }, { 0, 999.0 } },
    };
    std::vector<Read> scattered;
    for (int k = 0; k < 300; ++k)
        scattered.push_back ({ random.nextInt (line.length), random.nextDouble() * (line.length - 1) });
    runs.push_back (scattered);

    // Four lanes, and eight where the processor has them.
    for (const bool wideLanes : { false, true })
    {
        if (wideLanes && ! fx::avxAvailable())
            continue;
        SCOPED_TRACE (wideLanes ? "eight lanes" : "four lanes");
        for (const auto& reads : runs)
        {
            // interpolateMany is given finished positions, so the wrap is done here first;
            // readWithin starts from the write index and delay instead.
            std::vector<double> positions;
            for (const auto& read : reads)
                positions.push_back (line.wrapOnce (read.write, read.delay));
            std::vector<float> many (positions.size());
            line.interpolateMany (positions.data(), (int) positions.size(), many.data(), wideLanes);
            for (size_t k = 0; k < reads.size(); ++k)
                EXPECT_TRUE (sameBits (many[k], line.readWithin (reads[k].write, reads[k].delay)))
                    << reads[k].write << " " << reads[k].delay;
        }
    }
}

TEST (FxDspHelpers, SinCosOfManyPhasesMatchesOneAtATime)
{
    std::vector<double> phases { 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 0.9999999, -0.25, -0.6,
                                 -0.125, -0.375, 1.3, 17.8, -123.456, 1.0e6 + 0.1, 3.0e7 };
    juce::Random random (12);
    for (int i = 0; i < 5001; ++i) // an odd count leaves one for the scalar tail
        phases.push_back (i % 2 == 0 ? random.nextDouble() : (random.nextDouble() - 0.5) * 200.0);

    // Two lanes, and four where the processor has them; the counts leave each path a scalar tail.
    for (const bool wideLanes : { false, true })
    {
#if OSTREL_FX_AVX
        // The wide function is named only inside this branch, and even a build that has it must
        // ask the processor before calling it.
        if (wideLanes && ! fx::avxAvailable())
            continue;
        const auto many = wideLanes ? fx::sinCosTwoPiManyWide : fx::sinCosTwoPiMany;
#else
        if (wideLanes)
            continue;
        const auto many = fx::sinCosTwoPiMany;
#endif
        SCOPED_TRACE (wideLanes ? "four lanes" : "two lanes");
        // The list holds 5020 phases, which fill groups of two and of four exactly. 5019 leaves
        // three over in groups of four and 5017 leaves one; in pairs both leave one.
        for (const size_t count : { phases.size(), phases.size() - 1, phases.size() - 3 })
        {
            std::vector<double> sines (count), cosines (count);
            many (phases.data(), (int) count, sines.data(), cosines.data());
            for (size_t k = 0; k < count; ++k)
            {
                const auto one = fx::sinCosTwoPi (phases[k]);
                // Compares the bytes, so even the sign of a zero has to agree with the scalar
                // function.
                EXPECT_EQ (std::memcmp (&sines[k], &one.sin, sizeof (double)), 0) << phases[k];
                EXPECT_EQ (std::memcmp (&cosines[k], &one.cos, sizeof (double)), 0) << phases[k];
            }
        }
    }
}
