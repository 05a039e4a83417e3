/*
 * Saves a StemSlot to a juce::ValueTree and restores it, including from trees written with earlier
 * effect numbers, value scales and layouts. writeState walks stemParameterTable, then adds the
 * playhead, the effect rack, the module layout and the LFOs that differ from their defaults.
 * readState depends on its order: the layout is reset first and the parameters are loaded next,
 * because the noise card check reads noiseEnabled and the playhead needs the region bounds. Effect
 * types pass through migrateFxType on the way in.
 */
#include "engine/StemSlot.h"

#include "engine/ModuleClipboard.h"
#include "engine/SharedField.h"
#include "engine/StemTreeValues.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ostrel
{
namespace
{
namespace types = stemTreeTypes;

// Older trees numbered the effect types differently; this maps a stored type to today's numbering.
// Returns false when the stored effect no longer exists (the slot becomes type 0 with amount 0).
bool migrateFxType (int version, int& type)
{
    // Type 9 is gone after version 1, so higher numbers move down by one. Setting version to 2
    // sends the shifted type through the next step as well: a stored 14 becomes 13 and is rejected
    // there, while a stored 15 ends as 13. Types below 9 can skip that step because it only
    // touches 13 and above.
    if (version <= 1)
    {
        if (type == 9)
            return false;
        if (type > 9)
        {
            --type;
            version = 2;
        }
    }

    if (version == 2)
    {
        if (type == 13)
            return false;
        if (type > 13)
            --type;
    }

    // Version 3 and later arrive here without renumbering. The clamp keeps an out-of-range number
    // inside the known types, so -2 becomes 0.
    type = std::clamp (type, 0, numFxTypes - 1);
    return true;
}

// The "Stem" tree's version of the pan and envelope values.
constexpr int currentEnvMoveVersion = 2;

// The settings that trees before version 2 stored on another scale.
bool isBeforeEnvMoveVersion2 (const StemParameter& row) noexcept
{
    // Rows are matched by address, not by key text, so the caller must pass the table's own
    // element; a copy of a row would never match. The lookups run once, on the first call.
    static const StemParameter* const rows[] {
        findStemParameter ("panSpeed"),    findStemParameter ("stereoSpread"), findStemParameter ("adsrTarget"),
        findStemParameter ("grainAttack"), findStemParameter ("grainDecay"),   findStemParameter ("grainSustain"),
        findStemParameter ("grainRelease"), findStemParameter ("trackAttack"), findStemParameter ("trackDecay"),
        findStemParameter ("trackSustain"), findStemParameter ("trackRelease")
    };
    return std::find (std::begin (rows), std::end (rows), &row) != std::end (rows);
}

// Decides whether writeState stores an LFO at all. Rate and depth within 0.01 of their defaults
// count as unchanged.
bool lfoDiffersFromDefault (const ControlLfo& lfo)
{
    return lfo.enabled.load() || lfo.sync.load() || std::abs (lfo.rate.load() - ControlLfo::defaultRate) > 0.01f
           || std::abs (lfo.depth.load() - ControlLfo::defaultDepth) > 0.01f;
}
} // namespace

//==============================================================================
juce::ValueTree ControlLfo::writeState (const juce::String& id) const
{
    juce::ValueTree lfo (types::lfo);
    lfo.setProperty ("id", id, nullptr);
    lfo.setProperty ("enabled", enabled.load(), nullptr);
    lfo.setProperty ("sync", sync.load(), nullptr);
    lfo.setProperty ("shape", shape.load(), nullptr);
    lfo.setProperty ("rate", (double) rate.load(), nullptr);
    lfo.setProperty ("depth", (double) depth.load(), nullptr);
    return lfo;
}

void ControlLfo::readState (const juce::ValueTree& lfo)
{
    enabled.store (readBool (lfo, "enabled", false));
    sync.store (readBool (lfo, "sync", false));
    shape.store (readInt (lfo, "shape", 0));
    rate.store (readFloat (lfo, "rate", ControlLfo::defaultRate));
    depth.store (readFloat (lfo, "depth", ControlLfo::defaultDepth));
}

// Expects lfos to point at numStemControls elements. The switches and outputs are cleared before
// the tree is checked, so a tree with no LFO section still turns every LFO off.
void readTrackLfos (ControlLfo* lfos, const juce::ValueTree& trackLfos)
{
    for (int i = 0; i < numStemControls; ++i)
    {
        lfos[i].enabled.store (false);
        lfos[i].sync.store (false);
        // The output is not part of the stored state, so it starts again from zero.
        lfos[i].output.store (0.0f);
    }

    if (! trackLfos.isValid())
        return;

    for (const auto& child : trackLfos)
    {
        // A missing id reads as -1 and is skipped like any other id outside the array. If an id
        // occurs twice, the later child wins.
        const int id = readInt (child, "id", -1);
        if (id >= 0 && id < numStemControls)
            lfos[id].readState (child);
    }
}

//==============================================================================
juce::ValueTree StemSlot::writeState() const
{
    juce::ValueTree t ("Stem");
    t.setProperty ("path", sourceFile.getFullPathName(), nullptr);

    const auto name = getCustomName();
    if (name.isNotEmpty())
        t.setProperty ("customName", name, nullptr);

    // Every setting under its key, in the table's order; the version of the pan and envelope values stands
    // between the grain engine's and the movement's.
    for (const auto& row : stemParameterTable)
    {
        if (row.key == nullptr)
            continue;
        // readState takes a missing version as 1 and then resets the eleven older-scale settings
        // to their defaults, so this property must be written whenever those values are. It
        // depends on the movementEnabled row staying in the table with a key.
        if (row.flag == &StemSlot::movementEnabled)
            t.setProperty ("envMoveVersion", currentEnvMoveVersion, nullptr);
        writeStemValue (t, row, *this);
    }
    t.setProperty ("playheadNorm", loadShared (playheadNorm), nullptr);

    juce::ValueTree rack (types::fxRack);
    rack.setProperty ("fxVersion", 3, nullptr);
    // The upper bound keeps the loop inside the effect arrays. The lower bound guarantees at least
    // one child, because readState treats an empty rack as a tree from before the rack existed.
    const int count = std::clamp (numFxSlots.load(), 1, maxFxSlots);
    rack.setProperty ("count", count, nullptr);
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        juce::ValueTree slot (types::slot);
        slot.setProperty ("type", fxTypes[i].load(), nullptr);
        slot.setProperty ("amount", (double) fxAmounts[i].load(), nullptr);
        rack.appendChild (slot, nullptr);
    }
    t.appendChild (rack, nullptr);

    t.appendChild (writeRackLayout (moduleOrder), nullptr);

    juce::ValueTree trackLfos (types::trackLfos);
    for (int id = 0; id < numStemControls; ++id)
        if (lfoDiffersFromDefault (lfos[(size_t) id]))
            trackLfos.appendChild (lfos[(size_t) id].writeState (juce::String (id)), nullptr);
    t.appendChild (trackLfos, nullptr);

    return t;
}

