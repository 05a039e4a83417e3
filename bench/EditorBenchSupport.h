#pragma once

// What the editor's paint benchmarks share: a processor with synthesized stems, its editor with the timer
// stopped, and timing of paints in ms per call ("ms") and as the share of one core at 45 Hz ("core").
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include "BenchStems.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace ostrel::bench
{
inline constexpr double ticksPerSecond = 45.0;

inline std::unique_ptr<OstrelAudioProcessor> makeProcessor (benchmark::State& state, int stems)
{
    auto processor = std::make_unique<OstrelAudioProcessor>();
    processor->clearStems();
    processor->prepareToPlay (48000.0, 512);
    for (int i = 0; i < stems; ++i)
        if (! processor->addStemFromFile (sineStemFile ("editor-bench-stem-" + juce::String (i) + ".wav", 48000,
                                                        110.0 * (i + 2), 0.0, 0.4f)))
            state.SkipWithError ("stem file could not be loaded");
    processor->setSelectedStem (0);
    return processor;
}

inline std::unique_ptr<OstrelAudioProcessorEditor> makeEditor (OstrelAudioProcessor& processor)
{
    std::unique_ptr<OstrelAudioProcessorEditor> editor (dynamic_cast<OstrelAudioProcessorEditor*> (processor.createEditor()));
    editor->stopTimer();
    return editor;
}

// Times `paint` per iteration (after an untimed `setup`).
template <typename Setup, typename Paint>
void timePaints (benchmark::State& state, Setup&& setup, Paint&& paint)
{
    double total = 0.0;
    for (auto _ : state)
    {
        setup();
        const auto start = std::chrono::steady_clock::now();
        paint();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double> (end - start).count();
        state.SetIterationTime (seconds);
        total += seconds;
    }
    const double perCall = total / (double) std::max<benchmark::IterationCount> (state.iterations(), 1);
    state.counters["ms"] = perCall * 1000.0;
    state.counters["core"] = perCall * ticksPerSecond;
}

template <typename Paint>
void timePaints (benchmark::State& state, Paint&& paint)
{
    timePaints (state, [] {}, std::forward<Paint> (paint));
}

inline void paintRegion (juce::Component& c, juce::Image& image, juce::Rectangle<int> region)
{
    juce::Graphics g (image);
    g.reduceClipRegion (region);
    c.paintEntireComponent (g, false);
}
} // namespace ostrel::bench
