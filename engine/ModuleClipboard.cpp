#include "engine/ModuleClipboard.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
const juce::Identifier moduleClipType ("ModuleClip");
const juce::Identifier trackClipType ("TrackModulesClip");
const juce::Identifier rackLayoutType ("RackLayout");
const juce::Identifier modLfosType ("ModLFOs");

// One stored property of a module: its key, the field (exactly one pointer is set) and the reader's default.
struct Field
{
    const char* key;
    std::atomic<bool> StemSlot::* flag;
    std::atomic<int> StemSlot::* integer;
    std::atomic<float> StemSlot::* number;
    double fallback;
};

constexpr Field flag (const char* key, std::atomic<bool> StemSlot::* f, bool fallback)
{
    return { key, f, nullptr, nullptr, fallback ? 1.0 : 0.0 };
}
constexpr Field integer (const char* key, std::atomic<int> StemSlot::* f, int fallback)
{
    return { key, nullptr, f, nullptr, (double) fallback };
}
constexpr Field number (const char* key, std::atomic<float> StemSlot::* f, double fallback)
{
    return { key, nullptr, nullptr, f, fallback };
}

// The properties of each module in the order a clip holds them. The FX rack keeps its slots as children.
std::vector<Field> moduleFields (int type)
{
    using S = StemSlot;
    switch (type)
    {
        case GrainEngine:
            return { flag ("grainTempoSync", &S::grainTempoSync, false), number ("grainAmount", &S::grainAmount, 0.35),
                     number ("grainLength", &S::grainLength, 0.52), number ("grainSpeed", &S::grainSpeed, 0.0),
                     number ("reverseChance", &S::reverseChance, 0.0), number ("scatter", &S::scatter, 0.0),
                     number ("grainJitter", &S::grainJitter, 0.0) };
        case PitchAndMix:
            return { number ("inputGainDb", &S::inputGainDb, 0.0), number ("volume", &S::volume, 0.78),
                     number ("trackDryWet", &S::trackDryWet, 1.0), integer ("octave", &S::octave, 0),
                     number ("detuneCents", &S::detuneCents, 0.0), integer ("targetKey", &S::targetKey, -1) };
        case AnalogFilter:
            return { integer ("filterMode", &S::filterMode, 0), number ("filterCutoff", &S::filterCutoff, 1.0),
                     number ("filterResonance", &S::filterResonance, 0.0), number ("filterDrive", &S::filterDrive, 0.0) };
        case Movement:
            return { number ("scanSpeed", &S::scanSpeed, 0.25), number ("autoPan", &S::autoPan, 0.0),
                     number ("panSpeed", &S::panSpeed, 0.38), number ("stereoSpread", &S::stereoSpread, 0.25) };
        case AdsrEnvelope:
            return { integer ("adsrTarget", &S::adsrTarget, 0), number ("grainAttack", &S::grainAttack, 0.16),
                     number ("grainDecay", &S::grainDecay, 0.35), number ("grainSustain", &S::grainSustain, 1.0),
                     number ("grainRelease", &S::grainRelease, 0.28), number ("trackAttack", &S::trackAttack, 0.0),
                     number ("trackDecay", &S::trackDecay, 0.35), number ("trackSustain", &S::trackSustain, 1.0),
                     number ("trackRelease", &S::trackRelease, 0.15) };
        case CreativeNoise:
            return { flag ("noiseBypassFx", &S::noiseBypassFx, true), integer ("noiseType", &S::noiseType, 1),
                     number ("noiseLevel", &S::noiseLevel, 0.45), number ("noiseCrackle", &S::noiseCrackle, 0.38),
                     number ("noiseCutoff", &S::noiseCutoff, 0.68), number ("noiseShape", &S::noiseShape, 0.22) };
        default:
            return {};
    }
}

void writeField (const StemSlot& s, const Field& f, juce::ValueTree& tree)
{
    const juce::Identifier key (f.key);
    if (f.flag != nullptr)
        tree.setProperty (key, (s.*(f.flag)).load(), nullptr);
    else if (f.integer != nullptr)
        tree.setProperty (key, (s.*(f.integer)).load(), nullptr);
    else
        tree.setProperty (key, (double) (s.*(f.number)).load(), nullptr);
}

void readField (StemSlot& s, const Field& f, const juce::ValueTree& tree)
{
    const juce::Identifier key (f.key);
    if (f.flag != nullptr)
        (s.*(f.flag)).store ((bool) tree.getProperty (key, f.fallback != 0.0));
    else if (f.integer != nullptr)
        (s.*(f.integer)).store ((int) tree.getProperty (key, (int) f.fallback));
    else
        (s.*(f.number)).store ((float) (double) tree.getProperty (key, f.fallback));
}

