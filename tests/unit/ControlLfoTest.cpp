/*
 * Checks a control-rate oscillator that shifts a base value in the range 0 to 1. A call to
 * modulate() advances the phase by frequency times the block's duration, draws a random value per
 * wrap, evaluates the wave at the new phase and returns the clamped sum. It also stores the offset
 * in `output`. The tests write phase, random pair and generator state directly. A duration of 0
 * then evaluates the wave at exactly the chosen phase, while longer ones exercise the advance.
 */
#include "engine/ControlLfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ostrel;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The LFO's random value, computed here step by step from a state.
std::uint32_t nextState (std::uint32_t s)
{
    // A 32-bit xorshift step. A state of 0 would stay 0 for good, so the seed must be non-zero.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

float valueOf (std::uint32_t s)
{
    // Uses the low 24 bits: 0 gives -1, 0x800000 gives 0, and the largest value stays just below
    // 1.
    return (float) ((double) (s & 0xFFFFFFu) / 8388608.0 - 1.0);
}

// Changes the settings only. Phase, random pair and generator state keep their values, so a test
// can set them before or after.
void setUp (ControlLfo& lfo, bool sync, int shape, float rate, float depth)
{
    lfo.enabled = true;
    lfo.sync = sync;
    lfo.shape = shape;
    lfo.rate = rate;
    lfo.depth = depth;
}
} // namespace

TEST (ControlLfo, SyncDivisionTable)
{
    const char* labels[] { "8 Bar", "4 Bar", "2 Bar", "1 Bar", "1/2", "1/4D", "1/4", "1/8D", "1/8", "1/16" };
    // Lengths in quarter notes, four to a bar; a dotted division lasts one and a half times the
    // plain one.
    const double beats[] { 32, 16, 8, 4, 2, 1.5, 1, 0.75, 0.5, 0.25 };
    ASSERT_EQ (lfoSyncDivisions.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_STREQ (lfoSyncDivisions[i].label, labels[i]);
        EXPECT_EQ (lfoSyncDivisions[i].beats, beats[i]);
    }
}

