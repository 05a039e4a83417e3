/*
 * Moves single settings between a StemSlot and the properties of a juce::ValueTree. The read
 * helpers return a fallback when a property is missing, and readStemValue and writeStemValue use
 * the row's kind to pick which member of the slot to access.
 */
#include "engine/StemTreeValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The stem's settings as tree properties.
namespace ostrel
{
float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto* v = tree.getPropertyPointer (key);
    if (v == nullptr)
        return fallback;
    // A double beyond float range (1e308) is finite only until it is narrowed, so the range is tested first.
    const double d = (double) *v;
    // NaN fails this comparison too, so NaN, infinity and oversized values all end as the
    // fallback.
    return std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : fallback;
}

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return (int) tree.getProperty (key, fallback);
}

bool readBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    return (bool) tree.getProperty (key, fallback);
}

// Needs a row with a key; StemSlot's loops skip the others before calling. The kind must agree
// with the member pointer the row has set, since only that one is dereferenced.
void writeStemValue (juce::ValueTree& tree, const StemParameter& row, const StemSlot& stem)
{
    const juce::Identifier key (row.key);
    switch (row.kind)
    {
        case StemValueKind::Flag:   tree.setProperty (key, (stem.*row.flag).load(), nullptr); return;
        case StemValueKind::Choice: tree.setProperty (key, (stem.*row.choice).load(), nullptr); return;
        case StemValueKind::Number: tree.setProperty (key, (double) row.numberField (stem).load(), nullptr); return;
    }
}

// The fallback arrives as a float for every kind: a flag takes any nonzero value as true, and a
// choice drops the fraction.
void readStemValue (const juce::ValueTree& tree, const StemParameter& row, StemSlot& stem, float fallback)
{
    const juce::Identifier key (row.key);
    switch (row.kind)
    {
        case StemValueKind::Flag:
            (stem.*row.flag).store (readBool (tree, key, fallback != 0.0f));
            return;

        case StemValueKind::Choice:
            (stem.*row.choice).store (readInt (tree, key, (int) fallback));
            return;

        case StemValueKind::Number:
        {
            // Two settings are limited on load. An input gain of 30 becomes 24, and a scan speed
            // loses its sign before the cap, so -0.5 becomes 0.5 and -3 becomes 1.
            float value = readFloat (tree, key, fallback);
            if (row.number == &StemSlot::inputGainDb)
                value = std::clamp (value, -24.0f, 24.0f);
            else if (row.number == &StemSlot::scanSpeed)
                value = std::min (std::abs (value), 1.0f);
            row.numberField (stem).store (value);
            return;
        }
    }
}
} // namespace ostrel