void readFxSlots (StemSlot& s, const juce::ValueTree& clip)
{
    const int count = std::clamp ((int) clip.getProperty ("numFxSlots", 4), 1, maxFxSlots);
    s.numFxSlots.store (count);

    int filled = 0;
    for (const auto& child : clip)
    {
        if (filled >= count)
            break;
        if (! child.hasType ("Slot"))
            continue;

        s.fxTypes[(size_t) filled].store (std::clamp ((int) child.getProperty ("type", 0), 0, 21));
        s.fxAmounts[(size_t) filled].store (std::clamp ((float) (double) child.getProperty ("amount", 0.0), 0.0f, 1.0f));
        ++filled;
    }

    for (int i = filled; i < maxFxSlots; ++i)
        s.fxAmounts[(size_t) i].store (0.0f);
}
} // namespace

juce::ValueTree writeRackLayout (const std::vector<RackModuleEntry>& order)
{
    juce::ValueTree layout (rackLayoutType);
    layout.setProperty ("orderVer", 2, nullptr);
    for (const auto& entry : order)
    {
        juce::ValueTree mod ("Mod");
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
    juce::ValueTree clip (moduleClipType);
    clip.setProperty ("modType", type, nullptr);
    clip.setProperty ("enabled", isModuleEnabled (type), nullptr);

    for (const auto& f : moduleFields (type))
        writeField (*this, f, clip);

    if (type == CreativeFxRack)
    {
        const int count = std::clamp (numFxSlots.load(), 1, maxFxSlots);
        clip.setProperty ("numFxSlots", count, nullptr);
        for (size_t i = 0; i < (size_t) count; ++i)
        {
            juce::ValueTree slot ("Slot");
            slot.setProperty ("type", fxTypes[i].load(), nullptr);
            slot.setProperty ("amount", (double) fxAmounts[i].load(), nullptr);
            clip.appendChild (slot, nullptr);
        }
    }

    juce::ValueTree modLfos (modLfosType);
    for (const int id : getModuleControlIds (type))
        modLfos.appendChild (lfos[(size_t) id].writeState (juce::String (id)), nullptr);
    clip.appendChild (modLfos, nullptr);

    return clip;
}

bool StemSlot::readModuleClip (const juce::ValueTree& clip)
{
    if (! clip.isValid() || ! clip.hasType (moduleClipType))
        return false;

    const int type = (int) clip.getProperty ("modType", -1);
    if (type < 0 || type >= numRackModuleTypes)
        return false;

    addModule (type, true);
    setModuleEnabled (type, (bool) clip.getProperty ("enabled", true));

    for (const auto& f : moduleFields (type))
        readField (*this, f, clip);

    if (type == PitchAndMix)
        inputGainDb.store (std::clamp (inputGainDb.load(), -24.0f, 24.0f));
    else if (type == Movement)
        scanSpeed.store (std::min (std::abs (scanSpeed.load()), 1.0f));
    else if (type == CreativeFxRack)
        readFxSlots (*this, clip);

    // Every LFO the clip names is applied, also one of another module.
    for (const auto& lfo : clip.getChildWithName (modLfosType))
    {
        const int id = (int) lfo.getProperty ("id", -1);
        if (id >= 0 && id < numStemControls)
            lfos[(size_t) id].readState (lfo);
    }

    return true;
}

juce::ValueTree StemSlot::writeTrackModulesClip() const
{
    juce::ValueTree clip (trackClipType);
    clip.setProperty ("loopMode", loopMode.load(), nullptr);
    for (int type = 0; type < numRackModuleTypes; ++type)
        clip.appendChild (writeModuleClip (type), nullptr);
    clip.appendChild (writeRackLayout (moduleOrder), nullptr);
    return clip;
}

bool StemSlot::readTrackModulesClip (const juce::ValueTree& clip)
{
    if (! clip.isValid() || ! clip.hasType (trackClipType))
        return false;

    loopMode.store ((int) clip.getProperty ("loopMode", 1));

    for (const auto& child : clip)
        if (child.hasType (moduleClipType))
            readModuleClip (child);

    const auto layout = clip.getChildWithName (rackLayoutType);
    if (layout.isValid())
        moduleOrder = readRackLayoutOrder (layout);

    return true;
}
} // namespace ostrel
