#pragma once

#include "engine/StemTypes.h"

#include <array>
#include <cstdint>

namespace ostrel
{
// Voices of a stem's grain cloud; the grains control runs 1..24 of them.
constexpr int maxGrainVoices = 32;

// One grain voice of a stem's cloud: idle (not armed), armed and waiting for its countdown, or playing a grain.
struct GrainVoice
{
    bool active = false;
    bool armed = false;
    double countdown = 0.0;    // samples until the voice starts its next grain
    double position = 0.0;     // fractional sample index of the read head
    double increment = 1.0;    // file samples per output sample, negative when reading backwards
    int age = 0;               // samples since the grain started
    int length = 0;            // samples
    int attackSamples = 0;
    int decaySamples = 0;
    int releaseStart = 0;      // sample of the grain where the release begins
    float attackCurve = 1.35f; // above 1.8 the attack is a power curve, else a raised cosine
    float sustain = 1.0f;
    float gainLeft = 1.0f, gainRight = 1.0f;
    float amplitude = 1.0f;
    float dotY = 0.5f, dotSize = 0.4f;
};

// Tempo divisions of tempo-synced grains, selected by round (9 x grain speed).
extern const std::array<TempoDivision, 10> grainSyncDivisions;

// Number of running voices for the grains control: 1..24.
int grainCountFromAmount (float amount) noexcept;

// How often each voice starts a grain, in Hz: free 0.16..28 Hz, or one per tempo division.
float grainRateHz (float speed, bool synced, float bpm) noexcept;

// Grain length in seconds for the speed and size controls: 0.018..3.5 s.
float grainDurationSeconds (float speed, float size, bool synced, float bpm) noexcept;

// Filter cutoff in Hz for the normalized cutoff control: 20 Hz..20 kHz.
float filterCutoffHz (float cutoff) noexcept;

// The voice's window value at its current age (also drawn as the dot's brightness).
float grainWindow (const GrainVoice& voice) noexcept;

// Four-point Catmull-Rom read at a fractional index; the index is kept inside [1, length - 3] so that all four
// points exist. A channel shorter than 4 samples (or a NaN position) reads 0. Inline: it runs for every voice and
// sample.
inline bool catmullRomPoint (int length, double position, int& index, float& fraction) noexcept
{
    if (length < 4 || position != position)
        return false;
    const double clamped = position < 0.0 ? 0.0 : (position > (double) length ? (double) length : position);
    index = (int) clamped; // floor: never negative here
    index = index < 1 ? 1 : (index > length - 3 ? length - 3 : index);
    const double f = position - (double) index;
    fraction = (float) (f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f));
    return true;
}

inline float catmullRomAt (const float* data, int index, float f) noexcept
{
    const float p0 = data[index - 1], p1 = data[index], p2 = data[index + 1], p3 = data[index + 2];
    return ((((p3 - p0) * 0.5f + (p1 - p2) * 1.5f) * f + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * f
            + (p2 - p0) * 0.5f) * f + p1;
}

inline float readCatmullRom (const float* data, int length, double position) noexcept
{
    int index;
    float f;
    return data != nullptr && catmullRomPoint (length, position, index, f) ? catmullRomAt (data, index, f) : 0.0f;
}

// Both channels at one position; right may equal left for a mono sample.
inline void readCatmullRomStereo (const float* left, const float* right, int length, double position, float& outLeft,
                                  float& outRight) noexcept
{
    int index;
    float f;
    if (left == nullptr || right == nullptr || ! catmullRomPoint (length, position, index, f))
    {
        outLeft = outRight = 0.0f;
        return;
    }
    outLeft = catmullRomAt (left, index, f);
    outRight = right == left ? outLeft : catmullRomAt (right, index, f);
}

// Next draw of the render path's generator, mapped to [0, 1).
inline float nextUnitRandom (std::uint32_t& state) noexcept
{
    return (float) (xorshift32 (state) & 0xFFFFFFu) * (1.0f / 16777216.0f);
}
} // namespace ostrel
