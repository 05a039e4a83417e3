// Space effects of the FX rack: Mist, Freeze Pad, Drift and Blossom's reverb tank.
#include "engine/FxSpace.h"

#include "engine/FxSimd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ostrel::fx
{
namespace
{
    constexpr float activeAmount = 0.0005f;

    constexpr int mistLengthsLeft[6] { 787, 1361, 2137, 3253, 4591, 6133 };
    constexpr int mistLengthsRight[6] { 839, 1429, 2239, 3371, 4723, 6299 };
    constexpr int diffuserLengthsLeft[2] { 479, 823 };
    constexpr int diffuserLengthsRight[2] { 521, 887 };
    constexpr int tankLengths[8] { 3571, 4409, 5381, 6421, 7607, 8923, 10459, 12377 };

    // Every line of a [side][stage] chain holds at least `count` cells: then all cells a pass of `count` samples
    // reads were written before the pass, as sample by sample.
    template <size_t stages>
    bool everyLineHolds (const std::array<std::array<FxDelayLine, stages>, 2>& chains, int count) noexcept
    {
        for (const auto& side : chains)
            for (const auto& line : side)
                if (line.length < count)
                    return false;
        return true;
    }

    // A length given at 48 kHz, scaled by k = rate / 48000, rounded and raised to `minimum`.
    int scaledLength (int samplesAt48k, double k, int minimum) noexcept
    {
        return std::max ((int) std::lround (samplesAt48k * k), minimum);
    }

    int longestOf (const std::array<FxDelayLine, 2>& lines) noexcept
    {
        return std::max (lines[0].length, lines[1].length);
    }

    // One sample through chains of allpass stages on circular lines, one chain per side. Each stage's line keeps
    // in + g z and the stage passes z - g (in + g z). The left chain runs in lane 0 and the right in lane 1 (lanes
    // 2 and 3 carry zeros, which write zeros): on each side the same operations as one float at a time.
    // Leaves the chains' outputs in lanes 0 and 1 (and zeros in 2 and 3). `wroteZero` is cleared when any stage
    // writes anything but zero.
    template <size_t Stages>
    Float4 allpassChainsBothSides (std::array<std::array<FxDelayLine, Stages>, 2>& lines,
                                   std::array<std::array<int, Stages>, 2>& positions, const float (&in)[2],
                                   float gain, bool& wroteZero) noexcept
    {
        const Float4 g = Float4::fill (gain);
        Float4 v = Float4::of (in[0], in[1], 0.0f, 0.0f);
        bool wroteNonZero = false;
        for (size_t stage = 0; stage < Stages; ++stage)
        {
            auto& lineL = lines[0][stage];
            auto& lineR = lines[1][stage];
            int& positionL = positions[0][stage];
            int& positionR = positions[1][stage];
            const Float4 z = Float4::of (lineL[positionL], lineR[positionR], 0.0f, 0.0f);
            const Float4 written = (v + g * z).flushDenormal();
            lineL[positionL] = written.lane (0);
            lineR[positionR] = written.lane (1);
            advancePosition (positionL, lineL.length);
            advancePosition (positionR, lineR.length);
            wroteNonZero = wroteNonZero | written.anyNonZero();
            v = z - g * written;
        }
        wroteZero = wroteZero && ! wroteNonZero;
        return v;
    }

    template <size_t Stages>
    void advanceStages (std::array<FxDelayLine, Stages>& lines, std::array<int, Stages>& positions, int count) noexcept
    {
        for (size_t stage = 0; stage < Stages; ++stage)
            advancePositionBy (positions[stage], count, lines[stage].length);
    }

    // One allpass stage (as allpassChainsBothSides does) over n consecutive cells, each sample's value in v replaced by the
    // stage's output; nonZero[j] is set when sample j writes anything but zero. Written so that the compiler can
    // process several samples at once.
    [[gnu::always_inline]] inline void allpassStageSteps (float* __restrict cells, float* __restrict v,
                                                          int* __restrict nonZero, int n, float gain) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const float z = cells[j];
            const float sum = v[j] + gain * z;
            const float written = flushDenormalMasked (sum);
            cells[j] = written;
            nonZero[j] |= (std::bit_cast<std::uint32_t> (written) << 1) != 0 ? 1 : 0; // written != 0, ignoring the sign
            v[j] = z - gain * written;
        }
    }

    void allpassStageRun (float* __restrict cells, float* __restrict v, int* __restrict nonZero, int n,
                          float gain) noexcept
    {
        allpassStageSteps (cells, v, nonZero, n, gain);
    }

#if OSTREL_FX_AVX
    // The same steps compiled for AVX, where the compiler works on eight samples at once: each sample's values
    // take the same operations in the same order (no operation here crosses samples), so the same bits.
    OSTREL_FX_AVX_TARGET void allpassStageRunWide (float* __restrict cells, float* __restrict v,
                                                   int* __restrict nonZero, int n, float gain) noexcept
    {
        allpassStageSteps (cells, v, nonZero, n, gain);
    }
#endif

    // One allpass stage over `count` consecutive samples at once. The line must be at least `count` long: then every
    // cell is read before this run writes it, as sample by sample. `wideLanes` only where avxAvailable().
    void allpassStageOver (FxDelayLine& line, int& position, float* v, int* nonZero, int count, float gain,
                           [[maybe_unused]] bool wideLanes = false) noexcept
    {
        for (int done = 0; done < count;)
        {
            const int run = std::min (count - done, line.length - position);
#if OSTREL_FX_AVX
            if (wideLanes)
                allpassStageRunWide (line.data() + position, v + done, nonZero + done, run, gain);
            else
#endif
                allpassStageRun (line.data() + position, v + done, nonZero + done, run, gain);
            done += run;
            position += run;
            if (position >= line.length)
                position = 0;
        }
    }

    // Sign of each tank line's diffused input (+1 or -1); line l takes side l mod 2.
    constexpr float tankInputSigns[8] { 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, -1.0f };

    // sin and cos of l pi / 4, the modulation offsets of the eight tank lines.
    constexpr double halfRoot2 = 0.70710678118654752440;
    constexpr double lineOffsetSin[8] { 0.0, halfRoot2, 1.0, halfRoot2, 0.0, -halfRoot2, -1.0, -halfRoot2 };
    constexpr double lineOffsetCos[8] { 1.0, halfRoot2, 0.0, -halfRoot2, -1.0, -halfRoot2, 0.0, halfRoot2 };

    // Gain of the tank's output sums.
    constexpr float outputGain = 0.65f;

    // Gain of the tank's feedback matrix at the reverb activity `activity`.
    float feedbackGainOf (float activity) noexcept
    {
        return (0.74f + 0.215f * activity) / std::sqrt (8.0f);
    }
} // namespace

