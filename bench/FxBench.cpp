// Real-time factor of the FX rack of one stem at 48 kHz in 512-frame blocks: each effect alone at amount 0.7,
// and full chains of eight slots. The "rtf" counter is audio seconds rendered per second of CPU time.
// FxRack/... is the rack as it runs; FxRackFull/... the same with skipping silent effects switched off, so that
// every effect runs in full (the reference the tests compare against).

#include "engine/FxRackDsp.h"
#include "engine/FxTypes.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace
{
using namespace ostrel;

constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

void runRack (benchmark::State& state, const std::vector<FxSlot>& slots, bool skipSilent)
{
    FxRackDsp rack;
    rack.prepare (benchRate, benchBlock);
    rack.setSkipSilentEffects (skipSilent);

    // A second of noise, replayed block by block; the rack works in place, so each block starts from a copy.
    juce::Random random (7);
    std::vector<float> sourceL ((size_t) benchRate), sourceR ((size_t) benchRate);
    for (size_t i = 0; i < sourceL.size(); ++i)
    {
        sourceL[i] = 0.4f * (2.0f * random.nextFloat() - 1.0f);
        sourceR[i] = 0.4f * (2.0f * random.nextFloat() - 1.0f);
    }
    std::vector<float> left (benchBlock), right (benchBlock);
    size_t offset = 0;
    double beat = 0.0;
    const double beatsPerBlock = benchBlock * (120.0 / 60.0) / benchRate;

    auto block = [&]
    {
        std::copy_n (sourceL.begin() + (long) offset, benchBlock, left.begin());
        std::copy_n (sourceR.begin() + (long) offset, benchBlock, right.begin());
        offset = offset + 2 * benchBlock <= sourceL.size() ? offset + benchBlock : 0;
        rack.process (left.data(), right.data(), benchBlock, true, slots.data(), (int) slots.size(), 0, 440.0f, false,
                      120.0f, beat, true);
        beat += beatsPerBlock;
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    };

    // Let the amounts reach their targets before timing.
    for (int i = 0; i < 200; ++i)
        block();

    for (auto _ : state)
        block();

    state.counters["rtf"] = benchmark::Counter ((double) benchBlock / benchRate, benchmark::Counter::kIsIterationInvariantRate);
}

void registerRackBenchmarks (const char* prefix, bool skipSilent)
{
    for (int type = 0; type < numFxTypes; ++type)
    {
        const std::string name = std::string (prefix) + getEffectTypeInfo (type).name;
        benchmark::RegisterBenchmark (name.c_str(), [type, skipSilent] (benchmark::State& state) {
            runRack (state, { { type, 0.7f } }, skipSilent);
        });
    }

    // Eight slots: the heaviest space and pitch effects together, and a mixed chain.
    const std::vector<FxSlot> spaceChain { { FxType::Blossom, 0.7f }, { FxType::Mist, 0.7f }, { FxType::Drift, 0.7f },
                                           { FxType::HaloShimmer, 0.7f }, { FxType::FreezePad, 0.7f },
                                           { FxType::Crystals, 0.7f }, { FxType::NebulaCloud, 0.7f },
                                           { FxType::HarmonicBloom, 0.7f } };
    const std::vector<FxSlot> mixedChain { { FxType::WornTape, 0.7f }, { FxType::Ensemble, 0.7f },
                                           { FxType::PrismPhaser, 0.7f }, { FxType::TranceStepper, 0.7f },
                                           { FxType::SubAbyss, 0.7f }, { FxType::BouncingBall, 0.7f },
                                           { FxType::PulseGate, 0.7f }, { FxType::Blossom, 0.7f } };
    const std::string p (prefix);
    benchmark::RegisterBenchmark ((p + "Chain8/Space").c_str(), [spaceChain, skipSilent] (benchmark::State& state) {
        runRack (state, spaceChain, skipSilent);
    });
    benchmark::RegisterBenchmark ((p + "Chain8/Mixed").c_str(), [mixedChain, skipSilent] (benchmark::State& state) {
        runRack (state, mixedChain, skipSilent);
    });
    benchmark::RegisterBenchmark ((p + "Idle").c_str(), [skipSilent] (benchmark::State& state) {
        runRack (state, { { FxType::Noir, 0.0f } }, skipSilent);
    });
}

void registerBenchmarks()
{
    registerRackBenchmarks ("FxRack/", true);
    registerRackBenchmarks ("FxRackFull/", false);
}

const int registered = (registerBenchmarks(), 0);
} // namespace
