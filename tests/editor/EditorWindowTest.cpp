// The editor window: layout, background, keyboard shortcuts and the 45 Hz poll, on the real editor.
#include "EditorTestSupport.h"

#include "editor/panels/cards/RackModuleCard.h"
#include "editor/theme/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel::test
{
namespace
{
// The text character is 0, so the press carries only a key code and modifiers. That is enough for
// a shortcut, but such a press would type nothing into a text box.
juce::KeyPress key (int code, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (code, mods, 0);
}

// Sums the three colour channels, so the range is 0 to 765 and alpha plays no part. The border
// colour 0xff282930 gives 40 + 41 + 48 = 129.
int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}
} // namespace

TEST (EditorWindow, OpensAtItsInitialSizeWithItsLimits)
{
    EditorSession session (2);
    auto& editor = session.editor;
    EXPECT_EQ (editor.getWidth(), 1160);
    EXPECT_EQ (editor.getHeight(), 860);
    EXPECT_TRUE (editor.isResizable());
    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 980);
    EXPECT_EQ (limits->getMinimumHeight(), 720);
    EXPECT_EQ (limits->getMaximumWidth(), 1920);
    EXPECT_EQ (limits->getMaximumHeight(), 1440);
    // Opaque: nothing is painted under the editor or its top bar on every tick.
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_TRUE (session.topBar().isOpaque());
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
    // No framework splash over the editor.
    for (auto* child : editor.getChildren())
        EXPECT_EQ (dynamic_cast<juce::JUCESplashScreen*> (child), nullptr);
    // Passing true also accepts focus held by a child of the editor.
    EXPECT_TRUE (editor.hasKeyboardFocus (true));
}

TEST (EditorWindow, LaysOutThePanelsForEverySize)
{
    struct Case
    {
        int w, h;
        bool compact;
        juce::Rectangle<int> topBar, waveform, stemList, cards;
    };
    // The rows follow the same sums, with heights clamped at 0. In the first, the waveform ends at
    // 52 + 218 = 270, the content starts 10 px lower at 280 and stops 10 px above the bottom, so
    // it is 860 - 280 - 10 = 570 high. Sideways, the list starts at 24, the cards follow its 294
    // px after a gap of 18 at 336, and a right margin of 24 leaves them 1160 - 336 - 24 = 800.
    // Compact mode narrows the list to 50 and the gap to 12, so the cards start at 86.
    const Case cases[] = {
        { 1160, 860, false, { 0, 0, 1160, 52 }, { 0, 52, 1160, 218 }, { 24, 280, 294, 570 }, { 336, 280, 800, 570 } },
        { 980, 720, false, { 0, 0, 980, 52 }, { 0, 52, 980, 195 }, { 24, 257, 248, 453 }, { 290, 257, 666, 453 } },
        { 1920, 1440, false, { 0, 0, 1920, 52 }, { 0, 52, 1920, 245 }, { 24, 307, 300, 1123 }, { 342, 307, 1554, 1123 } },
        { 1160, 860, true, { 0, 0, 1160, 52 }, { 0, 52, 1160, 218 }, { 24, 280, 50, 570 }, { 86, 280, 1050, 570 } },
        // Lower than the top bar: the bar takes the whole height and nothing is left for the rest.
        { 1160, 40, false, { 0, 0, 1160, 40 }, { 0, 40, 1160, 0 }, { 24, 50, 294, 0 }, { 336, 50, 800, 0 } },
        // A waveform of exactly its lower limit, with 20 px of content gaps and no content.
        { 1160, 267, false, { 0, 0, 1160, 52 }, { 0, 52, 1160, 195 }, { 24, 257, 294, 0 }, { 336, 257, 800, 0 } },
    };

    EditorSession session (2);
    auto& editor = session.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + (c.compact ? " compact" : ""));
        auto& list = session.stemList();
        // Command+B toggles, so it is pressed only when the list is not yet in the state the row
        // wants. With these rows that happens twice: into compact for the fourth and back out for
        // the fifth.
        if (list.compact != c.compact)
        {
            ASSERT_TRUE (pressKey (editor, key ('b', command)));
        }
        // The last two rows are lower than the 720 px minimum of the constrainer, so they pin how
        // the layout clamps when there is no room.
        session.resize (c.w, c.h);
        EXPECT_EQ (session.topBar().getBounds(), c.topBar);
        EXPECT_EQ (session.waveform().getBounds(), c.waveform);
        EXPECT_EQ (list.getBounds(), c.stemList);
        EXPECT_EQ (session.controlCards().getBounds(), c.cards);
    }
}

