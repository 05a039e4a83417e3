/*
 * Checks grain playback at two levels: the pure formulas for count, rate, length, cutoff, window
 * and interpolated read against worked numbers, and whole voices as spawnGrain or a render leaves
 * them. The spawn tests take a stem from makeSpawnStem, overwrite single modulated values, call
 * spawnGrain with a slot and region bounds in frames, then read the voice back from s->grains. The
 * override has to come after the helper's render and before the spawn. The other voice tests set
 * the stem's own fields and let test::render start the grains.
 */
#include "engine/GrainVoice.h"
#include "engine/GrainWindowMath.h"
#include "engine/StemSlot.h"

#include "StemRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

using namespace ostrel;

namespace
{
// Writes the modulated value that spawnGrain works from and leaves the stem's own control as it
// was.
void setValue (StemSlot& s, int id, float v) { s.modulatedValues[(size_t) id].store (v); }

// A stem whose modulated values are the ones a block would compute from its defaults.
std::shared_ptr<StemSlot> makeSpawnStem (int frames = 48000)
{
    auto s = test::makeSineStem (frames);
    // A stopped block is enough to fill the modulated values, and it leaves starting the grains to
    // the tests.
    test::render (*s, 64, 64, { .playing = false });
    return s;
}
} // namespace

TEST (StemRenderGrain, HelperFormulasAndRounding)
{
    // Returning double lets the integer and the float helpers share one table; a tolerance of 0
    // makes the grain counts exact.
    struct Case { const char* what; std::function<double()> f; double expected; double tolerance; };
    // Count is 1 + round (23x), so 0.5 gives 1 + 12 = 13. The free rate is 0.16 * 175^x Hz, and
    // the cutoff 20 * 1000^x Hz, about 632 at 0.5. Synced, round (9x) picks a division: 4.5
    // becomes 5, which is 0.75 beats, and 120 BPM gives 2 / 0.75 = 2.67 Hz. The clamped tempos
    // work out as 300 and 10 BPM. Duration is 0.14 * 10^size / rate, held to 0.018..3.5 s: 1.4 /
    // 0.16 = 8.75 s is cut to 3.5, and 0.14 / 28 = 0.005 s is raised to 0.018.
    const Case cases[] {
        { "count at 0", [] { return grainCountFromAmount (0.0f); }, 1, 0 },
        { "count at 1", [] { return grainCountFromAmount (1.0f); }, 24, 0 },
        { "count below range", [] { return grainCountFromAmount (-3.0f); }, 1, 0 },
        { "count above range", [] { return grainCountFromAmount (7.0f); }, 24, 0 },
        { "count 11.5 rounds away from zero", [] { return grainCountFromAmount (0.5f); }, 13, 0 },
        { "free rate at 0", [] { return grainRateHz (0.0f, false, 120.0f); }, 0.16, 1e-6 },
        { "free rate at 1", [] { return grainRateHz (1.0f, false, 120.0f); }, 28.0, 1e-4 },
        { "free rate at 0.5", [] { return grainRateHz (0.5f, false, 120.0f); }, 0.16 * std::sqrt (175.0), 1e-4 },
        { "free rate clamps", [] { return grainRateHz (-2.0f, false, 120.0f); }, 0.16, 1e-6 },
        { "synced 4.5 rounds up to 1/8D", [] { return grainRateHz (0.5f, true, 120.0f); }, 2.0 / 0.75, 1e-4 },
        { "synced 2 bar", [] { return grainRateHz (0.0f, true, 120.0f); }, 0.25, 1e-6 },
        { "synced 1/32", [] { return grainRateHz (1.0f, true, 120.0f); }, 16.0, 1e-4 },
        { "synced 1/8T", [] { return grainRateHz (7.0f / 9.0f, true, 120.0f); }, 6.0, 1e-4 },
        { "synced tempo clamps high", [] { return grainRateHz (1.0f, true, 1000.0f); }, 40.0, 1e-4 },
        { "synced tempo clamps low", [] { return grainRateHz (0.0f, true, 0.0f); }, 10.0 / 60.0 / 8.0, 1e-6 },
        { "duration slow and small", [] { return grainDurationSeconds (0.0f, 0.0f, false, 120.0f); }, 0.875, 1e-5 },
        { "duration clamps long", [] { return grainDurationSeconds (0.0f, 1.0f, false, 120.0f); }, 3.5, 1e-6 },
        { "duration clamps short", [] { return grainDurationSeconds (1.0f, 0.0f, false, 120.0f); }, 0.018, 1e-7 },
        { "duration synced", [] { return grainDurationSeconds (0.5f, 0.5f, true, 120.0f); },
          std::sqrt (10.0) * 0.14 / (2.0 / 0.75), 1e-5 },
        { "cutoff at 0", [] { return filterCutoffHz (0.0f); }, 20.0, 1e-4 },
        { "cutoff at 1", [] { return filterCutoffHz (1.0f); }, 20000.0, 0.05 },
        { "cutoff at 0.5", [] { return filterCutoffHz (0.5f); }, 20.0 * std::sqrt (1000.0), 0.01 },
        { "cutoff clamps", [] { return filterCutoffHz (3.0f); }, 20000.0, 0.05 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.f(), c.expected, c.tolerance) << c.what;

    // The order is part of the contract, because the synced rate picks an entry by its index.
    // Dotted lengths are 1.5 times the plain ones (0.5 becomes 0.75) and the triplet is two thirds
    // (0.5 becomes 1/3).
    const char* labels[] { "2 Bar", "1 Bar", "1/2", "1/4D", "1/4", "1/8D", "1/8", "1/8T", "1/16", "1/32" };
    const double beats[] { 8, 4, 2, 1.5, 1, 0.75, 0.5, 1.0 / 3.0, 0.25, 0.125 };
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_STREQ (grainSyncDivisions[i].label, labels[i]);
        EXPECT_DOUBLE_EQ (grainSyncDivisions[i].beats, beats[i]);
    }
}

