#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ostrel;

// The audio thread dispatches a steady stream of controllers, notes and wheel moves while the message thread
// learns, edits, saves, loads and remaps the mappings. Under ThreadSanitizer this proves the shared fields are
// atomics or guarded by the engine lock; under a plain build it still catches crashes and torn tables.
TEST (MidiEngineConcurrency, EditingMappingsWhileDispatching)
{
    test::TempFolder folder;
    const auto file = folder.dir.getChildFile ("a.wav");
    ASSERT_TRUE (test::writeWav (file, *test::makeSine (1, 4800, 48000.0, 220.0), 48000.0));

    OstrelAudioProcessor processor;
    processor.clearStems();
    processor.prepareToPlay (48000.0, 256);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (processor.addStemFromFile (file));

    auto& engine = processor.midiEngine;
    engine.toggleLearnMode();

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int step = 0;
        while (running.load())
        {
            midi.clear();
            for (int i = 0; i < 8; ++i)
            {
                const int v = (step * 7 + i * 13) % 128;
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 3, i, v), i);
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) (1 + v % 127)), i);
            }
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (step * 97) % 16384), 9);
            processor.processBlock (buffer, midi);
            ++step;
            blocks.fetch_add (1);
        }
    });

    juce::Random rng (77);
    const auto deadline = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const int stem = rng.nextInt (4) - 1;
        const MidiTarget target { 1 + rng.nextInt (31), stem, rng.nextInt (7) };
        MidiMapping found;

        switch (rng.nextInt (10))
        {
            case 0: engine.armLearnTarget (target); break;
            case 1: engine.removeMapping (target, rng.nextInt (3)); break;
            case 2: engine.findMapping (target, rng.nextInt (3), found); break;
            case 3: engine.toggleInverted (target, rng.nextInt (3)); break;
            case 4: engine.fromValueTree (engine.toValueTree()); break;
            case 5: engine.setChannelFilter (rng.nextInt (3)); break;
            case 6: processor.moveStem (rng.nextInt (3), rng.nextInt (3)); break;
            case 7:
                if (processor.getNumStems() < 6)
                    processor.duplicateStem (0);
                else
                    processor.removeStem (rng.nextInt (processor.getNumStems()));
                break;
            case 8: if (rng.nextInt (20) == 0) engine.clearAllMappings(); break;
            default: (void) engine.getNumMappings(); (void) engine.getLearnTarget(); (void) engine.isLearnArmed(); break;
        }
        processor.cancelPendingUpdate();
    }

    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (engine.midiActivityCounter.load(), 0);

    // Every stored mapping still addresses a stem that exists (or the selected one).
    const int stems = processor.getNumStems();
    const MidiMappingEngine::ScopedLock sl (engine);
    for (const auto& m : engine.mappings)
    {
        if (m.enabled)
        {
            EXPECT_LT (m.target.stem, stems);
        }
    }
}
