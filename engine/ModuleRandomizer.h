#pragma once

namespace ostrel
{
// Style of a roll. GentleNudge moves the current values a little instead of rolling new ones; AllStyles picks
// one of the first three styles with a single draw.
enum RandomizeFlavor : int
{
    AmbientCloud = 0,
    RhythmicTextural = 1,
    Experimental = 2,
    GentleNudge = 3,
    AllStyles = 4
};

// What a roll must leave alone. lockedMods: bit (1 << RackModuleType) set keeps that module out of a rack roll.
struct RandomizeLocks
{
    bool volGain = false;
    bool dryWet = false;
    bool octave = false;
    int lockedMods = 0;
};

constexpr int allModulesLocked = 0x7F;

// The style AllStyles stands for, given its one draw r in [0, 1).
RandomizeFlavor resolveAllStyles (float r) noexcept;
} // namespace ostrel
