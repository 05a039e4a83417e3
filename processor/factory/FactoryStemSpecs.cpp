/*
 * Keeps the settings of the factory presets' stems in constant tables and turns them into live
 * stem state in two stages. buildFactoryPresetStems picks the rows of one preset and has makeSpec
 * unpack each into a FactoryStemSpec, resolving the target key, the synced grain speed, the
 * creative noise and the LFOs on the way. applyFactoryStemSpec then writes one such spec into a
 * StemSlot and adds the root key from factoryStemRootKey. The tables are never written, so the
 * only things that change are the returned list and the slot passed in. A row's place among its
 * preset's rows carries meaning, because the noise table refers to it.
 */
#include "processor/factory/FactoryStemSpecs.h"

#include "engine/StemSlot.h"
#include "processor/factory/FactoryPresets.h"

#include <algorithm>

namespace ostrel
{
namespace
{
// One LFO of a table row. The default values do real work here: a row that lists fewer than two
// LFOs, or just {}, leaves the rest at controlId -1, which makeSpec skips. Without that default an
// absent entry would be zeroed and would read as an LFO on control 0.
struct LfoRow
{
    int controlId = -1; // -1: no entry
    LfoShape::Kind shape = LfoShape::Sine;
    // Read only while division is 0. The synced rows leave it at 0.0 because addSyncedLfo works
    // out its own rate from the division.
    float rate = 0.0f;
    float depth = 0.0f;
    int division = 0; // above 0: synced to this division
};

// The grain settings of a row, filled by position. All six are floats, so the compiler cannot
// notice two swapped values. Seraphim Choir's { 0.62, 0.78, -0.34, 0.48, 0.3, 0.18 } reads as
// amount 0.62, length 0.78, speed -0.34, scatter 0.48, jitter 0.3 and reverse chance 0.18. Speed
// is the one value here that the table also uses below zero.
struct GrainRow
{
    float amount, length, speed, scatter, jitter, reverse;
};

// The movement settings, again four floats told apart only by their order. makeSpec passes them on
// as scanSpeed, autoPan, panSpeed and stereoSpread, so a new field has to be added both here and
// there.
struct MovementRow
{
    float scan, autoPan, panSpeed, spread;
};

// These four go to the grain envelope (grainAttack to grainRelease), not to the track envelope,
// for which the table has no columns.
struct EnvelopeRow
{
    float attack, decay, sustain, release;
};

// One stem of one preset. The rows are brace lists matched to these fields by position, so moving
// or inserting a field means changing every row in step. Two neighbouring numbers in the wrong
// order would still compile and only be heard as a wrong sound.
struct SpecRow
{
    // The snapshot is the preset's index in factoryPresets and the stem is the number of the
    // factory stem, so a row starting { 0, 2 } puts stem 2 into preset 0. The same stem may serve
    // many presets with other settings; stem 5, for one, appears in most of them under different
    // names.
    int snapshot, stem;
    const char* name;
    float volume, inputGainDb, dryWet;
    // Whole octaves up or down; the table uses -1, 0 and 1.
    int octave;
    // The value reaches the spec as written here, but applyFactoryStemSpec limits it to -1.5 to
    // 1.5 when it fills the slot. Rows with 2.0 and 4.0 therefore end up with the same detune of
    // 1.5.
    float detune;
    LoopMode::Kind loop;
    // Positions within the sample as fractions from 0 to 1, with the start below the end in each
    // row. The start is also the point that the stem is asked to seek to when the spec is applied.
    float regionStart, regionEnd;
    int grainSyncDivision; // 0: free grains
    // Effect type and amount for the slots 0 to 3, in that order. Type 0 is an effect number like
    // the others and appears with amounts above zero, so it cannot be used to mark an empty slot.
    FxSlot fx[4];
    GrainRow grain; // speed is ignored for synced grains
    MovementRow movement;
    EnvelopeRow envelope;
    FilterMode::Kind filterMode;
    float cutoff, resonance, drive;
    // At most two LFOs for each stem. A third would need a larger array here; makeSpec loops over
    // whatever size it has.
    LfoRow lfos[2];
};

// Snapshot by snapshot, in stem order.
const SpecRow specRows[] {
    { 0, 2, "Seraphim Choir", 0.76f, 0.0f, 0.92f, 0, -2.0f, LoopMode::Pendulum, 0.06f, 0.94f, 0, { { 1, 0.46f }, { 4, 0.32f }, { 14, 0.28f }, { 2, 0.2f } },
      { 0.62f, 0.78f, -0.34f, 0.48f, 0.3f, 0.18f }, { 0.14f, 0.28f, 0.2f, 0.56f }, { 0.45f, 0.55f, 0.95f, 0.62f },
      FilterMode::LowPass, 0.84f, 0.12f, 0.08f, { { 6, LfoShape::SmoothRandom, 0.18f, 0.28f, 0 }, { 19, LfoShape::Sine, 0.14f, 0.2f, 0 } } },
    { 0, 0, "Warm Sanctuary Pad", 0.68f, 0.0f, 1.0f, 0, 2.5f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 1, 0.38f }, { 9, 0.28f }, { 3, 0.22f }, { 0, 0.16f } },
      { 0.5f, 0.74f, -0.22f, 0.36f, 0.24f, 0.08f }, { 0.12f, 0.26f, 0.22f, 0.5f }, { 0.4f, 0.5f, 0.94f, 0.58f },
      FilterMode::LowPass, 0.72f, 0.1f, 0.14f, { { 8, LfoShape::SmoothRandom, 0.2f, 0.22f, 0 } } },
    { 0, 6, "Celestial Glass Halo", 0.52f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Forward, 0.04f, 0.92f, 0, { { 12, 0.3f }, { 1, 0.42f }, { 3, 0.32f }, { 4, 0.22f } },
      { 0.44f, 0.62f, 0.12f, 0.52f, 0.34f, 0.12f }, { 0.2f, 0.42f, 0.3f, 0.68f }, { 0.32f, 0.44f, 0.86f, 0.56f },
      FilterMode::LowPass, 0.9f, 0.08f, 0.04f, { { 14, LfoShape::Sine, 0.22f, 0.26f, 0 } } },
    { 0, 5, "Pedal Cello Foundation", 0.66f, 0.0f, 0.88f, -1, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 0, 0.28f }, { 1, 0.3f }, { 5, 0.24f }, { 2, 0.18f } },
      { 0.4f, 0.82f, -0.44f, 0.24f, 0.18f, 0.0f }, { 0.1f, 0.1f, 0.16f, 0.26f }, { 0.38f, 0.5f, 0.92f, 0.56f },
      FilterMode::LowPass, 0.62f, 0.12f, 0.16f, {} },
    { 1, 1, "Intimate Felt Upright", 0.8f, 0.0f, 0.64f, 0, 0.0f, LoopMode::Forward, 0.0f, 0.98f, 0, { { 7, 0.26f }, { 1, 0.38f }, { 13, 0.28f }, { 0, 0.22f } },
      { 0.38f, 0.56f, -0.08f, 0.3f, 0.22f, 0.0f }, { 0.16f, 0.18f, 0.2f, 0.42f }, { 0.12f, 0.42f, 0.78f, 0.46f },
      FilterMode::LowPass, 0.7f, 0.1f, 0.12f, { { 30, LfoShape::SmoothRandom, 0.16f, 0.22f, 0 } } },
    { 1, 5, "Nocturne Cello Sighs", 0.64f, 0.0f, 0.94f, 0, -3.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 0, 0.32f }, { 2, 0.34f }, { 1, 0.34f }, { 7, 0.2f } },
      { 0.46f, 0.72f, -0.26f, 0.34f, 0.26f, 0.1f }, { 0.14f, 0.24f, 0.22f, 0.44f }, { 0.36f, 0.48f, 0.9f, 0.56f },
      FilterMode::LowPass, 0.66f, 0.14f, 0.12f, { { 19, LfoShape::SmoothRandom, 0.15f, 0.24f, 0 } } },
    { 1, 8, "Muted Bell Overtones", 0.48f, 0.0f, 1.0f, 0, 2.0f, LoopMode::Pendulum, 0.05f, 0.9f, 0, { { 3, 0.36f }, { 1, 0.34f }, { 7, 0.22f }, { 4, 0.18f } },
      { 0.36f, 0.5f, 0.1f, 0.46f, 0.32f, 0.15f }, { 0.18f, 0.36f, 0.28f, 0.6f }, { 0.22f, 0.4f, 0.8f, 0.5f },
      FilterMode::LowPass, 0.58f, 0.16f, 0.06f, {} },
    { 1, 15, "Windowpane Rain & Vinyl", 0.46f, 0.0f, 0.78f, 0, 0.0f, LoopMode::Pendulum, 0.05f, 0.95f, 0, { { 2, 0.26f }, { 0, 0.2f }, { 1, 0.18f }, { 7, 0.18f } },
      { 0.42f, 0.6f, -0.1f, 0.62f, 0.4f, 0.2f }, { 0.22f, 0.4f, 0.24f, 0.7f }, { 0.3f, 0.4f, 0.88f, 0.5f },
      FilterMode::LowPass, 0.64f, 0.08f, 0.04f, {} },
    { 2, 6, "Arctic Ice Harmonics", 0.74f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Freeze, 0.18f, 0.86f, 0, { { 6, 0.36f }, { 12, 0.34f }, { 14, 0.4f }, { 1, 0.38f } },
      { 0.58f, 0.8f, -0.3f, 0.56f, 0.36f, 0.22f }, { 0.1f, 0.34f, 0.18f, 0.74f }, { 0.5f, 0.52f, 0.96f, 0.66f },
      FilterMode::LowPass, 0.86f, 0.1f, 0.04f, { { 6, LfoShape::SmoothRandom, 0.14f, 0.34f, 0 }, { 8, LfoShape::Sine, 0.18f, 0.22f, 0 } } },
    { 2, 2, "Aurora Borealis Choir", 0.66f, 0.0f, 1.0f, 0, 3.0f, LoopMode::Pendulum, 0.12f, 0.88f, 0, { { 4, 0.38f }, { 2, 0.36f }, { 1, 0.4f }, { 3, 0.24f } },
      { 0.6f, 0.76f, -0.28f, 0.44f, 0.28f, 0.14f }, { 0.12f, 0.3f, 0.2f, 0.64f }, { 0.48f, 0.54f, 0.94f, 0.64f },
      FilterMode::BandPass, 0.6f, 0.22f, 0.06f, { { 19, LfoShape::Sine, 0.12f, 0.28f, 0 } } },
    { 2, 8, "Frost Shimmer Dust", 0.46f, 0.0f, 1.0f, 1, -2.0f, LoopMode::Random, 0.06f, 0.92f, 0, { { 12, 0.38f }, { 3, 0.34f }, { 14, 0.3f }, { 1, 0.32f } },
      { 0.5f, 0.3f, 0.42f, 0.8f, 0.58f, 0.3f }, { 0.3f, 0.56f, 0.4f, 0.8f }, { 0.12f, 0.34f, 0.6f, 0.4f },
      FilterMode::HighPass, 0.42f, 0.14f, 0.02f, {} },
    { 2, 0, "Sub-Zero Horizon Bed", 0.64f, 0.0f, 1.0f, -1, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 5, 0.26f }, { 1, 0.34f }, { 14, 0.28f }, { 2, 0.22f } },
      { 0.44f, 0.84f, -0.48f, 0.26f, 0.2f, 0.0f }, { 0.08f, 0.12f, 0.14f, 0.28f }, { 0.5f, 0.52f, 0.96f, 0.64f },
      FilterMode::LowPass, 0.54f, 0.1f, 0.12f, {} },
    { 3, 4, "CS-80 Poly Brass", 0.78f, 1.0f, 0.8f, 0, -2.5f, LoopMode::Pendulum, 0.04f, 0.96f, 0, { { 9, 0.36f }, { 1, 0.48f }, { 3, 0.34f }, { 0, 0.2f } },
      { 0.48f, 0.7f, -0.18f, 0.34f, 0.24f, 0.06f }, { 0.16f, 0.22f, 0.24f, 0.48f }, { 0.34f, 0.46f, 0.9f, 0.5f },
      FilterMode::LowPass, 0.74f, 0.18f, 0.22f, { { 19, LfoShape::Sine, 0.16f, 0.28f, 0 }, { 1, LfoShape::SmoothRandom, 0.22f, 0.08f, 0 } } },
    { 3, 0, "Tyrell Skyline Pad", 0.66f, 0.0f, 1.0f, 0, 3.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 14, 0.38f }, { 4, 0.24f }, { 1, 0.4f }, { 7, 0.18f } },
      { 0.54f, 0.76f, -0.24f, 0.42f, 0.3f, 0.12f }, { 0.14f, 0.3f, 0.2f, 0.6f }, { 0.44f, 0.52f, 0.94f, 0.6f },
      FilterMode::LowPass, 0.7f, 0.14f, 0.12f, { { 6, LfoShape::SmoothRandom, 0.18f, 0.26f, 0 } } },
    { 3, 5, "Tectonic Sub Bass", 0.7f, 1.5f, 0.9f, -1, 0.0f, LoopMode::Pendulum, 0.1f, 0.88f, 0, { { 5, 0.34f }, { 0, 0.28f }, { 1, 0.26f }, { 9, 0.18f } },
      { 0.42f, 0.82f, -0.46f, 0.2f, 0.15f, 0.0f }, { 0.1f, 0.06f, 0.12f, 0.18f }, { 0.42f, 0.5f, 0.98f, 0.58f },
      FilterMode::LowPass, 0.48f, 0.18f, 0.26f, {} },
    { 3, 15, "Los Angeles 2049 Rain", 0.42f, 0.0f, 0.85f, 0, 0.0f, LoopMode::Forward, 0.04f, 0.96f, 0, { { 1, 0.34f }, { 2, 0.28f }, { 3, 0.22f }, { 0, 0.16f } },
      { 0.46f, 0.64f, -0.12f, 0.58f, 0.38f, 0.16f }, { 0.2f, 0.44f, 0.26f, 0.72f }, { 0.28f, 0.42f, 0.9f, 0.52f },
      FilterMode::LowPass, 0.6f, 0.1f, 0.06f, {} },
    { 4, 3, "Sunbleached Memory Harp", 0.76f, 0.0f, 0.82f, 0, -1.5f, LoopMode::Pendulum, 0.04f, 0.94f, 0, { { 7, 0.34f }, { 15, 0.28f }, { 1, 0.36f }, { 3, 0.28f } },
      { 0.42f, 0.58f, -0.1f, 0.4f, 0.3f, 0.1f }, { 0.18f, 0.3f, 0.24f, 0.52f }, { 0.2f, 0.44f, 0.82f, 0.48f },
      FilterMode::LowPass, 0.66f, 0.12f, 0.18f, { { 5, LfoShape::SmoothRandom, 0.18f, 0.3f, 0 } } },
    { 4, 1, "Nostalgic Tape Piano", 0.68f, 0.0f, 0.86f, 0, 2.0f, LoopMode::Pendulum, 0.05f, 0.92f, 0, { { 7, 0.38f }, { 2, 0.32f }, { 0, 0.24f }, { 1, 0.3f } },
      { 0.4f, 0.62f, -0.14f, 0.36f, 0.28f, 0.08f }, { 0.16f, 0.26f, 0.22f, 0.46f }, { 0.18f, 0.42f, 0.8f, 0.5f },
      FilterMode::LowPass, 0.62f, 0.12f, 0.2f, { { 19, LfoShape::SmoothRandom, 0.16f, 0.22f, 0 } } },
    { 4, 0, "Warm Horizon Glow", 0.62f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 9, 0.3f }, { 1, 0.36f }, { 7, 0.24f }, { 13, 0.26f } },
      { 0.52f, 0.74f, -0.2f, 0.38f, 0.26f, 0.06f }, { 0.12f, 0.24f, 0.2f, 0.54f }, { 0.42f, 0.5f, 0.94f, 0.6f },
      FilterMode::LowPass, 0.68f, 0.1f, 0.14f, {} },
    { 5, 5, "Bathyscaphe Sub Drone", 0.76f, 1.5f, 0.95f, -1, 0.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 5, 0.38f }, { 0, 0.34f }, { 13, 0.36f }, { 1, 0.34f } },
      { 0.4f, 0.86f, -0.52f, 0.22f, 0.16f, 0.0f }, { 0.08f, 0.08f, 0.12f, 0.2f }, { 0.52f, 0.54f, 0.98f, 0.68f },
      FilterMode::LowPass, 0.4f, 0.16f, 0.2f, { { 19, LfoShape::Sine, 0.1f, 0.24f, 0 } } },
    { 5, 0, "Bioluminescent Current", 0.68f, 0.0f, 1.0f, 0, -2.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 2, 0.42f }, { 14, 0.38f }, { 10, 0.24f }, { 1, 0.36f } },
      { 0.56f, 0.72f, -0.16f, 0.5f, 0.34f, 0.16f }, { 0.16f, 0.38f, 0.26f, 0.66f }, { 0.42f, 0.5f, 0.92f, 0.6f },
      FilterMode::BandPass, 0.5f, 0.26f, 0.08f, { { 19, LfoShape::SmoothRandom, 0.14f, 0.32f, 0 } } },
    { 5, 8, "Deep Sonar Pings", 0.54f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Random, 0.05f, 0.92f, 0, { { 3, 0.46f }, { 13, 0.34f }, { 1, 0.42f }, { 0, 0.2f } },
      { 0.3f, 0.46f, -0.06f, 0.7f, 0.44f, 0.2f }, { 0.24f, 0.48f, 0.3f, 0.7f }, { 0.1f, 0.38f, 0.62f, 0.54f },
      FilterMode::LowPass, 0.46f, 0.2f, 0.06f, {} },
    { 5, 9, "Hull Pressure Groan", 0.38f, 0.0f, 1.0f, -1, 0.0f, LoopMode::Pendulum, 0.14f, 0.86f, 0, { { 0, 0.36f }, { 2, 0.38f }, { 1, 0.36f }, { 16, 0.24f } },
      { 0.38f, 0.8f, -0.4f, 0.3f, 0.22f, 0.1f }, { 0.1f, 0.16f, 0.14f, 0.36f }, { 0.5f, 0.52f, 0.92f, 0.66f },
      FilterMode::LowPass, 0.36f, 0.22f, 0.28f, {} },
    { 6, 3, "432 Hz Sanctuary Harp", 0.74f, 0.0f, 0.86f, 0, 0.0f, LoopMode::Pendulum, 0.04f, 0.94f, 0, { { 15, 0.34f }, { 1, 0.44f }, { 14, 0.32f }, { 3, 0.26f } },
      { 0.4f, 0.6f, -0.08f, 0.38f, 0.28f, 0.06f }, { 0.16f, 0.3f, 0.22f, 0.54f }, { 0.18f, 0.44f, 0.84f, 0.5f },
      FilterMode::LowPass, 0.74f, 0.1f, 0.08f, { { 6, LfoShape::SmoothRandom, 0.15f, 0.28f, 0 } } },
    { 6, 2, "Harmonic Breath Choir", 0.68f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 4, 0.34f }, { 1, 0.42f }, { 2, 0.28f }, { 9, 0.22f } },
      { 0.58f, 0.76f, -0.26f, 0.42f, 0.28f, 0.1f }, { 0.12f, 0.28f, 0.2f, 0.6f }, { 0.46f, 0.54f, 0.94f, 0.62f },
      FilterMode::LowPass, 0.78f, 0.1f, 0.06f, { { 19, LfoShape::Sine, 0.12f, 0.22f, 0 } } },
    { 6, 8, "Singing Bowl Resonance", 0.56f, 0.0f, 0.94f, 0, 0.0f, LoopMode::Freeze, 0.12f, 0.88f, 0, { { 6, 0.28f }, { 15, 0.3f }, { 1, 0.38f }, { 14, 0.28f } },
      { 0.5f, 0.82f, -0.32f, 0.4f, 0.3f, 0.12f }, { 0.1f, 0.3f, 0.18f, 0.62f }, { 0.48f, 0.52f, 0.96f, 0.66f },
      FilterMode::LowPass, 0.7f, 0.16f, 0.04f, {} },
    { 6, 0, "Grounding Earth Drone", 0.62f, 0.0f, 1.0f, -1, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 1, 0.32f }, { 0, 0.2f }, { 5, 0.2f }, { 2, 0.22f } },
      { 0.42f, 0.8f, -0.4f, 0.24f, 0.18f, 0.0f }, { 0.1f, 0.1f, 0.14f, 0.24f }, { 0.5f, 0.54f, 0.96f, 0.64f },
      FilterMode::LowPass, 0.5f, 0.12f, 0.14f, {} },
    { 7, 3, "Backwards Harp Prism", 0.76f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Reverse, 0.05f, 0.95f, 0, { { 12, 0.46f }, { 10, 0.28f }, { 3, 0.36f }, { 1, 0.36f } },
      { 0.56f, 0.64f, 0.08f, 0.58f, 0.32f, 1.0f }, { 0.28f, 0.44f, 0.32f, 0.72f }, { 0.42f, 0.4f, 0.88f, 0.48f },
      FilterMode::LowPass, 0.88f, 0.14f, 0.06f, { { 3, LfoShape::Triangle, 0.26f, 0.28f, 0 }, { 7, LfoShape::SmoothRandom, 0.22f, 0.24f, 0 } } },
    { 7, 6, "Refracted Upper Lattice", 0.58f, 0.0f, 1.0f, 1, 3.0f, LoopMode::Reverse, 0.08f, 0.92f, 0, { { 15, 0.4f }, { 12, 0.38f }, { 14, 0.34f }, { 3, 0.3f } },
      { 0.46f, 0.52f, 0.18f, 0.62f, 0.4f, 0.85f }, { 0.26f, 0.5f, 0.36f, 0.8f }, { 0.36f, 0.42f, 0.86f, 0.56f },
      FilterMode::HighPass, 0.36f, 0.12f, 0.02f, { { 6, LfoShape::SmoothRandom, 0.28f, 0.34f, 0 } } },
    { 7, 7, "Reverse Bolt Swells", 0.68f, 0.0f, 0.96f, 0, -2.0f, LoopMode::Reverse, 0.04f, 0.94f, 0, { { 13, 0.38f }, { 1, 0.34f }, { 10, 0.24f }, { 0, 0.18f } },
      { 0.44f, 0.66f, -0.12f, 0.5f, 0.32f, 0.9f }, { 0.22f, 0.36f, 0.3f, 0.62f }, { 0.46f, 0.48f, 0.88f, 0.6f },
      FilterMode::LowPass, 0.72f, 0.16f, 0.14f, {} },
    { 8, 1, "Decaying 16mm Piano Loop", 0.78f, 0.0f, 0.88f, 0, -4.0f, LoopMode::Forward, 0.06f, 0.76f, 0, { { 8, 0.46f }, { 7, 0.52f }, { 0, 0.32f }, { 1, 0.28f } },
      { 0.5f, 0.68f, -0.2f, 0.38f, 0.42f, 0.25f }, { 0.2f, 0.24f, 0.18f, 0.44f }, { 0.28f, 0.46f, 0.84f, 0.52f },
      FilterMode::BandPass, 0.52f, 0.22f, 0.28f, { { 19, LfoShape::SmoothRandom, 0.22f, 0.28f, 0 }, { 8, LfoShape::SmoothRandom, 0.18f, 0.24f, 0 } } },
    { 8, 5, "Warped Acetate Cello", 0.68f, 0.0f, 1.0f, 0, 4.0f, LoopMode::Random, 0.1f, 0.88f, 0, { { 7, 0.48f }, { 2, 0.36f }, { 0, 0.34f }, { 13, 0.28f } },
      { 0.44f, 0.66f, -0.24f, 0.52f, 0.46f, 0.22f }, { 0.22f, 0.3f, 0.24f, 0.5f }, { 0.32f, 0.46f, 0.86f, 0.54f },
      FilterMode::LowPass, 0.64f, 0.16f, 0.26f, {} },
    { 8, 10, "Optical Splice Dropouts", 0.42f, 0.0f, 1.0f, -1, 0.0f, LoopMode::Random, 0.08f, 0.92f, 0, { { 8, 0.52f }, { 3, 0.34f }, { 7, 0.38f }, { 0, 0.24f } },
      { 0.36f, 0.34f, 0.2f, 0.78f, 0.62f, 0.3f }, { 0.34f, 0.5f, 0.38f, 0.66f }, { 0.06f, 0.3f, 0.52f, 0.3f },
      FilterMode::BandPass, 0.5f, 0.24f, 0.22f, {} },
    { 9, 9, "Swinging Waterphone Arc", 0.72f, 0.0f, 0.92f, 0, 0.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 16, 0.44f }, { 10, 0.32f }, { 1, 0.4f }, { 3, 0.3f } },
      { 0.5f, 0.68f, -0.16f, 0.44f, 0.3f, 0.2f }, { 0.18f, 0.64f, 0.3f, 0.7f }, { 0.38f, 0.5f, 0.9f, 0.6f },
      FilterMode::BandPass, 0.58f, 0.28f, 0.1f, { { 19, LfoShape::Triangle, 0.0f, 0.36f, 3 }, { 6, LfoShape::SmoothRandom, 0.24f, 0.3f, 0 } } },
    { 9, 7, "Prepared Bolt Strikes", 0.72f, 0.0f, 0.8f, 0, 0.0f, LoopMode::Pendulum, 0.04f, 0.94f, 0, { { 20, 0.38f }, { 1, 0.34f }, { 0, 0.22f }, { 16, 0.26f } },
      { 0.36f, 0.48f, 0.04f, 0.4f, 0.3f, 0.1f }, { 0.18f, 0.32f, 0.28f, 0.5f }, { 0.08f, 0.36f, 0.66f, 0.42f },
      FilterMode::LowPass, 0.7f, 0.18f, 0.18f, {} },
    { 9, 8, "Resonant Bronze Bars", 0.58f, 0.0f, 1.0f, 0, -2.0f, LoopMode::Pendulum, 0.06f, 0.92f, 0, { { 10, 0.28f }, { 3, 0.34f }, { 1, 0.36f }, { 12, 0.24f } },
      { 0.4f, 0.56f, -0.06f, 0.42f, 0.3f, 0.12f }, { 0.16f, 0.34f, 0.26f, 0.58f }, { 0.2f, 0.42f, 0.8f, 0.52f },
      FilterMode::LowPass, 0.66f, 0.2f, 0.08f, {} },
    { 9, 5, "Dark Tension Anchor", 0.66f, 0.0f, 0.94f, -1, 0.0f, LoopMode::Pendulum, 0.12f, 0.88f, 0, { { 5, 0.3f }, { 0, 0.3f }, { 1, 0.28f }, { 13, 0.24f } },
      { 0.38f, 0.8f, -0.42f, 0.22f, 0.16f, 0.0f }, { 0.1f, 0.08f, 0.14f, 0.22f }, { 0.48f, 0.52f, 0.94f, 0.62f },
      FilterMode::LowPass, 0.44f, 0.18f, 0.22f, {} },
    { 10, 10, "Telemetry Micro-Grains", 0.74f, 0.0f, 0.92f, 0, 0.0f, LoopMode::Random, 0.04f, 0.96f, 0, { { 21, 0.46f }, { 20, 0.38f }, { 3, 0.3f }, { 10, 0.22f } },
      { 0.48f, 0.18f, 0.64f, 0.86f, 0.68f, 0.35f }, { 0.46f, 0.62f, 0.52f, 0.86f }, { 0.02f, 0.2f, 0.32f, 0.14f },
      FilterMode::HighPass, 0.22f, 0.2f, 0.12f, { { 4, LfoShape::SmoothRandom, 0.42f, 0.38f, 0 }, { 3, LfoShape::Triangle, 0.36f, 0.26f, 0 } } },
    { 10, 7, "Sliced Bolt Transients", 0.72f, 0.0f, 0.88f, 0, 0.0f, LoopMode::Random, 0.04f, 0.94f, 8, { { 21, 0.42f }, { 17, 0.34f }, { 1, 0.22f }, { 0, 0.16f } },
      { 0.42f, 0.3f, 0.0f, 0.46f, 0.1f, 0.2f }, { 0.3f, 0.48f, 0.4f, 0.7f }, { 0.02f, 0.26f, 0.5f, 0.2f },
      FilterMode::LowPass, 0.76f, 0.16f, 0.2f, {} },
    { 10, 6, "Pointillist Crystal Dust", 0.58f, 0.0f, 1.0f, 1, 0.0f, LoopMode::Random, 0.06f, 0.92f, 0, { { 20, 0.44f }, { 12, 0.32f }, { 14, 0.28f }, { 3, 0.26f } },
      { 0.34f, 0.2f, 0.5f, 0.88f, 0.72f, 0.4f }, { 0.4f, 0.68f, 0.48f, 0.86f }, { 0.04f, 0.22f, 0.36f, 0.18f },
      FilterMode::LowPass, 0.88f, 0.1f, 0.02f, {} },
    { 10, 5, "Sub Specimen Bed", 0.64f, 0.0f, 0.96f, -1, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 5, 0.32f }, { 11, 0.24f }, { 0, 0.26f }, { 1, 0.22f } },
      { 0.36f, 0.78f, -0.38f, 0.2f, 0.15f, 0.0f }, { 0.12f, 0.06f, 0.12f, 0.18f }, { 0.4f, 0.5f, 0.9f, 0.58f },
      FilterMode::LowPass, 0.38f, 0.14f, 0.24f, {} },
    { 11, 10, "Shortwave Number Station", 0.68f, 0.0f, 0.86f, 0, 0.0f, LoopMode::Pendulum, 0.04f, 0.96f, 0, { { 8, 0.48f }, { 3, 0.42f }, { 7, 0.36f }, { 16, 0.3f } },
      { 0.44f, 0.52f, 0.06f, 0.64f, 0.48f, 0.3f }, { 0.24f, 0.54f, 0.32f, 0.72f }, { 0.16f, 0.4f, 0.74f, 0.44f },
      FilterMode::BandPass, 0.56f, 0.34f, 0.26f, { { 19, LfoShape::SmoothRandom, 0.28f, 0.38f, 0 } } },
    { 11, 2, "Distant Choir Broadcast", 0.72f, 0.0f, 1.0f, 0, -3.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 7, 0.4f }, { 2, 0.42f }, { 1, 0.38f }, { 8, 0.28f } },
      { 0.54f, 0.72f, -0.2f, 0.46f, 0.34f, 0.14f }, { 0.16f, 0.34f, 0.24f, 0.6f }, { 0.42f, 0.5f, 0.92f, 0.6f },
      FilterMode::BandPass, 0.48f, 0.3f, 0.18f, { { 30, LfoShape::Sine, 0.18f, 0.22f, 0 } } },
    { 11, 4, "Ionosphere Carrier Swell", 0.6f, 0.0f, 1.0f, -1, 2.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 16, 0.34f }, { 0, 0.3f }, { 1, 0.36f }, { 5, 0.24f } },
      { 0.46f, 0.78f, -0.36f, 0.34f, 0.26f, 0.08f }, { 0.12f, 0.24f, 0.18f, 0.46f }, { 0.5f, 0.54f, 0.94f, 0.64f },
      FilterMode::LowPass, 0.56f, 0.16f, 0.2f, {} },
    { 12, 12, "Analog 16th Sequencer", 0.8f, 1.0f, 0.56f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 18, 0.52f }, { 3, 0.38f }, { 9, 0.24f }, { 1, 0.24f } },
      { 0.36f, 0.34f, 0.0f, 0.32f, 0.04f, 0.0f }, { 0.32f, 0.3f, 0.34f, 0.52f }, { 0.02f, 0.28f, 0.52f, 0.2f },
      FilterMode::LowPass, 0.78f, 0.28f, 0.22f, { { 19, LfoShape::Sine, 0.0f, 0.32f, 2 } } },
    { 12, 4, "Tangerine Horizon Pad", 0.68f, 0.0f, 0.92f, 0, -2.0f, LoopMode::Pendulum, 0.06f, 0.94f, 6, { { 18, 0.42f }, { 1, 0.38f }, { 14, 0.28f }, { 3, 0.28f } },
      { 0.4f, 0.56f, 0.0f, 0.38f, 0.08f, 0.06f }, { 0.2f, 0.34f, 0.3f, 0.58f }, { 0.16f, 0.4f, 0.78f, 0.4f },
      FilterMode::LowPass, 0.72f, 0.16f, 0.14f, {} },
    { 12, 5, "Pulsing Octave Bass", 0.72f, 1.5f, 0.88f, -1, 0.0f, LoopMode::Forward, 0.08f, 0.92f, 6, { { 11, 0.46f }, { 5, 0.28f }, { 0, 0.26f }, { 3, 0.16f } },
      { 0.34f, 0.52f, 0.0f, 0.24f, 0.06f, 0.0f }, { 0.14f, 0.1f, 0.16f, 0.22f }, { 0.06f, 0.34f, 0.7f, 0.3f },
      FilterMode::LowPass, 0.46f, 0.18f, 0.26f, {} },
    { 12, 14, "Tape Clock Pocket", 0.56f, 0.0f, 0.52f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 3, 0.26f }, { 7, 0.22f }, { 21, 0.18f }, { 0, 0.14f } },
      { 0.3f, 0.3f, 0.0f, 0.22f, 0.04f, 0.0f }, { 0.18f, 0.2f, 0.22f, 0.4f }, { 0.02f, 0.26f, 0.52f, 0.2f },
      FilterMode::HighPass, 0.3f, 0.1f, 0.12f, {} },
    { 13, 11, "Rosewood Marimba 3x4", 0.82f, 0.0f, 0.5f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 5, { { 17, 0.48f }, { 3, 0.34f }, { 1, 0.28f }, { 0, 0.16f } },
      { 0.36f, 0.4f, 0.0f, 0.26f, 0.04f, 0.0f }, { 0.24f, 0.3f, 0.26f, 0.48f }, { 0.02f, 0.32f, 0.64f, 0.28f },
      FilterMode::LowPass, 0.8f, 0.12f, 0.08f, { { 6, LfoShape::Triangle, 0.0f, 0.28f, 3 } } },
    { 13, 3, "Interlocking Harp Triplets", 0.68f, 0.0f, 0.78f, 0, 0.0f, LoopMode::Forward, 0.04f, 0.96f, 7, { { 17, 0.38f }, { 15, 0.26f }, { 3, 0.32f }, { 1, 0.28f } },
      { 0.38f, 0.44f, 0.0f, 0.32f, 0.08f, 0.04f }, { 0.2f, 0.36f, 0.3f, 0.56f }, { 0.06f, 0.34f, 0.7f, 0.3f },
      FilterMode::LowPass, 0.78f, 0.12f, 0.08f, {} },
    { 13, 8, "Warm Mallet Halo", 0.56f, 0.0f, 0.94f, 0, 2.0f, LoopMode::Pendulum, 0.06f, 0.92f, 4, { { 1, 0.36f }, { 4, 0.24f }, { 14, 0.26f }, { 7, 0.18f } },
      { 0.44f, 0.62f, 0.0f, 0.42f, 0.12f, 0.1f }, { 0.16f, 0.34f, 0.24f, 0.62f }, { 0.2f, 0.44f, 0.82f, 0.46f },
      FilterMode::LowPass, 0.68f, 0.14f, 0.06f, {} },
    { 13, 14, "Organic Shaker & Wood", 0.6f, 0.0f, 0.46f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 17, 0.28f }, { 3, 0.22f }, { 0, 0.16f }, { 1, 0.14f } },
      { 0.28f, 0.26f, 0.0f, 0.2f, 0.03f, 0.0f }, { 0.22f, 0.26f, 0.3f, 0.44f }, { 0.01f, 0.24f, 0.46f, 0.16f },
      FilterMode::LowPass, 0.74f, 0.1f, 0.1f, {} },
    { 14, 13, "Dub Minor-9th Stabs", 0.8f, 1.0f, 0.54f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 5, { { 19, 0.56f }, { 3, 0.44f }, { 1, 0.36f }, { 0, 0.24f } },
      { 0.38f, 0.42f, 0.0f, 0.3f, 0.05f, 0.0f }, { 0.2f, 0.28f, 0.26f, 0.5f }, { 0.03f, 0.36f, 0.72f, 0.34f },
      FilterMode::LowPass, 0.7f, 0.18f, 0.16f, { { 19, LfoShape::Sine, 0.0f, 0.28f, 1 } } },
    { 14, 2, "Breathing Sidechain Choir", 0.7f, 0.0f, 1.0f, 0, -2.0f, LoopMode::Pendulum, 0.08f, 0.92f, 0, { { 19, 0.66f }, { 1, 0.42f }, { 4, 0.28f }, { 14, 0.3f } },
      { 0.56f, 0.74f, -0.22f, 0.4f, 0.26f, 0.1f }, { 0.14f, 0.3f, 0.22f, 0.6f }, { 0.4f, 0.5f, 0.92f, 0.58f },
      FilterMode::LowPass, 0.76f, 0.12f, 0.08f, {} },
    { 14, 0, "Pumping Sub Velvet", 0.72f, 1.5f, 1.0f, -1, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 19, 0.7f }, { 5, 0.32f }, { 0, 0.26f }, { 9, 0.2f } },
      { 0.4f, 0.84f, -0.46f, 0.22f, 0.16f, 0.0f }, { 0.1f, 0.08f, 0.14f, 0.2f }, { 0.44f, 0.5f, 0.94f, 0.6f },
      FilterMode::LowPass, 0.42f, 0.16f, 0.24f, {} },
    { 14, 14, "Late-Night Club Foley", 0.62f, 0.0f, 0.48f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 19, 0.36f }, { 3, 0.24f }, { 7, 0.2f }, { 1, 0.16f } },
      { 0.3f, 0.28f, 0.0f, 0.24f, 0.04f, 0.0f }, { 0.2f, 0.24f, 0.26f, 0.42f }, { 0.02f, 0.26f, 0.5f, 0.18f },
      FilterMode::LowPass, 0.76f, 0.1f, 0.12f, {} },
    { 15, 4, "Stereo Chopper Brass", 0.78f, 1.0f, 0.96f, 0, 0.0f, LoopMode::Pendulum, 0.06f, 0.94f, 8, { { 11, 0.64f }, { 9, 0.34f }, { 3, 0.34f }, { 1, 0.28f } },
      { 0.46f, 0.5f, 0.0f, 0.34f, 0.08f, 0.04f }, { 0.18f, 0.4f, 0.34f, 0.62f }, { 0.1f, 0.38f, 0.76f, 0.36f },
      FilterMode::LowPass, 0.74f, 0.2f, 0.22f, { { 19, LfoShape::Ramp, 0.0f, 0.34f, 2 } } },
    { 15, 12, "Driving Pluck Engine", 0.76f, 0.0f, 0.5f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 18, 0.44f }, { 3, 0.3f }, { 1, 0.22f }, { 0, 0.14f } },
      { 0.34f, 0.32f, 0.0f, 0.2f, 0.03f, 0.0f }, { 0.3f, 0.22f, 0.28f, 0.46f }, { 0.01f, 0.28f, 0.58f, 0.22f },
      FilterMode::LowPass, 0.66f, 0.22f, 0.18f, {} },
    { 15, 5, "Gated Sub Foundation", 0.72f, 1.5f, 0.92f, -1, 0.0f, LoopMode::Forward, 0.08f, 0.92f, 6, { { 11, 0.52f }, { 5, 0.3f }, { 0, 0.24f }, { 19, 0.32f } },
      { 0.32f, 0.54f, 0.0f, 0.2f, 0.05f, 0.0f }, { 0.12f, 0.08f, 0.16f, 0.2f }, { 0.04f, 0.32f, 0.68f, 0.28f },
      FilterMode::LowPass, 0.44f, 0.16f, 0.3f, {} },
    { 15, 6, "Sliced High Sparkle", 0.5f, 0.0f, 1.0f, 1, 0.0f, LoopMode::Forward, 0.06f, 0.92f, 6, { { 21, 0.34f }, { 3, 0.36f }, { 12, 0.26f }, { 1, 0.26f } },
      { 0.36f, 0.28f, 0.0f, 0.52f, 0.1f, 0.12f }, { 0.3f, 0.56f, 0.44f, 0.78f }, { 0.04f, 0.24f, 0.52f, 0.22f },
      FilterMode::HighPass, 0.34f, 0.12f, 0.02f, {} },
    { 16, 3, "Syncopated Harp Matrix", 0.78f, 0.0f, 0.68f, 0, 0.0f, LoopMode::Forward, 0.0f, 0.96f, 8, { { 20, 0.36f }, { 17, 0.38f }, { 1, 0.28f }, { 3, 0.3f } },
      { 0.36f, 0.36f, 0.0f, 0.28f, 0.06f, 0.06f }, { 0.24f, 0.34f, 0.3f, 0.56f }, { 0.03f, 0.3f, 0.62f, 0.26f },
      FilterMode::LowPass, 0.78f, 0.14f, 0.1f, { { 6, LfoShape::Sine, 0.0f, 0.3f, 3 } } },
    { 16, 11, "Dotted Mallet Counterpoint", 0.7f, 0.0f, 0.58f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 5, { { 3, 0.38f }, { 15, 0.24f }, { 1, 0.24f }, { 0, 0.14f } },
      { 0.34f, 0.38f, 0.0f, 0.3f, 0.04f, 0.0f }, { 0.2f, 0.38f, 0.28f, 0.52f }, { 0.02f, 0.3f, 0.6f, 0.26f },
      FilterMode::LowPass, 0.76f, 0.12f, 0.08f, {} },
    { 16, 13, "Warm Chord Accents", 0.64f, 0.0f, 0.64f, 0, -2.0f, LoopMode::Forward, 0.0f, 1.0f, 4, { { 2, 0.3f }, { 3, 0.32f }, { 0, 0.22f }, { 9, 0.22f } },
      { 0.4f, 0.48f, 0.0f, 0.34f, 0.06f, 0.04f }, { 0.18f, 0.3f, 0.24f, 0.54f }, { 0.05f, 0.4f, 0.78f, 0.4f },
      FilterMode::LowPass, 0.64f, 0.14f, 0.14f, {} },
    { 16, 14, "Crisp Micro-Groove", 0.62f, 0.0f, 0.45f, 0, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 21, 0.24f }, { 20, 0.2f }, { 3, 0.2f }, { 0, 0.12f } },
      { 0.26f, 0.22f, 0.0f, 0.18f, 0.02f, 0.0f }, { 0.26f, 0.22f, 0.3f, 0.4f }, { 0.01f, 0.2f, 0.4f, 0.14f },
      FilterMode::LowPass, 0.82f, 0.08f, 0.1f, {} },
    { 17, 5, "Spiccato Cello Ostinato", 0.82f, 2.0f, 0.94f, 0, 0.0f, LoopMode::Pendulum, 0.08f, 0.92f, 8, { { 11, 0.54f }, { 0, 0.3f }, { 3, 0.28f }, { 1, 0.26f } },
      { 0.4f, 0.34f, 0.0f, 0.26f, 0.06f, 0.0f }, { 0.2f, 0.26f, 0.3f, 0.5f }, { 0.04f, 0.3f, 0.64f, 0.26f },
      FilterMode::LowPass, 0.68f, 0.18f, 0.2f, { { 19, LfoShape::Ramp, 0.0f, 0.36f, 2 } } },
    { 17, 7, "Anvil & Bolt Impacts", 0.74f, 1.0f, 0.76f, 0, 0.0f, LoopMode::Forward, 0.04f, 0.94f, 4, { { 1, 0.38f }, { 5, 0.32f }, { 20, 0.26f }, { 0, 0.24f } },
      { 0.36f, 0.46f, 0.0f, 0.34f, 0.08f, 0.1f }, { 0.2f, 0.32f, 0.26f, 0.54f }, { 0.02f, 0.34f, 0.66f, 0.3f },
      FilterMode::LowPass, 0.72f, 0.2f, 0.24f, {} },
    { 17, 12, "Dark Sub Pulse", 0.72f, 1.5f, 0.56f, -1, 0.0f, LoopMode::Forward, 0.0f, 1.0f, 8, { { 19, 0.48f }, { 18, 0.38f }, { 5, 0.28f }, { 0, 0.22f } },
      { 0.32f, 0.36f, 0.0f, 0.2f, 0.03f, 0.0f }, { 0.16f, 0.12f, 0.2f, 0.24f }, { 0.02f, 0.3f, 0.6f, 0.24f },
      FilterMode::LowPass, 0.4f, 0.24f, 0.3f, {} },
    { 17, 9, "Rising Metallic Riser", 0.5f, 0.0f, 1.0f, 0, 0.0f, LoopMode::Pendulum, 0.1f, 0.9f, 0, { { 16, 0.42f }, { 10, 0.3f }, { 1, 0.38f }, { 13, 0.28f } },
      { 0.48f, 0.68f, -0.12f, 0.52f, 0.3f, 0.4f }, { 0.18f, 0.58f, 0.34f, 0.76f }, { 0.36f, 0.48f, 0.88f, 0.54f },
      FilterMode::BandPass, 0.54f, 0.3f, 0.2f, { { 19, LfoShape::Ramp, 0.0f, 0.42f, 1 } } },
};

