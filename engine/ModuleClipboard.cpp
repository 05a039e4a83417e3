/*
 * Turns one rack module, or the whole rack of a StemSlot, into a ValueTree for the clipboard and
 * back. A module clip carries the type, the power state, the settings listed by clipProperties,
 * the slots of the FX rack and the LFOs of the module's controls. Writing and reading both go
 * through clipProperties, so they cover the same settings in the same order. A rack clip wraps one
 * module clip per type with the loop mode and the card order; on reading, the order is applied
 * last, because reading a module can add or expand cards.
 */
#include "engine/ModuleClipboard.h"

#include "engine/StemTreeValues.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
namespace types = stemTreeTypes;

// The properties of a module's clip, in the order the clip holds them: the module's settings of the control table
// that belong in a clip, in the table's order, but for PITCH & MIX, whose clip holds the dry/wet balance after the
// volume. The FX rack keeps its slots as children instead.
std::vector<const StemParameter*> clipProperties (int type)
{
    // The rows are kept as pointers into the table, not copies, because the searches below compare
    // addresses.
    std::vector<const StemParameter*> rows;
    for (const auto& row : stemParameterTable)
        if (row.module == type && row.inModuleClip)
            rows.push_back (&row);

    if (type == PitchAndMix)
    {
        const auto dryWet = std::find (rows.begin(), rows.end(), &stemControlRow (StemControlId::TrackDryWet));
        const auto volume = std::find (rows.begin(), rows.end(), &stemControlRow (StemControlId::Volume));
        // Moves dry/wet to just behind the volume if it stands before it: D, x, V becomes x, V, D.
        // The volume row has to be in the list, since the rotation ends one past it.
        if (dryWet < volume)
            std::rotate (dryWet, dryWet + 1, volume + 1);
    }
    return rows;
}

void readFxSlots (StemSlot& s, const juce::ValueTree& clip)
{
    // The clamp keeps the count usable as a bound for the slot arrays, whatever number the clip
    // holds.
    const int count = std::clamp ((int) clip.getProperty ("numFxSlots", 4), 1, maxFxSlots);
    s.numFxSlots.store (count);

    int filled = 0;
    for (const auto& child : clip)
    {
        if (filled >= count)
            break;
        // Children of another type use up no slot, so the slots fill without gaps.
        if (! child.hasType (types::slot))
            continue;

        s.fxTypes[(size_t) filled].store (std::clamp (readInt (child, "type", 0), 0, numFxTypes - 1));
        s.fxAmounts[(size_t) filled].store (std::clamp (readFloat (child, "amount", 0.0f), 0.0f, 1.0f));
        ++filled;
    }

    // Slots the clip did not fill get amount 0 but keep their type. With a count of 4 and two slot
    // children, the amounts from index 2 on are cleared.
    for (int i = filled; i < maxFxSlots; ++i)
        s.fxAmounts[(size_t) i].store (0.0f);
}
} // namespace

juce::ValueTree writeRackLayout (const std::vector<RackModuleEntry>& order)
{
    juce::ValueTree layout (types::rackLayout);
    layout.setProperty ("orderVer", 2, nullptr);
    for (const auto& entry : order)
    {
        juce::ValueTree mod (types::mod);
        mod.setProperty ("type", entry.type, nullptr);
        mod.setProperty ("collapsed", entry.collapsed, nullptr);
        layout.appendChild (mod, nullptr);
    }
    return layout;
}

std::vector<RackModuleEntry> readRackLayoutOrder (const juce::ValueTree& rackLayout)
{
    std::vector<RackModuleEntry> order;
    bool present[numRackModuleTypes] {};

    for (const auto& child : rackLayout)
    {
        const int type = (int) child.getProperty ("type", -1);
        // The range test has to come before present[type] is read. The first entry of a type wins:
        // types 3, 3, 1 give 3, 1, and the loop below adds 0, 2, 4, 5, 6.
        if (type < 0 || type >= numRackModuleTypes || present[type])
            continue;
        present[type] = true;
        order.push_back ({ type, (bool) child.getProperty ("collapsed", false) });
    }

    for (int type = 0; type < numRackModuleTypes; ++type)
        if (! present[type])
            order.push_back ({ type, false });

    return order;
}

