/*
 * Measures the fast replacements for exp2, log2, pow, tangent, filter coefficients, a running sine
 * and cosine, and a fixed delay read against the slower versions they stand in for. The tests with
 * random input draw from Uniform with fixed seeds, keep the largest error and judge it once after
 * the loop. The last test works on whole effects: it runs a rack, prepares it again at another
 * sample rate and expects the same output as from a new rack.
 */
#include "FxTestSupport.h"

#include "engine/FxFastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrel;
using namespace ostrel::fxtest;

namespace
{
// Uniform doubles from a seeded xorshift, reproducible on every platform.
struct Uniform
{
    // Must not start at 0, because shifts and exclusive-ors would keep it there and each draw
    // would return lo.
    std::uint64_t state;
    double next (double lo, double hi)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Dropping 11 bits leaves 53, as many as a double holds exactly. Divided by 2 to the power
        // of 53 they give a fraction from 0 to just below 1.
        return lo + (hi - lo) * (double) (state >> 11) / 9007199254740992.0;
    }
};
} // namespace

TEST (FxFastMath, Exp2AndLog2StayWithinFarBelowFloatResolution)
{
    Uniform u { 12345 };
    double worstExp = 0, worstLog = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const double y = u.next (-1020.0, 1022.0);
        // The error is relative here, as the results span hundreds of decimal orders. For log2 it
        // is absolute, because log2 passes through 0 at x = 1, where a relative error would lose
        // its meaning.
        worstExp = std::max (worstExp, std::abs (fx::fastExp2 (y) / std::exp2 (y) - 1.0));
        const double y2 = u.next (-2.0, 2.0); // the range the sweeps and envelopes use
        worstExp = std::max (worstExp, std::abs (fx::fastExp2 (y2) / std::exp2 (y2) - 1.0));

        // Drawing the exponent instead of x itself spreads the inputs evenly over all magnitudes;
        // a plain draw would hardly ever give a small number.
        const double x = std::exp2 (u.next (-1000.0, 1000.0));
        worstLog = std::max (worstLog, std::abs (fx::fastLog2 (x) - std::log2 (x)));
        const double x2 = u.next (0.5, 2.0); // around 1, where log2 is small
        worstLog = std::max (worstLog, std::abs (fx::fastLog2 (x2) - std::log2 (x2)));
    }
    EXPECT_LT (worstExp, 1e-12);
    EXPECT_LT (worstLog, 1e-12);

    // Whole powers of two are exact both ways.
    for (int n : { -1020, -30, -1, 0, 1, 7, 52, 1000 })
    {
        EXPECT_EQ (fx::fastExp2 ((double) n), std::ldexp (1.0, n)) << n;
        EXPECT_EQ (fx::fastLog2 (std::ldexp (1.0, n)), (double) n) << n;
    }
}

TEST (FxFastMath, ValuesOutsideTheFastRangeFallBackToTheLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (fx::fastExp2 (-1021.5), std::exp2 (-1021.5)); // a subnormal result
    EXPECT_EQ (fx::fastExp2 (-5000.0), 0.0);
    // This result still fits a double, whose limit lies just below 2 to the power of 1024. An
    // exponent of 5000 doesn't, and must give infinity.
    EXPECT_EQ (fx::fastExp2 (1023.5), std::exp2 (1023.5));
    EXPECT_EQ (fx::fastExp2 (5000.0), inf);
    EXPECT_TRUE (std::isnan (fx::fastExp2 (nan)));

    EXPECT_EQ (fx::fastLog2 (0.0), -inf);
    EXPECT_EQ (fx::fastLog2 (inf), inf);
    EXPECT_TRUE (std::isnan (fx::fastLog2 (-1.0)));
    EXPECT_TRUE (std::isnan (fx::fastLog2 (nan)));
    // A subnormal has an exponent field of zero, so its size can't be read from that field as it
    // can for normal numbers.
    EXPECT_EQ (fx::fastLog2 (1.0e-310), std::log2 (1.0e-310)); // subnormal input
}

