/*
 * Saves, loads, reverts and steps through sessions while tracking where the current one came from.
 * A non-empty currentSessionFile names a snapshot on disk and wins over factoryPresetIdx; with
 * neither set, the session counts as the starter one. Saving, loading and starting anew update
 * both fields and then call markClean, so a later revert has a matching source. stepPreset and
 * revertSession only pick a source and leave the work to loadFactoryPreset, loadStateFromFile or
 * applyStateBlock.
 */
#include "processor/PluginProcessor.h"

#include "processor/CreateFolder.h"
#include "processor/RegularFile.h"
#include "processor/factory/FactoryPresets.h"
#include "standalone/StandaloneHooks.h"

#include <algorithm>
#include <atomic>

namespace
{
const juce::String snapshotExtension (".ostrel");

juce::File ostrelMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Ostrel");
}

// Snapshot files directly inside a folder; the extension matches whatever its case.
juce::Array<juce::File> snapshotFilesIn (const juce::File& folder)
{
    // A path that is no folder gives an empty list, so callers need no check of their own.
    juce::Array<juce::File> result;
    if (! folder.isDirectory())
        return result;

    // Everything is listed and filtered afterwards, so a name such as Take.OSTREL is found even
    // where a file pattern would be case-sensitive.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.hasFileExtension (snapshotExtension) && ostrel::isRegularFile (file))
            result.add (file);
    return result;
}
} // namespace

//==============================================================================
juce::File OstrelAudioProcessor::getPresetsFolder()
{
    // Static, so the copy runs once per process, however many processors are created in it.
    static std::atomic<bool> migrated { false };

    const auto base = ostrelMusicFolder();
    const auto folder = base.getChildFile ("Silt Harbor").getChildFile ("Presets");
    ostrel::createFolder (folder);

    // Earlier versions kept snapshots in a folder shared by all products; copy them over once per run.
    if (! migrated.exchange (true))
        copyOldPresets (base.getChildFile ("Presets"), folder);

    return folder;
}

void OstrelAudioProcessor::copyOldPresets (const juce::File& oldFolder, const juce::File& newFolder)
{
    for (const auto& old : snapshotFilesIn (oldFolder))
    {
        const auto target = newFolder.getChildFile (old.getFileName());
        // A snapshot already in the new folder keeps its content; the old one of the same name is
        // skipped.
        if (! target.exists())
            old.copyFileTo (target);
    }
}

juce::Array<juce::File> OstrelAudioProcessor::getUserPresetFiles() const
{
    auto files = snapshotFilesIn (getPresetsFolder());
    // Ignoring case comes first; the case-sensitive comparison only breaks ties, so paths
    // differing in case alone still have a fixed order. stepPreset counts positions in this list
    // and depends on that.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const auto& pa = a.getFullPathName();
                   const auto& pb = b.getFullPathName();
                   const int c = pa.compareIgnoreCase (pb);
                   return c != 0 ? c < 0 : pa.compare (pb) < 0;
               });
    return files;
}

juce::File OstrelAudioProcessor::getCurrentSessionFile() const
{
    return currentSessionFile;
}

//==============================================================================
bool OstrelAudioProcessor::saveStateToFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    // Another extension is replaced, so Take.wav is saved as Take.ostrel, while Take.OSTREL is
    // kept as it is.
    const auto target = file.hasFileExtension (snapshotExtension) ? file : file.withFileExtension (snapshotExtension);
    if (target.isDirectory()) // moving the new file over it would remove an empty folder
        return false;
    ostrel::createFolder (target.getParentDirectory());

    juce::MemoryBlock block;
    getStateInformation (block);

    // The new content goes to a file beside the target and is then moved over it, so a failed write
    // never leaves a half-written snapshot behind.
    {
        // On an early return the destructor of temp deletes the unfinished file. The stream has
        // its own inner scope because it must be closed before the file is moved.
        juce::TemporaryFile temp (target);
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk() || ! out.write (block.getData(), block.getSize()))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        if (! temp.overwriteTargetFileWithTemporary())
            return false;
    }

    // Reached only after the move succeeded: a failed save leaves the session attached to its
    // former source.
    currentSessionFile = target;
    presetBpm = internalBpm.load();
    factoryPresetIdx = -1;
    markClean();

    if (isStandalone() && standaloneSessionFileChanged)
        standaloneSessionFileChanged (currentSessionFile);
    return true;
}

