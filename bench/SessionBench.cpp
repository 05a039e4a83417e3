// Real-time factor of the eighteen factory snapshots as a user plays them: the whole processBlock at 48 kHz in
// 512-frame blocks on one thread, the transport running. Each run builds a processor, loads the snapshot, lets it
// play for two seconds (clouds filled, tails up) and then times ten seconds of audio in thread CPU time; the
// figure reported is the median of several runs.
//
// Besides the sessions as they are, two splits show where the time goes: every stem's effects rack off ("racks
// off"), and the grain engine off as well ("grains and racks off", the dry track playing alone).
//
// The "bits" label is a hash of every output sample of the run (warm-up included): two binaries that report the
// same hash for a snapshot rendered the same bits. With OSTREL_BENCH_DUMP set to a folder, each run also writes its
// timed output there as raw floats (left and right block by block), so that two binaries' renders can be compared
// sample by sample.
//
// Also here: the cost of building a processor, which loads snapshot 0 (its stem files already on disk).
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 188;  // two seconds
constexpr int timedBlocks = 938;   // ten seconds

// Runs per figure: 5, or OSTREL_BENCH_REPETITIONS (a quick look at the hashes needs only one).
int repetitions()
{
    const char* text = std::getenv ("OSTREL_BENCH_REPETITIONS");
    const int n = text != nullptr ? std::atoi (text) : 0;
    return n > 0 ? n : 5;
}

enum class Split
{
    asSaved,
    racksOff,
    grainsAndRacksOff
};

const char* splitName (Split split)
{
    switch (split)
    {
        case Split::asSaved:           return "as saved";
        case Split::racksOff:          return "racks off";
        case Split::grainsAndRacksOff: return "grains and racks off";
    }
    return "";
}

const char* splitKey (Split split)
{
    switch (split)
    {
        case Split::asSaved:           return "full";
        case Split::racksOff:          return "racksOff";
        case Split::grainsAndRacksOff: return "grainsAndRacksOff";
    }
    return "";
}

// FNV-1a over the bit patterns of the samples.
void hashSamples (const float* data, size_t count, std::uint64_t& hash)
{
    for (size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        hash = (hash ^ bits) * 1099511628211ull;
    }
}

void hashBlock (const juce::AudioBuffer<float>& buffer, std::uint64_t& hash)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        hashSamples (buffer.getReadPointer (c), (size_t) buffer.getNumSamples(), hash);
}

void factorySession (benchmark::State& state, int snapshot, Split split)
{
    auto processor = std::make_unique<OstrelAudioProcessor>();
    if (! processor->loadFactoryPreset (snapshot))
    {
        state.SkipWithError ("the factory snapshot did not load");
        return;
    }
    processor->prepareToPlay (sampleRate, blockSize);
    for (int i = 0; i < processor->getNumStems(); ++i)
    {
        auto stem = processor->getStem (i);
        if (split != Split::asSaved)
            stem->effectsEnabled = false;
        if (split == Split::grainsAndRacksOff)
            stem->grainEnabled = false;
    }
    processor->previewPlay = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        processor->processBlock (buffer, midi);
        hashBlock (buffer, hash);
    }

    // The timed blocks are kept and hashed afterwards, so that the hash costs no time in the loop.
    std::vector<float> rendered ((size_t) state.max_iterations * 2 * blockSize);
    float* next = rendered.data();
    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        std::memcpy (next, buffer.getReadPointer (0), blockSize * sizeof (float));
        std::memcpy (next + blockSize, buffer.getReadPointer (1), blockSize * sizeof (float));
        next += 2 * blockSize;
    }
    hashSamples (rendered.data(), (size_t) (next - rendered.data()), hash);
    if (const char* folder = std::getenv ("OSTREL_BENCH_DUMP"))
        juce::File (folder)
            .getChildFile (juce::String (splitKey (split)) + "-" + juce::String (snapshot) + ".f32")
            .replaceWithData (rendered.data(), (size_t) (next - rendered.data()) * sizeof (float));

    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
    char hex[17];
    std::snprintf (hex, sizeof (hex), "%016llx", (unsigned long long) hash);
    state.SetLabel (std::string (ostrel::factoryPresets[(size_t) snapshot].name) + ", " + splitName (split)
                    + ", bits " + hex);
}

void registerSessions()
{
    for (const auto split : { Split::asSaved, Split::racksOff, Split::grainsAndRacksOff })
        for (int snapshot = 0; snapshot < ostrel::numFactoryPresets; ++snapshot)
        {
            const std::string name = std::string ("FactorySession/") + splitKey (split) + "/" + std::to_string (snapshot);
            benchmark::RegisterBenchmark (name.c_str(), [snapshot, split] (benchmark::State& state) {
                factorySession (state, snapshot, split);
            })
                ->Iterations (timedBlocks)
                ->Repetitions (repetitions())
                ->ReportAggregatesOnly (true)
                ->Unit (benchmark::kMicrosecond);
        }
}

const int registered = (registerSessions(), 0);

// Building a processor: the update manager, the formats and factory snapshot 0 with its four stems (decoded,
// analysed, prepared). Wall time is what the user waits for at start-up.
void processorConstruction (benchmark::State& state)
{
    { OstrelAudioProcessor warm; } // synthesizes the stem files on the first run of a bench home
    for (auto _ : state)
    {
        auto processor = std::make_unique<OstrelAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);
