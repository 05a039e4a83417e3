/*
 * Sets the editor's default widget colours and takes over how JUCE popup menus are measured,
 * painted and parented. The WithOptions overrides forward to the plain ones or return the same
 * value, so a change to a plain painter or measurer reaches both entry points. Menu geometry is
 * shared: the window is made non-opaque, the background paints an inset panel with its shadow in
 * the margin, and the border size keeps the items clear of that margin. Item widths are measured
 * with constants that must match the insets used in drawing. A popup's parent comes from the menu
 * options first, then from popupParent while it is showing.
 */
#include "editor/theme/OstrelLookAndFeel.h"

#include "editor/theme/Palette.h"
#include "editor/theme/Shadows.h"
#include "editor/theme/ThemeBasics.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace ostrel::theme
{
namespace
{
constexpr float menuFontHeight = 11.8f;
constexpr float itemFontHeight = 11.6f;
constexpr float badgeFontHeight = 9.2f;
constexpr float headerFontHeight = 9.0f;
constexpr float headerKerning = 0.12f;
constexpr float inactiveAlpha = 0.36f;
constexpr int separatorWidth = 60;
constexpr int separatorHeight = 9;
constexpr int defaultItemHeight = 26;
constexpr int minimumItemHeight = 24;
constexpr int minimumItemWidth = 172;
// Must cover the fixed insets of drawPopupMenuItem: 24 px around the row, 23 px before the text
// and 10 px after it, 57 in all. That leaves a plain item 5 px to spare.
constexpr int itemTextAllowance = 62;
// splitMenuShortcut skips three characters of this marker, the two spaces and the bracket, so both
// must change together.
const juce::String shortcutMarker ("  (Cmd+");
} // namespace

// The item and header painters below use palette colours directly, so changing a PopupMenu text or
// highlight id here does not recolour the rows they draw.
OstrelLookAndFeel::OstrelLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, windowBackground);
    // Transparent: the menu window is not opaque and paints its own panel with a shadow around it.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::textColourId, textSecondary);
    setColour (juce::PopupMenu::headerTextColourId, textMuted);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, menuHighlight);
    setColour (juce::PopupMenu::highlightedTextColourId, textPrimary);
    setColour (juce::AlertWindow::backgroundColourId, popoverBackground);
    setColour (juce::AlertWindow::textColourId, textSecondary);
    setColour (juce::AlertWindow::outlineColourId, dialogOutline);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff23242a));
    setColour (juce::TextButton::buttonOnColourId, buttonOn);
    setColour (juce::TextButton::textColourOffId, textPrimary);
    setColour (juce::TextButton::textColourOnId, textPrimary);
}

juce::Component* OstrelLookAndFeel::getPopupParentComponent() const
{
    // The SafePointer becomes null when the component is deleted, and a hidden component is passed
    // over too, so a menu is not attached to something that is off screen.
    auto* parent = popupParent.getComponent();
    return parent != nullptr && parent->isShowing() ? parent : nullptr;
}

//==============================================================================
void OstrelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Leaves 7 px at each side, 5 px above and 8 px below for the shadow, which falls downwards. A
    // 200 x 100 window gets a 186 x 87 panel at (7, 5).
    const float w = (float) width - 14.0f;
    const float h = (float) height - 13.0f;
    if (w < 10.0f || h < 10.0f)
        return;

    juce::Path panel;
    panel.addRoundedRectangle (7.0f, 5.0f, w, h, 11.0f);
    // Both shadows come before the panel fill, which hides the part under it: a wide soft one for
    // depth and a tight one for the edge.
    drawDropShadow (g, panel, juce::Colour (0xd8000000), 8.0f, { 0.0f, 4.0f });
    drawDropShadow (g, panel, juce::Colour (0x88000000), 2.0f, { 0.0f, 1.0f });

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff212227), 7.0f, 5.0f,
                                             juce::Colour (0xff17171b), 7.0f, h + 5.0f, false));
    g.fillPath (panel);

    g.setColour (juce::Colour (0xee08080a));
    g.drawRoundedRectangle (7.2f, 5.2f, std::max (w - 0.4f, 0.0f), std::max (h - 0.4f, 0.0f), 11.0f, 1.0f);
    g.setColour (juce::Colour (0x26ffffff));
    // The light inner line sits 0.8 px inside the dark one, and its radius is smaller by the same
    // 0.8, so the corners run parallel.
    g.drawRoundedRectangle (8.0f, 6.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 10.2f, 0.9f);
}

void OstrelLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                           const juce::PopupMenu::Options&)
{
    drawPopupMenuBackground (g, width, height);
}

// A shortcut embedded in the text replaces the one passed in. For "Copy  (Cmd+C)" the marker is at
// k = 4, so the label is characters 0 to 3 and the badge runs from 7 up to the closing bracket.
// Requiring k > 0 leaves a text that starts with the marker whole, as it would have no label.
MenuItemText splitMenuShortcut (const juce::String& text, const juce::String& shortcut)
{
    const int k = text.indexOf (shortcutMarker);
    if (k > 0 && text.endsWithChar (')'))
        return { text.substring (0, k).trimEnd(), text.substring (k + 3, text.length() - 1) };
    return { text, shortcut };
}