//==============================================================================
void Mist::prepare (double sampleRate)
{
    const double k = sampleRate / 48000.0;
    for (int stage = 0; stage < 6; ++stage)
    {
        lines[0][(size_t) stage].setLength (scaledLength (mistLengthsLeft[stage], k, 32));
        lines[1][(size_t) stage].setLength (scaledLength (mistLengthsRight[stage], k, 32));
    }

    // The zero run that proves the lines empty covers the longest line.
    int longest = 0;
    for (const auto& side : lines)
        for (const auto& line : side)
            longest = std::max (longest, line.length);
    tail.silence.longestLine = longest;
}

void Mist::reset() noexcept
{
    for (auto& side : lines)
        for (auto& line : side)
            line.clear();
    for (auto& side : positions)
        side.fill (0);
    lowpass = {};
    unbounded = false;
    tail.reset();
}

void Mist::beginBlock (const RackContext& c) noexcept
{
    coeff = onePoleCoefficient (3600.0, c.sampleRate);
}

void Mist::beginRun (int index) noexcept
{
    if (tail.beginRun (index))
    {
        for (auto& side : lines)
            for (auto& line : side)
                line.clear();
        lowpass = {};
        tail.silence.markSilent();
        unbounded = false;
    }
}

void Mist::settleSkipped() noexcept
{
    if (const int n = tail.silence.takePending())
        for (size_t side = 0; side < 2; ++side)
            advanceStages (lines[side], positions[side], n);
}

void Mist::runStages (float inLeft, float inRight) noexcept
{
    settleSkipped();
    if (! (std::abs (inLeft) < 1.0e30f && std::abs (inRight) < 1.0e30f))
        unbounded = true;

    const float in[2] { inLeft, inRight };
    bool wroteZero = true;
    // The output lowpass on both sides in the same lanes: flushDenormal (onePole (lowpass, sc (out), coeff)).
    const Float4 diffused = allpassChainsBothSides (lines, positions, in, 0.68f, wroteZero);
    const Float4 state = Float4::of (lowpass[0], lowpass[1], 0.0f, 0.0f);
    const Float4 next = (state + (diffused.softClip() - state) * Float4::fill (coeff)).flushDenormal();
    lowpass[0] = next.lane (0);
    lowpass[1] = next.lane (1);
    tail.silence.noteRun (wroteZero && lowpass[0] == 0.0f && lowpass[1] == 0.0f);
}

void Mist::process (float& left, float& right, float m, int index) noexcept
{
    beginRun (index);
    runStages (left + 0.38f * m * lowpass[1], right + 0.38f * m * lowpass[0]);
    left += (1.15f * lowpass[0] - left) * m;
    right += (1.15f * lowpass[1] - right) * m;
}

bool Mist::runPassAtOnce (const std::array<std::array<float, passLength>, 2>& in, int from, int count,
                          std::array<std::array<float, passLength>, 2>& out,
                          std::array<bool, passLength>& skipped) noexcept
{
    // Stage by stage over all samples of the pass. Every line is longer than a pass, so each stage reads cells
    // that were written before the pass and writes each cell once: the same values as sample by sample. This
    // needs a run that continues without a clear, no sample that could be skipped (the zero run cannot reach a
    // line length within the pass), and inputs that keep every value bounded: then the lowpass stays finite
    // throughout, and the cross feed, at amount 0, adds only a zero.
    if (! tail.run.continuesAt (from) || tail.silence.zeroRun + count >= tail.silence.longestLine || unbounded)
        return false;
    for (size_t side = 0; side < 2; ++side)
        for (int k = 0; k < count; ++k)
            if (! (std::abs (in[side][(size_t) k]) < 1.0e30f))
                return false;

    settleSkipped();
    std::array<int, passLength> wroteNonZero {};
    std::array<std::array<float, passLength>, 2> stageOut;
    for (size_t side = 0; side < 2; ++side)
    {
        auto& v = stageOut[side];
        std::copy_n (in[side].begin(), count, v.begin());
        for (size_t stage = 0; stage < 6; ++stage)
            allpassStageOver (lines[side][stage], positions[side][stage], v.data(), wroteNonZero.data(), count, 0.68f);
    }
    for (size_t k = 0; k < (size_t) count; ++k)
        for (size_t side = 0; side < 2; ++side)
        {
            lowpass[side] = flushDenormal (onePole (lowpass[side], sc (stageOut[side][k]), coeff));
            out[side][k] = lowpass[side];
        }

    for (int k = 0; k < count; ++k)
    {
        const auto j = (size_t) k;
        tail.silence.noteRun (wroteNonZero[j] == 0 && out[0][j] == 0.0f && out[1][j] == 0.0f);
        skipped[(size_t) k] = false;
    }
    tail.run.lastIndex = from + count - 1;
    tail.run.holdsContent = true;
    return true;
}

void Mist::processPass (const std::array<std::array<float, passLength>, 2>& in, int from, int count, float m,
                        std::array<std::array<float, passLength>, 2>& out, std::array<bool, passLength>& skipped,
                        const RackContext& c) noexcept
{
    if (runPassAtOnce (in, from, count, out, skipped))
        return;

    // With `exact` clear the cross feed is left out (see below).
    const auto runSample = [&, this] (int k, bool exact) {
        const int index = from + k;
        const float left = in[0][(size_t) k], right = in[1][(size_t) k];
        const auto input = [m, exact] (float x, float other) { return exact ? x + 0.38f * m * other : x; };

        // As runOrSkip: a silent Mist has a zero lowpass and nothing to clear.
        const bool skip = c.skipSilent && tail.silence.silent() && input (left, lowpass[1]) == 0.0f
                          && input (right, lowpass[0]) == 0.0f;
        if (skip)
        {
            tail.skipSample (index);
        }
        else
        {
            beginRun (index); // may clear the lowpass, which the cross feed reads
            runStages (input (left, lowpass[1]), input (right, lowpass[0]));
        }
        skipped[(size_t) k] = skip;
        out[0][(size_t) k] = lowpass[0];
        out[1][(size_t) k] = lowpass[1];
    };

    // With m at 0 the cross feed adds a zero to the input while the lowpass is finite, and the sign of a zero
    // input cannot change what the first stage writes (0.68 z, or +0 into an empty cell). So the stages can take
    // the signal as it is, and no sample waits for the lowpass of the one before it.
    int k = 0;
    for (; k < count && std::isfinite (lowpass[0]) && std::isfinite (lowpass[1]); ++k)
        runSample (k, false);
    for (; k < count; ++k)
        runSample (k, true);
}

bool Mist::canRunPass (int from, int count) const noexcept
{
    // No sample clears (the run continues from the sample before), none can skip (a zero run that cannot reach the
    // longest line within the pass keeps Mist from turning silent), and each stage's line is at least a pass long,
    // so the cells a stage reads in the pass are all written before it.
    return count > 0 && tail.run.continuesAt (from) && tail.silence.zeroRun + count < tail.silence.longestLine
           && everyLineHolds (lines, count);
}

