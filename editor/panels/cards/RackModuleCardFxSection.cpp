// The CREATIVE FX RACK card's body: "FX PRESETS", "+ ADD FX" and one tile per active slot with an amount knob,
// a type selector, the amount, an LFO badge and a remove button.
#include "editor/panels/cards/RackModuleCard.h"

#include "editor/panels/MidiLearn.h"
#include "editor/panels/ScreenArea.h"
#include "editor/theme/Painters.h"
#include "editor/theme/PopupMenus.h"
#include "engine/FxTypes.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace ostrel;

using Card = ControlCardsPanel::RackModuleCard;

namespace
{
// Rows repeat every 72 px while a tile is 66 px high, which leaves 6 px between rows; tileGap is
// the 8 px between the two columns and has no part in the vertical layout.
constexpr float tileLeft = 14.0f, tileTop = 77.0f, tileHeight = 66.0f, tileGap = 8.0f, rowPitch = 72.0f;
constexpr float tileCorner = 9.5f;
// Pixels of vertical travel that sweep an amount from 0 to 1, without and with Shift.
constexpr float dragPixels = 130.0f, fineDragPixels = 380.0f;
// Affects appearance alone: an amount of exactly 0.01 reads "1%" but is still drawn as inactive,
// because painting asks for more than this value.
constexpr float activeAmount = 0.01f;
constexpr int fallbackNewType = FxType::HaloShimmer; // when every type is in use
// Shares its number range with the chain items, which run from 1 to numFxChainPresets, so the
// preset count has to stay below 99 for this id to remain distinct.
constexpr int zeroAllItem = 99;
// Offset that keeps type id 0 apart from the menu's result 0, which means dismissed: type 0
// becomes item 100 and type 5 becomes item 105.
constexpr int firstTypeItem = 100;

const juce::Rectangle<float> presetsButton { 16.0f, 46.0f, 124.0f, 23.0f };

// Compared as text with the category of each preset. A preset whose category is spelled
// differently from these entries ends up in no submenu.
const char* const chainCategories[] = { "Ambient & Ethereal", "Rhythmic & Pulsing", "Creative & Experimental",
                                        "Cinema & Lo-Fi" };
// The same exact-text rule holds here for the categories in fxTypeInfos.
const char* const typeCategories[] = { "Space & Ethereal", "Rhythmic & Pulse", "Motion & Color", "Tone & Lo-Fi",
                                       "Experimental" };

const juce::String menuArrow (juce::String::fromUTF8 (" \xe2\x96\xbe")); // a blank and U+25BE

// Painting, hit tests and edits take their slot count from here. A stored 0 still counts as one
// slot, so one tile stays on the card, and a value above maxFxSlots is cut so that the loops stay
// within the slot limit.
int activeSlotCount (const StemSlot& stem) { return std::clamp (stem.numFxSlots.load(), 1, maxFxSlots); }
// Turns a slot index into the control id that selects its LFO and its MIDI target. The upper end
// alone is capped, so callers must pass an index of at least 0.
int slotControlId (int slot) { return fxSlotControlIds[(size_t) std::min (slot, maxFxSlots - 1)]; }

// The parts of slot tile i at (x, y), v wide.
struct Tile
{
    // The parts below are offsets from these three values, and a Tile is built anew on each use,
    // so there is no stored layout to refresh after a resize.
    float x, y, v;

