#!/usr/bin/env bash
# Starts the standalone program, checks that it is still running after a few seconds and that its window shows
# the editor at its initial size.
set -u
if [ -z "${DISPLAY:-}" ]; then
    echo "no display; run under xvfb-run" >&2
    exit 1
fi
"$1" &
pid=$!
sleep 6
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "standalone program exited early with $?" >&2
    exit 1
fi
window=$(xwininfo -root -tree | grep '"Silt Harbor"')
kill "$pid"
wait "$pid" 2>/dev/null
echo "standalone program ran for 6 s"
if ! grep -q ' 1160x860+' <<<"$window"; then
    echo "no 1160 x 860 window \"Silt Harbor\" on the display: ${window:-none}" >&2
    exit 1
fi
echo "its window shows the editor: $window"
