/*
 * Renders sine stems block by block and checks where the playhead, the dry read position and the
 * pan phase end up. Settings are written straight into the stem's fields, often with a seek to
 * plant the start, and test::render then runs the audio code that acts on them. A seek only waits
 * in pendingSeek until a block is processed, so it has to come before the render and the playhead
 * is read after it. The stem keeps its state between render calls, which lets some tests go on
 * block by block and makes the table tests build a new stem for each case.
 */
#include "engine/DryTrack.h"
#include "engine/StemSlot.h"

#include "StemRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrel;

namespace
{
constexpr int forward = (int) LoopMode::Forward;
constexpr int pendulum = (int) LoopMode::Pendulum;
constexpr int reverse = (int) LoopMode::Reverse;
constexpr int freeze = (int) LoopMode::Freeze;
constexpr int randomJumps = (int) LoopMode::Random;
} // namespace

TEST (StemRenderMovement, CurvedTimes)
{
    struct Case { float x, lo, hi, expected; };
    // The input is held to 0..1 and raised to the power 2.1 between lo and hi. For 0.5 that is
    // 0.002 + 7.998 * 0.2333 = about 1.868 s, while -1 gives lo and 3 gives hi.
    const Case cases[] { { 0.0f, 0.002f, 8.0f, 0.002f },
                         { 1.0f, 0.002f, 8.0f, 8.0f },
                         { 0.5f, 0.002f, 8.0f, 0.002f + 7.998f * std::pow (0.5f, 2.1f) },
                         { -1.0f, 0.025f, 8.0f, 0.025f },
                         { 3.0f, 0.01f, 8.0f, 8.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (curvedTimeSeconds (c.x, c.lo, c.hi), c.expected, 1e-5) << c.x;
}

TEST (StemRenderMovement, LoopModesMoveThePlayhead)
{
    // Movement off scans at the sample's own speed: a tenth of a one-second sample in 4800 samples.
    struct Case { const char* what; int mode; float start; double expected; float direction; };
    // Wrapping keeps the overshoot: 0.95 + 0.1 = 1.05 becomes 0.05. The pendulum spends half of
    // the move reaching 1.0 and the other half coming back to 0.95. scanDirection flips only on
    // such a bounce; reverse runs backwards with the direction still at 1.
    const Case cases[] {
        { "forward", forward, 0.2f, 0.3, 1.0f },
        { "forward wraps", forward, 0.95f, 0.05, 1.0f },
        { "reverse", reverse, 0.2f, 0.1, 1.0f },
        { "reverse wraps", reverse, 0.05f, 0.95, 1.0f },
        { "pendulum", pendulum, 0.2f, 0.3, 1.0f },
        { "pendulum bounces", pendulum, 0.95f, 0.95, -1.0f },
        { "freeze", freeze, 0.2f, 0.2, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto s = test::makeSineStem();
        s->movementEnabled = false;
        s->loopMode = c.mode;
        s->requestSeek (c.start);
        test::render (*s, 4800, 480);
        // The tolerance is about 2.4 frames of the 48000, room for the part of a step lost at a
        // bounce.
        EXPECT_NEAR (s->playheadNorm, c.expected, 5e-5) << c.what; // a bounce lands on the edge itself
        EXPECT_EQ (s->scanDirection, c.direction) << c.what;
    }
}

TEST (StemRenderMovement, ScanSpeedZeroStandsInEveryMode)
{
    for (int mode : { forward, pendulum, reverse, freeze, randomJumps })
    {
        auto s = test::makeSineStem();
        // movementEnabled stays untouched here, because with movement off the scan runs at the
        // sample's own speed and this zero would not count.
        s->scanSpeed = 0.0f;
        s->loopMode = mode;
        s->requestSeek (0.3f);
        test::render (*s, 9600, 512);
        EXPECT_NEAR (s->playheadNorm, 0.3, 1e-6) << mode;
    }
}

TEST (StemRenderMovement, RandomModeJumpsAboutEveryOneAndAHalfSeconds)
{
    auto s = test::makeSineStem();
    s->movementEnabled = false;
    s->grainAmount = 0.0f;
    s->loopMode = randomJumps;
    s->requestSeek (0.5f);

    int jumps = 0;
    // Lies outside 0..1, so the first block is counted as a jump too and the total is one higher
    // than the number of changes seen afterwards.
    double last = -1.0;
    const int blocks = 60 * 100; // 60 s in 10 ms blocks
    for (int b = 0; b < blocks; ++b)
    {
        test::render (*s, 480, 480);
        // An exact comparison works because the playhead stands still between two jumps. Two jumps
        // within one 10 ms block would count as one.
        if (s->playheadNorm != last)
            ++jumps;
        last = s->playheadNorm;
        EXPECT_GE (s->playheadNorm, 0.0);
        EXPECT_LE (s->playheadNorm, 1.0);
    }

    // (0.9 * 0.5 + 0.55) / 0.644 Hz = 1.55 s on average: about 39 jumps in a minute.
    EXPECT_GT (jumps, 28);
    EXPECT_LT (jumps, 50);
}

TEST (StemRenderMovement, FreezeWithoutGrainsPlaysAsForward)
{
    // Both stems have the default id and so the same seeds, which is what allows a sample-exact
    // comparison below.
    auto frozen = test::makeSineStem();
    auto forwardStem = test::makeSineStem();
    for (auto* s : { frozen.get(), forwardStem.get() })
    {
        s->grainEnabled = false;
        s->requestSeek (0.2f);
    }
    frozen->loopMode = freeze;
    forwardStem->loopMode = forward;

    const auto a = test::render (*frozen, 9600, 512);
    const auto b = test::render (*forwardStem, 9600, 512);
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
    EXPECT_EQ (frozen->playheadNorm, forwardStem->playheadNorm);
    // 9600 samples are 0.2 of the one-second sample, so the head goes from 0.2 to 0.4 although the
    // mode is freeze.
    EXPECT_NEAR (frozen->playheadNorm, 0.4, 1e-3) << "the playhead follows the dry track";
    // Two silent renders would also be equal, so the second half must be audible.
    EXPECT_GT (test::peakOf (a, 4800, 4800), 0.1f);
}

TEST (StemRenderMovement, PendulumDryTrackBouncesAtBothEdges)
{
    auto s = test::makeSineStem();
    s->grainEnabled = false;
    s->loopMode = pendulum;
    s->regionStart = 0.1f;
    s->regionEnd = 0.12f;
    // The last four frames are not readable, which leaves 47996. The region then runs from about
    // 4799.6 to 5759.5, some 960 samples wide.
    const double n = 48000.0 - 4.0, lo = n * 0.1f, hi = n * 0.12f;

    bool sawDown = false, sawUpAfterDown = false, restarted = false;
    double previousTime = 0.0;
    // 100 blocks of 64 are 6400 samples, more than six sweeps of the region. A sweep lasts about
    // 15 blocks, so looking at the direction once per block does not miss one.
    for (int b = 0; b < 100; ++b)
    {
        test::render (*s, 64, 64);
        EXPECT_GE (s->dryPosition, lo - 1e-9);
        EXPECT_LE (s->dryPosition, hi + 1e-9);
        EXPECT_GE (s->playheadNorm, 0.1 - 1e-6);
        EXPECT_LE (s->playheadNorm, 0.12 + 1e-6);
        if (s->dryDirection < 0.0f)
            sawDown = true;
        else if (sawDown)
            sawUpAfterDown = true;
        // The envelope time grows while the head moves on, so a value below the previous one means
        // that it was started anew.
        if (s->dryEnvTime < previousTime)
            restarted = true;
        previousTime = s->dryEnvTime;
    }
    EXPECT_TRUE (sawDown);
    EXPECT_TRUE (sawUpAfterDown);
    EXPECT_TRUE (restarted) << "the envelope restarts at each bounce";
}

TEST (StemRenderMovement, NarrowRegionsAreWidened)
{
    // Normalized: at least 0.015 wide.
    auto s = test::makeSineStem();
    s->regionStart = 0.5f;
    s->regionEnd = 0.5f;
    s->requestSeek (0.9f);
    EXPECT_NEAR (s->pendingSeek.load(), 0.515f, 1e-6);
    s->scanSpeed = 0.0f;
    // A direct store goes past the clamping in requestSeek, so this time the render itself has to
    // hold 0.9 to the widened end, 0.515. With the scan speed at 0 the playhead stays where it
    // landed.
    s->pendingSeek = 0.9f;
    test::render (*s, 512, 512);
    EXPECT_NEAR (s->playheadNorm, 0.515, 1e-6);

    // In samples: at least 8 (a 64-frame sample has 60 readable frames; 0.1 of it is 6 samples).
    auto tiny = test::makeRenderStem (test::makeSine (1, 64, 48000.0, 3000.0));
    tiny->grainEnabled = false;
    tiny->loopMode = forward;
    tiny->regionStart = 0.1f;
    tiny->regionEnd = 0.1f;
    double lowest = 1e9, highest = 0.0;
    // One-sample blocks show every read position. 200 samples cross the 8-sample region about 25
    // times.
    for (int i = 0; i < 200; ++i)
    {
        test::render (*tiny, 1, 1);
        lowest = std::min (lowest, tiny->dryPosition);
        highest = std::max (highest, tiny->dryPosition);
    }
    EXPECT_GE (lowest, 6.0);
    EXPECT_LE (highest, 14.0 + 1e-6);
    // The head has to come near 14 before it wraps; in a region left at zero width it would stay
    // near 6.
    EXPECT_GT (highest, 12.5);
    EXPECT_LT (lowest, 7.0);
}

TEST (StemRenderMovement, SeeksAreClampedToTheRegion)
{
    struct Case { const char* what; bool viaRequest; float value; float stored; double playhead; };
    const Case cases[] {
        { "request below the start stores the start", true, 0.1f, 0.2f, 0.2 },
        { "request beyond the end stores the end", true, 0.9f, 0.6f, 0.6 },
        { "request inside", true, 0.4f, 0.4f, 0.4 },
        { "pending beyond the end lands on the end", false, 0.9f, 0.9f, 0.6 },
        { "pending below the start lands on the start", false, 0.05f, 0.05f, 0.2 },
    };

    for (const auto& c : cases)
    {
        auto s = test::makeSineStem();
        s->regionStart = 0.2f;
        s->regionEnd = 0.6f;
        s->scanSpeed = 0.0f;
        if (c.viaRequest)
            s->requestSeek (c.value);
        else
            s->pendingSeek = c.value;
        // Checked before the render: requestSeek clamps what it stores, while a direct store keeps
        // the raw value until a block picks it up.
        EXPECT_FLOAT_EQ (s->pendingSeek.load(), c.stored) << c.what;

        test::render (*s, 64, 64);
        EXPECT_NEAR (s->playheadNorm, c.playhead, 1e-6) << c.what;
        // -1 means that no seek is waiting, so the block has used this one up and the next block
        // will not jump again.
        EXPECT_FLOAT_EQ (s->pendingSeek.load(), -1.0f) << c.what;
        // A value still under 1 after 64 samples shows that the seek started a fade of the dry
        // head.
        EXPECT_LT (s->dryCrossfade, 1.0f) << c.what;
    }
}

TEST (StemRenderMovement, PlayheadFollowsTheDryHeadOnlyWhenGrainsDoNotDominate)
{
    // The scan stands (speed 0); the dry head moves at the sample's own speed.
    struct Case { float dryWet; double expected; };
    // At 0.1 the dry track leads and the playhead goes along with it, 0.2 + 4800 / 48000 = 0.3. At
    // 0.5 the grains count as dominant and the playhead stays with the standing scan at 0.2.
    for (const auto c : { Case { 0.1f, 0.3 }, Case { 0.5f, 0.2 } })
    {
        auto s = test::makeSineStem();
        s->scanSpeed = 0.0f;
        s->loopMode = forward;
        s->trackDryWet = c.dryWet;
        s->requestSeek (0.2f);
        test::render (*s, 4800, 480);
        EXPECT_NEAR (s->playheadNorm, c.expected, 1e-3) << c.dryWet;
    }
}

TEST (StemRenderMovement, AutoPanRateDoesNotDependOnTheBlockSize)
{
    auto makePanned = []
    {
        auto s = test::makeSineStem (48000, 512, 3);
        s->grainEnabled = false;
        s->trackDryWet = 0.0f;
        s->autoPan = 1.0f;
        s->panSpeed = 1.0f;
        return s;
    };

    const int total = 4096;
    auto reference = makePanned();
    const double startPhase = reference->panPhase;
    const auto expected = test::render (*reference, total, 512);
    EXPECT_GT (std::abs (reference->panPhase - startPhase), 1.0) << "the pan moved";

    float widest = 0.0f;
    // Compares levels, not raw samples, so a mere difference in sign between the channels would
    // not pass as panning.
    for (int i = 0; i < total; ++i)
        widest = std::max (widest, std::abs (std::abs (expected.getSample (0, i)) - std::abs (expected.getSample (1, i))));
    EXPECT_GT (widest, 0.05f) << "left and right differ";

    // Most of these sizes do not divide 4096, so the last block is short: 585 blocks of 7 leave
    // one sample. The tolerances cover rounding, since size 1 makes 4096 process calls and 512
    // makes 8.
    for (int blockSize = 1; blockSize <= 7; ++blockSize)
    {
        auto s = makePanned();
        const auto got = test::render (*s, total, blockSize);
        EXPECT_NEAR (s->panPhase, reference->panPhase, 1e-9) << blockSize;
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                worst = std::max (worst, std::abs (got.getSample (c, i) - expected.getSample (c, i)));
        EXPECT_LT (worst, 1e-5f) << blockSize;
    }
}
