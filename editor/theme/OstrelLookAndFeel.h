#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel::theme
{
// The editor's look-and-feel: the standard colours and every popup menu's drawing and measuring.
// Message thread only.
class OstrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OstrelLookAndFeel();

    // `popupParent` while it is set and showing, else null.
    juce::Component* getPopupParentComponent() const;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow (juce::Component&) override;
    int getPopupMenuBorderSize() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

    // Hosts menus and call-outs when nothing else names a parent; the editor points it at itself.
    juce::Component::SafePointer<juce::Component> popupParent;

    static constexpr int menuBorder = 12;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelLookAndFeel)
};

// A menu text "Label  (Cmd+X)" split into the label and its shortcut badge ("Label", "Cmd+X"); any other text
// comes back whole with the given shortcut.
struct MenuItemText
{
    juce::String main;
    juce::String shortcut;
};
MenuItemText splitMenuShortcut (const juce::String& text, const juce::String& shortcut);

// The component that hosts a popup for `target`: its nearest editor ancestor (from its parent up), else its
// top-level component; without a target the default look-and-feel's popup parent, when that is ours.
juce::Component* findPopupParent (juce::Component* target);
} // namespace ostrel::theme
