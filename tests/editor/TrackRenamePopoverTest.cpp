// The track rename popover: opened for a row, typed over, committed by Return or SAVE, dismissed by Escape.
#include "StemListTestSupport.h"

#include "editor/panels/popovers/TrackRenamePopover.h"
#include "editor/theme/CallOut.h"

namespace ostrel::test
{
namespace
{
using Popover = StemListPanel::RowsContainer::TrackRenamePopover;

// Sends the text one key press per character, with the character as both key code and typed text.
// The first press replaces whatever is selected, the later ones append.
void typeText (juce::Component& c, const juce::String& text)
{
    for (auto ch : text)
        pressKey (c, juce::KeyPress ((int) ch, {}, ch));
}

// Opens the rename call-out of a row and waits until its field has the focus.
Popover* openRename (StemListPanel& list, CallOutCapture& callOuts, int row)
{
    list.rows.openRenamePopoverForRow (row);
    // No call-out was launched, as for a row without a stem, or its box has already gone. Callers
    // must assert on the null before using the popover.
    if (callOuts.empty() || callOuts.last().box == nullptr)
        return nullptr;
    // The popover is the box's first child; content of another type makes the cast give null.
    auto* popover = dynamic_cast<Popover*> (callOuts.last().box->getChildComponent (0));
    // Focus arrives through the message loop, after the launch has returned. The result of the
    // wait is dropped, so a timeout still returns the popover.
    if (popover != nullptr)
        pumpUntil ([popover] { return popover->editor.hasKeyboardFocus (false); });
    return popover;
}

// Pumps messages until the captured box pointer turns null. At least one call-out must have been
// captured. Once this returns true the popover went with its box, so pointers to it must not be
// used again.
bool boxGone (CallOutCapture& callOuts)
{
    return pumpUntil ([&] { return callOuts.last().box == nullptr; });
}
} // namespace

TEST (TrackRenamePopover, OpensOverItsRowWithTheNameSelectedAndFocused)
{
    for (const bool compact : { false, true })
    {
        SCOPED_TRACE (compact ? "compact" : "expanded");
        EditorSession session (3);
        session.holdTimer();
        auto& list = session.stemList();
        if (compact)
            list.toggleCompactMode();
        CallOutCapture callOuts;
        // Three characters, which is where the selection range 0 to 3 below comes from.
        session.processor.getStem (2)->setCustomName ("Pad");

        auto* popover = openRename (list, callOuts, 2);
        ASSERT_NE (popover, nullptr);
        const int rowHeight = list.getRowHeight();
        // Row 2 starts at 2 * rowHeight. The anchor sits 4 px below that and 8 px in from the
        // left; expanded, it also stops 8 px short of the right edge, hence the width less 16.
        const auto area = compact ? juce::Rectangle<int> (8, 2 * rowHeight + 4, 32, 32)
                                  : juce::Rectangle<int> (8, 2 * rowHeight + 4, list.rows.getWidth() - 16, 38);
        EXPECT_EQ (callOuts.last().screenArea, list.rows.localAreaToGlobal (area));
        EXPECT_EQ (popover->getWidth(), 248);
        EXPECT_EQ (popover->getHeight(), 82);
        EXPECT_EQ (popover->editor.getBounds(), juce::Rectangle<int> (10, 34, 248 - 74, 28));
        EXPECT_EQ (popover->editor.getText(), "Pad");
        EXPECT_TRUE (popover->editor.hasKeyboardFocus (false));
        EXPECT_EQ (popover->editor.getHighlightedRegion(), juce::Range<int> (0, 3));
    }

    // A row without a stem opens nothing.
    EditorSession session (1);
    // With one stem, row 1 is the first index past the end.
    CallOutCapture callOuts;
    session.stemList().rows.openRenamePopoverForRow (1);
    EXPECT_TRUE (callOuts.empty());
}

TEST (TrackRenamePopover, ReturnAndSaveCommitTheTypedNameAndEscapeCommitsNothing)
{
    enum class Finish
    {
        returnKey,
        saveButton,
        escape
    };
    for (const auto finish : { Finish::returnKey, Finish::saveButton, Finish::escape })
    {
        SCOPED_TRACE ((int) finish);
        EditorSession session (2);
        session.holdTimer();
        auto& list = session.stemList();
        CallOutCapture callOuts;
        CallCounter selection;
        // A commit is reported through the list's selection callback, so the count tells a commit
        // from a dismissal.
        list.onSelectionChanged = selection.callback();
        auto stem = session.processor.getStem (1);

        auto* popover = openRename (list, callOuts, 1);
        ASSERT_NE (popover, nullptr);
        // Everything is selected: typing replaces the old name.
        typeText (*popover, "Bass");
        EXPECT_EQ (popover->editor.getText(), "Bass");

        if (finish == Finish::returnKey)
            pressKey (*popover, juce::KeyPress (juce::KeyPress::returnKey));
        else if (finish == Finish::saveButton)
            click (*popover, popover->getSaveButtonBounds().getCentre());
        else
            pressKey (*popover, juce::KeyPress (juce::KeyPress::escapeKey));
        // The stem is examined after the box has gone, so a commit made while closing would be
        // seen too.
        ASSERT_TRUE (boxGone (callOuts));

        if (finish == Finish::escape)
        {
            // Without a custom name the display name falls back to the file name, which counts
            // from one: stem 1 shows "stem-2.wav".
            EXPECT_FALSE (stem->hasCustomName());
            EXPECT_EQ (stem->getDisplayName(), "stem-2.wav");
            EXPECT_EQ (selection.count, 0);
        }
        else
        {
            EXPECT_EQ (stem->getDisplayName(), "Bass");
            EXPECT_EQ (selection.count, 1);
        }
    }
}

TEST (TrackRenamePopover, HandsOverTheTextUntrimmedAndOnlyOnce)
{
    EditorSession session (1);
    session.holdTimer();
    CallOutCapture callOuts;
    std::vector<juce::String> commits;
    // Built without the stem list, so the callback sees the text before a stem can trim it. It
    // writes to commits by reference, which therefore has to outlive the call-out.
    auto content = std::make_unique<Popover> ("Old", [&commits] (const juce::String& text) { commits.push_back (text); });
    // Taken before the move below, which hands ownership to the call-out.
    auto* popover = content.get();
    theme::launchCallOut (std::move (content), &session.editor, session.editor.getScreenBounds().withSize (40, 20));
    ASSERT_TRUE (pumpUntil ([popover] { return popover->editor.hasKeyboardFocus (false); }));

    typeText (*popover, "  Lead  ");
    // Return and then SAVE before the box has gone: one commit.
    pressKey (*popover, juce::KeyPress (juce::KeyPress::returnKey));
    click (*popover, popover->getSaveButtonBounds().getCentre());
    ASSERT_TRUE (boxGone (callOuts));
    EXPECT_EQ (commits, std::vector<juce::String> { "  Lead  " });
}

TEST (TrackRenamePopover, TheStemTrimsTheNameAndAnEmptyNameClearsIt)
{
    EditorSession session (2);
    session.holdTimer();
    auto& list = session.stemList();
    CallOutCapture callOuts;
    auto stem = session.processor.getStem (0);

    auto* popover = openRename (list, callOuts, 0);
    ASSERT_NE (popover, nullptr);
    // 74 characters are typed. Trimming leaves 70 and the limit cuts them to 64. Cutting first
    // would keep two spaces and 62 letters, so the expected 64 also pins the order.
    typeText (*popover, "  " + juce::String::repeatedString ("x", 70) + "  ");
    pressKey (*popover, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (boxGone (callOuts));
    EXPECT_EQ (stem->getDisplayName(), juce::String::repeatedString ("x", 64));

    // The first popover was deleted with its box, so the pointer is replaced by the new one.
    popover = openRename (list, callOuts, 0);
    ASSERT_NE (popover, nullptr);
    // The whole name is selected on opening, so a single backspace empties the field.
    pressKey (*popover, juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_TRUE (popover->editor.isEmpty());
    // Return on an empty field is still a commit: unlike Escape, it changes the stem by removing
    // its custom name.
    pressKey (*popover, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (boxGone (callOuts));
    EXPECT_FALSE (stem->hasCustomName());
    EXPECT_EQ (stem->getDisplayName(), "stem-1.wav");
}
} // namespace ostrel::test
