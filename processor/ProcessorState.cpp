#include "processor/PluginProcessor.h"

#include "processor/RegularFile.h"
#include "processor/StateNesting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const juce::Identifier stateType ("OstrelState");
const juce::Identifier canonicalType ("OstrelCanonical");
const juce::Identifier stemsType ("Stems");
const juce::Identifier stemType ("Stem");
const juce::Identifier mappingsType ("MidiMappings");
const juce::Identifier playheadKey ("playheadNorm");

// Stored master values come from hosts and files: a number that is not finite as a float (NaN, or beyond float
// range such as 1e308) takes the default, any other is held to the range the product works in.
float readMaster (const juce::ValueTree& tree, const juce::Identifier& key, float fallback, float lo, float hi)
{
    const auto* v = tree.getPropertyPointer (key);
    if (v == nullptr)
        return fallback;
    const double d = (double) *v;
    if (! (std::abs (d) <= (double) std::numeric_limits<float>::max()))
        return fallback;
    return (float) std::clamp (d, (double) lo, (double) hi);
}

// Canonical numbers: nearest integer, halves away from zero, in single precision.
int roundCanonical (float value, float scale)
{
    const float scaled = value * scale;
    return std::isfinite (scaled) ? (int) std::clamp (std::round (scaled), -2.0e9f, 2.0e9f) : 0;
}

// Only a complete binary XML block is accepted: a truncated one is refused before it is parsed, and so is text
// that is not UTF-8 (JUCE's XML parser can read past the end of text with a broken multi-byte character), and
// text nested deeper than a session can be (the parser recurses once per level: a few thousand levels overflow
// a host's stack, and loading time grows with the square of the depth).
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto declared = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared == 0 || declared > (juce::uint32) (sizeInBytes - 8))
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) declared))
        return {};

    if (! ostrel::xmlNestingWithin (text, declared, ostrel::maxStateNesting))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
} // namespace

//==============================================================================
juce::ValueTree OstrelAudioProcessor::writeStemsTree() const
{
    juce::ValueTree list (stemsType);
    const juce::ScopedLock sl (stemsLock);

    for (const auto& stem : stems)
    {
        if (stem == nullptr)
            continue;
        auto tree = stem->writeState();
        tree.removeProperty (playheadKey, nullptr);
        list.appendChild (tree, nullptr);
    }

    // Missing stems go back to the positions they had in the restored list (ascending, so earlier
    // insertions keep the later positions right).
    for (const auto& missing : missingStems)
        list.addChild (missing.tree.createCopy(), std::min (missing.position, list.getNumChildren()), nullptr);

    return list;
}

int OstrelAudioProcessor::getNumMissingStems() const
{
    const juce::ScopedLock sl (stemsLock);
    return (int) missingStems.size();
}

int OstrelAudioProcessor::getNumStemsOverLimit() const
{
    const juce::ScopedLock sl (stemsLock);
    return stemsOverLimit;
}

void OstrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    state.setProperty ("version", "1.7.0", nullptr);
    state.setProperty ("masterTuningHz", (double) masterTuningHz.load(), nullptr);
    state.setProperty ("masterVolume", (double) masterVolume.load(), nullptr);
    state.setProperty ("internalBpm", (double) internalBpm.load(), nullptr);
    state.setProperty ("hostTempoSync", hostTempoSync.load(), nullptr);
    state.setProperty ("hostSyncEnabled", hostSyncEnabled.load(), nullptr);
    state.setProperty ("selectedStemIndex", selectedStemIndex.load(), nullptr);
    state.setProperty ("factoryPresetIdx", factoryPresetIdx, nullptr);
    state.setProperty ("randScopeAll", randScopeAll.load(), nullptr);
    state.setProperty ("randFlavor", randFlavor.load(), nullptr);
    state.setProperty ("randLockVolGain", randLockVolGain.load(), nullptr);
    state.setProperty ("randLockDryWet", randLockDryWet.load(), nullptr);
    state.setProperty ("randLockOctave", randLockOctave.load(), nullptr);
    state.setProperty ("randLockedMods", randLockedMods.load(), nullptr);

    state.appendChild (writeStemsTree(), nullptr);
    state.appendChild (midiEngine.toValueTree(), nullptr);

    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OstrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    applyStateBlock (data, sizeInBytes);
}

