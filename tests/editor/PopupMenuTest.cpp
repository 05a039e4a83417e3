// Popup menus: placement, the toggle and reopen rules, item clicks through the peer, our look-and-feel's
// measures and drawing, and closing the editor with a menu open.
#include "EditorTestSupport.h"

#include "editor/theme/OstrelLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel::test
{
namespace
{
juce::PopupMenu threeItems()
{
    juce::PopupMenu menu;
    menu.addItem (1, "First");
    menu.addItem (2, "Second");
    menu.addItem (3, "Third");
    return menu;
}

// A control that opens its menu on a press, as the product's buttons do.
struct MenuButton : juce::Component
{
    explicit MenuButton (juce::String id) : menuId (std::move (id)) {}

    void mouseDown (const juce::MouseEvent&) override
    {
        ++presses;
        theme::showOstrelPopupMenu (threeItems(), this, getScreenBounds(), menuId,
                                    [safe = juce::Component::SafePointer<MenuButton> (this)] (int r)
                                    {
                                        if (safe != nullptr)
                                            safe->results.push_back (r);
                                    });
    }

    juce::String menuId;
    int presses = 0;
    std::vector<int> results;
};

// Results a menu delivered; the callbacks share the record, so a menu answering late finds it alive.
struct Results
{
    std::function<void (int)> callback()
    {
        return [record = record] (int r) { record->push_back (r); };
    }
    const std::vector<int>& values() const { return *record; }
    std::shared_ptr<std::vector<int>> record = std::make_shared<std::vector<int>>();
};

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Shows a menu for a control at `local` in the editor; the top bar asks, so the editor hosts it.
void showIn (juce::Component& editor, const juce::PopupMenu& menu, const juce::String& menuId,
             std::function<void (int)> onResult, juce::Rectangle<int> local = { 200, 100, 80, 24 })
{
    theme::showOstrelPopupMenu (menu, editor.getChildComponent (0), editor.localAreaToGlobal (local), menuId,
                                std::move (onResult));
}
} // namespace

TEST (PopupMenus, PlacementBelowRightAlignedAboveAndPushedIn)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> area;
        juce::Point<int> parent, menu, expected;
    };
    const Case cases[] = {
        { "below, left-aligned", { 100, 10, 30, 24 }, { 400, 600 }, { 220, 200 }, { 100, 32 } },
        { "right-aligned when it would pass the right edge", { 360, 10, 30, 24 }, { 400, 600 }, { 220, 200 }, { 170, 32 } },
        { "a narrow control is never right-aligned, only pushed in", { 385, 10, 10, 24 }, { 400, 600 }, { 220, 200 }, { 176, 32 } },
        { "pushed in from the left", { -40, 10, 30, 24 }, { 400, 600 }, { 220, 200 }, { 4, 32 } },
        { "above when it does not fit below", { 100, 500, 30, 24 }, { 400, 600 }, { 220, 200 }, { 100, 302 } },
        { "neither way: pushed inside", { 100, 150, 30, 24 }, { 400, 300 }, { 220, 280 }, { 100, 16 } },
        { "taller than the parent: 4 px from the top", { 100, 150, 30, 24 }, { 400, 300 }, { 220, 400 }, { 100, 4 } },
        { "wider than the parent: 4 px from the left", { 100, 10, 30, 24 }, { 200, 600 }, { 300, 100 }, { 4, 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (theme::placePopupMenu (c.area, c.parent, c.menu), c.expected);
    }
}

TEST (PopupMenus, AMenuOpensInsideTheEditorNextToItsControlWithOurLook)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    Results results;

    // A control near the right edge, like the gear button.
    showIn (editor, threeItems(), "gearMenu", results.callback(), { 1100, 8, 30, 30 });
    ASSERT_EQ (menus.all().size(), 1u);
    const auto& shown = menus.last();
    EXPECT_EQ (shown.menuId, "gearMenu");
    ASSERT_NE (shown.window, nullptr);
    EXPECT_EQ (shown.window->getParentComponent(), &editor);
    EXPECT_EQ (shown.parent.getComponent(), &editor);
    EXPECT_TRUE (shown.window->isVisible());
    EXPECT_FALSE (shown.window->isOpaque());
    EXPECT_EQ (&shown.window->getLookAndFeel(), &editor.getLookAndFeel());
    EXPECT_EQ (theme::getPopupMenuState().openMenuId, "gearMenu");

    // Right-aligned to the control, overlapping its bottom edge by 2 px.
    const auto bounds = shown.window->getBounds();
    EXPECT_EQ (bounds.getRight(), 1130);
    EXPECT_EQ (bounds.getY(), 36);

    // Our panel: the vertical gradient left of the items, inside the 12 px border.
    const auto image = snapshot (*shown.window);
    const int h = image.getHeight();
    EXPECT_TRUE (near (image.getPixelAt (9, 18), juce::Colour (0xff212227), 2)) << image.getPixelAt (9, 18).toString();
    EXPECT_TRUE (near (image.getPixelAt (9, h - 22), juce::Colour (0xff17171b), 2)) << image.getPixelAt (9, h - 22).toString();
    EXPECT_EQ (image.getPixelAt (9, h / 2).getAlpha(), 255);
    // Outside the panel only its shadow: see-through, not opaque.
    EXPECT_LT (image.getPixelAt (2, h / 2).getAlpha(), 255);
}

