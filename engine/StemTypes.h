#pragma once

#include <array>

namespace ostrel
{
// Enumerations of a stem's settings. All are stored as int in the atomics and trees, so each (but RackModuleType,
// which callers name as a type with unqualified values) is a namespace of int constants: LoopMode::Forward is an
// int, and LoopMode::Kind names the type where one is wanted. FxType, the MIDI source and target kinds and the
// transport states follow the same form.

enum RackModuleType : int
{
    GrainEngine = 0,
    PitchAndMix = 1,
    CreativeFxRack = 2,
    AnalogFilter = 3,
    Movement = 4,
    AdsrEnvelope = 5,
    CreativeNoise = 6
};
constexpr int numRackModuleTypes = 7;

namespace LoopMode
{
    enum Kind : int { Forward = 0, Pendulum = 1, Reverse = 2, Freeze = 3, Random = 4 };
}
namespace FilterMode
{
    enum Kind : int { LowPass = 0, HighPass = 1, BandPass = 2 };
}
namespace NoiseType
{
    enum Kind : int { Tape = 0, Vinyl = 1, Rain = 2, Static = 3 };
}
namespace AdsrTarget
{
    enum Kind : int { Grains = 0, DryTrack = 1 };
}
namespace LfoShape
{
    enum Kind : int { Sine = 0, SmoothRandom = 1, Triangle = 2, Ramp = 3 };
}

// The 37 modulatable controls of a stem, shared by the LFOs, MIDI targets and the cards.
namespace StemControlId
{
    enum Kind : int
    {
        Volume = 0,
        Detune = 1,
        GrainAmount = 2,
        GrainLength = 3,
        GrainSpeed = 4,
        ReverseChance = 5,
        Scatter = 6,
        FxAmount0 = 7, FxAmount1 = 8, FxAmount2 = 9, FxAmount3 = 10,
        ScanSpeed = 11,
        AutoPan = 12,
        PanSpeed = 13,
        StereoSpread = 14,
        GrainAttack = 15, GrainDecay = 16, GrainSustain = 17, GrainRelease = 18,
        FilterCutoff = 19, FilterResonance = 20, FilterDrive = 21,
        NoiseLevel = 22, NoiseCrackle = 23, NoiseCutoff = 24, NoiseShape = 25,
        FxAmount4 = 26, FxAmount5 = 27, FxAmount6 = 28, FxAmount7 = 29,
        TrackDryWet = 30,
        TrackAttack = 31, TrackDecay = 32, TrackSustain = 33, TrackRelease = 34,
        GrainJitter = 35,
        InputGain = 36
    };
}
constexpr int numStemControls = 37;
constexpr int maxFxSlots = 8;

// Control ids of FX slots 0..7.
constexpr std::array<int, maxFxSlots> fxSlotControlIds { 7, 8, 9, 10, 26, 27, 28, 29 };

// Key names by pitch class, C = 0.
constexpr std::array<const char*, 12> keyNames { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

// A tempo division: a label and its length in quarter-note beats.
struct TempoDivision
{
    const char* label;
    double beats;
};

// xorshift32 step (shifts 13, 17, 5) used by every random draw of the render path.
inline unsigned int xorshift32 (unsigned int& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Maps a random state to -1..1 the way the LFOs and the render path do.
inline float bipolarFromRandom (unsigned int s) noexcept
{
    return (float) (s & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
}
} // namespace ostrel
