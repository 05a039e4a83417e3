#pragma once

#include "engine/FxDspHelpers.h"

// What the effects of the FX rack share with the rack around them: the block's and the sample's values they read
// (RackContext), and the bookkeeping with which an effect that rings on (echoes, loops, the tank) skips silence
// and never replays stale memory (RunContinuity, TailMemory).
namespace ostrel::fx
{
// The most samples the rack hands an effect at once where it runs one effect over a stretch of samples.
constexpr int passLength = 128;

// Set by the rack: the sample rate when it is prepared, the block values at the start of every processed block,
// and the sample's index and beat before each effect runs on it.
struct RackContext
{
    double sampleRate = 48000.0;

    double bps = 2.0;                // beats per second, bpm clamped to 10..300
    double samplesPerBeat = 24000.0;
    bool beatValid = false;          // beatPosition >= 0 for this block
    bool playing = false;            // transport running
    bool skipSilent = true;          // effects may skip samples in which they would only move zeros
    int keyRoot = 0;
    float tuningHz = 440.0f;
    bool keyMinor = false;

    int sampleIndex = 0; // index of the sample in the block
    double beat = 0.0;   // beat clock of the sample (valid when beatValid)
};

// Whether an effect resumes after a pause. What an effect's memory holds when it resumes is stale: old input
// (pitch lines, Micro Stutter) or a remainder below the tail threshold (echoes, the tank), so it is cleared then
// instead of replayed. The rack starts every processed block with beginBlock.
struct RunContinuity
{
    bool ranAtEnd = false; // ran in the last processed sample before this block
    int lastIndex = -2;    // sample index of its last run in this block
    bool holdsContent = false;

    void beginBlock (bool ranInLastSample) noexcept
    {
        ranAtEnd = ranInLastSample;
        lastIndex = -2;
    }

    // Called on every run of the effect; true when the effect did not run in the sample before.
    bool resumes (int index) noexcept
    {
        const bool continuous = continuesAt (index);
        lastIndex = index;
        return ! continuous;
    }

    // Whether a run at `index` would continue from the sample before.
    bool continuesAt (int index) const noexcept { return index == 0 ? ranAtEnd : index == lastIndex + 1; }
};

// The run and silence bookkeeping of an effect whose memory rings on.
struct TailMemory
{
    RunContinuity run;
    SilenceTracker silence;

    // The start of a run at sample `index`: true when the effect resumes after a pause while its memory may hold
    // something, which it must clear first. Memory known to hold only zeros needs no clear.
    bool beginRun (int index) noexcept
    {
        const bool stale = run.resumes (index) && run.holdsContent && ! silence.silent();
        run.holdsContent = true;
        return stale;
    }

    // A sample skipped as silent: the run goes on (an empty effect that resumes has nothing to clear) and the
    // lines are owed one advance.
    void skipSample (int index) noexcept
    {
        run.resumes (index);
        run.holdsContent = true;
        silence.noteSkip();
    }

    // skipSample for each of `count` samples from `from` on, at once.
    void skipStretch (int from, int count) noexcept
    {
        run.lastIndex = from + count - 1;
        run.holdsContent = true;
        silence.noteSkips (count);
    }

    // After the effect's lines and states have been cleared.
    void reset() noexcept
    {
        run = {};
        silence.reset();
    }
};

// One sample of an echo effect (Crystals, Harmonic Bloom, Drift, Bouncing Ball): when its input (its input gain
// times the signal) is zero while its memory holds only zeros, doing the work would write zeros, read zeros and
// leave every state at zero, so the sample is skipped and only what remains is done (Effect::skip: phases and
// glides move on, the zero echoes mix in). Otherwise the effect runs. True when skipped.
template <typename Effect>
bool runOrSkipSilent (Effect& effect, float& left, float& right, float a, const RackContext& c) noexcept
{
    const float gain = Effect::inputGain (a);
    if (c.skipSilent && effect.tail.silence.silent() && gain * left == 0.0f && gain * right == 0.0f)
    {
        effect.tail.skipSample (c.sampleIndex);
        effect.skip (left, right, a);
        return true;
    }
    effect.process (left, right, a, c);
    return false;
}
} // namespace ostrel::fx
