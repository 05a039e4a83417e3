#include "editor/PluginEditor.h"
#include "editor/panels/StemListPanel.h"
#include "editor/panels/TopBarComponent.h"
#include "editor/panels/WaveformCanvas.h"
#include "editor/panels/cards/ControlCardsPanel.h"
#include "processor/PluginProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace ostrel;

namespace
{
constexpr int faderController = 7;  // the master volume, a fader ramp
constexpr int buttonController = 64; // a stem's mute, pressed and held
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr auto blockTime = std::chrono::microseconds (10667); // 512 frames at 48 kHz
constexpr auto buttonHold = std::chrono::milliseconds (600);
constexpr auto buttonRest = std::chrono::milliseconds (250);

juce::ValueTree mapping (int number, MidiTarget target)
{
    juce::ValueTree map ("Map");
    map.setProperty ("srcKind", MidiSourceKind::ControlChange, nullptr);
    map.setProperty ("channel", 0, nullptr);
    map.setProperty ("number", number, nullptr);
    juce::ValueTree t ("Target");
    t.setProperty ("kind", target.kind, nullptr);
    t.setProperty ("stem", target.stem, nullptr);
    t.setProperty ("sub", target.sub, nullptr);
    map.appendChild (t, nullptr);
    return map;
}

// Twenty mappings: the two the stream drives and eighteen on controllers it never sends, among them the
// canvas's and the rows' learnable controls, so their overlays draw mapped tints and badges.
juce::ValueTree twentyMappings()
{
    juce::ValueTree tree ("MidiMappings");
    tree.appendChild (mapping (faderController, { MidiTargetKind::MasterVolume, -1, 0 }), nullptr);
    tree.appendChild (mapping (buttonController, { MidiTargetKind::StemMute, 0, 0 }), nullptr);
    const MidiTarget others[] = {
        { MidiTargetKind::RegionStart, -1, 0 }, { MidiTargetKind::RegionEnd, -1, 0 },
        { MidiTargetKind::PlayheadPosition, -1, 0 }, { MidiTargetKind::LoopMode, -1, 0 },
        { MidiTargetKind::RandomizeTrigger, -1, 0 }, { MidiTargetKind::StemSolo, 1, 0 },
        { MidiTargetKind::StemSelect, 2, 0 }, { MidiTargetKind::StemMute, 1, 0 },
        { MidiTargetKind::TuningReference, -1, 0 }, { MidiTargetKind::MasterTempo, -1, 0 },
    };
    int number = 20;
    for (const auto& t : others)
        tree.appendChild (mapping (number++, t), nullptr);
    for (int control = 0; control < 8; ++control)
        tree.appendChild (mapping (number++, { MidiTargetKind::StemControl, -1, control }), nullptr);
    return tree;
}

template <typename Panel>
Panel* findPanel (juce::Component& editor)
{
    for (auto* c : editor.getChildren())
        if (auto* p = dynamic_cast<Panel*> (c))
            return p;
    return nullptr;
}
} // namespace