TEST (EditorWindow, PaintsAGradientWithNoiseInsideABorder)
{
    EditorSession session (0);
    auto& editor = session.editor;
    const auto image = snapshot (editor);
    ASSERT_EQ (image.getWidth(), 1160);
    ASSERT_EQ (image.getHeight(), 860);

    // The border runs along every edge below the top bar (which covers its own strip).
    EXPECT_EQ (image.getPixelAt (580, 859), juce::Colour (0xff282930));
    EXPECT_EQ (image.getPixelAt (0, 500), juce::Colour (0xff282930));
    // The right edge is compared by channel sum with a tolerance of 3, so 126 to 132 passes, while
    // the other two edges must match exactly.
    EXPECT_LE (std::abs (brightness (image.getPixelAt (1159, 500)) - brightness (juce::Colour (0xff282930))), 3);

    // Under the (see-through) waveform: lighter at the top than at the bottom of the window.
    auto rowAverage = [&image] (int y)
    {
        int sum = 0;
        // Columns 100 to 1059 are 960 samples, hence the divisor below. Averaging a whole row
        // keeps single noisy pixels from deciding the comparison.
        for (int x = 100; x < 1060; ++x)
            sum += brightness (image.getPixelAt (x, y));
        return sum / 960;
    };
    // Row 60 lies in the waveform, which spans rows 52 to 269. Row 850 is the first one under the
    // content, which ends at 280 + 570, so neither the list nor the cards cover it.
    EXPECT_GT (rowAverage (60), rowAverage (850));

    // The cached background matches a second paint and follows the pixel scale.
    EXPECT_EQ (snapshot (editor).getPixelAt (300, 120), image.getPixelAt (300, 120));
    const auto doubled = snapshot (editor, 2.0f);
    ASSERT_EQ (doubled.getWidth(), 2320);
    // At scale 2 the one-pixel border at row 859 becomes rows 1718 and 1719. Row 1716 must already
    // differ, so the border grows with the scale and no further.
    EXPECT_EQ (doubled.getPixelAt (1160, 1719), juce::Colour (0xff282930));
    EXPECT_EQ (doubled.getPixelAt (1160, 1718), juce::Colour (0xff282930));
    EXPECT_NE (doubled.getPixelAt (1160, 1716), juce::Colour (0xff282930));
}