bool OstrelAudioProcessor::applyStateBlock (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return false;

    const auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid() || ! state.hasType (stateType))
        return false;

    masterTuningHz.store (readMaster (state, "masterTuningHz", 440.0f, 400.0f, 480.0f));
    masterVolume.store (readMaster (state, "masterVolume", 0.85f, 0.0f, 1.2f));
    internalBpm.store (readMaster (state, "internalBpm", 120.0f, 10.0f, 300.0f));
    hostTempoSync.store ((bool) state.getProperty ("hostTempoSync", true));
    hostSyncEnabled.store ((bool) state.getProperty ("hostSyncEnabled", true));
    randScopeAll.store ((bool) state.getProperty ("randScopeAll", true));
    randFlavor.store (std::clamp ((int) state.getProperty ("randFlavor", 4), 0, 4));
    randLockVolGain.store ((bool) state.getProperty ("randLockVolGain", true));
    randLockDryWet.store ((bool) state.getProperty ("randLockDryWet", false));
    randLockOctave.store ((bool) state.getProperty ("randLockOctave", false));
    randLockedMods.store ((int) state.getProperty ("randLockedMods", 0));

    const auto list = state.getChildWithName (stemsType);
    if (list.isValid())
    {
        clearStems();
        std::vector<MissingStem> missing;
        int overLimit = 0;

        for (int i = 0; i < list.getNumChildren(); ++i)
        {
            const auto child = list.getChild (i);
            const auto path = child.getProperty ("path").toString();

            // Only absolute paths of regular files are opened; anything else is not looked up at all. Once the
            // session is full, the remaining stems are kept as trees like unreadable ones, and not decoded.
            const bool full = getNumStems() >= maxStemsPerSession;
            bool loaded = false;
            if (! full && juce::File::isAbsolutePath (path))
            {
                const juce::File file (path);
                loaded = ostrel::isRegularFile (file) && addStem (file, child);
            }

            if (! loaded && child.hasType (stemType))
            {
                auto kept = child.createCopy();
                kept.removeProperty (playheadKey, nullptr);
                missing.push_back ({ kept, i });
                if (full)
                    ++overLimit;
            }
        }

        const juce::ScopedLock sl (stemsLock);
        missingStems = std::move (missing);
        stemsOverLimit = overLimit;
    }

    midiEngine.fromValueTree (state.getChildWithName (mappingsType));
    factoryPresetIdx = (int) state.getProperty ("factoryPresetIdx", -1);
    setSelectedStem ((int) state.getProperty ("selectedStemIndex", 0));
    markClean();
    return true;
}

//==============================================================================
juce::String OstrelAudioProcessor::createCanonicalText()
{
    const bool hasSessionFile = currentSessionFile.getFullPathName().isNotEmpty();

    juce::ValueTree canonical (canonicalType);
    canonical.setProperty ("masterTuningHz", roundCanonical (masterTuningHz.load(), 10.0f), nullptr);
    canonical.setProperty ("masterVolume", roundCanonical (masterVolume.load(), 1000.0f), nullptr);
    if (hasSessionFile)
    {
        canonical.setProperty ("internalBpm", roundCanonical (internalBpm.load(), 10.0f), nullptr);
        canonical.setProperty ("hostTempoSync", hostTempoSync.load(), nullptr);
    }
    canonical.setProperty ("hostSyncEnabled", hostSyncEnabled.load(), nullptr);

    canonical.appendChild (writeStemsTree(), nullptr);
    canonical.appendChild (midiEngine.toValueTree(), nullptr);

    if (auto xml = canonical.createXml())
        return xml->toString();
    return {};
}

bool OstrelAudioProcessor::isDirty()
{
    if (cleanText.isEmpty())
        return false;
    return createCanonicalText() != cleanText;
}

void OstrelAudioProcessor::markClean()
{
    cleanText = createCanonicalText();
    savedState.reset();
    getStateInformation (savedState);
}
