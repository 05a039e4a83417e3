// Synthesis time of the factory stems: each stem alone (sound only, and sound plus WAV file), and the first-start
// work of producing all sixteen files, serially and on parallel threads.
#include "processor/factory/FactoryStemFiles.h"

#include <benchmark/benchmark.h>

namespace
{
void reportAudioSeconds (benchmark::State& state, double audioSecondsPerIteration)
{
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter (audioSecondsPerIteration * (double) state.iterations(),
                                                              benchmark::Counter::kIsRate);
}

double totalAudioSeconds()
{
    double seconds = 0.0;
    for (int i = 0; i < ostrel::numFactoryStems; ++i)
        seconds += ostrel::getFactoryStemInfo (i).numSamples / 48000.0;
    return seconds;
}

void BM_FactoryStemSound (benchmark::State& state)
{
    const int index = (int) state.range (0);
    for (auto _ : state)
    {
        auto buffer = ostrel::synthesizeFactoryStem (index);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (ostrel::getFactoryStemInfo (index).fileName);
    reportAudioSeconds (state, ostrel::getFactoryStemInfo (index).numSamples / 48000.0);
}
BENCHMARK (BM_FactoryStemSound)->DenseRange (0, ostrel::numFactoryStems - 1)->Unit (benchmark::kMillisecond);

void BM_FactoryStemFile (benchmark::State& state)
{
    const int index = (int) state.range (0);
    const auto& stem = ostrel::getFactoryStemInfo (index);
    const auto file = juce::File::createTempFile (".wav");
    for (auto _ : state)
        stem.render (file);
    file.deleteFile();
    state.SetLabel (stem.fileName);
    reportAudioSeconds (state, stem.numSamples / 48000.0);
}
BENCHMARK (BM_FactoryStemFile)->DenseRange (0, ostrel::numFactoryStems - 1)->Unit (benchmark::kMillisecond);

// All sixteen files into an emptied factory folder, as on a first start. Wall time is what the user waits.
void BM_AllFactoryStemFiles (benchmark::State& state)
{
    const bool parallel = state.range (0) != 0;
    std::vector<int> all;
    for (int i = 0; i < ostrel::numFactoryStems; ++i)
        all.push_back (i);

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto folder = ostrel::getFactoryStemsFolder();
        for (int i = 0; i < ostrel::numFactoryStems; ++i)
            folder.getChildFile (ostrel::getFactoryStemInfo (i).fileName).deleteFile();
        state.ResumeTiming();

        if (parallel)
            ostrel::prepareFactoryStemFiles (all);
        else
            for (const int i : all)
                ostrel::getFactoryStemFile (i);
    }
    state.SetLabel (parallel ? "parallel" : "serial");
    reportAudioSeconds (state, totalAudioSeconds());
}
BENCHMARK (BM_AllFactoryStemFiles)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace
