// The editor's file flows: the dialogs they open (answered by a replaced launcher), saving, the unsaved-changes
// prompt before a session is replaced, loading, adding audio, the overwrite question the dialog cannot ask, and
// one save and one load through JUCE's own dialog window driven through its peer.
#include "MenusTestSupport.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
using Flags = juce::FileBrowserComponent::FileChooserFlags;

// Completion results of promptSaveAs, shared with the callback so a late call finds it alive.
struct SaveResults
{
    std::function<void (bool)> callback()
    {
        // The lambda copies the shared pointer, not a reference to this object, so the vector
        // lives as long as either of them.
        return [record = record] (bool saved) { record->push_back (saved); };
    }
    // An empty list means that no answer has come yet. Comparing the whole list with { true } or {
    // false } also catches a callback that runs twice.
    std::vector<bool> values() const { return *record; }
    std::shared_ptr<std::vector<bool>> record = std::make_shared<std::vector<bool>>();
};

// A session file that loads: the processor's own save of its current state with the given volume.
void writeSnapshot (OstrelAudioProcessor& p, const juce::File& file, float volume)
{
    // Saving can move the session to the written file, so the current file and volume are kept and
    // put back. markClean comes last, because it has to take the restored volume as the clean
    // state. Called earlier, it would leave the session dirty and later steps would meet the
    // unsaved-changes prompt.
    const auto keptFile = p.currentSessionFile;
    const float keptVolume = p.masterVolume.load();
    p.masterVolume = volume;
    ASSERT_TRUE (p.saveStateToFile (file));
    p.masterVolume = keptVolume;
    p.currentSessionFile = keptFile;
    p.markClean();
}

// The open dialog window of JUCE's own chooser, or null.
juce::FileChooserDialogBox* findJuceDialog()
{
    // The chooser's window is a top-level desktop component, not a child of the editor, so the
    // search runs over the desktop. Boxes that exist but are not showing are skipped. The caller
    // gets a plain pointer that is valid only while the dialog stays open.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            if (box->isShowing())
                return box;
    return nullptr;
}

// Searches depth first and returns the first match, or null. A child is tested before its own
// descendants and before its later siblings, and the root itself is not tested. An empty matches
// function accepts any component of the type.
template <typename Type>
Type* findChild (juce::Component& root, const std::function<bool (Type&)>& matches = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            if (! matches || matches (*found))
                return found;
        if (auto* deeper = findChild<Type> (*child, matches))
            return deeper;
    }
    return nullptr;
}

// Types a file name into the dialog's name box and presses its action button, all through the dialog's peer.
void typeNameAndConfirm (juce::FileChooserDialogBox& box, const juce::String& name, const juce::String& verb)
{
    // Focus is granted by the window system some time after it is requested, so the request is
    // repeated at each check until the peer reports it. The peer is fetched anew each time because
    // it can be null.
    pumpUntil ([&box]
    {
        auto* peer = box.getPeer();
        if (peer != nullptr && ! peer->isFocused())
            peer->grabFocus();
        return peer != nullptr && peer->isFocused();
    });
    // Takes the first text editor in depth-first order as the name box. The check after typing
    // confirms that the text arrived there.
    auto* nameBox = findChild<juce::TextEditor> (box);
    ASSERT_NE (nameBox, nullptr);
    click (*nameBox, nameBox->getLocalBounds().getCentre().toFloat()); // focusing it selects the whole name
    pumpUntil ([nameBox] { return nameBox->hasKeyboardFocus (false); });
    ASSERT_TRUE (nameBox->hasKeyboardFocus (false));
    // Makes the typed name replace whatever the box holds, whatever selection the click left
    // behind.
    nameBox->selectAll();
    // The character is passed as the text character too, because a text editor inserts that and
    // not the key code. The presses go to the dialog's window, which hands them to the focused
    // name box.
    for (auto c : name)
        pressKey (box, juce::KeyPress ((int) c, {}, c));
    EXPECT_EQ (nameBox->getText(), name);
    auto* action = findChild<juce::TextButton> (box, [&verb] (juce::TextButton& b) { return b.getButtonText() == verb; });
    ASSERT_NE (action, nullptr) << verb;
    // A click on a disabled button does nothing, so wait until the dialog accepts the name.
    pumpUntil ([action] { return action->isEnabled(); });
    click (*action, action->getLocalBounds().getCentre().toFloat());
}

