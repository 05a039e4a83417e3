/*
 * Runs the standalone program from start to shut-down. The start installs the hooks, prepares the
 * settings, builds the window with its holder and processor, switches MIDI inputs, reopens the
 * last session and only then shows the window. That order matters, because the window's
 * construction already uses the hooks and the settings. Later the hooks carry requests from shared
 * code to the holder's device manager and note session files in the settings.
 */
#include "standalone/OstrelStandaloneApp.h"

#include "editor/PluginEditor.h"
#include "editor/theme/Palette.h"
#include "processor/PluginProcessor.h"
#include "standalone/OstrelStandaloneWindow.h"
#include "standalone/StandaloneHooks.h"
#include "standalone/StandaloneSettings.h"

#include "OstrelShellResources.h"

#include <cstdio>

namespace ostrel
{
OstrelStandaloneApp::OstrelStandaloneApp() : OstrelStandaloneApp (MidiInputSwitches::systemDevices()) {}

OstrelStandaloneApp::OstrelStandaloneApp (std::unique_ptr<MidiInputSwitches> inputs) : midiInputs (std::move (inputs))
{
    // Has to come before the first getUserSettings call, which opens the file these options
    // describe.
    useStandaloneSettings (appProperties);
}

OstrelStandaloneApp::~OstrelStandaloneApp()
{
    // The chooser and the prompt go first, since their callbacks capture this object and reach
    // into the window.
    quitChooser = nullptr;
    quitPrompt.dismiss();
    mainWindow = nullptr;

    // The settings go with the members. The hooks point into this object; with it gone the shared code finds them empty again.
    standaloneShowAudioSettings = nullptr;
    standaloneSessionFileChanged = nullptr;
    standaloneListMidiInputs = nullptr;
    standaloneSetMidiInputEnabled = nullptr;
}

const juce::String OstrelStandaloneApp::getApplicationName()
{
    return standaloneAppName;
}

const juce::String OstrelStandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

void OstrelStandaloneApp::systemRequestedQuit()
{
    requestQuitWithUnsavedCheck();
}

OstrelAudioProcessor* OstrelStandaloneApp::getProcessor() const
{
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return nullptr;
    // Gives null when the holder's processor is of another type, so callers have to check the
    // result.
    return dynamic_cast<OstrelAudioProcessor*> (mainWindow->pluginHolder->processor.get());
}

//==============================================================================
void OstrelStandaloneApp::initialise (const juce::String&)
{
    // JUCE's window code crashes without a display; say why and leave with a failure instead.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "Silt Harbor: no display found (is DISPLAY set to a running X server?)\n");
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Building the window creates the processor, whose constructor may already report a session
    // file. The hook is in place by then but ignores the report while recordSessionFiles is false.
    setHooks();

    auto* settings = appProperties.getUserSettings();
    // The holder saves the device state at every shut-down, so its absence marks the first start.
    const bool firstStart = settings == nullptr || ! settings->containsKey (settingsKeys::audioSetup);
    if (settings != nullptr)
        migrateHolderState (*settings, OstrelAudioProcessor::getPresetsFolder());

    setDeviceHooks();

    mainWindow = std::make_unique<OstrelStandaloneWindow> (*this, standaloneAppName, theme::windowBackground, settings);

    const auto icon = juce::ImageCache::getFromMemory (OstrelShellResources::SiltHarbor_png,
                                                       OstrelShellResources::SiltHarbor_pngSize);
    if (icon.isValid())
        mainWindow->setWindowIcon (icon);

    switchOnMidiInputs (firstStart);
    reopenLastSession();
    // Set only after the reopening, so from here on a change of session file is stored.
    recordSessionFiles = true;

    mainWindow->setVisible (true);
}

void OstrelStandaloneApp::setHooks()
{
    standaloneShowAudioSettings = []
    {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            holder->showAudioSettingsDialog();
    };

    standaloneSessionFileChanged = [this] (const juce::File& file)
    {
        if (! recordSessionFiles)
            return;
        if (auto* settings = appProperties.getUserSettings())
        {
            settings->setValue (settingsKeys::explicitSessionPath, file.getFullPathName());
            // The stored path now names the session, so the holder's own copy of the state is
            // dropped, and the file is written at once.
            settings->removeValue (settingsKeys::filterState);
            appProperties.saveIfNeeded();
        }
    };
}

void OstrelStandaloneApp::setDeviceHooks()
{
    standaloneListMidiInputs = [this]
    {
        juce::Array<StandaloneMidiDeviceEntry> entries;
        // Without a holder there is no device manager to ask, and the list stays empty.
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            for (const auto& device : midiInputs->availableDevices())
                entries.add ({ device.name, device.identifier,
                               midiInputs->isEnabled (holder->deviceManager, device.identifier) });
        return entries;
    };

    standaloneSetMidiInputEnabled = [this] (const juce::String& identifier, bool enabled)
    {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
        {
            midiInputs->setEnabled (holder->deviceManager, identifier, enabled);
            // Saved right away, so the choice also survives a program that does not shut down
            // normally.
            holder->saveAudioDeviceState();
        }
    };
}

void OstrelStandaloneApp::switchOnMidiInputs (bool firstStart)
{
    auto* holder = mainWindow->getPluginHolder();
    if (holder == nullptr)
        return;

    if (switchOnMidiInputsAtFirstStart (*midiInputs, holder->deviceManager, firstStart))
        holder->saveAudioDeviceState();

    // The holder switches on every device it has not seen yet, on its first tick all of them: what is present now
    // counts as seen, so the saved choices stand and only devices plugged in later open by themselves.
    holder->lastMidiDevices = midiInputs->availableDevices();
}

void OstrelStandaloneApp::reopenLastSession()
{
    auto* settings = appProperties.getUserSettings();
    auto* processor = getProcessor();
    if (settings == nullptr || processor == nullptr)
        return;

    const auto path = settings->getValue (settingsKeys::explicitSessionPath);
    // An empty value, as when no session was stored, is not an absolute path and ends here too.
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    // The editor is refreshed only after a successful load, and only if one is open.
    if (file.existsAsFile() && processor->loadStateFromFile (file))
        if (auto* editor = dynamic_cast<OstrelAudioProcessorEditor*> (processor->getActiveEditor()))
            editor->refreshAllPanels();
}

void OstrelStandaloneApp::shutdown()
{
    quitPrompt.dismiss();
    quitChooser = nullptr;
    // The device state has to be saved while the holder exists, and the next step destroys it with
    // the window. After a start without a display there is no window, hence the checks.
    if (mainWindow != nullptr && mainWindow->pluginHolder != nullptr)
        mainWindow->pluginHolder->saveAudioDeviceState();
    mainWindow = nullptr;
    // Last, so that it also writes what the holder stored in the settings while closing.
    appProperties.saveIfNeeded();
}
} // namespace ostrel
