#pragma once

#include "engine/FxFastMath.h"
#include "engine/FxRackContext.h"

#include <array>

// Ensemble, Prism Phaser, Leslie Orbit and Nebula Cloud: delay-line and allpass modulation. Each processes the
// running pair in place at its smoothed amount `a` (above 0.0005 when the rack calls it).
namespace ostrel::fx
{
// A six-tap chorus with a slow and a fast wobble.
struct Ensemble
{
    std::array<FxDelayLine, 2> lines;
    int write = 0;
    double phase = 0.0;
    float termsAmount = -1.0f; // the amount phaseStep is for (-1: compute on the next sample)
    double phaseStep = 0.0;
    SinCosRotor rotor, fastRotor; // V and 5 V, restarted in every block
    bool rotorsRunning = false;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock() noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
    // process for each of `count` running pairs (left in signal[0], right in signal[1]) at the amount a.
    void processStretch (std::array<std::array<float, passLength>, 2>& signal, int count, float a,
                         const RackContext& c) noexcept;

private:
    // Tap delays of one sample at the amount's depths; the wobble values as process forms them.
    struct TapDepths
    {
        double slow, fast, base;
    };
    // The six tap delays at the wobble (sinV, cosV) and its fast twin (sin5, cos5), taps 1 to 6 in order.
    static std::array<double, 6> tapDelays (const TapDepths& d, double sinV, double cosV, double sin5,
                                            double cos5) noexcept;
    static TapDepths tapDepths (float a, double sampleRate) noexcept;
    // Advances the wobble by one sample at the amount a (the terms and rotors as process keeps them).
    void advanceWobble (float a, double sampleRate) noexcept;

    struct Stretch
    {
        std::array<std::array<double, passLength>, 6> positions; // [tap][sample], as readWithin forms them
        std::array<std::array<float, passLength>, 6> taps;
    };
    Stretch stretch {};
};

// Six allpass stages per side with feedback, swept in quadrature.
struct PrismPhaser
{
    double phase = 0.0;
    float coeffL = 0.0f, coeffR = 0.0f;
    std::array<std::array<float, 6>, 2> states {};
    std::array<float, 2> feedback {};

    void reset() noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// A rotating horn above a 720 Hz crossover and a rotating drum below it.
struct LeslieOrbit
{
    std::array<FxDelayLine, 2> lines;
    int write = 0;
    std::array<float, 2> low {};
    double hornPhase = 0.0, drumPhase = 0.25;
    float crossoverCoeff = 0.0f;
    float termsAmount = -1.0f; // the amount hornStep is for (-1: compute on the next sample)
    double hornStep = 0.0;
    SinCosRotor hornRotor, drumRotor; // restarted in every block
    bool rotorsRunning = false;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// A slow cross-fed chorus that widens the side signal. `wet` is read by the reverb send and the tail detector (0
// while the effect is inactive).
struct NebulaCloud
{
    std::array<FxDelayLine, 2> lines;
    int write = 0;
    double phase = 0.0;
    std::array<float, 2> low {};
    std::array<float, 2> wet {};
    float coeff = 0.0f;
    double phaseStep = 0.0;
    SinCosRotor rotor; // restarted in every block
    bool rotorRunning = false;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
    // Whether processStretch can take `count` samples at the amount a (every tap stays clear of the cells the
    // stretch writes after it; true at the usual rates).
    bool canRunStretch (int count, float a, const RackContext& c) const noexcept;
    // process for each of `count` running pairs (left in signal[0], right in signal[1]) at the amount a; leaves
    // each sample's wet pair in `wets`.
    void processStretch (std::array<std::array<float, passLength>, 2>& signal, int count, float a,
                         const RackContext& c, std::array<std::array<float, passLength>, 2>& wets) noexcept;

private:
    struct TapDepths
    {
        double depth, base;
    };
    static TapDepths tapDepths (float a, double sampleRate) noexcept;
    // The four tap delays at the wobble (sinV, cosV), taps A to D in order; A and D read the left line.
    static std::array<double, 4> tapDelays (const TapDepths& d, double sinV, double cosV) noexcept;
    void advanceWobble() noexcept;
    // The lowpass, the widening and the mix of one sample from its four readings.
    void finishSample (float& left, float& right, float a, float tapA, float tapB, float tapC, float tapD) noexcept;

    struct Stretch
    {
        std::array<std::array<double, passLength>, 4> positions; // [tap][sample], as readWithin forms them
        std::array<std::array<float, passLength>, 4> taps;
    };
    Stretch stretch {};
};
} // namespace ostrel::fx
