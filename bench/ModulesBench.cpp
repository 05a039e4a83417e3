// Cost of the analog filter and of each creative noise type on one 512-frame stereo block at 48 kHz.
// The "rtf" counter is the real-time factor: seconds of audio processed per second of CPU time. Denormals are
// flushed as in the processor's block.
#include "engine/AnalogFilterDsp.h"
#include "engine/CreativeNoiseDsp.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// Refilling the block from a fixed source every iteration keeps repeated in-place filtering from decaying into
// denormals; the copy is part of the measured cost.
std::array<float, blockSize> sourceSignal (std::uint32_t seed)
{
    std::array<float, blockSize> x {};
    for (auto& v : x)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = (float) (seed & 0xFFFFFF) / 16777216.0f - 0.5f;
    }
    return x;
}

void setRealTimeFactor (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
}

// Arguments: filter mode (0 low-pass, 1 high-pass, 2 band-pass) and drive (0 off, 1 at 0.5), with resonance.
void analogFilterBlock (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int mode = (int) state.range (0);
    const float drive = state.range (1) != 0 ? 0.5f : 0.0f;
    ostrel::AnalogFilterDsp filter;
    filter.prepare (sampleRate);
    const auto srcL = sourceSignal (1), srcR = sourceSignal (2);
    std::array<float, blockSize> l {}, r {};

    for (auto _ : state)
    {
        std::copy (srcL.begin(), srcL.end(), l.begin());
        std::copy (srcR.begin(), srcR.end(), r.begin());
        filter.process (l.data(), r.data(), blockSize, true, mode, 0.55f, 0.4f, drive);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    setRealTimeFactor (state);
}
BENCHMARK (analogFilterBlock)->ArgNames ({ "mode", "drive" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });

// Argument: noise type (0 Tape, 1 Vinyl, 2 Rain, 3 Static) at the module's default settings, already faded in.
void creativeNoiseBlock (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int type = (int) state.range (0);
    ostrel::CreativeNoiseDsp noise;
    noise.prepare (sampleRate, 0x9E3779B9u, 0x517CC1B7u);
    noise.smoothedLevel = 0.45f;
    std::array<float, blockSize> l {}, r {};

    for (auto _ : state)
    {
        l.fill (0.0f);
        r.fill (0.0f);
        noise.process (l.data(), r.data(), blockSize, true, true, type, 0.45f, 0.38f, 0.68f, 0.22f);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    setRealTimeFactor (state);
}
BENCHMARK (creativeNoiseBlock)->ArgName ("type")->Arg (0)->Arg (1)->Arg (2)->Arg (3);

// A switched-off module after its fade-out: the early return.
void creativeNoiseSilentBlock (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    ostrel::CreativeNoiseDsp noise;
    noise.prepare (sampleRate, 1u, 2u);
    std::array<float, blockSize> l {}, r {};
    for (auto _ : state)
    {
        noise.process (l.data(), r.data(), blockSize, false, true, 1, 0.45f, 0.38f, 0.68f, 0.22f);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
    setRealTimeFactor (state);
}
BENCHMARK (creativeNoiseSilentBlock);
} // namespace
