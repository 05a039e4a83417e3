// Pitch effects of the FX rack, each built on crossfading delay readers: Halo Shimmer (octave-up shimmer that rings
// key-tuned resonators) with Sub Abyss (octave down) on shared lines, Crystals (reversed pitched-up echoes) and
// Harmonic Bloom (fifth-up harmonizing echo).
#include "engine/FxKeyResonators.h"
#include "engine/FxRackDsp.h"
#include "engine/FxSimd.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
void FxRackDsp::beginPitchBlock() noexcept
{
    subCoeff = fx::onePoleCoefficient (210.0, sampleRate);
    crystalsCoeff = fx::onePoleCoefficient (6800.0, sampleRate);
    const double pitchWindow = (double) (pitchLines[0].length - 12);
    haloSteps = { 1.0 / pitchWindow, 1.0017 / pitchWindow, 1.9977 / pitchWindow, 0.5 / pitchWindow };
    bloomCoeff = fx::onePoleCoefficient (3400.0, sampleRate);

    // Reader spans follow the tempo once per block. The left Crystals reader reads backwards at double speed,
    // the right one at triple speed; the Harmonic Bloom readers run a fifth up.
    crystalsSpan = std::clamp (samplesPerBeat, 512.0, (double) (crystalsLines[0].length - 16));
    crystalsRightSpan = 0.75 * crystalsSpan;
    crystalsSteps = { 3.0 / crystalsSpan, 4.0 / crystalsRightSpan };
    bloomSpan = std::clamp (0.75 * samplesPerBeat, 512.0, (double) (bloomLines[0].length - 16));
    bloomWindow = std::max (0.5 * bloomSpan, 512.0);
    bloomSteps = { 0.498307 / bloomWindow, 0.5005 / bloomWindow };

    if (targets[FxType::HaloShimmer] > 0.001f || smoothedAmounts[FxType::HaloShimmer] > 0.001f)
    {
        const auto notes = keyResonatorTargets (keyRoot, tuningHz, keyMinor);
        const double cap = 0.43 * sampleRate;
        for (size_t n = 0; n < 4; ++n)
        {
            resonatorHz[n] = glideResonator (resonatorHz[n], notes[n]);
            resonators.setCoefficients (n, fx::makeSvfCoefficients (0.9977 * resonatorHz[n], 0.048, cap, sampleRate));
            resonators.setCoefficients (4 + n, fx::makeSvfCoefficients (1.0023 * resonatorHz[n], 0.048, cap, sampleRate));
        }
    }
}

void FxRackDsp::ResonatorBank::clear() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
}

void FxRackDsp::ResonatorBank::resetCoefficients() noexcept
{
    for (size_t lane = 0; lane < 8; ++lane)
        setCoefficients (lane, {});
}

void FxRackDsp::ResonatorBank::setCoefficients (size_t lane, const fx::SvfCoefficients& c) noexcept
{
    c1[lane] = c.c1;
    c2[lane] = c.c2;
    c3[lane] = c.c3;
}

void FxRackDsp::ResonatorBank::process (const float (&excitation)[2], std::array<float, 8>& bandpass) noexcept
{
    // fx::SvfState::process on every lane, four lanes (one side) at a time.
    using fx::Float4;
    const Float4 two = Float4::fill (2.0f);
    for (size_t side = 0; side < 2; ++side)
    {
        const size_t lane = 4 * side;
        const Float4 a1 = Float4::load (&c1[lane]), a2 = Float4::load (&c2[lane]), a3 = Float4::load (&c3[lane]);
        const Float4 z1 = Float4::load (&s1[lane]), z2 = Float4::load (&s2[lane]);
        const Float4 e = Float4::fill (excitation[side]) - z2;
        const Float4 bp = a1 * z1 + a2 * e;
        const Float4 lp = z2 + a2 * z1 + a3 * e;
        (two * bp - z1).flushDenormal().store (&s1[lane]);
        (two * lp - z2).flushDenormal().store (&s2[lane]);
        bp.store (&bandpass[lane]);
    }
}