template <bool flushing>
bool Mist::runPassSamples (const std::array<std::array<float, passLength>, 2>& signal, int count, float m,
                           std::array<std::array<float, passLength>, 2>& out) noexcept
{
    // runStages sample by sample, with each side in two lanes (left, right, left, right): lanes run the same
    // operations independently, so lanes 0 and 1 give what runStages gives, and the upper pair repeats them.
    const Float4 g = Float4::fill (0.68f), cross = Float4::fill (0.38f * m), c = Float4::fill (coeff);
    Float4 state = Float4::of (lowpass[0], lowpass[1], lowpass[0], lowpass[1]);
    Float4 smallest = Float4::fill (std::numeric_limits<float>::infinity());
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        // left + 0.38 m lowpass[1] and right + 0.38 m lowpass[0].
        const float left = signal[0][k], right = signal[1][k];
        Float4 v = Float4::of (left, right, left, right) + cross * state.pairsSwapped();
        v.store (pass.inputs[k].data());
        bool wroteNonZero = false;
        for (size_t stage = 0; stage < 6; ++stage)
        {
            auto& lineL = lines[0][stage];
            auto& lineR = lines[1][stage];
            int& positionL = positions[0][stage];
            int& positionR = positions[1][stage];
            const float zL = lineL[positionL], zR = lineR[positionR];
            pass.cells[stage][k] = { zL, zR };
            const Float4 z = Float4::of (zL, zR, zL, zR);
            Float4 written = v + g * z;
            if constexpr (flushing)
                written = written.flushDenormal();
            smallest = Float4::minOf (smallest, written.abs());
            lineL[positionL] = written.lane (0);
            lineR[positionR] = written.lane (1);
            advancePosition (positionL, lineL.length);
            advancePosition (positionR, lineR.length);
            wroteNonZero = wroteNonZero | written.anyNonZero();
            v = z - g * written;
        }
        state = state + (v.softClip() - state) * c;
        if constexpr (flushing)
            state = state.flushDenormal();
        smallest = Float4::minOf (smallest, state.abs());
        const float lowLeft = state.lane (0), lowRight = state.lane (1);
        out[0][k] = lowLeft;
        out[1][k] = lowRight;
        tail.silence.noteRun (! wroteNonZero && lowLeft == 0.0f && lowRight == 0.0f);
    }
    lowpass = { out[0][(size_t) count - 1], out[1][(size_t) count - 1] };
    return ! (smallest.lane (0) < 1.0e-20f) && ! (smallest.lane (1) < 1.0e-20f);
}

void Mist::runPass (const std::array<std::array<float, passLength>, 2>& signal, int from, int count, float m,
                    std::array<std::array<float, passLength>, 2>& out) noexcept
{
    settleSkipped();

    // Flushing leaves every value of 1e-20 or more in size alone, and such values are all there are while sound
    // runs. So the samples run without it, which shortens the chain each sample waits for, and if a written value
    // or a lowpass came below 1e-20, the pass is undone and runs again with it: up to the first such value both
    // runs compute the same, and with none the run without flushing is the run with it. After a pass that met
    // such values the next one flushes at once.
    const auto start = positions;
    const auto startLowpass = lowpass;
    const int startZeroRun = tail.silence.zeroRun;
    const bool tried = ! passFlushes;
    if (! tried || ! runPassSamples<false> (signal, count, m, out))
    {
        // Undo: every cell the pass wrote goes back (canRunPass: no line is shorter than the pass, so no cell was
        // written twice).
        for (size_t stage = 0; tried && stage < 6; ++stage)
            for (size_t side = 0; side < 2; ++side)
            {
                auto& line = lines[side][stage];
                int position = start[side][stage];
                for (size_t k = 0; k < (size_t) count; ++k)
                {
                    line[position] = pass.cells[stage][k][side];
                    advancePosition (position, line.length);
                }
            }
        positions = start;
        lowpass = startLowpass;
        tail.silence.zeroRun = startZeroRun;
        passFlushes = ! runPassSamples<true> (signal, count, m, out);
    }

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        const auto& in = pass.inputs[k];
        if (! (std::abs (in[0]) < 1.0e30f && std::abs (in[1]) < 1.0e30f))
            unbounded = true;
    }
    tail.run.lastIndex = from + count - 1;
    tail.run.holdsContent = true;
}

//==============================================================================
void FreezePad::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (0.78, sampleRate, 1024));
    silence.longestLine = longestOf (lines);
}

void FreezePad::reset() noexcept
{
    clearLines (lines);
    write = 0;
    phase = 0.0;
    held = false;
    out = {};
    silence.reset();
}

void FreezePad::beginBlock (const RackContext& c, float amount) noexcept
{
    phaseStep = 0.996 / (double) (lines[0].length - 8);

    // With the transport stopped an idle pad holds nothing, so the next start never replays an old loop.
    if (! c.playing && held && amount <= activeAmount)
        clearLoop();
}

void FreezePad::clearLoop() noexcept
{
    clearLines (lines);
    held = false;
    silence.markSilent();
}

void FreezePad::settleSkipped() noexcept
{
    advancePositionBy (write, silence.takePending(), lines[0].length);
}

void FreezePad::process (float left, float right, float f, const RackContext& c) noexcept
{
    auto& lineL = lines[0];
    auto& lineR = lines[1];
    const bool on = f > activeAmount;

    if (! on && ! c.playing)
    {
        // Only the tail keeps the pad running, its output is silent, and the transport is stopped: drop the loop
        // now rather than let it sit there and replay on the next start.
        if (held)
            clearLoop();
        out = {};
        return;
    }

    const float loop = on ? 1.0f - 0.985f * f : 0.15f;
    const float gain = on ? 1.4f * loop : 0.0f;
    float feedback = 1.0f - 0.85f * loop;
    if (! c.playing)
        feedback = std::min (feedback, 0.78f);
    settleSkipped();

    lineL[write] = flushDenormal (sc (feedback * lineL[write] + gain * left));
    lineR[write] = flushDenormal (sc (feedback * lineR[write] + gain * right));
    silence.noteRun (lineL[write] == 0.0f && lineR[write] == 0.0f);
    advancePosition (write, lineL.length);
    if (gain > 0.0f)
        held = true;

    if (on)
    {
        const double span = (double) (lineL.length - 8);
        const double length = (double) lineL.length;
        advancePhase (phase, phaseStep);
        // p * span stays below the length for a phase below 1; the remainder is only a guard.
        const auto tap = [span, length] (const FxDelayLine& line, double p) {
            const double position = p * span;
            return line.readAt (position < length ? position : std::fmod (position, length));
        };
        const float weight = crossfadeWeight (phase);
        out[0] = crossfadeTwoTap (phase, weight, [&] (double p) { return tap (lineL, p); });
        out[1] = crossfadeTwoTap (phase, weight, [&] (double p) { return tap (lineR, p); });
    }
    else
    {
        out = {};
    }
}