TEST (EditorWindow, KeysAreConsumedOnlyWhenTheyAct)
{
    EditorSession session (3);
    auto& p = session.processor;
    auto& editor = session.editor;
    // A timer step between a key and its check could count randomizeFlash down from the 14
    // expected below.
    session.holdTimer();

    struct Case
    {
        const char* name;
        std::function<void()> before;
        juce::KeyPress key;
        bool consumed;
        std::function<void()> check;
    };
    const auto nothing = [] {};
    // Written by a row's before step and read by the same row's check, both through a reference
    // capture. The undo row takes a fresh value, so it must raise the counter beyond what the roll
    // left.
    std::uint64_t generation = 0;
    // The rows are one continuous scenario, so their order matters. Map mode lasts from Command+M
    // to the plain Escape, the undo row needs the roll before it, and the selection walks 0, 1, 2,
    // stays at 2 and returns to 1. Down on the last of three stems is still consumed, while Up
    // with a single stem is not. The final row removes stem 2 before stem 1, so the second index
    // is still valid when it is used.
    const Case cases[] = {
        { "letter without command", nothing, key ('x'), false, nothing },
        { "Command+B", nothing, key ('b', command), true, [&] { EXPECT_TRUE (session.stemList().compact); } },
        { "Command+B again", nothing, key ('B', command), true, [&] { EXPECT_FALSE (session.stemList().compact); } },
        { "Escape outside map mode", nothing, key (juce::KeyPress::escapeKey), false, nothing },
        { "Delete outside map mode", nothing, key (juce::KeyPress::deleteKey), false, nothing },
        { "Command+M", nothing, key ('m', command), true, [&] { EXPECT_TRUE (p.midiEngine.isLearnMode()); } },
        { "Escape with Shift in map mode", nothing, key (juce::KeyPress::escapeKey, shift), false,
          [&] { EXPECT_TRUE (p.midiEngine.isLearnMode()); } },
        { "Backspace in map mode",
          [&] { p.midiEngine.armLearnTarget ({ MidiTargetKind::MasterVolume, -1, 0 }); },
          key (juce::KeyPress::backspaceKey), true, nothing },
        { "Escape in map mode", nothing, key (juce::KeyPress::escapeKey), true,
          [&]
          {
              EXPECT_FALSE (p.midiEngine.isLearnMode());
              EXPECT_FALSE (p.midiEngine.isLearnArmed());
              EXPECT_EQ (p.midiEngine.getLearnTarget().kind, MidiTargetKind::None);
          } },
        { "Command+Z with nothing to undo", nothing, key ('z', command), false, nothing },
        { "Command+R", [&] { generation = p.paramsGeneration.load(); }, key ('r', command), true,
          [&]
          {
              EXPECT_GT (p.paramsGeneration.load(), generation);
              EXPECT_EQ (session.waveform().randomizeFlash, 14);
          } },
        { "Command+Shift+Z", nothing, key ('Z', command.withFlags (juce::ModifierKeys::shiftModifier)), false, nothing },
        { "Command+Z after a roll", [&] { generation = p.paramsGeneration.load(); }, key ('z', command), true,
          [&] { EXPECT_GT (p.paramsGeneration.load(), generation); } },
        { "Command+T", nothing, key ('t', command), true, nothing },
        { "Down", nothing, key (juce::KeyPress::downKey), true, [&] { EXPECT_EQ (p.selectedStemIndex.load(), 1); } },
        { "Down with Alt", nothing, key (juce::KeyPress::downKey, alt), false,
          [&] { EXPECT_EQ (p.selectedStemIndex.load(), 1); } },
        { "Down to the last", nothing, key (juce::KeyPress::downKey), true,
          [&] { EXPECT_EQ (p.selectedStemIndex.load(), 2); } },
        { "Down on the last", nothing, key (juce::KeyPress::downKey), true,
          [&] { EXPECT_EQ (p.selectedStemIndex.load(), 2); } },
        { "Up", nothing, key (juce::KeyPress::upKey), true, [&] { EXPECT_EQ (p.selectedStemIndex.load(), 1); } },
        { "Space in a plug-in", nothing, key (juce::KeyPress::spaceKey), false,
          [&] { EXPECT_EQ (p.transportState.load(), 0); } },
        { "Up with one stem", [&] { p.removeStem (2); p.removeStem (1); }, key (juce::KeyPress::upKey), false,
          [&] { EXPECT_EQ (p.selectedStemIndex.load(), 0); } },
    };

    // The checks in the table are EXPECTs, so a failing row does not stop the loop and can make
    // later rows fail as well. Start with the first failure.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.before();
        EXPECT_EQ (pressKey (editor, c.key), c.consumed);
        c.check();
    }
}

