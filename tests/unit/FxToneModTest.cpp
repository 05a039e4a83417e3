#include "FxTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace ostrel;
using namespace ostrel::fxtest;

namespace
{
// x fading from 0 to `level` over `fade` samples and then holding: no transient for an envelope follower.
Stereo fadeIn (size_t n, size_t fade, float level)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        s.l[i] = s.r[i] = level * (float) std::min (1.0, (double) i / (double) fade);
    return s;
}

// Smoothed amount of sample n (0-based) of a rack started from silence at `target`.
double amountAt (double target, size_t n)
{
    return target * (1.0 - std::pow (1.0 - 0.0018, (double) n + 1.0));
}

// Soft clip in double precision.
double scd (double x)
{
    return x <= -3 ? -1 : x >= 3 ? 1 : (x * x + 27) * x / (9 * x * x + 27);
}
} // namespace

//==============================================================================
TEST (FxToneDynamics, SoftClipShape)
{
    EXPECT_EQ (fx::sc (3.0f), 1.0f);
    EXPECT_EQ (fx::sc (7.5f), 1.0f);
    EXPECT_EQ (fx::sc (-3.0f), -1.0f);
    EXPECT_EQ (fx::sc (0.0f), 0.0f);
    EXPECT_NEAR (fx::sc (1.0f), 28.0 / 36.0, 1e-6);
    EXPECT_NEAR (fx::sc (-0.5f), -0.25 * 27.25 * 2 / 29.25, 1e-6);
    EXPECT_NEAR (fx::sc (2.9999f), 1.0, 1e-6) << "continuous at the clip point";
}

TEST (FxToneDynamics, DuskSwellTremoloWithoutTransients)
{
    // Amount 1: gain (1 - (1 - t) 0.82) * 1.25 with t = (0.5 - 0.5 cos (2 pi phase))^1.4 at 0.4 Hz.
    RackRunner runner ({ { FxType::DuskSwell, 1.0f } });
    const size_t n = 48000 * 10;
    Stereo io = fadeIn (n, 48000, 0.5f);
    const Stereo in = io;
    runner.run (io);

    std::vector<double> ratio (n, 0.0);
    double lo = 10, hi = -10;
    for (size_t i = 48000; i < n; ++i)
    {
        ratio[i] = io.l[i] / in.l[i];
        ASSERT_FLOAT_EQ (io.l[i], io.r[i]);
        lo = std::min (lo, ratio[i]);
        hi = std::max (hi, ratio[i]);
    }
    EXPECT_NEAR (hi, 1.25, 1e-4);
    EXPECT_NEAR (lo, 0.18 * 1.25, 1e-4);

    // Successive maxima are one tremolo period (1 / 0.4 Hz) apart.
    auto argmax = [&] (size_t from, size_t to)
    {
        size_t best = from;
        for (size_t i = from; i < to; ++i)
            if (ratio[i] > ratio[best])
                best = i;
        return best;
    };
    const size_t first = argmax (48000, 48000 + 120000);
    const size_t second = argmax (first + 72000, first + 168000);
    EXPECT_NEAR ((double) (second - first) / sr48, 2.5, 0.002);
}

TEST (FxToneDynamics, DuskSwellDucksOnATransientAndRecoversWithItsTimeConstant)
{
    // Two racks see the same tremolo; only one gets a jump. Their gain ratio is the swell gain g.
    RackRunner steady ({ { FxType::DuskSwell, 1.0f } }), jumped ({ { FxType::DuskSwell, 1.0f } });
    const size_t n = 48000 * 6, jump = 48000 * 3;
    Stereo a = fadeIn (n, 48000, 0.1f), b = a;
    for (size_t i = jump; i < n; ++i)
        b.l[i] = b.r[i] = 0.5f;
    const Stereo inB = b;
    steady.run (a);
    jumped.run (b);

    auto gainAt = [&] (double seconds)
    {
        const auto i = (size_t) ((double) jump + seconds * sr48);
        return (b.l[i] / inB.l[i]) / (a.l[i] / 0.1);
    };
    EXPECT_NEAR (gainAt (-0.5), 1.0, 1e-5);
    EXPECT_LT (gainAt (0.01), 0.01) << "ducks at once";
    // g returns to 1 with a time constant of 1.6 a + 0.2 = 1.8 s.
    EXPECT_NEAR ((1.0 - gainAt (2.3)) / (1.0 - gainAt (0.5)), std::exp (-1.0), 0.003);
}

