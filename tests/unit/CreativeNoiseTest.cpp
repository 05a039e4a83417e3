/*
 * Compares the noise generator with a separate double-precision model and with closed-form values
 * for its fades, event rates and smoothing. A typical test prepares a CreativeNoiseDsp, sets
 * smoothedLevel by hand where the level follower should already be settled, processes blocks, then
 * reads the samples or the public state fields. The model only stays in step when it gets the same
 * seeds, settings and block length, because the random lanes advance per sample and the cutoff per
 * block. A few checks go through StemSlot to cover how a stem seeds and resets its generator.
 */
#include "engine/CreativeNoiseDsp.h"
#include "engine/StemSlot.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ostrel;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The tests fill this with braces, so the field order matters and omitted values keep these
// defaults: { 0, 0.5f } means type 0 at level 0.5 with crackle 0.38, cutoff 0.68 and shape 0.22.
struct Settings
{
    int type = 0;
    float level = 0.45f, crackle = 0.38f, cutoff = 0.68f, shape = 0.22f;
};

// Independent double-precision model of the noise for a constant level (the follower already at the level).
struct NoiseReference
{
    double sampleRate;
    // One random state per channel. It must not be zero, since step() maps zero to zero and the
    // channel would stop producing noise.
    std::uint32_t lane[2];
    double pink[2][3] {}, brown[2] {}, pop[2] {}, thump[2] {}, thumpS1[2] {}, thumpS2[2] {}, toneS1[2] {},
        toneS2[2] {};
    // Starts at the generator's own initial cutoff, not at the one in Settings, so the first
    // blocks glide towards the requested value on both sides of the comparison.
    double rain = 0, cutoffState = 0.68;

