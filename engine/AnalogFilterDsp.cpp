#include "engine/AnalogFilterDsp.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr float pi = 3.14159265358979323846f;

struct FilterCoefficients
{
    float k, a1, a2, a3;
};

// Drive, then one trapezoidal state-variable step; returns the mode's output. The states are locals of the caller
// so that the compiler can keep them in registers (the buffers could otherwise alias them).
template <int Mode>
inline float filterSample (float x, float& s1, float& s2, const FilterCoefficients& c, bool driven, float inGain,
                           float outGain) noexcept
{
    if (driven)
        x = analogFilterSoftClip (x * inGain) * outGain;

    const float d = x - s2;
    const float band = c.a1 * s1 + c.a2 * d;
    const float low = s2 + c.a2 * s1 + c.a3 * d;
    s1 = 2.0f * band - s1;
    s2 = 2.0f * low - s2;

    if constexpr (Mode == 0)
        return low;
    else if constexpr (Mode == 1)
        return x - c.k * band - low;
    else
        return std::max (c.k, 0.75f) * band;
}

// Both channels in one loop: their two recursions are independent and overlap in the pipeline.
template <int Mode>
void filterStereo (float* left, float* right, int numSamples, float* ic1, float* ic2, const FilterCoefficients& c,
                   float drive) noexcept
{
    const bool driven = drive > 0.005f;
    const float inGain = 1.0f + 2.2f * drive;
    const float outGain = 1.0f / (1.0f + 0.8f * drive);
    float l1 = ic1[0], l2 = ic2[0], r1 = ic1[1], r2 = ic2[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = filterSample<Mode> (left[i], l1, l2, c, driven, inGain, outGain);
        const float r = filterSample<Mode> (right[i], r1, r2, c, driven, inGain, outGain);
        left[i] = l;
        right[i] = r;
    }

    ic1[0] = l1;
    ic2[0] = l2;
    ic1[1] = r1;
    ic2[1] = r2;
}
} // namespace

float analogFilterCutoffHz (float normalized, double sampleRate) noexcept
{
    const float hz = 20.0f * std::pow (1000.0f, std::clamp (normalized, 0.0f, 1.0f));
    return std::min (hz, 0.45f * (float) sampleRate);
}

float analogFilterDamping (float resonance) noexcept
{
    return 1.4142f - 1.15f * std::pow (std::clamp (resonance, 0.0f, 1.0f), 0.9f);
}

float analogFilterSoftClip (float y) noexcept
{
    if (y < -3.0f)
        return -1.0f;
    if (y > 3.0f)
        return 1.0f;
    const float y2 = y * y;
    return y * (y2 + 27.0f) / (9.0f * y2 + 27.0f);
}

void AnalogFilterDsp::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    reset();
}

void AnalogFilterDsp::reset() noexcept
{
    ic1[0] = ic1[1] = 0.0f;
    ic2[0] = ic2[1] = 0.0f;
}

void AnalogFilterDsp::process (float* left, float* right, int numSamples, bool enabled, int mode, float cutoff,
                               float resonance, float drive) noexcept
{
    if (! enabled || numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    // Wide open low-pass or closed-down high-pass with no resonance or drive would only cost time and
    // round the signal; band-pass always colours it.
    const bool clean = resonance < 0.01f && drive < 0.01f;
    if (clean && ((mode == 0 && cutoff > 0.995f) || (mode == 1 && cutoff < 0.005f)))
        return;

    smoothedCutoff += (cutoff - smoothedCutoff) * 0.18f;

    const float fc = analogFilterCutoffHz (smoothedCutoff, sampleRate);
    const float g = std::tan (pi * fc / (float) sampleRate);

    FilterCoefficients c;
    c.k = analogFilterDamping (resonance);
    c.a1 = 1.0f / (1.0f + g * (g + c.k));
    c.a2 = c.a1 * g;
    c.a3 = c.a2 * g;

    if (mode == 0)
        filterStereo<0> (left, right, numSamples, ic1, ic2, c, drive);
    else if (mode == 1)
        filterStereo<1> (left, right, numSamples, ic1, ic2, c, drive);
    else
        filterStereo<2> (left, right, numSamples, ic1, ic2, c, drive);
}
} // namespace ostrel
