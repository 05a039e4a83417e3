#include "engine/FxModulation.h"

#include <cmath>

// Ensemble, Prism Phaser, Leslie Orbit and Nebula Cloud: delay-line and allpass modulation.
namespace ostrel::fx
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

void Ensemble::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.075, sampleRate, 256));
}

void Ensemble::reset() noexcept
{
    clearLines (lines);
    write = 0;
    phase = 0.0;
    rotorsRunning = false;
}

void Ensemble::beginBlock() noexcept
{
    termsAmount = -1.0f;
    rotorsRunning = false;
}

[[gnu::always_inline]] inline void Ensemble::advanceWobble (float a, double sampleRate) noexcept
{
    if (a != termsAmount)
    {
        termsAmount = a;
        phaseStep = (0.55 * a + 0.55) / sampleRate;
    }
    advancePhase (phase, phaseStep);
    if (rotorsRunning)
    {
        // rotor.setStep (phaseStep) and fastRotor.setStep (5 phaseStep). While the amount moves both steps change
        // on every sample; their turns then come from one call for the two, the same values as one at a time.
        const double steps[2] { phaseStep, 5.0 * phaseStep };
        if (steps[0] != rotor.stepCycles || steps[1] != fastRotor.stepCycles)
        {
            double sines[2], cosines[2];
            sinCosTwoPiMany (steps, 2, sines, cosines);
            rotor.stepCycles = steps[0];
            rotor.turn = { sines[0], cosines[0] };
            fastRotor.stepCycles = steps[1];
            fastRotor.turn = { sines[1], cosines[1] };
        }
        rotor.advance();
        fastRotor.advance();
    }
    else
    {
        rotor.restart (phase, phaseStep);
        fastRotor.restart (5.0 * phase, 5.0 * phaseStep);
        rotorsRunning = true;
    }
}

[[gnu::always_inline]] inline Ensemble::TapDepths Ensemble::tapDepths (float a, double sampleRate) noexcept
{
    const double sr = sampleRate;
    return { (0.65 * a + 0.35) * 0.0019 * sr, 0.00024 * sr * a, 0.011 * sr };
}

[[gnu::always_inline]] inline std::array<double, 6> Ensemble::tapDelays (const TapDepths& d, double sinV,
                                                                         double cosV, double sin5,
                                                                         double cos5) noexcept
{
    // Every tap lies between 0.0089 sr and 0.0224 sr behind: inside the 0.075 s lines.
    return { sinV * d.slow + d.base + sin5 * d.fast,
             p2.sinOf (sinV, cosV) * d.slow + 1.42 * d.base + cos5 * d.fast,
             p4.sinOf (sinV, cosV) * d.slow + 1.85 * d.base,
             p1.sinOf (sinV, cosV) * d.slow + d.base + cos5 * d.fast,
             p3.sinOf (sinV, cosV) * d.slow + 1.42 * d.base + sin5 * d.fast,
             p5.sinOf (sinV, cosV) * d.slow + 1.85 * d.base };
}

void Ensemble::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const auto& lineL = lines[0];
    const auto& lineR = lines[1];

    lines[0][write] = left;
    lines[1][write] = right;
    advanceWobble (a, c.sampleRate);
    const auto [sinV, cosV] = rotor.value;
    const auto [sin5, cos5] = fastRotor.value;
    const auto delays = tapDelays (tapDepths (a, c.sampleRate), sinV, cosV, sin5, cos5);
    const int w = write;
    const float t1 = lineL.readWithin (w, delays[0]);
    const float t2 = lineR.readWithin (w, delays[1]);
    const float t3 = lineL.readWithin (w, delays[2]);
    const float t4 = lineR.readWithin (w, delays[3]);
    const float t5 = lineL.readWithin (w, delays[4]);
    const float t6 = lineR.readWithin (w, delays[5]);
    advancePosition (write, lineL.length);

    const float wet = 0.48f * a * 1.15f;
    left = (t1 + t2 + t3) * wet + (1.0f - 0.72f * a) * left;
    right = (t4 + t5 + t6) * wet + (1.0f - 0.72f * a) * right;
}

void Ensemble::processStretch (std::array<std::array<float, passLength>, 2>& signal, int count, float a,
                               const RackContext& c) noexcept
{
    // As process sample by sample, in three steps: every sample's write and tap positions, then the readings of
    // each tap over the stretch, then the mix. Writing the whole stretch before reading changes no reading: a tap
    // at sample k sees the cells written up to k as process does, and a cell written after k lies at least
    // length - count cells behind, further back than any tap reaches: taps reach 0.0224 sr and one cell more,
    // the lines hold 0.075 sr cells or 256, which leaves over 170 cells at any rate, more than a pass.
    const auto n = (size_t) count;
    const auto depths = tapDepths (a, c.sampleRate);
    for (size_t k = 0; k < n; ++k)
    {
        lines[0][write] = signal[0][k];
        lines[1][write] = signal[1][k];
        advanceWobble (a, c.sampleRate);
        const auto delays = tapDelays (depths, rotor.value.sin, rotor.value.cos, fastRotor.value.sin,
                                       fastRotor.value.cos);
        for (size_t tap = 0; tap < 6; ++tap)
            stretch.positions[tap][k] = lines[tap % 2].wrapOnce (write, delays[tap]);
        advancePosition (write, lines[0].length);
    }
    // Taps 1, 3 and 5 read the left line, 2, 4 and 6 the right one.
    for (size_t tap = 0; tap < 6; ++tap)
        lines[tap % 2].interpolateMany (stretch.positions[tap].data(), count, stretch.taps[tap].data());

    const float wet = 0.48f * a * 1.15f, dry = 1.0f - 0.72f * a;
    const auto& t = stretch.taps;
    for (size_t k = 0; k < n; ++k)
    {
        signal[0][k] = (t[0][k] + t[1][k] + t[2][k]) * wet + dry * signal[0][k];
        signal[1][k] = (t[3][k] + t[4][k] + t[5][k]) * wet + dry * signal[1][k];
    }
}

