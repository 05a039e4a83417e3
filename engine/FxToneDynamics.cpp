/*
 * Runs four stereo effects in place, one pair of samples at a time, at the amount a. They share a
 * calling pattern: reset restores the starting state, beginBlock derives coefficients from the
 * sample rate, and process uses both. Since reset leaves the coefficients alone, beginBlock has to
 * run before the first process and after a change of sample rate; Worn Tape also needs prepare
 * first, which sizes its delay lines. Filter states, phases and the write position carry over
 * between blocks, while the rotors restart from the phases. Noir can also take a whole stretch,
 * with the work of process reordered.
 */
#include "engine/FxToneDynamics.h"

#include "engine/FxSimd.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Dusk Swell, Worn Tape, Noir and Cinema Reel: the first four effects of the rack's chain.
namespace ostrel::fx
{
void DuskSwell::reset() noexcept
{
    follower = 0.0f;
    gain = 1.0f;
    phase = 0.0;
    rotorRunning = false;
}

void DuskSwell::beginBlock (const RackContext& c) noexcept
{
    attackCoeff = smootherCoefficient (0.002, c.sampleRate);
    releaseCoeff = smootherCoefficient (0.22, c.sampleRate);
    // Both cached terms contain the sample rate, so they are rebuilt even when the amount has not
    // moved since the last block.
    termsAmount = -1.0f;
    rotorRunning = false;
}

void DuskSwell::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    if (a != termsAmount)
    {
        const double sr = c.sampleRate;
        termsAmount = a;
        // The time constant of the recovery grows from 0.2 s at a = 0 to 1.8 s at a = 1.
        recovery = (float) std::exp (-1.0 / ((1.6 * a + 0.2) * sr));
        phaseStep = (0.22 * a + 0.18) / sr;
    }

    // Envelope follower: fast attack, slow release.
    const float u = 0.5f * (std::abs (left) + std::abs (right));
    // The transient test needs the level from before this sample, as the updated follower would
    // hide part of the jump. At a = 1 a level 0.0072 above it cuts the gain to a tenth, and does
    // so again for each further sample that still exceeds the follower by that much.
    const float previous = follower;
    follower += (u - follower) * (follower < u ? attackCoeff : releaseCoeff);
    follower = flushDenormal (follower);

    // A transient ducks the swell, which then breathes back to unity.
    if (u > (1.1f - 0.7f * a) * 0.018f + previous)
        gain *= 1.0f - 0.9f * a;
    const float r = recovery;
    // Closes the share 1 - r of the gap to unity, so the gain rises towards 1 without passing it.
    gain = (1.0f - r) * (1.0f - gain) + gain;

    // The phase keeps moving alongside the rotor, so the restart in the next block continues from
    // the right place and the rotor's rounding errors end with the block.
    advancePhase (phase, phaseStep);
    if (rotorRunning)
    {
        rotor.setStep (phaseStep);
        rotor.advance();
    }
    else
    {
        rotor.restart (phase, phaseStep);
        rotorRunning = true;
    }
    // A rotated cosine can overshoot 1 by a rounding step; the base never goes below 0.
    const float t = (float) fastPow (std::max (0.0, 0.5 - 0.5 * rotor.value.cos), 1.4);

    // Crossfades the dry signal with the ducked tremolo. At a = 0.5 and gain = 1 the factor swings
    // between about 0.87 (t = 0) and 1.125 (t = 1).
    const float g = (1.0f - (1.0f - t) * 0.82f * a) * gain * a * 1.25f + (1.0f - a);
    left *= g;
    right *= g;
}

//==============================================================================
void WornTape::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.075, sampleRate, 256));
}

void WornTape::reset() noexcept
{
    clearLines (lines);
    write = 0;
    phases = { 0.0, 1.3, 0.7, 0.4 };
    rotorsRunning = false;
    tone = {};
}

