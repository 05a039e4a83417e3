#pragma once

// The standalone program started in-process, as JUCE's main would start it, in a home folder of each test's own.
//
//   ShellHome home;                          // fresh HOME with the factory stems in place; settings() is its file
//   writeSettings ({ { "filterState", x } });  // the settings file a previous run left
//   ShellRun run (midi);                     // OstrelStandaloneApp::initialise with the MIDI devices of `midi`
//   run.processor(), run.window(), run.editor(), run.settings()
//   run.end();                               // shutdown and destruction (the destructor does it too)
//
// Quitting: JUCE's quit sends a stop message; stopMessageSent() reports it and clearStopMessage() takes it back,
// so one process can quit many times. requestClose() asks the window to close as the window system does.
#include "editor/PluginEditor.h"
#include "editor/theme/WarningModal.h"
#include "processor/PluginProcessor.h"
#include "standalone/OstrelStandaloneApp.h"
#include "standalone/OstrelStandaloneWindow.h"

#include "unit/SessionTestSupport.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace ostrel::test
{
//==============================================================================
// MIDI devices

struct FakeMidiDevice
{
    juce::String name;
    juce::String identifier;
    bool enabled = false;
};

// The system's MIDI inputs for a test: a table that outlives the application reading it, so a second start sees
// what the first one switched.
struct FakeMidiSystem
{
    std::vector<FakeMidiDevice> devices;
    int switches = 0; // setEnabled calls
    juce::StringArray enabledNames() const;
};

class FakeMidiInputs : public MidiInputSwitches
{
public:
    explicit FakeMidiInputs (std::shared_ptr<FakeMidiSystem> system) : table (std::move (system)) {}
    juce::Array<juce::MidiDeviceInfo> availableDevices() override;
    bool isEnabled (juce::AudioDeviceManager&, const juce::String& identifier) override;
    void setEnabled (juce::AudioDeviceManager&, const juce::String& identifier, bool enabled) override;

private:
    std::shared_ptr<FakeMidiSystem> table;
};

//==============================================================================
// Home folder and settings file

struct ShellHome : ScopedHome
{
    ShellHome();
    juce::File settingsFile() const { return dir.getChildFile (".config/Ostrel/Silt Harbor.settings"); }
    juce::File presets() const { return music().getChildFile ("Ostrel/Silt Harbor/Presets"); }
};

// Writes the settings file of the current home as a previous run would have left it.
void writeSettings (std::initializer_list<std::pair<juce::String, juce::String>> values);
// The settings file of the current home as it is on disk (empty when there is none).
juce::StringPairArray readSettings();

// A state block with one stem per name (a short sine written into `folder`, named by the user as given).
juce::MemoryBlock sessionWithStems (const juce::File& folder, const juce::StringArray& stemNames);
juce::StringArray stemNamesOf (OstrelAudioProcessor&);

//==============================================================================
// The program

class ShellRun
{
public:
    explicit ShellRun (std::shared_ptr<FakeMidiSystem> midi = std::make_shared<FakeMidiSystem>());
    ~ShellRun();

    ShellRun (const ShellRun&) = delete;
    ShellRun& operator= (const ShellRun&) = delete;

    // JUCE's end of the program: shutdown, then the application object goes.
    void end();

    OstrelStandaloneApp& app() const { return *application; }
    OstrelStandaloneWindow& window() const;
    OstrelAudioProcessor& processor() const;
    OstrelAudioProcessorEditor* editor() const;
    juce::PropertiesFile& settings() const;

private:
    std::unique_ptr<OstrelStandaloneApp> application;
};

//==============================================================================
// Quitting

bool stopMessageSent();
void clearStopMessage();

// Sends the window system's close request (WM_DELETE_WINDOW) to the window, then dispatches messages until
// `arrived` holds (false on a timeout), or for a while when it is empty.
bool requestClose (juce::Component& window, const std::function<bool()>& arrived = {});

// The warning prompts showing inside the component and its children.
std::vector<theme::OstrelWarningModalOverlay*> promptsIn (juce::Component& root);
} // namespace ostrel::test
