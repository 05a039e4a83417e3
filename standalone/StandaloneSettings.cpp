#include "standalone/StandaloneSettings.h"

#include "processor/CreateFolder.h"

namespace ostrel
{
namespace
{
const juce::String migrationFileStem ("Previous Session");
const juce::String snapshotExtension (".ostrel");

// Writes the bytes to a new file beside the target and moves it into place, so an interrupted write never leaves
// a half-written snapshot under the target's name.
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (ostrel::createFolder (target.getParentDirectory()).failed())
        return false;

    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace

juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = standaloneAppName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    // JUCE reads the folder name relative to the home folder here; the full path puts the file where Linux keeps
    // settings, as the plain name does in the application data folder elsewhere.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Ostrel")
                             .getFullPathName();
#else
    options.folderName = "Ostrel";
#endif
    return options;
}

void useStandaloneSettings (juce::ApplicationProperties& properties)
{
    properties.setStorageParameters (standaloneSettingsOptions());
#if JUCE_LINUX || JUCE_BSD
    // JUCE backs the user's file with one for all users, read whenever a key is missing. With a full path for the
    // folder that is this very file as it was read at start, so a key removed since (the migrated "filterState")
    // would still be found there.
    if (auto* user = properties.getUserSettings())
        user->setFallbackPropertySet (nullptr);
#endif
}

juce::File freeMigrationFile (const juce::File& presetsFolder)
{
    auto file = presetsFolder.getChildFile (migrationFileStem + snapshotExtension);
    for (int n = 2; file.exists(); ++n)
        file = presetsFolder.getChildFile (migrationFileStem + " " + juce::String (n) + snapshotExtension);
    return file;
}

void migrateHolderState (juce::PropertiesFile& settings, const juce::File& presetsFolder)
{
    const auto encoded = settings.getValue (settingsKeys::filterState);
    if (encoded.isEmpty())
        return;

    bool safeToRemove = true;
    if (! settings.containsKey (settingsKeys::explicitSessionPath))
    {
        juce::MemoryBlock block;
        if (block.fromBase64Encoding (encoded) && block.getSize() > 0)
        {
            const auto file = freeMigrationFile (presetsFolder);
            if (writeFileAtomically (file, block))
                settings.setValue (settingsKeys::explicitSessionPath, file.getFullPathName());
            else
                safeToRemove = false; // the user's only copy: the holder restores it at this start
        }
    }

    if (safeToRemove)
        settings.removeValue (settingsKeys::filterState);
    settings.saveIfNeeded();
}
} // namespace ostrel
