// The stem rows: what each press does, reordering by drag with autoscroll, hover, and what the rows show.
#include "StemListTestSupport.h"

#include "editor/theme/Palette.h"
#include "editor/theme/PopupMenus.h"

namespace ostrel::test
{
namespace
{
// Closes whatever menu a case opened, and forgets it, so the next case starts afresh.
void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    theme::getPopupMenuState() = {};
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Press at a rows point, drag through the points (button held), and release at the last unless asked not to.
void dragRows (StemListPanel& list, juce::Point<float> from, std::initializer_list<juce::Point<float>> through,
               bool release = true)
{
    auto& rows = list.rows;
    mouseMove (rows, from);
    mouseDown (rows, from);
    juce::Point<float> last = from;
    for (auto p : through)
    {
        mouseDown (rows, p); // the button stays down: JUCE sees a drag
        last = p;
    }
    if (release)
        mouseUp (rows, last);
}
} // namespace

TEST (StemListRows, EachPressInExpandedModeDoesWhatItsColumnSays)
{
    enum class Effect
    {
        mute,
        solo,
        select,
        optionsAtButton,
        optionsAtMouse,
        nothing
    };
    struct Case
    {
        const char* name;
        float x, y;
        Button button;
        Effect effect;
    };
    const float c1 = 70.0f; // row 1, on a whole pixel so that the mouse's screen position is exact
    const Case cases[] = {
        { "left edge mutes", 2.0f, c1, leftButton, Effect::mute },
        { "x = 28 still mutes", 28.0f, c1, leftButton, Effect::mute },
        { "x = 28.5 solos", 28.5f, c1, leftButton, Effect::solo },
        { "x = 49 still solos", 49.0f, c1, leftButton, Effect::solo },
        { "x = 49.5 selects", 49.5f, c1, leftButton, Effect::select },
        { "the name selects", 120.0f, c1, leftButton, Effect::select },
        { "just left of the options column selects", 268.0f - 25.5f, c1, leftButton, Effect::select },
        { "the options column opens the menu at its button", 268.0f - 25.0f, c1, leftButton, Effect::optionsAtButton },
        { "a right click opens the menu at the mouse", 14.0f, c1, rightButton, Effect::optionsAtMouse },
        { "below the last row nothing happens", 120.0f, 3.0f * 46.0f + 4.0f, leftButton, Effect::nothing },
        { "a right click below the last row opens nothing", 120.0f, 3.0f * 46.0f + 4.0f, rightButton, Effect::nothing },
    };

    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    auto& rows = list.rows;
    ASSERT_EQ (rows.getWidth(), 268);
    CallCounter selection;
    list.onSelectionChanged = selection.callback();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MenuCapture menus;
        p.setSelectedStem (0);
        selection.count = 0;
        auto stem = p.getStem (1);
        stem->muted = false;
        stem->soloed = false;

        click (rows, { c.x, c.y }, {}, c.button);
        pump();

        EXPECT_EQ (stem->muted.load(), c.effect == Effect::mute);
        EXPECT_EQ (stem->soloed.load(), c.effect == Effect::solo);
        EXPECT_EQ (p.selectedStemIndex.load(), c.effect == Effect::select ? 1 : 0);
        EXPECT_EQ (selection.count, c.effect == Effect::select ? 1 : 0);
        const bool menu = c.effect == Effect::optionsAtButton || c.effect == Effect::optionsAtMouse;
        ASSERT_EQ (menus.all().size(), menu ? 1u : 0u);
        if (menu)
        {
            EXPECT_EQ (menus.last().menuId, "stemOpts_1");
            EXPECT_EQ (menus.last().target.getComponent(), &rows);
            // The options button is (W - 23, top + 23 - 8.5, 19, 17), rounded halves away from zero.
            const auto expected = c.effect == Effect::optionsAtButton
                                      ? rows.localAreaToGlobal (juce::Rectangle<int> (268 - 23, 46 + 15, 19, 17))
                                      : juce::Rectangle<int> (rows.localPointToGlobal (juce::Point<int> ((int) c.x, (int) c.y)).x,
                                                              rows.localPointToGlobal (juce::Point<int> ((int) c.x, (int) c.y)).y, 2, 2);
            EXPECT_EQ (menus.last().screenArea, expected);
        }
        closeMenus();
    }
}

