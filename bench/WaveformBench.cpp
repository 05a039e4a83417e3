// Paint costs of the waveform canvas in map mode, at the editor's 1160 x 860 with eight stems, twenty mappings and
// a 24-grain display frame on the selected stem, in ms per call ("ms" counter; "core" is the share of one core it
// takes at 45 Hz):
//   Waveform/MapModeTick   what the timer repaints every tick in map mode below the top bar: the canvas and the
//                          8-row stem list, with the editor's background under them, after the tick's own steps
//   Waveform/Canvas        the canvas alone, warm caches
//   Waveform/CanvasRegion  the canvas alone while a region drag rebuilds its wave layer on every paint
//   Waveform/CanvasGrainsMove  the canvas alone while its 24 grains move and swell as in playback (a new frame,
//                          every dot at a new place and size, each paint)
#include "editor/panels/StemListPanel.h"
#include "editor/panels/WaveformCanvas.h"

#include "EditorBenchSupport.h"

namespace
{
using ostrel::bench::timePaints;

constexpr int benchStems = 8;
constexpr int benchGrains = 24;

struct MapModeEditor
{
    explicit MapModeEditor (benchmark::State& state)
        : processorOwner (ostrel::bench::makeProcessor (state, benchStems)), processor (*processorOwner)
    {
        // Twenty mappings, among them every learnable control of the canvas and the rows' buttons.
        auto& engine = processor.midiEngine;
        {
            const ostrel::MidiMappingEngine::ScopedLock sl (engine);
            const ostrel::MidiTarget targets[] = { { 14, -1, 0 }, { 15, -1, 0 }, { 16, -1, 0 }, { 13, -1, 0 },
                                                   { 26, -1, 0 } };
            int slot = 0;
            const auto add = [&] (int channel, ostrel::MidiTarget target)
            {
                engine.mappings[(size_t) slot] = { true, ostrel::MidiSourceKind::ControlChange, channel, 20 + slot, false,
                                                   target };
                ++slot;
            };
            for (const auto& t : targets)
                add (0, t);
            for (int stem = 0; slot < 20; ++stem)
                for (int kind : { 10, 11, 12 })
                    if (slot < 20)
                        add (3, { kind, stem, 0 });
        }
        ++engine.mappingChangeCounter;
        engine.toggleLearnMode();

        // A published frame with 24 grains spread over the region.
        auto stem = processor.getStem (0);
        for (auto& f : stem->displayFrames)
        {
            f.playheadNorm = 0.42f;
            f.dotCount = benchGrains;
            for (int i = 0; i < benchGrains; ++i)
                f.dots[(size_t) i] = { 0.05f + 0.9f * (float) i / benchGrains, 0.14f + 0.72f * (float) ((i * 7) % 11) / 10.0f,
                                       0.3f + 0.02f * (float) i, 0.2f + 0.8f * (float) ((i * 5) % 9) / 8.0f };
        }

        editor = ostrel::bench::makeEditor (processor);
        for (auto* c : editor->getChildren())
        {
            if (auto* w = dynamic_cast<WaveformCanvas*> (c))
                canvas = w;
            if (auto* s = dynamic_cast<StemListPanel*> (c))
                stemList = s;
        }
        if (canvas == nullptr || stemList == nullptr)
            state.SkipWithError ("the editor has no canvas or stem list");
        // Like the window's backing store on Linux (an opaque window paints into an RGB image).
        image = juce::Image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    }

    // Paints what a repaint of these areas of the editor paints (JUCE keeps the areas apart, not their union).
    void paint (const juce::RectangleList<int>& region)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        editor->paintEntireComponent (g, false);
    }

    std::unique_ptr<OstrelAudioProcessor> processorOwner;
    OstrelAudioProcessor& processor;
    std::unique_ptr<OstrelAudioProcessorEditor> editor;
    WaveformCanvas* canvas = nullptr;
    StemListPanel* stemList = nullptr;
    juce::Image image;
};

void mapModeTick (benchmark::State& state)
{
    MapModeEditor e (state);
    auto& timer = static_cast<juce::Timer&> (*e.editor);
    juce::RectangleList<int> region (e.canvas->getBounds());
    region.add (e.stemList->getBounds());
    e.paint (e.editor->getLocalBounds());
    timePaints (state, [&]
    {
        timer.timerCallback();
        e.paint (region);
    });
}

void canvasAlone (benchmark::State& state)
{
    MapModeEditor e (state);
    e.paint (e.editor->getLocalBounds());
    timePaints (state, [&] { e.paint (e.canvas->getBounds()); });
}

void canvasWhileRegionMoves (benchmark::State& state)
{
    MapModeEditor e (state);
    e.paint (e.editor->getLocalBounds());
    auto stem = e.processor.getStem (0);
    int step = 0;
    timePaints (state, [&] { stem->regionStart = 0.1f + 0.001f * (float) (step++ % 100); },
                [&] { e.paint (e.canvas->getBounds()); });
}
void canvasWhileGrainsMove (benchmark::State& state)
{
    MapModeEditor e (state);
    e.paint (e.editor->getLocalBounds());
    auto stem = e.processor.getStem (0);
    int tick = 0;
    timePaints (state, [&]
    {
        // About what a grain travels and how its window changes between two frames at 45 Hz.
        ++tick;
        for (auto& f : stem->displayFrames)
            for (int i = 0; i < benchGrains; ++i)
            {
                auto& d = f.dots[(size_t) i];
                d.position = std::fmod (0.05f + 0.9f * (float) i / benchGrains + 0.0013f * (float) tick, 1.0f);
                d.amplitude = 0.2f + 0.8f * std::abs (std::sin (0.7f * (float) i + 0.11f * (float) tick));
            }
    },
                [&] { e.paint (e.canvas->getBounds()); });
}
} // namespace

BENCHMARK (mapModeTick)->Name ("Waveform/MapModeTick")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (canvasAlone)->Name ("Waveform/Canvas")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (canvasWhileRegionMoves)->Name ("Waveform/CanvasRegion")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (canvasWhileGrainsMove)->Name ("Waveform/CanvasGrainsMove")->UseManualTime()->Unit (benchmark::kMillisecond);