TEST (PopupMenus, AClickOnAnItemGivesItsIdOnceAndAClickOutsideGivesZero)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;

    Results chosen;
    showIn (editor, threeItems(), "pick", chosen.callback());
    ASSERT_TRUE (menus.choose (2));
    pump (50);
    EXPECT_EQ (chosen.values(), std::vector<int> { 2 });
    EXPECT_FALSE (menus.lastIsOpen());
    EXPECT_TRUE (theme::getPopupMenuState().openMenuId.isEmpty());
    EXPECT_TRUE (theme::getPopupMenuState().lastDismissedMenuId.isEmpty());

    Results dismissed;
    showIn (editor, threeItems(), "other", dismissed.callback());
    ASSERT_TRUE (menus.lastIsOpen());
    pump (300);
    click (editor, { 800.0f, 600.0f });
    pump (50);
    EXPECT_EQ (dismissed.values(), std::vector<int> { 0 });
    EXPECT_FALSE (menus.lastIsOpen());
    EXPECT_EQ (theme::getPopupMenuState().lastDismissedMenuId, "other");
}

TEST (PopupMenus, ItemsInSubmenusAreChosenThroughTheirParentItem)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    Results chosen;

    juce::PopupMenu sub;
    sub.addItem (41, "Deep one");
    sub.addItem (42, "Deep two");
    auto menu = threeItems();
    menu.addSubMenu ("More", sub);
    showIn (editor, menu, "nested", chosen.callback());
    ASSERT_NE (findMenuItem (menus.last().menu, 42), nullptr);
    EXPECT_EQ (findMenuItem (menus.last().menu, 42)->text, "Deep two");
    ASSERT_TRUE (menus.choose (42));
    pump (50);
    EXPECT_EQ (chosen.values(), std::vector<int> { 42 });
}

TEST (PopupMenus, ASecondPressOnTheControlClosesItsMenuAndAThirdReopensIt)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    MenuButton gear ("gearMenu");
    editor.addAndMakeVisible (gear);
    gear.setBounds (1100, 8, 30, 30);

    click (gear, { 15.0f, 15.0f });
    ASSERT_EQ (gear.presses, 1);
    ASSERT_EQ (menus.all().size(), 1u);
    ASSERT_TRUE (menus.lastIsOpen());

    // The press reaches the control (JUCE has no target to swallow it) and the toggle closes the menu.
    pump (300);
    click (gear, { 15.0f, 15.0f });
    EXPECT_EQ (gear.presses, 2);
    EXPECT_EQ (menus.all().size(), 1u);
    EXPECT_FALSE (menus.lastIsOpen());
    pump (50);
    EXPECT_EQ (gear.results, std::vector<int> { 0 }); // the first menu's answer; the closing press gets none

    click (gear, { 15.0f, 15.0f });
    EXPECT_EQ (gear.presses, 3);
    EXPECT_EQ (menus.all().size(), 2u);
    EXPECT_TRUE (menus.lastIsOpen());
    editor.removeChildComponent (&gear);
}

TEST (PopupMenus, AMenuClosedWithoutAChoiceReopensOnlyAfter220Ms)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    const juce::Rectangle<int> area (300, 100, 60, 24);
    Results first, second, third;

    showIn (editor, threeItems(), "tempoMenu", first.callback(), area);
    ASSERT_TRUE (menus.lastIsOpen());
    pump (300);
    click (editor, { 700.0f, 500.0f }); // outside: closes without a choice
    pump (20);
    ASSERT_EQ (first.values(), std::vector<int> { 0 });

    // At once: the request is dropped, and only once.
    showIn (editor, threeItems(), "tempoMenu", second.callback(), area);
    EXPECT_EQ (menus.all().size(), 1u);
    EXPECT_TRUE (theme::getPopupMenuState().lastDismissedMenuId.isEmpty());
    showIn (editor, threeItems(), "tempoMenu", second.callback(), area);
    EXPECT_EQ (menus.all().size(), 2u);
    EXPECT_TRUE (menus.lastIsOpen());

    // Closed again; after 220 ms it opens straight away.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (240);
    showIn (editor, threeItems(), "tempoMenu", third.callback(), area);
    EXPECT_EQ (menus.all().size(), 3u);
    EXPECT_TRUE (menus.lastIsOpen());
    EXPECT_TRUE (second.values().size() == 1 && second.values()[0] == 0);
}

TEST (PopupMenus, OpeningAnotherMenuClosesTheOpenOne)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    Results tempo, gear;

    showIn (editor, threeItems(), "tempoMenu", tempo.callback(), { 300, 10, 60, 30 });
    auto tempoWindow = menus.last().window;
    showIn (editor, threeItems(), "gearMenu", gear.callback(), { 1100, 10, 30, 30 });
    ASSERT_EQ (menus.all().size(), 2u);
    EXPECT_TRUE (tempoWindow == nullptr || ! tempoWindow->isVisible());
    EXPECT_TRUE (menus.lastIsOpen());
    pump (20);
    EXPECT_EQ (tempo.values(), std::vector<int> { 0 });
    EXPECT_TRUE (gear.values().empty());
    EXPECT_EQ (theme::getPopupMenuState().openMenuId, "gearMenu");
}