    // A 32-bit xorshift step that updates the lane in place and returns the new value. Seed 1
    // becomes 8193 after the first shift, stays so after the second and ends as 270369. The
    // arithmetic is exact, so the generator's lanes can be compared for equality.
    static std::uint32_t step (std::uint32_t& x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    // One sample of a trapezoidal state-variable filter. g sets the frequency and k the damping,
    // where a smaller k rings more. Both outputs are computed from the old s1 and s2, and only
    // then are the states moved on, so the last two lines must stay last.
    static void svf (double in, double g, double k, double& s1, double& s2, double& band, double& low)
    {
        const double a1 = 1 / (1 + g * (g + k)), a2 = a1 * g, a3 = a2 * g;
        const double d = in - s2;
        band = a1 * s1 + a2 * d;
        low = s2 + a2 * s1 + a3 * d;
        s1 = 2 * band - s1;
        s2 = 2 * low - s2;
    }

    // Appends n samples per side to the outputs without clearing them, so consecutive calls build
    // one continuous signal. Coefficients are worked out once per call, as the settings are
    // constant within a block.
    void block (std::vector<double>& outL, std::vector<double>& outR, int n, const Settings& s)
    {
        // Moves 18% of the remaining distance per call, whatever n is. Splitting the same samples
        // into more blocks would therefore give another filter sweep and break the comparison.
        cutoffState += (s.cutoff - cutoffState) * 0.18;
        // Maps 0..1 exponentially to 60 Hz..18 kHz. The cap keeps the tangent below away from its
        // pole at half the sample rate: at 32 kHz it limits the filter to 14080 Hz.
        const double fc = std::min (60 * std::pow (300.0, cutoffState), 0.44 * sampleRate);
        const double g = std::tan (pi * fc / sampleRate);
        // Damping falls from 1.38 at shape 0 to 0.26 at shape 1, so a higher shape is more
        // resonant.
        const double k = 1.38 - 1.12 * std::pow ((double) s.shape, 0.85);
        // Shape 0 passes only the low output, with gains 0 and 1. Shape 1 gives 0.9775 band and
        // 0.15 low; the floor of 0.85 under k keeps the band share from shrinking with the
        // damping.
        const double bandGain = std::max (k, 0.85) * 1.15 * s.shape, lowGain = 1 - 0.85 * s.shape;
        const double gT = std::tan (pi * 850 / sampleRate);
        // Per-sample factors for time constants of 0.7 ms and 2.8 ms. At 48 kHz a pop falls to 1/e
        // in 33.6 samples, a factor of about 0.9707.
        const double popDecay = std::exp (-1 / (0.0007 * sampleRate));
        const double thumpDecay = std::exp (-1 / (0.0028 * sampleRate));
        const double c = s.type == 1 ? std::max ((double) s.crackle, 0.18) : s.crackle;
        // The chances are tested once per sample, so they shrink as the sample rate grows; at 96
        // kHz this is 0.5 and the events per second stay the same.
        const double rate = 48000 / sampleRate;
        // Mostly quadratic in crackle: at c = 0.5 and 48 kHz the pop chance is 0.0001 + 0.002125 =
        // 0.002225, about 107 pops per second per channel.
        const double popChance = (0.0002 * c + 0.0085 * c * c) * rate, thumpChance = 0.0014 * c * c * rate;
        const double staticChance = (0.035 * s.shape + 0.004) * rate;
        // The square makes the level control finer near the bottom. Level 0.45 gives 0.2025 x 0.42
        // = 0.08505.
        const double gain = (double) s.level * s.level * 0.42;

        for (int i = 0; i < n; ++i)
        {
            // Both channels are drawn before either is used, because each side's events take their
            // size and sign from the other side's draw.
            double w[2], u[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                // The low 24 bits become a value from -1 up to just below 1: 0 gives -1 and
                // 0x800000 gives 0. u is the same draw moved to 0..1, not a second random number.
                w[ch] = (double) (step (lane[ch]) & 0xFFFFFF) / 8388608.0 - 1;
                u[ch] = (w[ch] + 1) / 2;
            }
            // The phase moves by 1.4451327 radians per second, about 0.23 cycles, and does so for
            // each type, so switching to type 2 picks up a phase that is already running.
            rain += 1.4451327 / sampleRate;
            if (rain > 2 * pi)
                rain -= 2 * pi;

            double character[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                // Three leaky integrators with long, middle and short memory, plus a direct share
                // of the white draw, add up to a roughly pink spectrum.
                pink[ch][0] = 0.99765 * pink[ch][0] + 0.099046 * w[ch];
                pink[ch][1] = 0.963 * pink[ch][1] + 0.2965164 * w[ch];
                pink[ch][2] = 0.57 * pink[ch][2] + 1.0526913 * w[ch];
                const double p = (pink[ch][0] + pink[ch][1] + pink[ch][2] + 0.1848 * w[ch]) * 0.22;
                // A steady input of 1 would settle at 0.028 / 0.012, about 2.33, so the clamp can
                // take effect. The clamped value is what is stored, which means a touch of the
                // rail also changes the samples after it.
                brown[ch] = std::clamp (0.988 * brown[ch] + 0.028 * w[ch], -1.0, 1.0);
                switch (s.type)
                {
                    case 0: character[ch] = 0.65 * p + 0.35 * brown[ch]; break;
                    case 1: character[ch] = 0.3 * p + 0.55 * brown[ch]; break;
                    case 2:
                        // The two sides swell separately between 0.44 and 1. At phase 0 the left
                        // factor is 0.72 and the right one is 1.
                        character[ch] = (ch == 0 ? 0.72 + 0.28 * std::sin (rain) : 0.72 + 0.28 * std::cos (0.89 * rain))
                                        * (0.055 * w[ch] + 0.78 * p);
                        break;
                    default:
                    {
                        // A burst fires only when this channel's u is small, which means its own w
                        // is close to -1. Taking the sign from the other channel lets bursts go
                        // both ways.
                        const double other = w[1 - ch];
                        character[ch] = 0.25 * p + (staticChance > u[ch] ? (other > 0 ? 0.85 : -0.85) : 0.0);
                    }
                }
            }

            // Only new events are gated here. Pops and thumps that are already sounding go on
            // decaying below.
            if (c > 0.002)
            {
                // A pop replaces what is left of the previous one, with a size from 0.35 up to 1
                // and either sign. The other channel's draw is needed because u[0] is always small
                // when this condition holds, so its own size would hardly vary.
                if (popChance > u[0]) pop[0] = (0.65 * u[1] + 0.35) * (w[1] < 0 ? -1 : 1);
                if (popChance > u[1]) pop[1] = (0.65 * u[0] + 0.35) * (w[0] < 0 ? -1 : 1);
                // Tests the same draw as the pop. The thump chance is below the pop chance for
                // each crackle that gets here, so a thump always starts together with a pop in its
                // channel. Its size runs from 0.7 up to 1.3.
                if (thumpChance > u[0]) thump[0] = 0.6 * u[1] + 0.7;
                if (thumpChance > u[1]) thump[1] = 0.6 * u[0] + 0.7;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                // Decay comes before use, so even the first sample of an event is one step down
                // from the value set above. The event counter in a later test relies on this
                // order.
                pop[ch] *= popDecay;
                thump[ch] *= thumpDecay;
                double tb, tl, band, low;
                // The thump level shapes white noise, which an 850 Hz filter turns into a dull
                // knock. Only the band output is used; tl is there to satisfy the call.
                svf (thump[ch] * w[ch], gT, 0.85, thumpS1[ch], thumpS2[ch], tb, tl);
                svf (0.75 * pop[ch] + character[ch] + 1.35 * tb, g, k, toneS1[ch], toneS2[ch], band, low);
                (ch == 0 ? outL : outR).push_back ((bandGain * band + lowGain * low) * gain);
            }
        }
    }
};

// The default seeds differ, so left and right carry different noise. The follower is at zero after
// prepare, and tests that want full volume from the first sample set smoothedLevel themselves.
CreativeNoiseDsp preparedNoise (double sampleRate, std::uint32_t a = 1111u, std::uint32_t b = 2222u)
{
    CreativeNoiseDsp n;
    n.prepare (sampleRate, a, b);
    return n;
}

// The sample count comes from l alone, so r must be at least as long. The noise is added to what
// the buffers hold, which is why callers that measure it pass zeroed ones.
void run (CreativeNoiseDsp& n, std::vector<float>& l, std::vector<float>& r, const Settings& s, bool enabled = true,
          bool audible = true)
{
    n.process (l.data(), r.data(), (int) l.size(), enabled, audible, s.type, s.level, s.crackle, s.cutoff, s.shape);
}

// Rises from -0.5 to just under 0.5 with no value repeated; ramp (4) is -0.5, -0.25, 0, 0.25.
// Cleared, overwritten or added-to buffers no longer match it.
std::vector<float> ramp (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) i / (float) n - 0.5f;
    return x;
}