//==============================================================================
void PrismPhaser::reset() noexcept
{
    phase = 0.0;
    coeffL = coeffR = 0.0f;
    for (auto& side : states)
        side.fill (0.0f);
    feedback = {};
}

void PrismPhaser::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const double sr = c.sampleRate;
    if (c.sampleIndex % 8 == 0)
    {
        advancePhase (phase, (0.35 * a + 0.18) * 8.0 / sr);
        const auto sweep = sinCosTwoPi (phase);
        auto coefficient = [sr] (double position)
        {
            const double f = std::min (150.0 * fastExp2 (position * phaserSweepOctaves), 0.42 * sr);
            const double t = fastTanPi (f / sr);
            return (float) ((1.0 - t) / (1.0 + t));
        };
        coeffL = coefficient (0.5 * sweep.sin + 0.5);
        coeffR = coefficient (0.5 * sweep.cos + 0.5);
    }

    // Both channels' chains step side by side, so that the two independent dependency chains overlap.
    const float gain = 0.42f * a + 0.35f;
    const float cL = coeffL, cR = coeffR;
    auto& statesL = states[0];
    auto& statesR = states[1];
    float uL = sc (gain * feedback[0] + left);
    float uR = sc (gain * feedback[1] + right);
    for (size_t stage = 0; stage < 6; ++stage)
    {
        const float yL = cL * uL + statesL[stage];
        const float yR = cR * uR + statesR[stage];
        statesL[stage] = flushDenormal (uL - cL * yL);
        statesR[stage] = flushDenormal (uR - cR * yR);
        uL = yL;
        uR = yR;
    }
    feedback = { flushDenormal (uL), flushDenormal (uR) };

    left = (1.0f - 0.3f * a) * left + 0.95f * a * feedback[0];
    right = (1.0f - 0.3f * a) * right - 0.95f * a * feedback[1];
}

//==============================================================================
void LeslieOrbit::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.02, sampleRate, 128));
}

void LeslieOrbit::reset() noexcept
{
    clearLines (lines);
    write = 0;
    low = {};
    hornPhase = 0.0;
    drumPhase = 0.25;
    rotorsRunning = false;
}

void LeslieOrbit::beginBlock (const RackContext& c) noexcept
{
    crossoverCoeff = onePoleCoefficient (720.0, c.sampleRate);
    termsAmount = -1.0f;
    rotorsRunning = false;
}

void LeslieOrbit::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const double sr = c.sampleRate;

    const float lowL = low[0] = flushDenormal (onePole (low[0], left, crossoverCoeff));
    const float lowR = low[1] = flushDenormal (onePole (low[1], right, crossoverCoeff));
    lines[0][write] = left - lowL;
    lines[1][write] = right - lowR;

    if (a != termsAmount)
    {
        termsAmount = a;
        hornStep = (3.6 * a + 0.85) / sr;
    }
    const double speed = hornStep;
    advancePhase (hornPhase, speed);
    advancePhase (drumPhase, 0.76 * speed);
    if (rotorsRunning)
    {
        hornRotor.setStep (speed);
        drumRotor.setStep (0.76 * speed);
        hornRotor.advance();
        drumRotor.advance();
    }
    else
    {
        hornRotor.restart (hornPhase, speed);
        drumRotor.restart (drumPhase, 0.76 * speed);
        rotorsRunning = true;
    }
    const auto [sinH, cosH] = hornRotor.value;

    // The horn reads between 0.001 sr and 0.0054 sr behind: inside the 0.02 s lines.
    const double depth = (0.65 * a + 0.35) * 0.0022 * sr;
    const double base = 0.0032 * sr;
    const float hornL = lines[0].readWithin (write, sinH * depth + base);
    const float hornR = lines[1].readWithin (write, cosH * depth + base);
    advancePosition (write, lines[0].length);

    const float m = 0.28f * (float) drumRotor.value.cos;
    const float targetL = ((0.82f * hornL + 0.24f * hornR) * (0.42f * (float) sinH + 0.68f) + (m + 0.78f) * lowL) * 1.12f;
    const float targetR = ((0.82f * hornR + 0.24f * hornL) * (0.42f * (float) cosH + 0.68f) + (0.78f - m) * lowR) * 1.12f;
    left += (targetL - left) * a;
    right += (targetR - right) * a;
}