// Space is handed out from the right edge inwards: submenu chevron, then shortcut badge, and the
// label takes what remains. Icon or tick mark use a fixed slot at the left, so labels line up
// whether or not an item has one.
void OstrelLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColour)
{
    const float x = (float) area.getX();
    const float y = (float) area.getY();
    const float w = (float) area.getWidth();
    const float h = (float) area.getHeight();

    if (isSeparator)
    {
        g.setColour (juce::Colour (0x18ffffff));
        g.drawHorizontalLine (area.getY() + area.getHeight() / 2, x + 18.0f, x + w - 18.0f);
        return;
    }

    // The 1.5 px taken off top and bottom leaves a 3 px gap between the highlights of neighbouring
    // rows.
    const juce::Rectangle<float> row (x + 12.0f, y + 1.5f, std::max (w - 24.0f, 0.0f), std::max (h - 3.0f, 0.0f));
    const float alpha = isActive ? 1.0f : inactiveAlpha;

    // A disabled item never gets the hover fill. If it is ticked it keeps the faint tick fill even
    // under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (juce::Colour (0xff2c2d34));
        g.fillRoundedRectangle (row, 6.0f);
        g.setColour (juce::Colour (0x2affffff));
        g.drawRoundedRectangle (row.getX() + 0.5f, row.getY() + 0.5f, std::max (row.getWidth() - 1.0f, 0.0f),
                                std::max (row.getHeight() - 1.0f, 0.0f), 6.0f, 0.8f);
    }
    else if (isTicked)
    {
        g.setColour (juce::Colour (0x12ffffff));
        g.fillRoundedRectangle (row, 6.0f);
    }

    const float cx = row.getX() + 11.5f;
    const float cy = row.getY() + row.getHeight() * 0.5f;
    // An icon takes the place of the tick dot, so a ticked item with an icon shows its state by
    // the row fill and the label's style only.
    if (icon != nullptr)
    {
        icon->drawWithin (g, { cx - 6.0f, cy - 6.0f, 12.0f, 12.0f }, juce::RectanglePlacement::centred, alpha);
    }
    else if (isTicked)
    {
        g.setColour (juce::Colours::white.withAlpha (0.25f * alpha));
        g.fillEllipse (cx - 4.5f, cy - 4.5f, 9.0f, 9.0f);
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillEllipse (cx - 2.2f, cy - 2.2f, 4.4f, 4.4f);
    }

    const auto parts = splitMenuShortcut (text, shortcutKeyText);
    // The right limit for whatever is placed next. From 190, a chevron moves it to 176, and a 50
    // px badge then takes 126 to 176 and leaves the label ending at 118.
    float right = row.getRight() - 10.0f;

    if (hasSubMenu)
    {
        juce::Path chevron;
        chevron.startNewSubPath (right - 7.0f, cy - 3.5f);
        chevron.lineTo (right - 2.8f, cy);
        chevron.lineTo (right - 7.0f, cy + 3.5f);
        g.setColour ((isHighlighted ? textPrimary : textMuted).withMultipliedAlpha (alpha));
        g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        right -= 14.0f;
    }

    if (parts.shortcut.isNotEmpty())
    {
        const auto badgeFont = makeFont (badgeFontHeight, false);
        // The extra 12 px pad the badge text by 6 px on each side.
        const float bw = badgeFont.getStringWidthFloat (parts.shortcut) + 12.0f;
        right -= bw;
        g.setColour (juce::Colour (0xff131317).withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (right, cy - 8.0f, bw, 16.0f, 4.0f);
        g.setColour (juce::Colour (0xff2e3038).withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (right + 0.4f, cy - 7.6f, std::max (bw - 0.8f, 0.0f), 15.2f, 4.0f, 0.8f);
        g.setColour (textMuted.withMultipliedAlpha (alpha));
        g.setFont (badgeFont);
        g.drawText (parts.shortcut, juce::Rectangle<float> (right, cy - 8.0f, bw, 16.0f), juce::Justification::centred, false);
        right -= 8.0f;
    }

    // A colour set on the item wins over the ticked and highlighted colours, and is still dimmed
    // when the item is inactive.
    const auto colour = textColour != nullptr ? *textColour
                                              : (isTicked || (isHighlighted && isActive) ? textPrimary : textSecondary);
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (makeFont (itemFontHeight, isTicked));
    // The label starts 23 px into the row, clear of the 12 px icon slot that ends at 17.5. Its
    // width never goes below 20 px, so in a very narrow row it can run under the badge.
    g.drawFittedText (parts.main, (int) (row.getX() + 23.0f), (int) row.getY(),
                      std::max ((int) (right - row.getX() - 23.0f), 20), (int) row.getHeight(),
                      juce::Justification::centredLeft, 1);
}

void OstrelLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     bool isHighlighted, const juce::PopupMenu::Item& item,
                                                     const juce::PopupMenu::Options&)
{
    // A default-constructed colour, transparent black, counts as "not set" and becomes null, so
    // the painter picks the colour by state.
    const auto* colour = item.colour != juce::Colour() ? &item.colour : nullptr;
    // An empty submenu still shows its chevron when the item has no id of its own. With an id, the
    // item can be chosen itself, and the chevron appears only if the submenu has entries.
    const bool hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);
    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked, hasSubMenu,
                       item.text, item.shortcutKeyDescription, item.image.get(), colour);
}

void OstrelLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    // The look-and-feel's header text colour is deliberately not used: headers are a brightened dim grey.
    g.setColour (textDim.brighter (0.22f));
    g.setFont (makeFont (headerFontHeight, true).withExtraKerningFactor (headerKerning));
    const float x = (float) area.getX();
    const float y = (float) area.getY();
    const float w = (float) area.getWidth();
    const float h = (float) area.getHeight();
    // The text keeps 21 px clear on both sides: a 200 px wide header gets 158 px for its name.
    g.drawFittedText (sectionName.toUpperCase(), (int) (x + 15.0f) + 6, (int) (y + 2.0f),
                      (int) std::max (w - 30.0f, 0.0f) - 12, (int) std::max (h - 4.0f, 0.0f),
                      juce::Justification::centredLeft, 1);
}

void OstrelLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                              const juce::String& sectionName,
                                                              const juce::PopupMenu::Options&)
{
    drawPopupMenuSectionHeader (g, area, sectionName);
}

// Used here to measure items. It is slightly taller than the font they are drawn with, so the
// measured width leans to the generous side.
juce::Font OstrelLookAndFeel::getPopupMenuFont()
{
    return makeFont (menuFontHeight, false);
}

void OstrelLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    const float w = (float) width;
    const float h = (float) height;
    g.setColour (juce::Colour (0xee18181d));
    g.fillRoundedRectangle (2.0f, 0.0f, w - 4.0f, h, 6.0f);

    // Base and tip swap sides of the middle with the direction. At height 24 the up arrow runs
    // from base 14 to tip 9, the down arrow from 10 to 15.
    const float base = isScrollUpArrow ? h / 2.0f + 2.0f : h / 2.0f - 2.0f;
    const float tip = isScrollUpArrow ? h / 2.0f - 3.0f : h / 2.0f + 3.0f;
    juce::Path arrow;
    arrow.addTriangle (w / 2.0f - 4.0f, base, w / 2.0f + 4.0f, base, w / 2.0f, tip);
    g.setColour (textPrimary);
    g.fillPath (arrow);
}

// A shortcut embedded in the text is measured along with it, which reserves room for its badge. An
// 80 px text gives 142 and is raised to the 172 minimum, while 150 px gives 212.
void OstrelLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                  int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = separatorWidth;
        idealHeight = separatorHeight;
        return;
    }
    // Zero or a negative height means no preference and gives 26. A positive one is only raised to
    // the minimum: 18 becomes 24, 30 stays.
    idealHeight = standardMenuItemHeight <= 0 ? defaultItemHeight : std::max (standardMenuItemHeight, minimumItemHeight);
    idealWidth = std::max (getPopupMenuFont().getStringWidth (text) + itemTextAllowance, minimumItemWidth);
}

void OstrelLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                             int standardMenuItemHeight, int& idealWidth,
                                                             int& idealHeight, const juce::PopupMenu::Options&)
{
    getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

// A parent named in the options wins, then popupParent while it is showing, and only then JUCE's
// own choice.
juce::Component* OstrelLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    if (auto* parent = getPopupParentComponent())
        return parent;
    return juce::LookAndFeel_V4::getParentComponentForMenuOptions (options);
}

void OstrelLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // An opaque component promises to fill all its pixels, but the background leaves the margin
    // and the rounded corners see-through.
    window.setOpaque (false);
}

int OstrelLookAndFeel::getPopupMenuBorderSize()
{
    // Must stay above the panel's largest margin, 8 px at the bottom, or items would reach past
    // the panel into the shadow.
    return menuBorder;
}

int OstrelLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return menuBorder;
}

//==============================================================================
juce::Component* findPopupParent (juce::Component* target)
{
    if (target != nullptr)
    {
        // The search starts at the target's parent, so an editor passed in as the target itself
        // falls through to its top-level component.
        if (auto* editor = target->findParentComponentOfClass<juce::AudioProcessorEditor>())
            return editor;
        return target->getTopLevelComponent();
    }
    // Null results both when another look-and-feel is the default and when ours has no showing
    // popup parent, so callers must handle null when they pass no target.
    if (auto* ours = dynamic_cast<OstrelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return ours->getPopupParentComponent();
    return nullptr;
}
} // namespace ostrel::theme