// Every state field equal (a byte compare would also see padding).
bool sameState (const CreativeNoiseDsp& a, const CreativeNoiseDsp& b)
{
    // Compares by value, so 0 equals -0 while a NaN never matches, not even itself.
    auto eq = [] (const float* x, const float* y, int n) { return std::equal (x, x + n, y); };
    return a.sampleRate == b.sampleRate && a.laneState[0] == b.laneState[0] && a.laneState[1] == b.laneState[1]
           && eq (&a.pinkState[0][0], &b.pinkState[0][0], 6) && eq (a.brownState, b.brownState, 2)
           && eq (a.popLevel, b.popLevel, 2) && eq (a.thumpLevel, b.thumpLevel, 2) && eq (a.thumpIc1, b.thumpIc1, 2)
           && eq (a.thumpIc2, b.thumpIc2, 2) && eq (a.toneIc1, b.toneIc1, 2) && eq (a.toneIc2, b.toneIc2, 2)
           && a.rainPhase == b.rainPhase && a.smoothedCutoff == b.smoothedCutoff && a.smoothedLevel == b.smoothedLevel;
}

// Gives 0 for an empty signal.
double peakOf (const std::vector<double>& x)
{
    double p = 0;
    for (double v : x)
        p = std::max (p, std::abs (v));
    return p;
}
} // namespace