bool OstrelAudioProcessor::loadStateFromFile (const juce::File& file)
{
    if (! ostrel::isRegularFile (file))
        return false;

    // The size is checked before anything is read, so an oversized file never gets into memory.
    const auto size = file.getSize();
    if (size <= 0 || size > maxSnapshotBytes)
        return false;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return false;

    // Read before applyStateBlock, which puts the file's state in their place.
    const bool wasUserSet = bpmSetByUser.load();
    const float keptBpm = internalBpm.load();
    const bool keptSync = hostTempoSync.load();

    // A file that is not a session changes nothing and does not become the current file, so a later
    // save cannot overwrite it with this session.
    if (! applyStateBlock (bytes.getData(), (int) bytes.getSize()))
        return false;

    // Taken before the user's tempo is put back: with a file at 90 BPM and a user tempo of 128,
    // presetBpm becomes 90 while internalBpm ends at 128.
    presetBpm = internalBpm.load();

    if (wasUserSet)
    {
        bpmSetByUser = true;
        internalBpm.store (keptBpm);
        if (isStandalone())
        {
            effectiveBpm.store (keptBpm);
        }
        else
        {
            // With host sync on, effectiveBpm is left alone here, as processBlock stores it anew
            // for each block.
            hostTempoSync.store (keptSync);
            if (! keptSync)
                effectiveBpm.store (keptBpm);
        }
    }

    currentSessionFile = file;
    factoryPresetIdx = -1;
    // Undo entries find their stems by id, and loadFactoryPreset restarts the numbering, so an old
    // entry could match a stem of a different session.
    randomizeUndoStack.clear();
    markClean();

    if (isStandalone() && standaloneSessionFileChanged)
        standaloneSessionFileChanged (currentSessionFile);
    return true;
}

bool OstrelAudioProcessor::revertSession()
{
    // If the file has been deleted or moved, this falls through to the state kept in memory,
    // because a loaded or saved file leaves factoryPresetIdx at -1.
    if (ostrel::isRegularFile (currentSessionFile))
        return loadStateFromFile (currentSessionFile);

    if (factoryPresetIdx >= 0 && factoryPresetIdx < ostrel::numFactoryPresets)
        return loadFactoryPreset (factoryPresetIdx);

    // The state block of the last clean point; applying it takes the clean point again.
    if (! savedState.isEmpty())
    {
        const auto block = savedState; // the load refills savedState
        return applyStateBlock (block.getData(), (int) block.getSize());
    }
    return false;
}

void OstrelAudioProcessor::newSession()
{
    currentSessionFile = juce::File();
    factoryPresetIdx = -1;
    randomizeUndoStack.clear();

    masterTuningHz.store (440.0f);
    masterVolume.store (0.85f);
    presetBpm = 120.0f;
    // As with factory snapshots, a tempo set by hand outlives the new session; presetBpm still
    // goes to 120.
    if (! bpmSetByUser.load())
    {
        internalBpm.store (120.0f);
        if (isStandalone() || ! hostTempoSync.load())
            effectiveBpm.store (120.0f);
    }

    midiEngine.clearAllMappings();
    {
        // The new session never carries the old one's unplayable stems.
        const juce::ScopedLock sl (stemsLock);
        // Both fields belong to stemsLock. The scope ends before loadStarterStems, which takes the
        // lock itself once its files are added.
        missingStems.clear();
        stemsOverLimit = 0;
    }
    loadStarterStems();
    markClean();

    if (isStandalone() && standaloneSessionFileChanged)
        standaloneSessionFileChanged (juce::File());
}

juce::String OstrelAudioProcessor::getCurrentPresetName() const
{
    // Only the path is tested, so the name stays even when the file is gone from disk.
    if (currentSessionFile.getFullPathName().isNotEmpty())
        return currentSessionFile.getFileNameWithoutExtension();
    if (factoryPresetIdx >= 0 && factoryPresetIdx < ostrel::numFactoryPresets)
        return juce::String::fromUTF8 (ostrel::factoryPresets[(size_t) factoryPresetIdx].name);
    return "Starter Session";
}

bool OstrelAudioProcessor::stepPreset (int delta)
{
    const auto files = getUserPresetFiles();
    const int total = ostrel::numFactoryPresets + files.size();

    // Positions run through the factory presets first and the user files after them. -1 means the
    // session is in neither list, such as the starter session or a file from another folder.
    int current = -1;
    if (currentSessionFile.getFullPathName().isNotEmpty())
    {
        const int index = files.indexOf (currentSessionFile);
        if (index >= 0)
            current = ostrel::numFactoryPresets + index;
    }
    else if (factoryPresetIdx >= 0 && factoryPresetIdx < ostrel::numFactoryPresets)
    {
        current = factoryPresetIdx;
    }

    // Without a position, stepping forward starts at the first entry and stepping back at the
    // last. Otherwise the step wraps: % keeps the sign in C++, so with 10 entries, position 0 and
    // delta -1 give -1, then 9 after adding 10.
    const int target = current < 0 ? (delta >= 0 ? 0 : total - 1) : ((current + delta) % total + total) % total;
    if (target < ostrel::numFactoryPresets)
        return loadFactoryPreset (target);
    // With 8 factory presets, target 9 is files[1].
    return loadStateFromFile (files[target - ostrel::numFactoryPresets]);
}
