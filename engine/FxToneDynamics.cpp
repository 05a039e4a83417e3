#include "engine/FxRackDsp.h"

#include "engine/FxFastMath.h"

#include <algorithm>
#include <cmath>

// Dusk Swell, Worn Tape, Noir and Cinema Reel: the first four effects of the rack's chain.
namespace ostrel
{
using fx::sc;

void FxRackDsp::resetToneDynamics() noexcept
{
    duskFollower = 0.0f;
    duskGain = 1.0f;
    duskPhase = 0.0;
    duskRotorRunning = false;

    wornTapeWrite = 0;
    wornTapePhases = { 0.0, 1.3, 0.7, 0.4 };
    wornTapeRotorsRunning = false;
    wornTapeTone = {};

    for (auto& side : noirStages)
        side.fill (0.0f);

    for (auto& filter : cinemaFilters)
        filter.clear();
}

void FxRackDsp::beginToneDynamicsBlock() noexcept
{
    const double sr = sampleRate;
    duskAttackCoeff = fx::smootherCoefficient (0.002, sr);
    duskReleaseCoeff = fx::smootherCoefficient (0.22, sr);
    duskTermsAmount = -1.0f;
    duskRotorRunning = false;

    static constexpr double wornTapeRates[4] { 0.52, 1.18, 5.1, 0.37 };
    for (size_t k = 0; k < 4; ++k)
        wornTapeSteps[k] = wornTapeRates[k] / sr;
    wornTapeRotorsRunning = false;

    // The tone of Worn Tape and Noir follows the amount once per block, between target and smoothed value.
    const double qTape = 0.5 * (targets[FxType::WornTape] + smoothedAmounts[FxType::WornTape]);
    wornTapeToneCoeff = fx::onePoleCoefficient (std::min (12000.0 * std::pow (0.125, qTape), 0.44 * sr), sr);

    const double qNoir = 0.5 * (targets[FxType::Noir] + smoothedAmounts[FxType::Noir]);
    noirCoeff = fx::onePoleCoefficient (std::min (16000.0 * std::pow (0.01625, std::pow (qNoir, 0.78)), 0.44 * sr), sr);

    cinemaCoeffs = fx::makeSvfCoefficients (std::min (980.0, 0.4 * sr), 0.58, 0.4 * sr, sr);
}

void FxRackDsp::processDuskSwell (float& left, float& right, float a) noexcept
{
    if (a != duskTermsAmount)
    {
        const double sr = sampleRate;
        duskTermsAmount = a;
        duskRecovery = (float) std::exp (-1.0 / ((1.6 * a + 0.2) * sr));
        duskPhaseStep = (0.22 * a + 0.18) / sr;
    }

    // Envelope follower: fast attack, slow release.
    const float u = 0.5f * (std::abs (left) + std::abs (right));
    const float previous = duskFollower;
    duskFollower += (u - duskFollower) * (duskFollower < u ? duskAttackCoeff : duskReleaseCoeff);
    duskFollower = fx::flushDenormal (duskFollower);

    // A transient ducks the swell, which then breathes back to unity.
    if (u > (1.1f - 0.7f * a) * 0.018f + previous)
        duskGain *= 1.0f - 0.9f * a;
    const float r = duskRecovery;
    duskGain = (1.0f - r) * (1.0f - duskGain) + duskGain;

    fx::advancePhase (duskPhase, duskPhaseStep);
    if (duskRotorRunning)
    {
        duskRotor.setStep (duskPhaseStep);
        duskRotor.advance();
    }
    else
    {
        duskRotor.restart (duskPhase, duskPhaseStep);
        duskRotorRunning = true;
    }
    // A rotated cosine can overshoot 1 by a rounding step; the base never goes below 0.
    const float t = (float) fx::fastPow (std::max (0.0, 0.5 - 0.5 * duskRotor.value.cos), 1.4);

    const float gain = (1.0f - (1.0f - t) * 0.82f * a) * duskGain * a * 1.25f + (1.0f - a);
    left *= gain;
    right *= gain;
}

void FxRackDsp::processWornTape (float& left, float& right, float a) noexcept
{
    const double sr = sampleRate;

    const float drive = 1.8f * a + 1.0f;
    const float makeup = 1.0f / (0.5f * a + 1.0f);
    wornTapeLines[0][wornTapeWrite] = sc (drive * left) * makeup;
    wornTapeLines[1][wornTapeWrite] = sc (drive * right) * makeup;

    auto& rotors = wornTapeRotors;
    for (size_t k = 0; k < 4; ++k)
    {
        fx::advancePhase (wornTapePhases[k], wornTapeSteps[k]);
        if (wornTapeRotorsRunning)
            rotors[k].advance();
        else
            rotors[k].restart (wornTapePhases[k], wornTapeSteps[k]);
    }
    wornTapeRotorsRunning = true;

    const double wobble = 0.78 * rotors[0].value.sin + 0.22 * rotors[1].value.sin + 0.06 * rotors[2].value.sin;
    const double ms = 4.0 + (0.5 + 0.5 * wobble) * (0.7 * a + 0.3) * a * 2.1;
    const double msToSamples = 0.001 * sr;
    // At most 6.5 ms behind: well inside the 75 ms lines.
    const float readL = wornTapeLines[0].readWithin (wornTapeWrite, ms * msToSamples);
    const float readR = wornTapeLines[1].readWithin (wornTapeWrite, (ms + 0.35 * a) * msToSamples);
    fx::advancePosition (wornTapeWrite, wornTapeLines[0].length);

    const float toneL = fx::flushDenormal (fx::onePole (wornTapeTone[0], readL, wornTapeToneCoeff));
    const float toneR = fx::flushDenormal (fx::onePole (wornTapeTone[1], readR, wornTapeToneCoeff));
    wornTapeTone = { toneL, toneR };

    const double lift = 0.5 * rotors[3].value.sin + 0.5;
    const double lift2 = lift * lift;
    const double lift8 = (lift2 * lift2) * (lift2 * lift2);
    const float dip = 1.0f - (float) (lift8 * lift2) * 0.52f * a; // lift^10

    const float w = std::min (1.65f * a, 1.0f);
    left = ((1.0f - w) * left + w * toneL) * dip;
    right = ((1.0f - w) * right + w * toneR) * dip;
}

void FxRackDsp::processNoir (float& left, float& right, float a) noexcept
{
    const float drive = 3.2f * a + 1.0f;
    const float makeup = 1.15f / (0.85f * a + 1.0f);
    float x[2] { sc (drive * left + 0.06f * a) * makeup, sc (drive * right - 0.06f * a) * makeup };

    for (size_t ch = 0; ch < 2; ++ch)
        for (auto& stage : noirStages[ch])
            x[ch] = stage = fx::flushDenormal (fx::onePole (stage, x[ch], noirCoeff));

    left += (1.18f * x[0] - left) * a;
    right += (1.18f * x[1] - right) * a;
}

void FxRackDsp::processCinemaReel (float& left, float& right, float a) noexcept
{
    const float drive = 3.4f * a + 1.0f;
    const float bpL = cinemaFilters[0].process (sc (drive * left + 0.16f * a) - 0.14f * a, cinemaCoeffs).bandpass;
    const float bpR = cinemaFilters[1].process (sc (drive * right + 0.16f * a) - 0.14f * a, cinemaCoeffs).bandpass;

    const float mono = 0.5f * (bpL + bpR) * 0.55f * a;
    const float side = 1.0f - 0.55f * a;
    left += ((side * bpL + mono) * 1.35f - left) * a;
    right += ((side * bpR + mono) * 1.35f - right) * a;
}
} // namespace ostrel
