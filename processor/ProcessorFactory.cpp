// Loading a factory snapshot or the starter session into the processor: synthesizes the stem files they need,
// replaces the session's stems and writes the factory settings onto them.
#include "processor/PluginProcessor.h"

#include "processor/factory/FactoryPresets.h"
#include "processor/factory/FactoryStemFiles.h"
#include "processor/factory/FactoryStemSpecs.h"
#include "standalone/StandaloneHooks.h"

bool OstrelAudioProcessor::loadFactoryPreset (int index)
{
    if ((unsigned int) index >= (unsigned int) ostrel::numFactoryPresets)
        return false;

    const auto stemSpecs = ostrel::buildFactoryPresetStems (index);
    if (stemSpecs.empty())
        return false;

    // The first load after installation synthesizes the snapshot's files side by side, while the current
    // session still plays.
    std::vector<int> stemIndices;
    for (const auto& stemSpec : stemSpecs)
        stemIndices.push_back (stemSpec.stemIndex);
    ostrel::prepareFactoryStemFiles (stemIndices);

    currentSessionFile = juce::File();
    randomizeUndoStack.clear();

    const auto& row = ostrel::factoryPresets[(size_t) index];
    masterTuningHz.store (row.tuningHz);
    masterVolume.store (row.volume);
    presetBpm = row.bpm;
    // A tempo the user set by hand survives every factory snapshot.
    if (! bpmSetByUser.load())
    {
        internalBpm.store (row.bpm);
        if (isStandalone() || ! hostTempoSync.load())
            effectiveBpm.store (row.bpm);
    }
    keyRoot.store (row.keyRoot);
    keyMinor.store (row.minor);

    clearStems();
    nextStemId = 3 * index;

    for (const auto& stemSpec : stemSpecs)
    {
        const auto file = ostrel::getFactoryStemFile (stemSpec.stemIndex);
        if (! file.existsAsFile() || ! addStemFromFile (file))
            continue;

        std::shared_ptr<ostrel::StemSlot> stem;
        {
            const juce::ScopedLock sl (stemsLock);
            stem = stems.empty() ? nullptr : stems.back();
        }
        if (stem != nullptr)
            ostrel::applyFactoryStemSpec (stemSpec, *stem);
    }

    selectedStemIndex.store (0);
    factoryPresetIdx = index;
    stemsGeneration.fetch_add (1);
    paramsGeneration.fetch_add (1);

    markClean();

    if (isStandalone() && standaloneSessionFileChanged)
        standaloneSessionFileChanged (juce::File());

    return getNumStems() > 0;
}

void OstrelAudioProcessor::loadStarterStems()
{
    const auto files = ostrel::getStarterStemFiles();
    if (files.isEmpty())
        return;

    clearStems();
    for (const auto& file : files)
        addStemFromFile (file);

    const juce::ScopedLock sl (stemsLock);
    // Values go by list position: with a file missing, the next stem takes its place.
    for (size_t i = 0; i < stems.size() && i < 4; ++i)
        if (stems[i] != nullptr)
            ostrel::applyStarterValues (*stems[i], (int) i);
    selectedStemIndex.store (0);
}