// The tone cutoff falls from 12 kHz at toneAmount 0 through about 4.2 kHz at 0.5 to 1.5 kHz at 1.
// The cap of 0.44 times the sample rate keeps it below half the sample rate.
void WornTape::beginBlock (const RackContext& c, double toneAmount) noexcept
{
    const double sr = c.sampleRate;
    // The first three rates move the read position, the last one times the dropouts.
    static constexpr double rates[4] { 0.52, 1.18, 5.1, 0.37 };
    for (size_t k = 0; k < 4; ++k)
        steps[k] = rates[k] / sr;
    rotorsRunning = false;

    // The tone follows the amount once per block.
    toneCoeff = onePoleCoefficient (std::min (12000.0 * std::pow (0.125, toneAmount), 0.44 * sr), sr);
}

void WornTape::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const double sr = c.sampleRate;

    const float drive = 1.8f * a + 1.0f;
    const float makeup = 1.0f / (0.5f * a + 1.0f);
    lines[0][write] = sc (drive * left) * makeup;
    lines[1][write] = sc (drive * right) * makeup;

    for (size_t k = 0; k < 4; ++k)
    {
        advancePhase (phases[k], steps[k]);
        if (rotorsRunning)
            rotors[k].advance();
        else
            rotors[k].restart (phases[k], steps[k]);
    }
    rotorsRunning = true;

    const double wobble = 0.78 * rotors[0].value.sin + 0.22 * rotors[1].value.sin + 0.06 * rotors[2].value.sin;
    // The sweep widens with the amount: at a = 1 and wobble = 0 the delay is 4 + 0.5 * 2.1 = 5.05
    // ms, while near a = 0 it stays close to 4 ms.
    const double ms = 4.0 + (0.5 + 0.5 * wobble) * (0.7 * a + 0.3) * a * 2.1;
    const double msToSamples = 0.001 * sr;
    // At most 6.5 ms behind: well inside the 75 ms lines.
    const float readL = lines[0].readWithin (write, ms * msToSamples);
    const float readR = lines[1].readWithin (write, (ms + 0.35 * a) * msToSamples);
    // Moves on only after both reads, which count back from the sample just written. One index
    // serves both lines, so they must keep equal lengths.
    advancePosition (write, lines[0].length);

    const float toneL = flushDenormal (onePole (tone[0], readL, toneCoeff));
    const float toneR = flushDenormal (onePole (tone[1], readR, toneCoeff));
    tone = { toneL, toneR };

    // The tenth power keeps the dropouts short: at a = 1 the level falls to 0.48 at the peak, but
    // lift = 0.5 takes off only about 0.05 percent.
    const double lift = 0.5 * rotors[3].value.sin + 0.5;
    const double lift2 = lift * lift;
    const double lift8 = (lift2 * lift2) * (lift2 * lift2);
    const float dip = 1.0f - (float) (lift8 * lift2) * 0.52f * a; // lift^10

    // The dry signal is gone from a = 0.61 upwards; beyond that the amount only changes drive,
    // wobble and dropouts here, besides the tone set per block.
    const float w = std::min (1.65f * a, 1.0f);
    left = ((1.0f - w) * left + w * toneL) * dip;
    right = ((1.0f - w) * right + w * toneR) * dip;
}

//==============================================================================
void Noir::reset() noexcept
{
    for (auto& side : stages)
        side.fill (0.0f);
}

// The cutoff falls from 16 kHz at toneAmount 0 through about 1.45 kHz at 0.5 to 260 Hz at 1. The
// inner power makes it drop faster at small amounts.
void Noir::beginBlock (const RackContext& c, double toneAmount) noexcept
{
    const double sr = c.sampleRate;
    coeff = onePoleCoefficient (std::min (16000.0 * std::pow (0.01625, std::pow (toneAmount, 0.78)), 0.44 * sr), sr);
}

void Noir::process (float& left, float& right, float a, const RackContext&) noexcept
{
    const float drive = 3.2f * a + 1.0f;
    const float makeup = 1.15f / (0.85f * a + 1.0f);
    // The bias has opposite signs left and right, so equal inputs are shaped differently on the
    // two sides.
    float x[2] { sc (drive * left + 0.06f * a) * makeup, sc (drive * right - 0.06f * a) * makeup };

    for (size_t ch = 0; ch < 2; ++ch)
        for (auto& stage : stages[ch])
            x[ch] = stage = flushDenormal (onePole (stage, x[ch], coeff));

    left += (1.18f * x[0] - left) * a;
    right += (1.18f * x[1] - right) * a;
}

