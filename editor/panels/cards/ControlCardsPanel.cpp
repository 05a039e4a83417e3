#include "editor/panels/cards/ControlCardsPanel.h"

#include "editor/panels/cards/RackModuleCard.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 scrollThumbColour = 0xff3a3c44;
}

ControlCardsPanel::ControlCardsPanel (OstrelAudioProcessor& p) : processor (p)
{
    viewport.setViewedComponent (&canvas, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (scrollThumbColour));
    addAndMakeVisible (viewport);
    canvas.rebuildCards();
    repaint();
}

ControlCardsPanel::~ControlCardsPanel() = default;

void ControlCardsPanel::resized()
{
    viewport.setBounds (getLocalBounds().reduced (6));
    canvas.updateLayout (viewport.getMaximumVisibleWidth());
}

void ControlCardsPanel::repaintCards()
{
    canvas.repaintCards();
}

void ControlCardsPanel::openCopyTrackMenu (juce::Rectangle<int>)
{
}

ControlCardsPanel::RackModuleCard::RackModuleCard (ControlCardsPanel& o, int index, ostrel::RackModuleType type)
    : owner (o), moduleIndex (index), moduleType (type)
{
}

ControlCardsPanel::RackCanvas::RackCanvas (ControlCardsPanel& owner) : panel (owner)
{
}

ControlCardsPanel::RackCanvas::~RackCanvas() = default;

void ControlCardsPanel::RackCanvas::rebuildCards()
{
    const auto stem = panel.processor.getStem (panel.processor.selectedStemIndex.load());
    if (stem == nullptr)
    {
        cards.clear();
    }
    else
    {
        const auto& order = stem->moduleOrder;
        const bool sameTypes = cards.size() == order.size()
                               && std::equal (cards.begin(), cards.end(), order.begin(),
                                              [] (const auto& card, const auto& entry) { return card->moduleType == entry.type; });
        if (sameTypes)
        {
            for (size_t i = 0; i < cards.size(); ++i)
            {
                cards[i]->moduleIndex = (int) i;
                cards[i]->rebuildWidgets();
                cards[i]->repaint();
            }
        }
        else
        {
            cards.clear();
            for (size_t i = 0; i < order.size(); ++i)
            {
                auto card = std::make_unique<RackModuleCard> (panel, (int) i, (ostrel::RackModuleType) order[i].type);
                card->setRepaintsOnMouseActivity (true);
                card->rebuildWidgets();
                addAndMakeVisible (*card);
                cards.push_back (std::move (card));
            }
        }
    }
    updateLayout (panel.viewport.getMaximumVisibleWidth());
}

void ControlCardsPanel::RackCanvas::updateLayout (int availableWidth)
{
    setSize (std::max (availableWidth, 320), std::max (panel.viewport.getHeight(), 120));
}

void ControlCardsPanel::RackCanvas::repaintCards()
{
    for (auto& card : cards)
        card->repaint();
}
