#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace ostrel;

namespace
{
// Every number of every "Stem" tree (its attributes, effect slots and LFOs) set to the given value, and every
// LFO switched on, so each control is modulated by whatever the value does.
juce::MemoryBlock hostileState (OstrelAudioProcessor& p, double value)
{
    static const juce::StringArray switches { "path", "id", "muted", "soloed", "pitchEnabled", "grainEnabled",
                                              "grainTempoSync", "movementEnabled", "effectsEnabled",
                                              "envelopeEnabled", "filterEnabled", "noiseEnabled", "noiseBypassFx",
                                              "collapsed", "enabled", "sync" };

    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    auto state = juce::ValueTree::fromXml (*xml);

    const std::function<void (juce::ValueTree)> poison = [&] (juce::ValueTree tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            // Attributes read from XML are text: every one that reads as a number is replaced, switches aside
            // (the stems stay audible and their LFOs on).
            const auto text = tree[name].toString();
            if (! switches.contains (name.toString()) && text.isNotEmpty() && text.containsOnly ("0123456789.-+e"))
                tree.setProperty (name, value, nullptr);
        }
        for (auto child : tree)
            poison (child);
    };

    auto stems = state.getChildWithName ("Stems");
    for (auto stem : stems)
    {
        auto lfos = stem.getChildWithName ("TrackLFOs");
        lfos.removeAllChildren (nullptr);
        for (int id = 0; id < numStemControls; ++id)
        {
            juce::ValueTree lfo ("LFO");
            lfo.setProperty ("id", juce::String (id), nullptr);
            lfo.setProperty ("enabled", true, nullptr);
            lfo.setProperty ("sync", id % 2 == 0, nullptr);
            lfo.setProperty ("shape", id % 4, nullptr);
            lfo.setProperty ("rate", 0.5, nullptr);
            lfo.setProperty ("depth", 0.5, nullptr);
            lfos.appendChild (lfo, nullptr);
        }
        poison (stem);
    }

    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), out);
    return out;
}
} // namespace

// Hosts may hand over state on another thread while the audio thread renders. Whatever numbers the state holds
// (beyond float range, huge but finite, the largest negative), the stems are rebuilt and re-read while blocks
// run, and every output sample stays finite. Run again under ThreadSanitizer by the test command.
TEST (HostileStateConcurrency, StatesSetWhileRenderingKeepTheOutputFinite)
{
    test::TempFolder folder;
    const auto file = folder.dir.getChildFile ("a.wav");
    ASSERT_TRUE (test::writeWav (file, *test::makeSine (2, 24000, 48000.0, 220.0), 48000.0));

    OstrelAudioProcessor processor;
    processor.clearStems();
    processor.prepareToPlay (48000.0, 256);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (processor.addStemFromFile (file));
    processor.previewPlay = true; // plays without a host transport

    const double values[] { 1.0e308, -1.0e308, 3.0e38, -3.0e38, 1.0e39, std::numeric_limits<double>::max() };
    std::vector<juce::MemoryBlock> states;
    for (const double v : values)
        states.push_back (hostileState (processor, v));
    const auto sane = [&]
    {
        juce::MemoryBlock b;
        processor.getStateInformation (b);
        return b;
    }();

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        badSamples.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    int applied = 0;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto& state = applied % 3 == 2 ? sane : states[(size_t) applied % states.size()];
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ++applied;
    }

    running = false;
    audio.join();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (applied, (int) states.size());
    EXPECT_EQ (processor.getNumStems(), 2);
}

// A restored stem reaches the audio thread with its stored settings already applied: a session of muted stems,
// restored again and again while blocks run, never sounds for a moment at the stems' default settings.
TEST (HostileStateConcurrency, RestoredStemsAreNeverHeardHalfApplied)
{
    test::TempFolder folder;
    const auto file = folder.dir.getChildFile ("a.wav");
    ASSERT_TRUE (test::writeWav (file, *test::makeSine (2, 24000, 48000.0, 220.0), 48000.0));

    OstrelAudioProcessor processor;
    processor.clearStems();
    processor.prepareToPlay (48000.0, 64);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (processor.addStemFromFile (file));
        processor.getStem (i)->muted = true;
    }
    juce::MemoryBlock mutedSession;
    processor.getStateInformation (mutedSession);
    processor.previewPlay = true;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> loudBlocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        while (running.load())
        {
            processor.processBlock (buffer, midi);
            if (buffer.getMagnitude (0, 64) != 0.0f)
                loudBlocks.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    for (int round = 0; round < 150; ++round)
        processor.setStateInformation (mutedSession.getData(), (int) mutedSession.getSize());

    running = false;
    audio.join();

    EXPECT_EQ (loudBlocks.load(), 0);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (processor.getNumStems(), 3);
}
