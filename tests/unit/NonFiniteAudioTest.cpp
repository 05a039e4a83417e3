#include "processor/PluginProcessor.h"

#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrel;

namespace
{
constexpr int blockFrames = 512;

struct Rendered
{
    bool finite = true;
    float peak = 0.0f;
};

// Renders blocks and reports whether every sample was finite and the peak of the last quarter of them.
Rendered renderBlocks (OstrelAudioProcessor& p, int blocks)
{
    Rendered r;
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockFrames; ++i)
            {
                const float v = buffer.getSample (c, i);
                r.finite = r.finite && std::isfinite (v);
                if (b >= blocks * 3 / 4 && std::isfinite (v))
                    r.peak = std::max (r.peak, std::abs (v));
            }
    }
    return r;
}

// Every recursive stage of the stem engaged: a resonant filter and four effects with reverbs and delays.
void busyStem (StemSlot& s)
{
    s.filterCutoff = 0.45f;
    s.filterResonance = 0.7f;
    s.filterDrive = 0.5f;
    s.numFxSlots = 4;
    for (size_t i = 0; i < 4; ++i)
    {
        s.fxTypes[i] = (int) i * 4 + 1;
        s.fxAmounts[i] = 0.6f;
    }
    s.trackDryWet = 0.6f;
}

juce::MemoryBlock sessionWith (const juce::File& stemFile)
{
    auto p = test::makeProcessor();
    EXPECT_TRUE (p->addStemFromFile (stemFile));
    return test::stateOf (*p);
}
} // namespace

// A float file can carry NaN, infinite or absurdly large samples. Whatever it holds, the output stays finite and
// the instrument is not silenced: the stem plays on past them, and another session, or the host preparing
// again, plays normally at once.
TEST (NonFiniteAudio, HostileFloatFilesNeverLatchTheOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* label; float value; int frames; };
    const Case cases[] {
        { "one NaN sample", nan, 1 },         { "a burst of NaN", nan, 300 },
        { "one infinite sample", inf, 1 },    { "negative infinity", -inf, 40 },
        { "huge finite values", 3.0e38f, 200 }, { "one huge negative value", -3.0e38f, 1 },
    };

    test::TempFolder folder;
    const auto sane = test::writeStemFile (folder.dir, "sane.wav", 330.0, 48000);
    const auto saneSession = sessionWith (sane);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A one-second sine at the full scale a float file may hold, the bad samples a quarter of the way in.
        auto audio = test::makeSine (2, 48000, 48000.0, 220.0, 0.9f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.frames; ++i)
                audio->setSample (ch, 12000 + i * 7, c.value);
        const auto file = folder.dir.getChildFile ("hostile.wav");
        ASSERT_TRUE (test::writeWav (file, *audio, 48000.0, 32));

        auto p = test::makeProcessor();
        p->prepareToPlay (48000.0, blockFrames);
        ASSERT_TRUE (p->addStemFromFile (file));
        p->previewPlay = true;
        busyStem (*p->getStem (0));

        // Not-a-number and infinite samples are silence in the stem; huge finite ones are kept as they are.
        const auto& sample = *p->getStem (0)->sampleBuffer;
        bool stemFinite = true;
        for (int ch = 0; ch < sample.getNumChannels(); ++ch)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                stemFinite = stemFinite && std::isfinite (sample.getSample (ch, i));
        EXPECT_TRUE (stemFinite);

        // Two seconds: the file loops past its bad samples more than once.
        const auto during = renderBlocks (*p, 190);
        EXPECT_TRUE (during.finite);
        EXPECT_GT (during.peak, 0.01f) << "the stem still plays after its bad samples";
        EXPECT_TRUE (std::isfinite (p->peakLeft.load()) && std::isfinite (p->peakRight.load()));

        p->setStateInformation (saneSession.getData(), (int) saneSession.getSize());
        const auto afterLoad = renderBlocks (*p, 40);
        EXPECT_TRUE (afterLoad.finite);
        EXPECT_GT (afterLoad.peak, 0.01f) << "another session plays";

        p->setStateInformation (saneSession.getData(), (int) saneSession.getSize());
        p->releaseResources();
        p->prepareToPlay (48000.0, blockFrames);
        const auto afterPrepare = renderBlocks (*p, 40);
        EXPECT_TRUE (afterPrepare.finite);
        EXPECT_GT (afterPrepare.peak, 0.01f) << "plays after the host prepares again";
    }
}

// The master chain's recursive state, however it came to hold a non-finite value, starts again from rest: the
// output is finite from the first block on and the stems are heard again straight away.
TEST (NonFiniteAudio, MasterChainRestartsFromANonFiniteState)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* label; int dcIndex; float dcValue; float gain; float meter; };
    const Case cases[] {
        { "DC input memory NaN", 0, nan, 0.85f, 0.0f }, { "DC output memory infinite", 3, inf, 0.85f, 0.0f },
        { "DC output memory NaN", 1, nan, 0.85f, 0.0f }, { "gain NaN", 0, 0.0f, nan, 0.0f },
        { "meter NaN", 0, 0.0f, 0.85f, nan },
    };

    test::TempFolder folder;
    const auto file = test::writeStemFile (folder.dir, "s.wav", 220.0, 48000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = test::makeProcessor();
        p->prepareToPlay (48000.0, blockFrames);
        ASSERT_TRUE (p->addStemFromFile (file));
        p->previewPlay = true;
        renderBlocks (*p, 10);

        p->dcState[(size_t) c.dcIndex] = c.dcValue == 0.0f ? p->dcState[(size_t) c.dcIndex] : c.dcValue;
        p->smoothedGain = c.gain;
        if (! std::isfinite (c.meter))
            p->peakLeft = c.meter;

        const auto r = renderBlocks (*p, 8);
        EXPECT_TRUE (r.finite);
        EXPECT_GT (r.peak, 0.01f);
        for (const float v : p->dcState)
            EXPECT_TRUE (std::isfinite (v));
        EXPECT_TRUE (std::isfinite (p->smoothedGain));
        EXPECT_TRUE (std::isfinite (p->peakLeft.load()));
    }
}