// Creative noise for a single stem of a preset. It sits in a table of its own because few stems
// use it, which spares the other rows seven more columns. A stem without an entry keeps the noise
// settings that a new FactoryStemSpec starts with.
struct NoiseRow
{
    // The position counts the rows of that snapshot in specRows from 0; it is not the stem number.
    // { 14, 3 } means the fourth row of snapshot 14, Late-Night Club Foley, whose stem number is
    // 14. Reordering or inserting rows within a snapshot moves the noise to another stem unless
    // this number is changed too.
    int snapshot, position;
    NoiseType::Kind type;
    bool bypassFx;
    // Four floats matched by position. For snapshot 1 the entry gives level 0.22, crackle 0.18,
    // cutoff 0.54 and shape 0.2.
    float level, crackle, cutoff, shape;
};

// The stems that switch the creative noise on.
const NoiseRow noiseRows[] {
    { 1, 0, NoiseType::Tape, true, 0.22f, 0.18f, 0.54f, 0.2f },
    { 4, 0, NoiseType::Vinyl, true, 0.26f, 0.32f, 0.58f, 0.22f },
    { 8, 0, NoiseType::Vinyl, false, 0.42f, 0.54f, 0.52f, 0.32f },
    { 11, 0, NoiseType::Static, false, 0.38f, 0.44f, 0.64f, 0.36f },
    { 14, 3, NoiseType::Vinyl, true, 0.24f, 0.28f, 0.6f, 0.22f },
};

