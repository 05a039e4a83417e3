#pragma once

#include "editor/theme/WarningModal.h"
#include "standalone/MidiInputSwitches.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OstrelAudioProcessor;

namespace ostrel
{
class OstrelStandaloneWindow;

// The standalone program: the settings file, the hooks through which the shared code reaches the devices, the
// main window with JUCE's holder, the processor and the editor, the reopening of the last session file and the
// quit flow that asks before an unsaved session is lost. Message thread only.
class OstrelStandaloneApp : public juce::JUCEApplication
{
public:
    OstrelStandaloneApp();
    // Tests hand in the MIDI inputs the program sees.
    explicit OstrelStandaloneApp (std::unique_ptr<MidiInputSwitches> midiInputs);
    ~OstrelStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    // The holder's processor, or null when there is no window, holder or processor of ours.
    OstrelAudioProcessor* getProcessor() const;

    // Every way of quitting comes here: quits at once over a clean session, otherwise asks Save / Don't Save /
    // Cancel and quits only when the session was saved or the user chose not to save.
    void requestQuitWithUnsavedCheck();

    OstrelStandaloneWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    juce::PropertiesFile* getSettings() { return appProperties.getUserSettings(); }

private:
    void setHooks();
    void setDeviceHooks();
    void switchOnMidiInputs (bool firstStart);
    void reopenLastSession();
    void handleQuitAnswer (int answer);
    void saveWithQuitChooser (OstrelAudioProcessor&);
    void performCleanQuit();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<OstrelStandaloneWindow> mainWindow;
    theme::ScopedWarningModal quitPrompt;
    std::unique_ptr<juce::FileChooser> quitChooser;
    bool quitPromptShowing = false;
    bool quitInProgress = false;

    std::unique_ptr<MidiInputSwitches> midiInputs;
    // The processor's constructor and the start's own reload report session files before the last session has
    // been reopened; recording those would name the wrong file (or drop "filterState" the holder still needs).
    bool recordSessionFiles = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelStandaloneApp)
};
} // namespace ostrel
