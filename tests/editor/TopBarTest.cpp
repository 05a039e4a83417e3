// The top bar on the real editor: where its controls sit in both wrappers and sizes, what presses, drags and
// double clicks through the window peer do, and pixel facts measured from snapshots.
#include "EditorTestSupport.h"

#include "editor/theme/Palette.h"

#include "unit/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace ostrel::test
{
namespace
{
using Rect = juce::Rectangle<float>;

// Compares red, green and blue one by one and leaves alpha out. The channels widen to int before
// the subtraction, so a darker first colour gives a negative difference instead of wrapping.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Takes the strongest channel, not a weighted mean: pure blue (0, 0, 255) counts as 255 here,
// where a luma formula would give about 29. The blue accents therefore rate as bright as white.
int brightness (juce::Colour c)
{
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
}

// The brightest pixel inside a rectangle of the image (image coordinates).
int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting from 0 makes an empty area report 0, which passes a "darker than" check. A caller
    // needs an area that really covers pixels.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, brightness (image.getPixelAt (x, y)));
    return best;
}

// Press and release at one spot, then let time pass as a person would before the next press.
void pressAndRelease (juce::Component& c, juce::Point<float> p, int pauseMs)
{
    // Both events go to the same point, so the press counts as a click and not as a drag.
    mouseDown (c, p);
    mouseUp (c, p);
    // The pause decides how the next press is read: a short one lets it become the second half of
    // a double click, a long one separates the two.
    pump (pauseMs);
}

// ASSERT_* returns only from this helper. A failure is recorded, but the calling test runs on, so
// callers still have to reach their own stopRecording().
void startRecordingOrFail (OstrelAudioProcessor& processor)
{
    ASSERT_TRUE (processor.startRecording());
    ASSERT_NE (processor.activeWriter.load(), nullptr);
}
} // namespace

