#pragma once

#include "engine/FxFastMath.h"
#include "engine/FxRackContext.h"

#include <array>

// Space effects of the FX rack: Mist (cross-fed allpass diffuser), Freeze Pad (a loop that holds the sound), Drift
// (tempo-synced ping-pong echo) and Blossom, the eight-line feedback delay network that serves as the reverb tank of
// the whole rack.
namespace ostrel::fx
{
// Runs while its amount m > 0.0005 or the tail is active; `lowpass` are its output filter states.
struct Mist
{
    std::array<std::array<FxDelayLine, 6>, 2> lines; // [side][stage]
    std::array<float, 2> lowpass {};
    std::array<std::array<int, 6>, 2> positions {};
    float coeff = 0.0f;
    TailMemory tail;
    // An input of 1e30 or more (or not finite) reached the lines since they were last cleared. Below that, every
    // value in them stays far from overflowing (each stage grows its input's bound at most 5.25 times).
    bool unbounded = false;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    // One sample: skipped when its input (the signal with the cross feed) is zero while its lines are silent, run
    // otherwise. True when skipped.
    bool runOrSkip (float& left, float& right, float m, const RackContext& c) noexcept
    {
        // A silent Mist has a zero lowpass and nothing to clear: a zero input only mixes its zero output in.
        if (c.skipSilent && tail.silence.silent() && left + 0.38f * m * lowpass[1] == 0.0f
            && right + 0.38f * m * lowpass[0] == 0.0f)
        {
            tail.skipSample (c.sampleIndex);
            left += (1.15f * lowpass[0] - left) * m;
            right += (1.15f * lowpass[1] - right) * m;
            return true;
        }
        process (left, right, m, c.sampleIndex);
        return false;
    }
    // One sample run in full (a run at sample `index`).
    void process (float& left, float& right, float m, int index) noexcept;
    // Mist at an amount m of 0 over samples from..from+count of a pass: `in` holds the running pair of each
    // sample; leaves the lowpass after each sample in `out` and whether the sample was skipped in `skipped`. The
    // caller mixes the outputs in.
    void processPass (const std::array<std::array<float, passLength>, 2>& in, int from, int count, float m,
                      std::array<std::array<float, passLength>, 2>& out, std::array<bool, passLength>& skipped,
                      const RackContext& c) noexcept;
    // Applies the position advances that skipped samples still owe.
    void settleSkipped() noexcept;

    // Over a pass of `count` samples from `from` at one amount, in which Mist runs on without a pause and cannot
    // turn silent (so no sample may skip or clear), its work can run over the whole pass; canRunPass says whether
    // it can. runPass then does what process does for each running pair of `signal` except the mix: it leaves
    // the lowpass after each sample in `out`, and the caller mixes it in.
    bool canRunPass (int from, int count) const noexcept;
    void runPass (const std::array<std::array<float, passLength>, 2>& signal, int from, int count, float m,
                  std::array<std::array<float, passLength>, 2>& out) noexcept;

private:
    void beginRun (int index) noexcept;
    void runStages (float inLeft, float inRight) noexcept; // leaves the output in lowpass
    bool runPassAtOnce (const std::array<std::array<float, passLength>, 2>& in, int from, int count,
                        std::array<std::array<float, passLength>, 2>& out,
                        std::array<bool, passLength>& skipped) noexcept;

    // Work of runPass: the cells each stage read (left and right), kept until the pass is known to stand, and
    // each sample's input with the cross feed as runStages holds it (left, right, left, right).
    struct Pass
    {
        std::array<std::array<std::array<float, 2>, passLength>, 6> cells;
        alignas (16) std::array<std::array<float, 4>, passLength> inputs;
    };
    // The samples of runPass one after the other, with or without flushing small values (see runPass). Without,
    // false when a written value or lowpass came below 1e-20 in size, where flushing might have changed it.
    template <bool flushing>
    bool runPassSamples (const std::array<std::array<float, passLength>, 2>& signal, int count, float m,
                         std::array<std::array<float, passLength>, 2>& out) noexcept;
    Pass pass {};
    bool passFlushes = false; // the last pass met values below 1e-20 in size: the next one flushes at once
};

// Runs while its amount f > 0.0005 or the tail is active; writes `out` (0 while skipped) and leaves the signal
// alone. `held`: the loop holds audio written since the last clear (cleared while the transport is stopped and
// the pad is idle, so it never replays a stale loop on the next start).
struct FreezePad
{
    std::array<FxDelayLine, 2> lines;
    std::array<float, 2> out {};
    int write = 0;
    double phase = 0.0;
    bool held = false;
    double phaseStep = 0.0;
    SilenceTracker silence;