TEST (StemRenderGrain, WindowShapes)
{
    // The phases by age: attack 0 to 100, decay 100 to 200, hold 200 to 600, release 600 to 1000.
    GrainVoice v;
    v.length = 1000;
    v.attackSamples = 100;
    v.decaySamples = 100;
    v.releaseStart = 600;
    v.sustain = 0.5f;

    struct Case { const char* what; int age; float curve; float sustain; float expected; };
    // Half way through a phase the shapes are easy to tell apart. Curve 1.35 gives the raised
    // cosine's 0.5, where a plain power would give 0.39; curve 2.45 gives the power, 0.18. The
    // decay falls as a cube from 1 to the sustain: 0.5 + 0.5 * 0.5^3 = 0.5625. The release shape
    // depends on the sustain: at 0.5 it is cubic (0.0625), at 0.8 a cosine (0.4).
    const Case cases[] {
        { "attack start", 0, 1.35f, 0.5f, 0.0f },
        { "raised-cosine attack middle", 50, 1.35f, 0.5f, 0.5f },
        { "power attack middle", 50, 2.45f, 0.5f, std::pow (0.5f, 2.45f) },
        { "decay middle", 150, 1.35f, 0.5f, 0.5f + 0.5f * 0.125f },
        { "hold", 400, 1.35f, 0.5f, 0.5f },
        { "cubic release middle", 800, 1.35f, 0.5f, 0.5f * 0.125f },
        { "cosine release middle", 800, 1.35f, 0.8f, 0.8f * 0.5f },
        { "release end", 1000, 1.35f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        v.age = c.age;
        v.attackCurve = c.curve;
        v.sustain = c.sustain;
        EXPECT_NEAR (grainWindow (v), c.expected, 1e-5) << c.what;
    }

    // A one-sample voice is silent even though its attack and release bounds still lie past its
    // length.
    v.length = 1;
    v.age = 0;
    EXPECT_EQ (grainWindow (v), 0.0f);
}

TEST (StemRenderGrain, WindowCurvesAreTheNearestFloats)
{
    // The raised cosine and the power attack come from inline formulas: each gives the float nearest the true
    // value (taken here in double from the library, then rounded), and its four-lane form the same bits.
    juce::Random random (21);
    // The ends of the range 0 to pi, a tiny angle, and the two neighbouring floats on either side
    // of pi/2, where the cosine changes sign.
    std::vector<float> angles { 0.0f, 3.14159265f, 1.5707963f, 1.5707964f, 1.0e-7f, 3.1415925f };
    for (int i = 0; i < 200000; ++i)
        angles.push_back (3.14159265f * random.nextFloat());
    for (const float x : angles)
        EXPECT_EQ (windowCosine (x), (float) std::cos ((double) x)) << x;

#if OSTREL_FX_SSE2
    // Whole groups of four: 200006 angles make 50001 loads, and the last two angles get the scalar
    // check alone.
    for (size_t i = 0; i + 4 <= angles.size(); i += 4)
    {
        float lanes[4];
        _mm_storeu_ps (lanes, windowCosineFour (_mm_loadu_ps (&angles[i])));
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float one = windowCosine (angles[i + lane]);
            // Comparing bytes also tells 0.0 from -0.0, which == would take as equal.
            EXPECT_EQ (std::memcmp (&lanes[lane], &one, sizeof (float)), 0) << angles[i + lane];
        }
    }
#endif

    int nearest = 0, tested = 0;
    for (int i = 0; i < 200000; ++i)
    {
        // The first two rounds pin the ends 0 and 1, which the random draws could miss.
        const float t = i == 0 ? 0.0f : (i == 1 ? 1.0f : random.nextFloat());
        const float p = windowPower (t, 2.45f);
        // The exponent is the float 2.45f widened to double; the literal 2.45 is another number
        // and would shift the reference value.
        const float exact = (float) std::pow ((double) t, (double) 2.45f);
        EXPECT_LE (std::abs (p - exact), std::abs (exact) * 1.2e-7f) << t; // at most one unit in the last place
        nearest += p == exact ? 1 : 0;
        ++tested;
    }
    EXPECT_GE (nearest, tested - 2); // only values within about 1e-15 of a midpoint may round the other way
    // The attack has to leave from exact silence and arrive at exactly 1, where the decay takes
    // over.
    EXPECT_EQ (windowPower (0.0f, 2.45f), 0.0f);
    EXPECT_EQ (windowPower (1.0f, 2.45f), 1.0f);
}

