#!/usr/bin/env bash
# ./build.sh run   installs what is missing, builds and starts the standalone program
# ./build.sh test  installs what is missing, builds and runs every test
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
mode=${1:-}

configure_and_build() {
    local dir=$1 target=$2; shift 2
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs" --target "$target"
}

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
        # The audio hand-over again under ThreadSanitizer.
        configure_and_build build/tsan ostrel_concurrency_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=thread \
            -DOSTREL_BUILD_BENCH=OFF -DOSTREL_BUILD_HOST_TEST=OFF
        (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            ctest --output-on-failure -j "$jobs" -L concurrency)
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
