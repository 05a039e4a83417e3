// The FX rack's rhythmic, pitch and space effects and the reverb tank, each driven alone through the rack with a
// sine, a constant or an impulse and compared with its formulas.
#include "FxTestSupport.h"

#include "engine/FxKeyResonators.h"
#include "engine/FxTypes.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <string>

using namespace ostrel;
using namespace ostrel::fxtest;

namespace
{
constexpr double bps120 = 2.0;              // beats per second at 120 BPM
constexpr double samplesPerBeat120 = 24000.0;

Stereo noiseBurst (size_t n, float amp, int seed)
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

double softClip (double x)
{
    if (x <= -3.0)
        return -1.0;
    if (x >= 3.0)
        return 1.0;
    return (x * x + 27.0) * x / (9.0 * x * x + 27.0);
}

double onePoleCoeff (double hz, double rate = sr48)
{
    return 1.0 - std::exp (-fx::twoPi * hz / rate);
}

// Frequency of the strongest component of x[start, start + 2^18) between lo and hi Hz: one Hann-windowed FFT and
// a parabola through the log magnitudes around the peak bin (accurate to a few hundredths of a bin).
double peakFrequency (const std::vector<float>& x, size_t start, double lo, double hi)
{
    constexpr int order = 18;
    constexpr size_t size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (size_t i = 0; i < size; ++i)
        data[i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (fx::twoPi * (double) i / (double) (size - 1)));
    fft.performFrequencyOnlyForwardTransform (data.data());
    const double binHz = sr48 / (double) size;
    size_t best = (size_t) (lo / binHz);
    for (size_t bin = best; bin <= (size_t) (hi / binHz); ++bin)
        if (data[bin] > data[best])
            best = bin;
    const double a = std::log (data[best - 1]), b = std::log (data[best]), c = std::log (data[best + 1]);
    return ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c)) * binHz;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (a[i] != b[i])
            return i;
    return to;
}

size_t firstNonZero (const std::vector<float>& x, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0.0f)
            return i;
    return to;
}

bool allZero (const Stereo& s, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (s.l[i] != 0.0f || s.r[i] != 0.0f)
            return false;
    return true;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double) x[i] * x[i];
    return std::sqrt (e / (double) (to - from));
}

// Amount smoothing in single precision stops a few ulps short of its target, so expectations use the rack's own
// settled amount.
double settledAmount (const RackRunner& runner, int type)
{
    return runner.rack.smoothedAmounts[(size_t) type];
}

std::string effectName (int type)
{
    return getEffectTypeInfo (type).name;
}
} // namespace

//==============================================================================
TEST (FxRhythmic, TranceStepperStepsEverySixteenthAndRepeatsEveryTwoBeats)
{
    // Above every cutoff of the sequence the filter passes more the higher the step's value.
    const double stepValues[8] { 0.14, 0.74, 0.32, 0.96, 0.2, 0.84, 0.46, 0.64 };
    const size_t step = 6000; // a sixteenth at 120 BPM: 0.125 s
    const size_t total = 48000 * 4;

    auto stepAmplitudes = [&] (double startBeat, std::vector<double>& left, std::vector<double>& right) {
        RackRunner runner ({ { FxType::TranceStepper, 1.0f } });
        runner.beat = startBeat;
        Stereo io = makeSine (total, 8000.0, 0.1f);
        runner.run (io);
        for (size_t s = 8; s < total / step; ++s) // from 1 s on the amount has settled
        {
            // Skip the glide of the step value (6 ms time constant) at the start of each step.
            left.push_back (amplitudeAt (io.l, s * step + 2000, step - 2000, 8000.0));
            right.push_back (amplitudeAt (io.r, s * step + 2000, step - 2000, 8000.0));
        }
    };

    std::vector<double> left, right;
    stepAmplitudes (0.0, left, right);
    ASSERT_EQ (left.size(), 24u);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const size_t s = i % 8; // the first measured step is step 8, which plays step value 0
        for (size_t j = 0; j < 8; ++j)
        {
            if (stepValues[s] > stepValues[j])
            {
                EXPECT_GT (left[i], left[i - (i % 8) + j]) << "step " << s << " against " << j;
            }
        }
        if (i + 8 < left.size())
        {
            EXPECT_NEAR (left[i + 8], left[i], 0.002 * left[i]) << "pattern repeats after two beats";
        }
        if (i + 3 < left.size())
        {
            EXPECT_NEAR (right[i], left[i + 3], 0.002 * left[i]) << "right runs three steps ahead";
        }
    }

    // A clock that starts one sixteenth later shifts the pattern by one step: the effect is locked to the beat.
    std::vector<double> shiftedL, shiftedR;
    stepAmplitudes (0.25, shiftedL, shiftedR);
    for (size_t i = 0; i + 1 < left.size(); ++i)
        EXPECT_NEAR (shiftedL[i], left[i + 1], 0.002 * left[i + 1]);

    // Without a clock the sequence runs at the tempo from its own start.
    std::vector<double> freeL, freeR;
    stepAmplitudes (-1.0, freeL, freeR);
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_NEAR (freeL[i], left[i], 0.002 * left[i]);
}