    juce::Rectangle<float> bounds() const { return { x, y, v, tileHeight }; }
    juce::Rectangle<float> knob() const { return { x + 6.0f, y + 7.0f, 52.0f, 52.0f }; }
    // Reaches 6 px past the drawn knob on each side, so a slightly missed double-click still
    // resets the amount.
    juce::Rectangle<float> knobDoubleClickArea() const { return { x, y + 1.0f, 64.0f, 64.0f }; }
    // 62 px lie to the left of the selector and 8 px to its right. A tile 182 px wide gives 112
    // px; below 124 px the minimum of 54 takes over and the selector eats into the right margin.
    float selectorWidth() const { return std::max (v - 70.0f, 54.0f); }
    juce::Rectangle<float> selector() const { return { x + 62.0f, y + 9.0f, selectorWidth(), 22.0f }; }
    juce::Rectangle<float> amountText() const { return { x + 63.0f, y + 37.0f, 34.0f, 16.0f }; }
    juce::Rectangle<float> badge() const { return { x + 99.0f, y + 38.0f, 17.0f, 14.0f }; }
    // Clicks are accepted 3 px around the drawn badge and hovering 2 px around it, so a press can
    // land just outside the highlighted zone and still count.
    juce::Rectangle<float> badgeClickArea() const { return { x + 96.0f, y + 35.0f, 23.0f, 20.0f }; }
    juce::Rectangle<float> badgeHoverArea() const { return { x + 97.0f, y + 36.0f, 21.0f, 18.0f }; }
    // Click area, hover area and the painted cross share one centre, 12.5 px in from the tile's
    // right edge and 45 px down; they have to be moved together.
    juce::Rectangle<float> removeClickArea() const { return { x + v - 22.5f, y + 35.0f, 20.0f, 20.0f }; }
    juce::Rectangle<float> removeHoverArea() const { return { x + v - 22.0f, y + 35.5f, 19.0f, 19.0f }; }
    juce::Point<float> removeCentre() const { return { x + v - 12.5f, y + 45.0f }; }
};

Tile tileAt (const juce::Component& card, int i)
{
    // The two columns fill the card with 14 px left free on both sides. At a card width of 400, v
    // is (394 - 30) / 2 = 182, so the second column starts at 14 + 182 + 8 = 204 and ends at 386.
    // Slots run left to right, then down: slot 3 sits at (204, 149).
    const float v = (std::max ((float) card.getWidth() - 6.0f, 0.0f) - 30.0f) / 2.0f;
    return { tileLeft + (float) (i % 2) * (v + tileGap), tileTop + (float) (i / 2) * rowPitch, v };
}

juce::Rectangle<float> addButtonArea (const juce::Component& card)
{
    // Its right edge is 16 px from the card's edge, mirroring the presets button, and both share
    // the row from y 46 to 69 above the first tile.
    return { (float) card.getWidth() - 94.0f, 46.0f, 78.0f, 23.0f };
}

int tileAtPoint (const juce::Component& card, juce::Point<float> p, int count)
{
    // Limited to count, so the place of an unused slot is not hit. The gaps between tiles also
    // give -1.
    for (int i = 0; i < count; ++i)
        if (tileAt (card, i).bounds().contains (p))
            return i;
    return -1;
}

juce::Colour withAlpha (juce::Colour c, float alpha) { return c.withAlpha (alpha); }

juce::Font fontOf (float height, bool bold, float kerning)
{
    return theme::makeFont (height, bold).withExtraKerningFactor (kerning);
}
} // namespace

juce::Rectangle<float> Card::getWidgetCellBounds (int i) const
{
    // On this card a widget index is a slot index. The index is not compared with the active
    // count, so an unused slot yields the place its tile would take.
    return tileAt (*this, i).bounds();
}

//==============================================================================
// Press, drag, double-click and hover