TEST (FxToneDynamics, WornTapeDelayWandersWithTheWowAndFlutter)
{
    const double a = 0.5;
    RackRunner runner ({ { FxType::WornTape, (float) a } });
    runner.runConstant (settleSamples, 0.0f, 0.0f);

    const size_t period = 960, count = 150;
    Stereo io (period * count);
    for (size_t k = 0; k < count; ++k)
        io.l[k * period] = io.r[k * period] = 0.05f;
    runner.run (io);

    // Tone lowpass at 12 kHz * 0.125^0.5 adds its own mean delay of (1 - c) / c samples.
    const double c = 1.0 - std::exp (-fx::twoPi * 12000.0 * std::pow (0.125, a) / sr48);
    const double toneLag = (1.0 - c) / c;
    const double rates[4] { 0.52, 1.18, 5.1, 0.37 }, starts[4] { 0.0, 1.3, 0.7, 0.4 };
    auto delayMs = [&] (double absoluteSample)
    {
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = starts[k] + (absoluteSample + 1.0) * rates[k] / sr48;
        const double wobble = 0.78 * std::sin (fx::twoPi * p[0]) + 0.22 * std::sin (fx::twoPi * p[1])
                              + 0.06 * std::sin (fx::twoPi * p[2]);
        return 4.0 + (0.5 + 0.5 * wobble) * (0.7 * a + 0.3) * a * 2.1;
    };

    double lo = 100, hi = 0;
    for (size_t k = 0; k < count; ++k)
    {
        const size_t n0 = k * period;
        const double absolute = (double) (settleSamples + n0);
        double expectedMs = delayMs (absolute + 200);
        expectedMs = delayMs (absolute + expectedMs * 48.0);
        const double left = centroid (io.l, n0 + 100, n0 + 400) - (double) n0 - toneLag;
        const double right = centroid (io.r, n0 + 100, n0 + 400) - (double) n0 - toneLag;
        ASSERT_NEAR (left, expectedMs * 48.0, 0.5) << k;
        ASSERT_NEAR (right, (expectedMs + 0.35 * a) * 48.0, 0.5) << k;
        lo = std::min (lo, left / 48.0);
        hi = std::max (hi, left / 48.0);
    }
    // About 4.0 to 4.7 ms at amount 0.5.
    EXPECT_GT (lo, 3.97);
    EXPECT_LT (hi, 4.72);
    EXPECT_GT (hi - lo, 0.5);
}

TEST (FxToneDynamics, NoirIsAFourPoleLowpassWithGainAndOffset)
{
    struct Case { double amount, hz; };
    const Case cases[] { { 1.0, 100.0 }, { 1.0, 260.0 }, { 1.0, 1000.0 }, { 0.25, 400.0 }, { 0.25, 3000.0 }, { 0.6, 700.0 } };
    const float amp = 0.001f;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (std::to_string (tc.amount) + " / " + std::to_string (tc.hz));
        const double a = tc.amount;
        RackRunner runner ({ { FxType::Noir, (float) a } });
        runner.runConstant (settleSamples, 0.0f, 0.0f);
        Stereo io = makeSine (48000, tc.hz, amp);
        runner.run (io);

        // 16 kHz at amount 0 down to 260 Hz at amount 1.
        const double fN = std::min (16000.0 * std::pow (0.01625, std::pow (a, 0.78)), 0.44 * sr48);
        const double c = 1.0 - std::exp (-fx::twoPi * fN / sr48);
        const double makeup = 1.15 / (0.85 * a + 1.0);
        const double smallSignal = (3.2 * a + 1.0) * softClipSlope (0.06 * a) * makeup;
        const auto h = onePoleResponse (c, tc.hz);
        const double expected = std::abs ((1.0 - a) + a * 1.18 * smallSignal * h * h * h * h) * amp;
        EXPECT_NEAR (amplitudeAt (io.l, 4800, 43200, tc.hz), expected, expected * 0.005);
        EXPECT_NEAR (amplitudeAt (io.r, 4800, 43200, tc.hz), expected, expected * 0.005);

        // The drive offset gives opposite DC on the two sides.
        const double dc = a * 1.18 * makeup * scd (0.06 * a);
        EXPECT_NEAR (mean (io.l, 4800, 43200), dc, std::abs (dc) * 1e-3);
        EXPECT_NEAR (mean (io.r, 4800, 43200), -dc, std::abs (dc) * 1e-3);
    }
}