//==============================================================================
void Drift::prepare (double sampleRate)
{
    setLengths (lines, delayLengthSamples (1.85, sampleRate, 1024));
    delays = { 0.375 * sampleRate, 0.5625 * sampleRate };
    tail.silence.longestLine = longestOf (lines);
}

void Drift::reset() noexcept
{
    clearLines (lines);
    write = {};
    upper = {};
    lower = {};
    out = {};
    tail.reset();
}

void Drift::beginBlock (const RackContext& c) noexcept
{
    upperCoeff = onePoleCoefficient (3800.0, c.sampleRate);
    lowerCoeff = onePoleCoefficient (160.0, c.sampleRate);

    // The delay times glide toward the tempo; once a step no longer moves them they stay for the block.
    const double maxDelay = (double) (lines[0].length - 8);
    targets = { std::clamp (0.75 * c.samplesPerBeat, 256.0, maxDelay),
                std::clamp (1.125 * c.samplesPerBeat, 256.0, maxDelay) };
    delaysSettled = true;
    for (size_t side = 0; side < 2; ++side)
        delaysSettled = delaysSettled && delays[side] + (targets[side] - delays[side]) * 0.0004 == delays[side];
}

void Drift::settleSkipped() noexcept
{
    if (const int n = tail.silence.takePending())
        for (size_t side = 0; side < 2; ++side)
            advancePositionBy (write[side], n, lines[side].length);
}

void Drift::process (const float& left, const float& right, float d, const RackContext& c) noexcept
{
    if (tail.beginRun (c.sampleIndex))
    {
        clearLines (lines);
        upper = {};
        lower = {};
        out = {};
        tail.silence.markSilent();
    }
    settleSkipped();

    for (size_t side = 0; side < 2; ++side)
    {
        delays[side] += (targets[side] - delays[side]) * 0.0004;
        const float reading = lines[side].readWithin (write[side], delays[side]);
        const float u = flushDenormal (onePole (upper[side], reading, upperCoeff));
        upper[side] = u;
        const float l = flushDenormal (onePole (lower[side], u, lowerCoeff));
        lower[side] = l;
        out[side] = u - l;
    }

    // Ping-pong: each side's line takes the other side's echo.
    const float gain = inputGain (d);
    const float feedback = 0.54f * d + 0.3f;
    lines[0][write[0]] = flushDenormal (sc (gain * left + feedback * out[1]));
    lines[1][write[1]] = flushDenormal (sc (gain * right + feedback * out[0]));
    tail.silence.noteRun (lines[0][write[0]] == 0.0f && lines[1][write[1]] == 0.0f && upper[0] == 0.0f
                          && upper[1] == 0.0f && lower[0] == 0.0f && lower[1] == 0.0f);
    advancePosition (write[0], lines[0].length);
    advancePosition (write[1], lines[1].length);
}

bool Drift::canRunStretch (int from, int count) const noexcept
{
    // Every reading of the stretch must lie behind all of its writes (the delays are at least 256 samples), and the
    // run must go on from the sample before without a clear.
    return count <= passLength && tail.run.continuesAt (from) && ! tail.silence.silent()
           && tail.silence.zeroRun + count < tail.silence.longestLine
           && std::min ({ delays[0], delays[1], targets[0], targets[1] }) > (double) count;
}

void Drift::runStretch (const std::array<std::array<float, passLength>, 2>& in, int from, int count, float d,
                        std::array<std::array<float, passLength>, 2>& outs) noexcept
{
    // As process for each sample (which starts no run here, see canRunStretch), step by step: the readings of all
    // samples (none reads what the stretch writes), the filters sample by sample, then the writes.
    tail.run.resumes (from);
    tail.run.lastIndex = from + count - 1;
    tail.run.holdsContent = true;
    settleSkipped();

    auto& work = stretch;
    const auto n = (size_t) count;
    for (size_t side = 0; side < 2; ++side)
    {
        // Settled delay times stay as they are, so the positions need no glide step between them.
        const auto& line = lines[side];
        const int start = write[side];
        const double delay = delays[side];
        for (size_t k = 0; k < n; ++k)
        {
            if (! delaysSettled)
                delays[side] += (targets[side] - delays[side]) * 0.0004;
            const int position = start + (int) k < line.length ? start + (int) k : start + (int) k - line.length;
            work.positions[k] = line.wrapOnce (position, delaysSettled ? delay : delays[side]);
        }
        line.interpolateMany (work.positions.data(), count, work.reading[side].data());
    }

    // The two filters of each side, sample by sample. While every state stays at 1e-20 or above in size (the usual
    // case), flushDenormal changes nothing, so the loop leaves it out and checks afterwards; should one have come
    // below, the stretch runs again with it.
    const float uc = upperCoeff, lc = lowerCoeff;
    const auto filters = [&] (auto flushing)
    {
        float u0 = upper[0], u1 = upper[1], l0 = lower[0], l1 = lower[1];
        float smallest = std::numeric_limits<float>::infinity();
        const auto step = [&] (float& state, float x, float coeff) {
            state = onePole (state, x, coeff);
            if constexpr (decltype (flushing)::value)
                state = flushDenormal (state);
            else
                smallest = std::min (smallest, std::abs (state));
            return state;
        };
        for (size_t k = 0; k < n; ++k)
        {
            step (u0, work.reading[0][k], uc);
            step (l0, u0, lc);
            step (u1, work.reading[1][k], uc);
            step (l1, u1, lc);
            outs[0][k] = u0 - l0;
            outs[1][k] = u1 - l1;
            work.onlyZeros[k] = u0 == 0.0f && u1 == 0.0f && l0 == 0.0f && l1 == 0.0f;
        }
        if (! decltype (flushing)::value && ! (smallest >= 1.0e-20f))
            return false;
        upper = { u0, u1 };
        lower = { l0, l1 };
        return true;
    };
    if (! filters (std::false_type {}))
        filters (std::true_type {});
    out = { outs[0][n - 1], outs[1][n - 1] };

    // Ping-pong: each side's line takes the other side's echo.
    const Float4 gain = Float4::fill (inputGain (d));
    const Float4 feedback = Float4::fill (0.54f * d + 0.3f);
    for (size_t k = 0; k < n; k += 4)
    {
        (gain * Float4::load (&in[0][k]) + feedback * Float4::load (&outs[1][k])).softClip().flushDenormal()
            .store (&work.written[0][k]);
        (gain * Float4::load (&in[1][k]) + feedback * Float4::load (&outs[0][k])).softClip().flushDenormal()
            .store (&work.written[1][k]);
    }
    for (size_t side = 0; side < 2; ++side)
    {
        auto& line = lines[side];
        const int first = std::min (count, line.length - write[side]);
        std::copy_n (work.written[side].begin(), first, line.data() + write[side]);
        std::copy_n (work.written[side].begin() + first, count - first, line.data());
        write[side] = write[side] + count < line.length ? write[side] + count : write[side] + count - line.length;
    }

    // The silence record, as process notes it sample by sample; only the run of zero samples at the end counts.
    size_t zerosFrom = n;
    while (zerosFrom > 0 && work.onlyZeros[zerosFrom - 1] && work.written[0][zerosFrom - 1] == 0.0f
           && work.written[1][zerosFrom - 1] == 0.0f)
        --zerosFrom;
    if (zerosFrom > 0)
        tail.silence.noteRun (false);
    for (size_t k = zerosFrom; k < n; ++k)
        tail.silence.noteRun (true);
}

