#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::File bundle() { return juce::File (OSTREL_VST3_BUNDLE); }

struct Host
{
    Host() { formats.addFormat (new juce::VST3PluginFormat()); }

    juce::OwnedArray<juce::PluginDescription> describe()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        for (auto* f : formats.getFormats())
            f->findAllTypesForFile (found, bundle().getFullPathName());
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        auto found = describe();
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        return formats.createPluginInstance (*found[0], rate, block, error);
    }

    juce::AudioPluginFormatManager formats;
};

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (VstHost, DescribesThePlugin)
{
    ASSERT_TRUE (bundle().exists()) << bundle().getFullPathName();
    Host host;
    auto found = host.describe();
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ (d.name, juce::String ("Silt Harbor"));
    EXPECT_EQ (d.manufacturerName, juce::String ("Ostrel Audio"));
    EXPECT_EQ (d.category, juce::String ("Instrument|Synth"));
    EXPECT_EQ (d.version, juce::String ("1.1.0"));
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (VstHost, InstanceReportsBusesMidiTailAndPrograms)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), juce::String ("Silt Harbor"));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 16.0, 1e-6);
    // JUCE's VST3 client publishes a program list only for more than one program, so a host sees either
    // nothing or the single "Default" program.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    if (plugin->getNumPrograms() == 1)
        EXPECT_EQ (plugin->getProgramName (0), juce::String ("Default"));
}

TEST (VstHost, RendersFiniteAudioAtEveryRateAndBlockSize)
{
    Host host;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int block : { 32, 64, 256, 512, 1024, 2048 })
        {
            auto plugin = host.load (rate, block);
            ASSERT_NE (plugin, nullptr);
            plugin->setPlayConfigDetails (0, 2, rate, block);
            plugin->prepareToPlay (rate, block);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const int blocks = std::max (200, (int) (rate / block)); // at least a second of audio
            for (int i = 0; i < blocks; ++i)
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block << " at " << i;
            }
            plugin->releaseResources();
        }
    }
}

// A host transport that is playing at 120 BPM.
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
    double ppq = 0.0;
};

TEST (VstHost, SoundsWhileTheHostPlays)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    PlayingHead head;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
        head.ppq += 512.0 / 48000.0 * 2.0;
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (peak, 0.98f);
    plugin->releaseResources();
}

TEST (VstHost, StateSurvivesARoundTrip)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock first;
    plugin->getStateInformation (first);

    auto other = host.load (48000.0, 512);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (first.getData(), (int) first.getSize());

    juce::MemoryBlock second;
    other->getStateInformation (second);
    EXPECT_EQ (first, second);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
