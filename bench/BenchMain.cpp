// The one main of ostrel_bench: every other file under bench/ only registers benchmarks (no BENCHMARK_MAIN).
#include "tests/NoNetwork.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "processor/CreateFolder.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    ostrel::test::keepUpdateServiceOffTheNetwork();

    // Benchmarks that build processors must not write into the real home folder.
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ostrel-bench-home");
    ostrel::createFolder (home);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