    void prepare (double sampleRate);
    void reset() noexcept;
    // amount: the smoothed amount at the start of the block.
    void beginBlock (const RackContext& c, float amount) noexcept;
    // Skips the sample when the pad's input is zero while its loop is silent (with the transport stopped an idle
    // pad takes its own cheap path instead). True when skipped.
    bool trySkip (float left, float right, float f, const RackContext& c) noexcept
    {
        // The pad's idle path while the transport is stopped is cheap and handles its loop; leave it to the pad.
        const bool on = f > 0.0005f;
        if (! c.skipSilent || ! silence.silent() || (! on && ! c.playing))
            return false;
        const float gain = on ? 1.4f * (1.0f - 0.985f * f) : 0.0f;
        if (gain * left != 0.0f || gain * right != 0.0f)
            return false;
        silence.noteSkip();
        if (gain > 0.0f)
            held = true;
        if (on)
            advancePhase (phase, phaseStep);
        out = {};
        return true;
    }
    void process (float left, float right, float f, const RackContext& c) noexcept;
    void clearLoop() noexcept;
    void settleSkipped() noexcept;
};

// Ping-pong echo at three and four and a half eighths, in a 160..3800 Hz band. Runs while d > 0.0005 or the tail is
// active; writes `out` and leaves the signal alone. Its delay times glide toward the tempo and survive a reset, so
// that a running echo keeps its time; a new sample rate starts them at the 120 BPM values.
struct Drift
{
    std::array<FxDelayLine, 2> lines;
    std::array<float, 2> out {};
    std::array<int, 2> write {};
    std::array<double, 2> delays { 18000.0, 27000.0 }; // in samples
    std::array<float, 2> upper {}, lower {};
    float upperCoeff = 0.0f, lowerCoeff = 0.0f;
    std::array<double, 2> targets { 18000.0, 27000.0 }; // target delay times of the block
    bool delaysSettled = false;                          // a glide step leaves the delay times unchanged
    TailMemory tail;
    struct Stretch
    {
        std::array<double, passLength> positions;
        std::array<std::array<float, passLength>, 2> reading, written;
        std::array<bool, passLength> onlyZeros;
    };
    Stretch stretch {};

    static float inputGain (float d) noexcept { return d > 0.001f ? 0.8f : 0.0f; }

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    // Reads the pair; the echo goes to `out`.
    void process (const float& left, const float& right, float d, const RackContext& c) noexcept;
    // What a sample skipped as silent does besides its bookkeeping: the delay times glide on and the echo is 0.
    void skip (const float&, const float&, float) noexcept
    {
        glideDelays (1);
        out = {};
    }
    // Over a stretch of `count` samples in which Drift runs without a pause and cannot turn silent (so no sample
    // may skip), its work can run step by step over all samples; canRunStretch says whether it can. runStretch
    // then takes the running pairs of the stretch and leaves each sample's echo in `outs`.
    bool canRunStretch (int from, int count) const noexcept;
    void runStretch (const std::array<std::array<float, passLength>, 2>& in, int from, int count, float d,
                     std::array<std::array<float, passLength>, 2>& outs) noexcept;
    // The delay times' glide over `samples` samples.
    void glideDelays (int samples) noexcept
    {
        if (! delaysSettled)
            for (int k = 0; k < samples; ++k)
                for (size_t side = 0; side < 2; ++side)
                    delays[side] += (targets[side] - delays[side]) * 0.0004;
    }
    void settleSkipped() noexcept;
};

// Blossom's reverb tank: two input diffusers per side into eight modulated lines with a feedback matrix. It takes
// the sends of the other space effects; writes `out` and `energy` (0 while skipped) and leaves the signal alone.
struct BlossomTank
{
    std::array<std::array<FxDelayLine, 2>, 2> diffusers; // [side][stage]
    std::array<FxDelayLine, 8> lines;
    std::array<int, 8> delayLengths {};
    std::array<double, 8> delayBase {}; // delayLengths as doubles
    float depth = 10.5f;                 // modulation depth in samples
    std::array<float, 2> out {};
    float energy = 0.0f;                 // the write energy the tail detector reads
    std::array<std::array<int, 2>, 2> diffuserPositions {};
    std::array<int, 8> write {};
    double phase = 0.0;
    std::array<float, 8> lowpass {}, highpassIn {}, highpassOut {};
    float lowCoeff = 0.0f, highpassCoeff = 0.0f;
    double phaseStep = 0.0;
    double coefficientsRate = 0.0; // the rate lowCoeff, highpassCoeff and phaseStep were worked out for
    TailMemory tail;
    // Whether the stretches run eight lanes at a time (AVX), with the same bits as four; prepare sets it where the
    // processor has AVX. Message thread.
    bool wideLanes = false;

    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (const RackContext& c) noexcept;
    // One sample with the input pair `in` (every send summed by the rack) at the reverb activity `activity`.
    void process (const float (&in)[2], float activity, const RackContext& c) noexcept
    {
        beginRun (c.sampleIndex);

        // Zero input into an empty tank: the diffusers, the line readings, their filters and everything written
        // stay at zero; only the modulation phase moves on.
        if (c.skipSilent && tail.silence.silent() && in[0] == 0.0f && in[1] == 0.0f)
        {
            tail.silence.noteSkip();
            skip();
            return;
        }
        run (in, activity);
    }
    // What a sample skipped as silent does besides its bookkeeping: the modulation moves on, the output is 0.
    void skip() noexcept
    {
        advanceModulation();
        out = {};
        energy = 0.0f;
    }
    void advanceModulation() noexcept { advancePhase (phase, phaseStep); }

