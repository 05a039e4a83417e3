#!/usr/bin/env bash
# Starts the standalone program and checks that it is still running after a few seconds.
set -u
if [ -z "${DISPLAY:-}" ]; then
    echo "no display; run under xvfb-run" >&2
    exit 1
fi
"$1" &
pid=$!
sleep 6
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "standalone program ran for 6 s"
    exit 0
fi
wait "$pid"
echo "standalone program exited early with $?" >&2
exit 1