//==============================================================================
void NebulaCloud::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.048, sampleRate, 256));
}

void NebulaCloud::reset() noexcept
{
    clearLines (lines);
    write = 0;
    phase = 0.0;
    rotorRunning = false;
    low = {};
    wet = {};
}

void NebulaCloud::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (5200.0, c.sampleRate);
    phaseStep = 0.23 / c.sampleRate;
    rotorRunning = false;
}

[[gnu::always_inline]] inline NebulaCloud::TapDepths NebulaCloud::tapDepths (float a, double sampleRate) noexcept
{
    const double sr = sampleRate;
    return { (0.6 * a + 0.4) * 0.008 * sr, 0.019 * sr };
}

[[gnu::always_inline]] inline std::array<double, 4> NebulaCloud::tapDelays (const TapDepths& d, double sinV,
                                                                            double cosV) noexcept
{
    // Every tap lies between 0.011 sr and 0.0356 sr behind: inside the 0.048 s lines.
    return { sinV * d.depth + d.base, cosV * d.depth + 1.45 * d.base, d.base + cosV * d.depth,
             1.45 * d.base - sinV * d.depth };
}

[[gnu::always_inline]] inline void NebulaCloud::advanceWobble() noexcept
{
    advancePhase (phase, phaseStep);
    if (rotorRunning)
    {
        rotor.advance();
    }
    else
    {
        rotor.restart (phase, phaseStep);
        rotorRunning = true;
    }
}

[[gnu::always_inline]] inline void NebulaCloud::finishSample (float& left, float& right, float a, float tapA,
                                                              float tapB, float tapC, float tapD) noexcept
{
    const float l = low[0] = flushDenormal (onePole (low[0], (0.55f * tapB + tapA) * 0.68f, coeff));
    const float r = low[1] = flushDenormal (onePole (low[1], (0.55f * tapD + tapC) * 0.68f, coeff));

    const float mid = 0.5f * (l + r);
    const float side = 0.5f * (l - r) * (0.95f * a + 1.35f);
    wet = { mid + side, mid - side };

    left = (1.0f - 0.55f * a) * left + 0.72f * a * wet[0];
    right = (1.0f - 0.55f * a) * right + 0.72f * a * wet[1];
}

void NebulaCloud::process (float& left, float& right, float a, const RackContext& c) noexcept
{
    const auto& lineL = lines[0];
    const auto& lineR = lines[1];

    lines[0][write] = left;
    lines[1][write] = right;
    advanceWobble();
    const auto delays = tapDelays (tapDepths (a, c.sampleRate), rotor.value.sin, rotor.value.cos);
    const int w = write;
    const float tapA = lineL.readWithin (w, delays[0]);
    const float tapB = lineR.readWithin (w, delays[1]);
    const float tapC = lineR.readWithin (w, delays[2]);
    const float tapD = lineL.readWithin (w, delays[3]);
    advancePosition (write, lineL.length);
    finishSample (left, right, a, tapA, tapB, tapC, tapD);
}

bool NebulaCloud::canRunStretch (int count, float a, const RackContext& c) const noexcept
{
    // A tap reaches at most 1.45 base + depth behind and one cell more (see processStretch).
    const auto d = tapDepths (a, c.sampleRate);
    return 1.45 * d.base + d.depth + 2.0 + (double) count <= (double) lines[0].length;
}

void NebulaCloud::processStretch (std::array<std::array<float, passLength>, 2>& signal, int count, float a,
                                  const RackContext& c, std::array<std::array<float, passLength>, 2>& wets) noexcept
{
    // As process sample by sample, in three steps: every sample's write and tap positions, then the readings of
    // each tap over the stretch, then the lowpass and mix sample by sample. Writing the whole stretch before
    // reading changes no reading: a tap at sample k sees the cells written up to k as process does, and a cell
    // written after k lies at least length - count cells behind, beyond every tap (canRunStretch).
    const auto n = (size_t) count;
    const auto depths = tapDepths (a, c.sampleRate);
    constexpr size_t tapSide[4] { 0, 1, 1, 0 };
    for (size_t k = 0; k < n; ++k)
    {
        lines[0][write] = signal[0][k];
        lines[1][write] = signal[1][k];
        advanceWobble();
        const auto delays = tapDelays (depths, rotor.value.sin, rotor.value.cos);
        for (size_t tap = 0; tap < 4; ++tap)
            stretch.positions[tap][k] = lines[tapSide[tap]].wrapOnce (write, delays[tap]);
        advancePosition (write, lines[0].length);
    }
    for (size_t tap = 0; tap < 4; ++tap)
        lines[tapSide[tap]].interpolateMany (stretch.positions[tap].data(), count, stretch.taps[tap].data());

    const auto& t = stretch.taps;
    for (size_t k = 0; k < n; ++k)
    {
        finishSample (signal[0][k], signal[1][k], a, t[0][k], t[1][k], t[2][k], t[3][k]);
        wets[0][k] = wet[0];
        wets[1][k] = wet[1];
    }
}
} // namespace ostrel::fx