// Runs generator and model side by side over twelve blocks per row. The rows take in each type, an
// unknown type, the crackle floor, several sample rates, the frequency cap and both clamps of the
// brown noise.
TEST (CreativeNoise, EachTypeMatchesItsFormulas)
{
    struct Case { const char* what; double sampleRate; Settings s; double brownStart = 0.0;
                  std::uint32_t seedA = 0xA5A5A5A5u, seedB = 0x0F0F1234u; };
    const Case cases[] {
        { "tape", 48000.0, { 0, 0.45f, 0.38f, 0.68f, 0.22f } },
        { "tape without crackle, full shape", 48000.0, { 0, 0.8f, 0.0f, 0.3f, 1.0f } },
        { "vinyl", 48000.0, { 1, 0.45f, 0.6f, 0.5f, 0.5f } },
        { "vinyl at crackle 0 still crackles", 48000.0, { 1, 0.6f, 0.0f, 0.9f, 0.0f } },
        { "rain", 48000.0, { 2, 0.7f, 0.2f, 0.68f, 0.3f } },
        { "static", 48000.0, { 3, 0.5f, 0.9f, 0.6f, 0.8f } },
        { "unknown type acts as static", 48000.0, { 9, 0.5f, 0.1f, 0.6f, 0.4f } },
        { "tape at 96k", 96000.0, { 0, 1.0f, 1.0f, 1.0f, 0.6f } },
        { "static at 44.1k", 44100.0, { 3, 0.3f, 0.5f, 0.2f, 1.0f } },
        { "tone filter capped at 0.44 x 32k", 32000.0, { 0, 0.5f, 0.3f, 1.0f, 0.1f } },
        { "brown noise held at the upper rail", 48000.0, { 0, 0.5f, 0.0f, 0.9f, 0.0f }, 1.0, 0x10000032u, 0x10000034u },
        { "brown noise held at the lower rail", 48000.0, { 1, 0.5f, 0.0f, 0.9f, 0.0f }, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto noise = preparedNoise (c.sampleRate, c.seedA, c.seedB);
        noise.smoothedLevel = c.s.level; // follower settled at the level, so the gain is level^2 x 0.42

        NoiseReference ref { c.sampleRate, { c.seedA, c.seedB } };
        for (int ch = 0; ch < 2; ++ch)
        {
            // Both sides must start from the same value. Beginning at the rail makes the clamp act
            // soon: from 1.0 the next value is 0.988 + 0.028 w, which passes 1 once w exceeds
            // about 0.43.
            ref.brown[ch] = c.brownStart;
            noise.brownState[ch] = (float) c.brownStart;
        }
        std::vector<double> el, er;
        std::vector<float> l, r;
        for (int b = 0; b < 12; ++b) // several blocks: the frequency smoothing steps once per block
        {
            std::vector<float> bl (512, 0.0f), br (512, 0.0f);
            run (noise, bl, br, c.s);
            l.insert (l.end(), bl.begin(), bl.end());
            r.insert (r.end(), br.begin(), br.end());
            ref.block (el, er, 512, c.s);
        }

        // The allowed error is relative to the louder side's peak, so quiet rows are held as
        // strictly as loud ones. A silent model would make the comparison meaningless, hence the
        // check that follows.
        const double tol = 1e-4 * std::max (peakOf (el), peakOf (er));
        ASSERT_GT (peakOf (el), 1e-4);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], el[i], tol) << "left " << i;
            ASSERT_NEAR (r[i], er[i], tol) << "right " << i;
        }
        // The phase is summed in single precision over 6144 samples and gets a loose tolerance.
        // The lanes are integers and must match exactly, which also shows that one draw per
        // channel and sample was made.
        EXPECT_NEAR (noise.rainPhase, ref.rain, 1e-3);
        EXPECT_EQ (noise.laneState[0], ref.lane[0]);
        EXPECT_EQ (noise.laneState[1], ref.lane[1]);
    }
}

