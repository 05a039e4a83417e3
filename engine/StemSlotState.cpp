#include "engine/StemSlot.h"

#include "engine/ModuleClipboard.h"
#include "engine/SharedField.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ostrel
{
namespace
{
const juce::Identifier fxRackType ("FxRack");
const juce::Identifier slotType ("Slot");
const juce::Identifier rackLayoutType ("RackLayout");
const juce::Identifier trackLfosType ("TrackLFOs");
const juce::Identifier lfoType ("LFO");

// Trees come from hosts and files: a number that is not finite once stored as a float is treated like an
// absent one, because NaN passes every later clamp unchanged and would reach the audio thread, and an infinite
// value would be written back as "inf". A double beyond float range (1e308) is finite only until it is narrowed,
// so the range is tested before the narrowing.
float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto* v = tree.getPropertyPointer (key);
    if (v == nullptr)
        return fallback;
    const double d = (double) *v;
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

void putFloat (juce::ValueTree& tree, const char* key, const std::atomic<float>& field)
{
    tree.setProperty (key, (double) field.load(), nullptr);
}

void putInt (juce::ValueTree& tree, const char* key, const std::atomic<int>& field)
{
    tree.setProperty (key, field.load(), nullptr);
}

void putBool (juce::ValueTree& tree, const char* key, const std::atomic<bool>& field)
{
    tree.setProperty (key, field.load(), nullptr);
}

// Older trees numbered the effect types differently; this maps a stored type to today's numbering.
// Returns false when the stored effect no longer exists (the slot becomes type 0 with amount 0).
bool migrateFxType (int version, int& type)
{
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

    type = std::clamp (type, 0, numFxTypes - 1);
    return true;
}

bool lfoDiffersFromDefault (const ControlLfo& lfo)
{
    return lfo.enabled.load() || lfo.sync.load() || std::abs (lfo.rate.load() - ControlLfo::defaultRate) > 0.01f
           || std::abs (lfo.depth.load() - ControlLfo::defaultDepth) > 0.01f;
}
} // namespace

//==============================================================================
juce::ValueTree ControlLfo::writeState (const juce::String& id) const
{
    juce::ValueTree lfo (lfoType);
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

void readTrackLfos (ControlLfo* lfos, const juce::ValueTree& trackLfos)
{
    for (int i = 0; i < numStemControls; ++i)
    {
        lfos[i].enabled.store (false);
        lfos[i].sync.store (false);
        lfos[i].output.store (0.0f);
    }

    if (! trackLfos.isValid())
        return;

    for (const auto& child : trackLfos)
    {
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

    putBool (t, "muted", muted);
    putBool (t, "soloed", soloed);
    putFloat (t, "trackDryWet", trackDryWet);
    putBool (t, "pitchEnabled", pitchEnabled);
    putFloat (t, "inputGainDb", inputGainDb);
    putFloat (t, "volume", volume);
    putInt (t, "octave", octave);
    putFloat (t, "detuneCents", detuneCents);
    putInt (t, "rootKey", rootKey);
    putInt (t, "targetKey", targetKey);
    putBool (t, "grainEnabled", grainEnabled);
    putBool (t, "grainTempoSync", grainTempoSync);
    putFloat (t, "grainAmount", grainAmount);
    putFloat (t, "grainLength", grainLength);
    putFloat (t, "grainSpeed", grainSpeed);
    putFloat (t, "reverseChance", reverseChance);
    putFloat (t, "scatter", scatter);
    putFloat (t, "grainJitter", grainJitter);

    t.setProperty ("envMoveVersion", 2, nullptr);

    putBool (t, "movementEnabled", movementEnabled);
    putFloat (t, "scanSpeed", scanSpeed);
    putFloat (t, "autoPan", autoPan);
    putFloat (t, "panSpeed", panSpeed);
    putFloat (t, "stereoSpread", stereoSpread);
    putBool (t, "effectsEnabled", effectsEnabled);

    putBool (t, "envelopeEnabled", envelopeEnabled);
    putInt (t, "adsrTarget", adsrTarget);
    putFloat (t, "grainAttack", grainAttack);
    putFloat (t, "grainDecay", grainDecay);
    putFloat (t, "grainSustain", grainSustain);
    putFloat (t, "grainRelease", grainRelease);
    putFloat (t, "trackAttack", trackAttack);
    putFloat (t, "trackDecay", trackDecay);
    putFloat (t, "trackSustain", trackSustain);
    putFloat (t, "trackRelease", trackRelease);

    putBool (t, "filterEnabled", filterEnabled);
    putInt (t, "filterMode", filterMode);
    putFloat (t, "filterCutoff", filterCutoff);
    putFloat (t, "filterResonance", filterResonance);
    putFloat (t, "filterDrive", filterDrive);

    putBool (t, "noiseEnabled", noiseEnabled);
    putBool (t, "noiseBypassFx", noiseBypassFx);
    putInt (t, "noiseType", noiseType);
    putFloat (t, "noiseLevel", noiseLevel);
    putFloat (t, "noiseCrackle", noiseCrackle);
    putFloat (t, "noiseCutoff", noiseCutoff);
    putFloat (t, "noiseShape", noiseShape);

    putInt (t, "loopMode", loopMode);
    putFloat (t, "regionStart", regionStart);
    putFloat (t, "regionEnd", regionEnd);
    t.setProperty ("playheadNorm", loadShared (playheadNorm), nullptr);

    juce::ValueTree rack (fxRackType);
    rack.setProperty ("fxVersion", 3, nullptr);
    const int count = std::clamp (numFxSlots.load(), 1, maxFxSlots);
    rack.setProperty ("count", count, nullptr);
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        juce::ValueTree slot (slotType);
        slot.setProperty ("type", fxTypes[i].load(), nullptr);
        slot.setProperty ("amount", (double) fxAmounts[i].load(), nullptr);
        rack.appendChild (slot, nullptr);
    }
    t.appendChild (rack, nullptr);

    t.appendChild (writeRackLayout (moduleOrder), nullptr);

    juce::ValueTree trackLfos (trackLfosType);
    for (int id = 0; id < numStemControls; ++id)
        if (lfoDiffersFromDefault (lfos[(size_t) id]))
            trackLfos.appendChild (lfos[(size_t) id].writeState (juce::String (id)), nullptr);
    t.appendChild (trackLfos, nullptr);

    return t;
}

void StemSlot::readState (const juce::ValueTree& t)
{
    if (! t.isValid())
        return;

    resetRackLayout();

    setCustomName (t.getProperty ("customName").toString());

    muted.store (readBool (t, "muted", false));
    soloed.store (readBool (t, "soloed", false));
    trackDryWet.store (readFloat (t, "trackDryWet", 1.0f));
    pitchEnabled.store (readBool (t, "pitchEnabled", true));
    inputGainDb.store (std::clamp (readFloat (t, "inputGainDb", 0.0f), -24.0f, 24.0f));
    volume.store (readFloat (t, "volume", 0.78f));
    octave.store (readInt (t, "octave", 0));
    detuneCents.store (readFloat (t, "detuneCents", 0.0f));
    rootKey.store (readInt (t, "rootKey", detectedKey.root));
    targetKey.store (readInt (t, "targetKey", -1));

    // Trees before version 2 stored pan and envelope values on another scale; they take the defaults.
    const int envMoveVersion = readInt (t, "envMoveVersion", 1);
    const bool currentEnvelopes = envMoveVersion >= 2;

    grainEnabled.store (readBool (t, "grainEnabled", true));
    grainTempoSync.store (readBool (t, "grainTempoSync", false));
    grainAmount.store (readFloat (t, "grainAmount", 0.35f));
    grainLength.store (readFloat (t, "grainLength", 0.52f));
    grainSpeed.store (readFloat (t, "grainSpeed", 0.0f));
    reverseChance.store (readFloat (t, "reverseChance", 0.0f));
    scatter.store (readFloat (t, "scatter", 0.0f));
    grainJitter.store (readFloat (t, "grainJitter", 0.0f));

    movementEnabled.store (readBool (t, "movementEnabled", true));
    scanSpeed.store (std::min (std::abs (readFloat (t, "scanSpeed", 0.25f)), 1.0f));
    autoPan.store (readFloat (t, "autoPan", 0.0f));
    panSpeed.store (currentEnvelopes ? readFloat (t, "panSpeed", 0.38f) : 0.38f);
    stereoSpread.store (currentEnvelopes ? readFloat (t, "stereoSpread", 0.25f) : 0.25f);

    effectsEnabled.store (readBool (t, "effectsEnabled", true));

    const auto rack = t.getChildWithName (fxRackType);
    if (rack.isValid() && rack.getNumChildren() > 0)
    {
        const int version = readInt (rack, "fxVersion", 1);
        const int count = std::min (rack.getNumChildren(), maxFxSlots);
        numFxSlots.store (count);

        for (int i = 0; i < count; ++i)
        {
            const auto slot = rack.getChild (i);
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

    envelopeEnabled.store (readBool (t, "envelopeEnabled", true));
    adsrTarget.store (currentEnvelopes ? readInt (t, "adsrTarget", 0) : 0);
    const auto envelope = [&] (const char* key, float fallback)
    { return currentEnvelopes ? readFloat (t, key, fallback) : fallback; };
    grainAttack.store (envelope ("grainAttack", 0.16f));
    grainDecay.store (envelope ("grainDecay", 0.35f));
    grainSustain.store (envelope ("grainSustain", 1.0f));
    grainRelease.store (envelope ("grainRelease", 0.28f));
    trackAttack.store (envelope ("trackAttack", 0.0f));
    trackDecay.store (envelope ("trackDecay", 0.35f));
    trackSustain.store (envelope ("trackSustain", 1.0f));
    trackRelease.store (envelope ("trackRelease", 0.15f));

    filterEnabled.store (readBool (t, "filterEnabled", true));
    filterMode.store (readInt (t, "filterMode", 0));
    filterCutoff.store (readFloat (t, "filterCutoff", 1.0f));
    filterResonance.store (readFloat (t, "filterResonance", 0.0f));
    filterDrive.store (readFloat (t, "filterDrive", 0.0f));

    noiseEnabled.store (readBool (t, "noiseEnabled", false));
    noiseBypassFx.store (readBool (t, "noiseBypassFx", true));
    noiseType.store (readInt (t, "noiseType", 1));
    noiseLevel.store (readFloat (t, "noiseLevel", 0.45f));
    noiseCrackle.store (readFloat (t, "noiseCrackle", 0.38f));
    noiseCutoff.store (readFloat (t, "noiseCutoff", 0.68f));
    noiseShape.store (readFloat (t, "noiseShape", 0.22f));
    if (noiseEnabled.load())
        for (auto& entry : moduleOrder)
            if (entry.type == CreativeNoise)
                entry.collapsed = false;

    const auto layout = t.getChildWithName (rackLayoutType);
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

    loopMode.store (readInt (t, "loopMode", 1));
    regionStart.store (readFloat (t, "regionStart", 0.0f));
    regionEnd.store (readFloat (t, "regionEnd", 1.0f));

    // Undo snapshots leave the playhead where the audio thread has it.
    if (! readBool (t, "skipPlayheadReset", false))
    {
        // A stored region may be reversed or outside the sample; the playhead is placed inside it anyway.
        const double a = std::clamp ((double) regionStart.load(), 0.0, 1.0);
        const double b = std::clamp ((double) regionEnd.load(), 0.0, 1.0);
        const double lo = std::min (a, b), hi = std::max (a, b);

        double playhead;
        const auto* stored = t.getPropertyPointer ("playheadNorm");
        if (stored != nullptr && std::isfinite ((double) *stored))
            playhead = std::clamp ((double) *stored, lo, hi);
        else
            playhead = findFirstAudiblePosition (lo, hi);

        storeShared (playheadNorm, playhead);

        const int frames = sampleBuffer != nullptr ? sampleBuffer->getNumSamples() : 0;
        if (frames > 8)
        {
            const double n4 = (double) frames - 4.0;
            storeShared (dryPosition, std::clamp (n4 * playhead, 2.0, n4));
        }
    }

    readTrackLfos (lfos.data(), t.getChildWithName (trackLfosType));
}
} // namespace ostrel