// The first loop works in fours and reads up to the next multiple of 4, so a count of 5 touches
// samples 0 to 7. The rounded-up count must therefore fit into passLength; samples from count on
// are not written back.
void Noir::processStretch (std::array<std::array<float, passLength>, 2>& signal, int count, float a,
                           const RackContext&) noexcept
{
    // As process sample by sample: the saturation of every sample first, then the four lowpass stages of both
    // sides sample by sample, then the mix.
    const auto n = (size_t) count;
    const float drive = 3.2f * a + 1.0f;
    const float makeup = 1.15f / (0.85f * a + 1.0f);
    const Float4 driveGain = Float4::fill (drive), makeupGain = Float4::fill (makeup), bias = Float4::fill (0.06f * a);
    for (size_t k = 0; k < n; k += 4)
    {
        ((driveGain * Float4::load (&signal[0][k]) + bias).softClip() * makeupGain).store (&stretch.driven[0][k]);
        ((driveGain * Float4::load (&signal[1][k]) - bias).softClip() * makeupGain).store (&stretch.driven[1][k]);
    }

    // While every state stays at 1e-20 or above in size (the usual case), flushDenormal changes nothing: the
    // stages run without it and check afterwards; should a state have come below, they run again with it.
    const auto run = [&] (auto flushing)
    {
        // The run works on a copy and commits it only on success, so a second run starts from the
        // same states as the first.
        auto states = stages;
        // Starting at infinity lets an empty stretch pass the check with its states unchanged.
        float smallest = std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < n; ++k)
            for (size_t ch = 0; ch < 2; ++ch)
            {
                float x = stretch.driven[ch][k];
                for (auto& stage : states[ch])
                {
                    stage = onePole (stage, x, coeff);
                    if constexpr (decltype (flushing)::value)
                        stage = flushDenormal (stage);
                    else
                        smallest = std::min (smallest, std::abs (stage));
                    x = stage;
                }
                stretch.filtered[ch][k] = x;
            }
        if (! decltype (flushing)::value && ! (smallest >= 1.0e-20f))
            return false;
        stages = states;
        return true;
    };
    if (! run (std::false_type {}))
        run (std::true_type {});

    // The mix, four samples at a time and the rest one by one with the same operations.
    const Float4 amount = Float4::fill (a), wet = Float4::fill (1.18f);
    // The signal still holds the dry input here, because the earlier steps wrote only to the
    // scratch arrays.
    for (size_t ch = 0; ch < 2; ++ch)
    {
        size_t k = 0;
        for (; k + 4 <= n; k += 4)
        {
            const Float4 x = Float4::load (&signal[ch][k]);
            (x + (wet * Float4::load (&stretch.filtered[ch][k]) - x) * amount).store (&signal[ch][k]);
        }
        for (; k < n; ++k)
            signal[ch][k] += (1.18f * stretch.filtered[ch][k] - signal[ch][k]) * a;
    }
}

//==============================================================================
void CinemaReel::reset() noexcept
{
    for (auto& filter : filters)
        filter.clear();
}

void CinemaReel::beginBlock (const RackContext& c) noexcept
{
    const double sr = c.sampleRate;
    coeffs = makeSvfCoefficients (std::min (980.0, 0.4 * sr), 0.58, 0.4 * sr, sr);
}

void CinemaReel::process (float& left, float& right, float a, const RackContext&) noexcept
{
    const float drive = 3.4f * a + 1.0f;
    const float bpL = filters[0].process (sc (drive * left + 0.16f * a) - 0.14f * a, coeffs).bandpass;
    const float bpR = filters[1].process (sc (drive * right + 0.16f * a) - 0.14f * a, coeffs).bandpass;

    // At a = 1 each side becomes 0.725 of its own band plus 0.275 of the other. The two weights
    // add up to 1 at any amount, so a band equal on both sides keeps its level.
    const float mono = 0.5f * (bpL + bpR) * 0.55f * a;
    const float side = 1.0f - 0.55f * a;
    left += ((side * bpL + mono) * 1.35f - left) * a;
    right += ((side * bpR + mono) * 1.35f - right) * a;
}
} // namespace ostrel::fx
