// Tempo-locked effects of the FX rack: Trance Stepper, Polyrhythm, Micro Stutter, Bouncing Ball, and Pulse Gate
// and Sidechain Pump on the mixed output.
#include "engine/FxRhythmic.h"

#include <algorithm>
#include <cmath>

namespace ostrel::fx
{
namespace
{
    constexpr float stepValues[8] { 0.14f, 0.74f, 0.32f, 0.96f, 0.2f, 0.84f, 0.46f, 0.64f };
    constexpr float tripletAccents[3] { 1.0f, 0.58f, 0.82f };
    constexpr float eighthAccents[4] { 0.96f, 0.5f, 0.8f, 0.62f };

    double fractionOf (double x) noexcept { return x - std::floor (x); }

    // fmod (x, cycle) for x >= 0 and a cycle that is a power of two, to the bit: x / cycle and the product are
    // exact, and so is the difference.
    double remainderOf (double x, double cycle) noexcept { return x - cycle * std::floor (x / cycle); }

    // The filter sweeps: base * 2^(value * log2 span).
    const double stepperSweepOctaves = std::log2 (36.4706);
    const double polySweepOctaves = std::log2 (22.5);

    // Bouncing Ball echo times in seconds: three taps on the left line, three on the right.
    constexpr double bounceSeconds[6] { 0.21, 0.468, 0.602, 0.36, 0.546, 0.642 };

    // Advances a free-running phase and wraps it once at `cycle`.
    void advanceWrapped (double& phase, double increment, double cycle) noexcept
    {
        phase += increment;
        if (phase >= cycle)
            phase -= cycle;
    }

    // Polyrhythm pulse envelope over a step position u (0..1): a short attack, then a decay of the given power.
    float pulseEnvelope (double u, float decayPower) noexcept
    {
        if (u < 0.07)
            return (float) (u / 0.07);
        return std::pow ((float) (1.0 - (u - 0.07) / 0.93), decayPower);
    }

    // Micro Stutter window over the position w (0..1) in a slice: 8 % fades at both ends.
    float sliceWindow (double w) noexcept
    {
        if (w < 0.08)
            return (float) (w / 0.08);
        if (w > 0.92)
            return (float) ((1.0 - w) / 0.08);
        return 1.0f;
    }
} // namespace

void TranceStepper::reset() noexcept
{
    position = 0.0;
    values = { 0.5f, 0.5f };
    coeffs = {};
    for (auto& f : filters)
        f.clear();
}

void TranceStepper::beginBlock (const RackContext& c) noexcept
{
    smoothing = smootherCoefficient (std::max (0.006 * c.sampleRate, 8.0) / c.sampleRate, c.sampleRate);
}

void TranceStepper::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const double sr = c.sampleRate;
    if (c.beatValid)
        position = remainderOf (4.0 * c.beat, 8.0);
    else
        advanceWrapped (position, 4.0 * c.bps / sr, 8.0);

    const int step = (int) position;
    const float targetsLR[2] { stepValues[step & 7], stepValues[(step + 3) & 7] };
    for (int side = 0; side < 2; ++side)
        values[(size_t) side] += (targetsLR[side] - values[(size_t) side]) * smoothing;

    if (c.sampleIndex % 4 == 0)
    {
        for (size_t side = 0; side < 2; ++side)
        {
            const double cutoff = 170.0 * fastExp2 ((double) values[side] * stepperSweepOctaves);
            coeffs[side] = makeSvfCoefficientsFast (cutoff, 0.92 - 0.56 * a, 0.42 * sr, sr);
        }
    }

    float* channels[2] { &left, &right };
    for (size_t side = 0; side < 2; ++side)
    {
        float& x = *channels[side];
        const auto out = filters[side].process (sc ((0.9f * a + 1.0f) * x), coeffs[side]);
        x = (1.15f * out.lowpass + 0.35f * out.bandpass) * a + (1.0f - a) * x;
    }
}

//==============================================================================
void Polyrhythm::reset() noexcept
{
    phase = 0.0;
    coeffs = {};
    for (auto& f : filters)
        f.clear();
}

void Polyrhythm::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    if (c.beatValid)
        phase = remainderOf (c.beat / 2.0, 1.0);
    else
        advanceWrapped (phase, 0.5 * c.bps / c.sampleRate, 1.0);

    const double triplets = 3.0 * phase, eighths = 4.0 * phase;
    const float decayPower = 2.8f * a + 1.6f;
    const float envelopes[2] {
        pulseEnvelope (fractionOf (triplets), decayPower) * tripletAccents[(int) triplets % 3],
        pulseEnvelope (fractionOf (eighths), decayPower) * eighthAccents[(int) eighths % 4]
    };

    if (c.sampleIndex % 4 == 0)
    {
        for (size_t side = 0; side < 2; ++side)
        {
            const double cutoff = 240.0 * fastExp2 ((double) envelopes[side] * polySweepOctaves);
            coeffs[side] = makeSvfCoefficientsFast (cutoff, 0.82, 0.42 * c.sampleRate, c.sampleRate);
        }
    }

    float* channels[2] { &left, &right };
    for (size_t side = 0; side < 2; ++side)
    {
        float& x = *channels[side];
        const float lowpass = filters[side].process (x, coeffs[side]).lowpass;
        x = (1.35f * envelopes[side] + 0.15f) * lowpass * a + (1.0f - a) * x;
    }
}

//==============================================================================
void MicroStutter::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (1.0, sampleRate, 1024));
}

void MicroStutter::reset() noexcept
{
    clearLines (lines);
    write = 0;
    barPhase = 0.0;
    inZone = false;
    slice = 256;
    counter = 0.0;
    readBase = 0;
    run = {};
}

