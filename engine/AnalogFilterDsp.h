#pragma once

#include "engine/Realtime.h"

namespace ostrel
{
// Stereo trapezoidal state-variable filter (low-pass, high-pass, band-pass) with a saturating drive in front,
// run once per block on a stem's wet signal. Coefficients are computed per block, the cutoff is smoothed per block.
class AnalogFilterDsp
{
public:
    // Sets the rate and clears the integrators; the smoothed cutoff stays.
    void prepare (double newSampleRate) noexcept;
    // Clears the integrators (playback reset).
    void reset() noexcept;
    // Filters both channels in place. mode 0 low-pass, 1 high-pass, anything else band-pass; cutoff, resonance and
    // drive are normalized 0..1. A disabled filter, or one whose settings are transparent, leaves everything alone.
    void process (float* left, float* right, int numSamples, bool enabled, int mode,
                  float cutoff, float resonance, float drive) noexcept OSTREL_NONBLOCKING;

    double sampleRate = 48000.0;
    float smoothedCutoff = 1.0f;
    float ic1[2] {}; // integrator states, left and right
    float ic2[2] {};
};

// Cutoff in Hz of a normalized cutoff: 20 x 1000^value (value clamped to 0..1), at most 0.45 x the sample rate.
float analogFilterCutoffHz (float normalized, double sampleRate) noexcept;
// Damping k of a resonance 0..1: 1.4142 with none down to 0.2642 at full resonance.
float analogFilterDamping (float resonance) noexcept;
// Rational tanh approximation used by the drive: bounded to -1..1, reaching the bounds at +-3.
float analogFilterSoftClip (float y) noexcept;
} // namespace ostrel
