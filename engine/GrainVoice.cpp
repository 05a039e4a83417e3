// Grain voices: their tempo divisions, the count, rate and length of the grains, and the grain window.
#include "engine/GrainVoice.h"

#include "engine/GrainWindowMath.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr float pi = 3.14159265358979323846f;

float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }
} // namespace

const std::array<TempoDivision, 10> grainSyncDivisions { {
    { "2 Bar", 8.0 }, { "1 Bar", 4.0 }, { "1/2", 2.0 }, { "1/4D", 1.5 }, { "1/4", 1.0 },
    { "1/8D", 0.75 }, { "1/8", 0.5 }, { "1/8T", 1.0 / 3.0 }, { "1/16", 0.25 }, { "1/32", 0.125 } } };

int grainCountFromAmount (float amount) noexcept
{
    return std::clamp ((int) std::round (clamp01 (amount) * 23.0f) + 1, 1, 24);
}

// At 120 bpm, speed 0.5 rounds 4.5 up to row 5 (1/8D), which gives 2 / 0.75 = 2.67 Hz. Unsynced,
// the same speed gives about 2.1 Hz, because the control is exponential.
float grainRateHz (float speed, bool synced, float bpm) noexcept
{
    const float x = clamp01 (speed);

    if (synced)
    {
        const int row = std::clamp ((int) std::round (9.0f * x), 0, 9);
        const double beats = std::max (grainSyncDivisions[(size_t) row].beats, 0.0625);
        return (float) ((double) std::clamp (bpm, 10.0f, 300.0f) / 60.0 / beats);
    }

    return 0.16f * std::pow (175.0f, x);
}

// The size sets the length as a share of the interval between grains, from 14 percent at 0 to 140
// percent at 1, before the limits apply. At 2 Hz and size 0.5 that is about 0.22 s.
float grainDurationSeconds (float speed, float size, bool synced, float bpm) noexcept
{
    const float rate = std::max (grainRateHz (speed, synced, bpm), 0.1f);
    return std::clamp (std::pow (10.0f, clamp01 (size)) * 0.14f / rate, 0.018f, 3.5f);
}

float filterCutoffHz (float cutoff) noexcept
{
    return 20.0f * std::pow (1000.0f, clamp01 (cutoff));
}

float grainWindow (const GrainVoice& v) noexcept
{
    if (v.length < 2)
        return 0.0f;

    // The stages are tested in time order, so each test relies on the earlier ones having failed.
    if (v.age < v.attackSamples)
    {
        // Clamping t keeps the angle pi * t within the range windowCosine accepts.
        const float t = clamp01 ((float) v.age / (float) std::max (v.attackSamples, 1));
        return v.attackCurve > 1.8f ? windowPower (t, v.attackCurve) : 0.5f - 0.5f * windowCosine (pi * t);
    }

    if (v.decaySamples > 0 && v.age < v.attackSamples + v.decaySamples)
    {
        const float t = clamp01 ((float) (v.age - v.attackSamples) / (float) v.decaySamples);
        const float u = 1.0f - t;
        return v.sustain + (1.0f - v.sustain) * u * u * u;
    }

    if (v.age < v.releaseStart)
        return v.sustain;

    const float t = clamp01 ((float) (v.age - v.releaseStart) / (float) std::max (v.length - v.releaseStart, 1));
    // Both releases start at the sustain level; a high sustain fades along a raised cosine, a
    // lower one drops quickly along a cubic.
    if (v.sustain >= 0.75f)
        return v.sustain * (0.5f * windowCosine (pi * t) + 0.5f);
    const float u = 1.0f - t;
    return v.sustain * u * u * u;
}
} // namespace ostrel
