#pragma once

#include "engine/FxRackContext.h"

#include <array>

// The memory of the rack's echo effects whose lines take the other side's echo back (Crystals, Harmonic Bloom,
// Bouncing Ball), and the two crossfading pitch readers that Crystals and Harmonic Bloom read it with.
namespace ostrel::fx
{
// Two lines, the lowpassed echo pair `out` (the effect's output, which the final mix, the tank and the tail
// detector read) and the tail bookkeeping. A run of the effect writes the pair (writePair), reads it with the
// effect's own readers and lowpasses the readings into `out` (finishRun).
struct CrossFedEcho
{
    std::array<FxDelayLine, 2> lines;
    std::array<float, 2> out {};
    int write = 0;
    TailMemory tail;

    void prepare (double seconds, double sampleRate, int minimumSamples);
    void reset() noexcept;
    // The start of a run at sample `index`: clears memory that went stale during a pause, then applies the write
    // advances that skipped samples still owe.
    void beginRun (int index) noexcept
    {
        if (tail.beginRun (index))
            clearMemory();
        settleSkipped();
    }

    // Writes sc (feedback * the other side's echo + gain * input) into each line; true when both are zero.
    bool writePair (float left, float right, float feedback, float gain) noexcept
    {
        lines[0][write] = flushDenormal (sc (feedback * out[1] + gain * left));
        lines[1][write] = flushDenormal (sc (feedback * out[0] + gain * right));
        return lines[0][write] == 0.0f && lines[1][write] == 0.0f;
    }

    // Moves the write position on and lowpasses the readings into `out`; notes whether the run left only zeros.
    void finishRun (float readLeft, float readRight, float coeff, bool wroteZero) noexcept
    {
        advancePosition (write, lines[0].length);
        out[0] = flushDenormal (onePole (out[0], readLeft, coeff));
        out[1] = flushDenormal (onePole (out[1], readRight, coeff));
        tail.silence.noteRun (wroteZero && out[0] == 0.0f && out[1] == 0.0f);
    }

    // Applies the write advances that skipped samples still owe.
    void settleSkipped() noexcept { advancePositionBy (write, tail.silence.takePending(), lines[0].length); }

private:
    void clearMemory() noexcept;
};

// A CrossFedEcho read by one crossfading two-tap reader per side whose phases move by steps set for the block.
struct PitchedEcho : CrossFedEcho
{
    std::array<double, 2> phases {};
    std::array<double, 2> steps {}; // reader phase steps of the block
    float coeff = 0.0f;             // the echoes' lowpass

    void advanceReaders() noexcept
    {
        advancePhase (phases[0], steps[0]);
        advancePhase (phases[1], steps[1]);
    }

    // Whether the effect's runs over `count` samples from `from` can go step by step over the stretch: the run goes
    // on from the sample before (nothing to clear) and the effect cannot turn silent in it (so no sample skips).
    bool canRunStretch (int from, int count) const noexcept
    {
        return count <= passLength && tail.run.continuesAt (from) && ! tail.silence.silent()
               && tail.silence.zeroRun + count < tail.silence.longestLine;
    }

    // The echoes into the running pair at amount a: x = wet a out + (1 - dry a) x.
    void mixEchoes (float& left, float& right, float a, float wet, float dry) const noexcept
    {
        left = wet * a * out[0] + (1.0f - dry * a) * left;
        right = wet * a * out[1] + (1.0f - dry * a) * right;
    }

    // One run at sample `index`: the pair goes in with the feedback and input gain given, each side's reader takes
    // the delay delayOf (side, tap phase) behind the write position, and the lowpassed readings become `out`.
    template <typename DelayOf>
    void run (float left, float right, float feedback, float gain, int index, DelayOf&& delayOf) noexcept
    {
        beginRun (index);
        const bool wroteZero = writePair (left, right, feedback, gain);
        advanceReaders();
        const float readL = crossfadeTwoTap (phases[0], [&] (double p) { return lines[0].readWithin (write, delayOf (0, p)); });
        const float readR = crossfadeTwoTap (phases[1], [&] (double p) { return lines[1].readWithin (write, delayOf (1, p)); });
        finishRun (readL, readR, coeff, wroteZero);
    }
};
} // namespace ostrel::fx
