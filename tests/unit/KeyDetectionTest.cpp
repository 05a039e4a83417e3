/*
 * Checks the key detector on two levels: detectKey on hand-built twelve-bin chroma, and
 * analyzeStemKey on generated audio buffers. The expected values pin down how ties resolve, how
 * confidence is scaled and clamped, and which default comes back when there is nothing usable to
 * analyse.
 */
#include "engine/StemSlot.h"
#include "engine/KeyDetection.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace ostrel;

namespace
{
// Pitch classes index the array directly, so they must lie in 0 to 11; a repeated one still counts
// as 1.0.
KeyDetectionResult keyOf (std::initializer_list<int> pitchClasses)
{
    double chroma[12] {};
    for (int pc : pitchClasses)
        chroma[pc] = 1.0;
    return detectKey (chroma);
}
} // namespace

// The default profile is not normalised: the four weights checked here already sum to 2.7, while
// detected keys have profiles that sum to one.
TEST (KeyDetection, SilenceGivesDMinor)
{
    const double zeros[12] {};
    const auto k = detectKey (zeros);
    EXPECT_EQ (k.root, 2);
    EXPECT_TRUE (k.minor);
    EXPECT_FLOAT_EQ (k.confidence, 0.0f);
    EXPECT_FLOAT_EQ (k.profile[2], 1.0f);
    EXPECT_FLOAT_EQ (k.profile[5], 0.5f);
    EXPECT_FLOAT_EQ (k.profile[7], 0.7f);
    EXPECT_FLOAT_EQ (k.profile[9], 0.5f);
    EXPECT_FLOAT_EQ (k.profile[0], 0.0f);
}

TEST (KeyDetection, ChordsAndScales)
{
    struct Case { const char* what; std::initializer_list<int> pcs; int root; bool minor; };
    const Case cases[] {
        { "single pitch class E: major tonic 6.35 beats minor 6.33", { 4 }, 4, false },
        { "C-E-G", { 0, 4, 7 }, 0, false },
        { "A-C-E", { 9, 0, 4 }, 9, true },
        // With these profiles the relative minor outscores the major on a flat diatonic set.
        { "C major scale", { 0, 2, 4, 5, 7, 9, 11 }, 9, true },
    };
    for (const auto& c : cases)
    {
        const auto k = keyOf (c.pcs);
        EXPECT_EQ (k.root, c.root) << c.what;
        EXPECT_EQ (k.minor, c.minor) << c.what;
        EXPECT_NEAR (std::accumulate (k.profile.begin(), k.profile.end(), 0.0f), 1.0f, 1e-6f) << c.what;
    }

    EXPECT_FLOAT_EQ (keyOf ({ 4 }).confidence, 1.0f); // 6.35 / 5.5 clamped
}

TEST (KeyDetection, FlatChromaPicksCMinor)
{
    const auto k = keyOf ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    EXPECT_EQ (k.root, 0);
    EXPECT_TRUE (k.minor);
    const double minorMean = (6.33 + 2.68 + 3.52 + 5.38 + 2.60 + 3.53 + 2.54 + 4.75 + 3.98 + 2.69 + 3.34 + 3.17) / 12.0;
    // Every minor root scores the same on a flat chroma, and root 0 wins the tie. The weights sum
    // to 44.51, so the mean is about 3.709 and the confidence about 0.674.
    EXPECT_NEAR (k.confidence, minorMean / 5.5, 1e-6);
}

TEST (KeyDetection, AnalysisOfSamples)
{
    // A pure A (440 Hz) over a second: one pitch class, so A major.
    auto a = test::makeSine (2, 48000, 48000.0, 440.0);
    const auto key = analyzeStemKey (*a, 48000.0);
    EXPECT_EQ (key.root, 9);
    EXPECT_FALSE (key.minor);
    EXPECT_GT (key.profile[9], 0.5f);

    // Too short, silent, or an implausible rate: the default key.
    auto shortTone = test::makeSine (1, 2047, 48000.0, 440.0);
    auto silent = test::makeBuffer (1, 48000, [] (int, int) { return 0.0f; });
    // Buffer a gave A major above, so its last entry fails only because of the rate of 1000 Hz.
    for (const auto& r : { analyzeStemKey (*shortTone, 48000.0), analyzeStemKey (*silent, 48000.0),
                           analyzeStemKey (*a, 1000.0) })
    {
        EXPECT_EQ (r.root, 2);
        EXPECT_TRUE (r.minor);
        EXPECT_FLOAT_EQ (r.confidence, 0.0f);
    }
}