// Keyless stems keep their own pitch in every snapshot.
bool followsSessionKey (int stem) noexcept { return stem != 9 && stem != 10 && stem != 14 && stem != 15; }

// Unpacks a table row into a spec. The position is the row's place among the rows of its snapshot
// and serves only to find the noise entry. The row's snapshot must be a valid index into
// factoryPresets, since it is used unchecked below; buildFactoryPresetStems ensures this by
// passing only rows that match an index it has already limited.
FactoryStemSpec makeSpec (const SpecRow& row, int position)
{
    // The name is a string literal from the table, which lives as long as the program, so a
    // pointer to it stays valid after this function returns.
    FactoryStemSpec stemSpec (row.stem, row.name);
    stemSpec.volume = row.volume;
    stemSpec.inputGainDb = row.inputGainDb;
    stemSpec.trackDryWet = row.dryWet;
    // A stem that follows the key takes the root of its own preset, so the same harp stem gets
    // another target in another preset. For the stems 9, 10, 14 and 15 the target is -1 in every
    // preset. The root that the stem was recorded in is not settled here but in
    // applyFactoryStemSpec.
    stemSpec.targetKey = followsSessionKey (row.stem) ? factoryPresets[(size_t) row.snapshot].keyRoot : -1;
    stemSpec.octave = row.octave;
    stemSpec.detuneCents = row.detune;
    // From here to the slot the choice travels as a plain int, as do the filter mode, the noise
    // type and the LFO shape. The compiler's check on the enum type ends at the tables.
    stemSpec.loopMode = (int) row.loop;
    stemSpec.regionStart = row.regionStart;
    stemSpec.regionEnd = row.regionEnd;

    // A division of 0 means free grains, so division 0 itself cannot be chosen as a synced one
    // from the table.
    stemSpec.grainTempoSync = row.grainSyncDivision > 0;
    stemSpec.grainAmount = row.grain.amount;
    stemSpec.grainLength = row.grain.length;
    // Synced grains carry their division in the same speed value that free grains use, converted
    // by grainSpeedForSyncDivision. Analog 16th Sequencer has division 8, so its speed column of
    // 0.0 is passed over; Seraphim Choir has division 0 and keeps its -0.34. The line reads
    // grainTempoSync and so must come after it is set.
    stemSpec.grainSpeed = stemSpec.grainTempoSync ? grainSpeedForSyncDivision (row.grainSyncDivision) : row.grain.speed;
    stemSpec.scatter = row.grain.scatter;
    stemSpec.grainJitter = row.grain.jitter;
    stemSpec.reverseChance = row.grain.reverse;

    stemSpec.scanSpeed = row.movement.scan;
    stemSpec.autoPan = row.movement.autoPan;
    stemSpec.panSpeed = row.movement.panSpeed;
    stemSpec.stereoSpread = row.movement.spread;

    // Only the grain envelope is filled from the row. The track envelope of the spec stays at its
    // initial values, and applyFactoryStemSpec writes those to the slot.
    stemSpec.grainAttack = row.envelope.attack;
    stemSpec.grainDecay = row.envelope.decay;
    stemSpec.grainSustain = row.envelope.sustain;
    stemSpec.grainRelease = row.envelope.release;

    stemSpec.filterMode = (int) row.filterMode;
    stemSpec.filterCutoff = row.cutoff;
    stemSpec.filterResonance = row.resonance;
    stemSpec.filterDrive = row.drive;

    // The search goes through the whole noise table and does not stop at a match, so if two
    // entries named the same snapshot and position, the later one would win.
    for (const auto& noise : noiseRows)
    {
        // Both numbers have to agree. Position 0 alone occurs for several snapshots, and a
        // snapshot alone would give the noise to each of its stems.
        if (noise.snapshot != row.snapshot || noise.position != position)
            continue;
        stemSpec.noiseEnabled = true;
        stemSpec.noiseBypassFx = noise.bypassFx;
        stemSpec.noiseType = (int) noise.type;
        stemSpec.noiseLevel = noise.level;
        stemSpec.noiseCrackle = noise.crackle;
        stemSpec.noiseCutoff = noise.cutoff;
        stemSpec.noiseShape = noise.shape;
    }

    // Copies the row's four slots in order, so the spec's fx container must have room for at least
    // four entries; the copy itself does not check.
    std::copy (std::begin (row.fx), std::end (row.fx), stemSpec.fx.begin());

    // The LFOs are added in row order. Since applyFactoryStemSpec keeps one LFO for each control,
    // two entries on the same control would leave only the second one in effect.
    for (const auto& lfo : row.lfos)
    {
        // Passes over the unused places of the array. A row with one LFO still has two elements,
        // the second with controlId -1.
        if (lfo.controlId < 0)
            continue;
        // The division decides which of the two numbers counts. The Swinging Waterphone Arc entry
        // { 19, Triangle, 0.0, 0.36, 3 } becomes a synced LFO with division 3, while its second
        // entry, with division 0, runs free at rate 0.24.
        if (lfo.division > 0)
            stemSpec.addSyncedLfo (lfo.controlId, (int) lfo.shape, lfo.division, lfo.depth);
        else
            stemSpec.addLfo (lfo.controlId, (int) lfo.shape, lfo.rate, lfo.depth);
    }

    return stemSpec;
}
} // namespace