void Card::handleEffectsRackMouseDown (const juce::MouseEvent& e, const std::shared_ptr<StemSlot>& stem)
{
    const auto p = e.position;
    const int count = activeSlotCount (*stem);
    // Checked in this order; the first region that holds the press takes it.

    // 1. The curated chains.
    if (presetsButton.contains (p))
    {
        // The menu callback needs shared ownership of the stem, hence the shared pointer here
        // where the add and remove calls take a plain reference.
        openFxPresetMenu (stem);
        return;
    }

    // 2. A new slot.
    if (stem->numFxSlots.load() <= maxFxSlots - 1 && addButtonArea (*this).contains (p))
    {
        // With a full rack the button is not painted and the same press falls through to the tile
        // test.
        addEffectSlot (*stem);
        return;
    }

    // 3. The tile under the press.
    const int i = tileAtPoint (*this, p, count);
    if (i < 0)
    {
        // Outside the tiles a right press offers the module's copy menu, anchored to a 2 px square
        // at the pointer; other buttons do nothing here.
        if (e.mods.isRightButtonDown())
            owner.openSingleModuleCopyMenu (moduleType, getMenuAnchorArea ({ p.x, p.y, 2.0f, 2.0f }, copyMenuMargin));
        return;
    }
    const auto tile = tileAt (*this, i);

    // 4. Remove.
    if (count > 1 && tile.removeClickArea().contains (p))
    {
        // Needs more than one slot, the same condition under which the cross is painted and
        // hovered, so the last remaining effect offers nothing to press.
        removeEffectSlot (*stem, i);
        return;
    }

    // 5. The type menu.
    if (tile.selector().contains (p))
    {
        // Tested ahead of map mode, so a slot's type can still be changed while controls are being
        // mapped.
        openFxTypeMenu (stem, i);
        return;
    }

    // 6. Map mode: the slot's amount is learned.
    if (isMapMode())
    {
        const auto typeName = juce::String (getEffectTypeInfo (stem->fxTypes[(size_t) i].load()).name);
        // The target is the slot's position, not its effect type; the type name merely goes into
        // the label, where slots count from 1.
        learnClick (e, tile.knob().getUnion (tile.amountText()).expanded (2.0f), MidiTargetKind::StemControl,
                    slotControlId (i), "FX Slot " + juce::String (i + 1) + " (" + typeName + ")");
        return;
    }

    // 7. An amount drag, unless the press is a right click or on the badge.
    if (! e.mods.isRightButtonDown() && ! tile.badgeClickArea().contains (p))
    {
        // dragEffectsRack derives each new amount from this starting point rather than from the
        // previous event, so rounding and clamping do not build up during the drag.
        activeWidget = i;
        dragStartY = p.y;
        dragStartValue = stem->fxAmounts[(size_t) i].load();
        repaint();
        return;
    }

    // 8. The slot's LFO.
    handleLfoClick (e, stem, slotControlId (i), getEffectTypeInfo (stem->fxTypes[(size_t) i].load()).name, tile.badge(), false);
}

void Card::addEffectSlot (StemSlot& stem)
{
    const int count = activeSlotCount (stem);
    if (count >= maxFxSlots)
        return;

    int type = fallbackNewType;
    // Takes the lowest type id that no active slot uses: with types 0, 1 and 3 in the rack the new
    // slot gets 2. The fallback stays in place if the search finds nothing.
    for (int candidate = 0; candidate < numFxTypes; ++candidate)
    {
        bool used = false;
        for (int i = 0; i < count; ++i)
            used = used || stem.fxTypes[(size_t) i].load() == candidate;
        if (! used)
        {
            type = candidate;
            break;
        }
    }
    stem.fxTypes[(size_t) count].exchange (type);
    stem.fxAmounts[(size_t) count].exchange (0.0f);
    // Raised after type and amount are stored, so whoever sees the higher count also finds the new
    // slot filled in.
    stem.numFxSlots.exchange (count + 1);

    auto& panel = owner; // the rebuild keeps this card (the types are unchanged), but only the panel is needed
    panel.canvas.rebuildCards();
    panel.repaint();
}

// Closes the gap by moving later slots down one place. With four slots, removing slot 1 copies 2
// to 1 and 3 to 2, clears slot 3 and leaves a count of 3. Out-of-range indices and the last
// remaining slot are refused.
void Card::removeEffectSlot (StemSlot& stem, int slot)
{
    const int count = activeSlotCount (stem);
    if (count <= 1 || slot < 0 || slot >= count)
        return;

    // Must run upwards: a slot is overwritten only after its own contents were copied down, or
    // were meant to go.
    for (int j = slot; j < count - 1; ++j)
    {
        stem.fxTypes[(size_t) j].exchange (stem.fxTypes[(size_t) j + 1].load());
        stem.fxAmounts[(size_t) j].exchange (stem.fxAmounts[(size_t) j + 1].load());
        // LFOs belong to slot positions, so their settings have to be carried along or the moved
        // effect would pick up the modulation of its predecessor.
        auto& to = stem.lfos[(size_t) slotControlId (j)];
        const auto& from = stem.lfos[(size_t) slotControlId (j + 1)];
        to.enabled.exchange (from.enabled.load());
        to.sync.exchange (from.sync.load());
        to.shape.exchange (from.shape.load());
        to.rate.exchange (from.rate.load());
        to.depth.exchange (from.depth.load());
        // The running output is not copied. If the moved LFO is off, the value left by the
        // previous occupant is zeroed so that it cannot linger as an offset.
        if (! to.enabled.load())
            to.output.exchange (0.0f);
    }
    const int last = count - 1;
    stem.fxAmounts[(size_t) last].exchange (0.0f);
    auto& freed = stem.lfos[(size_t) slotControlId (last)];
    // Switched off so that addEffectSlot, which does not touch LFOs, does not hand an old
    // modulation to the next effect placed here.
    freed.enabled.exchange (false);
    freed.output.exchange (0.0f);
    stem.numFxSlots.exchange (last);

    auto& panel = owner;
    panel.canvas.rebuildCards();
    panel.repaint();
}