// The editor paints in map mode at 45 Hz, as its timer drives it, while the audio thread streams mapped MIDI
// through processBlock. Under ThreadSanitizer this proves that painting the overlays, the playhead and the grains
// races with nothing the audio thread writes; in any build it proves that the overlays' snapshot keeps the
// engine's lock free enough that no MIDI is lost and the timer copies the mappings at most once per tick.
TEST (MapModePaintConcurrency, PaintingOverlaysWhileMappedMidiStreams)
{
    test::TempFolder folder;
    OstrelAudioProcessor processor;
    processor.clearStems();
    processor.prepareToPlay (sampleRate, blockSize);
    for (int i = 0; i < 8; ++i)
    {
        const auto file = folder.dir.getChildFile ("stem-" + juce::String (i) + ".wav");
        ASSERT_TRUE (test::writeWav (file, *test::makeSine (2, 24000, sampleRate, 110.0 * (i + 2)), sampleRate));
        ASSERT_TRUE (processor.addStemFromFile (file));
    }
    processor.previewPlay = true;
    processor.getStem (0)->grainAmount = 1.0f;
    auto& engine = processor.midiEngine;
    engine.fromValueTree (twentyMappings());
    ASSERT_EQ (engine.getNumMappings(), 20);
    engine.toggleLearnMode();

    std::unique_ptr<juce::AudioProcessorEditor> editorOwner (processor.createEditor());
    auto* editor = dynamic_cast<OstrelAudioProcessorEditor*> (editorOwner.get());
    ASSERT_NE (editor, nullptr);
    editor->stopTimer(); // its steps run below, one per frame
    auto* canvas = findPanel<WaveformCanvas> (*editor);
    auto* stemList = findPanel<StemListPanel> (*editor);
    auto* cards = findPanel<ControlCardsPanel> (*editor);
    auto* topBar = findPanel<TopBarComponent> (*editor);
    ASSERT_TRUE (canvas != nullptr && stemList != nullptr && cards != nullptr && topBar != nullptr);

    const auto paintAll = [&]
    {
        for (juce::Component* panel : { (juce::Component*) canvas, (juce::Component*) stemList, (juce::Component*) cards,
                                        (juce::Component*) topBar })
            (void) panel->createComponentSnapshot (panel->getLocalBounds());
    };
    // The first paint builds the panels' cached layers; that is no part of the steady state measured below.
    static_cast<juce::Timer&> (*editor).timerCallback();
    paintAll();

    const auto copiesBefore = editor->getMidiOverlay().getNumCopies();
    const auto activityBefore = engine.midiActivityCounter.load();
    std::atomic<bool> running { true };
    std::atomic<int> messagesSent { 0 }, faderMisses { 0 }, buttonMisses { 0 }, blocks { 0 };
    std::atomic<int> pressesLanded { 0 }, releasesLanded { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto stem0 = processor.getStem (0);
        const bool mutedAtStart = stem0->muted.load();
        int step = 0;
        bool pressed = false;
        auto next = std::chrono::steady_clock::now();
        auto lastEdge = next - buttonRest;
        while (running.load())
        {
            // A fader ramp up and down, one value a block; the button goes down after a rest and comes up after a
            // hold longer than the 450 ms that make its release count, both timed by the clock the engine reads.
            const int value = std::abs ((step % 254) - 127);
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, faderController, value), 0);
            int sent = 1;
            const auto now = std::chrono::steady_clock::now();
            const bool edge = now - lastEdge >= (pressed ? buttonHold : buttonRest);
            if (edge)
            {
                pressed = ! pressed;
                lastEdge = now;
            }
            if (edge)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (1, buttonController, pressed ? 127 : 0), 1);
                ++sent;
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
            messagesSent += sent;

            // A block whose MIDI waits in the engine for a busy lock lands with the next one; otherwise the
            // fader's value and the button's state are in the processor now.
            if (! engine.hasCarriedMidi())
            {
                if (processor.masterVolume.load() != (float) value / 127.0f * 1.2f)
                    ++faderMisses;
                if (stem0->muted.load() != (pressed != mutedAtStart))
                    ++buttonMisses;
                if (edge)
                    ++(pressed ? pressesLanded : releasesLanded);
            }
            ++step;
            ++blocks;
            // Paced like an audio callback; behind schedule (a slow build) it does not rush to catch up.
            next = std::max (next + blockTime, std::chrono::steady_clock::now());
            std::this_thread::sleep_until (next);
        }
        // Whatever still waits lands with one more block.
        midi.clear();
        processor.processBlock (buffer, midi);
    });

    // The message thread: the editor's timer steps and the paints they ask for, 45 times a second for 3 s (or as
    // often as painting allows: a sanitizer on a loaded machine slows it down, so it goes on until enough ticks
    // and button presses have overlapped the stream; the last limit only keeps a hang from holding the test for
    // ever).
    constexpr int enoughTicks = 8;
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto streamedLongEnough = [&]
    {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed >= std::chrono::seconds (120)
               || (elapsed >= std::chrono::seconds (3) && ticks >= enoughTicks && blocks.load() > 100
                   && pressesLanded.load() >= 2 && releasesLanded.load() >= 2);
    };
    auto nextTick = start;
    while (! streamedLongEnough())
    {
        static_cast<juce::Timer&> (*editor).timerCallback();
        ++ticks;
        paintAll();
        EXPECT_LE (editor->getMidiOverlay().getNumCopies() - copiesBefore, (std::uint64_t) ticks);
        nextTick += std::chrono::microseconds (1000000 / OstrelAudioProcessorEditor::timerHz);
        std::this_thread::sleep_until (nextTick);
    }

    running = false;
    audio.join();
    editorOwner.reset();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GE (ticks, enoughTicks) << "painting is slow under a sanitizer, but it must overlap the stream";
    EXPECT_EQ (faderMisses.load(), 0);
    EXPECT_EQ (buttonMisses.load(), 0);
    EXPECT_GE (pressesLanded.load(), 2) << "presses seen in the processor at their own block";
    EXPECT_GE (releasesLanded.load(), 2) << "releases after a long hold, likewise";
    EXPECT_EQ (engine.lostMidiBlocks.load(), 0u);
    EXPECT_EQ (engine.midiActivityCounter.load() - activityBefore, messagesSent.load())
        << "every message counted once";
}
