// Real-time factor of Blossom's reverb tank alone at 48 kHz, fed noise in stretches of 128 samples as the rack's
// steady passes feed it: on four lanes, and on eight where the processor has AVX (the rack takes the widest).

#include "engine/FxSpace.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace
{
using namespace ostrel;

constexpr double benchRate = 48000.0;
constexpr int stretchesPerBlock = 4; // a 512-frame block

void runTank (benchmark::State& state, bool wideLanes)
{
    if (wideLanes && ! fx::avxAvailable())
    {
        state.SkipWithError ("no AVX on this processor");
        return;
    }
    fx::BlossomTank tank;
    tank.prepare (benchRate);
    tank.reset();
    tank.wideLanes = wideLanes;
    fx::RackContext context;
    context.sampleRate = benchRate;

    // A few seconds of noise pairs, replayed; the tank diffuses its input in place, so each stretch copies it.
    juce::Random random (5);
    constexpr size_t sourceStretches = 1024;
    std::vector<std::array<std::array<float, fx::passLength>, 2>> source (sourceStretches);
    for (auto& stretch : source)
        for (auto& side : stretch)
            for (auto& x : side)
                x = 0.4f * (2.0f * random.nextFloat() - 1.0f);

    std::array<std::array<float, fx::passLength>, 2> in {}, outs {};
    std::array<float, fx::passLength> energies {};
    size_t next = 0;
    auto block = [&]
    {
        tank.beginBlock (context);
        tank.tail.run.beginBlock (true);
        for (int s = 0; s < stretchesPerBlock; ++s)
        {
            in = source[next];
            next = (next + 1) % sourceStretches;
            tank.runStretch (in, s * fx::passLength, fx::passLength, 0.6f, outs, energies);
            benchmark::DoNotOptimize (outs.data());
        }
    };
    for (int i = 0; i < 100; ++i)
        block();

    for (auto _ : state)
        block();

    state.counters["rtf"] = benchmark::Counter ((double) (stretchesPerBlock * fx::passLength) / benchRate,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark ("FxTank/fourLanes", [] (benchmark::State& state) { runTank (state, false); });
    benchmark::RegisterBenchmark ("FxTank/eightLanes", [] (benchmark::State& state) { runTank (state, true); });
}

const int registered = (registerBenchmarks(), 0);
} // namespace
