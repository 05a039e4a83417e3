// Real-time factor of the whole audio callback: processBlock at 48 kHz in 512-frame blocks with 1, 4 and 8 stems
// of a 10 s stereo sine, grains at their default density and at 24 grains, each rendered with the block-wise loop
// and with the stems' sample-by-sample reference loop (reference:1, the loop the block-wise one replaced). The
// "rtf" counter is audio seconds rendered per CPU second.
#include "processor/PluginProcessor.h"

#include "BenchStems.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void processBlockRealTime (benchmark::State& state)
{
    const int stems = (int) state.range (0);
    const bool fullCloud = state.range (1) != 0;
    const bool referenceLoop = state.range (2) != 0;
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;

    auto processor = std::make_unique<OstrelAudioProcessor>();
    processor->clearStems();
    processor->prepareToPlay (sampleRate, blockSize);
    const auto file = ostrel::bench::sineStemFile ("render-bench-sine.wav", 480000, 220.0, 110.0, 0.5f);
    for (int i = 0; i < stems; ++i)
        if (! processor->addStemFromFile (file))
            state.SkipWithError ("stem file could not be loaded");
    for (int i = 0; i < processor->getNumStems(); ++i)
    {
        if (fullCloud)
            processor->getStem (i)->grainAmount = 1.0f;
        processor->getStem (i)->referenceRenderLoop = referenceLoop;
    }
    processor->previewPlay = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i) // let the clouds fill
        processor->processBlock (buffer, midi);

    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
    state.SetLabel (std::to_string (stems) + (stems == 1 ? " stem, " : " stems, ")
                    + (fullCloud ? "24 grains" : "default grains")
                    + (referenceLoop ? ", sample-by-sample loop" : ", block-wise loop"));
}
} // namespace

BENCHMARK (processBlockRealTime)
    ->ArgsProduct ({ { 1, 4, 8 }, { 0, 1 }, { 0, 1 } })
    ->ArgNames ({ "stems", "grains24", "reference" })
    ->Unit (benchmark::kMicrosecond);
