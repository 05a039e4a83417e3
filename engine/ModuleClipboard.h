#pragma once

#include "engine/StemSlot.h"

namespace ostrel
{
// "TrackModulesClip": loop mode, the seven modules and the rack layout of a stem.
juce::ValueTree writeTrackModulesClip (const StemSlot& stem);
bool readTrackModulesClip (StemSlot& stem, const juce::ValueTree& tree);
} // namespace ostrel
