// The stem rows in MIDI map mode: mute, solo and select are learn targets; elsewhere a row still selects.
#include "StemListTestSupport.h"

#include "editor/panels/ScreenArea.h"
#include "editor/theme/PopupMenus.h"
#include "processor/MidiMappingEngine.h"

namespace ostrel::test
{
namespace
{
// The target is written under the engine's lock and the armed flag after the lock is released. A
// default target has kind 0, which the tests read as "nothing learned".
void clearLearnTarget (MidiMappingEngine& engine)
{
    {
        const MidiMappingEngine::ScopedLock sl (engine);
        engine.learnTarget = {};
    }
    engine.learnArmed = false;
}

// Dismissed menus deliver their results through the message loop, so it runs before the shared
// popup state is reset. In the other order a late result could leave state behind for the next
// case.
void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    theme::getPopupMenuState() = {};
}

// Returns the first section header's text, or an empty string for a menu without one.
juce::String headerOf (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isSectionHeader)
            return it.getItem().text;
    return {};
}

// The mean of each channel over a rectangle of an image.
juce::Point<float> redMinusGreenAndBlueMinusGreen (const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0, g = 0, b = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    // At least 1, so an empty area gives {0, 0} instead of a division by zero.
    const double n = std::max (1, area.getWidth() * area.getHeight());
    // x is red minus green and y is blue minus green, so neutral greys cancel out and only a tint
    // remains. Means of 120, 100 and 140 for red, green and blue give {20, 40}.
    return { (float) ((r - g) / n), (float) ((b - g) / n) };
}
} // namespace

TEST (StemListMapMode, ExpandedRowsArmTheirControlsAndOpenTheirMidiMenus)
{
    struct Case
    {
        const char* name;
        float x;
        Button button;
        int learnedKind;    // the kind armed, 0 for none
        const char* menuId; // the menu opened, or null
        const char* header;
        juce::Rectangle<float> anchor;
        bool selects;
    };
    // Vertical centre of row 1's controls, 46 + 23.5 = 69.5. The 17 px high anchors therefore
    // start at 61, and the clicks go to y 70.
    const float c = 46.0f + 23.5f;
    const float w = 268.0f;
    // Neighbouring cases pin the borders: 28.5 still arms mute and 29 arms solo; 228 (w - 40) arms
    // select and 227 selects the row. Right clicks open a menu and arm nothing. The track options
    // case has an empty anchor, so its menu position is not compared.
    const Case cases[] = {
        { "mute", 2.0f, leftButton, 10, nullptr, nullptr, {}, false },
        { "mute up to 28.5", 28.5f, leftButton, 10, nullptr, nullptr, {}, false },
        { "solo", 29.0f, leftButton, 11, nullptr, nullptr, {}, false },
        { "solo up to 49", 49.0f, leftButton, 11, nullptr, nullptr, {}, false },
        { "SEL from W - 40", w - 40.0f, leftButton, 12, nullptr, nullptr, {}, false },
        { "the name selects", 120.0f, leftButton, 0, nullptr, nullptr, {}, true },
        { "just left of SEL selects", w - 41.0f, leftButton, 0, nullptr, nullptr, {}, true },
        { "mute's MIDI menu", 14.0f, rightButton, 0, "midiCtx_10_0", "MIDI Map: stem-2.wav Mute", { 10.0f, c - 8.5f, 17.0f, 17.0f }, false },
        { "solo's MIDI menu", 40.0f, rightButton, 0, "midiCtx_11_0", "MIDI Map: stem-2.wav Solo", { 30.0f, c - 8.5f, 17.0f, 17.0f }, false },
        { "select's MIDI menu", w - 10.0f, rightButton, 0, "midiCtx_12_0", "MIDI Map: Select stem-2.wav", { w - 38.0f, c - 8.5f, 33.0f, 17.0f }, false },
        { "elsewhere the track options", 120.0f, rightButton, 0, "stemOpts_1", "stem-2.wav", {}, false },
    };

    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& engine = p.midiEngine;
    auto& list = session.stemList();
    auto& rows = list.rows;
    // The x positions and anchors above hold only for rows 268 px wide, so another width stops the
    // test here.
    ASSERT_EQ (rows.getWidth(), (int) w);
    ASSERT_TRUE (engine.toggleLearnMode());
    CallCounter selection;
    list.onSelectionChanged = selection.callback();

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        MenuCapture menus;
        // Each case starts with nothing learned and row 0 selected, so a selection of row 1 can
        // only come from its own click.
        clearLearnTarget (engine);
        p.setSelectedStem (0);
        selection.count = 0;

        mouseMove (rows, { k.x, 70.0f });
        // Press and release are sent separately so that the drag state can be checked while the
        // button is still down.
        mouseDown (rows, { k.x, 70.0f }, {}, k.button);
        // No drag is prepared in map mode.
        EXPECT_EQ (rows.dragSourceRow, -1);
        mouseUp (rows, { k.x, 70.0f }, {}, k.button);
        pump();

        if (k.learnedKind != 0)
        {
            // The target carries the kind and the row index, here 1, because y 70 lies in the
            // second row.
            EXPECT_EQ (engine.getLearnTarget(), (MidiTarget { k.learnedKind, 1, 0 }));
            EXPECT_TRUE (engine.isLearnArmed());
        }
        else
        {
            EXPECT_EQ (engine.getLearnTarget().kind, 0);
        }
        EXPECT_EQ (p.selectedStemIndex.load(), k.selects ? 1 : 0);
        EXPECT_EQ (selection.count, k.selects ? 1 : 0);
        ASSERT_EQ (menus.all().size(), k.menuId != nullptr ? 1u : 0u);
        if (k.menuId != nullptr)
        {
            EXPECT_EQ (menus.last().menuId, k.menuId);
            EXPECT_EQ (headerOf (menus.last().menu), k.header);
            if (! k.anchor.isEmpty())
            {
                EXPECT_EQ (menus.last().screenArea, toScreenArea (rows, k.anchor));
            }
        }
        closeMenus();
    }
}