    // Over a stretch of `count` samples in which the tank cannot turn silent (so no sample may skip), its work can
    // run stage by stage; canRunStretch says whether it can. runStretch then takes the input pairs of the stretch
    // (diffused in place) and leaves each sample's output and energy.
    bool canRunStretch (int count) const noexcept;
    void runStretch (std::array<std::array<float, passLength>, 2>& in, int from, int count, float activity,
                     std::array<std::array<float, passLength>, 2>& outs,
                     std::array<float, passLength>& energies) noexcept;

    void settleSkipped() noexcept;

private:
    // Clears the lines when a run resumes after a pause: they hold old sound, which must never replay.
    void beginRun (int index) noexcept
    {
        if (tail.beginRun (index))
            clearMemory();
    }
    void clearMemory() noexcept;
    // The sample's work once it does not skip.
    void run (const float (&in)[2], float activity) noexcept;
    void advanceSkipped() noexcept;
    // Delay of tank line `line` at the modulation phase whose sine and cosine are `rotation`.
    double lineDelay (size_t line, const SinCos& rotation) const noexcept;
    // The tank's work after its inputs and readings: filters, feedback matrix, writes, tail values and output.
    void runLines (const std::array<float, 8>& reading, const float (&diffused)[2], bool wroteZero,
                   float activity) noexcept;

    // Work of a stretch: which samples wrote anything but zero into the diffusers, the modulation of each sample
    // and the line readings.
    struct Stretch
    {
        std::array<int, passLength> wroteNonZero;
        std::array<double, passLength> phases, sines, cosines, positions;
        // [line][sample]: the readings, then what the lines take; the line outputs.
        alignas (16) std::array<std::array<float, passLength>, 8> reading, outputs;
        // [sample][line]: the readings, the lowpass and highpass outputs and the written values.
        alignas (16) std::array<std::array<float, 8>, passLength> bySample, lows, highs, written;
    };
    // runLines over the samples of a stretch; the diffused inputs in, the outputs and energies out.
    void runLinesOverStretch (const std::array<std::array<float, passLength>, 2>& diffused, int count, float activity,
                              std::array<std::array<float, passLength>, 2>& outs,
                              std::array<float, passLength>& energies) noexcept;
    // Its steps: the read positions of line `l` for samples [from, count); the filters and feedback matrix sample
    // by sample; the energies and outputs; the writes of line `l` from its reading row; the last sample's values
    // and the silence record.
    void linePositions (size_t l, int from, int count) noexcept;
    void filterLines (const std::array<std::array<float, passLength>, 2>& diffused, size_t n, float feedback) noexcept;
    void energiesAndOutputs (size_t n, std::array<std::array<float, passLength>, 2>& outs,
                             std::array<float, passLength>& energies) noexcept;
    void writeFromReadingRow (size_t l, int count) noexcept;
    void finishStretch (size_t n, const std::array<std::array<float, passLength>, 2>& outs,
                        const std::array<float, passLength>& energies) noexcept;
#if OSTREL_FX_AVX
    // The same eight lanes at a time (only with wideLanes); linePositionsWide returns how far it got, the rest is
    // left to linePositions.
    OSTREL_FX_AVX_TARGET int linePositionsWide (size_t l, int count) noexcept;
    OSTREL_FX_AVX_TARGET void runLinesOverStretchWide (const std::array<std::array<float, passLength>, 2>& diffused,
                                                       int count, float activity,
                                                       std::array<std::array<float, passLength>, 2>& outs,
                                                       std::array<float, passLength>& energies) noexcept;
    OSTREL_FX_AVX_TARGET void filterLinesWide (const std::array<std::array<float, passLength>, 2>& diffused, size_t n,
                                               float feedback) noexcept;
#endif
    Stretch stretch {};
};
} // namespace ostrel::fx