// Equal seeds give both generators the same noise sample by sample, so doubling the level from
// 0.45 to 0.9 must multiply each sample by 4. Both followers start settled, otherwise the fade
// would blur the ratio.
TEST (CreativeNoise, OutputScalesWithTheSquareOfTheLevel)
{
    const Settings base { 0, 0.45f, 0.5f, 0.6f, 0.4f };
    auto quiet = preparedNoise (48000.0), loud = preparedNoise (48000.0);
    quiet.smoothedLevel = 0.45f;
    loud.smoothedLevel = 0.9f;
    std::vector<float> ql (1024, 0.0f), qr (1024, 0.0f), ll (1024, 0.0f), lr (1024, 0.0f);
    run (quiet, ql, qr, base);
    Settings louder = base;
    louder.level = 0.9f;
    run (loud, ll, lr, louder);
    for (size_t i = 0; i < ql.size(); ++i)
    {
        ASSERT_NEAR (ll[i], 4.0f * ql[i], 1e-5f * std::max (1.0f, std::abs (ll[i]))) << i;
        ASSERT_NEAR (lr[i], 4.0f * qr[i], 1e-5f * std::max (1.0f, std::abs (lr[i]))) << i;
    }
}

// The follower covers 0.15% of the remaining distance per sample at each rate tested, so the fade
// is fixed in samples, not in seconds. From 0 towards 0.5 it reaches 0.00075 after one sample and
// about 0.389 after a thousand.
TEST (CreativeNoise, FadesInAtAFixedRateWhateverTheSampleRate)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        auto noise = preparedNoise (sr);
        std::vector<float> l (1, 0.0f), r (1, 0.0f);
        run (noise, l, r, { 0, 0.5f });
        EXPECT_NEAR (noise.smoothedLevel, 0.5f * 0.0015f, 1e-8f);

        // 999 more samples on top of the single one above make the 1000 in the formula.
        std::vector<float> bl (999, 0.0f), br (999, 0.0f);
        run (noise, bl, br, { 0, 0.5f });
        EXPECT_NEAR (noise.smoothedLevel, 0.5 * (1 - std::pow (1 - 0.0015, 1000)), 1e-5);
    }
}

