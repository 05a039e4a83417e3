#pragma once

// The rack cards in the real editor (1160 x 860: cards panel 800 x 570, viewport 788 x 558 inside it, canvas 780
// wide beside the scroll bar, two columns of 387 px): a session with its timer held, the cards found by type and
// their widgets by label, and menus written out line by line.
#include "EditorTestSupport.h"

#include "editor/panels/cards/RackModuleCard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ostrel::test
{
using Card = ControlCardsPanel::RackModuleCard;

// One line per entry: "# header", "---", "id text" with " [off]" when disabled and " [x]" when ticked, and a
// submenu as "> text" followed by its items indented by two blanks.
inline void describeMenu (const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.push_back (indent + "# " + item.text.toStdString());
        else if (item.isSeparator)
            lines.push_back (indent + "---");
        else if (item.subMenu != nullptr)
        {
            lines.push_back (indent + "> " + item.text.toStdString());
            describeMenu (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.push_back (indent + std::to_string (item.itemID) + " " + item.text.toStdString()
                             + (item.isEnabled ? "" : " [off]") + (item.isTicked ? " [x]" : ""));
    }
}

inline std::vector<std::string> describeMenu (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    describeMenu (menu, lines);
    return lines;
}

struct CardsSession
{
    explicit CardsSession (int stems = 1) : session (stems), panel (session.controlCards())
    {
        session.holdTimer();
        // The pointer off the cards, so that nothing starts hovered.
        mouseMove (session.editor, { 5.0f, 5.0f });
        pump();
        panel.onParameterChanged = [this] { ++notifications; };
    }

    OstrelAudioProcessor& processor() { return session.processor; }
    std::shared_ptr<StemSlot> stem (int i = 0) { return session.processor.getStem (i); }
    ControlCardsPanel::RackCanvas& canvas() { return panel.canvas; }

    Card& card (RackModuleType type)
    {
        for (auto& c : panel.canvas.cards)
            if (c->moduleType == type)
                return *c;
        throw std::logic_error ("no card of that type");
    }

    // The card of the type, scrolled into view as far as the viewport goes (clicks outside the view miss it).
    Card& show (RackModuleType type)
    {
        auto& c = card (type);
        panel.viewport.setViewPosition (0, c.getY());
        pump();
        return c;
    }

    // The widget of a card with the label (the first when two share it).
    static int widgetIndex (const Card& c, const juce::String& label)
    {
        for (size_t i = 0; i < c.widgets.size(); ++i)
            if (c.widgets[i].label == label)
                return (int) i;
        throw std::logic_error (("no widget " + label).toStdString());
    }
    static const Card::Widget& widget (const Card& c, const juce::String& label)
    {
        return c.widgets[(size_t) widgetIndex (c, label)];
    }
    // A widget's value text for the stem as it stands.
    juce::String text (RackModuleType type, const juce::String& label)
    {
        return widget (card (type), label).format (*stem());
    }

    EditorSession session;
    ControlCardsPanel& panel;
    int notifications = 0; // calls of the panel's onParameterChanged
};
} // namespace ostrel::test