void FxRackDsp::processHaloShimmerAndSubAbyss (float& left, float& right) noexcept
{
    const float ah = smoothedAmounts[FxType::HaloShimmer];
    const float as = smoothedAmounts[FxType::SubAbyss];
    auto& lineL = pitchLines[0];
    auto& lineR = pitchLines[1];
    const double window = (double) (lineL.length - 12);

    // After a pause the lines hold old input: never replay it.
    if (pitchRun.resumes (sampleIndex) && pitchRun.holdsContent)
    {
        lineL.clear();
        lineR.clear();
        resonators.clear();
        subLow = {};
    }
    pitchRun.holdsContent = true;

    lineL[pitchWrite] = left;
    lineR[pitchWrite] = right;

    if (ah > 0.0005f)
    {
        fx::advancePhase (haloPhases[0], haloSteps[0]);
        fx::advancePhase (haloPhases[1], haloSteps[1]);
        fx::advancePhase (haloPhases[2], haloSteps[2]);

        // The delay shrinks as the phase grows, so these readers run faster than the writing. The two twelfth
        // readers share their phase and so their crossfade weight.
        const auto upReader = [this, window] (const fx::FxDelayLine& line, double phase, float weight) {
            return fx::crossfadeTwoTap (phase, weight, [&] (double p) {
                return line.readWithin (pitchWrite, (1.0 - p) * window + 4.0);
            });
        };
        const float twelfthWeight = fx::crossfadeWeight (haloPhases[2]);
        const float octL = upReader (lineL, haloPhases[0], fx::crossfadeWeight (haloPhases[0]));
        const float octR = upReader (lineR, haloPhases[1], fx::crossfadeWeight (haloPhases[1]));
        const float twelfthR = upReader (lineR, haloPhases[2], twelfthWeight);
        const float twelfthL = upReader (lineL, haloPhases[2], twelfthWeight);

        const float excitation[2] { fx::sc ((0.95f * octL + 0.65f * left + 0.25f * twelfthR) * 2.4f),
                                    fx::sc ((0.95f * octR + 0.65f * right + 0.25f * twelfthL) * 2.4f) };
        std::array<float, 8> bandpass;
        resonators.process (excitation, bandpass);
        static constexpr float noteGains[2][4] { { 1.05f, 0.62f, 0.88f, 0.72f }, { 0.95f, 0.72f, 0.8f, 0.82f } };
        const float octaves[2] { octL, octR };
        float* channels[2] { &left, &right };
        for (size_t side = 0; side < 2; ++side)
        {
            float rung = 0.0f;
            for (size_t n = 0; n < 4; ++n)
                rung += noteGains[side][n] * bandpass[4 * side + n];
            const float wet = rung * 0.048f * 1.15f + 0.28f * octaves[side];
            haloWet[side] = wet;
            float& x = *channels[side];
            x = 0.58f * ah * wet + (1.0f - 0.65f * ah) * x;
        }
    }
    else
    {
        haloWet = {};
    }

    if (as > 0.0005f)
    {
        fx::advancePhase (subPhase, haloSteps[3]);
        // The delay grows at half the speed of time: the reading runs an octave down. It reads what was written
        // above, before Halo Shimmer changed the signal.
        const float weight = fx::crossfadeWeight (subPhase);
        const auto downReader = [this, window, weight] (const fx::FxDelayLine& line) {
            return fx::crossfadeTwoTap (subPhase, weight, [&] (double p) {
                return line.readWithin (pitchWrite, p * window + 2.0);
            });
        };
        const float readings[2] { downReader (lineL), downReader (lineR) };
        float* channels[2] { &left, &right };
        for (size_t side = 0; side < 2; ++side)
        {
            const float low = fx::flushDenormal (fx::onePole (subLow[side], fx::sc (2.2f * readings[side]), subCoeff));
            subLow[side] = low;
            float& x = *channels[side];
            x = 1.55f * as * low + (1.0f - 0.5f * as) * x;
        }
    }

    fx::advancePosition (pitchWrite, lineL.length);
}