TEST (FxToneDynamics, CinemaReelIsAMostlyMonoBandAround980Hz)
{
    const float amp = 0.001f;
    const double k = 0.58, g = std::tan (fx::pi * 980.0 / sr48);
    auto bandpass = [&] (double hz)
    {
        const double w = std::tan (fx::pi * hz / sr48) / g;
        return std::abs (std::complex<double> (0.0, w) / std::complex<double> (1.0 - w * w, k * w));
    };
    for (double hz : { 980.0, 300.0, 3000.0 })
        for (bool mono : { true, false })
        {
            SCOPED_TRACE (std::to_string (hz) + (mono ? " mono" : " side"));
            RackRunner runner ({ { FxType::CinemaReel, 1.0f } });
            runner.runConstant (settleSamples, 0.0f, 0.0f);
            Stereo io = makeSine (48000, hz, amp, sr48, mono ? 0.0 : fx::pi);
            runner.run (io);
            // Amount 1: x = ((1 - 0.55) bp + 0.55 mid (bp)) * 1.35.
            const double slope = 4.4 * softClipSlope (0.16);
            const double expected = amp * slope * bandpass (hz) * 1.35 * (mono ? 1.0 : 0.45);
            EXPECT_NEAR (amplitudeAt (io.l, 4800, 43200, hz), expected, expected * 0.005);
            EXPECT_NEAR (amplitudeAt (io.r, 4800, 43200, hz), expected, expected * 0.005);
            EXPECT_NEAR (mean (io.l, 4800, 43200), 0.0, 1e-6) << "the band blocks the drive offset";
        }
}

//==============================================================================
TEST (FxModulation, EnsembleTapsAndMix)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const double k = rate / 48000.0;
        RackRunner runner ({ { FxType::Ensemble, 1.0f } }, rate);
        const size_t n0 = (size_t) (0.5 * rate);
        Stereo io ((size_t) (2 * rate));
        io.l[n0] = 0.1f;
        runner.run (io);

        // Amount 1: 0.28 of the input and 0.552 of each tap.
        EXPECT_NEAR (io.l[n0], 0.028, 2e-6); // float smoothing stalls a hair below the target
        EXPECT_EQ (io.r[n0], 0.0f);
        auto weightIn = [&] (const std::vector<float>& x, double fromMs, double toMs)
        {
            double w = 0;
            for (size_t i = n0 + (size_t) (fromMs * 0.001 * rate); i < n0 + (size_t) (toMs * 0.001 * rate); ++i)
                w += x[i];
            return w;
        };
        const double base = 11.0, slow = 1.9, fast = 0.24; // ms
        // Left: T1 near the base delay and T3 near 1.85 base, both on the left line.
        EXPECT_NEAR (weightIn (io.l, base - slow - fast - 0.1, base + slow + fast + 0.1), 0.0552, 0.0552 * 0.02);
        EXPECT_NEAR (weightIn (io.l, 1.85 * base - slow - 0.1, 1.85 * base + slow + 0.1), 0.0552, 0.0552 * 0.02);
        EXPECT_NEAR (weightIn (io.l, 0.1 / k, 1000.0), 2 * 0.0552, 0.0552 * 0.04) << "nothing else";
        // Right: only T5 reads the left line, near 1.42 base.
        EXPECT_NEAR (weightIn (io.r, 1.42 * base - slow - fast - 0.1, 1.42 * base + slow + fast + 0.1), 0.0552, 0.0552 * 0.02);
        EXPECT_NEAR (weightIn (io.r, 0.1 / k, 1000.0), 0.0552, 0.0552 * 0.02);

        // T1 lands where the LFO puts it: phase advances (0.55 a + 0.55) / sr per sample while active.
        double phase = 0.0;
        std::vector<double> phases (io.size());
        for (size_t i = 0; i < io.size(); ++i)
        {
            phase += (0.55 * amountAt (1.0, i) + 0.55) / rate;
            phase -= std::floor (phase);
            phases[i] = phase;
        }
        auto t1Delay = [&] (size_t i)
        {
            const double v = fx::twoPi * phases[i];
            return std::sin (v) * slow * 0.001 * rate + base * 0.001 * rate + std::sin (5 * v) * fast * 0.001 * rate;
        };
        double arrival = (double) n0 + t1Delay (n0);
        arrival = (double) n0 + t1Delay ((size_t) arrival);
        const size_t from = n0 + (size_t) ((base - slow - fast - 0.1) * 0.001 * rate);
        const size_t to = n0 + (size_t) ((base + slow + fast + 0.1) * 0.001 * rate);
        EXPECT_NEAR (centroid (io.l, from, to), arrival, 0.3);
    }
}

