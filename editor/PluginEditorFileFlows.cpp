// The editor's file dialogs and the flows around them: save, save as, the unsaved-changes prompt, loading a
// snapshot file and adding audio files. Dialogs run asynchronously; the processor reads and writes.
#include "editor/PluginEditor.h"

#include "editor/panels/AudioFileDrops.h"
#include "editor/theme/WarningModal.h"
#include "processor/PluginProcessor.h"

namespace
{
using SafeEditor = juce::Component::SafePointer<OstrelAudioProcessorEditor>;

constexpr int saveFlashTicks = 52;
const juce::String snapshotExtension (".ostrel");
const juce::String snapshotPattern ("*.ostrel");

// The file the processor writes for a chosen one: ".ostrel" (in any case) is kept, any other extension replaced.
juce::File snapshotTargetFor (const juce::File& chosen)
{
    // This has to give the name the processor writes, because saveToChosenFile() decides from it
    // whether a further question is needed. "Take.OSTREL" stays as it is, "Take" becomes
    // "Take.ostrel" and "Take.wav" becomes "Take.ostrel" as well.
    return chosen.hasFileExtension (snapshotExtension) ? chosen : chosen.withFileExtension (snapshotExtension);
}
} // namespace

//==============================================================================
OstrelAudioProcessorEditor::FileDialogLauncher& OstrelAudioProcessorEditor::fileDialogLauncher()
{
    // Function-local static: built on first use and shared by all editors in the process. It is
    // returned by reference, so assigning to the result replaces the launcher for dialogs opened
    // from then on.
    static FileDialogLauncher launcher;
    return launcher;
}

// Returns as soon as the dialog is launched. The chooser has to stay alive until its callback
// runs, which is why it goes into a slot owned by the caller and not into a local variable.
void OstrelAudioProcessorEditor::launchFileChooser (std::unique_ptr<juce::FileChooser>& chooser,
                                                    const FileDialog& dialog, bool nativeDialog, FileDialogDone done)
{
    // Replacing the chooser deletes the previous one, and with it a dialog that may still be open.
    chooser = std::make_unique<juce::FileChooser> (dialog.title, dialog.initialFileOrDirectory, dialog.patterns,
                                                   nativeDialog, false, nullptr);
    chooser->launchAsync (dialog.flags, [done = std::move (done)] (const juce::FileChooser& finished)
    {
        // The flow may open another dialog, which replaces (deletes) this chooser: take its result first and
        // leave it alone afterwards.
        const auto chosen = finished.getResults();
        // Runs for a cancelled dialog too, with an empty array, so each flow has to test for that
        // itself.
        if (done)
            done (chosen);
    });
}

void OstrelAudioProcessorEditor::launchFileDialog (const FileDialog& dialog, FileDialogDone done)
{
    // Save as, load and add audio all pass through here, so setting one launcher covers every
    // dialog of the editor. It gets the same chooser slot as the normal path.
    if (auto& launcher = fileDialogLauncher())
        launcher (fileChooser, dialog, std::move (done));
    else
        launchFileChooser (fileChooser, dialog, true, std::move (done));
}

//==============================================================================
void OstrelAudioProcessorEditor::showSaveConfirmation()
{
    // The top bar's dirty mark is cleared here at once. Left to the timer, it could linger until
    // the next poll of the dirty state, up to 12 ticks or about 0.27 s at 45 Hz.
    topBar.saveFlash = saveFlashTicks;
    topBar.sessionDirty = false;
    topBar.repaint();
}

// Saves without a dialog when the session already has a file and falls back to promptSaveAs() when
// it has none. With a file, onDone runs before this returns; otherwise it runs later, once the
// dialog is answered.
void OstrelAudioProcessorEditor::saveCurrentSnapshot (std::function<void (bool)> onDone)
{
    const auto file = processor.getCurrentSessionFile();
    // An empty path is how a session without a file shows itself.
    if (file.getFullPathName().isEmpty())
    {
        promptSaveAs (std::move (onDone));
        return;
    }
    // On failure the confirmation is left out and the top bar keeps its dirty mark; onDone still
    // hears false.
    const bool saved = processor.saveStateToFile (file);
    if (saved)
        showSaveConfirmation();
    if (onDone)
        onDone (saved);
}

void OstrelAudioProcessorEditor::promptSaveAs (std::function<void (bool)> onDone)
{
    // Used only when the session has no file yet. A negative index means no factory snapshot is
    // the starting point; otherwise its name gets " (Custom)" so the copy can be told apart from
    // the original.
    const auto suggested = processor.factoryPresetIdx < 0 ? juce::String ("My Ostrel Snapshot.ostrel")
                                                          : processor.getCurrentPresetName() + " (Custom).ostrel";
    // A session that has a file starts the dialog on that very file, not on the suggested name in
    // the presets folder.
    const auto current = processor.getCurrentSessionFile();
    const auto initial = current.getFullPathName().isNotEmpty()
                             ? current
                             : OstrelAudioProcessor::getPresetsFolder().getChildFile (suggested);

    // The overwrite warning covers just the name as typed. A name that gains ".ostrel" afterwards
    // is dealt with in saveToChosenFile().
    const FileDialog dialog { "Save Ostrel Snapshot", initial, snapshotPattern,
                              juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting };

    launchFileDialog (dialog, [safe = SafeEditor (this), onDone = std::move (onDone)] (const juce::Array<juce::File>& chosen)
    {
        // The editor may be closed while the dialog is open, so the safe pointer is tested before
        // anything else.
        if (safe == nullptr || chosen.isEmpty() || chosen.getFirst().getFullPathName().isEmpty())
        {
            // Reported even when the editor is gone, so an onDone that touches the editor needs a
            // safe pointer of its own, as the one in confirmDiscardOrSaveThenRun() has.
            if (onDone)
                onDone (false);
            return;
        }
        safe->saveToChosenFile (chosen.getFirst(), onDone);
    });
}

