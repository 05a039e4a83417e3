#pragma once

#include "engine/FxTypes.h"
#include "engine/SharedField.h"
#include "engine/StemTypes.h"

#include <array>
#include <atomic>

namespace ostrel
{
// A sample shorter than this renders nothing.
constexpr int minSampleFrames = 32;

// The normalized region the render path uses: the start within 0..1 (0 for a NaN), the end at least 0.015 after it
// (just that for a NaN end) and, unless that minimum says otherwise, not past the sample's end. The bounds are thus
// always finite and ordered, whatever the stored values (a start above the end, NaN, infinities).
inline void renderRegion (float start, float end, float& s, float& e) noexcept
{
    s = start >= 0.0f ? (start <= 1.0f ? start : 1.0f) : 0.0f;
    const float upper = end > 1.0f ? 1.0f : end;
    e = upper >= s + 0.015f ? upper : s + 0.015f;
}

// The values of one block that the processor hands every stem (the arguments of StemSlot::process).
struct StemBlockContext
{
    bool playing = false;        // transport running
    bool anySoloed = false;      // some stem of the list is soloed
    float tuningHz = 440.0f;     // the master tuning reference
    int keyRoot = 0;             // the session's key
    bool keyMinor = false;
    float bpm = 120.0f;
    double beatPosition = -1.0;  // the beat clock at the block's first sample; negative without one
    bool rawAudioBypass = false; // the master "RAW AUDIO" switch: every module off, the dry track as it is
};

// Everything one render pass of a stem computes once per block: the processor's values of the block, the region,
// the module flags, the grain layer's, the movement's and the dry track's constants, and the few values the
// per-sample steps hand to each other. Built by StemSlot::renderBlock and passed to its steps.
struct StemRenderBlock : StemBlockContext
{
    int numSamples = 0;
    bool audible = false; // playing, not muted and not soloed away

    // Sample and region: s, e normalized (e widened to s + 0.015); lo, hi, span in samples; n = length - 4.
    const float* left = nullptr;
    const float* right = nullptr;
    int sampleLength = 0;
    double n = 0.0;
    float s = 0.0f, e = 1.0f;
    double lo = 2.0, hi = 2.0, span = 8.0;

    // Module flags (all off with the raw switch)
    bool grainOn = false, pitchOn = false, fxOn = false, filterOn = false;
    bool movementOn = false, envOn = false, noiseOn = false;

    float dryWet = 1.0f; // w: 0 with the raw switch
    bool fullyWet = false;

    // Pitch and gain
    double dryIncrement = 1.0;
    float targetGain = 1.0f;
    float volumeTarget = 0.78f;

    // Grain layer
    int grainCount = 0;
    double period = 15000.0;
    double durationSamples = 0.0;
    double gap = 0.0;
    float gateAttack = 0.0f, gateRelease = 0.0f;
    double envelopeAttackSamples = 16.0;
    float envelopeRelease = 1.0f;
    float sustainShaped = 1.0f;
    float grainScale = 0.82f;
    float jitter = 0.0f;

    // Movement
    int loopMode = 0;
    double scanIncrement = 0.0;
    double jumpRate = 0.0;
    double jumpInterval = 1.0e9;
    float crossfadeStep = 1.0f / 672.0f;
    double panPhaseStep = 0.0;
    float panDepth = 0.0f;

    // Dry track
    float dryGateCoeff = 0.0f;
    double attack = 0.002, decay = 0.025, sustain = 1.0, release = 0.01; // seconds, sustain level
    float releaseCoeff = 1.0f;
    float levelCoeff = 0.0f;
    double edgeFade = 0.0;

    // Per-sample hand-over
    float grainLevel = 0.0f;
    bool spawnPermitted = false;

    // FX slot pairs of the block
    std::array<FxSlot, maxFxSlots> fxSlots {};
    int fxSlotCount = 1;
};
} // namespace ostrel
