#!/usr/bin/env bash
# Starts the standalone program in a home folder of its own, checks that it is still running after a few seconds
# and that its window shows the editor at its initial size, ends it with Ctrl+C (SIGINT) and checks that the
# settings file holds the window position. Then starts it without a display, which must fail with a message.
set -u
if [ -z "${DISPLAY:-}" ]; then
    echo "no display; run under xvfb-run" >&2
    exit 1
fi
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Automatic update checks off, so the program never asks the network.
mkdir -p "$home/.config/Ostrel/Silt Harbor"
printf '{"auto_check_updates": false}' >"$home/.config/Ostrel/Silt Harbor/update_state_v1.json"

HOME=$home "$program" &
pid=$!
sleep 6
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "standalone program exited early with $?" >&2
    exit 1
fi
window=$(xwininfo -root -tree | grep '"Silt Harbor"')
kill -INT "$pid"
wait "$pid"
status=$?
echo "standalone program ran for 6 s"
if ! grep -q ' 1160x860+' <<<"$window"; then
    echo "no 1160 x 860 window \"Silt Harbor\" on the display: ${window:-none}" >&2
    exit 1
fi
echo "its window shows the editor: $window"
if [ "$status" -ne 0 ]; then
    echo "after SIGINT the program exited with $status" >&2
    exit 1
fi

settings="$home/.config/Ostrel/Silt Harbor.settings"
if [ ! -f "$settings" ]; then
    echo "no settings file at $settings; the home folder holds:" >&2
    find "$home" -maxdepth 4 >&2
    exit 1
fi
# Where the window was on the display (no window manager under Xvfb, so no frame moves it).
position=$(grep -Eo ' 1160x860\+-?[0-9]+\+-?[0-9]+' <<<"$window" | head -n 1)
x=$(cut -d+ -f2 <<<"$position")
y=$(cut -d+ -f3 <<<"$position")
for pair in "windowX $x" "windowY $y"; do
    set -- $pair
    if ! grep -q "<VALUE name=\"$1\" val=\"$2\"/>" "$settings"; then
        echo "the settings file has no $1 of $2:" >&2
        cat "$settings" >&2
        exit 1
    fi
done
echo "settings file with the window position: $settings"

# A display number with no server behind it.
n=900
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
errors=$(DISPLAY=":$n" HOME=$home timeout 60 "$program" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 1 ] || ! grep -q "no display found" <<<"$errors"; then
    echo "without a display the program exited with $status and said: ${errors:-nothing}" >&2
    exit 1
fi
echo "without a display it says so and exits with 1"