void MicroStutter::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    auto& lineL = lines[0];
    auto& lineR = lines[1];
    const int length = lineL.length;

    // Restarting after a pause: whatever the lines still hold is old audio and must not be repeated.
    if (run.resumes (c.sampleIndex))
    {
        if (run.holdsContent)
        {
            lineL.clear();
            lineR.clear();
        }
        inZone = false;
    }
    run.holdsContent = true;

    lineL[write] = left;
    lineR[write] = right;

    if (c.beatValid)
        barPhase = remainderOf (c.beat / 4.0, 1.0);
    else
        advanceWrapped (barPhase, 0.25 * c.bps / c.sampleRate, 1.0);

    const double halfBar = fractionOf (2.0 * barPhase);
    if (halfBar > 1.0 - (0.56 * a + 0.28))
    {
        if (! inZone)
        {
            inZone = true;
            counter = 0.0;
            static constexpr double sliceBeats[3] { 1.0 / 3.0, 1.0 / 4.0, 1.0 / 8.0 };
            const int samples = (int) (sliceBeats[(int) (8.0 * barPhase) % 3] * c.samplesPerBeat);
            slice = samples <= 255 ? 256 : std::min (samples, length - 16);
            // The slice that repeats is the one written just before the zone.
            readBase = write - slice;
        }

        counter += 1.0;
        if (counter >= (double) slice)
        {
            counter -= (double) slice;
            // Before a new repeat: when the writing would run into the held slice during it, hold the newest
            // slice instead.
            const int ahead = ((readBase - write) % length + length) % length;
            if (ahead < slice + 16)
                readBase = write - slice;
        }

        const double sliceForWindow = slice < 2 ? 1.0 : (double) slice;
        const float window = sliceWindow (counter / sliceForWindow);
        const double readPosition = (double) readBase + counter;
        const float m = std::min (1.15f * a, 1.0f);
        left = lineL.readAt (readPosition) * window * m + left * (1.0f - m);
        right = lineR.readAt (readPosition) * window * m + right * (1.0f - m);
    }
    else
    {
        inZone = false;
    }

    advancePosition (write, length);
}

//==============================================================================
void BouncingBall::prepare (double sampleRate)
{
    CrossFedEcho::prepare (0.68, sampleRate, 1024);
}

void BouncingBall::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (3500.0, c.sampleRate);
    const double maxDelay = (double) (lines[0].length - 8);
    for (size_t k = 0; k < 6; ++k)
        taps[k] = FixedDelayTap::forDelay (std::min (bounceSeconds[k] * c.sampleRate, maxDelay));
}

void BouncingBall::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    beginRun (c.sampleIndex);
    const bool wroteZero = writePair (left, right, 0.26f * a, inputGain (a));

    const auto& lineL = lines[0];
    const auto& lineR = lines[1];
    const auto& t = taps;
    const int w = write;
    const float sumL = 0.72f * t[0].read (lineL, w) + 0.46f * t[1].read (lineL, w) + 0.28f * t[2].read (lineL, w);
    const float sumR = 0.58f * t[3].read (lineR, w) + 0.36f * t[4].read (lineR, w) + 0.21f * t[5].read (lineR, w);
    finishRun (sumL, sumR, coeff, wroteZero);
}

//==============================================================================
void PulseGate::reset() noexcept
{
    phase = 0.0;
}

void PulseGate::beginBlock() noexcept
{
    rotorRunning = false;
    offsetAmount = -1.0f;
}

void PulseGate::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const int pulsesPerBeat = a < 0.35f ? 2 : (a < 0.72f ? 3 : 4);
    const double step = c.bps * pulsesPerBeat / c.sampleRate;
    if (c.beatValid)
        phase = fractionOf (c.beat * pulsesPerBeat);
    else
        advanceWrapped (phase, step, 1.0);

    // Both ways the phase moves by `step` from one sample to the next, as long as the gate ran in the sample
    // before with the same pulse count.
    if (rotorRunning && c.sampleIndex == rotorIndex + 1 && pulsesPerBeat == rotorPulses)
    {
        rotor.setStep (step);
        rotor.advance();
    }
    else
    {
        rotor.restart (phase, step);
        rotorPulses = pulsesPerBeat;
        rotorRunning = true;
    }
    rotorIndex = c.sampleIndex;

    if (a != offsetAmount)
    {
        offsetAmount = a;
        offset = sinCosTwoPi (0.33 * a);
    }
    const auto [sinP, cosP] = rotor.value;
    const double cosRight = cosP * offset.cos - sinP * offset.sin; // cos 2 pi (phase + 0.33 a)

    const float shape = 4.2f * a + 1.2f;
    const auto gate = [shape, a] (double cosPhase) {
        // A rotated cosine can overshoot 1 by a rounding step; the rise never goes below 0.
        const float rise = (float) std::max (0.0, 0.5 - 0.5 * cosPhase);
        return std::pow (rise, shape) * a * 1.25f + (1.0f - a);
    };
    left *= gate (cosP);
    right *= gate (cosRight);
}

//==============================================================================
void SidechainPump::reset() noexcept
{
    phase = 0.0;
}

void SidechainPump::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    if (c.beatValid)
        phase = fractionOf (c.beat);
    else
        advanceWrapped (phase, c.bps / c.sampleRate, 1.0);

    const double p = phase;
    const float curve = p < 0.065 ? (float) (0.5 * cosTwoPi (0.5 * (p / 0.065)) + 0.5)
                                  : (float) fastPow ((p - 0.065) / 0.935, 1.45 * a + 1.35);
    const float depth = 0.94f * a;
    const float gain = depth * curve * 1.22f + (1.0f - depth);
    left *= gain;
    right *= gain;
}
} // namespace ostrel::fx