void FxRackDsp::processCrystals (float& left, float& right, float c) noexcept
{
    auto& lineL = crystalsLines[0];
    auto& lineR = crystalsLines[1];
    // Clearing lines that hold only zeros changes nothing.
    if (crystalsRun.resumes (sampleIndex) && crystalsRun.holdsContent && ! crystalsSilence.silent())
    {
        lineL.clear();
        lineR.clear();
        crystalsOut = {};
        crystalsSilence.markSilent();
    }
    crystalsRun.holdsContent = true;

    const float gain = c > 0.001f ? 0.85f : 0.0f;
    const float feedback = 0.38f * c + 0.35f;
    fx::advancePositionBy (crystalsWrite, crystalsSilence.takePending(), lineL.length);

    lineL[crystalsWrite] = fx::flushDenormal (fx::sc (feedback * crystalsOut[1] + gain * left));
    lineR[crystalsWrite] = fx::flushDenormal (fx::sc (feedback * crystalsOut[0] + gain * right));
    const bool wroteZero = lineL[crystalsWrite] == 0.0f && lineR[crystalsWrite] == 0.0f;

    // The delays grow faster than time passes.
    const double beatSpan = crystalsSpan;
    const double rightSpan = crystalsRightSpan;
    fx::advancePhase (crystalsPhases[0], crystalsSteps[0]);
    fx::advancePhase (crystalsPhases[1], crystalsSteps[1]);
    const float readL = fx::crossfadeTwoTap (crystalsPhases[0],
                                             [&] (double p) { return lineL.readWithin (crystalsWrite, p * beatSpan + 4.0); });
    const float readR = fx::crossfadeTwoTap (crystalsPhases[1],
                                             [&] (double p) { return lineR.readWithin (crystalsWrite, p * rightSpan + 4.0); });
    fx::advancePosition (crystalsWrite, lineL.length);

    crystalsOut[0] = fx::flushDenormal (fx::onePole (crystalsOut[0], readL, crystalsCoeff));
    crystalsOut[1] = fx::flushDenormal (fx::onePole (crystalsOut[1], readR, crystalsCoeff));
    crystalsSilence.noteRun (wroteZero && crystalsOut[0] == 0.0f && crystalsOut[1] == 0.0f);

    if (c > 0.0005f)
    {
        left = 1.28f * c * crystalsOut[0] + (1.0f - 0.8f * c) * left;
        right = 1.28f * c * crystalsOut[1] + (1.0f - 0.8f * c) * right;
    }
}

void FxRackDsp::processHarmonicBloom (float& left, float& right, float b) noexcept
{
    auto& lineL = bloomLines[0];
    auto& lineR = bloomLines[1];
    if (bloomRun.resumes (sampleIndex) && bloomRun.holdsContent && ! bloomSilence.silent())
    {
        lineL.clear();
        lineR.clear();
        bloomOut = {};
        bloomSilence.markSilent();
    }
    bloomRun.holdsContent = true;

    const float gain = b > 0.001f ? 0.85f : 0.0f;
    const float feedback = 0.34f * b + 0.28f;
    fx::advancePositionBy (bloomWrite, bloomSilence.takePending(), lineL.length);

    lineL[bloomWrite] = fx::flushDenormal (fx::sc (feedback * bloomOut[1] + gain * left));
    lineR[bloomWrite] = fx::flushDenormal (fx::sc (feedback * bloomOut[0] + gain * right));
    const bool wroteZero = lineL[bloomWrite] == 0.0f && lineR[bloomWrite] == 0.0f;

    const double span = bloomSpan;
    const double window = bloomWindow;
    fx::advancePhase (bloomPhases[0], bloomSteps[0]);
    fx::advancePhase (bloomPhases[1], bloomSteps[1]);
    const float readL = fx::crossfadeTwoTap (bloomPhases[0], [&] (double p) {
        return lineL.readWithin (bloomWrite, (1.0 - p) * window + 0.333333 * span);
    });
    const float readR = fx::crossfadeTwoTap (bloomPhases[1], [&] (double p) {
        return lineR.readWithin (bloomWrite, (1.0 - p) * window + 0.5 * span);
    });
    fx::advancePosition (bloomWrite, lineL.length);

    bloomOut[0] = fx::flushDenormal (fx::onePole (bloomOut[0], readL, bloomCoeff));
    bloomOut[1] = fx::flushDenormal (fx::onePole (bloomOut[1], readR, bloomCoeff));
    bloomSilence.noteRun (wroteZero && bloomOut[0] == 0.0f && bloomOut[1] == 0.0f);

    if (b > 0.0005f)
    {
        left = 0.92f * b * bloomOut[0] + (1.0f - 0.45f * b) * left;
        right = 0.92f * b * bloomOut[1] + (1.0f - 0.45f * b) * right;
    }
}
} // namespace ostrel