//==============================================================================
void BlossomTank::prepare (double sampleRate)
{
    const double k = sampleRate / 48000.0;
    for (int stage = 0; stage < 2; ++stage)
    {
        diffusers[0][(size_t) stage].setLength (scaledLength (diffuserLengthsLeft[stage], k, 32));
        diffusers[1][(size_t) stage].setLength (scaledLength (diffuserLengthsRight[stage], k, 32));
    }
    depth = (float) std::max (10.5 * k, 2.0);
    for (size_t line = 0; line < lines.size(); ++line)
    {
        delayLengths[line] = scaledLength (tankLengths[line], k, 256);
        delayBase[line] = (double) delayLengths[line];
        lines[line].setLength (delayLengths[line] + (int) std::ceil (depth) + 16);
    }
    wideLanes = avxAvailable();

    int longest = 0;
    for (const auto& side : diffusers)
        longest = std::max (longest, longestOf (side));
    for (const auto& line : lines)
        longest = std::max (longest, line.length);
    tail.silence.longestLine = longest;
}

void BlossomTank::reset() noexcept
{
    for (auto& side : diffusers)
        for (auto& line : side)
            line.clear();
    clearLines (lines);
    for (auto& side : diffuserPositions)
        side.fill (0);
    write.fill (0);
    phase = 0.0;
    lowpass = {};
    highpassIn = {};
    highpassOut = {};
    out = {};
    energy = 0.0f;
    tail.reset();
}

void BlossomTank::beginBlock (const RackContext& c) noexcept
{
    // The coefficients depend on the rate alone: worked out again only when it changes.
    if (c.sampleRate == coefficientsRate)
        return;
    coefficientsRate = c.sampleRate;
    lowCoeff = onePoleCoefficient (4200.0, c.sampleRate);
    highpassCoeff = (float) std::exp (-twoPi * 90.0 / c.sampleRate);
    phaseStep = 0.34 / c.sampleRate;
}

void BlossomTank::clearMemory() noexcept
{
    for (auto& side : diffusers)
        for (auto& line : side)
            line.clear();
    clearLines (lines);
    lowpass = {};
    highpassIn = {};
    highpassOut = {};
    tail.silence.markSilent();
}

void BlossomTank::advanceSkipped() noexcept
{
    if (const int n = tail.silence.takePending())
    {
        for (size_t side = 0; side < 2; ++side)
            advanceStages (diffusers[side], diffuserPositions[side], n);
        advanceStages (lines, write, n);
    }
}

void BlossomTank::settleSkipped() noexcept
{
    advanceSkipped();
}

void BlossomTank::run (const float (&in)[2], float activity) noexcept
{
    advanceSkipped();

    bool wroteZero = true;
    const Float4 diffusedPair = allpassChainsBothSides (diffusers, diffuserPositions, in, 0.58f, wroteZero);
    const float diffused[2] { diffusedPair.lane (0), diffusedPair.lane (1) };

    advancePhase (phase, phaseStep);
    const auto rotation = sinCosTwoPi (phase);
    std::array<float, 8> reading;
    for (size_t l = 0; l < 8; ++l)
        reading[l] = lines[l].readWithin (write[l], lineDelay (l, rotation));
    runLines (reading, diffused, wroteZero, activity);
}

bool BlossomTank::canRunStretch (int count) const noexcept
{
    // The diffuser lines and the tank lines must be longer than the stretch, so that every cell read in it was
    // written before it, as sample by sample.
    return tail.silence.zeroRun + count < tail.silence.longestLine && count <= passLength
           && everyLineHolds (diffusers, count);
}

void BlossomTank::runStretch (std::array<std::array<float, passLength>, 2>& in, int from, int count, float activity,
                              std::array<std::array<float, passLength>, 2>& outs,
                              std::array<float, passLength>& energies) noexcept
{
    // As the first sample of process; the later ones continue from it.
    beginRun (from);
    tail.run.lastIndex = from + count - 1;
    advanceSkipped();

    // The diffusers, stage by stage.
    auto& work = stretch;
    std::fill_n (work.wroteNonZero.begin(), count, 0);
    for (size_t side = 0; side < 2; ++side)
        for (size_t stage = 0; stage < 2; ++stage)
            allpassStageOver (diffusers[side][stage], diffuserPositions[side][stage], in[side].data(),
                              work.wroteNonZero.data(), count, 0.58f, wideLanes);

    // The modulation of every sample, then the readings line by line; sample k reads `k` cells after the present
    // write position.
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        advancePhase (phase, phaseStep);
        work.phases[k] = phase;
    }
#if OSTREL_FX_AVX
    if (wideLanes)
        sinCosTwoPiManyWide (work.phases.data(), count, work.sines.data(), work.cosines.data());
    else
#endif
        sinCosTwoPiMany (work.phases.data(), count, work.sines.data(), work.cosines.data());
    for (size_t l = 0; l < 8; ++l)
    {
        int done = 0;
#if OSTREL_FX_AVX
        if (wideLanes)
            done = linePositionsWide (l, count);
#endif
        linePositions (l, done, count);
        lines[l].interpolateMany (work.positions.data(), count, work.reading[l].data(), wideLanes);
    }

#if OSTREL_FX_AVX
    if (wideLanes)
    {
        runLinesOverStretchWide (in, count, activity, outs, energies);
        return;
    }
#endif
    runLinesOverStretch (in, count, activity, outs, energies);
}

