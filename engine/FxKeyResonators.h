#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel
{
// Frequencies in Hz of the four notes that Halo Shimmer's resonators ring (root, third, fifth, octave) for a key
// root 0..11 (C..B, clamped), a tuning reference for A and the mode. The root lies between middle C and the B
// above it.
inline std::array<float, 4> keyResonatorTargets (int keyRoot, float tuningHz, bool minor) noexcept
{
    const int r = std::clamp (keyRoot, 0, 11);
    const auto note = [tuningHz] (int semitonesFromA) {
        return (float) (tuningHz * std::pow (2.0, semitonesFromA / 12.0));
    };
    return { note (r - 9), note (minor ? r - 6 : r - 5), note (r - 2), note (r + 3) };
}

// One step of the resonators' glide toward a new key: 22 % of the distance, or a jump from below 20 Hz.
inline float glideResonator (float previousHz, float targetHz) noexcept
{
    return previousHz >= 20.0f ? previousHz + (targetHz - previousHz) * 0.22f : targetHz;
}
} // namespace ostrel