TEST (FxRhythmic, PolyrhythmPlaysThreeAgainstFourOverTwoBeats)
{
    // A constant passes the lowpass unchanged, so the output is ((1.35 e + 0.15) a + 1 - a) times the input.
    const float dc = 0.2f;
    const double triplet[3] { 1.0, 0.58, 0.82 };
    const double eighth[4] { 0.96, 0.5, 0.8, 0.62 };

    for (double startBeat : { 0.0, -1.0 })
    {
        SCOPED_TRACE (startBeat < 0.0 ? "free running" : "on the clock");
        RackRunner runner ({ { FxType::Polyrhythm, 1.0f } });
        runner.beat = startBeat;
        Stereo io = runner.runConstant (48000 * 3, dc, dc);
        const double a = settledAmount (runner, FxType::Polyrhythm);
        ASSERT_NEAR (a, 1.0, 1e-4);
        auto envelope = [a] (double u) { return u < 0.07 ? u / 0.07 : std::pow (1.0 - (u - 0.07) / 0.93, 2.8 * a + 1.6); };
        auto expected = [&] (double e) { return ((1.35 * e + 0.15) * a + 1.0 - a) * dc; };

        double worst = 0.0;
        for (size_t n = 48000; n < io.size(); ++n)
        {
            // Half the beat count at 120 BPM; a free-running phase has advanced once more, in the first sample.
            const double p = std::fmod ((double) (startBeat < 0.0 ? n + 1 : n) / 48000.0, 1.0);
            const double eL = envelope (std::fmod (3.0 * p, 1.0)) * triplet[(int) (3.0 * p) % 3];
            const double eR = envelope (std::fmod (4.0 * p, 1.0)) * eighth[(int) (4.0 * p) % 4];
            worst = std::max ({ worst, std::abs (io.l[n] - expected (eL)), std::abs (io.r[n] - expected (eR)) });
        }
        EXPECT_LT (worst, 2e-5);

        // Left pulses every 1/3 s, right every 0.25 s, each peaking 7 % into its step.
        for (size_t k = 3; k < 9; ++k)
        {
            const size_t from = k * 16000;
            const auto peak = std::max_element (io.l.begin() + (long) from, io.l.begin() + (long) (from + 16000));
            EXPECT_NEAR ((double) (peak - io.l.begin()) - (double) from, 1120.0, 2.0);
            EXPECT_NEAR (*peak, expected (triplet[k % 3]), 1e-4);
        }
        for (size_t k = 4; k < 12; ++k)
        {
            const size_t from = k * 12000;
            const auto peak = std::max_element (io.r.begin() + (long) from, io.r.begin() + (long) (from + 12000));
            EXPECT_NEAR ((double) (peak - io.r.begin()) - (double) from, 840.0, 2.0);
            EXPECT_NEAR (*peak, expected (eighth[k % 4]), 1e-4);
        }
    }
}

