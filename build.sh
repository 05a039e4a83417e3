#!/usr/bin/env bash
# ./build.sh run   installs what is missing, builds and starts the standalone program
# ./build.sh test  installs what is missing, builds and runs every test
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
mode=${1:-}

# Builds the space-separated targets in the given build folder.
configure_and_build() {
    local dir=$1 targets=$2; shift 2
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$dir" --parallel "$jobs" --target $targets
}

# Sanitizer reports name functions and lines when a symbolizer is installed.
symbolizer=$(command -v llvm-symbolizer-22 || command -v llvm-symbolizer || true)
symbolize=${symbolizer:+:external_symbolizer_path=$symbolizer}

case "$mode" in
    run)
        tools/setup.sh
        configure_and_build build/release SiltHarbor_Standalone -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF
        exec "build/release/SiltHarbor_artefacts/Release/Standalone/Silt Harbor"
        ;;
    test)
        tools/setup.sh
        configure_and_build build/release all -DCMAKE_BUILD_TYPE=Release
        # Editor tests need a display; tests never see the real home folder (CTest sets HOME per test).
        (cd build/release && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs")
        # The VST3 plug-in and its host test again as a debug build, where both copies of JUCE (the host's and the
        # plug-in's) check their assertions and leaks: the host test fails on any report.
        configure_and_build build/debug ostrel_host_tests -DCMAKE_BUILD_TYPE=Debug -DOSTREL_BUILD_BENCH=OFF
        (cd build/debug && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" -R '^VstHost\.')
        # The audio hand-over and the update service's threads again under ThreadSanitizer.
        configure_and_build build/tsan ostrel_concurrency_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=thread \
            -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_HOST_TEST=OFF
        tsan_suppressions="$PWD/tests/tsan.supp"
        (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$tsan_suppressions" \
            ctest --output-on-failure -j "$jobs" -L concurrency)
        # Editor objects that must not outlive what they edit, under AddressSanitizer: an LFO popover open while a
        # host restores state or closes the editor, update results that arrive after the editor closed, the ADSR
        # card's view buttons that rebuild the card's widgets while their click runs. Only the cases named here run
        # in this build; every editor test runs in the release build above.
        configure_and_build build/asan ostrel_editor_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=address \
            -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_HOST_TEST=OFF
        (cd build/asan && ASAN_OPTIONS="detect_leaks=1$symbolize" xvfb-run -a -s "-screen 0 1920x1080x24" \
            ctest --output-on-failure -j "$jobs" -L editor -R '^(LfoPopover\.|UpdateOverlay\.ResultsAfterTheEditorClosed|RackModuleCardAdsrView\.)')
        # Session state from hosts and snapshot files, fuzzed for a minute under AddressSanitizer. The fuzzer
        # makes its own temporary home folder and seeds the empty corpus folder; what it finds lands in
        # build/fuzz/findings. Inputs may grow to 256 KB, enough for deep nesting and long stem lists; inputs that
        # run faster are scheduled more often, so slow ones (a session full of stems) do not take the whole minute.
        configure_and_build build/fuzz ostrel_state_fuzzer -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
            -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_HOST_TEST=OFF
        rm -rf build/fuzz/corpus
        mkdir -p build/fuzz/corpus build/fuzz/findings
        if ! ASAN_OPTIONS="detect_leaks=1$symbolize" build/fuzz/tests/fuzz/ostrel_state_fuzzer \
            -max_total_time=60 -max_len=262144 -entropic_scale_per_exec_time=1 -timeout=30 -print_final_stats=1 \
            -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus >build/fuzz/fuzz.log 2>&1
        then
            tail -n 100 build/fuzz/fuzz.log
            echo "The state fuzzer failed: its input is in build/fuzz/findings, its log in build/fuzz/fuzz.log" >&2
            exit 1
        fi
        grep -E '^(Done|stat::(number_of_executed_units|peak_rss_mb))' build/fuzz/fuzz.log
        # The audio thread under RealtimeSanitizer: an allocation, lock or blocking call inside processBlock or a
        # stem's process stops the test with a report.
        configure_and_build build/rtsan "ostrel_tests ostrel_realtime_tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DOSTREL_RTSAN=ON -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_HOST_TEST=OFF
        (cd build/rtsan && export RTSAN_OPTIONS="halt_on_error=1$symbolize" &&
            ctest --output-on-failure -j "$jobs" -L realtime &&
            ctest --output-on-failure -j "$jobs" \
                -R '^(StemRender|Fx|AnalogFilter|CreativeNoise|ControlLfo|Midi|Transport|Recorder|NonFiniteAudio)')
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
