/*
 * Computes a low-frequency modulation and adds it to a base value. Each active call to modulate
 * advances the phase by frequency times dt, draws new random targets when a cycle ends, evaluates
 * the chosen shape and scales it by the depth. The frequency comes from the tempo or from a
 * free-running curve.
 */
#include "engine/ControlLfo.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
const std::array<TempoDivision, 10> lfoSyncDivisions { {
    { "8 Bar", 32.0 }, { "4 Bar", 16.0 }, { "2 Bar", 8.0 }, { "1 Bar", 4.0 }, { "1/2", 2.0 },
    { "1/4D", 1.5 }, { "1/4", 1.0 }, { "1/8D", 0.75 }, { "1/8", 0.5 }, { "1/16", 0.25 } } };

namespace
{
// 0..1, anything that is not a number taken as 0.
float unitRate (float rate) noexcept
{
    return rate > 0.0f ? std::min (rate, 1.0f) : 0.0f;
}
} // namespace

int lfoSyncRow (float rate) noexcept
{
    const float r = unitRate (rate);
    // Rounds to the nearest of ten rows: a rate of 0.5 gives 4.5, rounded up to row 5, "1/4D".
    return std::clamp ((int) std::lround (9.0f * r), 0, (int) lfoSyncDivisions.size() - 1);
}

double freeLfoFrequencyHz (float rate) noexcept
{
    const float r = unitRate (rate);
    return 0.022222 * std::pow (112.50113, (double) r);
}

double ControlLfo::frequencyHz (float bpm) const noexcept
{
    const float r = rate.load();

    if (sync.load())
    {
        const double beats = std::max (lfoSyncDivisions[(size_t) lfoSyncRow (r)].beats, 0.0625);
        // At 120 bpm, a 4-beat division gives 120 / 60 / 4 = 0.5 Hz.
        return (double) std::clamp (bpm, 10.0f, 300.0f) / 60.0 / beats;
    }

    return freeLfoFrequencyHz (r);
}

float ControlLfo::modulate (float base, double dt, float bpm) noexcept
{
    const float d = depth.load();

    // While inactive the phase stands still, so the cycle later resumes where it stopped.
    if (! enabled.load() || d < 0.001f)
    {
        output.store (0.0f, std::memory_order_relaxed);
        return std::clamp (base, 0.0f, 1.0f);
    }

    phase += frequencyHz (bpm) * dt;

    if (phase >= 1.0)
    {
        float previous = randomNext;
        float newest = randomNext;

        // A long dt can span several cycles; one random value is drawn for each, and the last two
        // become the ends of the current glide.
        while (phase >= 1.0)
        {
            phase -= 1.0;
            previous = newest;
            newest = bipolarFromRandom (xorshift32 (rngState));
        }

        randomPrevious = previous;
        randomNext = newest;
    }

    const double p = phase;
    const int s = shape.load();
    double w;

    if (s <= 0)
        w = std::sin (2.0 * 3.14159265358979323846 * p);
    else if (s == 1)
        w = randomPrevious + (randomNext - randomPrevious) * (p * p * (3.0 - 2.0 * p));
    else if (s == 2)
        w = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
    else
        w = p < 0.92 ? 2.0 * p / 0.92 - 1.0 : 2.0 * (1.0 - (p - 0.92) / 0.08) - 1.0;

    // Full depth swings by 0.5 either way, so a base of 0.5 covers 0 to 1.
    const float out = (float) w * d * 0.5f;
    output.store (out, std::memory_order_relaxed);
    return std::clamp (base + out, 0.0f, 1.0f);
}
} // namespace ostrel
