#pragma once

#include "engine/StemSlot.h"

#include <vector>

namespace ostrel
{
// The module and rack clipboard trees are StemSlot members (writeModuleClip, readModuleClip,
// writeTrackModulesClip, readTrackModulesClip). These helpers handle the "RackLayout" element they share with
// the "Stem" tree.

// "RackLayout" with "orderVer" 2 and one "Mod" (type, collapsed) per card, first card first.
juce::ValueTree writeRackLayout (const std::vector<RackModuleEntry>& order);

// Card order from a "RackLayout" whose child order is the card order: each type 0..6 once, in the order of its
// first "Mod", then every missing type in increasing order, not collapsed.
std::vector<RackModuleEntry> readRackLayoutOrder (const juce::ValueTree& rackLayout);
} // namespace ostrel
