#include "standalone/OstrelStandaloneApp.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "standalone/OstrelStandaloneWindow.h"

namespace ostrel
{
namespace
{
// Modal components that a quit cancels (menus, call-outs, dialogs) get this long to close before the quit.
constexpr int quitAfterCancelledModalsMs = 80;

const juce::String quitPromptTitle ("Unsaved Changes in Silt Harbor");
const juce::String quitSaveButton ("Save");
const juce::String quitDontSaveButton ("Don't Save");
const juce::String quitCancelButton ("Cancel");

constexpr int answerSave = 1;
constexpr int answerDontSave = 2;

juce::String quitPromptMessage (const OstrelAudioProcessor& processor)
{
    return "Save changes to \"" + processor.getCurrentPresetName() + "\" before quitting?";
}
} // namespace

void OstrelStandaloneApp::requestQuitWithUnsavedCheck()
{
    if (quitInProgress)
        return;

    auto* processor = getProcessor();
    if (processor == nullptr)
    {
        performCleanQuit();
        return;
    }
    if (! processor->isDirty())
    {
        performCleanQuit();
        return;
    }
    if (quitPromptShowing)
        return;

    mainWindow->toFront (true);
    juce::Component* parent = processor->getActiveEditor();
    if (parent == nullptr)
        parent = mainWindow->getContentComponent();
    // The standalone window always has content; should it have none, the window itself carries the prompt, so a
    // dirty session can always be saved or let go.
    if (parent == nullptr)
        parent = mainWindow.get();

    quitPrompt = theme::showOstrelWarningModal (parent, quitPromptTitle, quitPromptMessage (*processor), quitSaveButton,
                                                quitDontSaveButton, quitCancelButton,
                                                [this] (int answer) { handleQuitAnswer (answer); });
    // Only a prompt that is on screen can answer; one that is not must not lock every later request out.
    quitPromptShowing = ! quitPrompt.isEmpty();
    if (! quitPromptShowing)
        performCleanQuit();
}

void OstrelStandaloneApp::handleQuitAnswer (int answer)
{
    quitPromptShowing = false;
    quitPrompt.dismiss();

    if (answer == answerDontSave)
    {
        performCleanQuit();
        return;
    }
    if (answer != answerSave)
        return; // Cancel, Escape or a click outside: keep running

    auto* processor = getProcessor();
    if (processor == nullptr)
    {
        performCleanQuit();
        return;
    }

    const auto current = processor->getCurrentSessionFile();
    if (current.getFullPathName().isNotEmpty())
    {
        if (processor->saveStateToFile (current))
            performCleanQuit();
        return; // a failed save keeps the program running
    }

    if (auto* editor = dynamic_cast<OstrelAudioProcessorEditor*> (processor->getActiveEditor()))
    {
        editor->promptSaveAs ([this] (bool saved)
                              {
                                  if (saved)
                                      performCleanQuit();
                              });
        return;
    }
    saveWithQuitChooser (*processor);
}

void OstrelStandaloneApp::saveWithQuitChooser (OstrelAudioProcessor& processor)
{
    quitChooser = std::make_unique<juce::FileChooser> (
        "Save Silt Harbor Snapshot",
        processor.getPresetsFolder().getChildFile ("My Silt Harbor Snapshot.ostrel"), "*.ostrel", true);

    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;
    quitChooser->launchAsync (flags,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (file.getFullPathName().isEmpty())
                                      return; // cancelled: keep running
                                  if (auto* p = getProcessor(); p != nullptr && p->saveStateToFile (file))
                                      performCleanQuit();
                              });
}

void OstrelStandaloneApp::performCleanQuit()
{
    quitInProgress = true;

    if (mainWindow != nullptr && mainWindow->pluginHolder != nullptr)
        mainWindow->pluginHolder->saveAudioDeviceState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        juce::Timer::callAfterDelay (quitAfterCancelledModalsMs, [] { juce::JUCEApplicationBase::quit(); });
    else
        juce::JUCEApplicationBase::quit();
}
} // namespace ostrel