TEST (FxFastMath, PowMatchesTheLibraryAtFloatResolution)
{
    // The shapes of the effects: bases 0..1, exponents 1..6, results rounded to float.
    Uniform u { 777 };
    double worst = 0;
    int floatMismatches = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double base = u.next (0.0, 1.0), exponent = u.next (1.0, 6.0);
        const double exact = std::pow (base, exponent);
        // Keeps an exact result of 0 out of the division. The smallest non-zero base, about
        // 1.1e-16, still gives about 2e-96 at exponent 6, far above this limit.
        if (exact > 1e-290)
            worst = std::max (worst, std::abs (fx::fastPow (base, exponent) / exact - 1.0));
        // Even a tiny error can tip a result lying almost midway between two floats, so a few
        // mismatches are accepted: fewer than 20 in 200000.
        floatMismatches += (float) fx::fastPow (base, exponent) != (float) exact ? 1 : 0;
    }
    EXPECT_LT (worst, 1e-12);
    EXPECT_LT (floatMismatches, n / 10000) << "float results almost always equal the library's";

    // At base 0 the logarithm is minus infinity, yet the power must come out as exactly 0, and a
    // base of 1 must stay exactly 1.
    EXPECT_EQ (fx::fastPow (0.0, 1.4), 0.0);
    EXPECT_EQ (fx::fastPow (1.0, 1.4), 1.0);
    EXPECT_EQ (fx::fastPow (1.0, 5.4), 1.0);
}

TEST (FxFastMath, TangentAndFilterCoefficientsMatchTheLibraryVersions)
{
    Uniform u { 99 };
    double worstTan = 0;
    for (int i = 0; i < 100000; ++i)
    {
        // The tangent of pi times x grows without limit towards 0.5. The range ends short of that
        // but goes past 0.42, the cap used in the filter cases below.
        const double x = u.next (1.0e-6, 0.45);
        worstTan = std::max (worstTan, std::abs (fx::fastTanPi (x) / std::tan (fx::pi * x) - 1.0));
    }
    EXPECT_LT (worstTan, 1e-8);

    struct Case { double hz, damping, cap, rate; };
    // The third case asks for 5400 Hz while its cap is 0.42 x 8001 = 3360.42 Hz, so it also
    // compares how the two versions treat a frequency above the cap.
    for (const Case c : { Case { 170.0, 0.92, 0.42 * 48000, 48000 }, Case { 6200.0, 0.36, 0.42 * 96000, 96000 },
                          Case { 5400.0, 0.82, 0.42 * 8001, 8001 }, Case { 240.0, 0.82, 0.42 * 44100, 44100 } })
    {
        const auto fast = fx::makeSvfCoefficientsFast (c.hz, c.damping, c.cap, c.rate);
        const auto exact = fx::makeSvfCoefficients (c.hz, c.damping, c.cap, c.rate);
        // The tolerance scales with the coefficient, so small ones are held as tightly as large
        // ones.
        EXPECT_NEAR (fast.c1, exact.c1, 2e-7 * std::abs (exact.c1)) << c.hz;
        EXPECT_NEAR (fast.c2, exact.c2, 2e-7 * std::abs (exact.c2)) << c.hz;
        EXPECT_NEAR (fast.c3, exact.c3, 2e-7 * std::abs (exact.c3)) << c.hz;
    }
}