TEST (StemRenderGrain, CatmullRomRead)
{
    // Catmull-Rom reproduces straight lines and parabolas exactly, so the expected value is the
    // function itself. At 6.5 the squares give 42.25, while linear interpolation would give (36 +
    // 49) / 2 = 42.5.
    float ramp[16], square[16];
    for (int i = 0; i < 16; ++i)
    {
        ramp[i] = (float) i;
        square[i] = (float) (i * i);
    }

    EXPECT_NEAR (readCatmullRom (ramp, 16, 5.25), 5.25f, 1e-5);
    EXPECT_NEAR (readCatmullRom (ramp, 16, 7.0), 7.0f, 1e-6);
    EXPECT_NEAR (readCatmullRom (square, 16, 6.5), 42.25f, 1e-4);
    // The read index stays inside [1, length - 3].
    EXPECT_NEAR (readCatmullRom (ramp, 16, 0.4), 1.0f, 1e-6);
    // The index stops at 13 and the fraction at 1, which reads 14; the four points used are 12 to
    // 15, the last of the array.
    EXPECT_NEAR (readCatmullRom (ramp, 16, 40.0), 14.0f, 1e-6);
    // Three samples cannot hold the four points of a read, so the result is silence.
    EXPECT_EQ (readCatmullRom (ramp, 3, 1.0), 0.0f);
}

TEST (StemRenderGrain, EnvelopeOffGrainOfATenthOfASecond)
{
    // Tempo-synced "1/4" at 84 BPM with grain size 0: 0.14 / 1.4 Hz = 0.1 s.
    auto s = makeSpawnStem();
    s->envelopeEnabled = false;
    s->grainTempoSync = true;
    setValue (*s, StemControlId::GrainSpeed, 4.0f / 9.0f);
    setValue (*s, StemControlId::GrainLength, 0.0f);
    setValue (*s, StemControlId::GrainJitter, 0.0f);

    s->spawnGrain (3, 440.0f, 84.0f, 2.0, 47990.0);
    const auto& v = s->grains[3];
    EXPECT_TRUE (v.active);
    EXPECT_EQ (v.length, 4800);
    // With the envelope off, attack and release each take 28% of the grain: 0.28 * 4800 = 1344,
    // and the release starts at 4800 - 1344 = 3456.
    EXPECT_EQ (v.attackSamples, 1344);
    EXPECT_EQ (v.releaseStart, 3456);
    EXPECT_EQ (v.decaySamples, 0);
    EXPECT_FLOAT_EQ (v.sustain, 1.0f);
    EXPECT_FLOAT_EQ (v.amplitude, 1.0f);
    EXPECT_EQ (v.age, 0);
}