// Three presses lead through the states 1, 2 and 1. The second press does not go back to 0, the
// value seen in a plug-in, where Space is refused.
TEST (EditorWindow, SpaceToggleThePlayingTransportInTheStandaloneProgram)
{
    EditorSession session (1, Wrapper::standalone);
    auto& p = session.processor;
    ASSERT_TRUE (p.isStandalone());
    EXPECT_TRUE (pressKey (session.editor, key (juce::KeyPress::spaceKey)));
    EXPECT_EQ (p.transportState.load(), 1);
    EXPECT_TRUE (pressKey (session.editor, key (juce::KeyPress::spaceKey)));
    EXPECT_EQ (p.transportState.load(), 2);
    EXPECT_TRUE (pressKey (session.editor, key (juce::KeyPress::spaceKey)));
    EXPECT_EQ (p.transportState.load(), 1);
    // Shift+Space is no shortcut.
    EXPECT_FALSE (pressKey (session.editor, key (juce::KeyPress::spaceKey, shift)));
}

TEST (EditorWindow, DownScrollsTheSelectedRowIntoView)
{
    EditorSession session (16);
    session.holdTimer();
    auto& list = session.stemList();
    const int visible = list.viewport.getViewHeight();
    // If all 16 rows fitted into the view, nothing would scroll and the positions below would
    // prove nothing.
    ASSERT_LT (visible, 16 * StemListPanel::expandedRowHeight);

    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE (pressKey (session.editor, key (juce::KeyPress::downKey)));
    EXPECT_EQ (session.processor.selectedStemIndex.load(), 15);
    // The lower edge of the view must sit 4 px below the bottom of the sixteenth row, so the top
    // is that edge minus the view height.
    EXPECT_EQ (list.viewport.getViewPositionY(), 16 * StemListPanel::expandedRowHeight + 4 - visible);

    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE (pressKey (session.editor, key (juce::KeyPress::upKey)));
    EXPECT_EQ (list.viewport.getViewPositionY(), 0);
}

// A roll refreshes the panels once: the refresh copies the dirty flag into the top bar, so a clean point set
// after it shows whether a later tick refreshed again before the 12-tick poll.
TEST (EditorWindow, ARollFlashesAndRefreshesOnceWhereverItCameFrom)
{
    EditorSession session (2);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();
    auto& wave = session.waveform();

    // Command+R: the editor stores the new generation itself.
    ASSERT_TRUE (pressKey (session.editor, key ('r', command)));
    EXPECT_EQ (wave.randomizeFlash, 14);
    EXPECT_TRUE (bar.sessionDirty);
    p.markClean();
    session.tick();
    EXPECT_EQ (wave.randomizeFlash, 13);
    EXPECT_TRUE (bar.sessionDirty) << "the tick refreshed a second time";

    // Raised elsewhere (MIDI, a host): the next tick flashes and refreshes, the one after does neither.
    session.tick (2);
    // Two ticks have brought the flash from 13 down to 11. The next tick notices the roll, sets 14
    // and counts down in the same step, which gives 13. Without a new flash it would be 10.
    p.randomizeWithCurrentSettings();
    session.tick();
    EXPECT_EQ (wave.randomizeFlash, 13);
    EXPECT_TRUE (bar.sessionDirty);
    p.markClean();
    // This is the fifth tick of the test, too early for the twelve-tick poll to copy the clean
    // state into the bar.
    session.tick();
    EXPECT_EQ (wave.randomizeFlash, 12);
    EXPECT_TRUE (bar.sessionDirty);
}

TEST (EditorWindow, PollsTheDirtyStateEveryTwelfthTick)
{
    EditorSession session (2);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();
    ASSERT_FALSE (bar.sessionDirty);

    // Changed straight on the processor, without a key or a panel that would refresh the bar, so
    // the poll has to pick it up.
    p.masterVolume = 0.3f;
    ASSERT_TRUE (p.isDirty());
    session.tick (11);
    EXPECT_FALSE (bar.sessionDirty);
    session.tick();
    EXPECT_TRUE (bar.sessionDirty);

    p.markClean();
    // The count starts over after a poll, so the clean state again needs eleven silent ticks and a
    // twelfth.
    session.tick (11);
    EXPECT_TRUE (bar.sessionDirty);
    session.tick();
    EXPECT_FALSE (bar.sessionDirty);
}

