// Pitch effects of the FX rack: Halo Shimmer with Sub Abyss, Crystals and Harmonic Bloom.
#include "engine/FxPitch.h"

#include "engine/FxKeyResonators.h"
#include "engine/FxSimd.h"

#include <algorithm>
#include <cmath>

namespace ostrel::fx
{
void ResonatorBank::clear() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
}

void ResonatorBank::resetCoefficients() noexcept
{
    for (size_t lane = 0; lane < 8; ++lane)
        setCoefficients (lane, {});
}

void ResonatorBank::setCoefficients (size_t lane, const SvfCoefficients& c) noexcept
{
    c1[lane] = c.c1;
    c2[lane] = c.c2;
    c3[lane] = c.c3;
}

void ResonatorBank::process (const float (&excitation)[2], std::array<float, 8>& bandpass) noexcept
{
    // SvfState::process on every lane, four lanes (one side) at a time.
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

//==============================================================================
void HaloAndSubAbyss::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.18, sampleRate, 1024));
}

void HaloAndSubAbyss::reset() noexcept
{
    clearLines (lines);
    write = 0;
    phases = { 0.0, 0.27, 0.13 };
    resonatorHz = {};
    resonators.resetCoefficients();
    resonators.clear();
    wet = {};
    subPhase = 0.0;
    subLow = {};
    run = {};
}

void HaloAndSubAbyss::beginBlock (const RackContext& c, bool tuneResonators) noexcept
{
    subCoeff = onePoleCoefficient (210.0, c.sampleRate);
    const double pitchWindow = (double) (lines[0].length - 12);
    steps = { 1.0 / pitchWindow, 1.0017 / pitchWindow, 1.9977 / pitchWindow, 0.5 / pitchWindow };

    if (tuneResonators)
    {
        const auto notes = keyResonatorTargets (c.keyRoot, c.tuningHz, c.keyMinor);
        const double cap = 0.43 * c.sampleRate;
        for (size_t n = 0; n < 4; ++n)
        {
            resonatorHz[n] = glideResonator (resonatorHz[n], notes[n]);
            resonators.setCoefficients (n, makeSvfCoefficients (0.9977 * resonatorHz[n], 0.048, cap, c.sampleRate));
            resonators.setCoefficients (4 + n, makeSvfCoefficients (1.0023 * resonatorHz[n], 0.048, cap, c.sampleRate));
        }
    }
}

void HaloAndSubAbyss::process (float& left, float& right, float haloAmount, float subAmount,
                               const RackContext& c) noexcept
{
    const float ah = haloAmount;
    const float as = subAmount;
    auto& lineL = lines[0];
    auto& lineR = lines[1];
    const double window = (double) (lineL.length - 12);

    // After a pause the lines hold old input: never replay it.
    if (run.resumes (c.sampleIndex) && run.holdsContent)
    {
        lineL.clear();
        lineR.clear();
        resonators.clear();
        subLow = {};
    }
    run.holdsContent = true;

    lineL[write] = left;
    lineR[write] = right;

    if (ah > 0.0005f)
    {
        advancePhase (phases[0], steps[0]);
        advancePhase (phases[1], steps[1]);
        advancePhase (phases[2], steps[2]);

        // The delay shrinks as the phase grows, so these readers run faster than the writing. The two twelfth
        // readers share their phase and so their crossfade weight.
        const auto upReader = [this, window] (const FxDelayLine& line, double phase, float weight) {
            return crossfadeTwoTap (phase, weight, [&] (double p) {
                return line.readWithin (write, (1.0 - p) * window + 4.0);
            });
        };
        const float twelfthWeight = crossfadeWeight (phases[2]);
        const float octL = upReader (lineL, phases[0], crossfadeWeight (phases[0]));
        const float octR = upReader (lineR, phases[1], crossfadeWeight (phases[1]));
        const float twelfthR = upReader (lineR, phases[2], twelfthWeight);
        const float twelfthL = upReader (lineL, phases[2], twelfthWeight);

        const float excitation[2] { sc ((0.95f * octL + 0.65f * left + 0.25f * twelfthR) * 2.4f),
                                    sc ((0.95f * octR + 0.65f * right + 0.25f * twelfthL) * 2.4f) };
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
            const float w = rung * 0.048f * 1.15f + 0.28f * octaves[side];
            wet[side] = w;
            float& x = *channels[side];
            x = 0.58f * ah * w + (1.0f - 0.65f * ah) * x;
        }
    }
    else
    {
        wet = {};
    }

    if (as > 0.0005f)
    {
        advancePhase (subPhase, steps[3]);
        // The delay grows at half the speed of time: the reading runs an octave down. It reads what was written
        // above, before Halo Shimmer changed the signal.
        const float weight = crossfadeWeight (subPhase);
        const auto downReader = [this, window, weight] (const FxDelayLine& line) {
            return crossfadeTwoTap (subPhase, weight, [&] (double p) {
                return line.readWithin (write, p * window + 2.0);
            });
        };
        const float readings[2] { downReader (lineL), downReader (lineR) };
        float* channels[2] { &left, &right };
        for (size_t side = 0; side < 2; ++side)
        {
            const float low = flushDenormal (onePole (subLow[side], sc (2.2f * readings[side]), subCoeff));
            subLow[side] = low;
            float& x = *channels[side];
            x = 1.55f * as * low + (1.0f - 0.5f * as) * x;
        }
    }

    advancePosition (write, lineL.length);
}

//==============================================================================
void Crystals::prepare (double sampleRate)
{
    PitchedEcho::prepare (1.25, sampleRate, 1024);
}

void Crystals::reset() noexcept
{
    PitchedEcho::reset();
    phases = { 0.0, 0.37 };
}

void Crystals::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (6800.0, c.sampleRate);
    // Reader spans follow the tempo once per block. The left reader reads backwards at double speed, the right
    // one at triple speed.
    span = std::clamp (c.samplesPerBeat, 512.0, (double) (lines[0].length - 16));
    rightSpan = 0.75 * span;
    steps = { 3.0 / span, 4.0 / rightSpan };
}

void Crystals::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    // The delays grow faster than time passes.
    const double spans[2] { span, rightSpan };
    run (left, right, 0.38f * a + 0.35f, inputGain (a), c.sampleIndex,
         [&spans] (int side, double p) { return p * spans[side] + 4.0; });

    if (a > 0.0005f)
        mixEchoes (left, right, a, 1.28f, 0.8f);
}

//==============================================================================
void HarmonicBloom::prepare (double sampleRate)
{
    PitchedEcho::prepare (1.15, sampleRate, 1024);
}

void HarmonicBloom::reset() noexcept
{
    PitchedEcho::reset();
    phases = { 0.0, 0.33 };
}

void HarmonicBloom::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (3400.0, c.sampleRate);
    // The readers run a fifth up over a span that follows the tempo once per block.
    span = std::clamp (0.75 * c.samplesPerBeat, 512.0, (double) (lines[0].length - 16));
    window = std::max (0.5 * span, 512.0);
    steps = { 0.498307 / window, 0.5005 / window };
}

void HarmonicBloom::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    // The readers sit a third and a half of the span behind, and the window's sweep runs them a fifth up.
    const double offsets[2] { 0.333333 * span, 0.5 * span };
    const double readerWindow = window;
    run (left, right, 0.34f * a + 0.28f, inputGain (a), c.sampleIndex,
         [&offsets, readerWindow] (int side, double p) { return (1.0 - p) * readerWindow + offsets[side]; });

    if (a > 0.0005f)
        mixEchoes (left, right, a, 0.92f, 0.45f);
}
} // namespace ostrel::fx