TEST (StemRenderGrain, EnvelopeOnWithSustainZeroEndsAtTheDecay)
{
    auto s = makeSpawnStem();
    setValue (*s, StemControlId::GrainSustain, 0.0f);
    setValue (*s, StemControlId::GrainAttack, 0.16f);
    setValue (*s, StemControlId::GrainDecay, 0.35f);
    setValue (*s, StemControlId::GrainRelease, 0.9f);

    s->spawnGrain (0, 440.0f, 120.0f, 2.0, 47990.0);
    // A copy, so that moving the age below leaves the stem's voice alone.
    auto v = s->grains[0];
    ASSERT_TRUE (v.active);
    EXPECT_EQ (v.releaseStart, v.attackSamples + v.decaySamples) << "no hold";
    // 192 / 48000 = 4 ms, although the release control stands at 0.9: with no sustain level there
    // is nothing to fade.
    EXPECT_EQ (v.length - v.releaseStart, 192) << "a release of 4 ms";
    EXPECT_GT (v.decaySamples, 0);
    EXPECT_NEAR (v.amplitude, 1.55f, 1e-6) << "short percussive grains are louder";

    v.age = v.attackSamples + v.decaySamples / 2;
    // With sustain 0 the cubic decay is near 0.5^3 = 0.125 at its middle, so the grain still
    // sounds here.
    EXPECT_GT (grainWindow (v), 0.05f);
    for (int age = v.releaseStart; age <= v.length; age += 16)
    {
        v.age = age;
        EXPECT_EQ (grainWindow (v), 0.0f) << age;
    }
}

TEST (StemRenderGrain, LongEnvelopesAreScaledToFourAndAHalfSeconds)
{
    auto s = makeSpawnStem();
    setValue (*s, StemControlId::GrainSpeed, 0.0f);
    setValue (*s, StemControlId::GrainLength, 1.0f);
    setValue (*s, StemControlId::GrainAttack, 1.0f);
    setValue (*s, StemControlId::GrainDecay, 1.0f);
    setValue (*s, StemControlId::GrainSustain, 0.5f);
    setValue (*s, StemControlId::GrainRelease, 1.0f);

    s->spawnGrain (0, 440.0f, 120.0f, 2.0, 47990.0);
    const auto& v = s->grains[0];
    // 4.5 s * 48000 = 216000 samples. Three phases of 2.5 s alone would need 360000. The lower
    // bound leaves a few samples for truncating the scaled phases.
    EXPECT_LE (v.length, 216000);
    EXPECT_GE (v.length, 215996);
    // Attack, decay and release were all 2.5 s: they stay equal (to truncation) after scaling.
    EXPECT_NEAR (v.attackSamples, v.decaySamples, 2);
    EXPECT_NEAR (v.attackSamples, v.length - v.releaseStart, 2);
    EXPECT_LT (v.attackSamples, 120000);
    EXPECT_FLOAT_EQ (v.attackCurve, 1.35f);
}

TEST (StemRenderGrain, VoiceCountAtItsEnds)
{
    struct Case { float grains; int count; };
    for (const auto c : { Case { 0.0f, 1 }, Case { 1.0f, 24 } })
    {
        auto s = test::makeSineStem();
        s->grainAmount = c.grains;
        std::set<int> started;

        for (int block = 0; block < 400; ++block)
        {
            test::render (*s, 64, 64);
            // Looks at 32 voices, more than the 24 that can be in use, so that a stray start above
            // the count is caught.
            for (int v = 0; v < 32; ++v)
                if (s->grains[(size_t) v].active)
                    started.insert (v);
            for (int v = 0; v < 32; ++v)
                EXPECT_EQ (s->grains[(size_t) v].armed, v < c.count) << v;
        }

        EXPECT_EQ ((int) started.size(), c.count);
        // That many distinct voices with this highest index can only be 0 to count - 1 without a
        // gap.
        EXPECT_EQ (*started.rbegin(), c.count - 1);
    }
}

TEST (StemRenderGrain, ASingleVoiceStartsAtOnce)
{
    auto s = test::makeSineStem();
    s->grainAmount = 0.0f;
    test::render (*s, 1, 1);
    EXPECT_TRUE (s->grains[0].active);
    // Age 1 after one frame means the voice started on that frame and was already rendered in it.
    EXPECT_EQ (s->grains[0].age, 1);
}