// Pins the layout to exact numbers. The strip lies between a left limit and a point 10 px before
// the tempo pill, and is centred there at its full 256 px. For the plug-in at 1160 the room runs
// from 314 to 672, so the strip starts at 493 - 128 = 365.
TEST (TopBar, ControlsSitWhereTheyBelongInBothWrappersAndWidths)
{
    struct Case
    {
        const char* name;
        Wrapper wrapper;
        int width;
        bool recording;
        Rect strip;
    };
    // At 980 the pill starts at 502, so the room ends at 492. The plug-in's strip shrinks to 492 -
    // 314 = 178 px. While recording the room is only 492 - 385 = 107 px, so the minimum of 138 px
    // wins and the strip runs under the pill.
    const Case cases[] = {
        { "plug-in, 1160", Wrapper::plugin, 1160, false, { 365.0f, 13.5f, 256.0f, 25.0f } },
        { "standalone, 1160", Wrapper::standalone, 1160, false, { 382.5f, 13.5f, 256.0f, 25.0f } },
        { "standalone recording, 980", Wrapper::standalone, 980, true, { 385.0f, 13.5f, 138.0f, 25.0f } },
        { "plug-in, 980", Wrapper::plugin, 980, false, { 314.0f, 13.5f, 178.0f, 25.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedHome home; // recordings land in a home of the test's own
        // Declared after the home and so destroyed before it: the processor never outlives the
        // folder it records into.
        EditorSession session (1, c.wrapper);
        session.holdTimer();
        session.resize (c.width, 860);
        if (c.recording)
            startRecordingOrFail (session.processor);
        auto& bar = session.topBar();
        // Read only after the resize and the start of the recording, because both move the
        // controls: recording widens the Record button by 36 px.
        const auto layout = bar.getLayout();
        const float w = (float) c.width;
        EXPECT_EQ (bar.getCentreStripBounds(), c.strip);
        // The pill and the gear hang on the right edge, so only the width moves them: at 1160 they
        // start at 682 and 1110.
        EXPECT_EQ (layout.tempoPill, Rect (w - 478.0f, 13.5f, 68.0f, 25.0f));
        EXPECT_EQ (layout.gear, Rect (w - 50.0f, 12.0f, 28.0f, 28.0f));
        // Save follows the strip instead of an edge. It is 27 px wide and starts 33 px to the
        // left, which leaves a 6 px gap.
        EXPECT_EQ (layout.save, Rect (c.strip.getX() - 33.0f, 12.0f, 27.0f, 27.0f));
        EXPECT_EQ (layout.record.getWidth(), c.recording ? 64.0f : 28.0f);
        session.processor.stopRecording();
    }
}

// Sweeps the widths to show that the strip's limits hold even where the controls no longer fit:
// the minimum width and the left limit win over staying clear of the pill.
TEST (TopBar, TheStripStaysBetweenItsLimitsAtEveryWidth)
{
    ScopedHome home;
    for (auto wrapper : { Wrapper::plugin, Wrapper::standalone })
    {
        EditorSession session (1, wrapper);
        session.holdTimer();
        for (bool recording : { false, true })
        {
            // The plug-in has a single left limit below, with no value for a recording, so this
            // pairing is left out.
            if (recording && wrapper == Wrapper::plugin)
                continue;
            if (recording)
                startRecordingOrFail (session.processor);
            // The standalone limit moves from 349 to 385 while recording, the same 36 px by which
            // the Record button grows from 28 to 64.
            const float left = wrapper == Wrapper::plugin ? 314.0f : recording ? 385.0f : 349.0f;
            // The bar alone, also far narrower than its controls need.
            TopBarComponent bar (session.processor, session.editor.getMidiOverlay());
            // The odd step visits even and odd widths alike, so centred strips on half pixels are
            // covered too. The last width tried is 1915.
            for (int width = 200; width <= 1920; width += 7)
            {
                SCOPED_TRACE (juce::String (width) + (recording ? " recording" : ""));
                bar.setSize (width, 52);
                const auto strip = bar.getCentreStripBounds();
                EXPECT_GE (strip.getWidth(), 138.0f);
                EXPECT_LE (strip.getWidth(), 256.0f);
                EXPECT_GE (strip.getX(), left);
                // A 25 px strip centred in the 52 px bar: (52 - 25) / 2 = 13.5.
                EXPECT_EQ (strip.getY(), 13.5f);
            }
            // Ends the recording before the next pass, which starts from an idle processor again.
            session.processor.stopRecording();
        }
    }
}

// Checks the area each menu is given: the control's rectangle in whole pixels, moved by the bar's
// place on the screen.
TEST (TopBar, MenuAreasAreScreenRectanglesRoundedHalvesAway)
{
    EditorSession session (1, Wrapper::standalone);
    MenuCapture menus;
    auto& bar = session.topBar();
    const auto origin = bar.getScreenPosition();

    // The strip at x 382.5 starts at 383 on the screen.
    click (bar, { 500.0f, 26.0f });
    ASSERT_FALSE (menus.empty());
    EXPECT_EQ (menus.last().menuId, "sessionMenu");
    // The x value tells the rounding rules apart: 382.5 becomes 383 when halves go away from zero,
    // but 382 when they go to the even number. 13.5 becomes 14 under both.
    EXPECT_EQ (menus.last().screenArea, juce::Rectangle<int> (383, 14, 256, 25) + origin);
    pump (300); // as a person: JUCE ignores presses on a menu in its first 250 ms

    click (bar, { 1124.0f, 26.0f });
    EXPECT_EQ (menus.last().menuId, "gearMenu");
    EXPECT_EQ (menus.last().screenArea, juce::Rectangle<int> (1110, 12, 28, 28) + origin);
    // The gear's click zone is 3 px larger than the button.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (300);
    // The button starts at (1110, 12) and its click zone at (1107, 9), so this point is outside
    // the button and inside the zone.
    click (bar, { 1108.0f, 10.0f });
    // The session menu and two gear menus: the capture keeps closed menus in its list, so the
    // count shows that this click opened a new one.
    EXPECT_EQ (menus.all().size(), 3u);
    EXPECT_EQ (menus.last().menuId, "gearMenu");

    juce::PopupMenu::dismissAllActiveMenus();
    pump (300);
    click (bar, { 360.0f, 26.0f });
    EXPECT_EQ (menus.last().menuId, "saveMenu");
    // The button starts at 382.5 - 33 = 349.5, which rounds to 350.
    EXPECT_EQ (menus.last().screenArea, juce::Rectangle<int> (350, 12, 27, 27) + origin);
}

// The press alone must not open the menu, since it may become a tempo drag. The release decides,
// by the distance moved and by where the pointer is.
TEST (TopBar, ATempoPressOpensItsMenuOnlyWhenReleasedUnmovedOnThePill)
{
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    auto& bar = session.topBar();
    const float before = session.processor.effectiveBpm.load();

    // 2.5 px is still a click.
    drag (bar, { 716.0f, 26.0f }, { 716.0f, 23.5f }, 3);
    ASSERT_EQ (menus.all().size(), 1u);
    EXPECT_EQ (menus.last().menuId, "tempoHeaderMenu");
    EXPECT_EQ (menus.last().screenArea, juce::Rectangle<int> (682, 14, 68, 25) + bar.getScreenPosition());
    EXPECT_FALSE (bar.tempoPressed);
    // A movement this small must not change the tempo either, or each slightly shaky click would
    // shift it.
    EXPECT_EQ (session.processor.effectiveBpm.load(), before);
    juce::PopupMenu::dismissAllActiveMenus();
    pump (300);

    // Released off the pill: nothing.
    drag (bar, { 716.0f, 26.0f }, { 800.0f, 26.0f }, 4);
    EXPECT_EQ (menus.all().size(), 1u);
    EXPECT_FALSE (bar.tempoPressed);
    EXPECT_EQ (session.processor.effectiveBpm.load(), before);

    // A right click opens it at once.
    click (bar, { 716.0f, 26.0f }, {}, rightButton);
    EXPECT_EQ (menus.all().size(), 2u);
    EXPECT_EQ (menus.last().menuId, "tempoHeaderMenu");
}

// Drags the pill vertically from a known tempo. The same 23 px are worth 20 BPM plain and 3.8 BPM
// with Shift.
TEST (TopBar, DraggingThePillSetsTheTempoInWholeOrTenthSteps)
{
    struct Case
    {
        const char* name;
        float start;
        float dy; // positive is up
        juce::ModifierKeys keys;
        float expected;
    };
    // The last two rows start 5 BPM from a limit. As 23 px are already worth 20 BPM, 40 px would
    // go far past it, so the result shows the clamp.
    const Case cases[] = {
        { "23 px up", 100.0f, 23.0f, {}, 120.0f },
        { "23 px up with Shift", 100.0f, 23.0f, shift, 103.8f },
        { "down", 100.0f, -23.0f, {}, 80.0f },
        { "never above 300", 295.0f, 40.0f, {}, 300.0f },
        { "never below 10", 15.0f, -40.0f, {}, 10.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorSession session (1);
        session.holdTimer();
        MenuCapture menus;
        auto& p = session.processor;
        p.setInternalBpm (c.start, false);
        // Cleared after the tempo is set, so that the flag found true below can only come from the
        // drag.
        p.bpmSetByUser = false;
        // Screen y grows downwards, so a positive dy is subtracted to move the pointer up.
        drag (session.topBar(), { 716.0f, 26.0f }, { 716.0f, 26.0f - c.dy }, 10, c.keys);
        EXPECT_FLOAT_EQ (p.effectiveBpm.load(), c.expected);
        EXPECT_TRUE (p.bpmSetByUser.load());
        EXPECT_FALSE (p.hostTempoSync.load());
        // The release is still on the pill's column, but a press that became a drag must not open
        // the tempo menu.
        EXPECT_TRUE (menus.empty());
    }
}

// A double click undoes the user's tempo. What it returns to depends on the wrapper: the preset's
// 90 BPM in the standalone, the host's tempo in the plug-in.
TEST (TopBar, ADoubleClickOnThePillRevertsTheTempoAndLeavesNoMenuOpen)
{
    for (auto wrapper : { Wrapper::standalone, Wrapper::plugin })
    {
        SCOPED_TRACE (wrapper == Wrapper::plugin ? "plug-in" : "standalone");
        EditorSession session (1, wrapper);
        MenuCapture menus;
        auto& p = session.processor;
        auto& bar = session.topBar();
        p.presetBpm = 90.0f;
        // Differs from the preset's 90, so a revert is visible. It also marks the tempo as the
        // user's and, in the plug-in, turns host sync off, as asserted next.
        p.setInternalBpm (133.0f, true);
        if (wrapper == Wrapper::plugin)
        {
            ASSERT_FALSE (p.hostTempoSync.load());
        }

        // At a person's pace: the first click opens the menu, the second press closes it.
        pressAndRelease (bar, { 716.0f, 26.0f }, 120);
        // Proves that the second press really meets an open menu; without that the checks below
        // would pass trivially.
        ASSERT_TRUE (menus.lastIsOpen());
        pressAndRelease (bar, { 716.0f, 26.0f }, 300);

        EXPECT_FALSE (menus.lastIsOpen());
        EXPECT_TRUE (theme::getPopupMenuState().openMenuId.isEmpty());
        // The stored menu id could be cleared while the menu itself stays on screen, so the
        // editor's children are searched for a visible one as well.
        for (auto* child : session.editor.getChildren())
            EXPECT_FALSE (child->getName() == "menu" && child->isVisible());
        EXPECT_FALSE (p.bpmSetByUser.load());
        if (wrapper == Wrapper::standalone)
        {
            EXPECT_FLOAT_EQ (p.effectiveBpm.load(), 90.0f);
        }
        else
        {
            EXPECT_TRUE (p.hostTempoSync.load());
        }
        EXPECT_FALSE (bar.tempoPressed);
    }
}

// The slider maps its 62 px track to 0 to 1.2. The click at 919 gives half of that, so the track
// runs from 888 to 950.
TEST (TopBar, TheVolumeSliderDragsToBothEndsAndADoubleClickResetsIt)
{
    EditorSession session (1);
    session.holdTimer();
    auto& bar = session.topBar();
    auto& volume = session.processor.masterVolume;

    // Ends 28 px left of the track and must stop at exactly 0. The drag to 1000 goes 50 px past
    // the other end and must stop at 1.2.
    drag (bar, { 919.0f, 26.0f }, { 860.0f, 26.0f }, 6);
    EXPECT_EQ (volume.load(), 0.0f);
    EXPECT_FALSE (bar.volumeDragging);
    drag (bar, { 919.0f, 26.0f }, { 1000.0f, 26.0f }, 6);
    EXPECT_FLOAT_EQ (volume.load(), 1.2f);
    // Halfway along the 62-px track.
    click (bar, { 919.0f, 45.0f });
    EXPECT_FLOAT_EQ (volume.load(), 0.6f);
    // The first click alone would set about 0.23 (12 of 62 px, times 1.2), so 0.85 can only come
    // from the double click.
    doubleClick (bar, { 900.0f, 26.0f });
    EXPECT_FLOAT_EQ (volume.load(), 0.85f);
}

// Clicks each toggle twice, to see it flip and come back, so no case depends on the flag's
// default.
TEST (TopBar, ToggleButtonsFlipTheirProcessorState)
{
    EditorSession session (1);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();
    int rawChanges = 0;
    bar.onRawBypassChanged = [&] { ++rawChanges; };

    struct Case
    {
        const char* name;
        juce::Point<float> at;
        // A reference, because std::atomic cannot be copied and the loop has to read the
        // processor's live flag.
        std::atomic<bool>& flag;
    };
    const Case cases[] = {
        { "SYNC", { 201.0f, 26.0f }, p.hostSyncEnabled },
        { "preview Play", { 249.0f, 26.0f }, p.previewPlay },
        { "RAW", { 831.0f, 26.0f }, p.rawAudioBypass },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool before = c.flag.load();
        click (bar, c.at);
        EXPECT_EQ (c.flag.load(), ! before);
        click (bar, c.at);
        EXPECT_EQ (c.flag.load(), before);
    }
    // RAW was clicked twice and the other two toggles must not fire this callback.
    EXPECT_EQ (rawChanges, 2);

    // 432.5 Hz counts as 432 and switches to 440; anything else switches to 432.
    p.masterTuningHz = 432.5f;
    click (bar, { 779.0f, 26.0f });
    EXPECT_EQ (p.masterTuningHz.load(), 440.0f);
    click (bar, { 779.0f, 26.0f });
    EXPECT_EQ (p.masterTuningHz.load(), 432.0f);
}

// Walks one session through the transport, where 0 is stopped, 1 playing and 2 paused. The steps
// build on each other, so their order matters.
TEST (TopBar, TransportButtonsDriveTheStandaloneTransportAndRecorder)
{
    ScopedHome home;
    EditorSession session (1, Wrapper::standalone);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();

    click (bar, { 188.0f, 26.0f });
    EXPECT_EQ (p.transportState.load(), 1);
    click (bar, { 223.0f, 26.0f });
    EXPECT_EQ (p.transportState.load(), 2);
    click (bar, { 223.0f, 26.0f }); // pause again resumes
    EXPECT_EQ (p.transportState.load(), 1);
    click (bar, { 258.0f, 26.0f });
    EXPECT_EQ (p.transportState.load(), 0);

    // Record starts the recording and the transport; Stop ends both.
    click (bar, { 293.0f, 26.0f });
    EXPECT_NE (p.activeWriter.load(), nullptr);
    EXPECT_EQ (p.transportState.load(), 1);
    // While recording the button is 64 px wide: its right part stops the recording, and the transport plays on.
    click (bar, { 335.0f, 26.0f });
    EXPECT_EQ (p.activeWriter.load(), nullptr);
    EXPECT_EQ (p.transportState.load(), 1);
    // This time recording starts while the transport already plays, so that Stop has both to end.
    click (bar, { 293.0f, 26.0f });
    ASSERT_NE (p.activeWriter.load(), nullptr);
    click (bar, { 258.0f, 26.0f });
    EXPECT_EQ (p.activeWriter.load(), nullptr);
    EXPECT_EQ (p.transportState.load(), 0);
}

// A Record click normally starts the transport too. Here the recording cannot start, and the
// transport must then stay where it was.
TEST (TopBar, RecordIntoAnUnusableFolderLeavesTheTransportStopped)
{
    ScopedHome home;
    EditorSession session (1, Wrapper::standalone);
    session.holdTimer();
    auto& p = session.processor;
    // A file where the recordings folder should be: no recording can start there (whoever runs the test).
    const auto folder = OstrelAudioProcessor::getRecordingsFolder();
    // The parent has to exist before a file can be written in the folder's place.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    click (session.topBar(), { 293.0f, 26.0f });
    EXPECT_EQ (p.activeWriter.load(), nullptr);
    EXPECT_EQ (p.transportState.load(), 0);
}

// At 980 px while recording, the strip covers 385 to 523 and the pill starts at 502, so 21 px
// belong to both. A click there must reach the pill alone.
TEST (TopBar, WhereTheStripRunsUnderThePillThePillTakesTheClick)
{
    ScopedHome home;
    EditorSession session (1, Wrapper::standalone);
    session.holdTimer();
    MenuCapture menus;
    session.resize (980, 860);
    startRecordingOrFail (session.processor);
    auto& bar = session.topBar();
    const auto strip = bar.getCentreStripBounds();
    const auto pill = bar.getLayout().tempoPill;
    ASSERT_GT (strip.getRight(), pill.getX()); // they do overlap here
    const int factoryBefore = session.processor.factoryPresetIdx;
    int steps = 0;
    bar.onNextSnapshot = [&] { ++steps; };

    // Inside the strip's right arrow and the pill at once.
    click (bar, { (pill.getX() + strip.getRight()) / 2.0f, 26.0f });
    EXPECT_EQ (steps, 0);
    ASSERT_EQ (menus.all().size(), 1u);
    EXPECT_EQ (menus.last().menuId, "tempoHeaderMenu");
    EXPECT_EQ (session.processor.factoryPresetIdx, factoryBefore);
    // Left of the pill the arrow still steps.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (300);
    // Half a pixel outside the pill, at 501.5, which is still on the strip's right arrow.
    click (bar, { pill.getX() - 0.5f, 26.0f });
    EXPECT_EQ (steps, 1);
    session.processor.stopRecording();
}

// The button has two parts: the label toggles map mode, while the arrow, or a right click anywhere
// on it, opens the menu. Each toggle is reported once.
TEST (TopBar, TheMidiButtonTogglesMapModeAndItsArrowOrARightClickOpensItsMenu)
{
    EditorSession session (1);
    session.holdTimer();
    MenuCapture menus;
    auto& engine = session.processor.midiEngine;
    auto& bar = session.topBar();
    int changes = 0;
    bar.onMidiMapModeChanged = [&] { ++changes; };

    click (bar, { 990.0f, 26.0f });
    EXPECT_TRUE (engine.isLearnMode());
    EXPECT_EQ (changes, 1);
    click (bar, { 990.0f, 26.0f });
    EXPECT_FALSE (engine.isLearnMode());
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (menus.empty());

    // The arrow's click zone starts 2 px left of its divider.
    click (bar, { 1023.0f, 26.0f });
    ASSERT_EQ (menus.all().size(), 1u);
    EXPECT_EQ (menus.last().menuId, "midiHeaderMenu");
    EXPECT_EQ (menus.last().screenArea, juce::Rectangle<int> (976, 14, 64, 25) + bar.getScreenPosition());
    juce::PopupMenu::dismissAllActiveMenus();
    pump (300);
    click (bar, { 990.0f, 26.0f }, {}, rightButton);
    EXPECT_EQ (menus.all().size(), 2u);
    // The right click landed on the label, so this shows that it did not toggle map mode as a left
    // click there would.
    EXPECT_FALSE (engine.isLearnMode());
}

// One press has to close the open menu and still reach the gear, instead of being used up by the
// closing.
TEST (TopBar, AGearPressWhileTheTempoMenuIsOpenOpensTheGearMenu)
{
    EditorSession session (1);
    MenuCapture menus;
    auto& bar = session.topBar();
    click (bar, { 716.0f, 26.0f });
    ASSERT_TRUE (menus.lastIsOpen());
    ASSERT_EQ (menus.last().menuId, "tempoHeaderMenu");
    // Waits out the first 250 ms, in which JUCE ignores presses on a new menu.
    pump (300);

    click (bar, { 1124.0f, 26.0f });
    pump (50);
    ASSERT_EQ (menus.all().size(), 2u);
    EXPECT_EQ (menus.last().menuId, "gearMenu");
    EXPECT_TRUE (menus.lastIsOpen());
    // Closing the tempo menu must not wipe the id that the gear menu has set.
    EXPECT_EQ (theme::getPopupMenuState().openMenuId, "gearMenu");
}

TEST (TopBar, StripArrowsStepThroughSnapshots)
{
    EditorSession session (1);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();
    // Starts from the middle of the list, so there is a neighbour on both sides.
    p.loadFactoryPreset (3);
    p.markClean();

    // 11 px inside the strip's left edge at 365; the click at 610 is 11 px inside its right edge
    // at 621.
    click (bar, { 376.0f, 26.0f });
    EXPECT_EQ (p.factoryPresetIdx, 2);
    click (bar, { 610.0f, 26.0f });
    EXPECT_EQ (p.factoryPresetIdx, 3);
}

// Moves on and off the gear within the bar, then to another component, since leaving the bar takes
// a different path from moving inside it.
TEST (TopBar, HoverFollowsTheMouseAndLeavesWithIt)
{
    EditorSession session (1);
    session.holdTimer();
    auto& bar = session.topBar();
    mouseMove (bar, { 1124.0f, 26.0f });
    EXPECT_TRUE (bar.gearHovered);
    EXPECT_EQ (bar.hoverPosition, juce::Point<float> (1124.0f, 26.0f));
    mouseMove (bar, { 1100.0f, 26.0f });
    EXPECT_FALSE (bar.gearHovered);
    mouseMove (session.waveform(), { 500.0f, 100.0f });
    EXPECT_FALSE (bar.gearHovered);
    // The rest position lies outside the bar, so no control can contain it and look hovered.
    EXPECT_EQ (bar.hoverPosition, juce::Point<float> (-100.0f, -100.0f));
}

TEST (TopBar, TextRules)
{
    struct TempoCase
    {
        float bpm;
        const char* text;
    };
    // 119.93 is 0.07 away from 120 and shows as whole, although rounding to tenths would give
    // 119.9. 119.9 and 120.1 are a full tenth away and keep their decimal.
    const TempoCase tempos[] = {
        { 120.0f, "120 BPM" }, { 120.04f, "120 BPM" }, { 120.1f, "120.1 BPM" }, { 119.93f, "120 BPM" }, { 119.9f, "119.9 BPM" },
        { 119.95f, "120 BPM" }, { 10.0f, "10 BPM" }, { 76.5f, "76.5 BPM" },
    };
    for (const auto& c : tempos)
        EXPECT_EQ (TopBarComponent::formatTempo (c.bpm), juce::String (c.text)) << c.bpm;

    // Zero gives the plain word; other numbers follow "M:".
    EXPECT_EQ (TopBarComponent::formatMidiLabel (0), "MIDI");
    EXPECT_EQ (TopBarComponent::formatMidiLabel (3), "M:3");
    EXPECT_EQ (TopBarComponent::formatMidiLabel (16), "M:16");
}

// Paints the bar clean, dirty and clean again, so the marks have to vanish as well as appear.
TEST (TopBar, DirtyDotAndAccentOutlineShowOnlyWhileDirty)
{
    EditorSession session (1);
    session.holdTimer();
    auto& bar = session.topBar();
    const auto strip = bar.getCentreStripBounds();
    // Truncated to a pixel index: the strip starts at 365, so the dot is sampled at x 396, on the
    // bar's middle row.
    const int dotX = (int) (strip.getX() + 31.9f), midY = 26;
    const int outlineX = (int) strip.getCentreX(), outlineY = (int) strip.getY();

    for (bool dirty : { false, true, false })
    {
        SCOPED_TRACE (dirty ? "dirty" : "clean");
        bar.sessionDirty = dirty;
        const auto image = snapshot (bar);
        // Comparing two bools checks both directions at once: accent colour while dirty, something
        // else while clean.
        EXPECT_EQ (near (image.getPixelAt (dotX, midY), theme::accentLight, 12), dirty)
            << image.getPixelAt (dotX, midY).toString();
        const auto edge = image.getPixelAt (outlineX, outlineY);
        // The accent outline is clearly blue; the clean one grey.
        EXPECT_EQ (edge.getBlue() - edge.getRed() > 30, dirty) << edge.toString();
    }
}

// The arrow and the tick share one icon area, so each is sampled at a spot the other leaves dark.
TEST (TopBar, TheSaveButtonShowsItsTickOnlyWhileFlashing)
{
    EditorSession session (1);
    session.holdTimer();
    auto& bar = session.topBar();
    const auto save = bar.getLayout().save;
    const float scale = 2.0f;
    // The icon's area as drawSaveIcon lays it out: the arrow's stem runs down its middle; the tick's right arm
    // ends near its upper right.
    const float ix = save.getX() + 8.05f, iy = save.getY() + 8.05f, iw = 10.9f;
    // Layout units times the scale give image pixels. With the button at (332, 12) the stem is
    // sampled near (690, 43) and the tick's arm near (696, 47).
    const juce::Rectangle<int> stem ((int) ((ix + iw * 0.5f - 0.5f) * scale), (int) ((iy + iw * 0.15f) * scale), 2, 4);
    const juce::Rectangle<int> tickArm ((int) ((ix + iw * 0.74f) * scale), (int) ((iy + iw * 0.34f) * scale), 3, 3);

    // 1 is the last value that still shows the tick; the closing 0 checks that the arrow comes
    // back.
    for (int flash : { 0, 52, 1, 0 })
    {
        SCOPED_TRACE (flash);
        bar.saveFlash = flash;
        const auto image = snapshot (bar, scale);
        const bool tick = flash > 0;
        EXPECT_EQ (brightestIn (image, tickArm) > 200, tick);
        EXPECT_EQ (brightestIn (image, stem) > 100, ! tick);
    }
}

TEST (TopBar, RawLedLevelsAndTheTuningState)
{
    EditorSession session (1);
    session.holdTimer();
    auto& p = session.processor;
    auto& bar = session.topBar();
    const auto layout = bar.getLayout();

    p.rawAudioBypass = true;
    p.peakLeft = 0.5f;
    p.peakRight = 0.0f;
    auto image = snapshot (bar, 2.0f);
    const auto led = (layout.raw.getPosition() + juce::Point<float> (9.8f, 13.0f)) * 2.0f;
    EXPECT_TRUE (near (image.getPixelAt ((int) led.x, (int) led.y), theme::accentLight, 4))
        << image.getPixelAt ((int) led.x, (int) led.y).toString();

    // A 0.5 level lights the lower half of the meter's well, an empty one nothing.
    const auto litRows = [&image] (Rect meter)
    {
        const int x = (int) (meter.getCentreX() * 2.0f);
        int lit = 0, top = 1 << 20;
        for (int y = (int) (meter.getY() * 2.0f); y < (int) (meter.getBottom() * 2.0f); ++y)
            if (brightness (image.getPixelAt (x, y)) > 200)
            {
                ++lit;
                top = std::min (top, y);
            }
        return std::pair<int, int> (lit, top);
    };
    const auto [leftLit, leftTop] = litRows (layout.meterLeft);
    // The meter is 21 px high with 1.6 px of frame at each end. Half of the inner 17.8 px, at two
    // image rows per pixel, is again 17.8 rows.
    const float inner = 21.0f - 3.2f;
    EXPECT_NEAR (leftLit, inner, 4.0f);          // about half of the inner 17.8 px, at scale 2
    // Dividing by 2 turns the image row back into bar units, where 26 is the middle of the 52 px
    // bar.
    EXPECT_NEAR (leftTop / 2.0f, 26.0f, 1.5f);   // from the middle down
    EXPECT_EQ (litRows (layout.meterRight).first, 0);

    // 432.5 Hz shows the 432 state: bright text; 440 Hz muted text.
    const auto tuningText = (layout.tuning.reduced (8.0f, 7.0f) * 2.0f).toNearestInt();
    p.masterTuningHz = 432.5f;
    image = snapshot (bar, 2.0f);
    EXPECT_GT (brightestIn (image, tuningText), 0xe0);
    p.masterTuningHz = 440.0f;
    image = snapshot (bar, 2.0f);
    EXPECT_LT (brightestIn (image, tuningText), 0xa0);
}

// Takes the gear through its three looks, sampling single pixels where the arc and the badge would
// be.
TEST (TopBar, TheGearShowsADownloadArcOrANewReleaseBadge)
{
    ScopedHome home; // the update state file of the test's own
    EditorSession session (1);
    session.holdTimer();
    auto& bar = session.topBar();
    auto& updates = session.processor.updateManager;
    const auto gear = bar.getLayout().gear;
    const auto centre = gear.getCentre();
    // On the ring, a quarter turn clockwise from 12 o'clock, and three quarters round.
    const juce::Point<int> quarter ((int) (centre.x + 15.2f), (int) centre.y);
    const juce::Point<int> threeQuarters ((int) (centre.x - 15.2f), (int) centre.y);
    const juce::Point<int> badge ((int) (gear.getRight() - 3.9f), (int) (gear.getY() + 4.1f));
    const auto isAccent = [] (juce::Colour c) { return near (c, theme::accentLight, 40); };

    auto image = snapshot (bar);
    EXPECT_FALSE (isAccent (image.getPixelAt (quarter.x, quarter.y)));
    EXPECT_FALSE (isAccent (image.getPixelAt (badge.x, badge.y)));

    // The release is passed in as parsed JSON, with a version high enough to count as newer.
    updates.applyReleaseManifest (juce::JSON::parse (R"({ "latest_version": "9.0.0", "latest_build": 1 })"));
    ASSERT_TRUE (updates.updateAvailable.load());
    image = snapshot (bar);
    EXPECT_TRUE (isAccent (image.getPixelAt (badge.x, badge.y))) << image.getPixelAt (badge.x, badge.y).toString();
    EXPECT_FALSE (isAccent (image.getPixelAt (quarter.x, quarter.y)));

    // Downloading: the arc, growing with the progress, and no badge.
    updates.downloading = true;
    // Half a turn clockwise from the top covers the quarter point but not the three-quarter one;
    // 0.9 of a turn covers both.
    updates.downloadProgress = 0.5f;
    image = snapshot (bar);
    EXPECT_TRUE (isAccent (image.getPixelAt (quarter.x, quarter.y))) << image.getPixelAt (quarter.x, quarter.y).toString();
    EXPECT_FALSE (isAccent (image.getPixelAt (threeQuarters.x, threeQuarters.y)));
    // The update is still available, so the badge is gone only because the download takes its
    // place.
    EXPECT_FALSE (isAccent (image.getPixelAt (badge.x, badge.y)));
    updates.downloadProgress = 0.9f;
    image = snapshot (bar);
    EXPECT_TRUE (isAccent (image.getPixelAt (threeQuarters.x, threeQuarters.y)));
    updates.downloading = false;
}

// Clicks the same spots as the tests of normal mode, and expects each to make its control the
// learn target while the processor's state stays untouched.
TEST (TopBar, InMapModeTheMasterControlsArmMidiLearnInsteadOfActing)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        int kind;
    };
    const Case standalone[] = {
        { "Play", { 188.0f, 26.0f }, MidiTargetKind::TransportPlay },
        { "Pause", { 223.0f, 26.0f }, MidiTargetKind::TransportPause },
        { "Stop", { 258.0f, 26.0f }, MidiTargetKind::TransportStop },
        { "Record", { 293.0f, 26.0f }, MidiTargetKind::WavRecord },
        { "tempo", { 716.0f, 26.0f }, MidiTargetKind::MasterTempo },
        { "440/432", { 779.0f, 26.0f }, MidiTargetKind::TuningReference },
        { "RAW", { 831.0f, 26.0f }, MidiTargetKind::RawAudioBypass },
        { "volume, in its click zone above the slider", { 919.0f, 8.0f }, MidiTargetKind::MasterVolume },
    };
    const Case plugin[] = {
        { "SYNC", { 201.0f, 26.0f }, MidiTargetKind::HostSync },
        { "preview Play", { 249.0f, 26.0f }, MidiTargetKind::PreviewPlay },
        { "tempo", { 716.0f, 26.0f }, MidiTargetKind::MasterTempo },
    };
    for (auto wrapper : { Wrapper::standalone, Wrapper::plugin })
    {
        EditorSession session (1, wrapper);
        session.holdTimer();
        MenuCapture menus;
        auto& p = session.processor;
        auto& engine = p.midiEngine;
        auto& bar = session.topBar();
        int changes = 0;
        bar.onMidiMapModeChanged = [&] { ++changes; };
        engine.toggleLearnMode();
        // Taken before the first click, so the comparison after the loop covers all of them
        // together.
        const float volume = p.masterVolume.load(), tuning = p.masterTuningHz.load(), bpm = p.effectiveBpm.load();
        const bool raw = p.rawAudioBypass.load(), sync = p.hostSyncEnabled.load(), preview = p.previewPlay.load();

        // The counts must match the arrays above: a row added there without raising its count is
        // never tested.
        const auto cases = wrapper == Wrapper::standalone ? juce::Array<Case> (standalone, 8) : juce::Array<Case> (plugin, 3);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const int before = changes;
            click (bar, c.at);
            EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { c.kind, -1, 0 }));
            EXPECT_TRUE (engine.isLearnArmed());
            // Moving from one armed control straight to the next must report one change, not a
            // disarm and an arm.
            EXPECT_EQ (changes, before + 1);
        }
        // Nothing the controls do in normal mode happened.
        EXPECT_EQ (p.transportState.load(), 0);
        EXPECT_EQ (p.activeWriter.load(), nullptr);
        EXPECT_EQ (p.masterVolume.load(), volume);
        EXPECT_EQ (p.masterTuningHz.load(), tuning);
        EXPECT_EQ (p.effectiveBpm.load(), bpm);
        EXPECT_EQ (p.rawAudioBypass.load(), raw);
        EXPECT_EQ (p.hostSyncEnabled.load(), sync);
        EXPECT_EQ (p.previewPlay.load(), preview);
        EXPECT_TRUE (menus.empty());

        // A click on the armed control disarms; one on the CPU text does nothing.
        click (bar, cases.getLast().at);
        EXPECT_FALSE (engine.isLearnArmed());
        const int before = changes;
        click (bar, { 1080.0f, 26.0f });
        EXPECT_EQ (changes, before);

        // A double click on the pill arms and disarms, and leaves the tempo alone.
        p.setInternalBpm (133.0f, true);
        doubleClick (bar, { 716.0f, 26.0f });
        EXPECT_TRUE (p.bpmSetByUser.load());
        EXPECT_FLOAT_EQ (p.effectiveBpm.load(), 133.0f);

        // A right click opens the control's MIDI menu.
        click (bar, { 831.0f, 26.0f }, {}, rightButton);
        ASSERT_FALSE (menus.empty());
        EXPECT_EQ (menus.last().menuId, "midiCtx_31_0");
    }
}