TEST (EditorWindow, TickCountsDownFlashesAndPulses)
{
    EditorSession session (1);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();
    auto& cards = session.controlCards().canvas.cards;
    ASSERT_FALSE (cards.empty());

    // Different start values make the card reach 0 on the first tick and the save flash on the
    // second. The further ticks then show that both stop at 0 instead of going negative.
    bar.saveFlash = 2;
    cards.front()->flashCounter = 1;
    p.midiEngine.midiActivityCounter += 1;
    session.tick();
    EXPECT_EQ (bar.saveFlash, 1);
    // The pulse is set to 8 and not counted down in the same tick, unlike randomizeFlash, which
    // reads 13 after the tick that sets it. Three quiet ticks later it is 8 - 3 = 5.
    EXPECT_EQ (bar.midiPulse, 8);
    EXPECT_EQ (bar.lastMidiActivity, p.midiEngine.midiActivityCounter.load());
    EXPECT_EQ (cards.front()->flashCounter, 0);

    session.tick (3);
    EXPECT_EQ (bar.saveFlash, 0);
    EXPECT_EQ (bar.midiPulse, 5);
    EXPECT_EQ (cards.front()->flashCounter, 0);

    // Activity on a tick sets the pulse again instead of counting it down.
    p.midiEngine.midiActivityCounter += 1;
    session.tick();
    EXPECT_EQ (bar.midiPulse, 8);
}

TEST (EditorWindow, AStemListPublishedElsewhereShowsOnTheNextTick)
{
    EditorSession session (0);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    auto& cards = session.controlCards().canvas.cards;
    EXPECT_TRUE (cards.empty());
    const int emptyHeight = list.rows.getHeight();

    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE (p.addStemFromFile (session.writeStem ("added-" + juce::String (i) + ".wav")));
    p.setSelectedStem (0);
    // Fourteen stems exist by now, but with the timer held no step has rebuilt the panels.
    EXPECT_TRUE (cards.empty());
    session.tick();
    EXPECT_EQ (cards.size(), p.getStem (0)->moduleOrder.size());
    // The rows area keeps at least its empty height, so fourteen rows plus 6 px count only when
    // they are taller. The next check makes sure they are.
    EXPECT_EQ (list.rows.getHeight(), std::max (emptyHeight, 14 * StemListPanel::expandedRowHeight + 6));
    EXPECT_GT (list.rows.getHeight(), emptyHeight);
}

TEST (EditorWindow, TheStandaloneWindowGetsTheNativeTitleBar)
{
    for (auto wrapper : { Wrapper::plugin, Wrapper::standalone })
    {
        const bool standalone = wrapper == Wrapper::standalone;
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        EditorSession session (1, wrapper);
        // The session opened the editor as a desktop window of its own. It leaves the desktop
        // before it becomes the content of another window.
        session.editor.removeFromDesktop();
        // As JUCE's standalone holder does: the window is on the desktop, not yet fitted, when the editor goes in.
        juce::DocumentWindow window ("Silt Harbor", juce::Colours::red, juce::DocumentWindow::allButtons);
        window.setSize (128, 128);
        window.addToDesktop();
        ASSERT_FALSE (window.isUsingNativeTitleBar());
        // Non-owned, because the session keeps ownership and deletes the editor. Passing true fits
        // the window to the editor instead of squeezing the editor into 128 x 128.
        window.setContentNonOwned (&session.editor, true);
        EXPECT_EQ (window.isUsingNativeTitleBar(), standalone);
        EXPECT_EQ (window.getBackgroundColour(), standalone ? theme::windowBackground : juce::Colours::red);
        // Recreating the window for its new title bar leaves the editor at its own size.
        EXPECT_EQ (session.editor.getWidth(), 1160);
        EXPECT_EQ (session.editor.getHeight(), 860);
        ASSERT_NE (window.getContentComponent(), nullptr);
        EXPECT_EQ (window.getContentComponent()->getWidth(), 1160);
        // Takes the editor out while both objects are alive. The window is declared after the
        // session and so is destroyed first.
        window.clearContentComponent();
    }
}
} // namespace ostrel::test
