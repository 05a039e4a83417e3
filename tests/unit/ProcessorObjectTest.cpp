/*
 * Checks the plugin processor as a plain object, without rendering any audio: the answers a host
 * reads, the state right after construction, how prepareToPlay corrects its arguments, the
 * accepted bus layouts and the master clip. Tests that need a processor build their own, so no
 * state passes between them, while the clip tests call static functions. softClip is first pinned
 * by a few numbers and then serves as the reference for clipAndMeter.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

TEST (ProcessorObject, ReportsWhatAHostReads)
{
    OstrelAudioProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Silt Harbor"));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 16.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.supportsMPE());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (7), juce::String ("Default"));
    // Selecting a program that does not exist is ignored: with one program the current index stays
    // 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Output"));
}

TEST (ProcessorObject, InitialMembers)
{
    OstrelAudioProcessor p;
    EXPECT_FLOAT_EQ (p.masterTuningHz.load(), 440.0f);
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.85f);
    EXPECT_FALSE (p.bpmSetByUser.load());
    EXPECT_TRUE (p.hostTempoSync.load());
    EXPECT_TRUE (p.hostSyncEnabled.load());
    EXPECT_FALSE (p.previewPlay.load());
    EXPECT_FALSE (p.rawAudioBypass.load());
    EXPECT_EQ (p.randFlavor.load(), 4);
    EXPECT_TRUE (p.randScopeAll.load());
    EXPECT_TRUE (p.randLockVolGain.load());
    ASSERT_NE (p.publishedSnapshot, nullptr);
    ASSERT_NE (p.audioSnapshot, nullptr);
    EXPECT_TRUE (p.recorderThread.isThreadRunning());
}

TEST (ProcessorObject, OpensCleanOnTheFirstFactorySnapshot)
{
    OstrelAudioProcessor p;
    EXPECT_FALSE (p.isDirty());
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    EXPECT_EQ (p.factoryPresetIdx, 0);
    EXPECT_GT (p.getNumStems(), 0);
    // Both counters have moved past 1 by the time the constructor returns, yet isDirty is false,
    // so loading the opening stems does not count as an edit.
    EXPECT_GT (p.stemsGeneration.load(), 1u);
    EXPECT_GT (p.paramsGeneration.load(), 1u);
}

TEST (ProcessorObject, PrepareToPlaySanitises)
{
    struct Case { double rate; int block; double wantRate; int wantBlock; };
    // Rate and block size are corrected independently: 8000 Hz and NaN both become 48000 while
    // 44100 and 96000 pass, and blocks of 32 and 0 rise to 64 while 512 and 1024 stay.
    const Case cases[] { { 8000.0, 32, 48000.0, 64 },
                         { 44100.0, 1024, 44100.0, 1024 },
                         { std::nan (""), 512, 48000.0, 512 },
                         { 96000.0, 0, 96000.0, 64 } };

    for (const auto& c : cases)
    {
        OstrelAudioProcessor p;
        p.prepareToPlay (c.rate, c.block);
        EXPECT_DOUBLE_EQ (p.sampleRate, c.wantRate);
        EXPECT_EQ (p.blockSize, c.wantBlock);
        EXPECT_EQ (p.postFxBus.getNumChannels(), 2);
        EXPECT_EQ (p.postFxBus.getNumSamples(), c.wantBlock);
    }
}

TEST (ProcessorObject, BusLayouts)
{
    OstrelAudioProcessor p;
    auto layoutWith = [] (juce::AudioChannelSet set)
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (set);
        return l;
    };

    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    // An empty layout has no output bus to look at, and must be refused rather than read.
    EXPECT_FALSE (p.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout {}));
}

TEST (ProcessorObject, SoftClip)
{
    EXPECT_FLOAT_EQ (OstrelAudioProcessor::softClip (0.75f), 0.75f);
    EXPECT_FLOAT_EQ (OstrelAudioProcessor::softClip (-0.75f), -0.75f);
    // 0.75 still passes unchanged, 1.0 is already bent down to about 0.9372, and from 1.44 on the
    // result sits at the 0.98 ceiling, mirrored for negative input.
    EXPECT_NEAR (OstrelAudioProcessor::softClip (1.0f), 0.9372f, 1e-4f);
    EXPECT_NEAR (OstrelAudioProcessor::softClip (-1.0f), -0.9372f, 1e-4f);
    for (float x : { 1.44f, 2.0f, 100.0f })
    {
        EXPECT_NEAR (OstrelAudioProcessor::softClip (x), 0.98f, 1e-6f);
        EXPECT_NEAR (OstrelAudioProcessor::softClip (-x), -0.98f, 1e-6f);
    }
}

TEST (ProcessorObject, BlockClipAndMeterMatchOneSampleAtATime)
{
    // The master clip over a block (four samples at a time) against softClip sample by sample: the edges of the
    // knee, both signs, zeros of either sign, values far beyond full scale, and a spread; odd lengths leave a tail.
    std::vector<float> values { 0.0f, -0.0f, 0.75f, -0.75f, 0.7500001f, -0.7500001f, 0.74999994f, 1.44f, -1.44f,
                                1.4400001f, 100.0f, -1.0e30f, std::numeric_limits<float>::infinity(), 1.0e-30f };
    juce::Random random (4);
    for (int i = 0; i < 4001; ++i)
        values.push_back ((random.nextFloat() * 2.0f - 1.0f) * 3.0f);

    // The full list of 4015 values leaves three over after the groups of four, 3 never fills a
    // group, and 9 makes two groups and one left over.
    for (const size_t length : { values.size(), (size_t) 3, (size_t) 9 })
    {
        std::vector<float> clipped (length);
        float peak = 0.0f, expectedPeak = 0.0f;
        OstrelAudioProcessor::clipAndMeter (values.data(), clipped.data(), (int) length, peak);
        for (size_t i = 0; i < length; ++i)
        {
            const float one = OstrelAudioProcessor::softClip (values[i]);
            // Bytes are compared because == would accept -0.0 for 0.0 and hide a lost sign.
            EXPECT_EQ (std::memcmp (&clipped[i], &one, sizeof (float)), 0) << values[i];
            expectedPeak = std::max (expectedPeak, std::abs (one));
        }
        EXPECT_EQ (peak, expectedPeak);

        // With a null output the call only meters. The peak argument is a running maximum, so the
        // 0.25 passed in may be raised but not lowered.
        float meterOnly = 0.25f;
        OstrelAudioProcessor::clipAndMeter (values.data(), nullptr, (int) length, meterOnly);
        EXPECT_EQ (meterOnly, std::max (0.25f, expectedPeak));
    }
}