// Compares three snapshots of the same pixels: normal, map mode and map mode with a mapping.
TEST (TopBar, InMapModeTheLearnableControlsAreTintedAndTheMappedOnesShowIt)
{
    EditorSession session (1);
    session.holdTimer();
    auto& engine = session.processor.midiEngine;
    auto& bar = session.topBar();
    const auto layout = bar.getLayout();
    // Inside the 440/432 toggle's dark face, clear of its text, and the same spot of the CPU text's area.
    const juce::Point<int> toggle ((int) layout.tuning.getX() + 5, (int) layout.tuning.getCentreY());
    const juce::Point<int> cpu ((int) layout.cpu.getX() + 2, (int) layout.cpu.getY() + 2);
    // Blue minus green rises under a purple tint but hardly under plain brightening, so it
    // measures the hue.
    const auto purpleness = [] (juce::Colour c) { return c.getBlue() - c.getGreen(); };

    const auto normal = snapshot (bar);
    engine.toggleLearnMode();
    // The timer is held, so the tick is run by hand between the change in the engine and the
    // snapshot that has to show it.
    session.tick();
    const auto mapMode = snapshot (bar);
    EXPECT_GT (purpleness (mapMode.getPixelAt (toggle.x, toggle.y)), purpleness (normal.getPixelAt (toggle.x, toggle.y)) + 8);
    // The CPU text cannot be learned, so its pixel must stay exactly the same; a tint laid over
    // the whole bar would fail here.
    EXPECT_EQ (mapMode.getPixelAt (cpu.x, cpu.y), normal.getPixelAt (cpu.x, cpu.y));

    // A mapping of the toggle turns its tint from the unmapped purple to the mapped cyan.
    {
        // The braces release the lock before the counter is raised and the tick runs.
        const MidiMappingEngine::ScopedLock lock (engine);
        // Resets the slot first, so the fields not set below hold their defaults.
        engine.mappings[0] = {};
        engine.mappings[0].enabled = true;
        engine.mappings[0].number = 64;
        engine.mappings[0].target = { MidiTargetKind::TuningReference, -1, 0 };
    }
    // Raised by hand because the slot was written directly, and only once the mapping is complete.
    ++engine.mappingChangeCounter;
    session.tick();
    const auto mapped = snapshot (bar);
    const auto c = mapped.getPixelAt (toggle.x, toggle.y);
    // Cyan adds green, which purple does not, so a rise in green over the normal picture marks the
    // mapped state.
    EXPECT_GT (c.getGreen(), normal.getPixelAt (toggle.x, toggle.y).getGreen() + 8) << c.toString();
}
} // namespace ostrel::test