juce::ValueTree StemSlot::writeModuleClip (int type) const
{
    juce::ValueTree clip (types::moduleClip);
    clip.setProperty ("modType", type, nullptr);
    clip.setProperty ("enabled", isModuleEnabled (type), nullptr);

    for (const auto* row : clipProperties (type))
        writeStemValue (clip, *row, *this);

    if (type == CreativeFxRack)
    {
        // Only the active slots are written; readFxSlots clears the amounts of the others.
        const int count = std::clamp (numFxSlots.load(), 1, maxFxSlots);
        clip.setProperty ("numFxSlots", count, nullptr);
        for (size_t i = 0; i < (size_t) count; ++i)
        {
            juce::ValueTree slot (types::slot);
            slot.setProperty ("type", fxTypes[i].load(), nullptr);
            slot.setProperty ("amount", (double) fxAmounts[i].load(), nullptr);
            clip.appendChild (slot, nullptr);
        }
    }

    juce::ValueTree modLfos (types::modLfos);
    // Each LFO state is given its control id, because the reader uses the id, not the position, to
    // find the LFO.
    for (const int id : getModuleControlIds (type))
        modLfos.appendChild (lfos[(size_t) id].writeState (juce::String (id)), nullptr);
    clip.appendChild (modLfos, nullptr);

    return clip;
}

bool StemSlot::readModuleClip (const juce::ValueTree& clip)
{
    if (! clip.isValid() || ! clip.hasType (types::moduleClip))
        return false;

    // The type is checked before anything is changed, so a rejected clip leaves the slot as it
    // was.
    const int type = (int) clip.getProperty ("modType", -1);
    if (type < 0 || type >= numRackModuleTypes)
        return false;

    // addModule switches a newly added module on, so the clip's own power state has to be set
    // after it.
    addModule (type, true);
    setModuleEnabled (type, (bool) clip.getProperty ("enabled", true));

    for (const auto* row : clipProperties (type))
        readStemValue (clip, *row, *this, row->defaultValue);
    if (type == CreativeFxRack)
        readFxSlots (*this, clip);

    // Every LFO the clip names is applied, also one of another module.
    for (const auto& lfo : clip.getChildWithName (types::modLfos))
    {
        const int id = (int) lfo.getProperty ("id", -1);
        if (id >= 0 && id < numStemControls)
            lfos[(size_t) id].readState (lfo);
    }

    return true;
}

juce::ValueTree StemSlot::writeTrackModulesClip() const
{
    juce::ValueTree clip (types::trackModulesClip);
    clip.setProperty ("loopMode", loopMode.load(), nullptr);
    // Every type is written, also one that has no card in the rack.
    for (int type = 0; type < numRackModuleTypes; ++type)
        clip.appendChild (writeModuleClip (type), nullptr);
    clip.appendChild (writeRackLayout (moduleOrder), nullptr);
    return clip;
}

bool StemSlot::readTrackModulesClip (const juce::ValueTree& clip)
{
    if (! clip.isValid() || ! clip.hasType (types::trackModulesClip))
        return false;

    loopMode.store ((int) clip.getProperty ("loopMode", 1));

    // The result is ignored on purpose of the loop: a module clip with an unknown type is skipped
    // and the others still apply.
    for (const auto& child : clip)
        if (child.hasType (types::moduleClip))
            readModuleClip (child);

    // Replaces the card list as a whole, which also brings back the collapsed flags that addModule
    // cleared above. Without a layout the cards keep their present order.
    const auto layout = clip.getChildWithName (types::rackLayout);
    if (layout.isValid())
        moduleOrder = readRackLayoutOrder (layout);

    return true;
}
} // namespace ostrel