void Card::dragEffectsRack (const juce::MouseEvent& e, StemSlot& stem)
{
    // The slot count may have dropped since the press, in which case the dragged index no longer
    // names an active slot.
    if (activeWidget >= activeSlotCount (stem))
        return;
    const float pixels = e.mods.isShiftDown() ? fineDragPixels : dragPixels;
    // Moving up raises the amount, since y grows downwards. From 0.5, a move of 65 px up gives 0.5
    // + 65 / 130 = 1.0, or about 0.67 with Shift. Shift is read on each event and applies to the
    // whole distance from the press.
    const float amount = std::clamp (dragStartValue + (dragStartY - e.position.y) / pixels, 0.0f, 1.0f);
    stem.fxAmounts[(size_t) activeWidget].exchange (amount);
    notifyAndRepaint();
}

void Card::doubleClickEffectsRack (const juce::MouseEvent& e, StemSlot& stem)
{
    const int count = activeSlotCount (stem);
    for (int i = 0; i < count; ++i)
    {
        if (tileAt (*this, i).knobDoubleClickArea().contains (e.position))
        {
            stem.fxAmounts[(size_t) i].exchange (0.0f);
            notifyAndRepaint();
            return;
        }
    }
}

void Card::hoverEffectsRack (juce::Point<float> p, const StemSlot& stem)
{
    const int count = activeSlotCount (stem);
    // 1 stands for the presets button, 2 for the add button and 0 for neither; paintEffectsRack
    // compares against the same numbers.
    hoveredFxHeaderButton = presetsButton.contains (p) ? 1 : addButtonArea (*this).contains (p) ? 2 : 0;
    hoveredWidget = tileAtPoint (*this, p, count);
    if (hoveredWidget < 0)
        return;
    const auto tile = tileAt (*this, hoveredWidget);
    // These three flags describe the hovered tile and do not say which one it is; painting
    // combines them with the tile's own lit state.
    hoveringFxType = tile.selector().contains (p);
    hoveringBadge = tile.badgeHoverArea().contains (p);
    hoveringFxRemove = count > 1 && tile.removeHoverArea().contains (p);
}

//==============================================================================
// Menus

void Card::openFxPresetMenu (const std::shared_ptr<StemSlot>& stem)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Curated Effect Rack Chains (" + juce::String (numFxChainPresets) + ")");
    for (const auto* category : chainCategories)
    {
        juce::PopupMenu chains;
        // Item ids are the preset index plus one, because 0 is the result of a dismissed menu; the
        // callback subtracts it again.
        for (int i = 0; i < numFxChainPresets; ++i)
            if (juce::String (fxChainPresets[(size_t) i].category) == category)
                chains.addItem (i + 1, fxChainPresets[(size_t) i].name);
        menu.addSubMenu (category, chains);
    }
    menu.addSeparator();
    menu.addItem (zeroAllItem, "Zero All FX Amounts");

    // The callback holds the panel weakly and the stem by shared ownership. It does not rely on
    // this card, which matters because it rebuilds the cards itself.
    theme::showOstrelPopupMenu (menu, this, toScreenArea (*this, presetsButton), "fxPreset",
                                [panel = SafePointer<ControlCardsPanel> (&owner), stem] (int result)
                                {
                                    if (panel == nullptr || stem == nullptr || result <= 0)
                                        return;
                                    if (result == zeroAllItem)
                                    {
                                        // Covers the whole amount array, including slots beyond
                                        // the active count.
                                        for (auto& amount : stem->fxAmounts)
                                            amount.exchange (0.0f);
                                    }
                                    else if (result <= numFxChainPresets)
                                    {
                                        stem->applyFxChainPreset (result - 1);
                                    }
                                    else
                                    {
                                        return;
                                    }
                                    panel->canvas.rebuildCards();
                                    panel->repaint();
                                    panel->notifyParameterChanged();
                                });
}