void OstrelAudioProcessorEditor::saveToChosenFile (const juce::File& chosen, std::function<void (bool)> onDone)
{
    // Captures a plain `this`, so it may run only while the editor is known to exist: directly
    // below, or in the modal's callback after the safe pointer was tested.
    const auto save = [this, chosen] (const std::function<void (bool)>& done)
    {
        // The name goes to the processor as chosen; the processor adds the extension itself.
        const bool saved = processor.saveStateToFile (chosen);
        if (saved)
            showSaveConfirmation();
        if (done)
            done (saved);
    };

    // The dialog warned about the name as chosen; the processor may write another one ("Take" becomes
    // "Take.ostrel"), which nobody was asked about yet.
    const auto target = snapshotTargetFor (chosen);
    // No question is needed when the dialog has already asked about this exact name, or when there
    // is nothing to replace. Choosing "Take" while "Take.ostrel" exists is the case that goes on
    // to the prompt.
    if (target == chosen || ! target.exists())
    {
        save (onDone);
        return;
    }

    warningModal = ostrel::theme::showOstrelWarningModal (
        this, "Replace Snapshot?", "\"" + target.getFileName() + "\" already exists. Replace it?", "Replace",
        "Don't Replace", "Cancel",
        [safe = SafeEditor (this), save, onDone = std::move (onDone)] (int result)
        {
            // Result 1 is "Replace". "Don't Replace" and "Cancel" end the same way: nothing is
            // written and onDone hears false.
            if (safe != nullptr && result == 1)
                save (onDone);
            else if (onDone)
                onDone (false);
        });
}

// Runs the action at once for an unchanged session, but only after the prompt is answered for a
// changed one. Callers must not count on it having run when this returns, and the action must own
// whatever it uses.
void OstrelAudioProcessorEditor::confirmDiscardOrSaveThenRun (std::function<void()> action)
{
    if (! processor.isDirty())
    {
        if (action)
            action();
        return;
    }

    const auto message = "Save changes to \"" + processor.getCurrentPresetName() + "\" first?";
    warningModal = ostrel::theme::showOstrelWarningModal (
        this, "Unsaved Changes", message, "Save", "Don't Save", "Cancel",
        [safe = SafeEditor (this), action = std::move (action)] (int result)
        {
            if (safe == nullptr)
                return;
            // Save goes through saveCurrentSnapshot(), which may open the save dialog first, so
            // the action can be two dialogs away from the request.
            if (result == 1)
            {
                // A failed or cancelled save drops the action.
                safe->saveCurrentSnapshot ([safe, action] (bool saved)
                {
                    // Tested again because the editor may have closed during that save dialog.
                    if (saved && safe != nullptr && action)
                        action();
                });
            }
            else if (result == 2 && action)
            {
                // "Don't Save" goes straight on to the action. Any other result leaves the session
                // as it was.
                action();
            }
        });
}

void OstrelAudioProcessorEditor::replaceSession (std::function<bool (OstrelAudioProcessor&)> load)
{
    confirmDiscardOrSaveThenRun ([safe = SafeEditor (this), load = std::move (load)]
    {
        // The processor is reached through the safe pointer at the moment of loading, not captured
        // earlier. A load that reports false skips the refresh.
        if (safe != nullptr && load && load (safe->processor))
            safe->refreshAllPanels();
    });
}

void OstrelAudioProcessorEditor::askThenLoadSnapshotFile()
{
    // The question comes before the file dialog, so cancelling it means no file has to be picked
    // in vain.
    confirmDiscardOrSaveThenRun ([safe = SafeEditor (this)]
    {
        if (safe != nullptr)
            safe->loadPresetFromFile();
    });
}

// Does not ask about unsaved changes itself; go through askThenLoadSnapshotFile() when the session
// may hold some.
void OstrelAudioProcessorEditor::loadPresetFromFile()
{
    const FileDialog dialog { "Load Ostrel Snapshot", OstrelAudioProcessor::getPresetsFolder(), snapshotPattern,
                              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };

    launchFileDialog (dialog, [safe = SafeEditor (this)] (const juce::Array<juce::File>& chosen)
    {
        if (safe == nullptr || chosen.isEmpty())
            return;
        const auto file = chosen.getFirst();
        // existsAsFile() turns away folders and names that do not exist before the processor is
        // asked to load.
        if (file.existsAsFile() && safe->processor.loadStateFromFile (file))
            safe->refreshAllPanels();
    });
}

// Adds to the session instead of replacing it, so there is no question about unsaved changes.
void OstrelAudioProcessorEditor::openAddAudioDialog()
{
    const FileDialog dialog { "Add Audio Stems to Ostrel",
                              juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                              ostrel::audioFileWildcards(),
                              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems };

    launchFileDialog (dialog, [safe = SafeEditor (this)] (const juce::Array<juce::File>& chosen)
    {
        if (safe == nullptr || chosen.isEmpty())
            return;
        // Files that do not load are skipped; the rest are still added.
        for (const auto& file : chosen)
            safe->processor.addStemFromFile (file);
        // One refresh for the whole batch, after the last file, instead of one per file.
        safe->refreshAllPanels();
    });
}
