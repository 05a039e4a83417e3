// Quitting the standalone program: at once over a clean session, otherwise only after the unsaved-changes prompt
// was answered with a save or with "Don't Save". Close requests come as the window system sends them, answers
// as clicks and keys through the window's peer.
#include "ShellTestSupport.h"

#include "../editor/EditorTestSupport.h"
#include "editor/theme/PopupMenus.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
using theme::OstrelWarningModalOverlay;

// The program over a changed session: one saved as a.ostrel before the change, or one that has no file.
struct DirtySession
{
    enum class File
    {
        saved,
        none
    };

    explicit DirtySession (File kind = File::saved)
    {
        auto& p = run.processor();
        if (kind == File::saved)
        {
            // ADD_FAILURE is used because the ASSERT_ macros return from the function, which a
            // constructor does not allow.
            if (! p.saveStateToFile (file))
                ADD_FAILURE() << "could not save " << file.getFullPathName();
            // Kept so that a test can tell a new save from the file as it was before the change.
            savedBytes = bytesOf (file);
        }
        else
        {
            // The session then has no file, and savedBytes stays empty.
            p.newSession();
        }
        // Comes after the save or the new session, so that the state differs from what was just
        // stored.
        p.masterVolume = 0.5f;
        if (! p.isDirty())
            ADD_FAILURE() << "the change did not make the session dirty";
    }

    // Asks to close the window; the one prompt that shows, or null.
    OstrelWarningModalOverlay* closeAndGetPrompt()
    {
        requestClose (run.window(), [this] { return ! promptsIn (run.window()).empty(); });
        const auto prompts = promptsIn (run.window());
        // Two prompts give null just as none does, so a duplicate fails the caller's null check
        // too.
        return prompts.size() == 1 ? prompts.front() : nullptr;
    }

    // Order matters: the home exists before the program starts, and file is built from folder. On
    // destruction the program goes first, while both folders' objects still exist.
    ShellHome home;
    TempFolder folder;
    juce::File file = folder.dir.getChildFile ("a.ostrel");
    ShellRun run;
    juce::MemoryBlock savedBytes;
};

// The index counts from 0 in the order Save, Don't Save, Cancel.
juce::Point<float> buttonCentre (const OstrelWarningModalOverlay& prompt, int index)
{
    return prompt.getButtonBounds (index).getCentre();
}

// The dialog JUCE shows for a file chooser when no native one is used, or null.
juce::FileChooserDialogBox* shownFileDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    // Searches only top-level windows and passes over a dialog that exists but is not showing.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isShowing())
            return box;
    return nullptr;
}

// Searches depth first and returns the first match: a child is tested before its own children, and
// the root itself is never tested. Without a test function, any component of type T is accepted.
template <typename T>
T* findChild (juce::Component& root, const std::function<bool (T&)>& test = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && (test == nullptr || test (*t)))
            return t;
        if (auto* t = findChild<T> (*child, test))
            return t;
    }
    return nullptr;
}

juce::Button* dialogButton (juce::Component& dialog, const juce::String& text)
{
    // The label must match exactly, and a missing button gives null.
    return findChild<juce::TextButton> (dialog, [&text] (juce::TextButton& b) { return b.getButtonText() == text; });
}
} // namespace

TEST (QuitFlow, CleanSessionQuitsAtOnce)
{
    ShellHome home;
    ShellRun run;
    ASSERT_FALSE (run.processor().isDirty());
    // The awaited condition is the stop message itself, so the quit has to come without any answer
    // being given.
    EXPECT_TRUE (requestClose (run.window(), [] { return stopMessageSent(); }));
    EXPECT_TRUE (promptsIn (run.window()).empty());
}

