/*
 * Manages the module cards of a StemSlot and the facts tied to a module type, such as its controls
 * and its title. The power state is not part of a card: it is a flag of the slot, found through
 * the parameter table, so a module can be on or off without having a card. An unknown type is
 * ignored, reads as off, or gets an empty control list or a general title.
 */
#include "engine/StemParameters.h"

namespace ostrel
{
namespace
{
// The power flag of a module: its Power row of the control table.
std::atomic<bool>* powerFlag (StemSlot& s, int type) noexcept
{
    // The row holds a pointer to member, so one shared table gives each slot its own flag.
    for (const auto& row : stemParameterTable)
        if (row.role == StemParameterRole::Power && row.module == type)
            return &(s.*row.flag);
    return nullptr;
}
} // namespace

void StemSlot::addModule (int type, bool expand)
{
    // The rack holds only the seven module types; an unknown one would become a card with no controls.
    if (type < 0 || type >= numRackModuleTypes)
        return;

    for (auto& entry : moduleOrder)
    {
        // A module that already has a card keeps its position and its power state; at most the
        // card is opened.
        if (entry.type == type)
        {
            if (expand)
                entry.collapsed = false;
            return;
        }
    }

    moduleOrder.push_back ({ type, false });
    setModuleEnabled (type, true);
}

bool StemSlot::isModuleEnabled (int type) const noexcept
{
    // The cast lets this const method share the lookup with setModuleEnabled; the flag is only
    // read here.
    auto* flag = powerFlag (const_cast<StemSlot&> (*this), type);
    return flag != nullptr && flag->load();
}

void StemSlot::setModuleEnabled (int type, bool on) noexcept
{
    if (auto* flag = powerFlag (*this, type))
        flag->store (on);
}

void StemSlot::resetRackLayout()
{
    static constexpr int defaultTypes[maxFxSlots] { 0, 1, 2, 3, 4, 9, 7, 12 };
    numFxSlots.store (4);
    for (size_t i = 0; i < maxFxSlots; ++i)
    {
        fxTypes[i].store (defaultTypes[i]);
        fxAmounts[i].store (0.0f);
    }

    // Only the cards are replaced; the power flags keep their values.
    moduleOrder = getDefaultModuleOrder();
}

std::vector<RackModuleEntry> getDefaultModuleOrder()
{
    return { { PitchAndMix, false }, { GrainEngine, false }, { Movement, false }, { AdsrEnvelope, false },
             { CreativeFxRack, false }, { AnalogFilter, false }, { CreativeNoise, true } };
}

std::vector<int> getModuleControlIds (int type)
{
    // ModuleClipboard and ModuleRandomizer use these ids as indices into lfos. A control missing
    // here would have its LFO neither copied with the module nor cleared by a style roll.
    switch (type)
    {
        case GrainEngine:    return { 2, 3, 4, 5, 6, 35 };
        case PitchAndMix:    return { 0, 36, 30, 1 };
        case CreativeFxRack: return { 7, 8, 9, 10, 26, 27, 28, 29 };
        case AnalogFilter:   return { 19, 20, 21 };
        case Movement:       return { 11, 12, 13, 14 };
        case AdsrEnvelope:   return { 15, 16, 17, 18, 31, 32, 33, 34 };
        case CreativeNoise:  return { 22, 23, 24, 25 };
        default:             return {};
    }
}

const char* getModuleTypeName (int type) noexcept
{
    switch (type)
    {
        case GrainEngine:    return "GRAIN ENGINE";
        case PitchAndMix:    return "PITCH & MIX";
        case CreativeFxRack: return "CREATIVE FX RACK";
        case AnalogFilter:   return "ANALOG FILTER";
        case Movement:       return "MOVEMENT";
        case AdsrEnvelope:   return "ADSR ENVELOPE";
        case CreativeNoise:  return "CREATIVE NOISE";
        default:             return "MODULE";
    }
}
} // namespace ostrel