// The editor's dialogs as JUCE's own windows instead of the desktop's dialog program.
struct JuceOwnDialogs
{
    JuceOwnDialogs()
    {
        // fileDialogLauncher returns a reference to a launcher shared by all editors, so this
        // replacement reaches editors created before or after it. The destructor sets it back to
        // null; otherwise later tests would open these windows too.
        OstrelAudioProcessorEditor::fileDialogLauncher() = [] (std::unique_ptr<juce::FileChooser>& chooser,
                                                               const OstrelAudioProcessorEditor::FileDialog& dialog,
                                                               OstrelAudioProcessorEditor::FileDialogDone done)
        {
            // The false selects JUCE's own window, which the test can find on the desktop and
            // drive through its peer.
            OstrelAudioProcessorEditor::launchFileChooser (chooser, dialog, false, std::move (done));
        };
    }
    ~JuceOwnDialogs() { OstrelAudioProcessorEditor::fileDialogLauncher() = nullptr; }
};
} // namespace

TEST (FileFlows, DialogsOpenWithTheirTitlesFoldersPatternsAndModes)
{
    MenuSession m;
    auto& session = m.session;
    auto& dialogs = m.dialogs;
    auto& p = session.processor;
    const auto presets = OstrelAudioProcessor::getPresetsFolder();

    // No factory snapshot behind the session.
    session.editor.promptSaveAs (nullptr);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs.last().dialog.title, "Save Ostrel Snapshot");
    EXPECT_EQ (dialogs.last().dialog.initialFileOrDirectory, presets.getChildFile ("My Ostrel Snapshot.ostrel"));
    EXPECT_EQ (dialogs.last().dialog.patterns, "*.ostrel");
    EXPECT_EQ (dialogs.last().dialog.flags, Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting);

    // With a factory snapshot behind the session, the suggested file name is built from that
    // snapshot's name instead of the general one.
    ASSERT_TRUE (p.loadFactoryPreset (2));
    session.editor.promptSaveAs (nullptr);
    EXPECT_EQ (dialogs.last().dialog.initialFileOrDirectory, presets.getChildFile ("Glacial Horizon (Custom).ostrel"));

    m.ask (session.topBar().onGearMenuRequested, 6);
    EXPECT_EQ (dialogs.last().dialog.title, "Load Ostrel Snapshot");
    EXPECT_EQ (dialogs.last().dialog.initialFileOrDirectory, presets);
    EXPECT_EQ (dialogs.last().dialog.patterns, "*.ostrel");
    EXPECT_EQ (dialogs.last().dialog.flags, Flags::openMode | Flags::canSelectFiles);

    m.ask (session.topBar().onGearMenuRequested, 1);
    EXPECT_EQ (dialogs.last().dialog.title, "Add Audio Stems to Ostrel");
    EXPECT_EQ (dialogs.last().dialog.initialFileOrDirectory, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    EXPECT_EQ (dialogs.last().dialog.patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    // Adding audio is the one request here that allows several files at once.
    EXPECT_EQ (dialogs.last().dialog.flags, Flags::openMode | Flags::canSelectFiles | Flags::canSelectMultipleItems);
    // Two Save As calls and two menu choices make four dialogs, so no request opened a second one.
    EXPECT_EQ (dialogs.size(), 4u);
}

TEST (FileFlows, SaveAsThenCommandSSavesToThatFileWithoutADialog)
{
    // Declared before the session, so the home folder is still there while the editor and
    // processor are being destroyed.
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    ReplacedFileDialogs dialogs;
    auto& p = session.processor;
    auto& bar = session.topBar();
    const auto file = home.dir.getChildFile ("Song.ostrel");

    // Command+S without a session file asks for one.
    p.masterVolume = 0.4f;
    ASSERT_TRUE (pressKey (session.editor, juce::KeyPress ('s', command, 0)));
    ASSERT_EQ (dialogs.size(), 1u);
    dialogs.choose ({ file });
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (p.getCurrentSessionFile(), file);
    EXPECT_EQ (bar.saveFlash, 52);
    EXPECT_FALSE (bar.sessionDirty);

    // Now Command+S writes there at once, and Save As starts at that file.
    bar.saveFlash = 0;
    p.masterVolume = 0.6f;
    // Set by hand, since the held timer will not poll the dirty state. The check after the save
    // then shows that saving itself refreshes the bar.
    bar.sessionDirty = true;
    // Kept to prove that the second save really wrote: the volume went from 0.4 to 0.6, so the
    // bytes must differ.
    const auto before = bytesOf (file);
    ASSERT_TRUE (pressKey (session.editor, juce::KeyPress ('s', command, 0)));
    EXPECT_EQ (dialogs.size(), 1u);
    EXPECT_NE (bytesOf (file), before);
    EXPECT_FALSE (p.isDirty());
    EXPECT_EQ (bar.saveFlash, 52);
    EXPECT_FALSE (bar.sessionDirty);

    ASSERT_TRUE (pressKey (session.editor, juce::KeyPress ('S', command.withFlags (juce::ModifierKeys::shiftModifier), 0)));
    ASSERT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs.last().dialog.initialFileOrDirectory, file);

    // A save that fails shows no confirmation and keeps the session dirty.
    dialogs.cancel();
    bar.saveFlash = 0;
    p.masterVolume = 0.7f;
    // A folder of the same name takes the place of the session file, so the path stays the current
    // one but can no longer be written.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory()); // the processor will not write over a folder
    ASSERT_TRUE (pressKey (session.editor, juce::KeyPress ('s', command, 0)));
    EXPECT_EQ (bar.saveFlash, 0);
    EXPECT_TRUE (p.isDirty());
}