TEST (StemListMapMode, CompactRowsLearnSelectOnTheRightAndSelectOnTheLeft)
{
    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& engine = p.midiEngine;
    auto& list = session.stemList();
    // Compact rows are 40 px apart instead of 46, so y 60 falls in row 1 and y 100 in row 2.
    list.toggleCompactMode();
    auto& rows = list.rows;
    ASSERT_TRUE (engine.toggleLearnMode());
    MenuCapture menus;

    click (rows, { 16.0f, 40.0f + 20.0f }, {}, rightButton);
    pump();
    ASSERT_EQ (menus.all().size(), 1u);
    EXPECT_EQ (menus.last().menuId, "midiCtx_12_0");
    EXPECT_EQ (headerOf (menus.last().menu), "MIDI Map: Select stem-2.wav");
    EXPECT_EQ (menus.last().screenArea, toScreenArea (rows, { 1.5f, 40.0f + 2.5f, (float) rows.getWidth() - 3.0f, 36.0f }));
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    closeMenus();

    // The x is the one used for the right click above. In an expanded row it would hit mute; here
    // the left click selects the row and arms nothing.
    click (rows, { 16.0f, 2 * 40.0f + 20.0f });
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    EXPECT_EQ (engine.getLearnTarget().kind, 0);
}

TEST (StemListMapMode, OverlaysTintEachRowsControlsByTheirMappings)
{
    EditorSession session (2);
    session.holdTimer();
    auto& p = session.processor;
    auto& engine = p.midiEngine;
    auto& list = session.stemList();
    // Keeps the pointer still at one place for all the snapshots, so that hover does not enter the
    // differences between them.
    mouseMove (session.editor, { 700.0f, 500.0f });
    {
        // Row 1's solo is learned to a controller.
        const MidiMappingEngine::ScopedLock sl (engine);
        auto& m = engine.mappings[0];
        m.enabled = true;
        m.srcKind = MidiSourceKind::ControlChange;
        m.number = 74;
        m.target = { MidiTargetKind::StemSolo, 1, 0 };
    }
    // The mapping was written straight into the engine's table, so the counter is raised by hand
    // to announce the change.
    ++engine.mappingChangeCounter;

    // Subtracting the picture without map mode removes the control's own colours and leaves the
    // overlay's tint. Control rectangles are in row coordinates and are shifted by the viewport's
    // position, which is right as long as the list is not scrolled.
    const auto tintIn = [&] (const juce::Image& on, const juce::Image& off, juce::Rectangle<int> control)
    {
        const auto origin = list.viewport.getPosition();
        return redMinusGreenAndBlueMinusGreen (on, control + origin) - redMinusGreenAndBlueMinusGreen (off, control + origin);
    };
    const int w = list.rows.getWidth();
    const auto muteOf = [] (int row) { return juce::Rectangle<int> (9, row * 46 + 2 + 12, 19, 19); };
    const auto soloOf = [] (int row) { return juce::Rectangle<int> (29, row * 46 + 2 + 12, 19, 19); };
    const auto selectOf = [w] (int row) { return juce::Rectangle<int> (w - 38, row * 46 + 2 + 13, 33, 17); };

    // Must be taken before learn mode starts, since it is the reference for each expanded-row tint
    // below.
    const auto off = snapshot (list);
    ASSERT_TRUE (engine.toggleLearnMode());
    session.tick(); // the overlay snapshot follows the engine in the timer
    const auto on = snapshot (list);

    // Unmapped controls take the violet map-mode accent (red and blue above green); the mapped solo the cyan
    // mapped tint (green and blue above red).
    for (const auto& control : { muteOf (0), soloOf (0), selectOf (0), muteOf (1), selectOf (1) })
    {
        const auto t = tintIn (on, off, control);
        EXPECT_GT (t.y, 4.0f) << control.toString();
        EXPECT_GT (t.x, 1.0f) << control.toString();
    }
    // Row 1's solo is the one control mapped at this point. Its overlay must push red clearly
    // below green, where the unmapped ones push it above.
    const auto mapped = tintIn (on, off, soloOf (1));
    EXPECT_LT (mapped.x, -8.0f);

    // A mapping learned while the rows show map mode appears after the next tick.
    {
        const MidiMappingEngine::ScopedLock sl (engine);
        auto& m = engine.mappings[1];
        m.enabled = true;
        m.number = 75;
        m.target = { MidiTargetKind::StemMute, 0, 0 };
    }
    ++engine.mappingChangeCounter;
    session.tick();
    const auto learned = snapshot (list);
    EXPECT_LT (tintIn (learned, off, muteOf (0)).x, -8.0f);

    // The armed control pulses in the learning tint, stronger than an unmapped control's.
    engine.armLearnTarget ({ MidiTargetKind::StemSelect, 1, 0 });
    session.tick();
    const auto armed = snapshot (list);
    // The same control is compared armed and unarmed, while row 0's select has to stay within 0.5
    // of its earlier tint, so the pulse touches the armed control alone.
    EXPECT_GT (tintIn (armed, off, selectOf (1)).y, tintIn (on, off, selectOf (1)).y + 4.0f);
    EXPECT_NEAR (tintIn (armed, off, selectOf (0)).y, tintIn (on, off, selectOf (0)).y, 0.5f);
    // Disarms the control so that its pulse does not enter the compact measurement.
    clearLearnTarget (engine);
    ++engine.mappingChangeCounter;
    session.tick();

    // Compact: the select overlay covers each row's plate.
    list.toggleCompactMode();
    session.tick();
    const auto compactOn = snapshot (list);
    engine.toggleLearnMode();
    // The compact layout needs its own reference, as the earlier one shows expanded rows. No tick
    // comes between leaving learn mode and this snapshot, so the overlay has to go without one;
    // otherwise the difference would vanish and the check would fail.
    const auto compactOff = snapshot (list);
    const auto plate = juce::Rectangle<int> (2, 3, list.rows.getWidth() - 4, 35);
    EXPECT_GT (tintIn (compactOn, compactOff, plate).y, 4.0f);
}
} // namespace ostrel::test