// As line.readWithin (write position, lineDelay (l, rotation)) for each sample, written out so that the compiler
// can work on several samples at once. A stretch is shorter than a line, so a write position wraps at most once
// in it.
void BlossomTank::linePositions (size_t l, int from, int count) noexcept
{
    auto& work = stretch;
    const int start = write[l], length = lines[l].length;
    const double base = delayBase[l], modulation = (double) depth;
    const double offsetSin = lineOffsetSin[l], offsetCos = lineOffsetCos[l];
    auto k = (size_t) from;
#if OSTREL_FX_SSE2
    const __m128d baseLanes = _mm_set1_pd (base), modulationLanes = _mm_set1_pd (modulation);
    const __m128d sinLanes = _mm_set1_pd (offsetSin), cosLanes = _mm_set1_pd (offsetCos);
    const __m128d lengthLanes = _mm_set1_pd ((double) length), zero = _mm_setzero_pd();
    for (; k + 2 <= (size_t) count; k += 2)
    {
        const int a = start + (int) k, b = a + 1;
        const __m128d writePosition = _mm_setr_pd (a < length ? a : a - length, b < length ? b : b - length);
        const __m128d delay = _mm_add_pd (
            baseLanes, _mm_mul_pd (modulationLanes, _mm_add_pd (_mm_mul_pd (sinLanes, _mm_loadu_pd (&work.cosines[k])),
                                                                _mm_mul_pd (cosLanes, _mm_loadu_pd (&work.sines[k])))));
        const __m128d position = _mm_sub_pd (writePosition, delay);
        const __m128d behind = _mm_cmplt_pd (position, zero);
        _mm_storeu_pd (&work.positions[k], _mm_or_pd (_mm_and_pd (behind, _mm_add_pd (position, lengthLanes)),
                                                      _mm_andnot_pd (behind, position)));
    }
#endif
    for (; k < (size_t) count; ++k)
    {
        const int writePosition = start + (int) k < length ? start + (int) k : start + (int) k - length;
        const double delay = base + modulation * (offsetSin * work.cosines[k] + offsetCos * work.sines[k]);
        const double position = (double) writePosition - delay;
        work.positions[k] = position < 0.0 ? position + (double) length : position;
    }
}

#if OSTREL_FX_AVX
// linePositions four samples at a time. The write positions are whole numbers far below 2^53, formed as doubles
// here: start + k and its wrap (subtracting the length, or +0 where it does not wrap) are exact, the same values
// the integer sums convert to.
OSTREL_FX_AVX_TARGET int BlossomTank::linePositionsWide (size_t l, int count) noexcept
{
    auto& work = stretch;
    const double length = (double) lines[l].length;
    const __m256d baseLanes = _mm256_set1_pd (delayBase[l]), modulationLanes = _mm256_set1_pd ((double) depth);
    const __m256d sinLanes = _mm256_set1_pd (lineOffsetSin[l]), cosLanes = _mm256_set1_pd (lineOffsetCos[l]);
    const __m256d lengthLanes = _mm256_set1_pd (length), zero = _mm256_setzero_pd();
    const __m256d four = _mm256_set1_pd (4.0);
    __m256d unwrapped = _mm256_add_pd (_mm256_set1_pd ((double) write[l]), _mm256_setr_pd (0.0, 1.0, 2.0, 3.0));
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256d past = _mm256_cmp_pd (unwrapped, lengthLanes, _CMP_GE_OS);
        const __m256d writePosition = _mm256_sub_pd (unwrapped, _mm256_and_pd (past, lengthLanes));
        unwrapped = _mm256_add_pd (unwrapped, four);
        const __m256d delay = _mm256_add_pd (
            baseLanes,
            _mm256_mul_pd (modulationLanes, _mm256_add_pd (_mm256_mul_pd (sinLanes, _mm256_loadu_pd (&work.cosines[(size_t) k])),
                                                           _mm256_mul_pd (cosLanes, _mm256_loadu_pd (&work.sines[(size_t) k])))));
        const __m256d position = _mm256_sub_pd (writePosition, delay);
        const __m256d behind = _mm256_cmp_pd (position, zero, _CMP_LT_OS);
        _mm256_storeu_pd (&work.positions[(size_t) k], _mm256_or_pd (_mm256_and_pd (behind, _mm256_add_pd (position, lengthLanes)),
                                                                     _mm256_andnot_pd (behind, position)));
    }
    return k;
}
#endif

void BlossomTank::runLinesOverStretch (const std::array<std::array<float, passLength>, 2>& diffused, int count,
                                       float activity, std::array<std::array<float, passLength>, 2>& outs,
                                       std::array<float, passLength>& energies) noexcept
{
    // runLines for each sample of the stretch. The readings were all taken before (no line is read within a
    // stretch's length of its write position), so what each sample writes can go into the lines afterwards, and
    // only the filters, the feedback matrix and the soft clip run sample by sample, on the eight lines as two
    // halves of four, with their states in registers. The writes, the energies, the outputs and the silence
    // record follow line by line and four samples at a time, each value with the same operations as in runLines.
    auto& work = stretch;
    const auto n = (size_t) count;

    // The readings sample by sample.
    for (size_t k = 0; k < n; k += 4)
        for (size_t half = 0; half < 2; ++half)
        {
            const size_t l = 4 * half;
            Float4 r0 = Float4::load (&work.reading[l][k]), r1 = Float4::load (&work.reading[l + 1][k]),
                   r2 = Float4::load (&work.reading[l + 2][k]), r3 = Float4::load (&work.reading[l + 3][k]);
            Float4::transpose (r0, r1, r2, r3);
            r0.store (&work.bySample[k][l]);
            r1.store (&work.bySample[k + 1][l]);
            r2.store (&work.bySample[k + 2][l]);
            r3.store (&work.bySample[k + 3][l]);
        }

    filterLines (diffused, n, feedbackGainOf (activity));

    // Back to line by line (the readings' rows are free again): the written values and the line outputs.
    for (size_t k = 0; k < n; k += 4)
        for (size_t half = 0; half < 2; ++half)
        {
            const size_t l = 4 * half;
            for (auto* rows : { &work.written, &work.highs })
            {
                auto& target = rows == &work.written ? work.reading : work.outputs;
                Float4 r0 = Float4::load (&(*rows)[k][l]), r1 = Float4::load (&(*rows)[k + 1][l]),
                       r2 = Float4::load (&(*rows)[k + 2][l]), r3 = Float4::load (&(*rows)[k + 3][l]);
                Float4::transpose (r0, r1, r2, r3);
                r0.store (&target[l][k]);
                r1.store (&target[l + 1][k]);
                r2.store (&target[l + 2][k]);
                r3.store (&target[l + 3][k]);
            }
        }

    // The writes, line by line; a stretch is shorter than every line, so it wraps at most once.
    for (size_t l = 0; l < 8; ++l)
        writeFromReadingRow (l, count);

    energiesAndOutputs (n, outs, energies);
    finishStretch (n, outs, energies);
}

// Line l takes the stretch's written values from its reading row (where they were left line by line), wrapping at
// most once, and its write position moves on.
void BlossomTank::writeFromReadingRow (size_t l, int count) noexcept
{
    auto& line = lines[l];
    const auto& row = stretch.reading[l];
    const int first = std::min (count, line.length - write[l]);
    std::copy_n (row.begin(), first, line.data() + write[l]);
    std::copy_n (row.begin() + first, count - first, line.data());
    write[l] = write[l] + count < line.length ? write[l] + count : write[l] + count - line.length;
}

