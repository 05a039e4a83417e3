#!/usr/bin/env bash
# Runs qtractor's plug-in scanner on the built CLAP file with a home folder of its own and checks its report:
# one instrument with no audio input, a stereo output, one note input and no parameters.
set -euo pipefail
scanner=$1 plugin=$2 home=$3

if [ ! -x "$scanner" ]; then
    echo "qtractor's scanner is missing: $scanner (tools/setup.sh installs qtractor)" >&2
    exit 1
fi

rm -rf "$home"
mkdir -p "$home"
# Automatic update checks off, so the plug-in never asks the network.
mkdir -p "$home/.config/Ostrel/Silt Harbor"
printf '{"auto_check_updates": false}' >"$home/.config/Ostrel/Silt Harbor/update_state_v1.json"
set +e
output=$(printf 'CLAP:%s\n' "$plugin" | HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 60 "$scanner")
status=$?
set -e
echo "$output"

if [ "$status" -ne 0 ]; then
    echo "the scanner exited with status $status" >&2
    exit 1
fi
if ! grep -q '^CLAP|Silt Harbor|0:2|1:0|0:0|' <<<"$output"; then
    echo "the scanner did not report the plug-in as expected" >&2
    exit 1
fi