TEST (ControlLfo, RatesFreeAndSynced)
{
    struct Case { const char* what; bool sync; float rate, bpm; double hz; double tol; };
    // Free rates follow 0.022222 * 112.50113^rate, from 1/45 Hz to 2.5 Hz. Synced rates pick the
    // table entry nearest to rate * 9: 0.5 gives 4.5, rounded up to entry 5 with 1.5 beats, and
    // 120 BPM is 2 beats a second, so 2 / 1.5 = 1.333 Hz.
    const Case cases[] {
        { "free 1 is 2.5 Hz", false, 1.0f, 120.0f, 2.5, 1e-4 },
        { "free 0 is a 45 s cycle", false, 0.0f, 120.0f, 1.0 / 45.0, 1e-5 },
        { "free default 0.34", false, 0.34f, 120.0f, 0.1107, 1e-4 },
        { "free 0.5 by the formula", false, 0.5f, 120.0f, 0.022222 * std::sqrt (112.50113), 1e-6 },
        { "free rate above 1 clamps", false, 1.7f, 120.0f, 2.5, 1e-4 },
        { "free rate below 0 clamps", false, -0.3f, 120.0f, 1.0 / 45.0, 1e-5 },
        { "free ignores tempo", false, 1.0f, 40.0f, 2.5, 1e-4 },
        { "synced 120 BPM rate 0: 8 bars", true, 0.0f, 120.0f, 0.0625, 1e-9 },
        { "synced 120 BPM rate 1: 1/16", true, 1.0f, 120.0f, 8.0, 1e-9 },
        { "synced rate 0.5 rounds 4.5 up to 1/4D", true, 0.5f, 120.0f, 2.0 / 1.5, 1e-9 },
        { "synced rate 0.05 rounds down to 8 bars", true, 0.05f, 120.0f, 2.0 / 32.0, 1e-9 },
        { "synced rate 0.06 rounds up to 4 bars", true, 0.06f, 120.0f, 2.0 / 16.0, 1e-9 },
        { "synced 1/4 at 90 BPM", true, 6.0f / 9.0f, 90.0f, 1.5, 1e-9 },
        { "synced tempo below 10 clamps", true, 1.0f, 5.0f, 10.0 / 60.0 / 0.25, 1e-9 },
        { "synced tempo above 300 clamps", true, 1.0f, 1000.0f, 300.0 / 60.0 / 0.25, 1e-9 },
        { "synced rate above 1 clamps", true, 3.0f, 120.0f, 8.0, 1e-9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlLfo lfo;
        setUp (lfo, c.sync, 0, c.rate, 0.5f);
        EXPECT_NEAR (lfo.frequencyHz (c.bpm), c.hz, c.tol);

        // The phase moves by f x dt.
        lfo.phase = 0.0;
        lfo.modulate (0.5f, 0.01, c.bpm);
        // The fastest case, 20 Hz, moves the phase by 0.2, so no wrap disturbs the comparison.
        EXPECT_NEAR (lfo.phase, c.hz * 0.01, c.tol * 0.01 + 1e-12);
    }
}

TEST (ControlLfo, OffOrBelowTheDepthThresholdPassesTheBaseClamped)
{
    struct Case { const char* what; bool enabled; float depth; float base; float expected; };
    const Case cases[] {
        { "depth 0.0009 acts as off", true, 0.0009f, 0.4f, 0.4f },
        { "depth 0 clamps above", true, 0.0f, 1.3f, 1.0f },
        { "disabled clamps below", false, 0.8f, -0.2f, 0.0f },
        { "disabled passes the base", false, 1.0f, 0.73f, 0.73f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlLfo lfo;
        setUp (lfo, false, 0, 1.0f, 0.5f);
        lfo.phase = 0.1;
        lfo.modulate (0.5f, 0.0, 120.0f);
        // Leaves an offset of about 0.147 behind, so the zero checked below must come from
        // switching off.
        ASSERT_NE (lfo.output.load(), 0.0f); // running before the change

        lfo.enabled = c.enabled;
        lfo.depth = c.depth;
        const auto rng = lfo.rngState;
        // With 0.25 s at 2.5 Hz a running oscillator would advance by 0.625, which makes a phase
        // that stands still a real check.
        EXPECT_EQ (lfo.modulate (c.base, 0.25, 120.0f), c.expected);
        EXPECT_EQ (lfo.output.load(), 0.0f);
        EXPECT_EQ (lfo.phase, 0.1); // stands still
        EXPECT_EQ (lfo.rngState, rng);
    }

    // Depth 0.001 is on: the phase moves and the offset is the wave times depth / 2.
    ControlLfo lfo;
    setUp (lfo, false, 0, 1.0f, 0.001f);
    lfo.phase = 0.0;
    const float out = lfo.modulate (0.5f, 0.1, 120.0f);
    // The phase moves before the wave is read: p is 0.25, the top of the sine, so the offset is
    // the full 0.0005.
    const double p = 0.022222 * 112.50113 * 0.1;
    EXPECT_NEAR (lfo.phase, p, 1e-9);
    EXPECT_NEAR (lfo.output.load(), std::sin (2 * pi * p) * 0.0005, 1e-7);
    EXPECT_NEAR (out, 0.5 + std::sin (2 * pi * p) * 0.0005, 1e-7);
}

TEST (ControlLfo, ShapesAndClamping)
{
    struct Case { const char* what; int shape; double phase; float depth, base; double wave; };
    const double r2 = std::sqrt (0.5);
    // The triangle rises as 4p - 1 up to one half and falls as 3 - 4p after it. The ramp rises
    // over the first 0.92 of the cycle and falls over the last 0.08: phase 0.23 is a quarter of
    // the rise, so the wave is -0.5.
    const Case cases[] {
        { "sine top reaches 1 from 0.9", 0, 0.25, 1.0f, 0.9f, 1.0 },
        { "sine bottom gives 0.4 from 0.9", 0, 0.75, 1.0f, 0.9f, -1.0 },
        { "sine eighth", 0, 0.125, 0.6f, 0.5f, r2 },
        { "negative shape is a sine", -3, 0.375, 0.6f, 0.5f, r2 },
        { "sine bottom clamps at 0", 0, 0.75, 1.0f, 0.05f, -1.0 },
        { "triangle start", 2, 0.0, 1.0f, 0.5f, -1.0 },
        { "triangle quarter", 2, 0.25, 1.0f, 0.5f, 0.0 },
        { "triangle half", 2, 0.5, 1.0f, 0.5f, 1.0 },
        { "triangle three quarters", 2, 0.8, 0.5f, 0.5f, 3.0 - 3.2 },
        { "ramp start", 3, 0.0, 1.0f, 0.5f, -1.0 },
        { "ramp middle of the rise", 3, 0.46, 1.0f, 0.5f, 0.0 },
        { "ramp top", 3, 0.92, 1.0f, 0.5f, 1.0 },
        { "ramp middle of the fall", 3, 0.96, 0.4f, 0.5f, 0.0 },
        { "larger shape is a ramp", 9, 0.23, 1.0f, 0.5f, -0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlLfo lfo;
        setUp (lfo, false, c.shape, 0.5f, c.depth);
        lfo.phase = c.phase;
        const float result = lfo.modulate (c.base, 0.0, 120.0f);
        const double offset = c.wave * c.depth * 0.5;
        // The stored offset is not clamped. From base 0.9 at the sine's top it is 0.5, while the
        // result stops at 1.
        EXPECT_NEAR (lfo.output.load(), offset, 1e-6);
        EXPECT_NEAR (result, std::clamp (c.base + offset, 0.0, 1.0), 1e-6);
    }

    // Smooth random glides from the previous to the next value with a smoothstep.
    for (double p : { 0.0, 0.25, 0.5, 0.9 })
    {
        ControlLfo lfo;
        setUp (lfo, false, 1, 0.5f, 0.8f);
        lfo.phase = p;
        lfo.randomPrevious = -0.5f;
        lfo.randomNext = 0.7f;
        // At p = 0.25 the smoothstep is 0.0625 * 2.5 = 0.15625, so w is -0.3125 and the result 0.5
        // - 0.125 = 0.375.
        const double w = -0.5 + 1.2 * p * p * (3 - 2 * p);
        EXPECT_NEAR (lfo.modulate (0.5f, 0.0, 120.0f), 0.5 + w * 0.4, 1e-6) << p;
    }
}

TEST (ControlLfo, EveryWrapDrawsOneRandomValue)
{
    struct Case { const char* what; bool sync; float rate, bpm; double startPhase, dt; };
    // In the third case the phase reaches 0.2 + 2.5 * 1.3 = 3.45: three wraps, ending at 0.45.
    const Case cases[] {
        { "no wrap", false, 1.0f, 120.0f, 0.1, 0.1 },
        { "one wrap", false, 1.0f, 120.0f, 0.9, 0.1 },
        { "three wraps in one block", false, 1.0f, 120.0f, 0.2, 1.3 },
        { "ten wraps at 20 Hz", true, 1.0f, 300.0f, 0.05, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlLfo lfo;
        setUp (lfo, c.sync, 1, c.rate, 1.0f);
        lfo.phase = c.startPhase;
        lfo.rngState = 0xC0FFEE11u;
        lfo.randomPrevious = -0.25f;
        lfo.randomNext = 0.5f;

        const double hz = c.sync ? std::clamp ((double) c.bpm, 10.0, 300.0) / 60.0 / 0.25 : 0.022222 * 112.50113;
        const double advanced = c.startPhase + hz * c.dt;
        const int wraps = (int) std::floor (advanced);

        std::uint32_t s = 0xC0FFEE11u;
        // Both start from randomNext, because the first wrap turns the old target into the new
        // starting point.
        float previous = 0.5f, newest = 0.5f;
        for (int i = 0; i < wraps; ++i)
        {
            s = nextState (s);
            previous = newest;
            newest = valueOf (s);
        }

        const float result = lfo.modulate (0.5f, c.dt, c.bpm);
        EXPECT_NEAR (lfo.phase, advanced - wraps, 1e-9);
        // Equal generator states prove the number of draws, which the two kept values alone could
        // not after several wraps.
        EXPECT_EQ (lfo.rngState, s);
        if (wraps == 0)
        {
            EXPECT_EQ (lfo.randomPrevious, -0.25f);
            EXPECT_EQ (lfo.randomNext, 0.5f);
        }
        else
        {
            EXPECT_FLOAT_EQ (lfo.randomPrevious, wraps == 1 ? 0.5f : previous);
            EXPECT_FLOAT_EQ (lfo.randomNext, newest);
        }

        // The glide uses the pair of the newest segment.
        const double p = lfo.phase;
        const double w = lfo.randomPrevious + (lfo.randomNext - lfo.randomPrevious) * p * p * (3 - 2 * p);
        EXPECT_NEAR (result, std::clamp (0.5 + w * 0.5, 0.0, 1.0), 1e-6);
    }
}
