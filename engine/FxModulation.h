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
};
} // namespace ostrel::fx
