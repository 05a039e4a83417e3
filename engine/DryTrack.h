#pragma once

#include "engine/StemTypes.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
// Envelope times of the dry track: lo + (hi - lo) * clamp (x, 0, 1)^2.1 seconds.
inline float curvedTimeSeconds (float x, float lo, float hi) noexcept
{
    return lo + (hi - lo) * std::pow (std::clamp (x, 0.0f, 1.0f), 2.1f);
}

// The dry envelope's level t seconds after it started: the attack curve, the decay towards the sustain level,
// then the sustain level.
inline double dryEnvelopeTarget (double t, double attack, double decay, double sustain) noexcept
{
    if (t < attack)
        return std::pow (std::clamp (t / std::max (attack, 0.001), 0.0, 1.0), 2.2);
    const double td = t - attack;
    if (td < decay)
    {
        const double u = 1.0 - std::clamp (td / std::max (decay, 0.005), 0.0, 1.0);
        return sustain + (1.0 - sustain) * u * u * u;
    }
    return sustain;
}

// The release into the region edge the head moves towards: within `release` seconds of it the target falls
// along a smoothstep. `distance` is in file samples, `fileRate` the file's rate (at least 1).
inline void applyDryRelease (double& target, double distance, double fileRate, double release) noexcept
{
    const double d = distance / fileRate;
    if (d < release)
    {
        const double x = std::clamp (d / release, 0.0, 1.0);
        target *= x * x * (3.0 - 2.0 * x);
    }
}

// One sample of playhead movement in the region s..e (width e - s) for every loop mode but Random: Forward and
// Reverse move by `increment` and wrap, Pendulum moves with `direction` and turns at the edges (flipping it), and
// Freeze holds the playhead inside the region. False, with nothing changed, for Random, which the caller handles.
inline bool scanPlayhead (double& ph, float& direction, int loopMode, double s, double e, double width,
                          double increment) noexcept
{
    switch (loopMode)
    {
        case LoopMode::Forward:
            ph += increment;
            if (ph > e)
                ph = s + std::fmod (ph - s, width);
            else if (ph < s)
                ph = e - std::fmod (s - ph, width);
            return true;

        case LoopMode::Reverse:
            ph -= increment;
            if (ph < s)
                ph = e - std::fmod (s - ph, width);
            return true;

        case LoopMode::Pendulum:
            ph += direction * increment;
            if (ph >= e)
            {
                ph = e;
                direction = -1.0f;
            }
            else if (ph <= s)
            {
                ph = s;
                direction = 1.0f;
            }
            return true;

        case LoopMode::Random:
            return false;

        default: // freeze
            ph = std::clamp (ph, s, e);
            return true;
    }
}

// One sample of auto-pan: every 8th sample the pan phase moves on by `phaseStep` and the equal-power gains follow
// it (both 1 for a depth of 0.002 or less).
inline void stepAutoPanGains (int& countdown, double& phase, float& left, float& right, float depth,
                              double phaseStep) noexcept
{
    if (--countdown > 0)
        return;
    countdown = 8;

    if (depth > 0.002f)
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr float sqrt2 = 1.41421356237309504880f;
        phase += phaseStep;
        if (phase > 2.0 * pi)
            phase -= 2.0 * pi;
        const double angle = (1.0 + depth * std::sin (phase)) * pi * 0.25;
        left = sqrt2 * (float) std::cos (angle);
        right = sqrt2 * (float) std::sin (angle);
    }
    else
    {
        left = right = 1.0f;
    }
}

// Moves the dry read position on by `step` file samples in the region lo..hi (span = hi - lo) by the loop mode:
// Reverse wraps at the start, Pendulum turns at either edge (flipping `direction`), the others wrap at the end.
// True when the position wrapped or turned.
inline bool advanceDryPosition (double& pos, float& direction, double step, int loopMode, double lo, double hi,
                                double span) noexcept
{
    pos += step;
    if (loopMode == LoopMode::Reverse)
    {
        if (pos <= lo)
        {
            pos = hi - std::fmod (lo - pos, span);
            return true;
        }
    }
    else if (loopMode == LoopMode::Pendulum)
    {
        if (pos >= hi)
        {
            pos = hi;
            direction = -1.0f;
            return true;
        }
        if (pos <= lo)
        {
            pos = lo;
            direction = 1.0f;
            return true;
        }
    }
    else if (pos >= hi)
    {
        pos = lo + std::fmod (pos - lo, span);
        return true;
    }
    return false;
}

// The envelope restarts on every pass through the region: from its start, and from 0 after an audible attack.
inline void restartDryEnvelope (double& time, float& level, int& stage, bool audible, double attack) noexcept
{
    time = 0.0;
    if (audible)
    {
        if (attack > 0.015)
            level = 0.0f;
        stage = 1;
    }
}

// Gain of the short fades at the region edges lo..hi, `edgeFade` file samples long (none for 2 or less).
inline float dryEdgeGain (double pos, double lo, double hi, double edgeFade) noexcept
{
    if (edgeFade > 2.0)
    {
        if (pos - lo < edgeFade)
            return (float) ((pos - lo) / edgeFade);
        if (hi - pos < edgeFade)
            return (float) ((hi - pos) / edgeFade);
    }
    return 1.0f;
}

// Equal-power crossfade, `crossfade` of the way (0..1), from the reading at the position before a jump to the
// new reading in left and right.
inline void blendDryCrossfade (float& left, float& right, float fromLeft, float fromRight, float crossfade) noexcept
{
    const float a = crossfade * (float) 3.14159265358979323846 * 0.5f;
    const float c = std::cos (a), sn = std::sin (a);
    left = c * fromLeft + sn * left;
    right = c * fromRight + sn * right;
}

// One sample of the gate and the envelope while the dry track is silent: the gate closes, a releasing envelope
// (stage 4) fades out and ends, any other stage drops to 0.
inline void releaseDryEnvelope (float& gate, float& level, int& stage, float gateCoeff, float releaseCoeff) noexcept
{
    gate += (0.0f - gate) * gateCoeff;
    if (stage == 4)
    {
        level *= releaseCoeff;
        if (level < 0.0002f)
        {
            level = 0.0f;
            stage = 0;
        }
    }
    else
    {
        level = 0.0f;
    }
}
} // namespace ostrel
