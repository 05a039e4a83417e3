// The track options menu: its items under each condition, what each does, and that the menu and the replace
// chooser act on the stem they were opened for, wherever it has moved since.
#include "StemListTestSupport.h"

#include "editor/panels/popovers/TrackRenamePopover.h"
#include "update/DesktopOpener.h"

#include <cstdlib>

namespace ostrel::test
{
namespace
{
// The menu as lines: "[name]" for the section header, "id text" for items ("(off)" when disabled), "--" for
// separators.
std::vector<juce::String> describe (const juce::PopupMenu& menu)
{
    std::vector<juce::String> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators and headers are sorted out before the id is printed, so only real items
        // appear with a number. A disabled paste reads "2 Paste All Modules onto stem-1.wav
        // (off)".
        if (item.isSeparator)
            lines.push_back ("--");
        else if (item.isSectionHeader)
            lines.push_back ("[" + item.text + "]");
        else
            lines.push_back (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (off)"));
    }
    return lines;
}

// Opens row's menu through its options button (right clicks and the button share one menu).
void openMenu (StemListPanel& list, int row)
{
    // The options button sits at the right end of the row, so its position is measured from the
    // rows' current width.
    auto& rows = list.rows;
    click (rows, { (float) rows.getWidth() - 12.0f, rowCentre (row) });
    pump();
}

// Also called between a case's preparation and its check, so that a menu opened by the preparation
// is gone before the one under test appears.
void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    theme::getPopupMenuState() = {};
}

// Chooses an item of the row's menu through the menu window and waits for its result.
void chooseFromMenu (StemListPanel& list, MenuCapture& menus, int row, int itemId)
{
    // Needs a MenuCapture that already exists when the menu opens. A failed ASSERT leaves only
    // this helper, not the calling test, so the caller's own checks still run.
    openMenu (list, row);
    ASSERT_FALSE (menus.empty());
    ASSERT_TRUE (menus.choose (itemId));
    // The choice takes effect after the menu window has closed, through the message loop. Waiting
    // for the close and then pumping a little longer lets the item's action finish before the
    // caller looks at the result.
    pumpUntil ([&] { return ! menus.lastIsOpen(); });
    pump (20);
}
} // namespace

