// Tempo-locked effects of the FX rack: Trance Stepper, Polyrhythm, Micro Stutter, Bouncing Ball, and Pulse Gate
// and Sidechain Pump on the mixed output. An effect with a beat phase takes it from the beat clock while the clock
// is valid and otherwise advances its own phase at the tempo.
#include "engine/FxRackDsp.h"

#include "engine/FxFastMath.h"

#include <algorithm>
#include <cmath>

namespace ostrel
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

void FxRackDsp::beginRhythmicBlock() noexcept
{
    stepperSmoothing = fx::smootherCoefficient (std::max (0.006 * sampleRate, 8.0) / sampleRate, sampleRate);
    bounceCoeff = fx::onePoleCoefficient (3500.0, sampleRate);
    const double maxDelay = (double) (bounceLines[0].length - 8);
    for (size_t k = 0; k < 6; ++k)
        bounceTaps[k] = fx::FixedDelayTap::forDelay (std::min (bounceSeconds[k] * sampleRate, maxDelay));

    pulseRotorRunning = false;
    pulseOffsetAmount = -1.0f;

    beginContinuity();
}

void FxRackDsp::processTranceStepper (float& left, float& right, float a) noexcept
{
    if (beatValid)
        stepperPosition = remainderOf (4.0 * beat, 8.0);
    else
        advanceWrapped (stepperPosition, 4.0 * bps / sampleRate, 8.0);

    const int step = (int) stepperPosition;
    const float targetsLR[2] { stepValues[step & 7], stepValues[(step + 3) & 7] };
    for (int side = 0; side < 2; ++side)
        stepperValues[(size_t) side] += (targetsLR[side] - stepperValues[(size_t) side]) * stepperSmoothing;

    if (sampleIndex % 4 == 0)
    {
        for (size_t side = 0; side < 2; ++side)
        {
            const double cutoff = 170.0 * fx::fastExp2 ((double) stepperValues[side] * stepperSweepOctaves);
            stepperCoeffs[side] = fx::makeSvfCoefficientsFast (cutoff, 0.92 - 0.56 * a, 0.42 * sampleRate, sampleRate);
        }
    }

    float* channels[2] { &left, &right };
    for (size_t side = 0; side < 2; ++side)
    {
        float& x = *channels[side];
        const auto out = stepperFilters[side].process (fx::sc ((0.9f * a + 1.0f) * x), stepperCoeffs[side]);
        x = (1.15f * out.lowpass + 0.35f * out.bandpass) * a + (1.0f - a) * x;
    }
}

void FxRackDsp::processPolyrhythm (float& left, float& right, float a) noexcept
{
    if (beatValid)
        polyPhase = remainderOf (beat / 2.0, 1.0);
    else
        advanceWrapped (polyPhase, 0.5 * bps / sampleRate, 1.0);

    const double triplets = 3.0 * polyPhase, eighths = 4.0 * polyPhase;
    const float decayPower = 2.8f * a + 1.6f;
    const float envelopes[2] {
        pulseEnvelope (fractionOf (triplets), decayPower) * tripletAccents[(int) triplets % 3],
        pulseEnvelope (fractionOf (eighths), decayPower) * eighthAccents[(int) eighths % 4]
    };

    if (sampleIndex % 4 == 0)
    {
        for (size_t side = 0; side < 2; ++side)
        {
            const double cutoff = 240.0 * fx::fastExp2 ((double) envelopes[side] * polySweepOctaves);
            polyCoeffs[side] = fx::makeSvfCoefficientsFast (cutoff, 0.82, 0.42 * sampleRate, sampleRate);
        }
    }

    float* channels[2] { &left, &right };
    for (size_t side = 0; side < 2; ++side)
    {
        float& x = *channels[side];
        const float lowpass = polyFilters[side].process (x, polyCoeffs[side]).lowpass;
        x = (1.35f * envelopes[side] + 0.15f) * lowpass * a + (1.0f - a) * x;
    }
}

void FxRackDsp::processMicroStutter (float& left, float& right, float a) noexcept
{
    auto& lineL = stutterLines[0];
    auto& lineR = stutterLines[1];
    const int length = lineL.length;

    // Restarting after a pause: whatever the lines still hold is old audio and must not be repeated.
    if (stutterRun.resumes (sampleIndex))
    {
        if (stutterRun.holdsContent)
        {
            lineL.clear();
            lineR.clear();
        }
        stutterInZone = false;
    }
    stutterRun.holdsContent = true;

    lineL[stutterWrite] = left;
    lineR[stutterWrite] = right;

    if (beatValid)
        stutterBarPhase = remainderOf (beat / 4.0, 1.0);
    else
        advanceWrapped (stutterBarPhase, 0.25 * bps / sampleRate, 1.0);

    const double halfBar = fractionOf (2.0 * stutterBarPhase);
    if (halfBar > 1.0 - (0.56 * a + 0.28))
    {
        if (! stutterInZone)
        {
            stutterInZone = true;
            stutterCounter = 0.0;
            static constexpr double sliceBeats[3] { 1.0 / 3.0, 1.0 / 4.0, 1.0 / 8.0 };
            const int slice = (int) (sliceBeats[(int) (8.0 * stutterBarPhase) % 3] * samplesPerBeat);
            stutterSlice = slice <= 255 ? 256 : std::min (slice, length - 16);
            // The slice that repeats is the one written just before the zone.
            stutterReadBase = stutterWrite - stutterSlice;
        }

        stutterCounter += 1.0;
        if (stutterCounter >= (double) stutterSlice)
        {
            stutterCounter -= (double) stutterSlice;
            // Before a new repeat: when the writing would run into the held slice during it, hold the newest
            // slice instead.
            const int ahead = ((stutterReadBase - stutterWrite) % length + length) % length;
            if (ahead < stutterSlice + 16)
                stutterReadBase = stutterWrite - stutterSlice;
        }

        const double sliceForWindow = stutterSlice < 2 ? 1.0 : (double) stutterSlice;
        const float window = sliceWindow (stutterCounter / sliceForWindow);
        const double readPosition = (double) stutterReadBase + stutterCounter;
        const float m = std::min (1.15f * a, 1.0f);
        left = lineL.readAt (readPosition) * window * m + left * (1.0f - m);
        right = lineR.readAt (readPosition) * window * m + right * (1.0f - m);
    }
    else
    {
        stutterInZone = false;
    }

    fx::advancePosition (stutterWrite, length);
}

