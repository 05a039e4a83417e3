#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The standalone program's settings file and the one-time move of JUCE's saved processor state out of it.
// Message thread only.
namespace ostrel
{
inline const juce::String standaloneAppName ("Silt Harbor");

// Keys of the settings file.
namespace settingsKeys
{
inline const juce::String explicitSessionPath ("explicitSessionPath"); // the session file to reopen, "" for none
inline const juce::String filterState ("filterState");                 // JUCE's holder: the processor state, base64
inline const juce::String audioSetup ("audioSetup");                   // JUCE's holder: the device setup
} // namespace settingsKeys

// "Silt Harbor.settings" in the folder "Ostrel" of the user's application data folder. On Linux that is
// ~/.config/Ostrel/Silt Harbor.settings: JUCE would take a plain folder name there relative to the home folder.
juce::PropertiesFile::Options standaloneSettingsOptions();

// Points the application's settings at that file and opens it.
void useStandaloneSettings (juce::ApplicationProperties&);

// Where a migrated state goes: "Previous Session.ostrel" in the folder, or the first free "Previous Session N.ostrel"
// when that name is taken.
juce::File freeMigrationFile (const juce::File& presetsFolder);

// Moves a processor state that JUCE's holder left in "filterState" into a snapshot file in the presets folder and
// names that file as the session to reopen. Runs before the holder exists, so the holder finds nothing to restore.
// "filterState" goes once its content is safe in the file, when it holds no state at all (not base64, or empty),
// or when a session to reopen is already named; when the file cannot be written it stays, and the holder restores
// it at this start. Nothing is shown.
void migrateHolderState (juce::PropertiesFile& settings, const juce::File& presetsFolder);
} // namespace ostrel
