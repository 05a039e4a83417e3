/*
 * Keeps one card per module order entry of the selected stem and arranges the cards in columns.
 * rebuildCards brings the card list in line with the order, moveModule swaps an entry and its card
 * together, and both lead to updateLayout, which takes each height from getCardHeight and sizes
 * the canvas that the viewport scrolls. The position in cards, the card's moduleIndex and the
 * position in the stem's order must agree, because a card looks up its fold state by that index.
 */
#include "editor/panels/cards/ControlCardsPanel.h"

#include "editor/panels/cards/RackModuleCard.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

using namespace ostrel;

namespace
{
// Card heights by module type; the FX card grows by a row of two slot tiles.
constexpr int collapsedHeight = 44;
constexpr int grainHeight = 218, pitchHeight = 218, filterHeight = 238, movementHeight = 192, noiseHeight = 192;
constexpr int adsrGrainsHeight = 192, adsrDryTrackHeight = 218;
constexpr int fxBaseHeight = 88, fxRowHeight = 72;
constexpr int otherHeight = 160;
constexpr int emptyCanvasHeight = 120;
constexpr int bottomMargin = 4;
} // namespace

ControlCardsPanel::RackCanvas::RackCanvas (ControlCardsPanel& owner) : panel (owner)
{
}

ControlCardsPanel::RackCanvas::~RackCanvas() = default;

int ControlCardsPanel::RackCanvas::getCardHeight (const StemSlot& stem, const RackModuleEntry& entry)
{
    // Tested before the type, so a folded card has the same height whatever module it shows.
    if (entry.collapsed)
        return collapsedHeight;

    switch (entry.type)
    {
        case GrainEngine:    return grainHeight;
        case PitchAndMix:    return pitchHeight;
        case CreativeFxRack:
        {
            // Rounds up to rows of two: 3 slots give (3 + 1) / 2 = 2 rows and a height of 88 + 72
            // * 2 = 232. The clamp keeps at least one row.
            const int rows = (std::clamp (stem.numFxSlots.load(), 1, maxFxSlots) + 1) / 2;
            return fxBaseHeight + fxRowHeight * rows;
        }
        case AnalogFilter:   return filterHeight;
        case Movement:       return movementHeight;
        // The height depends on the stem's current target, so a change of target shows in the
        // card's size only after updateLayout has run again.
        case AdsrEnvelope:   return stem.adsrTarget.load() == AdsrTarget::DryTrack ? adsrDryTrackHeight : adsrGrainsHeight;
        case CreativeNoise:  return noiseHeight;
        default:             return otherHeight;
    }
}

void ControlCardsPanel::RackCanvas::rebuildCards()
{
    const auto stem = panel.getSelectedStem();
    if (stem == nullptr)
    {
        cards.clear();
    }
    else
    {
        const auto& order = stem->moduleOrder;
        // The sizes are compared first because std::equal takes its length from cards alone and
        // would read past the end of a shorter order.
        const bool sameTypes = cards.size() == order.size()
                               && std::equal (cards.begin(), cards.end(), order.begin(),
                                              [] (const auto& card, const auto& entry) { return card->moduleType == entry.type; });
        // Matching cards are reused, so a card's own state, such as a drag in progress or its
        // flash, survives a rebuild that only refreshes values.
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
            // This destroys the old cards, possibly including the one whose mouse handler led
            // here. Such a caller must not touch its card afterwards.
            cards.clear();
            for (size_t i = 0; i < order.size(); ++i)
            {
                auto card = std::make_unique<RackModuleCard> (panel, (int) i, (RackModuleType) order[i].type);
                card->setRepaintsOnMouseActivity (true);
                card->rebuildWidgets();
                addAndMakeVisible (*card);
                cards.push_back (std::move (card));
            }
        }
    }
    // Needed for reused cards as well, since a changed fold state or number of effect slots alters
    // their heights.
    updateLayout (panel.viewport.getMaximumVisibleWidth());
}

void ControlCardsPanel::RackCanvas::updateLayout (int availableWidth)
{
    const int w = std::max (availableWidth, minimumWidth);
    const int viewportHeight = panel.viewport.getHeight();
    const auto stem = panel.getSelectedStem();
    if (stem == nullptr)
    {
        setSize (w, std::max (viewportHeight, emptyCanvasHeight));
        return;
    }

    const int numColumns = w >= threeColumnWidth ? 3 : 2;
    // A width of 950 gives three columns of (950 - 12) / 3 = 312, and 949 gives two of (949 - 6) /
    // 2 = 471. The integer division can leave one or two pixels unused on the right.
    const int columnWidth = (w - gap * (numColumns - 1)) / numColumns;
    std::vector<int> columnHeights ((size_t) numColumns, 0);
    const auto& order = stem->moduleOrder;

    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto& card = *cards[i];
        // The first shortest column: ties go to the left.
        const auto column = (size_t) std::distance (columnHeights.begin(),
                                                    std::min_element (columnHeights.begin(), columnHeights.end()));
        // The order may differ in length from the cards until the next rebuild. A card without an
        // entry counts as expanded and keeps the height of its own type.
        const bool collapsed = i < order.size() && order[i].collapsed;
        const int h = getCardHeight (*stem, { (int) card.moduleType, collapsed });
        // A changed size makes the card rebuild its widgets through its resized().
        card.setBounds ((int) column * (columnWidth + gap), columnHeights[column], columnWidth, h);
        columnHeights[column] += h + gap;
    }

    const int tallest = *std::max_element (columnHeights.begin(), columnHeights.end());
    // The tallest column already includes the gap under its last card, so 6 + 4 = 10 pixels stay
    // free below it. The canvas is at least as high as the viewport.
    setSize (w, std::max (viewportHeight, tallest + bottomMargin));
    repaint();
}

void ControlCardsPanel::RackCanvas::repaintCards()
{
    for (auto& card : cards)
        card->repaint();
}

void ControlCardsPanel::RackCanvas::moveModule (int index, int delta)
{
    const auto stem = panel.getSelectedStem();
    if (stem == nullptr)
        return;

    auto& order = stem->moduleOrder;
    const int count = (int) order.size();
    const int target = index + delta;
    // The left arrow on the first card gives target -1 and the right arrow on the last one gives
    // count; both leave the order as it is.
    if (index < 0 || index >= count || target < 0 || target >= count)
        return;

    std::swap (order[(size_t) index], order[(size_t) target]);

    const int numCards = (int) cards.size();
    if (index < numCards && target < numCards)
    {
        // Swapping the owning pointers keeps both cards alive, which matters because the call
        // comes from a card's mouse handler. Their indexes must follow, or each card would read
        // and fold the other's entry.
        std::swap (cards[(size_t) index], cards[(size_t) target]);
        cards[(size_t) index]->moduleIndex = index;
        cards[(size_t) target]->moduleIndex = target;
        updateLayout (panel.viewport.getMaximumVisibleWidth());
    }
    else
    {
        rebuildCards();
    }
}