TEST (FxModulation, EnsembleSumsAConstantSignal)
{
    // Left hears taps on the left, right and left lines; right hears right, left and right.
    RackRunner runner ({ { FxType::Ensemble, 1.0f } });
    const double l = 0.2, r = -0.1;
    Stereo io = runner.runConstant (24000, (float) l, (float) r);
    EXPECT_NEAR (io.l.back(), (l + r + l) * 0.552 + 0.28 * l, 1e-5);
    EXPECT_NEAR (io.r.back(), (r + l + r) * 0.552 + 0.28 * r, 1e-5);
}

TEST (FxModulation, PrismPhaserFeedbackAndInvertedRightWetPart)
{
    // A constant passes the allpass chain unchanged, so the output settles at the feedback loop's fixed point.
    const double a = 0.5, x = 0.1;
    RackRunner runner ({ { FxType::PrismPhaser, (float) a } });
    Stereo io = runner.runConstant (24000, (float) x, (float) x);
    double u = 0;
    for (int i = 0; i < 500; ++i)
        u = scd ((0.42 * a + 0.35) * u + x);
    EXPECT_NEAR (io.l.back(), (1 - 0.3 * a) * x + 0.95 * a * u, 1e-5);
    EXPECT_NEAR (io.r.back(), (1 - 0.3 * a) * x - 0.95 * a * u, 1e-5);
}

TEST (FxModulation, PrismPhaserSweepRate)
{
    // Amount 0.5 sweeps at 0.355 Hz: the level of a steady tone repeats every 1 / 0.355 s.
    RackRunner runner ({ { FxType::PrismPhaser, 0.5f } });
    runner.runConstant (48000, 0.0f, 0.0f);
    Stereo io = makeSine (48000 * 14, 700.0, 0.2f);
    runner.run (io);
    const auto envL = rmsEnvelope (io.l, 0, 480); // 10 ms, seven periods of the tone
    const auto envR = rmsEnvelope (io.r, 0, 480);
    EXPECT_NEAR (dominantLag (envL, 150, 450) * 0.01, 1.0 / 0.355, 0.03);
    EXPECT_NEAR (dominantLag (envR, 150, 450) * 0.01, 1.0 / 0.355, 0.03);
}

TEST (FxModulation, LeslieDrumRotatesTheLowBandAcrossTheSides)
{
    // A constant is all low band: left = 1.12 (0.78 + m) x, right = 1.12 (0.78 - m) x, m = 0.28 cos (drum).
    RackRunner runner ({ { FxType::LeslieOrbit, 1.0f } });
    const float x = 0.2f;
    runner.runConstant (settleSamples, x, x);
    const size_t n = 48000 * 10;
    Stereo io = runner.runConstant (n, x, x);

    std::vector<double> m (n);
    double lo = 1, hi = -1;
    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (io.l[i] + io.r[i], 1.12 * 1.56 * x, 1e-5) << i;
        m[i] = (io.l[i] - io.r[i]) / (2.24 * x);
        lo = std::min (lo, m[i]);
        hi = std::max (hi, m[i]);
    }
    EXPECT_NEAR (hi, 0.28, 1e-4);
    EXPECT_NEAR (lo, -0.28, 1e-4);

    // Drum at 0.76 * (3.6 + 0.85) = 3.382 rotations per second.
    std::vector<size_t> upward;
    for (size_t i = 1; i < n; ++i)
        if (m[i - 1] < 0.0 && m[i] >= 0.0)
            upward.push_back (i);
    ASSERT_GE (upward.size(), 20u);
    const double periodSeconds = (double) (upward.back() - upward.front()) / (double) (upward.size() - 1) / sr48;
    EXPECT_NEAR (1.0 / periodSeconds, 0.76 * 4.45, 0.003);
}

