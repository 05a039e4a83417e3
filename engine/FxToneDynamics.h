#pragma once

#include "engine/FxFastMath.h"
#include "engine/FxRackContext.h"

#include <array>

// Dusk Swell, Worn Tape, Noir and Cinema Reel: the first four effects of the rack's chain. Each processes the
// running pair in place at its smoothed amount `a` (above 0.0005 when the rack calls it).
namespace ostrel::fx
{
// A tremolo that swells back after every transient it ducks.
struct DuskSwell
{
    float follower = 0.0f;
    float gain = 1.0f;
    double phase = 0.0;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    // Terms that depend only on the amount, kept while it stays the same (termsAmount: the amount they are for;
    // -1 makes the next sample compute them)
    float termsAmount = -1.0f;
    float recovery = 0.0f;
    double phaseStep = 0.0;
    SinCosRotor rotor; // sin and cos of the tremolo phase, restarted in every block
    bool rotorRunning = false;

    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// Tape saturation into a short line read with wow and flutter, a tone filter and dropouts.
struct WornTape
{
    std::array<FxDelayLine, 2> lines;
    int write = 0;
    std::array<double, 4> phases { 0.0, 1.3, 0.7, 0.4 };
    std::array<double, 4> steps {};         // phase increments of the block
    std::array<SinCosRotor, 4> rotors {};   // sin and cos of the phases, restarted in every block
    bool rotorsRunning = false;
    std::array<float, 2> tone {};
    float toneCoeff = 0.0f;

    void prepare (double sampleRate);
    void reset() noexcept;
    // toneAmount: the amount the tone filter follows for the block (between target and smoothed amount).
    void beginBlock (const RackContext& c, double toneAmount) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};

// Saturation into a four-pole lowpass whose cutoff falls with the amount.
struct Noir
{
    std::array<std::array<float, 4>, 2> stages {};
    float coeff = 0.0f;

    void reset() noexcept;
    // toneAmount as for WornTape.
    void beginBlock (const RackContext& c, double toneAmount) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
    // process for each of `count` running pairs (left in signal[0], right in signal[1]) at the amount a.
    void processStretch (std::array<std::array<float, passLength>, 2>& signal, int count, float a,
                         const RackContext& c) noexcept;

private:
    struct Stretch
    {
        std::array<std::array<float, passLength>, 2> driven, filtered;
    };
    Stretch stretch {};
};

// A driven, mostly mono band around 980 Hz.
struct CinemaReel
{
    std::array<SvfState, 2> filters {};
    SvfCoefficients coeffs;

    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
};
} // namespace ostrel::fx
