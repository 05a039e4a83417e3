#pragma once

#include "engine/FxEcho.h"
#include "engine/FxFastMath.h"
#include "engine/FxRackContext.h"

#include <array>

// Tempo-locked effects of the FX rack: Trance Stepper, Polyrhythm, Micro Stutter, Bouncing Ball, and Pulse Gate
// and Sidechain Pump on the mixed output. An effect with a beat phase takes it from the beat clock while the clock
// is valid and otherwise advances its own phase at the tempo. Each processes the running pair in place at its
// smoothed amount `a`.
namespace ostrel::fx
{
// A filter that steps through eight sixteenth-note values, the right side three steps behind the left.
struct TranceStepper
{
    double position = 0.0; // step position 0..8 (eight sixteenths)
    std::array<float, 2> values { 0.5f, 0.5f }; // smoothed step values
    std::array<SvfCoefficients, 2> coeffs {};    // held between updates every fourth sample
    std::array<SvfState, 2> filters {};
    float smoothing = 0.0f;

    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// Three pulses against four over two beats, each pulse opening a lowpass.
struct Polyrhythm
{
    double phase = 0.0; // cycle phase over two beats
    std::array<SvfCoefficients, 2> coeffs {};
    std::array<SvfState, 2> filters {};

    void reset() noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// Repeats the slice written just before a zone at the end of every half bar. The slice that repeats is fixed when
// the zone is entered (readBase).
struct MicroStutter
{
    std::array<FxDelayLine, 2> lines;
    int write = 0;
    double barPhase = 0.0;
    bool inZone = false;
    int slice = 256;
    double counter = 0.0;
    int readBase = 0;
    RunContinuity run;

    void prepare (double sampleRate);
    void reset() noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// Six echoes falling closer together, cross-fed between the sides. Runs while a > 0.0005 or the tail is active;
// writes `out` (final mix, reverb send, tail detector).
struct BouncingBall : CrossFedEcho
{
    float coeff = 0.0f;
    std::array<FixedDelayTap, 6> taps {}; // taps of the block: three on the left line, then three right

    static float inputGain (float a) noexcept { return a > 0.001f ? 0.9f : 0.0f; }

    void prepare (double sampleRate);
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
    // What a sample skipped as silent does besides its bookkeeping: nothing.
    void skip (float&, float&, float) noexcept {}
};

// A gate of two, three or four pulses per beat on the mixed output. The rotor follows the phase while the gate
// runs sample after sample with one pulse count (restarted in every block); the right side's offset is kept for
// one amount.
struct PulseGate
{
    double phase = 0.0;
    SinCosRotor rotor;
    bool rotorRunning = false;
    int rotorIndex = -2, rotorPulses = 0;
    float offsetAmount = -1.0f;
    SinCos offset { 0.0, 1.0 };

    void reset() noexcept;
    void beginBlock() noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// Ducks the mixed output on every beat.
struct SidechainPump
{
    double phase = 0.0;

    void reset() noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};
} // namespace ostrel::fx