// Switching off, an inaudible stem and level zero each send the follower towards zero. Unlike the
// fade-in, this fade is fixed in seconds: 33600 samples at 48 kHz and 67200 at 96 kHz for one time
// constant.
TEST (CreativeNoise, FadesOutOverSevenTenthsOfASecondThenStopsTouchingTheBuffers)
{
    struct Case { const char* what; double sampleRate; bool enabled, audible; float level; };
    const Case cases[] {
        { "module off", 48000.0, false, true, 0.5f },
        { "stem not audible", 48000.0, true, false, 0.5f },
        { "level at zero", 48000.0, true, true, 0.0f },
        { "module off at 96k", 96000.0, false, true, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto noise = preparedNoise (c.sampleRate);
        noise.smoothedLevel = 0.5f;
        const Settings s { 2, c.level, 0.4f, 0.5f, 0.3f };

        // One time constant: the follower falls to 1/e of where it was, and the noise is still being added.
        const int tau = (int) std::lround (0.7 * c.sampleRate);
        std::vector<float> l ((size_t) tau, 0.0f), r ((size_t) tau, 0.0f);
        run (noise, l, r, s, c.enabled, c.audible);
        EXPECT_NEAR (noise.smoothedLevel, 0.5 * std::exp (-1.0), 0.5 * 2e-3);
        EXPECT_GT (std::abs (l.back()) + std::abs (r.back()) + std::abs (l[100]), 0.0f);

        int blocks = 0;
        // From 0.5 / e down to 0.0005 takes about 5.9 time constants, some 388 blocks at 48 kHz
        // and 776 at 96 kHz. The limit of 2000 keeps a follower that never falls from hanging the
        // test.
        while (noise.smoothedLevel >= 0.0005f && blocks < 2000)
        {
            std::vector<float> bl (512, 0.0f), br (512, 0.0f);
            run (noise, bl, br, s, c.enabled, c.audible);
            ++blocks;
        }
        ASSERT_LT (noise.smoothedLevel, 0.0005f);

        const auto before = noise;
        // Below 0.0005 with nothing to fade to, the call must return before it touches samples or
        // state. Filled buffers are used because zeroed ones could not reveal a clear.
        auto bl = ramp (512), br = ramp (512);
        const auto l0 = bl, r0 = br;
        run (noise, bl, br, s, c.enabled, c.audible);
        EXPECT_EQ (std::memcmp (bl.data(), l0.data(), 512 * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (br.data(), r0.data(), 512 * sizeof (float)), 0);
        EXPECT_TRUE (sameState (before, noise)) << "state moved during early return";
    }

    // A fresh, switched-off module costs nothing and changes nothing.
    auto fresh = preparedNoise (48000.0);
    const auto before = fresh;
    auto l = ramp (64), r = ramp (64);
    run (fresh, l, r, { 1, 0.45f }, false, true);
    EXPECT_TRUE (sameState (before, fresh));
    EXPECT_EQ (l, ramp (64));
}

TEST (CreativeNoise, EventChancesAndTheirRateAtEachSampleRate)
{
    for (int type : { 0, 1, 2, 3 })
        for (float crackle : { 0.0f, 0.1f, 0.38f, 1.0f })
            for (float shape : { 0.0f, 0.5f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << type << " " << crackle << " " << shape);
                const double c = type == 1 ? std::max (0.18, (double) crackle) : crackle;
                const auto at48 = noiseEventChances (type, crackle, shape, 48000.0);
                const auto at96 = noiseEventChances (type, crackle, shape, 96000.0);
                EXPECT_NEAR (at48.crackle, c, 1e-7);
                EXPECT_NEAR (at48.pop, 0.0002 * c + 0.0085 * c * c, 1e-7);
                EXPECT_NEAR (at48.thump, 0.0014 * c * c, 1e-7);
                EXPECT_NEAR (at48.burst, 0.035 * shape + 0.004, 1e-7);
                // Twice the sample rate must halve each per-sample chance.
                EXPECT_FLOAT_EQ (at96.pop, at48.pop * 0.5f);
                EXPECT_FLOAT_EQ (at96.thump, at48.thump * 0.5f);
                EXPECT_FLOAT_EQ (at96.burst, at48.burst * 0.5f);
            }

    // Counted pops and thumps per second come out the same at 48 and 96 kHz (about 418 and 67 per second per
    // channel at full crackle); without the halving the 96 kHz count would double.
    struct Count { int pops = 0, thumps = 0; };
    // Processes one sample per call so the levels can be read after each. Without an event a level
    // is exactly its old value times the decay; a larger difference means a new pop or thump was
    // set.
    auto countEvents = [] (double sr, int type, float crackle, double seconds)
    {
        auto noise = preparedNoise (sr, 0x1234567u, 0x7654321u);
        // Settled at the requested level, the generator is active from the first sample and no
        // events are lost to a fade.
        noise.smoothedLevel = 0.5f;
        const double popDecay = std::exp (-1 / (0.0007 * sr)), thumpDecay = std::exp (-1 / (0.0028 * sr));
        Count count;
        const int n = (int) (seconds * sr);
        for (int i = 0; i < n; ++i)
        {
            const float pop = noise.popLevel[0], thump = noise.thumpLevel[0];
            float l = 0, r = 0;
            noise.process (&l, &r, 1, true, true, type, 0.5f, crackle, 0.5f, 0.3f);
            count.pops += std::abs (noise.popLevel[0] - pop * popDecay) > 1e-6 ? 1 : 0;
            count.thumps += std::abs (noise.thumpLevel[0] - thump * thumpDecay) > 1e-6 ? 1 : 0;
        }
        return count;
    };
    for (double sr : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        // Expected counts over 10 s: 4176 pops and 672 thumps; the tolerances are about 6 standard deviations.
        const auto full = countEvents (sr, 0, 1.0f, 10.0);
        // The expected count uses 48000 at both rates on purpose: at 96 kHz there are twice as
        // many samples, each with half the chance.
        EXPECT_NEAR (full.pops, 10 * 0.0087 * 48000, 400);
        EXPECT_NEAR (full.thumps, 10 * 0.0014 * 48000, 150);

        // Vinyl keeps a crackle floor of 0.18: about 15 pops per second at crackle 0.
        const auto vinyl = countEvents (sr, 1, 0.0f, 10.0);
        EXPECT_NEAR (vinyl.pops, 10 * (0.0002 * 0.18 + 0.0085 * 0.0324) * 48000, 75);

        // These types have no crackle floor, so at crackle 0 the count must be exactly zero, not
        // merely small.
        for (int type : { 0, 2, 3 })
        {
            const auto none = countEvents (sr, type, 0.0f, 1.0);
            EXPECT_EQ (none.pops, 0) << type;
            EXPECT_EQ (none.thumps, 0) << type;
        }
    }
}

// Two blocks towards cutoff 0 leave 82% of the distance each time: 0.68, then 0.5576, then about
// 0.4572. The 32 samples in a block play no part.
TEST (CreativeNoise, FrequencyIsSmoothedPerBlock)
{
    auto noise = preparedNoise (48000.0);
    EXPECT_FLOAT_EQ (noise.smoothedCutoff, 0.68f);
    std::vector<float> l (32, 0.0f), r (32, 0.0f);
    run (noise, l, r, { 0, 0.5f, 0.0f, 0.0f, 0.2f });
    EXPECT_NEAR (noise.smoothedCutoff, 0.68f * 0.82f, 1e-6f);
    run (noise, l, r, { 0, 0.5f, 0.0f, 0.0f, 0.2f });
    EXPECT_NEAR (noise.smoothedCutoff, 0.68f * 0.82f * 0.82f, 1e-6f);
}

TEST (CreativeNoise, SeedsDecideTheNoise)
{
    const Settings s { 0, 0.6f, 0.4f, 0.7f, 0.3f };
    // Returns the left side followed by the right, so a change of either seed shows up in the
    // comparison.
    auto render = [&s] (std::uint32_t a, std::uint32_t b)
    {
        auto n = preparedNoise (48000.0, a, b);
        n.smoothedLevel = 0.6f;
        std::vector<float> l (256, 0.0f), r (256, 0.0f);
        run (n, l, r, s);
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };
    EXPECT_EQ (render (5, 6), render (5, 6));
    EXPECT_NE (render (5, 6), render (7, 6));
    EXPECT_NE (render (5, 6), render (5, 8));

    // Two stems with different random states get different lanes, and so different noise.
    auto a = std::make_shared<StemSlot> (juce::File ("/tmp/a.wav"), test::makeSine (2, 4800, 48000.0, 220.0), 48000.0, 3);
    auto b = std::make_shared<StemSlot> (juce::File ("/tmp/a.wav"), test::makeSine (2, 4800, 48000.0, 220.0), 48000.0, 4);
    for (auto* stem : { a.get(), b.get() })
    {
        // The lanes are seeded here from the stem's randomState, so they can only be checked after
        // this call.
        stem->prepare (48000.0, 512);
        const std::uint32_t r = stem->randomState;
        // Repeats the derivation with wrapping 32-bit arithmetic. Two different mixes of one state
        // keep the channels apart, and a result of zero is replaced by a fixed seed because a zero
        // lane never moves.
        const std::uint32_t seedA = r ^ 0x9E3779B9u, seedB = (r * 1664525u + 1013904223u) ^ 0x517CC1B7u;
        EXPECT_EQ (stem->noiseDsp.laneState[0], seedA != 0 ? seedA : 1234567u);
        EXPECT_EQ (stem->noiseDsp.laneState[1], seedB != 0 ? seedB : 7654321u);
    }
    ASSERT_NE (a->randomState, b->randomState);
    EXPECT_NE (a->noiseDsp.laneState[0], b->noiseDsp.laneState[0]);
}

TEST (CreativeNoise, PrepareAndResetClearStateButKeepPhaseAndFrequency)
{
    CreativeNoiseDsp n;
    EXPECT_EQ (n.laneState[0], 1234567u);
    EXPECT_EQ (n.laneState[1], 7654321u);
    EXPECT_EQ (n.smoothedLevel, 0.0f);
    EXPECT_EQ (n.sampleRate, 48000.0);

    // Type 1 at full crackle fills the pop, thump and tone states, so that there is something to
    // clear.
    auto dirty = [&n]
    {
        std::vector<float> l (2048, 0.0f), r (2048, 0.0f);
        n.smoothedLevel = 0.8f;
        run (n, l, r, { 1, 0.8f, 1.0f, 0.3f, 0.9f });
    };
    auto expectCleared = [&n]
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            for (float p : n.pinkState[ch])
                EXPECT_EQ (p, 0.0f);
            EXPECT_EQ (n.brownState[ch], 0.0f);
            EXPECT_EQ (n.popLevel[ch], 0.0f);
            EXPECT_EQ (n.thumpLevel[ch], 0.0f);
            EXPECT_EQ (n.thumpIc1[ch], 0.0f);
            EXPECT_EQ (n.thumpIc2[ch], 0.0f);
            EXPECT_EQ (n.toneIc1[ch], 0.0f);
            EXPECT_EQ (n.toneIc2[ch], 0.0f);
        }
        EXPECT_EQ (n.smoothedLevel, 0.0f);
    };

    dirty();
    // Without these checks a run that left the states at zero would let the clearing tests pass
    // for nothing.
    ASSERT_NE (n.pinkState[0][0], 0.0f);
    ASSERT_NE (n.toneIc2[1], 0.0f);
    ASSERT_NE (n.thumpIc1[0], 0.0f);
    const auto lanes = std::make_pair (n.laneState[0], n.laneState[1]);
    const float phase = n.rainPhase, cutoff = n.smoothedCutoff;
    ASSERT_NE (phase, 0.0f);
    // The lanes go on from where they were, so the noise after a reset continues the random
    // sequence and does not repeat it.
    n.reset();
    expectCleared();
    EXPECT_EQ (std::make_pair (n.laneState[0], n.laneState[1]), lanes);
    EXPECT_EQ (n.rainPhase, phase);
    EXPECT_EQ (n.smoothedCutoff, cutoff);

    dirty();
    const float phase2 = n.rainPhase, cutoff2 = n.smoothedCutoff;
    n.prepare (96000.0, 42u, 0u);
    expectCleared();
    EXPECT_EQ (n.sampleRate, 96000.0);
    EXPECT_EQ (n.laneState[0], 42u);
    EXPECT_EQ (n.laneState[1], 7654321u); // a zero seed would leave the lane stuck at zero
    EXPECT_EQ (n.rainPhase, phase2);
    EXPECT_EQ (n.smoothedCutoff, cutoff2);

    // A playback reset of the stem clears the noise states and the follower.
    auto stem = std::make_shared<StemSlot> (juce::File ("/tmp/n.wav"), test::makeSine (2, 4800, 48000.0, 220.0), 48000.0, 0);
    stem->prepare (48000.0, 512);
    stem->noiseDsp.smoothedLevel = 0.3f;
    stem->noiseDsp.toneIc1[0] = 0.2f;
    const auto stemLane = stem->noiseDsp.laneState[0];
    // Resetting playback does not seed again, unlike prepare.
    stem->resetPlayback();
    EXPECT_EQ (stem->noiseDsp.smoothedLevel, 0.0f);
    EXPECT_EQ (stem->noiseDsp.toneIc1[0], 0.0f);
    EXPECT_EQ (stem->noiseDsp.laneState[0], stemLane);
}

TEST (CreativeNoise, OneChannelBusTakesBothSides)
{
    // A mono target is passed as the same channel twice: it receives the sum of both sides.
    const Settings s { 0, 0.6f, 0.4f, 0.7f, 0.3f };
    auto stereo = preparedNoise (48000.0), mono = preparedNoise (48000.0);
    stereo.smoothedLevel = mono.smoothedLevel = 0.6f;
    std::vector<float> l (256, 0.0f), r (256, 0.0f), m (256, 0.0f);
    run (stereo, l, r, s);
    // Left and right write to the same samples in turn, so this only works while the generator
    // adds; overwriting would leave just one side.
    mono.process (m.data(), m.data(), 256, true, true, s.type, s.level, s.crackle, s.cutoff, s.shape);
    for (size_t i = 0; i < m.size(); ++i)
        ASSERT_NEAR (m[i], l[i] + r[i], 1e-6f) << i;
}
