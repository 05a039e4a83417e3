/*
 * Sizes the two echo lines and empties them, at reset or after a pause.
 */
#include "engine/FxEcho.h"

#include <algorithm>

// The memory of the rack's cross-fed echo effects.
namespace ostrel::fx
{
void CrossFedEcho::prepare (double seconds, double sampleRate, int minimumSamples)
{
    setLengths (lines, delayLengthSamples (seconds, sampleRate, minimumSamples));
    tail.silence.longestLine = std::max (lines[0].length, lines[1].length);
}

void CrossFedEcho::reset() noexcept
{
    clearLines (lines);
    write = 0;
    out = {};
    tail.reset();
}

// Leaves `write` in place, because beginRun next moves it on by the advances still owed.
void CrossFedEcho::clearMemory() noexcept
{
    clearLines (lines);
    out = {};
    tail.silence.markSilent();
}
} // namespace ostrel::fx
