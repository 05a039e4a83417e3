#include "engine/ModuleClipboard.h"

// PLACEHOLDER: clipboard trees land with the randomizer work.
namespace ostrel
{
juce::ValueTree writeTrackModulesClip (const StemSlot&) { return juce::ValueTree ("TrackModulesClip"); }
bool readTrackModulesClip (StemSlot&, const juce::ValueTree&) { return false; }
} // namespace ostrel