TEST (FileFlows, SaveAsReportsFalseWhenCancelledOrTheEditorWentAndTrueWhenSaved)
{
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    ReplacedFileDialogs dialogs;

    SaveResults cancelled;
    session.editor.promptSaveAs (cancelled.callback());
    dialogs.cancel();
    EXPECT_EQ (cancelled.values(), std::vector<bool> { false });
    EXPECT_TRUE (session.processor.isDirty() || session.processor.getCurrentSessionFile() == juce::File());

    SaveResults saved;
    session.editor.promptSaveAs (saved.callback());
    // The chosen name has no extension, and the save adds .ostrel to it.
    dialogs.choose ({ home.dir.getChildFile ("Kept") });
    EXPECT_EQ (saved.values(), std::vector<bool> { true });
    EXPECT_TRUE (home.dir.getChildFile ("Kept.ostrel").existsAsFile());

    SaveResults gone;
    session.editor.promptSaveAs (gone.callback());
    // The editor goes while its dialog is still unanswered. The late answer must still reach the
    // callback, as false, and must not write the file.
    session.closeEditor();
    dialogs.choose ({ home.dir.getChildFile ("Late.ostrel") });
    EXPECT_EQ (gone.values(), std::vector<bool> { false });
    EXPECT_FALSE (home.dir.getChildFile ("Late.ostrel").exists());
}