// The tank's output and energy of the stretch's last sample, and the silence record: runLines notes each sample in
// turn. A sample that wrote anything ends a zero run, so only the samples after the last such one need their states
// looked at.
void BlossomTank::finishStretch (size_t n, const std::array<std::array<float, passLength>, 2>& outs,
                                 const std::array<float, passLength>& energies) noexcept
{
    const auto& work = stretch;
    out = { outs[0][n - 1], outs[1][n - 1] };
    energy = energies[n - 1];

    size_t from = n;
    while (from > 0 && work.wroteNonZero[from - 1] == 0 && energies[from - 1] == 0.0f)
        --from;
    if (from > 0)
        tail.silence.noteRun (false);
    for (size_t k = from; k < n; ++k)
    {
        const bool statesNonZero = Float4::load (&work.lows[k][0]).anyNonZero() || Float4::load (&work.lows[k][4]).anyNonZero()
                                   || Float4::load (&work.highs[k][0]).anyNonZero()
                                   || Float4::load (&work.highs[k][4]).anyNonZero();
        tail.silence.noteRun (! statesNonZero);
    }
}

#if OSTREL_FX_AVX
// runLinesOverStretch eight lanes at a time. The readings turn sample by sample and the written values and filter
// outputs back line by line eight samples at a time; the energies and outputs are formed from those columns while
// they are in registers (each value with runLines' operations in its order), and each line's written values go
// straight into the line where the stretch does not reach its end (nearly always). Past the stretch's last sample
// (the columns of a last group of fewer than eight) nothing is stored.
OSTREL_FX_AVX_TARGET void BlossomTank::runLinesOverStretchWide (const std::array<std::array<float, passLength>, 2>& diffused,
                                                                int count, float activity,
                                                                std::array<std::array<float, passLength>, 2>& outs,
                                                                std::array<float, passLength>& energies) noexcept
{
    auto& work = stretch;
    const auto n = (size_t) count;

    // Every group of eight lies within the rows (a stretch is at most passLength, a multiple of eight, long).
    static_assert (passLength % 8 == 0);
    for (size_t k = 0; k < n; k += 8)
    {
        Float8 r[8];
        for (size_t l = 0; l < 8; ++l)
            r[l] = Float8::load (&work.reading[l][k]);
        Float8::transpose (r);
        for (size_t j = 0; j < 8; ++j)
            r[j].store (&work.bySample[k + j][0]);
    }

    filterLinesWide (diffused, n, feedbackGainOf (activity));

    std::array<float*, 8> target;
    for (size_t l = 0; l < 8; ++l)
        target[l] = write[l] + count <= lines[l].length ? lines[l].data() + write[l] : work.reading[l].data();

    const Float8 gain = Float8::fill (outputGain);
    for (size_t k = 0; k < n; k += 8)
    {
        const int kept = (int) std::min<size_t> (8, n - k);
        Float8 w[8], y[8];
        for (size_t j = 0; j < 8; ++j)
        {
            w[j] = Float8::load (&work.written[k + j][0]);
            y[j] = Float8::load (&work.highs[k + j][0]);
        }
        Float8::transpose (w);
        Float8::transpose (y);

        Float8 sum = w[0].abs();
        for (size_t l = 1; l < 8; ++l)
            sum = sum + w[l].abs();
        sum.storeFirst (&energies[k], kept);
        (gain * (y[0] + y[2] - y[4] + y[6])).storeFirst (&outs[0][k], kept);
        (gain * (y[1] + y[3] - y[5] + y[7])).storeFirst (&outs[1][k], kept);
        for (size_t l = 0; l < 8; ++l)
            w[l].storeFirst (target[l] + k, kept);
    }

    for (size_t l = 0; l < 8; ++l)
    {
        if (target[l] == work.reading[l].data())
            writeFromReadingRow (l, count);
        else
            write[l] = write[l] + count < lines[l].length ? write[l] + count : 0;
    }

    finishStretch (n, outs, energies);
}
#endif

// The filters, the feedback matrix and the soft clip of each sample in turn, as runLines: the readings in
// bySample, the filter outputs into lows and highs, what the lines take into written.
void BlossomTank::filterLines (const std::array<std::array<float, passLength>, 2>& diffused, size_t n,
                               float feedback) noexcept
{
    auto& work = stretch;
    const Float4 lowGain = Float4::fill (lowCoeff), highpassGain = Float4::fill (highpassCoeff);
    const Float4 feedbackGain = Float4::fill (feedback);
    const Float4 alternate = Float4::of (1.0f, -1.0f, 1.0f, -1.0f), pairwise = Float4::of (1.0f, 1.0f, -1.0f, -1.0f);
    const Float4 signsLow = Float4::load (&tankInputSigns[0]), signsHigh = Float4::load (&tankInputSigns[4]);
    Float4 lp[2] { Float4::load (&lowpass[0]), Float4::load (&lowpass[4]) };
    Float4 hpIn[2] { Float4::load (&highpassIn[0]), Float4::load (&highpassIn[4]) };
    Float4 hpOut[2] { Float4::load (&highpassOut[0]), Float4::load (&highpassOut[4]) };
    for (size_t k = 0; k < n; ++k)
    {
        Float4 mixed[2];
        for (size_t half = 0; half < 2; ++half)
        {
            const Float4 low = (lp[half] + (Float4::load (&work.bySample[k][4 * half]) - lp[half]) * lowGain)
                                   .flushDenormal();
            const Float4 high = (low - hpIn[half] + highpassGain * hpOut[half]).flushDenormal();
            lp[half] = hpIn[half] = low;
            hpOut[half] = high;
            low.store (&work.lows[k][4 * half]);
            high.store (&work.highs[k][4 * half]);
            const Float4 span1 = high.evenLanes() + high.oddLanes() * alternate;
            mixed[half] = span1.lowPair() + span1.highPair() * pairwise;
        }
        const Float4 sides = Float4::of (diffused[0][k], diffused[1][k], diffused[0][k], diffused[1][k]);
        (feedbackGain * (mixed[0] + mixed[1]) + signsLow * sides).softClip().flushDenormal().store (&work.written[k][0]);
        (feedbackGain * (mixed[0] - mixed[1]) + signsHigh * sides).softClip().flushDenormal().store (&work.written[k][4]);
    }
    lp[0].store (&lowpass[0]);
    lp[1].store (&lowpass[4]);
    hpIn[0].store (&highpassIn[0]);
    hpIn[1].store (&highpassIn[4]);
    hpOut[0].store (&highpassOut[0]);
    hpOut[1].store (&highpassOut[4]);
}