void StemSlot::readState (const juce::ValueTree& t)
{
    // An invalid tree leaves the slot exactly as it was.
    if (! t.isValid())
        return;

    // Comes before the steps that edit moduleOrder, so cards moved or collapsed earlier do not
    // carry over when the tree has no layout.
    resetRackLayout();

    // A tree without the property yields empty text here, which replaces the previous name.
    setCustomName (t.getProperty ("customName").toString());

    // Trees before version 2 stored pan and envelope values on another scale; those take their defaults.
    const bool currentEnvelopes = readInt (t, "envMoveVersion", 1) >= currentEnvMoveVersion;
    for (const auto& row : stemParameterTable)
    {
        if (row.key == nullptr)
            continue;
        // A tree without a root key falls back to the detected one, so detectedKey has to be set
        // before this call if it is to count.
        const float fallback = row.choice == &StemSlot::rootKey ? (float) detectedKey.root : row.defaultValue;
        if (currentEnvelopes || ! isBeforeEnvMoveVersion2 (row))
            readStemValue (t, row, *this, fallback);
        else
            row.store (*this, row.defaultValue);
    }

    const auto rack = t.getChildWithName (types::fxRack);
    if (rack.isValid() && rack.getNumChildren() > 0)
    {
        const int version = readInt (rack, "fxVersion", 1);
        // The number of children decides, not the stored "count" property, and children beyond
        // maxFxSlots are ignored.
        const int count = std::min (rack.getNumChildren(), maxFxSlots);
        numFxSlots.store (count);

        for (int i = 0; i < count; ++i)
        {
            const auto slot = rack.getChild (i);
            // A slot without a type takes its own index as the type, which then goes through the
            // same migration as a stored one.
            int type = readInt (slot, "type", i);
            float amount = std::clamp (readFloat (slot, "amount", 0.0f), 0.0f, 1.0f);
            if (! migrateFxType (version, type))
            {
                type = 0;
                amount = 0.0f;
            }
            fxTypes[(size_t) i].store (type);
            fxAmounts[(size_t) i].store (amount);
        }
    }
    else
    {
        // Before the rack there were four fixed effects with one amount each.
        static const char* const legacyAmounts[] { "fxNoir", "fxBlossom", "fxMist", "fxDrift" };
        numFxSlots.store (4);
        for (size_t i = 0; i < 4; ++i)
        {
            fxTypes[i].store ((int) i);
            fxAmounts[i].store (readFloat (t, legacyAmounts[i], 0.0f));
        }
    }

    // Opens the noise card when noise is on. This must precede the layout step, so that a stored
    // collapsed state can still override it.
    if (noiseEnabled.load())
        for (auto& entry : moduleOrder)
            if (entry.type == CreativeNoise)
                entry.collapsed = false;

    const auto layout = t.getChildWithName (types::rackLayout);
    if (layout.isValid())
    {
        if (readInt (layout, "orderVer", 1) < 2)
        {
            // Old layouts only recorded which cards were collapsed; the order stays the default one.
            for (const auto& child : layout)
            {
                const int type = readInt (child, "type", -1);
                for (auto& entry : moduleOrder)
                    if (entry.type == type)
                        entry.collapsed = readBool (child, "collapsed", entry.collapsed);
            }
        }
        else
        {
            moduleOrder = readRackLayoutOrder (layout);
        }
    }

    // Undo snapshots leave the playhead where the audio thread has it.
    if (! readBool (t, "skipPlayheadReset", false))
    {
        // A stored region may be reversed or outside the sample; the playhead is placed inside it anyway.
        const double a = std::clamp ((double) regionStart.load(), 0.0, 1.0);
        const double b = std::clamp ((double) regionEnd.load(), 0.0, 1.0);
        // std::clamp needs its bounds in order. A region stored as 0.8 to 0.2 gives lo 0.2 and hi
        // 0.8, so a stored playhead of 0.9 lands on 0.8.
        const double lo = std::min (a, b), hi = std::max (a, b);

        double playhead;
        const auto* stored = t.getPropertyPointer ("playheadNorm");
        if (stored != nullptr && std::isfinite ((double) *stored))
            playhead = std::clamp ((double) *stored, lo, hi);
        else
            playhead = findFirstAudiblePosition (lo, hi);

        storeShared (playheadNorm, playhead);

        const int frames = sampleBuffer != nullptr ? sampleBuffer->getNumSamples() : 0;
        // With 9 frames or more, n4 is at least 5, which keeps the clamp's bounds in order. For
        // example, 1004 frames and a playhead of 0.5 give position 500, while a playhead of 0
        // gives 2. Shorter or absent samples leave dryPosition alone.
        if (frames > 8)
        {
            const double n4 = (double) frames - 4.0;
            storeShared (dryPosition, std::clamp (n4 * playhead, 2.0, n4));
        }
    }

    readTrackLfos (lfos.data(), t.getChildWithName (types::trackLfos));
}
} // namespace ostrel