TEST (StemListMenu, ItemsFollowNamesStemCountTheRackClipboardAndTheFile)
{
    struct Case
    {
        const char* name;
        int stems;
        std::function<void (OstrelAudioProcessor&, StemListPanel&, MenuCapture&)> setUp;
        std::vector<juce::String> expected;
    };
    // The lists fix order, ids and enabled state together. Item 12 appears only with a custom name
    // and item 3 only with more than one stem, while paste and reveal stay in the menu and are
    // merely disabled. The third case copies from row 1 and inspects row 0, so the source name in
    // brackets differs from the target's name.
    const Case cases[] = {
        { "one stem: no reset, paste off, no apply to all", 1, nullptr,
          { "[stem-1.wav]", "10 Duplicate Track", "11 Rename Track...", "13 Replace Audio File...",
            "14 Reveal Audio File in Explorer", "--", "1 Copy All Modules from stem-1.wav",
            "2 Paste All Modules onto stem-1.wav (off)", "--", "99 Remove Track" } },
        { "a custom name brings the reset; two stems bring apply to all", 2,
          [] (OstrelAudioProcessor& p, StemListPanel&, MenuCapture&) { p.getStem (0)->setCustomName ("Lead"); },
          { "[Lead]", "10 Duplicate Track", "11 Rename Track...", "12 Reset Track Name", "13 Replace Audio File...",
            "14 Reveal Audio File in Explorer", "--", "1 Copy All Modules from Lead",
            "2 Paste All Modules onto Lead (off)", "3 Apply Lead's Modules to ALL Tracks", "--", "99 Remove Track" } },
        { "after a copy, paste names its source", 2,
          [] (OstrelAudioProcessor&, StemListPanel& list, MenuCapture& menus) { chooseFromMenu (list, menus, 1, 1); },
          { "[stem-1.wav]", "10 Duplicate Track", "11 Rename Track...", "13 Replace Audio File...",
            "14 Reveal Audio File in Explorer", "--", "1 Copy All Modules from stem-1.wav",
            "2 Paste All Modules onto stem-1.wav (stem-2.wav)", "3 Apply stem-1.wav's Modules to ALL Tracks", "--",
            "99 Remove Track" } },
        { "a file that went cannot be revealed", 1,
          [] (OstrelAudioProcessor& p, StemListPanel&, MenuCapture&) { ASSERT_TRUE (p.getStem (0)->sourceFile.deleteFile()); },
          { "[stem-1.wav]", "10 Duplicate Track", "11 Rename Track...", "13 Replace Audio File...",
            "14 Reveal Audio File in Explorer (off)", "--", "1 Copy All Modules from stem-1.wav",
            "2 Paste All Modules onto stem-1.wav (off)", "--", "99 Remove Track" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new session for each case keeps custom names, the rack clipboard and deleted files
        // from reaching the next one.
        EditorSession session (c.stems);
        session.holdTimer();
        auto& list = session.stemList();
        MenuCapture menus;
        if (c.setUp)
            c.setUp (session.processor, list, menus);
        // The copy case has used a menu of its own by now. Closing leftovers makes last() refer to
        // the menu opened below.
        closeMenus();
        openMenu (list, 0);
        ASSERT_FALSE (menus.empty());
        // The menu id ends in the row index, 0 here.
        EXPECT_EQ (menus.last().menuId, "stemOpts_0");
        EXPECT_EQ (describe (menus.last().menu), c.expected);
        closeMenus();
    }
}

TEST (StemListMenu, EachItemActsOnItsRow)
{
    struct Case
    {
        const char* name;
        int item;
        std::function<void (EditorSession&)> before;
        std::function<void (EditorSession&, StemSlot* original)> check;
        // Expected number of selection callbacks. Copy and reveal change nothing in the list and
        // expect none; the others expect exactly one.
        int selectionChanges;
    };
    // Filled by the opener override in the loop and read by the last case's check, which captures
    // it by reference. It therefore has to be declared before the table.
    std::vector<juce::String> revealed;
    // All items are chosen on row 1 of three, so neighbours on both sides can show a wrong index.
    // Paste, for example, takes loop mode 4 from row 0, expects it on row 1 and checks that row 2
    // did not get it.
    const Case cases[] = {
        { "duplicate inserts a copy behind it and selects it", 10, nullptr,
          [] (EditorSession& s, StemSlot* original)
          {
              auto& p = s.processor;
              ASSERT_EQ (p.getNumStems(), 4);
              EXPECT_EQ (p.getStem (1).get(), original);
              EXPECT_EQ (p.getStem (2)->sampleBuffer, original->sampleBuffer);
              EXPECT_EQ (p.selectedStemIndex.load(), 2);
              // The rows component grows with its content but never below the viewport: four rows
              // need 4 * 46 + 6 = 190 px.
              EXPECT_EQ (s.stemList().rows.getHeight(), std::max (s.stemList().viewport.getHeight(), 4 * 46 + 6));
          },
          1 },
        { "reset name drops the custom name", 12,
          [] (EditorSession& s) { s.processor.getStem (1)->setCustomName ("Lead"); },
          [] (EditorSession&, StemSlot* original)
          {
              EXPECT_FALSE (original->hasCustomName());
              EXPECT_EQ (original->getDisplayName(), "stem-2.wav");
          },
          1 },
        { "remove takes the row out", 99, nullptr,
          [] (EditorSession& s, StemSlot* original)
          {
              EXPECT_EQ (s.processor.getNumStems(), 2);
              for (auto* stem : stemOrder (s.processor))
                  EXPECT_NE (stem, original);
          },
          1 },
        { "copy takes the row's rack and name", 1,
          [] (EditorSession& s) { s.processor.getStem (1)->loopMode = 3; },
          [] (EditorSession& s, StemSlot*)
          {
              EXPECT_TRUE (s.processor.rackClipboard.isValid());
              EXPECT_EQ (s.processor.rackClipboardSourceName, "stem-2.wav");
          },
          0 },
        { "paste puts the copied rack onto the row", 2,
          [] (EditorSession& s)
          {
              s.processor.getStem (0)->loopMode = 4;
              s.processor.copyTrackRackToClipboard (0);
          },
          [] (EditorSession& s, StemSlot* original)
          {
              EXPECT_EQ (original->loopMode.load(), 4);
              EXPECT_NE (s.processor.getStem (2)->loopMode.load(), 4);
          },
          1 },
        { "apply to all copies the row's rack onto every track", 3,
          [] (EditorSession& s) { s.processor.getStem (1)->loopMode = 2; },
          [] (EditorSession& s, StemSlot*)
          {
              for (int i = 0; i < 3; ++i)
                  EXPECT_EQ (s.processor.getStem (i)->loopMode.load(), 2) << i;
          },
          1 },
        { "reveal hands the file to the desktop opener", 14, nullptr,
          [&revealed] (EditorSession&, StemSlot* original)
          {
              EXPECT_EQ (revealed, std::vector<juce::String> { original->sourceFile.getFullPathName() });
          },
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        revealed.clear();
        // Takes the place of the desktop opener for this case: it records the path and returns
        // true to report success.
        ScopedDesktopOpenerOverride opener ([&revealed] (const juce::String& target)
        {
            revealed.push_back (target);
            return true;
        });
        EditorSession session (3);
        session.holdTimer();
        auto& list = session.stemList();
        CallCounter selection;
        // Runs before the selection counter is attached, so callbacks caused by the preparation
        // are not counted.
        if (c.before)
            c.before (session);
        // Holding the stem keeps it alive after the remove item has taken it out of the list. Its
        // address therefore cannot be reused by another stem, and comparing pointers stays
        // meaningful.
        auto original = session.processor.getStem (1);
        MenuCapture menus;
        list.onSelectionChanged = selection.callback();
        chooseFromMenu (list, menus, 1, c.item);
        c.check (session, original.get());
        // Checked after the case's own check. The counter was attached just before the menu
        // opened, so it covers only the chosen item.
        EXPECT_EQ (selection.count, c.selectionChanges);
    }
}

TEST (StemListMenu, RenameAndReplaceOpenTheirPromptsForTheRow)
{
    EditorSession session (3);
    session.holdTimer();
    auto& list = session.stemList();
    MenuCapture menus;
    CallOutCapture callOuts;

    // Item 11 is rename. The popover is the first child of the call-out box, and its editor must
    // start with the name the row shows.
    chooseFromMenu (list, menus, 1, 11);
    ASSERT_EQ (callOuts.all().size(), 1u);
    auto* box = callOuts.last().box.getComponent();
    ASSERT_NE (box, nullptr);
    auto* popover = dynamic_cast<StemListPanel::RowsContainer::TrackRenamePopover*> (box->getChildComponent (0));
    ASSERT_NE (popover, nullptr);
    EXPECT_EQ (popover->editor.getText(), "stem-2.wav");
    ASSERT_TRUE (pressKey (*popover, juce::KeyPress (juce::KeyPress::escapeKey)));
    // The box is deleted through the message loop, so the test waits until the pointer to it turns
    // null before it opens the next prompt.
    pumpUntil ([&] { return callOuts.last().box == nullptr; });

    // The chooser starts in the folder of the row's file.
    chooseFromMenu (list, menus, 2, 13);
    ASSERT_NE (list.replaceChooser, nullptr);
    // The dialog appears only after messages have run, so the test polls for it instead of looking
    // once.
    ASSERT_TRUE (pumpUntil ([] { return showingFileChooserDialog() != nullptr; }));
    EXPECT_EQ (showingFileChooserDialog()->getName(), "Replace Track Audio File");
    EXPECT_EQ (chooserDialogFolder(), session.processor.getStem (2)->sourceFile.getParentDirectory());
}

TEST (StemListMenu, TheReplaceChooserStartsInTheMusicFolderWhenTheFilesFolderWent)
{
    EditorSession session (2);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The music folder must exist, or the chooser could not start there and the comparison at the
    // end would fail for the wrong reason.
    requireFolder (music);

    // A stem whose file lived in a folder that is gone now.
    TempFolder elsewhere;
    const auto file = elsewhere.dir.getChildFile ("gone").getChildFile ("moved.wav");
    requireFolder (file.getParentDirectory());
    // The file is moved into the folder first and added from there, so the stem remembers that
    // path. Only then is the folder deleted, which leaves a stem in the list whose file and folder
    // are both gone.
    ASSERT_TRUE (session.writeStem ("moved.wav").moveFileTo (file));
    ASSERT_TRUE (p.addStemFromFile (file));
    ASSERT_TRUE (file.getParentDirectory().deleteRecursively());

    // The session's own two stems occupy rows 0 and 1, so the added one is row 2.
    list.rows.promptReplaceAudioForRow (2);
    ASSERT_TRUE (pumpUntil ([] { return showingFileChooserDialog() != nullptr; }));
    EXPECT_EQ (chooserDialogFolder(), music);
}

TEST (StemListMenu, TheMenuActsOnTheStemItWasOpenedForWhereverItMoved)
{
    struct Case
    {
        const char* name;
        int item;
        // Selects what happens while the menu is open: true removes the stem, false moves it from
        // row 1 to row 2.
        bool removeInstead; // the stem leaves the list instead of moving
    };
    const Case cases[] = {
        { "duplicate after the stem moved down", 10, false },
        { "remove after the stem moved down", 99, false },
        { "rename after the stem moved down", 11, false },
        { "duplicate after the stem was removed", 10, true },
        { "remove after the stem was removed", 99, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorSession session (3);
        session.holdTimer();
        auto& p = session.processor;
        auto& list = session.stemList();
        MenuCapture menus;
        CallOutCapture callOuts;
        // Keeps the stem alive in the cases that remove it, so its address stays unique for the
        // comparisons.
        auto original = p.getStem (1);

        // The menu is opened while the stem is still at row 1. An action that used that row number
        // later would hit the stem that has moved into its place.
        openMenu (list, 1);
        ASSERT_FALSE (menus.empty());
        // While the menu is open the tracks change (a session step, MIDI, the host).
        if (c.removeInstead)
            p.removeStem (1);
        else
            ASSERT_TRUE (p.moveStem (1, 2));
        // The order after the change but before the choice. After a move it is the old rows 0, 2,
        // 1.
        const auto before = stemOrder (p);
        ASSERT_TRUE (menus.choose (c.item));
        pumpUntil ([&] { return ! menus.lastIsOpen(); });
        pump (20);

        const auto after = stemOrder (p);
        if (c.removeInstead)
        {
            // Another stem now sits at row 1, yet the list must stay as it was and no rename
            // prompt may open, because the stem the menu belonged to is gone.
            EXPECT_EQ (after, before);
            EXPECT_TRUE (callOuts.empty());
            continue;
        }
        switch (c.item)
        {
            // The copy has to land directly behind the stem's present place: original at 2, copy
            // at 3, four stems in all.
            case 10:
                ASSERT_EQ (after.size(), 4u);
                EXPECT_EQ (after[2], original.get());
                EXPECT_EQ (p.getStem (3)->sampleBuffer, original->sampleBuffer);
                break;
            case 99:
                // The stem had moved to the end, so removing it leaves the first two entries of
                // the earlier order.
                EXPECT_EQ (after, (std::vector<StemSlot*> { before[0], before[1] }));
                break;
            case 11:
            {
                ASSERT_EQ (callOuts.all().size(), 1u);
                // Anchored at the stem's row now: (8, 2 x 46 + 4, W - 16, 38).
                EXPECT_EQ (callOuts.last().screenArea,
                           list.rows.localAreaToGlobal (juce::Rectangle<int> (8, 2 * 46 + 4, list.rows.getWidth() - 16, 38)));
                auto* popover = dynamic_cast<StemListPanel::RowsContainer::TrackRenamePopover*> (
                    callOuts.last().box->getChildComponent (0));
                // The prompt must show the name of the moved stem, not of the one now at row 1.
                ASSERT_NE (popover, nullptr);
                EXPECT_EQ (popover->editor.getText(), original->getDisplayName());
                break;
            }
            default:
                // A case added to the table with a new item id fails here until it gets a check of
                // its own.
                FAIL();
        }
    }
}

TEST (StemListMenu, TheReplaceChooserReplacesTheStemItWasOpenedForWhereverItMoved)
{
    struct Case
    {
        const char* name;
        // Run between the dialog's opening and the choice of a file; null leaves the list alone.
        std::function<void (OstrelAudioProcessor&)> whileOpen;
        int expectedRow; // -1: nothing is replaced
    };
    const Case cases[] = {
        { "nothing moved", nullptr, 1 },
        { "the stem moved to the top", [] (OstrelAudioProcessor& p) { ASSERT_TRUE (p.moveStem (1, 0)); }, 0 },
        { "the stem was removed", [] (OstrelAudioProcessor& p) { p.removeStem (1); }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorSession session (3);
        session.holdTimer();
        auto& p = session.processor;
        auto& list = session.stemList();
        CallCounter selection;
        list.onSelectionChanged = selection.callback();
        auto original = p.getStem (1);
        // The mute state and the custom name are set so that the checks below can tell whether
        // they survive the replacement.
        original->muted = true;
        original->setCustomName ("Lead");
        const auto replacement = session.writeStem ("replacement.wav", 330.0);

        list.rows.promptReplaceAudioForRow (1);
        ASSERT_TRUE (pumpUntil ([] { return showingFileChooserDialog() != nullptr; }));
        if (c.whileOpen)
            c.whileOpen (p);
        // Taken after the change made while the dialog was open, so the comparisons below see only
        // what the replacement did.
        const auto before = stemOrder (p);
        ASSERT_TRUE (chooseFileInDialog (replacement));
        pumpUntil ([] { return showingFileChooserDialog() == nullptr; });
        pump (20);

        // With the stem gone the chosen file must go nowhere: same order, no stem using the file
        // and no selection callback.
        if (c.expectedRow < 0)
        {
            EXPECT_EQ (stemOrder (p), before);
            for (int i = 0; i < p.getNumStems(); ++i)
                EXPECT_NE (p.getStem (i)->sourceFile, replacement);
            EXPECT_EQ (selection.count, 0);
            continue;
        }
        ASSERT_EQ (p.getNumStems(), 3);
        auto replaced = p.getStem (c.expectedRow);
        EXPECT_EQ (replaced->sourceFile, replacement);
        // The replaced stem is recognised by its id, not by its address, so the test leaves open
        // whether the slot object itself is a new one. The rows around it are compared by pointer
        // and must be the very same objects.
        EXPECT_EQ (replaced->stemId, original->stemId);
        EXPECT_EQ (replaced->getDisplayName(), "Lead");
        EXPECT_TRUE (replaced->muted.load());
        // The replaced row becomes the selected one, at the place the stem has now. For the stem
        // moved to the top that is row 0, not the row the prompt was opened for.
        EXPECT_EQ (p.selectedStemIndex.load(), c.expectedRow);
        EXPECT_EQ (selection.count, 1);
        for (int i = 0; i < 3; ++i)
        {
            if (i != c.expectedRow)
            {
                EXPECT_EQ (p.getStem (i).get(), before[(size_t) i]);
            }
        }
    }
}

TEST (StemListMenu, ANewReplacePromptEndsTheOldOne)
{
    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    // Holds row 0's stem so that it can be compared with whatever is in that row at the end.
    const auto first = p.getStem (0);
    const auto replacement = session.writeStem ("replacement.wav", 330.0);

    list.rows.promptReplaceAudioForRow (0);
    ASSERT_TRUE (pumpUntil ([] { return showingFileChooserDialog() != nullptr; }));
    auto* firstDialog = showingFileChooserDialog();
    // Turns null when the dialog is deleted. A raw pointer could not show that the first dialog
    // has gone.
    juce::Component::SafePointer<juce::Component> firstDialogAlive (firstDialog);
    list.rows.promptReplaceAudioForRow (2);
    // Both conditions are needed. Until the first dialog is gone, the one found could still be the
    // old one, and the file would be chosen for row 0.
    ASSERT_TRUE (pumpUntil ([&] { return firstDialogAlive == nullptr && showingFileChooserDialog() != nullptr; }));

    ASSERT_TRUE (chooseFileInDialog (replacement));
    pumpUntil ([] { return showingFileChooserDialog() == nullptr; });
    pump (20);
    // Row 0 keeps its stem and only row 2 gets the file, so the first prompt ended without a
    // result.
    EXPECT_EQ (p.getStem (0), first);
    EXPECT_EQ (p.getStem (2)->sourceFile, replacement);
}

// The folder of a revealed file goes to "xdg-open" as one argument: a name that a shell would run runs nothing.
TEST (StemListMenu, RevealGivesTheFolderToXdgOpenAsOneArgumentWithoutAShell)
{
   #if JUCE_LINUX
    TempFolder tools;
    const auto record = tools.dir.getChildFile ("xdg-open-arguments.txt");
    const auto stub = tools.dir.getChildFile ("xdg-open");
    // The stub writes the number of its arguments and then each argument on its own line. It
    // writes to a ".part" file and renames it at the end, so a record that exists is complete and
    // the polling below cannot read half of it.
    ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + ".part'\n"
                                       "mv '" + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                                       false, false, "\n"));
    ASSERT_TRUE (stub.setExecutePermission (true));
    // Copied into a String before PATH changes, because the pointer from getenv may no longer be
    // valid after setenv. An unset PATH is kept as an empty string.
    const juce::String oldPath (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    ::setenv ("PATH", (tools.dir.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    {
        // The stub's folder comes first in PATH by now, so a lookup of "xdg-open" finds the stub
        // ahead of an installed one.
        EditorSession session (1);
        session.holdTimer();
        auto& p = session.processor;
        auto& list = session.stemList();
        // A legal folder name on Linux. A shell expanding the path would run the command in it and
        // create a file called "pwned".
        const auto folder = tools.dir.getChildFile ("$(touch pwned)");
        requireFolder (folder);
        const auto file = folder.getChildFile ("take.wav");
        ASSERT_TRUE (session.writeStem ("take.wav").moveFileTo (file));
        ASSERT_TRUE (p.addStemFromFile (file));
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        // A "pwned" left here by something else would make the final check fail without cause, so
        // the test stops early.
        ASSERT_FALSE (cwd.getChildFile ("pwned").exists());

        MenuCapture menus;
        chooseFromMenu (list, menus, 1, 14);
        // The stub runs in a process of its own and finishes at its own pace, hence the wait with
        // an explicit limit of 5000.
        ASSERT_TRUE (pumpUntil ([&] { return record.existsAsFile(); }, 5000));

        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings();
        // One argument gives exactly two lines, the count "1" and the folder's path. If the path
        // were split at the space in "touch pwned", the count would be 2 and there would be three
        // lines.
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
        EXPECT_EQ (lines[0], "1");
        EXPECT_EQ (lines[1], folder.getFullPathName());
        // A relative "touch" writes to the working directory of whatever process runs it, so
        // several likely directories are checked.
        for (const auto& place : { cwd, tools.dir, folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory) })
            EXPECT_FALSE (place.getChildFile ("pwned").exists()) << place.getFullPathName();
    }
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
   #else
    // Other platforms report the test as skipped rather than passed.
    GTEST_SKIP() << "xdg-open is the Linux desktop's opener";
   #endif
}
} // namespace ostrel::test
