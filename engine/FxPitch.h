#pragma once

#include "engine/FxEcho.h"
#include "engine/FxRackContext.h"

#include <array>

// Pitch effects of the FX rack, each built on crossfading delay readers: Halo Shimmer (octave-up shimmer that rings
// key-tuned resonators) with Sub Abyss (octave down) on shared lines, Crystals (reversed pitched-up echoes) and
// Harmonic Bloom (fifth-up harmonizing echo).
namespace ostrel::fx
{
// Eight resonators, trapezoidal state-variable filters as SvfState, lane 4 side + note. Stored lane by lane so
// that all eight run side by side.
struct ResonatorBank
{
    std::array<float, 8> c1, c2, c3, s1, s2;

    void clear() noexcept;
    void resetCoefficients() noexcept;
    void setCoefficients (size_t lane, const SvfCoefficients& c) noexcept;
    // One sample: excitation[0] drives lanes 0..3 and excitation[1] lanes 4..7; leaves each lane's bandpass.
    void process (const float (&excitation)[2], std::array<float, 8>& bandpass) noexcept;
};

// Halo Shimmer and Sub Abyss on shared lines. Runs while Halo's amount > 0.0005, Sub Abyss' > 0.0005, or the tail is
// active and Halo's > 0.0001. Writes `wet` (0 while Halo is inactive).
struct HaloAndSubAbyss
{
    std::array<FxDelayLine, 2> lines;
    std::array<double, 4> steps {}; // phase steps of the octave, right octave and twelfth readers, and Sub Abyss's
    std::array<float, 2> wet {};
    int write = 0;
    std::array<double, 3> phases { 0.0, 0.27, 0.13 };
    std::array<float, 4> resonatorHz {}; // root, third, fifth, octave; 0 until set
    ResonatorBank resonators;
    double subPhase = 0.0;
    std::array<float, 2> subLow {};
    float subCoeff = 0.0f;
    RunContinuity run;

    void prepare (double sampleRate);
    void reset() noexcept;
    // tuneResonators: Halo's amount is or will be above 0.001 in this block, so its resonators glide to the key.
    void beginBlock (const RackContext& c, bool tuneResonators) noexcept;
    // haloAmount, subAmount: the smoothed amounts of the two effects.
    void process (float& left, float& right, float haloAmount, float subAmount, const RackContext& c) noexcept;

    using PassSignal = std::array<std::array<float, passLength>, 2>;
    using Segment = std::array<int, 8>; // the write positions of the samples of a segment of a pass
    // process on samples from .. from + count - 1 of the block, whose pair is signal[side][k] for sample from + k,
    // while both amounts stay put; wetOut[side][k] takes `wet` after each sample. The same bits as process sample
    // by sample, in segments whose readers run side by side.
    void processPass (PassSignal& signal, PassSignal& wetOut, int from, int count, float haloAmount,
                      float subAmount) noexcept;

private:
    void beginRun (int index) noexcept;

    void runHaloSegment (PassSignal& signal, PassSignal& wetOut, int start, int n, const Segment& writes,
                         float haloAmount) noexcept;
    void runSubSegment (PassSignal& signal, int start, int n, const Segment& writes, float subAmount) noexcept;
};

// Reversed echoes read at double (left) and triple (right) speed. Runs while a > 0.0005 or the tail is active;
// `out` are its lowpass states.
struct Crystals : PitchedEcho
{
    double span = 512.0, rightSpan = 384.0; // reader spans of the block

    Crystals() { phases = { 0.0, 0.37 }; }

    static float inputGain (float a) noexcept { return a > 0.001f ? 0.85f : 0.0f; }

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
    // process on the running pairs of a stretch that canRunStretch allows; outs[side][k] takes `out` after sample k.
    void runStretch (HaloAndSubAbyss::PassSignal& signal, int from, int count, float a,
                     HaloAndSubAbyss::PassSignal& outs) noexcept;
    // What a sample skipped as silent does besides its bookkeeping: the readers move on and the (zero) echoes
    // mix in.
    void skip (float& left, float& right, float a) noexcept
    {
        advanceReaders();
        if (a > 0.0005f)
            mixEchoes (left, right, a, 1.28f, 0.8f);
    }
};

// A fifth-up harmonizing echo. Runs while a > 0.0005 or the tail is active; `out` are its lowpass states.
struct HarmonicBloom : PitchedEcho
{
    double span = 512.0, window = 512.0; // tempo span and reader window of the block

    HarmonicBloom() { phases = { 0.0, 0.33 }; }

    static float inputGain (float a) noexcept { return a > 0.001f ? 0.85f : 0.0f; }

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    void process (float& left, float& right, float a, const RackContext& c) noexcept;
    // As Crystals::runStretch.
    void runStretch (HaloAndSubAbyss::PassSignal& signal, int from, int count, float a,
                     HaloAndSubAbyss::PassSignal& outs) noexcept;
    // As Crystals::skip.
    void skip (float& left, float& right, float a) noexcept
    {
        advanceReaders();
        if (a > 0.0005f)
            mixEchoes (left, right, a, 0.92f, 0.45f);
    }
};
} // namespace ostrel::fx