TEST (QuitFlow, DirtySessionAsksOnceWithTheSessionsName)
{
    DirtySession s;
    auto* prompt = s.closeAndGetPrompt();
    ASSERT_NE (prompt, nullptr);
    // With an active editor the prompt belongs to it; two later tests cover the places used when
    // there is none.
    EXPECT_EQ (prompt->getParentComponent(), s.run.editor());
    EXPECT_EQ (prompt->title, "Unsaved Changes in Silt Harbor");
    // The session is named after its file without the extension, so a.ostrel appears as "a".
    EXPECT_EQ (prompt->message, "Save changes to \"a\" before quitting?");
    EXPECT_EQ (prompt->button1, "Save");
    EXPECT_EQ (prompt->button2, "Don't Save");
    EXPECT_EQ (prompt->button3, "Cancel");
    EXPECT_FALSE (stopMessageSent());

    // More requests while it is open, from the window and from the system, show no second prompt.
    requestClose (s.run.window());
    s.run.app().systemRequestedQuit();
    // A second prompt could arrive late, so messages run for a while before the count is checked.
    pump (50);
    EXPECT_EQ (promptsIn (s.run.window()).size(), 1u);
    EXPECT_FALSE (stopMessageSent());
}

TEST (QuitFlow, SystemQuitRequestAsksToo)
{
    DirtySession s;
    s.run.app().systemRequestedQuit();
    ASSERT_TRUE (pumpUntil ([&s] { return promptsIn (s.run.window()).size() == 1; }));
    EXPECT_FALSE (stopMessageSent());
}