TEST (FileFlows, ASaveThatWouldReplaceAnotherFileThanTheChosenOneAsksFirst)
{
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    ReplacedFileDialogs dialogs;
    auto& p = session.processor;
    auto& editor = session.editor;
    const auto take = home.dir.getChildFile ("Take.ostrel");
    const auto takeOne = home.dir.getChildFile ("Take 1.ostrel");
    writeSnapshot (p, take, 0.1f);
    writeSnapshot (p, takeOne, 0.1f);
    const auto original = bytesOf (take);
    // Both files were written with 0.1, so a save that goes through is bound to change their
    // bytes.
    p.masterVolume = 0.9f;

    struct Case
    {
        const char* name;
        juce::File chosen;
        // The file the save really targets: the chosen path with .ostrel as its extension. The
        // question is expected only when this differs from the chosen file and already exists.
        juce::File written;
        int button; // -1: no prompt expected; 3: Escape
        bool saved;
    };
    const Case cases[] = {
        { "Don't Replace", home.dir.getChildFile ("Take"), take, 1, false },
        { "Cancel", home.dir.getChildFile ("Take"), take, 2, false },
        { "Escape", home.dir.getChildFile ("Take"), take, 3, false },
        { "Replace", home.dir.getChildFile ("Take"), take, 0, true },
        { "another extension is replaced, so Take 1.5 writes Take 1.ostrel", home.dir.getChildFile ("Take 1.5"), takeOne, 0, true },
        { "the chosen file itself: the dialog asked already", take, take, -1, true },
        { "nothing there yet", home.dir.getChildFile ("Fresh"), home.dir.getChildFile ("Fresh.ostrel"), -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.written.existsAsFile())
        {
            // Puts the starting bytes back, so an earlier row that replaced the file does not
            // affect this one. Take 1.ostrel gets the bytes of Take.ostrel, which serves as well
            // for detecting a write.
            ASSERT_TRUE (c.written.replaceWithData (original.getData(), original.getSize()));
        }
        const auto before = bytesOf (c.written);
        SaveResults results;
        editor.promptSaveAs (results.callback());
        dialogs.choose ({ c.chosen });

        auto* prompt = shownPrompt (editor);
        if (c.button < 0)
        {
            EXPECT_EQ (prompt, nullptr);
        }
        else
        {
            ASSERT_NE (prompt, nullptr);
            EXPECT_EQ (prompt->title, "Replace Snapshot?");
            EXPECT_TRUE (prompt->message.contains ("\"" + c.written.getFileName() + "\"")) << prompt->message;
            EXPECT_TRUE (results.values().empty()); // nothing decided while it asks
            if (c.button == 3)
            {
                // The prompt takes Escape as a key press, and its answer arrives through a
                // message, hence the pump before the results are read.
                pressKey (*prompt, juce::KeyPress (juce::KeyPress::escapeKey));
                pump();
            }
            else
            {
                answerPrompt (editor, c.button);
            }
        }
        EXPECT_EQ (results.values(), std::vector<bool> { c.saved });
        // Compares two truth values: the bytes must change exactly when the row expects a save. A
        // refused replacement has to leave the old file as it was.
        EXPECT_EQ (bytesOf (c.written) != before, c.saved);
        // Concerns only choices without any extension, such as Take. Choices like Take 1.5 or
        // Take.ostrel pass because their extension is not empty.
        EXPECT_FALSE (c.chosen.getFileExtension().isEmpty() && c.chosen.exists()); // no extension-less twin
        if (c.saved)
        {
            EXPECT_EQ (p.getCurrentSessionFile(), c.written);
        }
        p.masterVolume = p.masterVolume.load() + 0.01f; // a change, so the next save writes other bytes
    }
}

TEST (FileFlows, UnsavedChangesAreAskedAboutBeforeTheSessionIsReplaced)
{
    ScopedHome home;
    EditorSession session (1);
    session.holdTimer();
    ReplacedFileDialogs dialogs;
    auto& p = session.processor;
    auto& editor = session.editor;
    auto& bar = session.topBar();
    // Aims at the next-snapshot arrow, 8 px inside the right end of the centre strip. The height
    // of 26 is the middle of the 52 px top bar.
    const juce::Point<float> next { bar.getCentreStripBounds().getRight() - 8.0f, 26.0f };
    ASSERT_TRUE (p.loadFactoryPreset (4));

    // Clean: the step runs at once.
    click (bar, next);
    EXPECT_EQ (shownPrompt (editor), nullptr);
    EXPECT_EQ (p.factoryPresetIdx, 5);

    // Dirty: the prompt names the snapshot.
    p.masterVolume = 0.3f;
    click (bar, next);
    auto* prompt = shownPrompt (editor);
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->title, "Unsaved Changes");
    EXPECT_EQ (prompt->message, "Save changes to \"" + p.getCurrentPresetName() + "\" first?");
    EXPECT_EQ (prompt->button1, "Save");
    EXPECT_EQ (prompt->button2, "Don't Save");
    EXPECT_EQ (prompt->button3, "Cancel");

    // Cancel, then Escape: nothing.
    answerPrompt (editor, 2);
    EXPECT_EQ (p.factoryPresetIdx, 5);
    click (bar, next);
    ASSERT_NE (shownPrompt (editor), nullptr);
    pressKey (*shownPrompt (editor), juce::KeyPress (juce::KeyPress::escapeKey));
    pump();
    EXPECT_EQ (shownPrompt (editor), nullptr);
    EXPECT_EQ (p.factoryPresetIdx, 5);
    // Neither way of backing out may save or reset anything, so the change is still there for the
    // next attempt.
    EXPECT_TRUE (p.isDirty());

    // Save, then a cancelled save dialog: nothing loads.
    click (bar, next);
    // Button 0 is Save. The session has no file of its own yet, so saving opens the Save As
    // dialog, and the waiting step depends on its result.
    answerPrompt (editor, 0);
    ASSERT_EQ (dialogs.size(), 1u);
    dialogs.cancel();
    EXPECT_EQ (p.factoryPresetIdx, 5);
    EXPECT_TRUE (p.isDirty());

    // Save into a file: saved first, then the step runs (from that file, to the first factory snapshot).
    click (bar, next);
    answerPrompt (editor, 0);
    ASSERT_EQ (dialogs.size(), 2u);
    const auto file = home.dir.getChildFile ("Before Step.ostrel");
    dialogs.choose ({ file });
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (p.factoryPresetIdx, 0);

    // Don't Save: the step runs without saving.
    p.masterVolume = 0.3f;
    click (bar, next);
    answerPrompt (editor, 1);
    EXPECT_EQ (p.factoryPresetIdx, 1);
    // Still two, so Don't Save went ahead without asking for a file.
    EXPECT_EQ (dialogs.size(), 2u);
}

