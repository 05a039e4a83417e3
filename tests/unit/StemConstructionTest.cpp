/*
 * Builds StemSlot objects from buffers made in memory and checks what the constructor derives from
 * them: random seeds, trimmed region, playhead, overviews and length, followed by the naming rules
 * and the two text formatters. Positions are fractions of the sample, and most expected values are
 * written as a waveform bin divided by 200, the number of bins. The seeds depend on file name and
 * stem id alone, which makes them repeatable.
 */
#include "engine/StemSlot.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace
{
// The tone fills the half-open range from toneBegin to toneEnd, so equal bounds give pure silence.
std::shared_ptr<juce::AudioBuffer<float>> framedTone (int frames, int toneBegin, int toneEnd)
{
    return test::makeBuffer (1, frames, [=] (int, int i)
                             { return i >= toneBegin && i < toneEnd ? 0.5f * std::sin ((float) i * 0.05f) : 0.0f; });
}

// An independent copy of the hash behind the seeds: multiply by 31, add the next character, wrap
// at 32 bits. "Pa" gives 80 * 31 + 97 = 2577.
std::uint32_t referenceHash (const char* ascii)
{
    std::uint32_t h = 0;
    for (const char* c = ascii; *c != 0; ++c)
        h = h * 31u + (std::uint32_t) (unsigned char) *c;
    return h;
}
} // namespace

// Stems a and b differ only in their folder and must match; c differs only in its id and must not.
TEST (StemConstruction, SeedsFollowNameAndId)
{
    auto sample = test::makeSine (1, 4800, 48000.0, 220.0);
    StemSlot a (juce::File ("/x/Pad.wav"), sample, 48000.0, 3);
    StemSlot b (juce::File ("/y/Pad.wav"), sample, 48000.0, 3);
    StemSlot c (juce::File ("/x/Pad.wav"), sample, 48000.0, 4);

    const std::uint32_t expected = (referenceHash ("Pad.wav") + 3u * 2654435761u) ^ 0x9E3779B9u;
    EXPECT_EQ (a.randomState, expected);
    EXPECT_EQ (a.randomState, b.randomState);
    EXPECT_NE (a.randomState, c.randomState);

    for (int i = 0; i < numStemControls; ++i)
    {
        const auto& la = a.lfos[(size_t) i];
        EXPECT_EQ (la.phase, b.lfos[(size_t) i].phase);
        EXPECT_EQ (la.rngState, b.lfos[(size_t) i].rngState);
        EXPECT_GE (la.phase, 0.0);
        EXPECT_LT (la.phase, 1.0);
        EXPECT_GE (la.randomNext, -1.0f);
        EXPECT_LE (la.randomNext, 1.0f);
    }

    // LFO 0: seed = state ^ 0x9E3779B9; phase from its low 16 bits; two xorshift steps.
    std::uint32_t seed = expected ^ 0x9E3779B9u;
    EXPECT_DOUBLE_EQ (a.lfos[0].phase, (seed & 0xFFFF) / 65536.0);
    seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
    // The low 24 bits divided by 2^23, minus 1, cover -1 up to just below 1.
    EXPECT_FLOAT_EQ (a.lfos[0].randomPrevious, (float) (seed & 0xFFFFFF) / 8388608.0f - 1.0f);
    seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
    EXPECT_EQ (a.lfos[0].rngState, seed);

    // Id 4 gives 8.36, which is past a full turn and wraps to about 2.077.
    EXPECT_NEAR (c.panPhase, std::fmod (4 * 2.09, juce::MathConstants<double>::twoPi), 1e-12);
}