#if OSTREL_FX_AVX
// filterLines with the eight lines in one register: the halves of four take the same operations as there, and the
// butterflies across the halves (first + second, first - second) are formed with the halves in the same order.
OSTREL_FX_AVX_TARGET void BlossomTank::filterLinesWide (const std::array<std::array<float, passLength>, 2>& diffused,
                                                        size_t n, float feedback) noexcept
{
    auto& work = stretch;
    const Float8 lowGain = Float8::fill (lowCoeff), highpassGain = Float8::fill (highpassCoeff);
    const Float8 feedbackGain = Float8::fill (feedback);
    const Float8 alternate = Float8::twice (1.0f, -1.0f, 1.0f, -1.0f), pairwise = Float8::twice (1.0f, 1.0f, -1.0f, -1.0f);
    const Float8 signs = Float8::load (&tankInputSigns[0]);
    Float8 lp = Float8::load (&lowpass[0]), hpIn = Float8::load (&highpassIn[0]), hpOut = Float8::load (&highpassOut[0]);
    for (size_t k = 0; k < n; ++k)
    {
        const Float8 low = (lp + (Float8::load (&work.bySample[k][0]) - lp) * lowGain).flushDenormal();
        const Float8 high = (low - hpIn + highpassGain * hpOut).flushDenormal();
        lp = hpIn = low;
        hpOut = high;
        low.store (&work.lows[k][0]);
        high.store (&work.highs[k][0]);
        const Float8 span1 = high.evenLanes() + high.oddLanes() * alternate;
        const Float8 mixed = span1.lowPair() + span1.highPair() * pairwise;
        const Float8 first = mixed.firstHalfTwice(), second = mixed.secondHalfTwice();
        const Float8 sides = Float8::twice (diffused[0][k], diffused[1][k], diffused[0][k], diffused[1][k]);
        (feedbackGain * Float8::halvesOf (first + second, first - second) + signs * sides)
            .softClip()
            .flushDenormal()
            .store (&work.written[k][0]);
    }
    lp.store (&lowpass[0]);
    hpIn.store (&highpassIn[0]);
    hpOut.store (&highpassOut[0]);
}
#endif

// The energies and outputs of the stretch's samples, four at a time, each summed in runLines' order; the written
// values and the line outputs line by line in reading and outputs.
void BlossomTank::energiesAndOutputs (size_t n, std::array<std::array<float, passLength>, 2>& outs,
                                      std::array<float, passLength>& energies) noexcept
{
    const auto& w = stretch.reading;
    const auto& y = stretch.outputs;
    const Float4 gain = Float4::fill (outputGain);
    for (size_t k = 0; k < n; k += 4)
    {
        Float4 sum = Float4::load (&w[0][k]).abs();
        for (size_t l = 1; l < 8; ++l)
            sum = sum + Float4::load (&w[l][k]).abs();
        sum.store (&energies[k]);
        (gain * (Float4::load (&y[0][k]) + Float4::load (&y[2][k]) - Float4::load (&y[4][k]) + Float4::load (&y[6][k])))
            .store (&outs[0][k]);
        (gain * (Float4::load (&y[1][k]) + Float4::load (&y[3][k]) - Float4::load (&y[5][k]) + Float4::load (&y[7][k])))
            .store (&outs[1][k]);
    }
}

double BlossomTank::lineDelay (size_t line, const SinCos& rotation) const noexcept
{
    // Line l's modulation is sin(l pi / 4 + 2 pi phase), expanded so that one sine and one cosine serve all eight.
    return delayBase[line] + (double) depth * (lineOffsetSin[line] * rotation.cos + lineOffsetCos[line] * rotation.sin);
}

void BlossomTank::runLines (const std::array<float, 8>& reading, const float (&diffused)[2], bool wroteZero,
                            float activity) noexcept
{
    const float act = activity;
    // The eight lines' filters, the feedback matrix and the soft clip run four lines at a time: lines 0..3 in the
    // first half, 4..7 in the second.
    const Float4 lowGain = Float4::fill (lowCoeff), highpassGain = Float4::fill (highpassCoeff);
    Float4 y[2];
    bool statesNonZero = false;
    for (size_t half = 0; half < 2; ++half)
    {
        const size_t l = 4 * half;
        const Float4 lp = Float4::load (&lowpass[l]);
        const Float4 low = (lp + (Float4::load (&reading[l]) - lp) * lowGain).flushDenormal();
        const Float4 high = (low - Float4::load (&highpassIn[l]) + highpassGain * Float4::load (&highpassOut[l]))
                                .flushDenormal();
        low.store (&lowpass[l]);
        low.store (&highpassIn[l]);
        high.store (&highpassOut[l]);
        y[half] = high;
        statesNonZero = statesNonZero || low.anyNonZero() || high.anyNonZero();
    }

    // 8-point Walsh-Hadamard transform (row l, column j has the sign (-1)^popcount(l AND j)): butterflies at
    // spans 1 and 2 inside each half, then across the halves.
    const Float4 alternate = Float4::of (1.0f, -1.0f, 1.0f, -1.0f), pairwise = Float4::of (1.0f, 1.0f, -1.0f, -1.0f);
    Float4 mixed[2];
    for (size_t half = 0; half < 2; ++half)
    {
        const Float4 span1 = y[half].evenLanes() + y[half].oddLanes() * alternate;
        mixed[half] = span1.lowPair() + span1.highPair() * pairwise;
    }
    const Float4 mixedLow = mixed[0] + mixed[1], mixedHigh = mixed[0] - mixed[1];

    // Line l takes the diffused input of side l mod 2 with the sign of tankInputSigns.
    const float feedback = feedbackGainOf (act);
    const Float4 sides = Float4::of (diffused[0], diffused[1], diffused[0], diffused[1]);
    const Float4 feedbackGain = Float4::fill (feedback);
    std::array<float, 8> written;
    (feedbackGain * mixedLow + Float4::load (&tankInputSigns[0]) * sides).softClip().flushDenormal().store (&written[0]);
    (feedbackGain * mixedHigh + Float4::load (&tankInputSigns[4]) * sides).softClip().flushDenormal().store (&written[4]);

    float sum = 0.0f;
    for (size_t l = 0; l < 8; ++l)
    {
        lines[l][write[l]] = written[l];
        advancePosition (write[l], lines[l].length);
        sum += std::abs (written[l]);
    }
    energy = sum;
    // Written values are 0 or at least 1e-20 in size, so their magnitudes sum to 0 only when all are 0.
    tail.silence.noteRun (wroteZero && ! statesNonZero && sum == 0.0f);

    std::array<float, 8> outputs;
    y[0].store (&outputs[0]);
    y[1].store (&outputs[4]);
    out[0] = outputGain * (outputs[0] + outputs[2] - outputs[4] + outputs[6]);
    out[1] = outputGain * (outputs[1] + outputs[3] - outputs[5] + outputs[7]);
}
} // namespace ostrel::fx
