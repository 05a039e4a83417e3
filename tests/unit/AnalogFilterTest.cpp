/*
 * Drives the per-channel state-variable filter with noise, impulses, sines and constants and
 * compares the results with a double-precision model written out below. process() works in place
 * on a left and a right buffer, so the tests copy the input before the call. The filter carries
 * two integrator states per channel and one smoothed cutoff from call to call. Most tests
 * therefore start from a filter whose smoothed cutoff already equals the requested one, which
 * takes the glide out of the comparison. The last tests check which of this state survives
 * prepare(), reset() and a stem's own prepare and playback reset.
 */
#include "engine/AnalogFilterDsp.h"
#include "engine/StemSlot.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace ostrel;

namespace
{
constexpr double pi = 3.14159265358979323846;

// White noise in the range -1 to 1. The same seed gives the same samples, so a failure repeats
// exactly.
std::vector<float> randomSignal (int n, juce::int64 seed)
{
    juce::Random r (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = r.nextFloat() * 2.0f - 1.0f;
    return x;
}

// Independent double-precision model of the filter for one channel: damping k from the resonance, g from the cutoff
// in Hz, then the trapezoidal state-variable recurrence and the mode's output.
std::vector<double> referenceFilter (const std::vector<float>& x, int mode, double fcHz, double sampleRate,
                                     double resonance)
{
    // Damping falls as resonance rises: 1.4142 at resonance 0, 0.2642 at resonance 1.
    const double k = 1.4142 - 1.15 * std::pow (resonance, 0.9);
    // The tangent prewarps the cutoff, so the digital filter's corner lands on fcHz itself and not
    // slightly below it.
    const double g = std::tan (pi * fcHz / sampleRate);
    const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = a1 * g, a3 = a2 * g;
    // The model starts from silence, so a filter compared with it must have cleared integrators as
    // well.
    double s1 = 0, s2 = 0;
    std::vector<double> y;
    for (float in : x)
    {
        const double d = in - s2;
        const double band = a1 * s1 + a2 * d;
        const double low = s2 + a2 * s1 + a3 * d;
        // Trapezoidal update: the new state is twice the output minus the old state. Both outputs
        // must be computed before either state is overwritten.
        s1 = 2 * band - s1;
        s2 = 2 * low - s2;
        // High-pass is what remains of the input after the damped band and the low part are
        // removed. Band-pass is scaled by k but by no less than 0.75, so at resonance 1 the factor
        // is 0.75 and not 0.2642.
        y.push_back (mode == 0 ? low : mode == 1 ? in - k * band - low : std::max (k, 0.75) * band);
    }
    return y;
}

// Rational approximation of a saturating curve. At y = 3 it gives 3 * 36 / 108 = 1, so it meets
// the flat parts without a step.
double expectedSoftClip (double y)
{
    if (y <= -3) return -1;
    if (y >= 3) return 1;
    return y * (y * y + 27) / (9 * y * y + 27);
}

// Amplitude of the component at hz in x[from..], by projection on a sine and a cosine.
double amplitudeAt (const std::vector<float>& x, int from, double hz, double sampleRate)
{
    double sc = 0, cc = 0;
    for (size_t i = (size_t) from; i < x.size(); ++i)
    {
        const double a = 2 * pi * hz * (double) i / sampleRate;
        sc += x[i] * std::sin (a);
        cc += x[i] * std::cos (a);
    }
    // A sine of amplitude A projects to A * N / 2 over N samples, hence the factor 2 / N. The
    // result is close only when the window spans many periods, and `from` must skip the filter's
    // settling time.
    return 2.0 * std::sqrt (sc * sc + cc * cc) / (double) (x.size() - (size_t) from);
}

// Pass the cutoff that process() will get and the smoothing step becomes zero, so the filter runs
// at that cutoff from the first sample.
AnalogFilterDsp preparedFilter (double sampleRate, float smoothedCutoff)
{
    AnalogFilterDsp f;
    f.prepare (sampleRate);
    f.smoothedCutoff = smoothedCutoff;
    return f;
}
} // namespace

// The defaults are a fully open low-pass without resonance or drive. The bytes are compared
// because even a rounding difference would mean that the signal went through the arithmetic.
TEST (AnalogFilter, FreshFilterWithDefaultsLeavesBufferBitIdentical)
{
    AnalogFilterDsp f;
    f.prepare (48000.0);
    auto l = randomSignal (512, 1), r = randomSignal (512, 2);
    const auto l0 = l, r0 = r;
    f.process (l.data(), r.data(), 512, true, 0, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (std::memcmp (l.data(), l0.data(), 512 * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (r.data(), r0.data(), 512 * sizeof (float)), 0);
    EXPECT_EQ (f.smoothedCutoff, 1.0f);
}

TEST (AnalogFilter, TransparentOrDisabledSettingsTouchNothing)
{
    struct Case { const char* what; bool enabled; int mode; float cutoff, resonance, drive; bool untouched; };
    // The untouched cases need a cutoff beyond the open end of their mode, with resonance and
    // drive below 0.01, or a disabled filter. Values exactly on a limit already run. Band-pass has
    // no transparent setting, so it runs at both ends of the cutoff range.
    const Case cases[] {
        { "LP wide open", true, 0, 1.0f, 0.0f, 0.0f, true },
        { "LP just above 0.995, tiny reso and drive", true, 0, 0.996f, 0.009f, 0.009f, true },
        { "HP closed", true, 1, 0.0f, 0.0f, 0.0f, true },
        { "HP just below 0.005", true, 1, 0.004f, 0.009f, 0.009f, true },
        { "disabled band-pass with everything up", false, 2, 0.3f, 0.8f, 0.8f, true },
        { "LP at 0.995 runs", true, 0, 0.995f, 0.0f, 0.0f, false },
        { "LP with reso 0.01 runs", true, 0, 1.0f, 0.01f, 0.0f, false },
        { "LP with drive 0.01 runs", true, 0, 1.0f, 0.0f, 0.01f, false },
        { "HP at 0.005 runs", true, 1, 0.005f, 0.0f, 0.0f, false },
        { "BP wide open still runs", true, 2, 1.0f, 0.0f, 0.0f, false },
        { "BP closed still runs", true, 2, 0.0f, 0.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto f = preparedFilter (48000.0, 0.5f);
        // Distinct non-zero states make a cleared, swapped or updated integrator visible in the
        // untouched cases.
        f.ic1[0] = 0.1f; f.ic1[1] = -0.2f; f.ic2[0] = 0.3f; f.ic2[1] = -0.4f;
        auto l = randomSignal (256, 3), r = randomSignal (256, 4);
        const auto l0 = l, r0 = r;
        f.process (l.data(), r.data(), 256, c.enabled, c.mode, c.cutoff, c.resonance, c.drive);

        const bool same = std::memcmp (l.data(), l0.data(), 256 * sizeof (float)) == 0
                          && std::memcmp (r.data(), r0.data(), 256 * sizeof (float)) == 0;
        EXPECT_EQ (same, c.untouched);
        if (c.untouched)
        {
            // A bypassed block must not move the cutoff glide either; it stays where it was even
            // though the target differs.
            EXPECT_EQ (f.smoothedCutoff, 0.5f);
            EXPECT_EQ (f.ic1[0], 0.1f);
            EXPECT_EQ (f.ic1[1], -0.2f);
            EXPECT_EQ (f.ic2[0], 0.3f);
            EXPECT_EQ (f.ic2[1], -0.4f);
        }
        else
        {
            // One step covers 18 percent of the remaining distance: from 0.5 towards 0.995 it
            // reaches 0.5 + 0.495 * 0.18 = 0.5891.
            EXPECT_NEAR (f.smoothedCutoff, 0.5f + (c.cutoff - 0.5f) * 0.18f, 1e-6f);
        }
    }
}

TEST (AnalogFilter, CutoffIsSmoothedOncePerBlock)
{
    auto f = preparedFilter (48000.0, 0.0f);
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    f.process (l.data(), r.data(), 64, true, 2, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR (f.smoothedCutoff, 0.18f, 1e-6f);
    f.process (l.data(), r.data(), 64, true, 2, 1.0f, 0.0f, 0.0f);
    // The second step starts from the first result: 0.18 + (1 - 0.18) * 0.18 = 0.3276.
    EXPECT_NEAR (f.smoothedCutoff, 0.3276f, 1e-6f);

    // Block length does not matter: one step per call.
    auto g = preparedFilter (48000.0, 0.0f);
    // A single sample takes the same step as the 64 above, so the glide's speed in seconds depends
    // on the host's block size.
    float oneL = 0.0f, oneR = 0.0f;
    g.process (&oneL, &oneR, 1, true, 2, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR (g.smoothedCutoff, 0.18f, 1e-6f);
}

TEST (AnalogFilter, CutoffDampingAndSoftClipHelpers)
{
    EXPECT_NEAR (analogFilterCutoffHz (0.0f, 48000.0), 20.0f, 1e-3f);
    // The scale is exponential, 20 * 1000^cutoff, so the middle is the geometric mean of 20 Hz and
    // 20 kHz, about 632.5 Hz.
    EXPECT_NEAR (analogFilterCutoffHz (0.5f, 48000.0), 20.0 * std::sqrt (1000.0), 0.01);
    EXPECT_NEAR (analogFilterCutoffHz (1.0f, 48000.0), 20000.0f, 0.5f);
    // The cutoff is also limited to 0.45 of the sample rate, which keeps the tangent's argument
    // away from its pole at half the rate. At 44.1 kHz the limit is 19845 Hz; at 48 kHz it would
    // be 21600 Hz and does not bite.
    EXPECT_NEAR (analogFilterCutoffHz (1.0f, 44100.0), 0.45f * 44100.0f, 0.01f);
    EXPECT_NEAR (analogFilterCutoffHz (1.5f, 96000.0), 20000.0f, 0.5f);
    EXPECT_NEAR (analogFilterCutoffHz (-0.5f, 96000.0), 20.0f, 1e-3f);

    EXPECT_NEAR (analogFilterDamping (0.0f), 1.4142f, 1e-6f);
    EXPECT_NEAR (analogFilterDamping (1.0f), 0.2642f, 1e-6f);
    EXPECT_NEAR (analogFilterDamping (0.5f), 1.4142 - 1.15 * std::pow (0.5, 0.9), 1e-6);
    // Resonance outside 0 to 1 is clamped. Without that, the power of a negative number would give
    // NaN.
    EXPECT_NEAR (analogFilterDamping (-1.0f), 1.4142f, 1e-6f);
    EXPECT_NEAR (analogFilterDamping (3.0f), 0.2642f, 1e-6f);

    // The points lie on both sides of -3 and 3, where the curve changes to its flat parts.
    for (float y : { -10.0f, -3.0f, -2.0f, -1.0f, -0.3f, 0.0f, 0.5f, 1.0f, 2.5f, 3.0f, 3.2f, 100.0f })
        EXPECT_NEAR (analogFilterSoftClip (y), expectedSoftClip (y), 1e-6) << y;
}

TEST (AnalogFilter, ImpulseResponsesFollowTheStateVariableFormulas)
{
    struct Case { const char* what; double sampleRate; int mode; float cutoff, resonance; double fcHz; };
    const Case cases[] {
        { "LP mid", 48000.0, 0, 0.5f, 0.0f, 20.0 * std::sqrt (1000.0) },
        { "LP resonant low", 48000.0, 0, 0.2f, 0.8f, 20.0 * std::pow (1000.0, 0.2) },
        { "HP", 48000.0, 1, 0.3f, 0.5f, 20.0 * std::pow (1000.0, 0.3) },
        { "BP full reso scaled by 0.75", 48000.0, 2, 0.7f, 1.0f, 20.0 * std::pow (1000.0, 0.7) },
        { "BP no reso scaled by k", 48000.0, 2, 0.4f, 0.0f, 20.0 * std::pow (1000.0, 0.4) },
        { "unknown mode acts as BP", 48000.0, 5, 0.4f, 0.2f, 20.0 * std::pow (1000.0, 0.4) },
        { "reso 0.01 at cutoff 1 runs at 20 kHz at 48k", 48000.0, 0, 1.0f, 0.01f, 20000.0 },
        { "reso 0.01 at cutoff 1 runs at 0.45 x 44.1k", 44100.0, 0, 1.0f, 0.01f, 0.45 * 44100.0 },
        { "HP at 96k", 96000.0, 1, 0.9f, 0.3f, 20.0 * std::pow (1000.0, 0.9) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto f = preparedFilter (c.sampleRate, c.cutoff); // smoothing already settled
        std::vector<float> l (300, 0.0f), r (300, 0.0f);
        l[0] = 1.0f;
        // A later, smaller impulse of opposite sign gives the right channel a different response,
        // so state shared between the channels would show up in both comparisons.
        r[5] = -0.5f; // the right channel keeps its own state
        const auto lIn = l, rIn = r;
        f.process (l.data(), r.data(), 300, true, c.mode, c.cutoff, c.resonance, 0.0f);

        // The model is asked for band-pass explicitly, which pins down that mode 5 gives the same
        // output as mode 2.
        const int refMode = c.mode == 0 || c.mode == 1 ? c.mode : 2;
        const auto el = referenceFilter (lIn, refMode, c.fcHz, c.sampleRate, c.resonance);
        const auto er = referenceFilter (rIn, refMode, c.fcHz, c.sampleRate, c.resonance);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], el[i], 2e-4) << "left sample " << i;
            ASSERT_NEAR (r[i], er[i], 1e-4) << "right sample " << i;
        }
    }
}

TEST (AnalogFilter, SineResponseMatchesTheBilinearPrototype)
{
    // With prewarped g the digital response at f equals the analog one at W = tan(pi f / sr) / g (in cutoff units):
    // LP 1/D, HP W^2/D, BP max(k, 0.75) W/D, with D = sqrt((1 - W^2)^2 + (k W)^2). At the cutoff LP and HP give 1/k
    // and BP gives max(k, 0.75)/k.
    const double sr = 48000.0;
    const float cutoff = 0.5f;
    const double fc = 20.0 * std::sqrt (1000.0);
    struct Case { int mode; float resonance; double ratio; };
    // Ratios are signal frequency over cutoff. The highest, 8, is about 5060 Hz and the lowest,
    // 1/16, about 39.5 Hz, both well inside the band at 48 kHz.
    const Case cases[] {
        { 0, 0.0f, 1.0 }, { 1, 0.0f, 1.0 }, { 2, 0.0f, 1.0 }, { 2, 1.0f, 1.0 }, { 0, 1.0f, 1.0 },
        { 0, 0.0f, 1.0 / 16 }, { 0, 0.0f, 8.0 }, { 1, 0.0f, 1.0 / 16 }, { 1, 0.3f, 8.0 },
        { 2, 0.5f, 0.25 }, { 2, 0.5f, 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " reso " << c.resonance << " f/fc " << c.ratio);
        const double hz = fc * c.ratio;
        auto sine = test::makeSine (2, 48000, sr, hz, 0.5f);
        std::vector<float> l (sine->getReadPointer (0), sine->getReadPointer (0) + 48000);
        std::vector<float> r (l);
        auto f = preparedFilter (sr, cutoff);
        f.process (l.data(), r.data(), 48000, true, c.mode, cutoff, c.resonance, 0.0f);

        const double k = 1.4142 - 1.15 * std::pow ((double) c.resonance, 0.9);
        const double g = std::tan (pi * fc / sr);
        const double w = std::tan (pi * hz / sr) / g;
        const double den = std::sqrt ((1 - w * w) * (1 - w * w) + k * k * w * w);
        const double gain = c.mode == 0 ? 1 / den : c.mode == 1 ? w * w / den : std::max (k, 0.75) * w / den;
        // The first half second is skipped to let the start transient die away. The tolerance is 1
        // percent of the gain, but at least 0.0005, since deep in the stop band a purely relative
        // limit would be too tight: low-pass at ratio 8 has a gain of only about 0.0145.
        EXPECT_NEAR (amplitudeAt (l, 24000, hz, sr) / 0.5, gain, 0.01 * std::max (gain, 0.05));
        EXPECT_NEAR (amplitudeAt (r, 24000, hz, sr) / 0.5, gain, 0.01 * std::max (gain, 0.05));
    }
}

TEST (AnalogFilter, DriveSaturatesBeforeTheFilter)
{
    // A low-pass passes DC with unity gain, so a constant input settles at the driven value:
    // softclip(x (1 + 2.2 drive)) / (1 + 0.8 drive), or x itself when drive is 0.005 or less.
    struct Case { float input, drive; };
    // Input 1 with drive 1 becomes 3.2, clips to 1 and settles at 1 / 1.8 = 0.556. The pair 0.005
    // and 0.006 shows that saturation switches on with a jump: the same input settles at 1 below
    // the threshold and at about 0.78 just above it.
    const Case cases[] { { 1.0f, 1.0f }, { -1.0f, 1.0f }, { 10.0f, 1.0f }, { 0.1f, 1.0f }, { 0.5f, 0.5f },
                         { 1.0f, 0.005f }, { 1.0f, 0.006f }, { 0.8f, 0.0f }, { -0.7f, 0.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "input " << c.input << " drive " << c.drive);
        const double expected = c.drive > 0.005f
                                    ? expectedSoftClip (c.input * (1.0 + 2.2 * c.drive)) / (1.0 + 0.8 * c.drive)
                                    : c.input;
        auto f = preparedFilter (48000.0, 0.5f);
        // 4800 samples are 0.1 s, far longer than a low-pass at 632 Hz needs to settle.
        std::vector<float> l (4800, c.input), r (4800, c.input);
        f.process (l.data(), r.data(), 4800, true, 0, 0.5f, 0.0f, c.drive);
        EXPECT_NEAR (l.back(), expected, 1e-4);
        EXPECT_NEAR (r.back(), expected, 1e-4);
    }

    // Full drive: gain 3.2 in, 1/1.8 out; a full-scale input can never push the filter input past 1/1.8.
    auto f = preparedFilter (48000.0, 0.5f);
    // A constant through a low-pass settles at the same value whichever stage comes first. Noise
    // through a high-pass tells the order apart, because saturating after the filter would give a
    // different waveform.
    auto noise = randomSignal (4800, 9);
    std::vector<float> in (noise), l (noise), r (noise);
    for (auto& v : in)
        v = (float) (expectedSoftClip (v * 3.2) / 1.8);
    f.process (l.data(), r.data(), 4800, true, 1, 0.5f, 0.0f, 1.0f);
    // The saturation is already in `in`, so the linear model completes the expected signal.
    const auto expected = referenceFilter (in, 1, 20.0 * std::sqrt (1000.0), 48000.0, 0.0);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR (l[i], expected[i], 2e-4) << i;
}

TEST (AnalogFilter, PrepareAndResetClearTheIntegratorsOnly)
{
    AnalogFilterDsp f;
    EXPECT_EQ (f.sampleRate, 48000.0);
    EXPECT_EQ (f.smoothedCutoff, 1.0f);

    auto run = [&f]
    {
        auto l = randomSignal (128, 5), r = randomSignal (128, 6);
        f.process (l.data(), r.data(), 128, true, 2, 0.3f, 0.6f, 0.4f);
    };
    run();
    // The states must be non-zero here, otherwise the checks after reset() would pass without it
    // clearing anything.
    ASSERT_NE (f.ic1[0], 0.0f);
    ASSERT_NE (f.ic2[1], 0.0f);
    // One block has moved the cutoff from 1 towards 0.3, to about 0.874. It has to survive
    // reset(), or the filter would glide in again from fully open.
    const float cutoff = f.smoothedCutoff;

    f.reset();
    EXPECT_EQ (f.ic1[0], 0.0f);
    EXPECT_EQ (f.ic1[1], 0.0f);
    EXPECT_EQ (f.ic2[0], 0.0f);
    EXPECT_EQ (f.ic2[1], 0.0f);
    EXPECT_EQ (f.smoothedCutoff, cutoff);

    run();
    f.prepare (96000.0);
    EXPECT_EQ (f.sampleRate, 96000.0);
    EXPECT_EQ (f.ic1[0], 0.0f);
    EXPECT_EQ (f.ic2[1], 0.0f);
    // prepare() keeps the glide as well: had it restored the default, this would be 1 again.
    EXPECT_NE (f.smoothedCutoff, 1.0f);
}

TEST (AnalogFilter, StemPrepareSetsRateAndClearsStates)
{
    auto stem = std::make_shared<StemSlot> (juce::File ("/tmp/f.wav"), test::makeSine (2, 4800, 48000.0, 220.0),
                                            48000.0, 0);
    stem->filterDsp.ic1[0] = 0.5f;
    stem->filterDsp.ic2[1] = 0.5f;
    stem->filterDsp.smoothedCutoff = 0.25f;
    // The rate differs from the 48000 given at construction, so the check below proves that
    // prepare() hands the new rate on to the filter.
    stem->prepare (44100.0, 512);
    EXPECT_EQ (stem->filterDsp.sampleRate, 44100.0);
    EXPECT_EQ (stem->filterDsp.ic1[0], 0.0f);
    EXPECT_EQ (stem->filterDsp.ic2[1], 0.0f);
    EXPECT_EQ (stem->filterDsp.smoothedCutoff, 0.25f);

    // Set again because prepare() has just cleared it; resetPlayback() must clear it by itself.
    stem->filterDsp.ic1[1] = 0.5f;
    stem->resetPlayback();
    EXPECT_EQ (stem->filterDsp.ic1[1], 0.0f);
}