TEST (QuitFlow, Answers)
{
    enum class Answer
    {
        saveButton,
        returnKey,
        dontSaveButton,
        cancelButton,
        escapeKey,
        clickOutside
    };
    // The two flags are separate because "Don't Save" quits without saving. A case that does not
    // quit must leave the file alone as well.
    struct Case
    {
        const char* what;
        Answer answer;
        bool saves;
        bool quits;
    };
    const Case cases[] = {
        { "Save", Answer::saveButton, true, true },
        { "Return", Answer::returnKey, true, true },
        { "Don't Save", Answer::dontSaveButton, false, true },
        { "Cancel", Answer::cancelButton, false, false },
        { "Escape", Answer::escapeKey, false, false },
        { "a click outside the panel", Answer::clickOutside, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new program and session for each case, so that one answer cannot affect the next.
        DirtySession s;
        auto* prompt = s.closeAndGetPrompt();
        ASSERT_NE (prompt, nullptr);
        switch (c.answer)
        {
            case Answer::saveButton: click (*prompt, buttonCentre (*prompt, 0)); break;
            case Answer::dontSaveButton: click (*prompt, buttonCentre (*prompt, 1)); break;
            case Answer::cancelButton: click (*prompt, buttonCentre (*prompt, 2)); break;
            case Answer::returnKey: pressKey (*prompt, juce::KeyPress (juce::KeyPress::returnKey)); break;
            case Answer::escapeKey: pressKey (*prompt, juce::KeyPress (juce::KeyPress::escapeKey)); break;
            // A point near the prompt's top left corner, taken to lie outside the panel in it.
            case Answer::clickOutside: click (*prompt, { 5.0f, 5.0f }); break;
        }

        // A quit can be waited for, but its absence can only be shown by letting messages run for
        // a fixed time.
        if (c.quits)
            EXPECT_TRUE (pumpUntil ([] { return stopMessageSent(); }));
        else
            pump (100);
        EXPECT_EQ (stopMessageSent(), c.quits);
        EXPECT_TRUE (promptsIn (s.run.window()).empty());

        auto& p = s.run.processor();
        if (c.saves)
        {
            // Equality with the present state shows that the save is complete; the difference from
            // savedBytes shows that the file was really rewritten.
            EXPECT_EQ (bytesOf (s.file), stateOf (p));
            EXPECT_NE (bytesOf (s.file), s.savedBytes);
            EXPECT_FALSE (p.isDirty());
        }
        else
        {
            // Quitting without saving leaves both the file and the dirty flag as they were, the
            // same as cancelling does.
            EXPECT_EQ (bytesOf (s.file), s.savedBytes);
            EXPECT_TRUE (p.isDirty());
        }

        if (! c.quits)
        {
            // Still running, and the next request asks again.
            EXPECT_NE (s.closeAndGetPrompt(), nullptr);
        }
    }
}

TEST (QuitFlow, FailedSaveKeepsTheProgramRunning)
{
    DirtySession s;
    // The file's folder is now a file: nothing can be written there, whoever runs the test.
    ASSERT_TRUE (s.folder.dir.deleteRecursively());
    // Done only after DirtySession has been built, because its constructor needs to save into this
    // folder.
    ASSERT_TRUE (s.folder.dir.replaceWithText ("in the way"));

    auto* prompt = s.closeAndGetPrompt();
    ASSERT_NE (prompt, nullptr);
    click (*prompt, buttonCentre (*prompt, 0));
    pump (100);
    // A save that fails must not end in a quit, and the session has to stay dirty so that the next
    // request asks again.
    EXPECT_FALSE (stopMessageSent());
    EXPECT_TRUE (s.run.processor().isDirty());
    EXPECT_NE (s.closeAndGetPrompt(), nullptr) << "quitting is still possible";
    // The path now holds a plain file instead of the folder, so the test removes it itself.
    s.folder.dir.deleteFile();
}

TEST (QuitFlow, WithoutAFileSaveOpensTheEditorsSaveAsDialog)
{
    // The button is the one pressed in the file dialog; the prompt itself is answered with Save in
    // both cases.
    struct Case
    {
        const char* button;
        bool quits;
    };
    for (const auto& c : { Case { "Cancel", false }, Case { "Save", true } })
    {
        SCOPED_TRACE (c.button);
        DirtySession s (DirtySession::File::none);
        auto& p = s.run.processor();
        // An empty juce::File means that the session has no file, which is what makes Save open a
        // dialog.
        ASSERT_EQ (p.getCurrentSessionFile(), juce::File());
        auto* prompt = s.closeAndGetPrompt();
        ASSERT_NE (prompt, nullptr);
        click (*prompt, buttonCentre (*prompt, 0));

        ASSERT_TRUE (pumpUntil ([] { return shownFileDialog() != nullptr; }));
        auto* dialog = shownFileDialog();
        EXPECT_EQ (dialog->getName(), "Save Ostrel Snapshot") << "the editor's own dialog";
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        // Read before the click, because the browser goes away with the dialog.
        const auto target = browser->getSelectedFile (0);

        auto* button = dialogButton (*dialog, c.button);
        ASSERT_NE (button, nullptr);
        click (*button, button->getLocalBounds().getCentre().toFloat());
        if (c.quits)
        {
            ASSERT_TRUE (pumpUntil ([] { return stopMessageSent(); }));
            EXPECT_EQ (p.getCurrentSessionFile(), target);
            EXPECT_EQ (bytesOf (target), stateOf (p));
            EXPECT_FALSE (p.isDirty());
        }
        else
        {
            // Waits for the dialog to close first and then lets messages run, so that a quit
            // wrongly following the cancel would still be seen.
            ASSERT_TRUE (pumpUntil ([] { return shownFileDialog() == nullptr; }));
            pump (100);
            EXPECT_FALSE (stopMessageSent());
            EXPECT_TRUE (p.isDirty());
            // The suggested name must not leave a file behind when the dialog is cancelled.
            EXPECT_FALSE (target.exists());
        }
    }
}

TEST (QuitFlow, WithoutAnEditorTheShellsOwnSaveDialogSavesAndQuits)
{
    DirtySession s (DirtySession::File::none);
    auto& p = s.run.processor();
    // The processor no longer names an editor (as while one is being replaced): the prompt goes onto the window's
    // content and the save dialog is the shell's own.
    p.editorBeingDeleted (s.run.editor());
    // Without this the test could go through the editor's own dialog again and prove nothing new.
    ASSERT_EQ (p.getActiveEditor(), nullptr);

    auto* prompt = s.closeAndGetPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getParentComponent(), s.run.window().getContentComponent());
    click (*prompt, buttonCentre (*prompt, 0));

    ASSERT_TRUE (pumpUntil ([] { return shownFileDialog() != nullptr; }));
    auto* dialog = shownFileDialog();
    EXPECT_EQ (dialog->getName(), "Save Silt Harbor Snapshot");
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    // Written out here instead of being read from the browser, so the suggested folder and name
    // are checked too.
    const auto target = OstrelAudioProcessor::getPresetsFolder().getChildFile ("My Silt Harbor Snapshot.ostrel");
    EXPECT_EQ (browser->getSelectedFile (0), target);
    EXPECT_TRUE (browser->isSaveMode());

    auto* save = dialogButton (*dialog, "Save");
    ASSERT_NE (save, nullptr);
    click (*save, save->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (pumpUntil ([] { return stopMessageSent(); }));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (bytesOf (target), stateOf (p));
    // The file just saved must also become the session's current file.
    EXPECT_EQ (p.getCurrentSessionFile(), target);
}

TEST (QuitFlow, WithoutWindowContentThePromptStillShowsAndQuittingIsNeverLocked)
{
    DirtySession s;
    // With neither editor nor content to hold it, the prompt has to go onto the window itself, as
    // the parent check below confirms.
    s.run.window().clearContentComponent();

    // Escape is used twice to show that a cancelled request leaves the way open for another; the
    // third request then quits through "Don't Save".
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("request " + juce::String (round + 1));
        requestClose (s.run.window(), [&s] { return ! promptsIn (s.run.window()).empty(); });
        auto prompts = promptsIn (s.run.window());
        ASSERT_EQ (prompts.size(), 1u);
        EXPECT_EQ (prompts.front()->getParentComponent(), &s.run.window());
        pressKey (*prompts.front(), juce::KeyPress (juce::KeyPress::escapeKey));
        pump (100);
        EXPECT_FALSE (stopMessageSent());
    }
    requestClose (s.run.window(), [&s] { return ! promptsIn (s.run.window()).empty(); });
    auto prompts = promptsIn (s.run.window());
    ASSERT_EQ (prompts.size(), 1u);
    click (*prompts.front(), buttonCentre (*prompts.front(), 1));
    EXPECT_TRUE (pumpUntil ([] { return stopMessageSent(); }));
}

