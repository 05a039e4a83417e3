#include "engine/StemSlot.h"

// PLACEHOLDER: the "Stem" tree lands with the session state.
namespace ostrel
{
juce::ValueTree StemSlot::writeState() const { return juce::ValueTree ("Stem"); }
void StemSlot::readState (const juce::ValueTree&) {}
} // namespace ostrel