void Card::openFxTypeMenu (const std::shared_ptr<StemSlot>& stem, int slot)
{
    // Read once when the menu opens; it serves to tick the present type.
    const int current = stem->fxTypes[(size_t) slot].load();
    juce::PopupMenu menu;
    for (const auto* category : typeCategories)
    {
        juce::PopupMenu types;
        for (const auto& info : fxTypeInfos)
            if (juce::String (info.category) == category)
                types.addItem (firstTypeItem + info.id, info.name, true, info.id == current);
        menu.addSubMenu (category, types);
    }

    theme::showOstrelPopupMenu (menu, this, toScreenArea (*this, tileAt (*this, slot).selector()),
                                "fxType_" + juce::String (slot),
                                [safe = SafePointer<RackModuleCard> (this), stem, slot] (int result)
                                {
                                    // A dismissed menu returns 0, which becomes -100 here and is
                                    // rejected by the range test below.
                                    const int type = result - firstTypeItem;
                                    if (safe == nullptr || stem == nullptr || type < 0 || type >= numFxTypes)
                                        return;
                                    // Amount and LFO stay as they are. The slot count does not
                                    // change either, so a repaint is enough and no rebuild
                                    // follows.
                                    stem->fxTypes[(size_t) slot].exchange (type);
                                    safe->repaint();
                                });
}

//==============================================================================
// Painting

