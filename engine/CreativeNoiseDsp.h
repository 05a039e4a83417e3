#pragma once

#include "engine/Realtime.h"

#include <cstdint>

namespace ostrel
{
// Chances per sample of the noise's random events for one block.
struct NoiseEventChances
{
    float crackle = 0.0f; // crackle after the Vinyl floor; no pops or thumps at 0.002 or below
    float pop = 0.0f;     // crackle pop
    float thump = 0.0f;   // dust thump
    float burst = 0.0f;   // static burst
};

// Event chances for a crackle and shape 0..1 and a noise type; Vinyl crackles at 0.18 at least. The chances are
// scaled by 48000 / sampleRate so that events per second do not depend on the rate.
NoiseEventChances noiseEventChances (int type, float crackle, float shape, double sampleRate) noexcept;

// Tape, vinyl, rain and static noise added to a stem: a noise bed with crackle pops and dust thumps through a
// resonant tone filter, faded in and out with the stem's audibility. Coefficients per block, level per sample.
class CreativeNoiseDsp
{
public:
    // Sets the rate, seeds the two generator lanes (a zero seed takes the construction value) and clears the
    // filter, crackle and level states; the rain phase and the smoothed frequency stay.
    void prepare (double newSampleRate, std::uint32_t seedA, std::uint32_t seedB) noexcept;
    // Clears the filter, crackle and level states (playback reset); the lanes, rain phase and frequency stay.
    void reset() noexcept;
    // Adds noise into both channels (which may be the same buffer). type: 0 Tape, 1 Vinyl, 2 Rain, anything else
    // Static; level, crackle, cutoff and shape are normalized 0..1.
    void process (float* left, float* right, int numSamples, bool enabled, bool audible, int type,
                  float level, float crackle, float cutoff, float shape) noexcept OSTREL_NONBLOCKING;

    double sampleRate = 48000.0;
    std::uint32_t laneState[2] { 1234567u, 7654321u };
    float pinkState[2][3] {};
    float brownState[2] {};
    float popLevel[2] {};
    float thumpLevel[2] {};
    float thumpIc1[2] {}, thumpIc2[2] {};
    float toneIc1[2] {}, toneIc2[2] {};
    float rainPhase = 0.0f; // radians
    float smoothedCutoff = 0.68f;
    float smoothedLevel = 0.0f;
};
} // namespace ostrel
