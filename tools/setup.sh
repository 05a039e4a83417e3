#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Silt Harbor needs.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libgl-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libxtst-dev  # the VST3 host test clicks in the plug-in's window through XTest
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-22 libclang-rt-22-dev
    # xwininfo: the standalone test looks for its window on the display.
    xvfb xauth x11-utils
    # The source of the faces embedded from resources/fonts, and a sans for the windows JUCE draws itself.
    fonts-dejavu-core
    qtractor  # its plug-in scanner checks the CLAP plug-in
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
