/*
 * Shows popup menus inside the editor and decides for each request whether to open, close or
 * ignore. A request for the open menu closes it, one right after that menu's dismissal is dropped,
 * and the rest close whatever is open and show the new menu asynchronously. JUCE adds the menu
 * window to the parent at once, so the same call finds it there by name and moves it beside the
 * control. The result callback runs later and updates the shared state that the next request is
 * judged by.
 */
#include "editor/theme/PopupMenus.h"

#include "editor/theme/OstrelLookAndFeel.h"

#include <algorithm>

namespace ostrel::theme
{
namespace
{
constexpr juce::uint32 reopenSuppressionMs = 220; // a request this soon after the same menu closed is dropped
constexpr int rightAlignMinimumWidth = 20;
constexpr int rightEdgeSlack = 6;
constexpr int parentMargin = 4;
constexpr int overlap = 2;
const juce::String menuWindowName ("menu"); // JUCE's name for its menu windows

juce::Component* findMenuWindowIn (juce::Component& parent)
{
    // Runs from the front child to the back, so the newest menu is found first; hidden windows
    // still waiting for deletion are passed over.
    for (int i = parent.getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent.getChildComponent (i);
        if (child->isVisible() && child->getName() == menuWindowName)
            return child;
    }
    return nullptr;
}
} // namespace

PopupMenuState& getPopupMenuState()
{
    static PopupMenuState state;
    return state;
}

std::function<void (const ShownPopupMenu&)>& popupMenuTestObserver()
{
    static std::function<void (const ShownPopupMenu&)> observer;
    return observer;
}

// In an 800 x 600 parent, a 200 x 300 menu for an 80 x 24 control at (700, 500) gets x = 780 - 200
// = 580. Below the control it would end at 822, past 596, so y = 500 - 300 + 2 = 202.
juce::Point<int> placePopupMenu (juce::Rectangle<int> area, juce::Point<int> parentSize, juce::Point<int> menuSize)
{
    const int pw = parentSize.x, ph = parentSize.y;
    const int mw = menuSize.x, mh = menuSize.y;

    int x = area.getX();
    if (area.getWidth() >= rightAlignMinimumWidth && area.getX() + mw > pw - rightEdgeSlack)
        x = area.getRight() - mw;
    // A menu wider than the parent makes the right-hand limit negative; the inner max holds it at
    // the margin, so the menu's left edge stays in view.
    x = x < parentMargin ? parentMargin : std::min (x, std::max (pw - mw - parentMargin, parentMargin));

    int y = area.getBottom() - overlap;
    if (y + mh > ph - parentMargin)
    {
        const int above = area.getY() - mh + overlap;
        if (above >= parentMargin)
            y = above;
        else
            y = y < parentMargin ? parentMargin : std::min (y, std::max (ph - mh - parentMargin, parentMargin));
    }
    return { x, y };
}

void showOstrelPopupMenu (const juce::PopupMenu& menu, juce::Component* target, juce::Rectangle<int> screenArea,
                          const juce::String& menuId, std::function<void (int)> onResult)
{
    auto& state = getPopupMenuState();
    const auto now = juce::Time::getMillisecondCounter();

    // A request for the open menu closes it (the request itself gets no result).
    if (state.openMenuId == menuId)
    {
        state.openMenuId.clear();
        state.lastDismissedMenuId = menuId;
        state.lastDismissedAtMs = now;
        juce::PopupMenu::dismissAllActiveMenus();
        return;
    }
    // The same menu closed a moment ago by this very click (on a platform that closes it on the press): drop it.
    if (state.lastDismissedMenuId == menuId && now - state.lastDismissedAtMs < reopenSuppressionMs)
    {
        // Forgetting the id limits the drop to one request: after a close at 1000 ms, a click at
        // 1150 is ignored and one at 1180 opens the menu.
        state.lastDismissedMenuId.clear();
        return;
    }

    juce::PopupMenu::dismissAllActiveMenus();
    state.openMenuId = menuId;

    auto* parent = findPopupParent (target);

    auto options = juce::PopupMenu::Options().withTargetScreenArea (screenArea);
    if (parent != nullptr)
        options = options.withParentComponent (parent);

    // JUCE gives a menu its own or the default look-and-feel, never its parent's.
    auto shown = menu;
    if (parent != nullptr)
        shown.setLookAndFeel (&parent->getLookAndFeel());

    shown.showMenuAsync (options, [menuId, onResult = std::move (onResult)] (int result)
    {
        auto& s = getPopupMenuState();
        // Another menu may have been opened before this result arrived, and its id must stay.
        if (s.openMenuId == menuId)
            s.openMenuId.clear();
        if (result != 0)
        {
            s.lastDismissedMenuId.clear();
        }
        else
        {
            s.lastDismissedMenuId = menuId;
            s.lastDismissedAtMs = juce::Time::getMillisecondCounter();
        }
        if (onResult)
            onResult (result);
    });

    // JUCE's window joined the parent at once; move it next to the control.
    juce::Component* window = parent != nullptr ? findMenuWindowIn (*parent) : nullptr;
    if (window != nullptr && ! screenArea.isEmpty())
    {
        const auto area = parent->getLocalArea (nullptr, screenArea);
        window->setTopLeftPosition (placePopupMenu (area, { parent->getWidth(), parent->getHeight() },
                                                    { window->getWidth(), window->getHeight() }));
    }

    if (auto& observer = popupMenuTestObserver())
        observer ({ menu, menuId, screenArea, target, parent, window });
}

void dismissPopupMenusIn (juce::Component& parent)
{
    for (int i = parent.getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent.getChildComponent (i);
        if (child->getName() != menuWindowName)
            continue;
        child->setLookAndFeel (nullptr);
        // false also accepts a menu that is modal beneath another modal component; leaving the
        // modal state with 0 reports "no choice" to its callback.
        if (child->isCurrentlyModal (false))
            child->exitModalState (0);
        child->setVisible (false);
    }
}
} // namespace ostrel::theme