TEST (PopupMenus, ItemSizes)
{
    theme::OstrelLookAndFeel lf;
    struct Case
    {
        const char* text;
        bool separator;
        int standardHeight, width, height;
    };
    const Case cases[] = {
        { "", true, 0, 60, 9 },
        { "Stop", false, 0, 172, 26 },
        { "Stop", false, -3, 172, 26 },
        { "Stop", false, 10, 172, 24 },
        { "Stop", false, 30, 172, 30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, w, h);
        EXPECT_EQ (w, c.width);
        EXPECT_EQ (h, c.height);
    }

    // A long text is measured whole, shortcut included, with room for the mark and the badge.
    const juce::String text ("Export the whole session with every stem  (Cmd+Shift+E)");
    int w = 0, h = 0;
    lf.getIdealPopupMenuItemSize (text, false, 0, w, h);
    EXPECT_EQ (w, lf.getPopupMenuFont().getStringWidth (text) + 62);
    EXPECT_GT (w, 172);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 12);
}

TEST (PopupMenus, ShortcutHintsSplitIntoABadge)
{
    struct Case
    {
        const char* text;
        const char* shortcut;
        const char* main;
        const char* badge;
    };
    const Case cases[] = {
        { "Tap Tempo  (Cmd+T)", "", "Tap Tempo", "Cmd+T" },
        { "Save Snapshot As...  (Cmd+Shift+S)", "", "Save Snapshot As...", "Cmd+Shift+S" },
        { "  (Cmd+T)", "", "  (Cmd+T)", "" },              // the hint at index 0 is text
        { "Tap Tempo  (Cmd+T", "", "Tap Tempo  (Cmd+T", "" }, // no closing parenthesis
        { "Tap Tempo (Cmd+T)", "", "Tap Tempo (Cmd+T)", "" }, // one space only
        { "Undo", "Ctrl+Z", "Undo", "Ctrl+Z" },              // JUCE's own shortcut text stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parts = theme::splitMenuShortcut (c.text, c.shortcut);
        EXPECT_EQ (parts.main, juce::String (c.main));
        EXPECT_EQ (parts.shortcut, juce::String (c.badge));
    }
}

TEST (PopupMenus, SectionHeadersAreABrightenedDimGrey)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Tempo source");
    menu.addItem (1, "Host");
    Results results;
    showIn (editor, menu, "headed", results.callback());
    ASSERT_TRUE (menus.lastIsOpen());
    auto* window = menus.last().window.getComponent();
    auto* header = window->getChildComponent (0);
    const auto image = snapshot (*window);

    // The brightest pixel of the header's text is the header colour itself.
    juce::Colour brightest;
    const auto area = header->getBounds();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                brightest = image.getPixelAt (x, y);
    EXPECT_EQ (brightest, juce::Colour (0xff71727a));
}

// Closing the editor with one of its menus open: the menu window must let go of the editor's look-and-feel
// before that goes (JUCE deletes the window only after the result has been delivered).
TEST (PopupMenus, ClosingTheEditorWithAMenuOpenReleasesTheMenu)
{
    EditorSession session (1);
    auto& editor = session.editor;
    MenuCapture menus;
    Results results;
    showIn (editor, threeItems(), "stemOpts_0", results.callback());
    ASSERT_TRUE (menus.lastIsOpen());
    juce::Component::SafePointer<juce::Component> window = menus.last().window;

    // Watches the window while the editor goes: when it is hidden, the editor's look-and-feel member is still
    // alive, and the window shows it only if it still holds it (the editor itself has let go by then).
    struct Watcher : juce::ComponentListener
    {
        void componentVisibilityChanged (juce::Component& c) override
        {
            if (! c.isVisible())
            {
                hiddenWhileEditorAlive = editorLookAndFeel != nullptr;
                stillUsedEditorLookAndFeel = &c.getLookAndFeel() == editorLookAndFeel;
            }
        }
        juce::LookAndFeel* editorLookAndFeel = nullptr;
        bool hiddenWhileEditorAlive = false;
        bool stillUsedEditorLookAndFeel = true;
    } watcher;
    watcher.editorLookAndFeel = &editor.getLookAndFeel();
    window->addComponentListener (&watcher);

    session.closeEditor();
    watcher.editorLookAndFeel = nullptr;
    EXPECT_TRUE (watcher.hiddenWhileEditorAlive);
    EXPECT_FALSE (watcher.stillUsedEditorLookAndFeel);
    if (window != nullptr)
        window->removeComponentListener (&watcher);

    pump (50);
    EXPECT_EQ (results.values(), std::vector<int> { 0 });
    EXPECT_EQ (window.getComponent(), nullptr) << "JUCE did not delete the menu window";
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (theme::getPopupMenuState().openMenuId.isEmpty());
}
} // namespace ostrel::test
