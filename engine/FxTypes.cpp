/*
 * Holds the display table of the effect types and the table of ready-made chains, and writes
 * effect choices into a stem's slots. Both tables are constant and addressed by position: a type
 * number selects its display row, a preset index its chain. setFxSlot changes one slot and
 * applyFxChainPreset replaces the whole rack; both write to the same slot types, amounts and slot
 * count, which the audio thread reads. Out-of-range slots and preset indices are ignored, whereas
 * the display lookup clamps its type.
 */
#include "engine/FxTypes.h"
#include "engine/StemSlot.h"

#include <algorithm>

namespace ostrel
{
// Rows must stay in the order of the FxType numbers, because the lookup uses the type as the index
// and does not search by id. A new type goes at the end together with a higher numFxTypes; a row
// short would leave an entry whose name is null.
const std::array<FxTypeInfo, numFxTypes> fxTypeInfos { {
    { FxType::Noir, "Noir", "Tone & Lo-Fi", 0xFFE88846 },
    { FxType::Blossom, "Blossom", "Space & Ethereal", 0xFF4AB878 },
    { FxType::Mist, "Mist", "Space & Ethereal", 0xFF64B5F6 },
    { FxType::Drift, "Drift", "Space & Ethereal", 0xFF5CE1E6 },
    { FxType::HaloShimmer, "Halo Shimmer", "Space & Ethereal", 0xFFD982FF },
    { FxType::SubAbyss, "Sub Abyss", "Space & Ethereal", 0xFF5C6BC0 },
    { FxType::FreezePad, "Freeze Pad", "Space & Ethereal", 0xFF4DD0E1 },
    { FxType::WornTape, "Worn Tape", "Tone & Lo-Fi", 0xFFFFB74D },
    { FxType::CinemaReel, "Cinema Reel", "Tone & Lo-Fi", 0xFFFF8A65 },
    { FxType::Ensemble, "Ensemble", "Motion & Color", 0xFF81C784 },
    { FxType::PrismPhaser, "Prism Phaser", "Motion & Color", 0xFFBA68C8 },
    { FxType::PulseGate, "Pulse Gate", "Rhythmic & Pulse", 0xFF4DB6AC },
    { FxType::Crystals, "Crystals", "Experimental", 0xFF7986CB },
    { FxType::DuskSwell, "Dusk Swell", "Experimental", 0xFFA1887F },
    { FxType::NebulaCloud, "Nebula Cloud", "Space & Ethereal", 0xFF5C9CE6 },
    { FxType::HarmonicBloom, "Harmonic Bloom", "Experimental", 0xFFF06292 },
    { FxType::LeslieOrbit, "Leslie Orbit", "Motion & Color", 0xFF29B6F6 },
    { FxType::Polyrhythm, "Polyrhythm", "Rhythmic & Pulse", 0xFF26C6DA },
    { FxType::TranceStepper, "Trance Stepper", "Rhythmic & Pulse", 0xFF66BB6A },
    { FxType::SidechainPump, "Sidechain Pump", "Rhythmic & Pulse", 0xFFFF7043 },
    { FxType::BouncingBall, "Bouncing Ball", "Rhythmic & Pulse", 0xFFFFCA28 },
    { FxType::MicroStutter, "Micro Stutter", "Rhythmic & Pulse", 0xFFAB47BC },
} };

// Type 13 gives Dusk Swell, -1 gives Noir and 99 gives Micro Stutter, so a caller cannot tell an
// unknown type from a known one by the result. The reference points into the constant table and
// stays valid while the program runs.
const FxTypeInfo& getEffectTypeInfo (int type) noexcept
{
    return fxTypeInfos[(size_t) std::clamp (type, 0, numFxTypes - 1)];
}

namespace
{
    using namespace FxType;
    // These labels group the presets and are worded differently from the categories of the types:
    // "Ambient & Ethereal" here, "Space & Ethereal" there. Comparing one kind with the other finds
    // no match.
    constexpr const char* ambient = "Ambient & Ethereal";
    constexpr const char* rhythmic = "Rhythmic & Pulsing";
    constexpr const char* creative = "Creative & Experimental";
    constexpr const char* cinema = "Cinema & Lo-Fi";
} // namespace

// The amounts are copied to the slots without a clamp, so each must already lie in 0 to 1. The
// count must not exceed the 4 slots a row holds, since it decides how many of them are read.
// Inserting a row shifts the index of those after it.
const std::array<FxChainPreset, numFxChainPresets> fxChainPresets { {
    { "Shimmer Choir", ambient, 4, { { { Mist, 0.55f }, { Ensemble, 0.5f }, { HaloShimmer, 0.68f }, { Blossom, 0.78f } } } },
    { "Deep Nebula", ambient, 4, { { { NebulaCloud, 0.76f }, { Mist, 0.58f }, { SubAbyss, 0.42f }, { Blossom, 0.82f } } } },
    { "Fifth Horizon", ambient, 4, { { { HarmonicBloom, 0.7f }, { DuskSwell, 0.52f }, { Drift, 0.46f }, { Blossom, 0.74f } } } },
    { "Frozen Cathedral", ambient, 4, { { { FreezePad, 0.7f }, { HaloShimmer, 0.54f }, { NebulaCloud, 0.6f }, { Blossom, 0.8f } } } },
    { "Oceanic Breath", ambient, 4, { { { DuskSwell, 0.74f }, { Mist, 0.62f }, { Ensemble, 0.48f }, { Blossom, 0.68f } } } },
    { "Chamber Ensemble", ambient, 4, { { { Ensemble, 0.64f }, { Drift, 0.42f }, { Mist, 0.42f }, { Blossom, 0.58f } } } },
    { "Midnight Velvet", ambient, 4, { { { Noir, 0.64f }, { SubAbyss, 0.56f }, { NebulaCloud, 0.62f }, { Blossom, 0.72f } } } },
    { "Polyrhythm Arps", rhythmic, 4, { { { Polyrhythm, 0.78f }, { Drift, 0.52f }, { Ensemble, 0.38f }, { Blossom, 0.54f } } } },
    { "Berlin Stepper", rhythmic, 4, { { { TranceStepper, 0.8f }, { Drift, 0.56f }, { SubAbyss, 0.4f }, { Mist, 0.44f } } } },
    { "Sidechain Horizon", rhythmic, 4, { { { SidechainPump, 0.78f }, { NebulaCloud, 0.64f }, { HaloShimmer, 0.48f }, { Blossom, 0.66f } } } },
    { "Bouncing Droplets", rhythmic, 4, { { { BouncingBall, 0.76f }, { Crystals, 0.46f }, { PrismPhaser, 0.36f }, { Blossom, 0.52f } } } },
    { "Glitch Weaver", rhythmic, 4, { { { MicroStutter, 0.72f }, { Polyrhythm, 0.5f }, { Drift, 0.44f }, { Mist, 0.48f } } } },
    { "Hypnotic Chopper", rhythmic, 4, { { { PulseGate, 0.78f }, { PrismPhaser, 0.54f }, { Drift, 0.5f }, { Blossom, 0.58f } } } },
    { "Tectonic Pulse", rhythmic, 4, { { { SubAbyss, 0.68f }, { SidechainPump, 0.74f }, { TranceStepper, 0.58f }, { Noir, 0.42f } } } },
    { "Sub Horizon", rhythmic, 4, { { { SubAbyss, 0.72f }, { Noir, 0.45f }, { PulseGate, 0.52f }, { Blossom, 0.64f } } } },
    { "Crystal Portal", creative, 4, { { { Crystals, 0.72f }, { PrismPhaser, 0.54f }, { HaloShimmer, 0.5f }, { FreezePad, 0.48f } } } },
    { "Leslie Sky", creative, 4, { { { LeslieOrbit, 0.74f }, { HarmonicBloom, 0.56f }, { Mist, 0.46f }, { Blossom, 0.62f } } } },
    { "Reverse Prism", creative, 4, { { { Crystals, 0.68f }, { BouncingBall, 0.58f }, { PrismPhaser, 0.6f }, { NebulaCloud, 0.54f } } } },
    { "Time Fracture", creative, 4, { { { MicroStutter, 0.68f }, { FreezePad, 0.56f }, { HarmonicBloom, 0.54f }, { Drift, 0.48f } } } },
    { "Dark Cinema", cinema, 4, { { { DuskSwell, 0.55f }, { Noir, 0.52f }, { Drift, 0.45f }, { Blossom, 0.68f } } } },
    { "Worn 16mm Reel", cinema, 4, { { { WornTape, 0.62f }, { CinemaReel, 0.54f }, { Noir, 0.38f }, { Drift, 0.4f } } } },
    { "Forgotten Cassette", cinema, 4, { { { WornTape, 0.74f }, { LeslieOrbit, 0.42f }, { DuskSwell, 0.48f }, { Mist, 0.56f } } } },
} };

// The amount is clamped but the type is stored as given, so callers have to pass a valid FxType
// number.
void StemSlot::setFxSlot (int slot, int type, float amount) noexcept
{
    if (slot < 0 || slot >= maxFxSlots)
        return;

    const auto index = (size_t) slot;
    fxTypes[index].store (type);
    // NaN would pass a clamp unchanged and reach the audio thread.
    fxAmounts[index].store (std::isnan (amount) ? 0.0f : std::clamp (amount, 0.0f, 1.0f));
    // The count only grows here and is raised after the slot has been filled. Setting slot 2 while
    // the count is 1 makes it 3, which also brings slot 1 into use with the type and amount it
    // already holds.
    if (slot >= numFxSlots.load())
        numFxSlots.store (slot + 1);
}

// Index 20, for example, puts Worn Tape at 0.62, Cinema Reel at 0.54, Noir at 0.38 and Drift at
// 0.4 into slots 0 to 3. Unlike setFxSlot, this can also lower the slot count.
void StemSlot::applyFxChainPreset (int index) noexcept
{
    if (index < 0 || index >= numFxChainPresets)
        return;

    const auto& chain = fxChainPresets[(size_t) index];
    numFxSlots.store (chain.count);
    for (int i = 0; i < maxFxSlots; ++i)
    {
        const auto slot = (size_t) i;
        if (i < chain.count)
        {
            fxTypes[slot].store (chain.slots[slot].type);
            fxAmounts[slot].store (chain.slots[slot].amount);
        }
        else
        {
            // Slots past the chain keep their type but lose their amount, so a later setFxSlot
            // that raises the count over them does not bring old effects back at their former
            // strength.
            fxAmounts[slot].store (0.0f);
        }
    }
}
} // namespace ostrel
