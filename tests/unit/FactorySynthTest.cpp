#include "processor/factory/FactoryStemFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr double rate = 48000.0;

double rms (const juce::AudioBuffer<float>& b, double fromSeconds, double toSeconds)
{
    const int from = (int) (fromSeconds * rate), to = (int) (toSeconds * rate);
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return std::sqrt (sum / (double) ((to - from) * b.getNumChannels()));
}

// Power of one frequency in a Hann-windowed stretch of the left channel.
double tonePower (const juce::AudioBuffer<float>& b, int start, int length, double hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1));
        const double s = b.getSample (0, start + i) * window + 2.0 * std::cos (w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2.0 * std::cos (w) * s1 * s2;
}
} // namespace

TEST (FactorySynth, SoundIsTheSameOnEveryRender)
{
    for (const int stem : { 10, 14, 15 }) // the three stems driven by noise generators
    {
        const auto a = ostrel::synthesizeFactoryStem (stem);
        const auto b = ostrel::synthesizeFactoryStem (stem);
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0)
                << stem;
    }
}

// The two brass swells meet in silence at 5 s, where the chord changes.
TEST (FactorySynth, BrassSwellsMeetInSilenceAtFiveSeconds)
{
    const auto brass = ostrel::synthesizeFactoryStem (4);
    EXPECT_EQ (brass.getSample (0, 240000), 0.0f);
    EXPECT_EQ (brass.getSample (1, 240000), 0.0f);
    EXPECT_GT (rms (brass, 2.4, 2.6), 20.0 * rms (brass, 4.995, 5.005));
    EXPECT_GT (rms (brass, 7.4, 7.6), 20.0 * rms (brass, 4.995, 5.005));
}

// The last event of the groove (the click of step 63 at 7.889 s, 65 ms) ends 46 ms before the file does.
TEST (FactorySynth, FoleyGrooveEndsBeforeTheFile)
{
    const auto foley = ostrel::synthesizeFactoryStem (14);
    const int lastEventEnd = (int) ((0.125 * 63 + 0.014) * rate) + 3120;
    EXPECT_EQ (foley.getNumSamples() - lastEventEnd, 2208);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (foley.getMagnitude (ch, lastEventEnd, foley.getNumSamples() - lastEventEnd), 0.0f);
        EXPECT_GT (foley.getMagnitude (ch, lastEventEnd - 3120, 3120), 0.0f);
    }
}

// Step 14 of the marimba pattern plays 523.251 Hz in the first two passes and 587.33 Hz in the last two.
TEST (FactorySynth, MarimbaLiftsItsTopNoteInTheLastTwoPasses)
{
    const auto marimba = ostrel::synthesizeFactoryStem (11);
    const int early = 14 * 6000, late = 46 * 6000;
    EXPECT_GT (tonePower (marimba, early, 4096, 523.251), 10.0 * tonePower (marimba, early, 4096, 587.33));
    EXPECT_GT (tonePower (marimba, late, 4096, 587.33), 10.0 * tonePower (marimba, late, 4096, 523.251));
}
