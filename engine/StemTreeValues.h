#pragma once

#include "engine/StemParameters.h"

#include <juce_data_structures/juce_data_structures.h>

// The stem's settings as properties of the "Stem" and "ModuleClip" trees: each row of the control table is one
// property under its key, a bool, an int or the float widened to double.
namespace ostrel
{
// Type names of the stem's trees and of their children.
namespace stemTreeTypes
{
    inline const juce::Identifier fxRack { "FxRack" }, slot { "Slot" }, rackLayout { "RackLayout" }, mod { "Mod" },
        trackLfos { "TrackLFOs" }, lfo { "LFO" }, moduleClip { "ModuleClip" }, trackModulesClip { "TrackModulesClip" },
        modLfos { "ModLFOs" };
}

// Trees come from hosts and files: a number that is not finite once stored as a float is treated like an absent
// one (the fallback), because NaN passes every later clamp unchanged and would reach the audio thread, and an
// infinite value would be written back as "inf".
float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback);
int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);
bool readBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback);

// Writes the row's value of the stem as its property.
void writeStemValue (juce::ValueTree& tree, const StemParameter& row, const StemSlot& stem);

// Stores the row's property into the stem, `fallback` when it is absent. The two values the readers hold to their
// range: the input gain to -24..24 dB, and the scan speed as its absolute value, at most 1.
void readStemValue (const juce::ValueTree& tree, const StemParameter& row, StemSlot& stem, float fallback);
} // namespace ostrel