TEST (FxModulation, LeslieHornAmplitudeFollowsItsRotation)
{
    // Left input only: the right side hears the horn's left line through 0.24 (0.42 cos h + 0.68).
    RackRunner runner ({ { FxType::LeslieOrbit, 1.0f } });
    runner.runConstant (settleSamples, 0.0f, 0.0f);
    Stereo io = makeSine (48000 * 4, 3000.0, 0.3f);
    std::fill (io.r.begin(), io.r.end(), 0.0f);
    runner.run (io);
    const auto env = rmsEnvelope (io.r, 4800, 96); // 2 ms windows, six periods of the tone
    EXPECT_NEAR (dominantLag (env, 70, 160) * 0.002, 1.0 / 4.45, 0.002);
    const auto [lo, hi] = std::minmax_element (env.begin(), env.end());
    EXPECT_NEAR (*hi / *lo, 1.1 / 0.26, 0.15);
}

TEST (FxModulation, NebulaCloudWidensTheSideSignal)
{
    // Constant inputs make every tap read the same value: mono gives l = r = 0.68 * 1.55 x;
    // opposite sides give a side part of 0.68 * 0.45 x, widened by 0.95 a + 1.35. The cloud also feeds the
    // reverb tank, whose highpassed output dies away for a constant input: measure once it has.
    for (double a : { 0.2, 1.0 })
    {
        SCOPED_TRACE (a);
        RackRunner mono ({ { FxType::NebulaCloud, (float) a } }), side ({ { FxType::NebulaCloud, (float) a } });
        const float x = 0.25f;
        const Stereo m = mono.runConstant (48000 * 20, x, x);
        const Stereo s = side.runConstant (48000 * 20, x, -x);
        EXPECT_NEAR (m.l.back(), ((1 - 0.55 * a) + 0.72 * a * 0.68 * 1.55) * x, 1e-5);
        EXPECT_NEAR (m.r.back(), m.l.back(), 1e-6);
        const double widened = 0.68 * 0.45 * (0.95 * a + 1.35);
        EXPECT_NEAR (s.l.back(), ((1 - 0.55 * a) + 0.72 * a * widened) * x, 1e-5);
        EXPECT_NEAR (s.r.back(), -s.l.back(), 1e-6);
    }
}

//==============================================================================
TEST (FxToneModulation, SilenceInGivesSilenceOut)
{
    for (int type : { FxType::DuskSwell, FxType::WornTape, FxType::Ensemble, FxType::PrismPhaser,
                      FxType::LeslieOrbit, FxType::NebulaCloud })
        for (float amount : { 0.4f, 1.0f })
        {
            RackRunner runner ({ { type, amount } });
            const Stereo io = runner.runConstant (48000, 0.0f, 0.0f);
            for (size_t i = 0; i < io.size(); ++i)
                ASSERT_TRUE (io.l[i] == 0.0f && io.r[i] == 0.0f) << type << " at " << amount << ", sample " << i;
            EXPECT_FALSE (runner.rack.isTailActive());
        }
}

TEST (FxToneModulation, EffectsAtOrBelowTheThresholdDoNothing)
{
    const int types[] { FxType::DuskSwell, FxType::WornTape, FxType::Noir, FxType::CinemaReel, FxType::Ensemble,
                        FxType::PrismPhaser, FxType::LeslieOrbit, FxType::NebulaCloud };
    for (int type : types)
    {
        // A second effect keeps the rack running.
        const FxSlot base { type == FxType::Noir ? FxType::CinemaReel : FxType::Noir, 0.5f };
        RackRunner alone ({ base }), withIdle ({ base, { type, 0.0005f } });
        Stereo a = makeSine (48000, 330.0, 0.4f), b = a;
        alone.run (a);
        withIdle.run (b);
        EXPECT_EQ (a.l, b.l) << type;
        EXPECT_EQ (a.r, b.r) << type;
    }
}