TEST (StemRenderGrain, AGrainAtTheRegionEndReflects)
{
    auto s = test::makeSineStem();
    s->grainAmount = 0.0f;
    // Starts voice 0, so that the fields overwritten below belong to a running grain.
    test::render (*s, 1, 1);

    const double hi = 48000.0 - 4.0;
    auto& v = s->grains[0];
    ASSERT_TRUE (v.active);
    v.position = hi - 1.5;
    v.increment = 1.0;
    v.age = 0;
    v.length = 100000;

    test::render (*s, 16, 16);
    EXPECT_DOUBLE_EQ (v.increment, -1.0);
    // The steps go to hi - 0.5, then past the end, where the head is set on hi itself and turned
    // round; the remaining 14 steps lead to hi - 14. Mirroring the overshoot would give hi - 14.5.
    EXPECT_NEAR (v.position, hi - 14.0, 1e-9);
}

TEST (StemRenderGrain, ReverseGrainsStartAheadOfThePlayheadAndReadBack)
{
    auto s = makeSpawnStem();
    s->playheadNorm = 0.5;
    s->envelopeEnabled = false;
    setValue (*s, StemControlId::ReverseChance, 1.0f);
    setValue (*s, StemControlId::Scatter, 0.0f);

    const double lo = 2.0, hi = 47996.0;
    s->spawnGrain (0, 440.0f, 120.0f, lo, hi);
    const auto& v = s->grains[0];
    EXPECT_DOUBLE_EQ (v.increment, -1.0);
    // Starting 0.4 of its length ahead, a backward grain passes the playhead and ends 0.6 of its
    // length behind it.
    EXPECT_NEAR (v.position, 47996.0 * 0.5 + v.length * 0.4, 1e-6);

    // Near the region end the head starts at most at the end.
    s->playheadNorm = 0.999;
    // The playhead is about 48 frames from the end, and even the shortest grain, 864 samples,
    // would start 345 ahead.
    s->spawnGrain (1, 440.0f, 120.0f, lo, hi);
    EXPECT_DOUBLE_EQ (s->grains[1].position, hi);
}

TEST (StemRenderGrain, SpreadKeepsPowerAndMovementOffCentres)
{
    auto s = makeSpawnStem();
    setValue (*s, StemControlId::StereoSpread, 1.0f);
    float lowest = 2.0f, highest = 0.0f;

    for (int i = 0; i < 64; ++i)
    {
        s->spawnGrain (i % 32, 440.0f, 120.0f, 2.0, 47990.0);
        const auto& v = s->grains[(size_t) (i % 32)];
        // Equal power with a sum of 2 makes the centre 1 and 1, and a hard side about 1.41 and 0.
        EXPECT_NEAR (v.gainLeft * v.gainLeft + v.gainRight * v.gainRight, 2.0f, 1e-5);
        EXPECT_GE (v.gainLeft, -1e-6f);
        EXPECT_GE (v.gainRight, -1e-6f);
        lowest = std::min (lowest, v.gainLeft);
        highest = std::max (highest, v.gainLeft);
    }
    // Without these two bounds a spread that left every grain in the centre would pass.
    EXPECT_LT (lowest, 0.5f);
    EXPECT_GT (highest, 1.2f);

    s->movementEnabled = false;
    s->spawnGrain (0, 440.0f, 120.0f, 2.0, 47990.0);
    EXPECT_EQ (s->grains[0].gainLeft, 1.0f);
    EXPECT_EQ (s->grains[0].gainRight, 1.0f);
}

TEST (StemRenderGrain, ScatteredStartsStayInsideTheRegion)
{
    auto s = makeSpawnStem();
    s->regionStart = 0.2f;
    s->regionEnd = 0.4f;
    s->playheadNorm = 0.3;
    setValue (*s, StemControlId::Scatter, 1.0f);
    const double n = 48000.0 - 4.0;
    double lowest = 1.0, highest = 0.0;

    for (int i = 0; i < 200; ++i)
    {
        // The bounds go in as frames, while the checks below divide by n to compare fractions.
        s->spawnGrain (0, 440.0f, 120.0f, n * 0.2, n * 0.4);
        const auto& v = s->grains[0];
        const double p = v.position / n;
        EXPECT_GE (p, 0.2 - 1e-9);
        EXPECT_LE (p, 0.4 + 1e-9);
        EXPECT_GE (v.dotY, 0.14f);
        EXPECT_LE (v.dotY, 0.86f);
        lowest = std::min (lowest, p);
        highest = std::max (highest, p);
    }
    // The starts must also fill most of the region, or a scatter stuck at the playhead would pass.
    EXPECT_LT (lowest, 0.23);
    EXPECT_GT (highest, 0.37);
}
