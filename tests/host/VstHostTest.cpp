#include "../PluginTestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <functional>

namespace juce
{
// JUCE's message dispatch on Linux: one pending message (or none) per call.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

namespace
{
// Dispatches the host's messages (which run the plug-in's too) until the condition holds; false on timeout.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if ((juce::int32) (juce::Time::getMillisecondCounter() - end) >= 0)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

juce::Point<int> sizeOf (const juce::Component& c)
{
    return { c.getWidth(), c.getHeight() };
}

// Neither JUCE (here or in the plug-in) installs an X error handler outside JUCE applications; without one, the
// first window on a bare Xvfb ends the process over a harmless error.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// The host opens the plug-in's editor in its own window, resizes it past both limits and closes it.
TEST (VstHost, OpensResizesAndClosesTheEditor)
{
    Host host;
    auto plugin = host.load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (sizeOf (*window), juce::Point<int> (1160, 860));

    window->setTopLeftPosition (0, 0);
    window->addToDesktop (0);
    window->setVisible (true);
    pumpFor (300);
    ASSERT_NE (window->getPeer(), nullptr);
    // The plug-in's own window is embedded in the host's.
    EXPECT_GT (window->getNumChildComponents(), 0);

    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    const Case cases[] = { { 800, 600, 980, 720 }, { 2500, 2000, 1920, 1440 }, { 1000, 900, 1000, 900 }, { 1160, 860, 1160, 860 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        window->setSize (c.w, c.h);
        EXPECT_TRUE (pumpUntil ([&] { return sizeOf (*window) == juce::Point<int> (c.expectedW, c.expectedH); }, 2000))
            << window->getWidth() << " x " << window->getHeight();
        pumpFor (100);
    }

    window.reset();
    pumpFor (200);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    plugin->releaseResources();
    plugin.reset();
    pumpFor (100);
}

int main (int argc, char** argv)
{
    ostrel::test::useHomeWithoutUpdateChecks();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
