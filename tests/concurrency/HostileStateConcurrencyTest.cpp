#include "processor/PluginProcessor.h"

#include "TestHelpers.h"
#include "concurrency/RenderingThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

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

// A processor prepared for blocks of the given size, playing the given number of stems of a short sine.
std::unique_ptr<OstrelAudioProcessor> playingProcessor (const juce::File& folder, int stems, int blockSize)
{
    const auto file = folder.getChildFile ("a.wav");
    EXPECT_TRUE (test::writeWav (file, *test::makeSine (2, 24000, 48000.0, 220.0), 48000.0));
    auto p = std::make_unique<OstrelAudioProcessor>();
    p->clearStems();
    p->prepareToPlay (48000.0, blockSize);
    for (int i = 0; i < stems; ++i)
        EXPECT_TRUE (p->addStemFromFile (file));
    p->previewPlay = true; // plays without a host transport
    return p;
}
} // namespace

// Hosts may hand over state on another thread while the audio thread renders. Whatever numbers the state holds
// (beyond float range, huge but finite, the largest negative), the stems are rebuilt and re-read while blocks
// run, and every output sample stays finite. Run again under ThreadSanitizer by the test command.
TEST (HostileStateConcurrency, StatesSetWhileRenderingKeepTheOutputFinite)
{
    test::TempFolder folder;
    auto owner = playingProcessor (folder.dir, 2, 256);
    auto& processor = *owner;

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

    test::RenderingThread audio (processor, 256);
    // Two seconds of restores, and in any case every hostile state twice (with a sane one after every two) while
    // blocks run: a loaded machine, or ThreadSanitizer, may take longer than that. The last limit only keeps a hung
    // render from holding the test for ever.
    const auto start = juce::Time::getMillisecondCounter();
    const int enoughRestores = 3 * (int) states.size();
    const auto enough = [&] (int appliedSoFar)
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed >= 120000
               || (elapsed >= 2000 && appliedSoFar >= enoughRestores && audio.blocks.load() > 50);
    };
    int applied = 0;
    while (! enough (applied))
    {
        const auto& state = applied % 3 == 2 ? sane : states[(size_t) (applied - applied / 3) % states.size()];
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ++applied;
    }

    audio.stop();

    EXPECT_EQ (audio.nonFiniteSamples.load(), 0);
    EXPECT_GT (audio.blocks.load(), 50);
    EXPECT_GE (applied, enoughRestores);
    EXPECT_EQ (processor.getNumStems(), 2);
}

// A restored stem reaches the audio thread with its stored settings already applied: a session of muted stems,
// restored again and again while blocks run, never sounds for a moment at the stems' default settings.
TEST (HostileStateConcurrency, RestoredStemsAreNeverHeardHalfApplied)
{
    test::TempFolder folder;
    auto owner = playingProcessor (folder.dir, 3, 64);
    auto& processor = *owner;
    for (int i = 0; i < 3; ++i)
        processor.getStem (i)->muted = true;
    juce::MemoryBlock mutedSession;
    processor.getStateInformation (mutedSession);

    std::atomic<int> loudBlocks { 0 };
    test::RenderingThread audio (processor, 64, [&] (const juce::AudioBuffer<float>& block)
                                 {
                                     if (block.getMagnitude (0, block.getNumSamples()) != 0.0f)
                                         loudBlocks.fetch_add (1);
                                 });
    for (int round = 0; round < 150; ++round)
        processor.setStateInformation (mutedSession.getData(), (int) mutedSession.getSize());
    audio.stop();

    EXPECT_EQ (loudBlocks.load(), 0);
    EXPECT_GT (audio.blocks.load(), 50);
    EXPECT_EQ (processor.getNumStems(), 3);
}
