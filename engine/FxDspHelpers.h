#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Small signal-processing building blocks shared by every effect of the FX rack.
namespace ostrel::fx
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double pi = 3.1415926535897932384626433832795;

// Soft clip: a smooth saturation that reaches +-1 at +-3 and stays there.
inline float sc (float x) noexcept
{
    if (x <= -3.0f)
        return -1.0f;
    if (x >= 3.0f)
        return 1.0f;
    const float x2 = x * x;
    return (x2 + 27.0f) * x / (9.0f * x2 + 27.0f);
}

// Values this small are set to zero so that decaying feedback never reaches denormal floats.
inline float flushDenormal (float x) noexcept
{
    return std::abs (x) < 1.0e-20f ? 0.0f : x;
}

inline void flushDenormal (float& x, float& y) noexcept
{
    x = flushDenormal (x);
    y = flushDenormal (y);
}

// Coefficient of a one-pole lowpass at `hz`.
inline float onePoleCoefficient (double hz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * hz / sampleRate));
}

// Coefficient of a one-pole smoother with time constant `seconds`.
inline float smootherCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// One step of a one-pole lowpass; the state is also the output.
inline float onePole (float& state, float x, float coefficient) noexcept
{
    state += (x - state) * coefficient;
    return state;
}

// Trapezoidal state-variable filter.
struct SvfCoefficients
{
    float c1 = 1.0f, c2 = 0.0f, c3 = 0.0f;
};

// Coefficients at `hz` (limited to `capHz`) with damping `damping`.
inline SvfCoefficients makeSvfCoefficients (double hz, double damping, double capHz, double sampleRate) noexcept
{
    const double g = std::tan (pi * std::min (hz, capHz) / sampleRate);
    const double c1 = 1.0 / (1.0 + g * (g + damping));
    const double c2 = g * c1;
    return { (float) c1, (float) c2, (float) (g * c2) };
}

struct SvfOutput
{
    float bandpass, lowpass;
};

struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    SvfOutput process (float x, const SvfCoefficients& c) noexcept
    {
        const float e = x - s2;
        const float bp = c.c1 * s1 + c.c2 * e;
        const float lp = s2 + c.c2 * s1 + c.c3 * e;
        s1 = flushDenormal (2.0f * bp - s1);
        s2 = flushDenormal (2.0f * lp - s2);
        return { bp, lp };
    }

    void clear() noexcept { s1 = s2 = 0.0f; }
};

// Advances a circular write position by one sample.
inline void advancePosition (int& position, int length) noexcept
{
    if (++position >= length)
        position = 0;
}

// A circular delay line. Its memory is sized on the message thread; reads and writes never allocate.
struct FxDelayLine
{
    std::vector<float> buffer;
    int length = 0;

    // Sizes the line to `samples` (reusing memory where it suffices) and clears it. Message thread.
    void setLength (int samples)
    {
        buffer.resize ((size_t) std::max (samples, 1));
        length = (int) buffer.size();
        clear();
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
    bool empty() const noexcept { return length <= 0; }

    float& operator[] (int index) noexcept { return buffer[(size_t) index]; }
    float operator[] (int index) const noexcept { return buffer[(size_t) index]; }

    // Linear interpolation at an absolute position; any position is wrapped into the line.
    float readAt (double position) const noexcept
    {
        const double len = (double) length;
        if (position < 0.0)
        {
            position += len;
            if (position < 0.0)
                position = std::fmod (position, len) + len;
        }
        else if (position >= len)
        {
            position = std::fmod (position, len);
        }
        int i = (int) position;
        if (i >= length) // rounding at the wrap
            i = 0;
        const float frac = (float) (position - (double) i);
        const int next = i + 1 >= length ? 0 : i + 1;
        const float a = buffer[(size_t) i];
        return a + (buffer[(size_t) next] - a) * frac;
    }

    // Linear interpolation `delay` samples behind `writePosition`.
    float read (int writePosition, double delay) const noexcept
    {
        return readAt ((double) writePosition - delay);
    }
};

// Crossfading two-tap reader with phase `phase` (0..1): tap A reads at `phase`, tap B half a cycle later; each
// tap is silent where its read point jumps. `readTap` maps a tap phase to a sample.
template <typename ReadTap>
inline float crossfadeTwoTap (double phase, ReadTap&& readTap) noexcept
{
    double phaseB = phase + 0.5;
    if (phaseB >= 1.0)
        phaseB -= 1.0;
    const float w = (float) (0.5 - 0.5 * std::cos (twoPi * phase));
    return w * readTap (phase) + (1.0f - w) * readTap (phaseB);
}

// Adds `increment` to a phase in cycles and wraps it once at 1.
inline void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}

// Moves a circular position on by `count` samples at once (count >= 0).
inline void advancePositionBy (int& position, int count, int length) noexcept
{
    if (count > 0 && length > 0)
        position = (int) (((long long) position + count) % length);
}

// Knows when an effect's delay lines and filter states hold nothing but zeros, so that the effect can skip the
// samples in which its work would only move zeros around. Every run of the effect writes one value into each of
// its lines and advances their positions by one; a run that writes only zeros and leaves every filter state at
// zero extends the zero run. Once the zero run reaches the length of the effect's longest line, every cell has
// been overwritten with zero.
struct SilenceTracker
{
    int zeroRun = 0;
    int longestLine = 0;
    int pendingAdvance = 0; // skipped samples whose position advance is still owed

    bool silent() const noexcept { return zeroRun >= longestLine; }
    void markSilent() noexcept { zeroRun = longestLine; }
    void noteRun (bool onlyZeros) noexcept { zeroRun = onlyZeros ? std::min (zeroRun + 1, longestLine) : 0; }

    // A sample skipped while silent: the effect owes its lines one position advance.
    void noteSkip() noexcept { ++pendingAdvance; }

    // Returns the owed advance and clears it.
    int takePending() noexcept
    {
        const int n = pendingAdvance;
        pendingAdvance = 0;
        return n;
    }

    // After the effect's lines and states have been cleared.
    void reset() noexcept
    {
        pendingAdvance = 0;
        markSilent();
    }
};

// Delay-line length in samples for `seconds` at `sampleRate`, rounded and raised to `minimum`.
inline int delayLengthSamples (double seconds, double sampleRate, int minimum) noexcept
{
    return std::max ((int) std::lround (seconds * sampleRate), minimum);
}
} // namespace ostrel::fx
