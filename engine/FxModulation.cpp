#include "engine/FxRackDsp.h"

#include "engine/FxFastMath.h"

#include <cmath>

// Ensemble, Prism Phaser, Leslie Orbit and Nebula Cloud: delay-line and allpass modulation.
namespace ostrel
{
namespace
{
    // sin (v + offset) from sin v and cos v, so each tap of the chorus costs no trigonometry of its own.
    struct PhaseOffset
    {
        double c, s;
        explicit PhaseOffset (double offset) : c (std::cos (offset)), s (std::sin (offset)) {}
        double sinOf (double sinV, double cosV) const noexcept { return sinV * c + cosV * s; }
    };

    // Tap phase offsets of the chorus.
    const PhaseOffset p1 (1.047), p2 (2.094), p3 (3.141), p4 (4.188), p5 (5.235);

    // The phaser's sweep runs from 150 Hz over 22.6667 times that: 150 * 2^(position * log2 22.6667).
    const double phaserSweepOctaves = std::log2 (22.6667);
} // namespace

void FxRackDsp::resetModulation() noexcept
{
    ensembleWrite = 0;
    ensemblePhase = 0.0;
    ensembleRotorsRunning = false;

    phaserPhase = 0.0;
    phaserCoeffL = phaserCoeffR = 0.0f;
    for (auto& side : phaserStates)
        side.fill (0.0f);
    phaserFeedback = {};

    leslieWrite = 0;
    leslieLow = {};
    leslieHornPhase = 0.0;
    leslieDrumPhase = 0.25;
    leslieRotorsRunning = false;

    nebulaWrite = 0;
    nebulaPhase = 0.0;
    nebulaRotorRunning = false;
    nebulaLow = {};
    nebulaWet = {};
}

void FxRackDsp::beginModulationBlock() noexcept
{
    leslieCrossoverCoeff = fx::onePoleCoefficient (720.0, sampleRate);
    nebulaCoeff = fx::onePoleCoefficient (5200.0, sampleRate);
    nebulaPhaseStep = 0.23 / sampleRate;
    ensembleTermsAmount = leslieTermsAmount = -1.0f;
    ensembleRotorsRunning = leslieRotorsRunning = nebulaRotorRunning = false;
}

void FxRackDsp::processEnsemble (float& left, float& right, float a) noexcept
{
    const double sr = sampleRate;
    const auto& lineL = ensembleLines[0];
    const auto& lineR = ensembleLines[1];

    ensembleLines[0][ensembleWrite] = left;
    ensembleLines[1][ensembleWrite] = right;

    if (a != ensembleTermsAmount)
    {
        ensembleTermsAmount = a;
        ensemblePhaseStep = (0.55 * a + 0.55) / sr;
    }
    fx::advancePhase (ensemblePhase, ensemblePhaseStep);
    if (ensembleRotorsRunning)
    {
        ensembleRotor.setStep (ensemblePhaseStep);
        ensembleFastRotor.setStep (5.0 * ensemblePhaseStep);
        ensembleRotor.advance();
        ensembleFastRotor.advance();
    }
    else
    {
        ensembleRotor.restart (ensemblePhase, ensemblePhaseStep);
        ensembleFastRotor.restart (5.0 * ensemblePhase, 5.0 * ensemblePhaseStep);
        ensembleRotorsRunning = true;
    }
    const auto [sinV, cosV] = ensembleRotor.value;
    const auto [sin5, cos5] = ensembleFastRotor.value;

    const double slow = (0.65 * a + 0.35) * 0.0019 * sr;
    const double fast = 0.00024 * sr * a;
    const double base = 0.011 * sr;
    const int w = ensembleWrite;

    // Every tap lies between 0.0089 sr and 0.0224 sr behind: inside the 0.075 s lines.
    const float t1 = lineL.readWithin (w, sinV * slow + base + sin5 * fast);
    const float t2 = lineR.readWithin (w, p2.sinOf (sinV, cosV) * slow + 1.42 * base + cos5 * fast);
    const float t3 = lineL.readWithin (w, p4.sinOf (sinV, cosV) * slow + 1.85 * base);
    const float t4 = lineR.readWithin (w, p1.sinOf (sinV, cosV) * slow + base + cos5 * fast);
    const float t5 = lineL.readWithin (w, p3.sinOf (sinV, cosV) * slow + 1.42 * base + sin5 * fast);
    const float t6 = lineR.readWithin (w, p5.sinOf (sinV, cosV) * slow + 1.85 * base);
    fx::advancePosition (ensembleWrite, lineL.length);

    const float wet = 0.48f * a * 1.15f;
    left = (t1 + t2 + t3) * wet + (1.0f - 0.72f * a) * left;
    right = (t4 + t5 + t6) * wet + (1.0f - 0.72f * a) * right;
}

void FxRackDsp::processPrismPhaser (float& left, float& right, float a) noexcept
{
    const double sr = sampleRate;
    if (sampleIndex % 8 == 0)
    {
        fx::advancePhase (phaserPhase, (0.35 * a + 0.18) * 8.0 / sr);
        const auto sweep = fx::sinCosTwoPi (phaserPhase);
        auto coefficient = [sr] (double position)
        {
            const double f = std::min (150.0 * fx::fastExp2 (position * phaserSweepOctaves), 0.42 * sr);
            const double t = fx::fastTanPi (f / sr);
            return (float) ((1.0 - t) / (1.0 + t));
        };
        phaserCoeffL = coefficient (0.5 * sweep.sin + 0.5);
        phaserCoeffR = coefficient (0.5 * sweep.cos + 0.5);
    }

    // Both channels' chains step side by side, so that the two independent dependency chains overlap.
    const float feedback = 0.42f * a + 0.35f;
    const float cL = phaserCoeffL, cR = phaserCoeffR;
    auto& statesL = phaserStates[0];
    auto& statesR = phaserStates[1];
    float uL = fx::sc (feedback * phaserFeedback[0] + left);
    float uR = fx::sc (feedback * phaserFeedback[1] + right);
    for (size_t stage = 0; stage < 6; ++stage)
    {
        const float yL = cL * uL + statesL[stage];
        const float yR = cR * uR + statesR[stage];
        statesL[stage] = fx::flushDenormal (uL - cL * yL);
        statesR[stage] = fx::flushDenormal (uR - cR * yR);
        uL = yL;
        uR = yR;
    }
    phaserFeedback = { fx::flushDenormal (uL), fx::flushDenormal (uR) };

    left = (1.0f - 0.3f * a) * left + 0.95f * a * phaserFeedback[0];
    right = (1.0f - 0.3f * a) * right - 0.95f * a * phaserFeedback[1];
}

void FxRackDsp::processLeslieOrbit (float& left, float& right, float a) noexcept
{
    const double sr = sampleRate;

    const float lowL = leslieLow[0] = fx::flushDenormal (fx::onePole (leslieLow[0], left, leslieCrossoverCoeff));
    const float lowR = leslieLow[1] = fx::flushDenormal (fx::onePole (leslieLow[1], right, leslieCrossoverCoeff));
    leslieLines[0][leslieWrite] = left - lowL;
    leslieLines[1][leslieWrite] = right - lowR;

    if (a != leslieTermsAmount)
    {
        leslieTermsAmount = a;
        leslieHornStep = (3.6 * a + 0.85) / sr;
    }
    const double speed = leslieHornStep;
    fx::advancePhase (leslieHornPhase, speed);
    fx::advancePhase (leslieDrumPhase, 0.76 * speed);
    if (leslieRotorsRunning)
    {
        leslieHornRotor.setStep (speed);
        leslieDrumRotor.setStep (0.76 * speed);
        leslieHornRotor.advance();
        leslieDrumRotor.advance();
    }
    else
    {
        leslieHornRotor.restart (leslieHornPhase, speed);
        leslieDrumRotor.restart (leslieDrumPhase, 0.76 * speed);
        leslieRotorsRunning = true;
    }
    const auto [sinH, cosH] = leslieHornRotor.value;

    // The horn reads between 0.001 sr and 0.0054 sr behind: inside the 0.02 s lines.
    const double depth = (0.65 * a + 0.35) * 0.0022 * sr;
    const double base = 0.0032 * sr;
    const float hornL = leslieLines[0].readWithin (leslieWrite, sinH * depth + base);
    const float hornR = leslieLines[1].readWithin (leslieWrite, cosH * depth + base);
    fx::advancePosition (leslieWrite, leslieLines[0].length);

    const float m = 0.28f * (float) leslieDrumRotor.value.cos;
    const float targetL = ((0.82f * hornL + 0.24f * hornR) * (0.42f * (float) sinH + 0.68f) + (m + 0.78f) * lowL) * 1.12f;
    const float targetR = ((0.82f * hornR + 0.24f * hornL) * (0.42f * (float) cosH + 0.68f) + (0.78f - m) * lowR) * 1.12f;
    left += (targetL - left) * a;
    right += (targetR - right) * a;
}

void FxRackDsp::processNebulaCloud (float& left, float& right, float a) noexcept
{
    const double sr = sampleRate;
    const auto& lineL = nebulaLines[0];
    const auto& lineR = nebulaLines[1];

    nebulaLines[0][nebulaWrite] = left;
    nebulaLines[1][nebulaWrite] = right;

    fx::advancePhase (nebulaPhase, nebulaPhaseStep);
    if (nebulaRotorRunning)
    {
        nebulaRotor.advance();
    }
    else
    {
        nebulaRotor.restart (nebulaPhase, nebulaPhaseStep);
        nebulaRotorRunning = true;
    }
    const auto [sinV, cosV] = nebulaRotor.value;
    const double depth = (0.6 * a + 0.4) * 0.008 * sr;
    const double base = 0.019 * sr;
    const int w = nebulaWrite;

    // Every tap lies between 0.011 sr and 0.0356 sr behind: inside the 0.048 s lines.
    const float tapA = lineL.readWithin (w, sinV * depth + base);
    const float tapB = lineR.readWithin (w, cosV * depth + 1.45 * base);
    const float tapC = lineR.readWithin (w, base + cosV * depth);
    const float tapD = lineL.readWithin (w, 1.45 * base - sinV * depth);
    fx::advancePosition (nebulaWrite, lineL.length);

    const float l = nebulaLow[0] = fx::flushDenormal (fx::onePole (nebulaLow[0], (0.55f * tapB + tapA) * 0.68f, nebulaCoeff));
    const float r = nebulaLow[1] = fx::flushDenormal (fx::onePole (nebulaLow[1], (0.55f * tapD + tapC) * 0.68f, nebulaCoeff));

    const float mid = 0.5f * (l + r);
    const float side = 0.5f * (l - r) * (0.95f * a + 1.35f);
    nebulaWet = { mid + side, mid - side };

    left = (1.0f - 0.55f * a) * left + 0.72f * a * nebulaWet[0];
    right = (1.0f - 0.55f * a) * right + 0.72f * a * nebulaWet[1];
}
} // namespace ostrel