// Appends a free-running LFO whose rate is used as given. Returning the spec itself lets calls be
// chained. The control id is not checked here; applyFactoryStemSpec drops those out of range.
FactoryStemSpec& FactoryStemSpec::addLfo (int controlId, int shape, float rate, float depth)
{
    lfos.push_back ({ controlId, shape, rate, depth, false });
    return *this;
}

// Appends a tempo-synced LFO. It shares the rate field with the free ones, and the sync flag tells
// a reader which meaning applies.
FactoryStemSpec& FactoryStemSpec::addSyncedLfo (int controlId, int shape, int division, float depth)
{
    // Maps the division onto the 0 to 1 range of the rate, with 9 as the top step: division 1
    // gives about 0.111, 2 gives 0.222 and 3 gives 0.333. The divisor must stay a floating-point
    // 9.0, because whole-number division would turn each division below 9 into 0. Nothing is
    // limited here, so a division above 9 would give a rate above 1.
    lfos.push_back ({ controlId, shape, (float) (division / 9.0), depth, true });
    return *this;
}

// Returns the specs of one preset's stems in table order, newly built on each call. The caller can
// change the result without touching the tables. A preset that has no rows gives an empty list.
std::vector<FactoryStemSpec> buildFactoryPresetStems (int index)
{
    // An index outside the range, negative or too large, falls back to the last preset instead of
    // failing. This also guards the factoryPresets access in makeSpec, which relies on the matched
    // snapshot being in range.
    const int snapshot = index >= 0 && index < numFactoryPresets ? index : numFactoryPresets - 1;

    std::vector<FactoryStemSpec> stemSpecs;
    // Each snapshot in the table has three or four rows, so one allocation is enough. A fifth row
    // would still work, as the vector grows when needed.
    stemSpecs.reserve (4);
    // Goes through the whole table and keeps the matching rows. The size of the list before each
    // push is the position given to makeSpec: 0 for the first match, 1 for the second. Leaving out
    // a row or sorting the result earlier would therefore break the link to noiseRows.
    for (const auto& row : specRows)
        if (row.snapshot == snapshot)
            stemSpecs.push_back (makeSpec (row, (int) stemSpecs.size()));
    return stemSpecs;
}