TEST (QuitFlow, OpenMenuIsClosedAndTheQuitFollows80msLater)
{
    ShellHome home;
    ShellRun run;
    auto* editor = run.editor();
    ASSERT_NE (editor, nullptr);

    // Created before the menu is shown, since the later waits ask it whether the last menu is
    // open.
    MenuCapture menus;
    juce::PopupMenu menu;
    menu.addItem (1, "One");
    menu.addItem (2, "Two");
    theme::showOstrelPopupMenu (menu, editor, editor->getScreenBounds().withSize (40, 20), "quitTestMenu", [] (int) {});
    // The menu must really be open before the request, or the quit would take the ordinary path
    // without a delay.
    ASSERT_TRUE (pumpUntil ([&menus] { return menus.lastIsOpen(); }));

    // Taken before the request, so a slow machine can only lengthen the measured time. The limit
    // of 75 leaves 5 ms of tolerance below the 80 ms delay.
    const auto requested = juce::Time::getMillisecondCounterHiRes();
        requestClose (run.window(), [&menus] { return ! menus.lastIsOpen(); });
    EXPECT_FALSE (menus.lastIsOpen());
    ASSERT_TRUE (pumpUntil ([] { return stopMessageSent(); }));
    // Whatever the machine's load, the stop cannot come before the one-shot delay.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - requested, 75.0);
}

TEST (QuitFlow, RequestsOnceQuittingHasStartedDoNothing)
{
    ShellHome home;
    ShellRun run;
    ASSERT_TRUE (requestClose (run.window(), [] { return stopMessageSent(); }));
    // Removes the first quit's message, so that any stop seen later must come from the repeated
    // requests.
    clearStopMessage();

    run.processor().masterVolume = 0.5f; // even a session changed meanwhile
    requestClose (run.window());
    run.app().systemRequestedQuit();
    // The third way in, after the window and the system; all three must be ignored once quitting
    // has begun.
    run.app().requestQuitWithUnsavedCheck();
    pump (100);
    EXPECT_FALSE (stopMessageSent());
    // The session is changed by now, so a prompt would show if the requests were still handled.
    EXPECT_TRUE (promptsIn (run.window()).empty());
}
} // namespace ostrel::test