// The region starts 1.5 bins before the first audible bin and ends half a bin after the last: a
// tone in bins 40 to 159 gives 38.5 and 160.5. With 14 quiet bins the start is not trimmed, with
// 15 it is. The playhead lies a quarter bin into the first audible bin, trimmed or not.
TEST (StemConstruction, TrimAndPlayhead)
{
    struct Case { const char* what; int toneBeginBin; int toneEndBin; float start; float end; double playhead; };
    // 48000 frames: one waveform bin is 240 frames.
    const Case cases[] {
        { "15 quiet bins each side", 15, 185, 13.5f / 200.0f, 185.5f / 200.0f, 15.25 / 200.0 },
        { "framed tone", 40, 160, 38.5f / 200.0f, 160.5f / 200.0f, 40.25 / 200.0 },
        { "14 quiet bins at start", 14, 200, 0.0f, 1.0f, 14.25 / 200.0 },
        { "silence", 0, 0, 0.0f, 1.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        StemSlot s (juce::File ("/t/a.wav"), framedTone (48000, c.toneBeginBin * 240, c.toneEndBin * 240), 48000.0, 0);
        EXPECT_NEAR (s.regionStart.load(), c.start, 1e-6f) << c.what;
        EXPECT_NEAR (s.regionEnd.load(), c.end, 1e-6f) << c.what;
        EXPECT_NEAR (s.playheadNorm, c.playhead, 1e-9) << c.what;
    }
}

TEST (StemConstruction, OverviewsOfShortAndEmptySamples)
{
    // 100 frames: every bin covers at least one frame, so one impulse lights the two bins that share it.
    auto impulse = test::makeBuffer (2, 100, [] (int, int i) { return i == 50 ? 1.0f : 0.0f; });
    StemSlot s (juce::File ("/t/i.wav"), impulse, 44100.0, 0);
    // Two bins share each frame, and frame 50 belongs to bins 100 and 101. Silent bins show the
    // floor of 0.06.
    for (int b = 0; b < 200; ++b)
        EXPECT_FLOAT_EQ (s.waveformOverview[b], (b == 100 || b == 101) ? 1.0f : 0.06f) << "bin " << b;
    EXPECT_EQ (s.detectedKey.root, 2);
    EXPECT_TRUE (s.detectedKey.minor);
    EXPECT_EQ (s.rootKey.load(), 2);
    EXPECT_NEAR (s.lengthSeconds, 100.0 / 44100.0, 1e-12);

    // Without a buffer the length is zero, both overviews are flat, and a rate of 0 is replaced by
    // 48000.
    StemSlot none (juce::File ("/t/none.wav"), nullptr, 0.0, 1);
    EXPECT_DOUBLE_EQ (none.fileSampleRate, 48000.0);
    EXPECT_DOUBLE_EQ (none.lengthSeconds, 0.0);
    for (float v : none.waveformOverview) EXPECT_FLOAT_EQ (v, 0.1f);
    for (float v : none.rowOverview) EXPECT_FLOAT_EQ (v, 0.1f);
}

TEST (StemConstruction, OverviewBinsMixChannelsAndNormalise)
{
    // Left loud, right silent: a frame's value is the mean of the two, and the largest bin becomes 1.
    auto b = test::makeBuffer (2, 48000, [] (int c, int i) { return c == 0 ? (i < 24000 ? 0.8f : 0.2f) : 0.0f; });
    float bins[48];
    computeRowOverview (*b, bins);
    EXPECT_FLOAT_EQ (bins[0], 1.0f);
    // The mean is 0.4 in the first half and 0.1 in the second, a ratio of 0.25 before the curve is
    // applied.
    EXPECT_NEAR (bins[47], std::pow (0.25f, 0.78f), 1e-5f);
}

TEST (StemConstruction, FindFirstAudiblePosition)
{
    StemSlot s (juce::File ("/t/a.wav"), framedTone (48000, 120 * 240, 130 * 240), 48000.0, 0);
    EXPECT_NEAR (s.findFirstAudiblePosition (0.0, 1.0), 120.25 / 200.0, 1e-12);
    EXPECT_DOUBLE_EQ (s.findFirstAudiblePosition (0.5, 0.5), 0.5);        // bin 100 only, quiet
    // A quarter bin into bin 120 would be 0.60125, beyond the end of the range.
    EXPECT_NEAR (s.findFirstAudiblePosition (0.6, 0.6), 0.6, 1e-12);      // bin 120 alone, clamped to end
    EXPECT_DOUBLE_EQ (s.findFirstAudiblePosition (0.7, 0.9), 0.7);        // nothing audible: the start
}

TEST (StemConstruction, CustomNames)
{
    StemSlot s (juce::File ("/t/Drone.wav"), nullptr, 48000.0, 0);
    EXPECT_FALSE (s.hasCustomName());
    EXPECT_EQ (s.getDisplayName(), juce::String ("Drone.wav"));

    s.setCustomName ("  Pad  ");
    EXPECT_EQ (s.getCustomName(), juce::String ("Pad"));
    EXPECT_EQ (s.getDisplayName(), juce::String ("Pad"));

    s.setCustomName (juce::String::repeatedString ("x", 70));
    EXPECT_EQ (s.getCustomName().length(), 64);

    // Trimming leaves nothing, which counts as having no custom name.
    s.setCustomName ("     ");
    EXPECT_FALSE (s.hasCustomName());
    EXPECT_EQ (s.getDisplayName(), juce::String ("Drone.wav"));
}

TEST (StemConstruction, Formatters)
{
    // The number of decimals is chosen before rounding, so 2.999 reads 3.00s while 3.2 reads 3.2s.
    // Very short times still show 1ms.
    const std::pair<float, const char*> seconds[] { { 0.0004f, "1ms" }, { 0.25f, "250ms" }, { 1.5f, "1.50s" },
                                                    { 3.2f, "3.2s" }, { 2.999f, "3.00s" } };
    for (auto [v, text] : seconds)
        EXPECT_EQ (formatSeconds (v), juce::String (text)) << v;

    // Rates below 1 Hz are shown as a period, which stops at 100 seconds: 0.001 Hz would otherwise
    // read 1000.
    const std::pair<float, const char*> rates[] { { 0.5f, "2.0s" }, { 0.001f, "100.0s" }, { 2.5f, "2.5Hz" },
                                                  { 12.4f, "12Hz" }, { 10.0f, "10Hz" } };
    for (auto [v, text] : rates)
        EXPECT_EQ (formatRate (v), juce::String (text)) << v;
}