TEST (StemListRows, CompactRowsSelectOnTheLeftButtonAndOpenTheMenuOnTheRight)
{
    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    list.toggleCompactMode();
    auto& rows = list.rows;
    ASSERT_EQ (rows.getWidth(), 32);
    MenuCapture menus;

    // The mute column of expanded mode is no button here.
    click (rows, { 3.0f, 2.0f * 40.0f + 20.0f });
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    EXPECT_FALSE (p.getStem (2)->muted.load());
    EXPECT_TRUE (menus.empty());

    click (rows, { 30.0f, 40.0f + 20.0f }, {}, rightButton);
    pump();
    ASSERT_EQ (menus.all().size(), 1u);
    EXPECT_EQ (menus.last().menuId, "stemOpts_1");
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    closeMenus();
}

TEST (StemListRows, DraggingARowMovesItToWhereTheIndicatorPoints)
{
    struct Case
    {
        const char* name;
        int source;
        float toY;
        std::vector<int> order; // the original indices, in their new order
    };
    const Case cases[] = {
        { "row 0 below row 2 (target 3) ends at 2", 0, 3 * 46.0f, { 1, 2, 0, 3 } },
        { "row 0 onto target 0 stays", 0, 8.0f, { 0, 1, 2, 3 } },
        { "row 0 onto target 1 stays", 0, 46.0f + 10.0f, { 0, 1, 2, 3 } },
        { "row 3 to the top", 3, 4.0f, { 3, 0, 1, 2 } },
        { "row 1 past the last row ends last", 1, 4 * 46.0f + 30.0f, { 0, 2, 3, 1 } },
        { "row 2 one row up", 2, 46.0f + 12.0f, { 0, 2, 1, 3 } },
        { "a press that moves 4 px only selects", 2, rowCentre (2) + 4.0f, { 0, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorSession session (4);
        session.holdTimer();
        auto& p = session.processor;
        auto& list = session.stemList();
        CallCounter selection;
        list.onSelectionChanged = selection.callback();
        const auto before = stemOrder (p);
        auto* pressed = before[(size_t) c.source];

        const juce::Point<float> from { 120.0f, rowCentre (c.source) };
        const juce::Point<float> to { 120.0f, c.toY };
        dragRows (list, from, { from + (to - from) * 0.5f, to });

        std::vector<StemSlot*> expected;
        for (int i : c.order)
            expected.push_back (before[(size_t) i]);
        EXPECT_EQ (stemOrder (p), expected);
        // The pressed row is selected and the selection follows it.
        EXPECT_EQ (p.getStem (p.selectedStemIndex.load()).get(), pressed);
        const bool moved = expected != before;
        EXPECT_EQ (selection.count, moved ? 2 : 1);
        EXPECT_FALSE (list.rows.dragging);
        EXPECT_EQ (list.rows.dragSourceRow, -1);
        EXPECT_EQ (list.rows.dropTargetRow, -1);
    }
}

TEST (StemListRows, TheIndicatorShowsOnlyWhereADropWouldMoveTheRow)
{
    EditorSession session (4);
    session.holdTimer();
    auto& list = session.stemList();
    auto& rows = list.rows;
    const int mid = rows.getWidth() / 2;
    const auto accentAt = [&] (int y) { return near (snapshot (rows).getPixelAt (mid, y), theme::accentLight, 10); };

    // Target 3 from row 0: the line at y = 46 x 3 + 0.5.
    dragRows (list, { 120.0f, rowCentre (0) }, { { 120.0f, 100.0f }, { 120.0f, 3 * 46.0f } }, false);
    EXPECT_TRUE (rows.dragging);
    EXPECT_EQ (rows.dropTargetRow, 3);
    EXPECT_TRUE (accentAt (138));
    // The dragged row's plate is tinted with the accent.
    const auto plate = snapshot (rows).getPixelAt (mid, 6);
    EXPECT_GT (plate.getBlue(), plate.getRed() + 20) << plate.toDisplayString (true);

    // Target 1, just below itself: no indicator.
    mouseDown (rows, { 120.0f, 46.0f + 8.0f });
    EXPECT_EQ (rows.dropTargetRow, 1);
    EXPECT_FALSE (accentAt (46));
    EXPECT_FALSE (accentAt (138));

    // Past the last row the line stays inside the rows: clamped to 4 x 46 - 1.5.
    mouseDown (rows, { 120.0f, 4 * 46.0f + 40.0f });
    EXPECT_EQ (rows.dropTargetRow, 4);
    EXPECT_TRUE (accentAt (182));
    mouseUp (rows, { 120.0f, 4 * 46.0f + 40.0f });
    EXPECT_FALSE (accentAt (182));
}

TEST (StemListRows, NoDragStartsWithOneStemOrInMapMode)
{
    {
        SCOPED_TRACE ("one stem");
        EditorSession session (1);
        session.holdTimer();
        auto& list = session.stemList();
        dragRows (list, { 120.0f, rowCentre (0) }, { { 120.0f, 100.0f } }, false);
        EXPECT_FALSE (list.rows.dragging);
        mouseUp (list.rows, { 120.0f, 100.0f });
    }
    for (const bool compact : { false, true })
    {
        SCOPED_TRACE (compact ? "map mode, compact" : "map mode, expanded");
        EditorSession session (3);
        session.holdTimer();
        auto& p = session.processor;
        auto& list = session.stemList();
        if (compact)
            list.toggleCompactMode();
        p.midiEngine.learnMode = true;
        const auto before = stemOrder (p);
        // Away from the learnable controls a left press still selects.
        const float rowHeight = (float) list.getRowHeight();
        const float x = compact ? 14.0f : 120.0f;
        dragRows (list, { x, rowHeight * 1.5f }, { { x, rowHeight * 2.5f }, { x, rowHeight * 3.0f } }, false);
        EXPECT_FALSE (list.rows.dragging);
        mouseUp (list.rows, { x, rowHeight * 3.0f });
        EXPECT_EQ (stemOrder (p), before);
        EXPECT_EQ (p.selectedStemIndex.load(), 1);
    }
}

TEST (StemListRows, DraggingNearTheViewportsEdgesScrollsTenPixelsPerEvent)
{
    EditorSession session (16);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    auto& view = list.viewport;
    const int visible = view.getViewHeight();
    ASSERT_EQ (visible, 510);
    auto* first = p.getStem (0).get();

    mouseMove (list.rows, { 120.0f, rowCentre (0) });
    mouseDown (list.rows, { 120.0f, rowCentre (0) });
    // Within 18 px of the bottom edge: every drag event scrolls down by 10.
    // (JUCE reports a drag only when the mouse moved: alternate by a pixel, as a hand does.)
    const juce::Point<float> nearBottom { 120.0f, (float) visible - 10.0f };
    for (int i = 1; i <= 6; ++i)
    {
        mouseDown (view, nearBottom.translated (0.0f, (float) (i % 2)));
        EXPECT_EQ (view.getViewPositionY(), 10 * i);
    }
    // The target is measured in rows after the scroll: round((500 + 60) / 46) = 12.
    EXPECT_EQ (list.rows.dropTargetRow, 12);

    // In the middle nothing scrolls; near the top it scrolls back, never below 0.
    mouseDown (view, { 120.0f, 250.0f });
    EXPECT_EQ (view.getViewPositionY(), 60);
    for (int i = 1; i <= 7; ++i)
        mouseDown (view, { 120.0f, 10.0f + (float) (i % 2) });
    EXPECT_EQ (view.getViewPositionY(), 0);

    mouseDown (view, nearBottom);
    EXPECT_EQ (view.getViewPositionY(), 10);
    mouseUp (view, nearBottom);
    // Target round((500 + 10) / 46) = 11: the first row moves to index 10, selected and in view.
    EXPECT_EQ (p.getStem (10).get(), first);
    EXPECT_EQ (p.selectedStemIndex.load(), 10);
    EXPECT_GE (10 * 46, view.getViewPositionY());
    EXPECT_LE (10 * 46 + 46 + 4, view.getViewPositionY() + visible);
}

TEST (StemListRows, HoverShowsTheOptionsButtonOnTheHoveredRowOnly)
{
    EditorSession session (3);
    session.holdTimer();
    auto& list = session.stemList();
    auto& rows = list.rows;
    const int w = rows.getWidth();
    // The middle of the three dots of row r.
    const auto dotAt = [&] (int row) { return snapshot (rows).getPixelAt (w - 14, (int) rowCentre (row)); };
    const auto background = dotAt (1);

    mouseMove (rows, { 120.0f, rowCentre (1) });
    EXPECT_EQ (rows.hoverRow, 1);
    EXPECT_FALSE (rows.hoverOnOptions);
    EXPECT_TRUE (near (dotAt (1), theme::textSecondary, 12)) << dotAt (1).toDisplayString (true);
    EXPECT_FALSE (near (dotAt (2), theme::textSecondary, 40));

    mouseMove (rows, { (float) w - 25.0f, rowCentre (1) });
    EXPECT_TRUE (rows.hoverOnOptions);
    EXPECT_TRUE (near (dotAt (1), juce::Colours::white, 12)) << dotAt (1).toDisplayString (true);

    mouseMove (rows, { 120.0f, rowCentre (2) });
    EXPECT_EQ (rows.hoverRow, 2);
    EXPECT_FALSE (rows.hoverOnOptions);
    EXPECT_EQ (dotAt (1), background);

    mouseMove (session.editor, { 700.0f, 500.0f });
    EXPECT_EQ (rows.hoverRow, -1);
    EXPECT_FALSE (rows.hoverOnOptions);

    // Compact rows have no options column.
    list.toggleCompactMode();
    mouseMove (list.rows, { (float) list.rows.getWidth() - 2.0f, 20.0f });
    EXPECT_EQ (list.rows.hoverRow, 0);
    EXPECT_FALSE (list.rows.hoverOnOptions);
}

TEST (StemListRows, RowsShowSelectionMuteAndTheOverview)
{
    EditorSession session (3);
    session.holdTimer();
    auto& p = session.processor;
    auto& list = session.stemList();
    auto& rows = list.rows;
    mouseMove (session.editor, { 700.0f, 500.0f });
    p.getStem (2)->muted = true;
    // Over the panel's opaque well, so that alpha shows as brightness.
    const auto image = snapshot (list);
    const auto origin = list.viewport.getPosition();
    const auto at = [&] (int x, float y) { return image.getPixelAt (origin.x + x, origin.y + (int) y); };
    const int w = rows.getWidth();

    // The selection bar at (3.6, m + 9, 2.2, 25) on row 0 only.
    EXPECT_TRUE (near (at (4, 2 + 20), theme::textPrimary, 10));
    EXPECT_FALSE (near (at (4, 48 + 20), theme::textPrimary, 60));

    // The activity dot: lit while playing (envelope level 1 shows at 0.95), dim when muted.
    EXPECT_GT (brightness (at (55, rowCentre (1))), 600);
    EXPECT_LT (brightness (at (55, rowCentre (2))), 120);

    // Overview line 12 lies on whole pixels at x = W - 62 + 2 + 12.5: its colour tells selected, plain and muted.
    const int x = w - 62 + 2 + 12;
    EXPECT_TRUE (near (at (x, rowCentre (0)), juce::Colour (0xffd8dae4), 4));
    EXPECT_TRUE (near (at (x, rowCentre (1)), juce::Colour (0xff686a75), 4));
    EXPECT_TRUE (near (at (x, rowCentre (2)), juce::Colour (0xff2f3038), 4));
}

TEST (StemListRows, CompactRowsShowNumbersAndAnEmptyListShowsItsHint)
{
    {
        EditorSession session (2);
        session.holdTimer();
        auto& list = session.stemList();
        list.toggleCompactMode();
        session.processor.getStem (1)->soloed = true;
        mouseMove (session.editor, { 700.0f, 500.0f });
        const auto image = snapshot (list.rows);
        const auto lit = [&] (juce::Rectangle<int> area)
        {
            int count = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    count += image.getPixelAt (x, y).getAlpha() > 0 && brightness (image.getPixelAt (x, y)) > 300;
            return count;
        };
        // "01" and "02" in the top 27 px of each row, nothing of a name beside them.
        EXPECT_GT (lit ({ 6, 8, 20, 16 }), 10);
        EXPECT_GT (lit ({ 6, 48, 20, 16 }), 10);
        // The soloed row's dot is the light accent.
        const auto dot = image.getPixelAt (16, 40 + 32);
        EXPECT_GT (dot.getBlue(), dot.getRed() + 40) << dot.toDisplayString (true);
    }
    {
        EditorSession session (0);
        session.holdTimer();
        auto& list = session.stemList();
        const auto image = snapshot (list);
        const auto origin = list.viewport.getPosition();
        const auto litIn = [&] (int top, int bottom)
        {
            int count = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 10; x < list.rows.getWidth() - 10; ++x)
                    count += brightness (image.getPixelAt (origin.x + x, origin.y + y)) > 150;
            return count;
        };
        // Two lines of text from the first baseline at 32; below them nothing.
        EXPECT_GT (litIn (20, 34), 20);
        EXPECT_GT (litIn (36, 52), 20);
        EXPECT_EQ (litIn (60, 200), 0);
    }
}
} // namespace ostrel::test