void Card::paintEffectsRack (juce::Graphics& g, const StemSlot& stem, float alpha)
{
    // Dimming reaches the caption through alpha; the button face is drawn without it.
    const auto buttonText = [&] (const juce::String& text, juce::Rectangle<float> area, bool hovered, float kerning)
    {
        theme::drawGradientButton (g, area, false, hovered, theme::textPrimary, 6.0f);
        g.setColour (withAlpha (hovered ? theme::textPrimary : theme::textSecondary, alpha));
        g.setFont (fontOf (9.2f, false, kerning));
        g.drawText (text, area, juce::Justification::centred, false);
    };

    // The header buttons.
    buttonText ("FX PRESETS" + menuArrow, presetsButton, hoveredFxHeaderButton == 1, 0.09f);
    if (stem.numFxSlots.load() < maxFxSlots)
        buttonText ("+ ADD FX", addButtonArea (*this), hoveredFxHeaderButton == 2, 0.08f);

    // The tiles.
    const int count = activeSlotCount (stem);
    for (int i = 0; i < count; ++i)
    {
        const auto tile = tileAt (*this, i);
        const auto& info = getEffectTypeInfo (stem.fxTypes[(size_t) i].load());
        const float amount = std::clamp (stem.fxAmounts[(size_t) i].load(), 0.0f, 1.0f);
        const bool active = amount > activeAmount;
        const bool dragged = activeWidget == i;
        // A dragged tile stays lit even when the pointer has left it.
        const bool lit = hoveredWidget == i || dragged;
        const auto base = juce::Colour (info.colour);
        // Mutes the type's own colour: saturation falls to 42 percent, then the result moves 35
        // percent of the way towards the text colour.
        const auto slotColour = base.withSaturation (base.getSaturation() * 0.42f).interpolatedWith (theme::textPrimary, 0.35f);

        // Background (not dimmed) and outline.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17171b), 0.0f, tile.y, juce::Colour (0xff131317), 0.0f,
                                                 tile.y + tileHeight, false));
        g.fillRoundedRectangle (tile.bounds(), tileCorner);
        g.setColour (withAlpha (juce::Colour (active ? 0xff434550 : 0xff282930), alpha));
        // Inset by half a pixel so that the 0.9 px stroke stays inside the tile bounds.
        g.drawRoundedRectangle (tile.x + 0.5f, tile.y + 0.5f, tile.v - 1.0f, tileHeight - 1.0f, tileCorner, 0.9f);

        // Amount knob with the LFO's range.
        const auto& lfo = stem.lfos[(size_t) slotControlId (i)];
        const auto mod = lfoRangeOf (stem, slotControlId (i), amount);
        theme::drawRotaryKnob (g, tile.knob(), amount, lit && ! hoveringFxType, dragged, alpha, mod.low, mod.high, mod.live);

        // Type selector: face, dot and name.
        const auto selector = tile.selector();
        theme::drawGradientButton (g, selector, active, lit && hoveringFxType, theme::textPrimary, 5.0f);
        g.setColour (slotColour.withAlpha ((active ? 0.95f : 0.4f) * alpha));
        g.fillEllipse (tile.x + 68.0f, tile.y + 17.7f, 4.6f, 4.6f);
        g.setColour (withAlpha (active ? theme::textPrimary : theme::textSecondary, alpha));
        g.setFont (fontOf (9.6f, false, 0.02f));
        // Name and arrow form one string and may be shortened with an ellipsis; the text starts 14
        // px into the selector to clear the dot.
        g.drawText (juce::String (info.name) + menuArrow,
                    juce::Rectangle<float> (std::floor (tile.x + 62.0f + 14.0f), tile.y + 9.0f, tile.selectorWidth() - 17.0f, 22.0f),
                    juce::Justification::centredLeft, true);

        // Amount text.
        g.setColour (withAlpha (dragged ? juce::Colours::white : active ? theme::textPrimary : theme::textMuted, alpha));
        g.setFont (theme::makeFont (9.6f, dragged));
        // Rounded to the nearest percent, so 0.346 reads "35%".
        g.drawText (juce::String ((int) std::lround (amount * 100.0f)) + "%", tile.amountText(),
                    juce::Justification::centredLeft, false);

        theme::drawModulationBadge (g, tile.badge(), &lfo, lit, lit && hoveringBadge, alpha);

        // Remove cross.
        if (count > 1)
        {
            const auto c = tile.removeCentre();
            g.setColour (lit && hoveringFxRemove ? theme::alertRed.withAlpha (alpha) : theme::textDim.withAlpha (0.55f));
            g.drawLine (c.x - 2.8f, c.y - 2.8f, c.x + 2.8f, c.y + 2.8f, 1.3f);
            g.drawLine (c.x - 2.8f, c.y + 2.8f, c.x + 2.8f, c.y - 2.8f, 1.3f);
        }

    }
}

void Card::addEffectsRackOverlays (const StemSlot& stem, std::vector<Overlay>& overlays) const
{
    for (int i = 0; i < activeSlotCount (stem); ++i)
    {
        const auto tile = tileAt (*this, i);
        // Spans the knob and the amount text and names the same target that a map-mode press
        // learns. The empty last member is filled in later by getOverlays.
        overlays.push_back ({ { tile.x + 4.0f, tile.y + 5.0f, 95.0f, 56.0f },
                              midiTarget (MidiTargetKind::StemControl, slotControlId (i)), 7.0f, false, {} });
    }
}

void Card::addEffectsRackState (const StemSlot& stem, BodyState& state) const
{
    auto& n = state.numbers;
    const int count = activeSlotCount (stem);
    // Whatever paintEffectsRack reads and getBodyState has not already added must be listed here;
    // otherwise a change to it would leave the cached picture standing.
    n.insert (n.end(), { (float) hoveredFxHeaderButton, hoveringFxType ? 1.0f : 0.0f, hoveringFxRemove ? 1.0f : 0.0f,
                         (float) stem.numFxSlots.load() });
    for (int i = 0; i < count; ++i)
    {
        const auto& lfo = stem.lfos[(size_t) slotControlId (i)];
        // Includes the LFO's current output, so a moving LFO makes the state differ and the live
        // marker is redrawn.
        n.insert (n.end(), { (float) stem.fxTypes[(size_t) i].load(), stem.fxAmounts[(size_t) i].load(),
                             lfo.enabled.load() ? 1.0f : 0.0f, lfo.depth.load(), lfo.output.load(), (float) lfo.shape.load() });
    }
}