TEST (FileFlows, ClosingTheEditorWhileThePromptAsksNeverRunsTheLoad)
{
    EditorSession session (1);
    session.holdTimer();
    auto& p = session.processor;
    ASSERT_TRUE (p.loadFactoryPreset (4));
    p.masterVolume = 0.3f;
    // Calls the top bar's callback directly instead of clicking the arrow. The volume change makes
    // the session dirty, so the prompt opens and the step to snapshot 5 waits for it.
    session.topBar().onNextSnapshot();
    ASSERT_NE (shownPrompt (session.editor), nullptr);
    session.closeEditor();
    // Gives a late answer from the destroyed prompt time to arrive. If it ran the step, the index
    // would no longer be 4.
    pump (50);
    EXPECT_EQ (p.factoryPresetIdx, 4);
}

TEST (FileFlows, LoadingASnapshotFile)
{
    MenuSession m;
    auto& session = m.session;
    auto& p = session.processor;
    const auto& home = m.home;
    const auto good = home.dir.getChildFile ("Good.ostrel");
    // The helper restores the old volume and marks the session clean. So 0.42 can only come back
    // through a load, and no unsaved-changes prompt stands in the way of the first request.
    writeSnapshot (p, good, 0.42f);
    const auto broken = home.dir.getChildFile ("Broken.ostrel");
    ASSERT_TRUE (broken.replaceWithText ("not a session"));

    const auto load = [&] (const juce::Array<juce::File>& chosen)
    {
        m.ask (session.topBar().onSessionMenuRequested, 10);
        m.dialogs.choose (chosen);
    };
    // Four choices that must leave the session alone: nothing chosen, a file that does not exist,
    // a text that is no session, and a folder.
    for (const auto& chosen : { juce::Array<juce::File>(), juce::Array<juce::File> { home.dir.getChildFile ("Missing.ostrel") },
                                juce::Array<juce::File> { broken }, juce::Array<juce::File> { home.dir } })
    {
        load (chosen);
        EXPECT_NE (p.masterVolume.load(), 0.42f);
        EXPECT_NE (p.getCurrentSessionFile(), good);
    }
    // A good file loads, and the panels are brought up to date at once (the timer is held).
    session.topBar().sessionDirty = true;
    load ({ good });
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.42f);
    EXPECT_EQ (p.getCurrentSessionFile(), good);
    // The flag was forced to true before the load, so false shows that loading refreshed the bar
    // without a tick.
    EXPECT_FALSE (session.topBar().sessionDirty);
}

