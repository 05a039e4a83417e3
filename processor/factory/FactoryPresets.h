#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ostrel
{
class StemSlot;

// Master settings of one factory snapshot.
struct FactoryPresetInfo
{
    const char* name;
    int category; // 0..2, see factoryPresetCategoryNames
    float bpm;
    float tuningHz;
    float volume;
    int keyRoot; // pitch class, 0 = C
    bool minor;
};

constexpr int numFactoryPresets = 18;

extern const std::array<FactoryPresetInfo, numFactoryPresets> factoryPresets;
extern const std::array<const char*, 3> factoryPresetCategoryNames;

// Files of the starter session: factory stems 0, 6, 5 and 15 in that order, synthesized when missing; only
// those that exist afterwards are listed.
juce::Array<juce::File> getStarterStemFiles();

// Writes the starter session's hand-set values for list position 0..3 onto a stem; other positions change nothing.
void applyStarterValues (StemSlot& stem, int position);
} // namespace ostrel