TEST (FxRhythmic, MicroStutterRepeatsTheSliceBeforeItsZone)
{
    // 120 BPM: a half bar is 48000 samples. The zone is the last (0.56 a + 0.28) of it; the slice length depends
    // on the eighth of the bar where the zone starts.
    struct Case
    {
        float amount;
        double zoneStart;   // fraction of the half bar
        size_t slices[2];   // first and second half bar of a bar
    };
    const Case cases[] { { 1.0f, 0.16, { 8000, 6000 } }, { 0.5f, 0.44, { 6000, 3000 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        RackRunner runner ({ { FxType::MicroStutter, c.amount } });
        runner.beat = 0.0;
        const Stereo in = noiseBurst (48000 * 4, 0.5f, 11);
        Stereo io = in;
        runner.run (io);
        const double a = settledAmount (runner, FxType::MicroStutter);
        ASSERT_NEAR (a, c.amount, 1e-4);
        const double m = std::min (1.15 * a, 1.0);

        for (size_t half = 2; half < 4; ++half)
        {
            // The previous zone may reach into the first sample by rounding of the beat clock.
            const size_t begin = half * 48000 + 1;
            const size_t entry = firstDifference (io.l, in.l, begin, begin + 48000);
            EXPECT_NEAR ((double) (entry - begin + 1), c.zoneStart * 48000.0, 1.5);

            // Outside the zone the signal passes untouched.
            for (size_t i = begin; i < entry; ++i)
                ASSERT_EQ (io.l[i], in.l[i]) << i;

            // In the zone: the slice written just before it, repeated, windowed with 8 % fades.
            const size_t slice = c.slices[half % 2];
            for (size_t j = 0; j < 3 * slice; ++j)
            {
                const size_t counter = (j + 1) % slice;
                const double w = (double) counter / (double) slice;
                const double window = w < 0.08 ? w / 0.08 : (w > 0.92 ? (1.0 - w) / 0.08 : 1.0);
                const size_t src = entry - slice + counter;
                const size_t n = entry + j;
                ASSERT_NEAR (io.l[n], in.l[src] * window * m + in.l[n] * (1.0 - m), 1e-5) << "sample " << j;
                ASSERT_NEAR (io.r[n], in.r[src] * window * m + in.r[n] * (1.0 - m), 1e-5) << "sample " << j;
            }
        }
    }
}

TEST (FxRhythmic, MicroStutterNeverRepeatsAudioFromBeforeAPause)
{
    // Switched off in the middle of a zone and on again in a later zone, with silence in from the pause on.
    RackRunner runner ({ { FxType::MicroStutter, 1.0f } });
    runner.beat = 0.0;
    Stereo before = noiseBurst (24000, 0.5f, 12);
    runner.run (before);

    runner.slots[0].amount = 0.0f;
    runner.runConstant (48000, 0.0f, 0.0f);
    ASSERT_LT (runner.rack.smoothedAmounts[FxType::MicroStutter], 0.0005f);

    runner.slots[0].amount = 1.0f;
    Stereo after = runner.runConstant (48000, 0.0f, 0.0f);
    EXPECT_TRUE (allZero (after, 0, after.size()));
}

TEST (FxRhythmic, BouncingBallEchoesFallCloserTogether)
{
    const float impulse = 0.5f;
    RackRunner runner ({ { FxType::BouncingBall, 0.7f } });
    runner.runConstant (24000, 0.0f, 0.0f); // the amount settles; the lines stay silent
    const double a = settledAmount (runner, FxType::BouncingBall);
    Stereo io (48000);
    io.l[0] = io.r[0] = impulse;
    runner.run (io);

    // Taps at 0.21, 0.468 and 0.602 s on the left, 0.36, 0.546 and 0.642 s on the right: together the echoes
    // come closer and closer, and softer. Each joins the mix through the 3500 Hz lowpass with 1.18 a; nothing
    // comes back before the first tap, and the cross feedback arrives only after these six.
    const double c = onePoleCoeff (3500.0);
    const double written = softClip (0.9 * impulse);
    struct Echo
    {
        size_t at;
        bool left;
        double gain;
    };
    const Echo echoes[] { { 10080, true, 0.72 }, { 17280, false, 0.58 }, { 22464, true, 0.46 },
                          { 26208, false, 0.36 }, { 28896, true, 0.28 }, { 30816, false, 0.21 } };
    EXPECT_EQ (firstNonZero (io.l, 1, io.size()), 10080u);
    EXPECT_EQ (firstNonZero (io.r, 1, io.size()), 17280u);
    for (size_t i = 0; i < std::size (echoes); ++i)
    {
        const auto& e = echoes[i];
        EXPECT_NEAR ((e.left ? io.l : io.r)[e.at], 1.18 * a * c * e.gain * written, 1e-6) << e.at;
        if (i >= 2)
        {
            EXPECT_LT (e.at - echoes[i - 1].at, echoes[i - 1].at - echoes[i - 2].at) << "echoes fall closer together";
        }
    }
}

TEST (FxRhythmic, PulseGateShapesTheMixWithTwoThreeOrFourPulsesPerBeat)
{
    struct Case
    {
        float amount;
        int pulses;
    };
    for (const auto& c : { Case { 0.2f, 2 }, Case { 0.5f, 3 }, Case { 0.9f, 4 } })
    {
        SCOPED_TRACE (c.amount);
        RackRunner runner ({ { FxType::PulseGate, c.amount } });
        runner.beat = 0.0;
        const float dc = 0.5f;
        Stereo io = runner.runConstant (48000 * 2, dc, dc);

        const double a = settledAmount (runner, FxType::PulseGate), shape = 4.2 * a + 1.2;
        ASSERT_NEAR (a, c.amount, 1e-4);
        auto gate = [&] (double p) { return std::pow (0.5 - 0.5 * std::cos (fx::twoPi * p), shape) * a * 1.25 + (1.0 - a); };
        for (size_t n = 48000; n < io.size(); ++n)
        {
            const double beat = (double) n * bps120 / sr48;
            const double p = std::fmod (beat * c.pulses, 1.0);
            ASSERT_NEAR (io.l[n], dc * gate (p), 2e-5) << n;
            ASSERT_NEAR (io.r[n], dc * gate (p + 0.33 * a), 2e-5) << n;
        }

        // Count the pulses of one second (two beats) by their rising edges through the middle level.
        const double middle = dc * (1.0 - a + 0.5 * a * 1.25);
        int edges = 0;
        for (size_t n = 48001; n < io.size(); ++n)
            edges += io.l[n - 1] < middle && io.l[n] >= middle;
        EXPECT_EQ (edges, 2 * c.pulses);
    }
}

TEST (FxRhythmic, PulseGateFreeRunsAtTheTempoWithoutAClock)
{
    RackRunner runner ({ { FxType::PulseGate, 0.9f } });
    runner.bpm = 90.0f; // 1.5 beats per second: pulses every 8000 samples at four per beat
    Stereo io = runner.runConstant (48000 * 3, 0.5f, 0.5f);
    const double middle = 0.5 * (1.0 - 0.9 + 0.5 * 0.9 * 1.25);
    std::vector<size_t> edges;
    for (size_t n = 48000 + 1; n < io.size(); ++n)
        if (io.l[n - 1] < middle && io.l[n] >= middle)
            edges.push_back (n);
    ASSERT_EQ (edges.size(), 12u);
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_NEAR ((double) (edges[i] - edges[i - 1]), 8000.0, 1.0);
}

TEST (FxRhythmic, SidechainPumpDucksOnEveryBeat)
{
    for (const float amount : { 1.0f, 0.4f })
    {
        SCOPED_TRACE (amount);
        RackRunner runner ({ { FxType::SidechainPump, amount } });
        runner.beat = 0.0;
        const float dc = 0.5f;
        Stereo io = runner.runConstant (48000 * 2, dc, dc);

        const double a = amount, depth = 0.94 * a;
        for (size_t n = 48000; n < io.size(); ++n)
        {
            const double p = std::fmod ((double) n / samplesPerBeat120, 1.0);
            const double curve = p < 0.065 ? 0.5 * std::cos (fx::pi * p / 0.065) + 0.5
                                           : std::pow ((p - 0.065) / 0.935, 1.45 * a + 1.35);
            ASSERT_NEAR (io.l[n], dc * (depth * curve * 1.22 + 1.0 - depth), 2e-5) << n;
            ASSERT_EQ (io.l[n], io.r[n]);
        }
        // The deepest point of each beat: 6.5 % into it, at 1 - 0.94 a.
        for (size_t beat = 2; beat < 4; ++beat)
        {
            const auto from = io.l.begin() + (long) (beat * 24000);
            const auto low = std::min_element (from, from + 24000);
            EXPECT_NEAR ((double) (low - from), 0.065 * 24000.0, 1.0);
            EXPECT_NEAR (*low, dc * (1.0 - depth), 1e-5);
        }
    }
}

//==============================================================================
TEST (FxPitch, KeyResonatorNotes)
{
    struct Case
    {
        int root;
        bool minor;
        float tuning;
        float expected[4];
    };
    const Case cases[] {
        { 0, false, 440.0f, { 261.626f, 329.628f, 391.995f, 523.251f } },  // C major
        { 9, true, 440.0f, { 440.0f, 523.251f, 659.255f, 880.0f } },       // A minor
        { 9, false, 432.0f, { 432.0f, 544.286f, 647.269f, 864.0f } },      // A major at 432 Hz
        { -4, false, 440.0f, { 261.626f, 329.628f, 391.995f, 523.251f } }, // clamped to C
        { 30, true, 440.0f, { 493.883f, 587.330f, 739.989f, 987.767f } },  // clamped to B minor
    };
    for (const auto& c : cases)
    {
        const auto notes = keyResonatorTargets (c.root, c.tuning, c.minor);
        for (size_t n = 0; n < 4; ++n)
            EXPECT_NEAR (notes[n], c.expected[n], 0.01f) << c.root << " note " << n;
    }

    // A key change glides 22 % of the way per block; a first value (below 20 Hz) jumps.
    EXPECT_FLOAT_EQ (glideResonator (0.0f, 261.626f), 261.626f);
    EXPECT_NEAR (glideResonator (261.626f, 440.0f), 261.626f + 0.22f * (440.0f - 261.626f), 1e-3f);
    float f = 261.626f;
    for (int block = 0; block < 20; ++block)
        f = glideResonator (f, 440.0f);
    EXPECT_NEAR (f, 440.0f, 440.0f * std::pow (0.78f, 20.0f));
}

TEST (FxPitch, HaloShimmerRingsTheNotesOfTheKey)
{
    // A sine on the major third rings the resonator of a major key, not that of the minor one; the minor third
    // the other way round.
    // At amount 1 the output is 0.58 wet + 0.35 input: the wet part is measured.
    auto ringing = [] (double hz, bool minor) {
        RackRunner runner ({ { FxType::HaloShimmer, 1.0f } });
        runner.keyRoot = 0;
        runner.keyMinor = minor;
        const Stereo in = makeSine (48000 * 2, hz, 0.05f);
        Stereo io = in;
        runner.run (io);
        for (size_t i = 0; i < io.size(); ++i)
        {
            io.l[i] -= 0.35f * in.l[i];
            io.r[i] -= 0.35f * in.r[i];
        }
        return amplitudeAt (io.l, 48000, 48000, hz) + amplitudeAt (io.r, 48000, 48000, hz);
    };
    const double e = 329.628, eFlat = 311.127;
    EXPECT_GT (ringing (e, false), 2.0 * ringing (e, true));
    EXPECT_GT (ringing (eFlat, true), 2.0 * ringing (eFlat, false));
}

TEST (FxPitch, ReadersShiftByTheirPitchRatios)
{
    // Each pitch effect alone on a sine. The input frequency is chosen so that the sine's phase is the same on
    // both sides of a reader's jump and at both taps (a whole, even number of cycles per jump); the crossfaded
    // reading is then one clean tone at the reader's speed times the input frequency.
    struct Case
    {
        int type;
        float amount;
        double inputHz;
        double leftRatio, rightRatio;
    };
    const double window = 8640.0 - 12.0;        // Halo and Sub Abyss: line length - 12
    const double perWindow = sr48 / window;      // input Hz per cycle within one window
    const Case cases[] {
        // Octave up: reader A at twice the speed, reader B 0.17 % sharper.
        { FxType::HaloShimmer, 1.0f, 26.0 * perWindow, 2.0, 2.0017 },
        // Octave down: half speed.
        { FxType::SubAbyss, 1.0f, 72.0 * perWindow, 0.5, 0.5 },
        // Read backwards at double (left, one beat span) and triple speed (right, three quarters of it).
        { FxType::Crystals, 0.7f, 304.0, 2.0, 3.0 },
        // A tempered fifth up on the left, 1.5005 times on the right (window 9000 samples at 120 BPM).
        { FxType::HarmonicBloom, 0.7f, 76.0 * sr48 / 9000.0, 1.498307, 1.5005 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (effectName (c.type));
        RackRunner runner ({ { c.type, c.amount } });
        runner.keyRoot = 6; // F#: no resonator near the test frequencies
        runner.beat = 0.0;
        Stereo io = makeSine (48000 + (1 << 18), c.inputHz, 0.2f);
        runner.run (io);
        const double left = c.leftRatio * c.inputHz, right = c.rightRatio * c.inputHz;
        EXPECT_NEAR (peakFrequency (io.l, 48000, left - 3.0, left + 3.0), left, 0.03);
        EXPECT_NEAR (peakFrequency (io.r, 48000, right - 3.0, right + 3.0), right, 0.03);
    }
}

TEST (FxPitch, SubAbyssAddsALowpassedOctaveBelowOnTopOfTheSignal)
{
    const float as = 0.8f;
    RackRunner runner ({ { FxType::SubAbyss, as } });
    Stereo io = makeSine (48000 * 3, 400.0, 0.2f);
    runner.run (io);
    // The input stays at (1 - 0.5 as); the octave below comes in, and nothing above the 210 Hz lowpass grows.
    EXPECT_NEAR (amplitudeAt (io.l, 48000, 96000, 400.0), 0.2 * (1.0 - 0.5 * as), 0.01);
    EXPECT_GT (amplitudeAt (io.l, 48000, 96000, 200.0), 0.1);
    EXPECT_LT (amplitudeAt (io.l, 48000, 96000, 600.0), 0.25 * amplitudeAt (io.l, 48000, 96000, 200.0));
}

TEST (FxPitch, SubAbyssNeverReplaysOldInputAfterAPause)
{
    // Switched off while a sine plays, then on again with silence in: the shared lines still hold part of the
    // sine, which must not come back.
    RackRunner runner ({ { FxType::SubAbyss, 1.0f } });
    Stereo loud = makeSine (24000, 400.0, 0.5f);
    runner.run (loud);
    runner.slots[0].amount = 0.0f;
    runner.runConstant (48000, 0.0f, 0.0f);
    ASSERT_LT (runner.rack.smoothedAmounts[FxType::SubAbyss], 0.0005f);
    runner.slots[0].amount = 1.0f;
    Stereo after = runner.runConstant (24000, 0.0f, 0.0f);
    EXPECT_TRUE (allZero (after, 0, after.size()));
}

TEST (FxPitch, CrystalsAtTinyAmountTakesNoInput)
{
    // Crystals held at 0.0008 is active but takes no input; Mist keeps the rack running. The only trace of
    // Crystals in the output is then its dry scaling (1 - 0.8 c): its lines stay empty.
    const float c = 0.0008f;
    RackRunner withCrystals ({ { FxType::Crystals, c }, { FxType::Mist, 0.3f } });
    RackRunner mistOnly ({ { FxType::Mist, 0.3f } });
    Stereo a = makeSine (48000 * 2, 300.0, 0.4f), b = a;
    withCrystals.run (a);
    mistOnly.run (b);
    ASSERT_NEAR (withCrystals.rack.smoothedAmounts[FxType::Crystals], c, 1e-7f);
    double worst = 0.0;
    for (size_t i = 24000; i < a.size(); ++i)
        worst = std::max ({ worst, (double) std::abs (a.l[i] - b.l[i] * (1.0f - 0.8f * c)),
                            (double) std::abs (a.r[i] - b.r[i] * (1.0f - 0.8f * c)) });
    EXPECT_LT (worst, 1e-7);
}

//==============================================================================
TEST (FxSpace, DriftEchoesAtThreeAndFourAndAHalfEighthsAndGlidesWithTheTempo)
{
    const float d = 0.7f, impulse = 0.5f;
    auto settledRunner = [d] (float bpm, size_t settle) {
        auto runner = std::make_unique<RackRunner> (std::vector<FxSlot> { { FxType::Drift, d } });
        runner->bpm = bpm;
        runner->runConstant (settle, 0.0f, 0.0f);
        return runner;
    };

    // 120 BPM: 0.75 beat (0.375 s) on the left, 1.125 beat (0.5625 s) on the right; the echo passes a
    // 160..3800 Hz band and joins the mix with 1.15 d, the dry part keeping 1 - 0.55 d.
    {
        auto runner = settledRunner (120.0f, 24000);
        Stereo io (30000);
        io.l[0] = io.r[0] = impulse;
        runner->run (io);
        const double cu = onePoleCoeff (3800.0), cl = onePoleCoeff (160.0);
        const double da = settledAmount (*runner, FxType::Drift);
        ASSERT_NEAR (da, d, 1e-4);
        const double firstEcho = 1.15 * da * cu * (1.0 - cl) * softClip (0.8 * impulse);
        EXPECT_NEAR (io.l[0], impulse * (1.0 - 0.55 * da), 1e-7);
        EXPECT_EQ (firstNonZero (io.l, 1, io.size()), 18000u);
        EXPECT_EQ (firstNonZero (io.r, 1, io.size()), 27000u);
        EXPECT_NEAR (io.l[18000], firstEcho, 1e-6);
        EXPECT_NEAR (io.r[27000], firstEcho, 1e-6);
    }

    // Right after a change to 100 BPM the left delay glides from 18000 toward 21600 samples by 0.0004 of the
    // distance per sample: the echo comes where the moving read point meets the impulse.
    {
        auto runner = settledRunner (120.0f, 24000);
        runner->bpm = 100.0f;
        Stereo io (30000);
        io.l[0] = impulse;
        runner->run (io);
        double delay = 18000.0;
        size_t expected = 0;
        for (size_t m = 0; m < io.size() && expected == 0; ++m)
        {
            delay += (21600.0 - delay) * 0.0004;
            if ((double) m > delay - 1.0)
                expected = m;
        }
        const size_t arrival = firstNonZero (io.l, 1, io.size());
        EXPECT_NEAR ((double) arrival, (double) expected, 1.0);
        EXPECT_GT (arrival, 18000u);
        EXPECT_LT (arrival, 21600u);
    }

    // Once the glide has settled, the echo sits at 0.75 beat of 100 BPM.
    {
        auto runner = settledRunner (100.0f, 48000 * 2);
        Stereo io (30000);
        io.l[0] = impulse;
        runner->run (io);
        EXPECT_NEAR ((double) firstNonZero (io.l, 1, io.size()), 21600.0, 1.0);
    }
}

TEST (FxSpace, MistDiffusesThroughSixAllpassStagesWithCrossFeed)
{
    const float impulse = 0.5f;
    RackRunner runner ({ { FxType::Mist, 1.0f } });
    runner.runConstant (24000, 0.0f, 0.0f);
    const double m = settledAmount (runner, FxType::Mist);
    Stereo io (48000);
    io.l[0] = impulse;
    runner.run (io);

    // The direct path of six stages is (-0.68)^6; the 3600 Hz lowpass follows, then x += (1.15 out - x) m.
    const double c = onePoleCoeff (3600.0);
    const double direct = std::pow (0.68, 6.0);
    const double left0 = c * softClip (direct * impulse);
    EXPECT_NEAR (io.l[0], impulse + (1.15 * left0 - impulse) * m, 1e-7);
    EXPECT_EQ (io.r[0], 0.0f);
    // One sample later the right side hears 0.38 m of the left output.
    EXPECT_NEAR (io.r[1], 1.15 * m * c * softClip (direct * 0.38 * m * left0), 1e-8);

    // The energy spreads out over time instead of staying in the first samples.
    EXPECT_GT (rms (io.l, 2000, 12000), 0.0);
    EXPECT_GT (rms (io.r, 2000, 12000), 0.0);
    EXPECT_LT (rms (io.l, 30000, 48000), rms (io.l, 2000, 12000));
}

TEST (FxSpace, FreezePadHoldsTheLoopAndLetsItFadeWhenStopped)
{
    // At amount 1: loop setting 0.015, input gain 0.021, feedback 0.98725 per 0.78 s loop.
    const size_t loop = 37440;
    RackRunner runner ({ { FxType::FreezePad, 1.0f } });
    runner.runConstant (24000, 0.0f, 0.0f);
    Stereo burst = noiseBurst (9600, 0.5f, 21);
    runner.run (burst);
    Stereo held (loop * 9);
    runner.run (held);

    const double r1 = rms (held.l, loop, loop * 5), r2 = rms (held.l, loop * 5, loop * 9);
    ASSERT_GT (r1, 1e-4);
    EXPECT_NEAR (r2 / r1, std::pow (1.0 - 0.85 * (1.0 - 0.985), 4.0), 0.01);

    // Stopped, the feedback drops to 0.78: the pad fades within seconds.
    runner.playing = false;
    Stereo fading (loop * 5);
    runner.run (fading);
    const double s1 = rms (fading.l, loop, loop * 3), s2 = rms (fading.l, loop * 3, loop * 5);
    EXPECT_NEAR (s2 / s1, 0.78 * 0.78, 0.03);
}

TEST (FxSpace, FreezePadNeverReplaysAStaleLoopAfterAStop)
{
    auto freezeSomething = [] (RackRunner& runner) {
        runner.runConstant (24000, 0.0f, 0.0f);
        Stereo burst = noiseBurst (9600, 0.5f, 22);
        runner.run (burst);
        runner.runConstant (48000, 0.0f, 0.0f);
    };
    auto restartIsSilent = [] (RackRunner& runner) {
        runner.playing = true;
        runner.enabled = true;
        Stereo io = runner.runConstant (48000 * 2, 0.0f, 0.0f);
        return allZero (io, 0, io.size());
    };

    {
        SCOPED_TRACE ("effects off while stopped");
        RackRunner runner ({ { FxType::FreezePad, 1.0f } });
        freezeSomething (runner);
        runner.playing = false;
        runner.enabled = false;
        runner.runConstant (48000 * 5, 0.0f, 0.0f);
        ASSERT_FALSE (runner.rack.isTailActive());
        EXPECT_TRUE (restartIsSilent (runner));
    }
    {
        SCOPED_TRACE ("effects off while playing, then a stop");
        RackRunner runner ({ { FxType::FreezePad, 1.0f } });
        freezeSomething (runner);
        runner.enabled = false;
        runner.runConstant (48000 * 5, 0.0f, 0.0f);
        ASSERT_FALSE (runner.rack.isTailActive());
        runner.playing = false;
        runner.runConstant (4096, 0.0f, 0.0f);
        EXPECT_TRUE (restartIsSilent (runner));
    }
    {
        // While the transport runs, the loop survives switching the effects off and on again.
        RackRunner runner ({ { FxType::FreezePad, 1.0f } });
        freezeSomething (runner);
        runner.enabled = false;
        runner.runConstant (48000 * 5, 0.0f, 0.0f);
        runner.enabled = true;
        Stereo io = runner.runConstant (48000 * 2, 0.0f, 0.0f);
        EXPECT_GT (rms (io.l, 0, io.size()), 1e-4);
    }
}

TEST (FxSpace, BlossomTankFirstArrivalsAndDecay)
{
    const float impulse = 0.5f;
    RackRunner runner ({ { FxType::Blossom, 1.0f } });
    runner.runConstant (24000, 0.0f, 0.0f);
    Stereo io (48000 * 8);
    io.l[0] = io.r[0] = impulse;
    runner.run (io);

    // The dry part keeps 1 - 0.88 bl; the tank answers through its shortest lines: 3571 samples on the left
    // (line 0) and 4409 on the right (line 1), each moved by at most 10.5 samples of modulation.
    EXPECT_NEAR (io.l[0], impulse * (1.0 - 0.88 * settledAmount (runner, FxType::Blossom)), 1e-7);
    const size_t left = firstNonZero (io.l, 1, io.size()), right = firstNonZero (io.r, 1, io.size());
    EXPECT_NEAR ((double) left, 3571.0, 12.0);
    EXPECT_NEAR ((double) right, 4409.0, 12.0);

    const double early = rms (io.l, 4800, 48000), late = rms (io.l, 48000 * 6, 48000 * 7);
    EXPECT_GT (early, 1e-4);
    EXPECT_GT (late, 0.0);
    EXPECT_LT (late, 0.5 * early);
    EXPECT_TRUE (allFinite (io));
}

TEST (FxSpace, BlossomTankReceivesTheSendsOfOtherEffects)
{
    // Alone, each effect's own output has died away half a second after an impulse; what sounds then is the
    // reverb tank fed by its send. Sub Abyss has no send and Blossom at 0 sends no dry signal.
    struct Case
    {
        int type;
        bool reverb;
    };
    for (const auto& c : { Case { FxType::NebulaCloud, true }, Case { FxType::HaloShimmer, true },
                           Case { FxType::SubAbyss, false } })
    {
        SCOPED_TRACE (effectName (c.type));
        RackRunner runner ({ { c.type, 1.0f } });
        runner.runConstant (24000, 0.0f, 0.0f);
        Stereo io (48000 * 2);
        io.l[0] = io.r[0] = 0.5f;
        runner.run (io);
        const double late = rms (io.l, 24000, 96000) + rms (io.r, 24000, 96000);
        if (c.reverb)
            EXPECT_GT (late, 1e-5);
        else
            EXPECT_EQ (late, 0.0);
    }
}

TEST (FxSpace, BlossomSendsTheDrySignalOnlyWhileItsOwnAmountIsOn)
{
    // Harmonic Bloom keeps the tank running (activity 0.42) but its own echo needs more than 4000 samples. Before
    // that, only a direct send of the dry signal could sound: through the tank's 3571-sample line.
    for (const float blossom : { 0.0f, 0.01f })
    {
        SCOPED_TRACE (blossom);
        std::vector<FxSlot> slots { { FxType::HarmonicBloom, 1.0f } };
        if (blossom > 0.0f)
            slots.push_back ({ FxType::Blossom, blossom });
        RackRunner runner (slots);
        runner.runConstant (24000, 0.0f, 0.0f);
        Stereo io (4000);
        io.l[0] = io.r[0] = 0.5f;
        runner.run (io);
        const size_t first = firstNonZero (io.l, 1, io.size());
        if (blossom > 0.0f)
            EXPECT_NEAR ((double) first, 3571.0, 12.0);
        else
            EXPECT_EQ (first, io.size());
    }
}

//==============================================================================
TEST (FxRhythmPitchSpace, SilenceInGivesSilenceOut)
{
    const int types[] { FxType::TranceStepper, FxType::Polyrhythm, FxType::MicroStutter, FxType::BouncingBall,
                        FxType::PulseGate, FxType::SidechainPump, FxType::HaloShimmer, FxType::SubAbyss,
                        FxType::Crystals, FxType::HarmonicBloom, FxType::Mist, FxType::FreezePad, FxType::Drift,
                        FxType::Blossom };
    for (const int type : types)
        for (const double beat : { 0.0, -1.0 })
        {
            RackRunner runner ({ { type, 0.7f } });
            runner.beat = beat;
            Stereo io = runner.runConstant (48000 * 2, 0.0f, 0.0f);
            EXPECT_TRUE (allZero (io, 0, io.size())) << effectName (type);
        }
}

TEST (FxRhythmPitchSpace, FiniteAtEveryTempoSampleRateAndAmount)
{
    // Two racks of seven effects each (a rack renders at most eight slots).
    const std::vector<int> groups[2] {
        { FxType::TranceStepper, FxType::Polyrhythm, FxType::MicroStutter, FxType::BouncingBall, FxType::PulseGate,
          FxType::SidechainPump, FxType::HaloShimmer },
        { FxType::SubAbyss, FxType::Crystals, FxType::HarmonicBloom, FxType::Mist, FxType::FreezePad, FxType::Drift,
          FxType::Blossom }
    };
    const Stereo loud = noiseBurst (16384, 3.0f, 31);
    for (const double rate : { 8000.0, 44100.0, 96000.0 })
        for (const float bpm : { 10.0f, 300.0f, -5.0f })
            for (const float amount : { 0.0009f, 0.35f, 1.0f })
                for (const auto& group : groups)
                {
                    RackRunner runner ({}, rate);
                    runner.bpm = bpm;
                    runner.beat = bpm > 100.0f ? 3.7 : -1.0;
                    for (const int type : group)
                        runner.slots.push_back ({ type, amount });
                    Stereo io = loud;
                    runner.run (io, 480);
                    Stereo tail (24000);
                    runner.run (tail, 480);
                    SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (bpm) + " BPM, amount "
                                  + std::to_string (amount));
                    ASSERT_TRUE (allFinite (io));
                    ASSERT_TRUE (allFinite (tail));
                    float peak = 0.0f;
                    for (size_t i = 0; i < io.size(); ++i)
                        peak = std::max ({ peak, std::abs (io.l[i]), std::abs (io.r[i]) });
                    EXPECT_LT (peak, 60.0f);
                }
}

TEST (FxRhythmPitchSpace, FeedbackDecaysToExactZeroWithoutDenormals)
{
    // Small amounts give fast-decaying feedback, so within the run every echo and the tank fall through the
    // range where floats turn subnormal; the flushed states reach exact zero instead.
    RackRunner runner ({ { FxType::Drift, 0.05f }, { FxType::Crystals, 0.05f }, { FxType::HarmonicBloom, 0.05f },
                         { FxType::BouncingBall, 0.05f }, { FxType::Mist, 0.05f }, { FxType::Blossom, 0.05f },
                         { FxType::HaloShimmer, 0.05f }, { FxType::FreezePad, 0.05f } });
    runner.beat = 0.0;
    runner.runConstant (24000, 0.0f, 0.0f);
    Stereo burst = noiseBurst (4800, 0.8f, 41);
    runner.run (burst);
    Stereo silence (48000 * 40);
    runner.run (silence);
    EXPECT_EQ (countSubnormal (silence), 0u);
    EXPECT_TRUE (allZero (silence, silence.size() - 48000, silence.size()));
}