TEST (FileFlows, AddingThreeFilesOfWhichOneIsUnreadableAddsTheOtherTwoAtOnce)
{
    EditorSession session (1);
    session.holdTimer();
    ReplacedFileDialogs dialogs;
    auto& p = session.processor;
    const auto a = session.writeStem ("added-a.wav", 330.0);
    const auto b = session.writeStem ("added-b.wav", 440.0);
    // Has the extension of an audio file but holds plain text, so it gets past a name filter and
    // fails only when it is read.
    const auto junk = a.getSiblingFile ("added-junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("this is no audio"));

    // The stem list's add button asks for the files.
    auto& list = session.stemList();
    click (list, list.getAddBounds().getCentre());
    ASSERT_EQ (dialogs.size(), 1u);
    dialogs.choose ({ a, junk, b });
    // One stem at the start plus two readable files makes three. The unreadable one in the middle
    // leaves no gap, so a and b take the indices 1 and 2 in the order chosen.
    ASSERT_EQ (p.getNumStems(), 3);
    EXPECT_EQ (p.getStem (1)->sourceFile, a);
    EXPECT_EQ (p.getStem (2)->sourceFile, b);
    // Refreshed without waiting for the timer: the top bar already knows the session changed.
    EXPECT_TRUE (session.topBar().sessionDirty);

    // Nothing chosen: nothing added.
    session.stemList().onAddAudioRequested();
    dialogs.cancel();
    EXPECT_EQ (p.getNumStems(), 3);
}

TEST (FileFlows, ANewDialogReplacesTheOpenOne)
{
    ScopedHome home;
    JuceOwnDialogs juceDialogs;
    EditorSession session (1);
    SaveResults first;
    session.editor.promptSaveAs (first.callback());
    ASSERT_TRUE (pumpUntil ([] { return findJuceDialog() != nullptr; }));
    auto* firstBox = findJuceDialog();
    // A SafePointer turns null when its component is deleted, so it can be tested after the dialog
    // has gone. The raw firstBox must not be used by then.
    juce::Component::SafePointer<juce::Component> firstWindow (firstBox);

    session.editor.promptSaveAs (nullptr);
    pump (50);
    EXPECT_EQ (firstWindow, nullptr);    // the first dialog went with its chooser
    EXPECT_TRUE (first.values().empty()); // and never answers
    EXPECT_NE (findJuceDialog(), nullptr);
    session.closeEditor();                // closing the editor closes the second one
    pump (50);
    EXPECT_EQ (findJuceDialog(), nullptr);
}

TEST (FileFlows, SaveAndLoadThroughJucesOwnDialogWindow)
{
    ScopedHome home;
    JuceOwnDialogs juceDialogs;
    EditorSession session (1);
    MenuCapture menus;
    HeaderMenuResults results;
    auto& p = session.processor;
    const auto presets = OstrelAudioProcessor::getPresetsFolder();

    p.masterVolume = 0.33f;
    SaveResults saved;
    session.editor.promptSaveAs (saved.callback());
    ASSERT_TRUE (pumpUntil ([] { return findJuceDialog() != nullptr; }));
    // Only a name is typed, so the file lands in the folder where the dialog opens, the presets
    // folder, and the save adds the extension.
    typeNameAndConfirm (*findJuceDialog(), "Via Dialog", "Save");
    // The dialog answers through messages after the click, so the test waits for the callback
    // before it looks at the file.
    ASSERT_TRUE (pumpUntil ([&saved] { return ! saved.values().empty(); }));
    EXPECT_EQ (saved.values(), std::vector<bool> { true });
    const auto file = presets.getChildFile ("Via Dialog.ostrel");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (p.getCurrentSessionFile(), file);
    EXPECT_EQ (findJuceDialog(), nullptr);

    p.newSession();
    // Proves that the new session dropped the saved volume, so the 0.33 at the end has to come
    // from the file.
    ASSERT_NE (p.masterVolume.load(), 0.33f);
    requestMenu (session.topBar().onGearMenuRequested);
    // Item 6 of the gear menu is the load command, which opens the second dialog.
    results.answer (6);
    ASSERT_TRUE (pumpUntil ([] { return findJuceDialog() != nullptr; }));
    typeNameAndConfirm (*findJuceDialog(), "Via Dialog.ostrel", "Open");
    // Loading has no completion callback here, so the test waits for the processor to take the
    // file as its session file.
    ASSERT_TRUE (pumpUntil ([&p, &file] { return p.getCurrentSessionFile() == file; }));
    EXPECT_FLOAT_EQ (p.masterVolume.load(), 0.33f);
}
} // namespace ostrel::test
