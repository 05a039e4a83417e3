#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Building blocks shared by the sixteen factory stem synthesizers. Every synthesizer is a pure function of its
// constants, so a file comes out byte-identical every time it is rendered, on any thread.
namespace ostrel::synth
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double pi = 3.1415926535897932384626433832795;

// 32-bit linear congruential generator; each draw advances the state and returns the new state.
struct Lcg
{
    std::uint32_t state;

    explicit Lcg (std::uint32_t seed) noexcept : state (seed) {}

    std::uint32_t draw() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

// Uniform in [-1, 1) and [0, 1) from the top 24 bits of a draw (exact in single precision).
inline float u23 (std::uint32_t r) noexcept { return (float) (r >> 8) * (1.0f / 8388608.0f) - 1.0f; }
inline float u24 (std::uint32_t r) noexcept { return (float) (r >> 8) * (1.0f / 16777216.0f); }

// Constant-power pan gains of p in -1..1.
struct PanGains
{
    float left = 1.0f, right = 0.0f;
};

inline PanGains constantPowerPan (double p) noexcept
{
    const double angle = (std::clamp (p, -1.0, 1.0) + 1.0) * pi / 4.0;
    return { (float) std::cos (angle), (float) std::sin (angle) };
}

// Smoothing coefficient of a one-pole low-pass at fc Hz.
inline double onePoleCoefficient (double fc) noexcept { return 1.0 - std::exp (-twoPi * fc / rate); }

// Trapezoidal state-variable filter; coefficients are set per sample by the caller.
struct Svf
{
    double s1 = 0.0, s2 = 0.0, g = 0.0, a1 = 1.0;
    double band = 0.0, low = 0.0;

    void setup (double fc, double k) noexcept
    {
        g = std::tan (pi * fc / rate);
        a1 = 1.0 / (1.0 + g * (g + k));
    }

    void process (double x) noexcept
    {
        band = a1 * s1 + g * a1 * (x - s2);
        low = s2 + g * band;
        s1 = 2.0 * band - s1;
        s2 = 2.0 * low - s2;
    }
};

// Phase in cycles 0..1, wrapped by one cycle when it reaches 1.
inline void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}

// sin(k x) and cos(k x) for k = 1..N from one sine and cosine, by the Chebyshev recurrence (double precision).
template <size_t N>
struct Harmonics
{
    double sin[N] {}, cos[N] {};

    explicit Harmonics (double x) noexcept
    {
        const double s = std::sin (x), c = std::cos (x);
        sin[0] = s;
        cos[0] = c;
        double sPrev = 0.0, cPrev = 1.0;
        for (size_t k = 1; k < N; ++k)
        {
            sin[k] = 2.0 * c * sin[k - 1] - sPrev;
            cos[k] = 2.0 * c * cos[k - 1] - cPrev;
            sPrev = sin[k - 1];
            cPrev = cos[k - 1];
        }
    }

    // sin (k x + offset) for harmonic k (1-based) and a constant offset given by its sine and cosine.
    double shifted (size_t k, double sinOffset, double cosOffset) const noexcept
    {
        return sin[k - 1] * cosOffset + cos[k - 1] * sinOffset;
    }
};

// exp(-rate * tau) stepped sample by sample from tau = 0.
struct DecayStep
{
    double value = 1.0, factor = 1.0;

    explicit DecayStep (double perSecond) noexcept : factor (std::exp (-perSecond / rate)) {}
    double next() noexcept
    {
        const double v = value;
        value *= factor;
        return v;
    }
};

// Number of samples of an event that fit into the buffer from its start.
inline int clippedLength (int start, int length, int bufferLength) noexcept
{
    return std::max (0, std::min (length, bufferLength - start));
}
} // namespace ostrel::synth
