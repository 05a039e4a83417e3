#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel::theme
{
// Which menu is open and which was closed last without a choice: shared by every menu of every editor in the
// process (message thread only, no lock).
struct PopupMenuState
{
    juce::String openMenuId;           // shown last and not answered yet; empty when none
    juce::String lastDismissedMenuId;  // closed last without a choice
    juce::uint32 lastDismissedAtMs = 0; // juce::Time::getMillisecondCounter at that closing
};
PopupMenuState& getPopupMenuState();

// Shows a menu inside the editor under (or above) the control that asked for it. `screenArea` is that control's
// area in screen coordinates; `menuId` names the control's menu, so a second request for the same id closes the
// open menu instead of opening it again. `onResult` receives the chosen id, or 0 when the menu closed without a
// choice; it is dropped for a request that only closed the menu. The target only finds the hosting editor: JUCE
// gets none, or a press on it would be swallowed while its menu is open.
void showOstrelPopupMenu (const juce::PopupMenu& menu, juce::Component* target, juce::Rectangle<int> screenArea,
                          const juce::String& menuId, std::function<void (int)> onResult);

// The top-left corner of a menu window of `menuSize` in a parent of `parentSize`, for the requesting control's
// `area` in the parent's coordinates: below the control (overlapping it by 2 px), right-aligned to it when it
// would run off the right edge, above it when it does not fit below, and 4 px inside the parent.
juce::Point<int> placePopupMenu (juce::Rectangle<int> area, juce::Point<int> parentSize, juce::Point<int> menuSize);

// Closes the menus shown inside `parent`; their windows let go of their look-and-feel at once (JUCE deletes them
// only after their result has been delivered).
void dismissPopupMenusIn (juce::Component& parent);

// What tests see of each menu that showOstrelPopupMenu shows.
struct ShownPopupMenu
{
    juce::PopupMenu menu; // a copy of what was shown
    juce::String menuId;
    juce::Rectangle<int> screenArea;
    juce::Component::SafePointer<juce::Component> target;
    juce::Component::SafePointer<juce::Component> parent;
    juce::Component::SafePointer<juce::Component> window; // JUCE's menu window, when it was found in the parent
};
// Empty in the product; a test assigns it to capture menus where they are shown.
std::function<void (const ShownPopupMenu&)>& popupMenuTestObserver();
} // namespace ostrel::theme