TEST (FxFastMath, RotorFollowsTheSineAndCosineOfItsPhase)
{
    // A block's worth of steps at several rates, including a step change part way (as a gliding amount does).
    for (const double step : { 0.23 / 48000.0, 5.1 / 44100.0, 4.45 / 8001.0, 0.01 })
    {
        fx::SinCosRotor rotor;
        double phase = 0.37;
        rotor.restart (phase, step);
        double worst = 0;
        for (int i = 0; i < 8192; ++i)
        {
            // The step grows by half at sample 4096 without a restart, so the rotor has to carry
            // on from the angle it has reached.
            const double s = i < 4096 ? step : 1.5 * step;
            fx::advancePhase (phase, s);
            // The new step must be set before advancing, or the rotor would make one more move at
            // the old step and stay behind the phase from there on.
            rotor.setStep (s);
            rotor.advance();
            worst = std::max ({ worst, std::abs (rotor.value.sin - std::sin (fx::twoPi * phase)),
                                std::abs (rotor.value.cos - std::cos (fx::twoPi * phase)) });
        }
        // The start carries the inline sine's error (below 3e-9); the steps add next to nothing.
        EXPECT_LT (worst, 5e-9) << step;
    }
}

TEST (FxFastMath, FixedDelayTapReadsLikeTheLine)
{
    fx::FxDelayLine line;
    line.setLength (1000);
    // The slope on top of the sine makes neighbouring cells differ and keeps the wave from
    // repeating itself, so a read from a wrong cell shows.
    for (int i = 0; i < 1000; ++i)
        line[i] = (float) std::sin (0.037 * i) + 0.001f * (float) i;

    // 10080 / 48 is a whole 210 cells, while 0.25, 17.5 and 998.75 need blending. With a small
    // write index the long delays reach back around the end of the line.
    for (const double delay : { 0.0, 1.0, 10080.0 / 48.0, 0.25, 17.5, 998.75, 999.0 })
        for (const int write : { 0, 1, 17, 500, 998, 999 })
        {
            const auto tap = fx::FixedDelayTap::forDelay (delay);
            // The tap is built from the delay alone and learns the write index only when reading.
            // The two may round differently, so the results are compared with a tolerance and not
            // bit for bit.
            EXPECT_NEAR (tap.read (line, write), line.read (write, delay), 1e-6) << delay << " behind " << write;
        }
}

// Effects that keep values derived from their amount or the sample rate: preparing a used rack at another rate
// must give exactly what a fresh rack at that rate gives, once the amounts have settled on the same values.
TEST (FxHeadEffects, PreparingAgainAtAnotherRateMatchesAFreshRack)
{
    for (const int type : { FxType::DuskSwell, FxType::WornTape, FxType::Noir, FxType::CinemaReel, FxType::Ensemble,
                            FxType::PrismPhaser, FxType::LeslieOrbit, FxType::NebulaCloud, FxType::TranceStepper,
                            FxType::Polyrhythm, FxType::MicroStutter, FxType::PulseGate, FxType::SidechainPump,
                            FxType::BouncingBall })
    {
        SCOPED_TRACE (getEffectTypeInfo (type).name);
        RackRunner used ({ { type, 0.7f } });
        used.beat = 0.0;
        // One second of sound at 48 kHz leaves the rack with used state and with values derived
        // for that rate, which preparing again must replace.
        Stereo warm = makeSine (48000, 220.0, 0.4f, sr48, 0.3);
        used.run (warm);

        used.rack.prepare (96000.0, 512);
        // The runner holds a sample rate of its own beside the rack's, so both are changed. The
        // beat goes back to 0 so that the two racks start at the same musical position.
        used.sampleRate = 96000.0;
        used.beat = 0.0;
        RackRunner fresh ({ { type, 0.7f } }, 96000.0);
        fresh.beat = 0.0;

        const Stereo input = makeSine (96000 * 2, 330.0, 0.4f, 96000.0, 0.7);
        // Each rack gets its own copy because run writes its output over the input.
        Stereo a = input, b = input;
        used.run (a);
        fresh.run (b);
        // Compared sample by sample with no tolerance: the same code on the same state must give
        // equal numbers, so a small difference already means that something was left over.
        ASSERT_EQ (a.l, b.l);
        ASSERT_EQ (a.r, b.r);
    }
}