void FxRackDsp::processBouncingBall (float& left, float& right, float a) noexcept
{
    auto& lineL = bounceLines[0];
    auto& lineR = bounceLines[1];
    // Clearing lines that hold only zeros changes nothing.
    if (bounceRun.resumes (sampleIndex) && bounceRun.holdsContent && ! bounceSilence.silent())
    {
        lineL.clear();
        lineR.clear();
        bounceOut = {};
        bounceSilence.markSilent();
    }
    bounceRun.holdsContent = true;

    const float gain = a > 0.001f ? 0.9f : 0.0f;
    fx::advancePositionBy (bounceWrite, bounceSilence.takePending(), lineL.length);

    lineL[bounceWrite] = fx::flushDenormal (fx::sc (0.26f * a * bounceOut[1] + gain * left));
    lineR[bounceWrite] = fx::flushDenormal (fx::sc (0.26f * a * bounceOut[0] + gain * right));
    const bool wroteZero = lineL[bounceWrite] == 0.0f && lineR[bounceWrite] == 0.0f;

    const auto& t = bounceTaps;
    const int w = bounceWrite;
    const float sumL = 0.72f * t[0].read (lineL, w) + 0.46f * t[1].read (lineL, w) + 0.28f * t[2].read (lineL, w);
    const float sumR = 0.58f * t[3].read (lineR, w) + 0.36f * t[4].read (lineR, w) + 0.21f * t[5].read (lineR, w);
    fx::advancePosition (bounceWrite, lineL.length);

    bounceOut[0] = fx::flushDenormal (fx::onePole (bounceOut[0], sumL, bounceCoeff));
    bounceOut[1] = fx::flushDenormal (fx::onePole (bounceOut[1], sumR, bounceCoeff));
    bounceSilence.noteRun (wroteZero && bounceOut[0] == 0.0f && bounceOut[1] == 0.0f);
}

void FxRackDsp::processPulseGate (float& left, float& right, float a) noexcept
{
    const int pulsesPerBeat = a < 0.35f ? 2 : (a < 0.72f ? 3 : 4);
    const double step = bps * pulsesPerBeat / sampleRate;
    if (beatValid)
        pulsePhase = fractionOf (beat * pulsesPerBeat);
    else
        advanceWrapped (pulsePhase, step, 1.0);

    // Both ways the phase moves by `step` from one sample to the next, as long as the gate ran in the sample
    // before with the same pulse count.
    if (pulseRotorRunning && sampleIndex == pulseRotorIndex + 1 && pulsesPerBeat == pulseRotorPulses)
    {
        pulseRotor.setStep (step);
        pulseRotor.advance();
    }
    else
    {
        pulseRotor.restart (pulsePhase, step);
        pulseRotorPulses = pulsesPerBeat;
        pulseRotorRunning = true;
    }
    pulseRotorIndex = sampleIndex;

    if (a != pulseOffsetAmount)
    {
        pulseOffsetAmount = a;
        pulseOffset = fx::sinCosTwoPi (0.33 * a);
    }
    const auto [sinP, cosP] = pulseRotor.value;
    const double cosRight = cosP * pulseOffset.cos - sinP * pulseOffset.sin; // cos 2 pi (phase + 0.33 a)

    const float shape = 4.2f * a + 1.2f;
    const auto gate = [shape, a] (double cosPhase) {
        // A rotated cosine can overshoot 1 by a rounding step; the rise never goes below 0.
        const float rise = (float) std::max (0.0, 0.5 - 0.5 * cosPhase);
        return std::pow (rise, shape) * a * 1.25f + (1.0f - a);
    };
    left *= gate (cosP);
    right *= gate (cosRight);
}

void FxRackDsp::processSidechainPump (float& left, float& right, float a) noexcept
{
    if (beatValid)
        pumpPhase = fractionOf (beat);
    else
        advanceWrapped (pumpPhase, bps / sampleRate, 1.0);

    const double p = pumpPhase;
    const float curve = p < 0.065 ? (float) (0.5 * fx::cosTwoPi (0.5 * (p / 0.065)) + 0.5)
                                  : (float) fx::fastPow ((p - 0.065) / 0.935, 1.45 * a + 1.35);
    const float depth = 0.94f * a;
    const float gain = depth * curve * 1.22f + (1.0f - depth);
    left *= gain;
    right *= gain;
}
} // namespace ostrel
