#pragma once

#include <array>
#include <cstdint>

namespace ostrel
{
// Effect types of the FX rack. The numbers are stored in the "Stem" tree: never renumber them.
namespace FxType
{
    enum Kind : int
    {
        Noir = 0,
        Blossom = 1,
        Mist = 2,
        Drift = 3,
        HaloShimmer = 4,
        SubAbyss = 5,
        FreezePad = 6,
        WornTape = 7,
        CinemaReel = 8,
        Ensemble = 9,
        PrismPhaser = 10,
        PulseGate = 11,
        Crystals = 12,
        DuskSwell = 13,
        NebulaCloud = 14,
        HarmonicBloom = 15,
        LeslieOrbit = 16,
        Polyrhythm = 17,
        TranceStepper = 18,
        SidechainPump = 19,
        BouncingBall = 20,
        MicroStutter = 21
    };
}
constexpr int numFxTypes = 22;

// Display row of one effect type; `id` equals the row index.
struct FxTypeInfo
{
    int id;
    const char* name;
    const char* category;
    std::uint32_t colour; // ARGB accent colour on the card
};

extern const std::array<FxTypeInfo, numFxTypes> fxTypeInfos;

// Row of a type; types below 0 give the first row, above 21 the last.
const FxTypeInfo& getEffectTypeInfo (int type) noexcept;

// One slot of the effects rack: an FxType and its amount.
struct FxSlot
{
    int type = 0;
    float amount = 0.0f;
};

// A curated effect chain offered by the FX rack card.
struct FxChainPreset
{
    const char* name;
    const char* category;
    int count;
    std::array<FxSlot, 4> slots;
};
constexpr int numFxChainPresets = 22;

extern const std::array<FxChainPreset, numFxChainPresets> fxChainPresets;
} // namespace ostrel