// The root key of a factory stem in semitones above C, 0 to 11, or -1 where none is fixed. It
// depends only on the stem number and is the same in every preset, unlike the target key.
int factoryStemRootKey (int stemIndex) noexcept
{
    switch (stemIndex)
    {
        case 1: case 13:         return 0;  // C
        case 2:                  return 4;  // E
        case 3:                  return 7;  // G
        case 5: case 8: case 12: return 9;  // A
        case 6:                  return 5;  // F
        case 7: case 10:         return 6;  // F#
        case 9: case 14: case 15: return -1; // no key of their own: detection decides
        // Covers the stems 0, 4 and 11, but also any number not listed above, including negative
        // ones. A new factory stem in another key therefore needs a case of its own, or it will be
        // taken as D.
        default:                 return 2;  // D
    }
}

// Writes a spec into a slot. Settings without a column in the tables are written as well, mostly
// as fixed values, so that what an earlier preset or the user had set does not carry over into the
// factory sound. No audio is loaded here; only the settings change.
void applyFactoryStemSpec (const FactoryStemSpec& stemSpec, StemSlot& stem)
{
    // Without a name, null or empty, the slot keeps the custom name it has. The pointer is tested
    // first because the second test reads through it.
    if (stemSpec.trackName != nullptr && *stemSpec.trackName != 0)
        stem.setCustomName (juce::String::fromUTF8 (stemSpec.trackName));

    // A stem left muted would stay silent in the new preset, and one left soloed could hide the
    // others, so both are cleared whatever the spec says.
    stem.muted.store (false);
    stem.soloed.store (false);
    stem.pitchEnabled.store (true);

    // Zero is a real root, C, used by the stems 1 and 13, so the test must be >= 0. For the stems
    // 9, 14 and 15 the result is -1 and the slot's rootKey is left as it is, which preserves a
    // detected key.
    if (const int root = factoryStemRootKey (stemSpec.stemIndex); root >= 0)
        stem.rootKey.store (root);

    stem.volume.store (stemSpec.volume);
    stem.inputGainDb.store (stemSpec.inputGainDb);
    stem.trackDryWet.store (stemSpec.trackDryWet);
    stem.targetKey.store (stemSpec.targetKey);
    stem.octave.store (stemSpec.octave);
    // The only value of the spec that is limited on its way into the slot. Decaying 16mm Piano
    // Loop asks for -4.0 and gets -1.5, while Sunbleached Memory Harp's -1.5 passes unchanged. A
    // wider detune in the table has no effect unless these limits move as well.
    stem.detuneCents.store (std::clamp (stemSpec.detuneCents, -1.5f, 1.5f));

    stem.loopMode.store (stemSpec.loopMode);
    stem.regionStart.store (stemSpec.regionStart);
    stem.regionEnd.store (stemSpec.regionEnd);
    // Comes after the loop mode and the region are stored, so the request is made with the new
    // region already in place. Otherwise the stem could go on from a position that belongs to the
    // region before.
    stem.requestSeek (stemSpec.regionStart);

    // The grain, movement, envelope, filter and effects sections are switched on for every factory
    // stem. The spec has no switch for them, so a stem that should sound without one needs neutral
    // values in its row.
    stem.grainEnabled.store (true);
    stem.grainTempoSync.store (stemSpec.grainTempoSync);
    stem.grainAmount.store (stemSpec.grainAmount);
    stem.grainLength.store (stemSpec.grainLength);
    // Already in the form that matches grainTempoSync, since makeSpec converted the division. The
    // two must be stored from the same spec, or a division would be read as a free speed or the
    // other way round.
    stem.grainSpeed.store (stemSpec.grainSpeed);
    stem.scatter.store (stemSpec.scatter);
    stem.grainJitter.store (stemSpec.grainJitter);
    stem.reverseChance.store (stemSpec.reverseChance);

    stem.movementEnabled.store (true);
    stem.scanSpeed.store (stemSpec.scanSpeed);
    stem.autoPan.store (stemSpec.autoPan);
    stem.panSpeed.store (stemSpec.panSpeed);
    stem.stereoSpread.store (stemSpec.stereoSpread);

    stem.envelopeEnabled.store (true);
    stem.grainAttack.store (stemSpec.grainAttack);
    stem.grainDecay.store (stemSpec.grainDecay);
    stem.grainSustain.store (stemSpec.grainSustain);
    stem.grainRelease.store (stemSpec.grainRelease);
    // makeSpec does not set these four, so specs built from the table bring the initial values of
    // FactoryStemSpec. Storing them still matters, as it resets a track envelope changed earlier.
    stem.trackAttack.store (stemSpec.trackAttack);
    stem.trackDecay.store (stemSpec.trackDecay);
    stem.trackSustain.store (stemSpec.trackSustain);
    stem.trackRelease.store (stemSpec.trackRelease);

    stem.filterEnabled.store (true);
    stem.filterMode.store (stemSpec.filterMode);
    stem.filterCutoff.store (stemSpec.filterCutoff);
    stem.filterResonance.store (stemSpec.filterResonance);
    stem.filterDrive.store (stemSpec.filterDrive);

    stem.effectsEnabled.store (true);
    // The number of slots, the loop below and the four fx entries of a table row belong together
    // and have to change as one.
    stem.numFxSlots.store (4);
    for (int i = 0; i < 4; ++i)
        stem.setFxSlot (i, stemSpec.fx[(size_t) i].type, stemSpec.fx[(size_t) i].amount);
    // Slots beyond the four may still hold amounts from earlier use. Setting them to zero clears
    // those amounts; their effect types are left alone.
    for (size_t i = 4; i < (size_t) maxFxSlots; ++i)
        stem.fxAmounts[i].store (0.0f);

    // Written for every stem, also with noise off, so that noise left on by an earlier preset is
    // switched off. Most specs carry just their initial noise values here.
    stem.noiseEnabled.store (stemSpec.noiseEnabled);
    stem.noiseBypassFx.store (stemSpec.noiseBypassFx);
    stem.noiseType.store (stemSpec.noiseType);
    stem.noiseLevel.store (stemSpec.noiseLevel);
    stem.noiseCrackle.store (stemSpec.noiseCrackle);
    stem.noiseCutoff.store (stemSpec.noiseCutoff);
    stem.noiseShape.store (stemSpec.noiseShape);
    // The stored flag alone is not all that noise needs: the module is added to the stem too, and
    // only when this spec uses it. The sections switched on above have no such step.
    if (stemSpec.noiseEnabled)
        stem.addModule (CreativeNoise, true);

    // Clears the LFOs of all controls first, because the spec lists only those it uses. The last
    // output is set to zero as well, so that a control whose LFO has just been stopped does not
    // keep a leftover offset.
    for (auto& lfo : stem.lfos)
    {
        lfo.enabled.store (false);
        lfo.output.store (0.0f);
    }
    for (const auto& entry : stemSpec.lfos)
    {
        // The control id is used directly as the index into the slot's LFO array, so an id outside
        // 0 to numStemControls - 1 is skipped rather than written out of bounds.
        if (entry.controlId < 0 || entry.controlId >= numStemControls)
            continue;
        auto& lfo = stem.lfos[(size_t) entry.controlId];
        lfo.shape.store (entry.shape);
        lfo.rate.store (entry.rate);
        lfo.depth.store (entry.depth);
        lfo.sync.store (entry.sync);
        // Switched on last, after shape, rate, depth and sync are in place, so that the LFO does
        // not start with the values of its earlier use. For a synced entry of division 2 the rate
        // stored above is about 0.222, which has meaning only together with the sync flag.
        lfo.enabled.store (true);
    }
}
} // namespace ostrel
