#pragma once

#include "engine/FxTypes.h"
#include "engine/StemTypes.h"

#include <array>
#include <vector>

namespace ostrel
{
class StemSlot;

// One LFO assignment of a factory stem. A synced entry stores its division number divided by 9, which the LFO
// rounds back to that row of its sync table.
struct FactoryLfoSpec
{
    int controlId = 0;
    int shape = 0;
    float rate = 0.0f;
    float depth = 0.0f;
    bool sync = false;
};

// Everything a factory snapshot sets on one freshly loaded stem.
struct FactoryStemSpec
{
    FactoryStemSpec (int stemIndexToUse, const char* name) : stemIndex (stemIndexToUse), trackName (name) {}

    FactoryStemSpec& addLfo (int controlId, int shape, float rate, float depth);
    FactoryStemSpec& addSyncedLfo (int controlId, int shape, int division, float depth);

    int stemIndex;
    const char* trackName;
    float volume = 0.74f;
    float inputGainDb = 0.0f;
    float trackDryWet = 1.0f;
    int targetKey = 2;
    int octave = 0;
    float detuneCents = 0.0f;
    int loopMode = LoopMode::Pendulum;
    float regionStart = 0.0f;
    float regionEnd = 1.0f;
    bool grainTempoSync = false;
    float grainAmount = 0.42f;
    float grainLength = 0.58f;
    float grainSpeed = -0.15f;
    float scatter = 0.35f;
    float grainJitter = 0.22f;
    float reverseChance = 0.0f;
    float scanSpeed = 0.2f;
    float autoPan = 0.22f;
    float panSpeed = 0.28f;
    float stereoSpread = 0.38f;
    float grainAttack = 0.26f, grainDecay = 0.4f, grainSustain = 0.92f, grainRelease = 0.38f;
    float trackAttack = 0.05f, trackDecay = 0.35f, trackSustain = 1.0f, trackRelease = 0.22f;
    int filterMode = FilterMode::LowPass;
    float filterCutoff = 0.88f;
    float filterResonance = 0.08f;
    float filterDrive = 0.05f;
    bool noiseEnabled = false;
    bool noiseBypassFx = true;
    int noiseType = NoiseType::Vinyl;
    float noiseLevel = 0.32f;
    float noiseCrackle = 0.3f;
    float noiseCutoff = 0.62f;
    float noiseShape = 0.24f;
    std::array<FxSlot, 4> fx { { { 0, 0.0f }, { 1, 0.0f }, { 2, 0.0f }, { 3, 0.0f } } };
    std::vector<FactoryLfoSpec> lfos;
};

// The three or four stem stem descriptions of factory snapshot `index` (17 for anything outside 0..17).
std::vector<FactoryStemSpec> buildFactoryPresetStems (int index);

// Writes a stem description onto a stem that was just loaded from the stem description's file.
void applyFactoryStemSpec (const FactoryStemSpec& stemSpec, StemSlot& stem);

// The key a factory stem's audio is in, or -1 for the stems whose key is left to key detection.
int factoryStemRootKey (int stemIndex) noexcept;

// Speed control value that selects grain sync division d.
constexpr float grainSpeedForSyncDivision (int d) noexcept { return 2.0f * (float) d / 9.0f - 1.0f; }
} // namespace ostrel
