/*
 * Handles the mouse and the menus of one rack card and writes the outcome to the selected stem or
 * the processor. A press is offered to the header regions first, then to the widget under it, or
 * to separate handlers on the effects card; it leaves the active widget and its starting value for
 * mouseDrag, and mouseUp ends the drag. In MIDI learn mode a press on a learnable control goes to
 * the mapping code instead of changing the value. A rebuild of the canvas can delete the card, so
 * menu and popover callbacks hold SafePointers, and code that follows a rebuild works through the
 * panel only.
 */
#include "editor/panels/cards/RackModuleCard.h"

#include "editor/panels/MidiLearn.h"
#include "editor/panels/ScreenArea.h"
#include "editor/panels/popovers/LfoPopover.h"
#include "editor/theme/PopupMenus.h"
#include "engine/GrainVoice.h"
#include "engine/StemParameters.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace ostrel;

using Card = ControlCardsPanel::RackModuleCard;

namespace
{
constexpr float badgeSlack = 2.5f;       // a badge counts this much larger on every side
constexpr float jumpSlack = 4.0f;        // a press this close to a fader or slider track jumps there
constexpr float faderDeadZone = 8.0f;    // at both ends of a fader or slider track
constexpr float knobDragPixels = 135.0f, knobFineDragPixels = 400.0f;
constexpr float faderFineDragPixels = 340.0f;
constexpr float mutedBlendBelow = 0.02f, blendAfterMuted = 0.45f;
constexpr int minimumOctave = -2, maximumOctave = 2;
constexpr int anchorLeft = 8, anchorRightGap = 6, anchorMaxWidth = 16, anchorMinSize = 3, anchorRaisedSize = 2;
// The two ids must stay one apart and in this order: the key menu's callback subtracts
// firstTargetKeyItem, which turns originalKeyItem into -1 and the last key item, 13, into 11.
constexpr int firstTargetKeyItem = 2, originalKeyItem = 1;
// Must stay outside 1 to 5, because the randomize callback tests for the style ids first.
constexpr int lockItem = 20, undoItem = 10;

int percent (float x) { return (int) std::lround (x * 100.0f); }

// Wraps negative values too: -1 % 12 is -1 in C++, adding 12 gives 11, and the second modulo
// leaves it at 11. A value of 14 gives 2.
const char* keyName (int pitchClass) { return keyNames[(size_t) (((pitchClass % 12) + 12) % 12)]; }

// The randomize menu's style items after the default, in menu order; each rolls the flavor of its id less one.
struct StyleItem
{
    int id;
    const char* text;
};
constexpr StyleItem styleItems[] = { { 1, "Roll Ambient Cloud" }, { 2, "Roll Rhythmic & Textural" },
                                     { 3, "Roll Experimental" }, { 4, "Gentle Nudge (~20%)" } };
// First in the menu but last in number, so that the rule of id less one holds here too: item 5
// rolls flavor 4.
constexpr int allStylesItem = 5;
} // namespace

//==============================================================================
Card::RackModuleCard (ControlCardsPanel& o, int index, RackModuleType type)
    : owner (o), moduleIndex (index), moduleType (type)
{
    setOpaque (true); // the face layer covers the card, the rack's background around the raised face included
}

Card::~RackModuleCard() = default;

std::shared_ptr<StemSlot> Card::getSelectedStem() const
{
    return owner.getSelectedStem();
}

bool Card::isMapMode() const
{
    return owner.processor.midiEngine.isLearnMode();
}

MidiTarget Card::midiTarget (int kind, int sub) const
{
    return { kind, midiui::targetStem (owner.processor), sub };
}

void Card::learnClick (const juce::MouseEvent& e, juce::Rectangle<float> highlight, int kind, int sub,
                       const juce::String& name)
{
    // The callback guards the panel and not this card, because a rebuild may have replaced the
    // card by then while the panel still needs its repaint.
    midiui::handleControlClick (e, this, highlight, owner.processor.midiEngine, midiTarget (kind, sub),
                                owner.processor.selectedStemIndex.load(), name,
                                [safe = SafePointer<ControlCardsPanel> (&owner)]
                                {
                                    if (safe != nullptr)
                                        safe->repaint();
                                });
}

// The card is used again after the callback, so a handler set as onParameterChanged must not
// delete it, for example by a rebuild that replaces the cards.
void Card::notifyAndRepaint()
{
    owner.notifyParameterChanged();
    repaint();
}

//==============================================================================
// Geometry

juce::Rectangle<float> Card::getTempoSyncArea() const { return { (float) getWidth() - 121.0f, 11.5f, 23.0f, 21.0f }; }
// The header controls are measured from the right edge, so they keep their places relative to it
// when the column width changes. Dice ends at width - 70 and copy starts at width - 65, which
// leaves 5 pixels that belong to neither.
juce::Rectangle<float> Card::getDiceArea() const { return { (float) getWidth() - 93.0f, 11.5f, 23.0f, 21.0f }; }
juce::Rectangle<float> Card::getCopyArea() const { return { (float) getWidth() - 65.0f, 11.5f, 23.0f, 21.0f }; }
juce::Rectangle<float> Card::getPowerArea() const { return { (float) getWidth() - 40.0f, 6.5f, 31.0f, 31.0f }; }
// One pixel smaller than the press area on every side, so a press on the outermost ring still
// counts although the button is not highlighted there.
juce::Rectangle<float> Card::getPowerHoverArea() const { return { (float) getWidth() - 39.0f, 7.5f, 29.0f, 29.0f }; }

juce::Rectangle<float> Card::getMoveLeftArea() const
{
    // The grain card has the tempo sync button at width - 121, so its arrows sit 161 - 133 = 28
    // pixels further left than on the other cards.
    return { (float) getWidth() - (moduleType == GrainEngine ? 161.0f : 133.0f), 13.0f, 17.0f, 18.0f };
}

juce::Rectangle<float> Card::getMoveRightArea() const
{
    return { (float) getWidth() - (moduleType == GrainEngine ? 143.0f : 115.0f), 13.0f, 17.0f, 18.0f };
}

juce::Rectangle<int> Card::getMenuAnchorArea (juce::Rectangle<float> r, int margin) const
{
    // Keeps the anchor's left edge between 8 and width - margin - 6. With a width of 300 and a
    // margin of 200, for instance, a press at x = 250 is anchored at 94. In a card too narrow for
    // the margin the inner max makes 8 win.
    const int x = r.getX() < (float) anchorLeft
                      ? anchorLeft
                      : (int) std::min ((float) std::max (getWidth() - margin - anchorRightGap, anchorLeft), r.getX());
    const int y = (int) std::lround (r.getY());
    // Sizes below 3, zero and negative ones included, become 2, so the anchor has an area at all
    // times. The 2 by 2 rectangle passed for a right click keeps its size.
    auto raise = [] (int v) { return v < anchorMinSize ? anchorRaisedSize : v; };
    const int w = raise ((int) std::lround (std::min (r.getWidth(), (float) anchorMaxWidth)));
    const int h = raise ((int) std::lround (r.getHeight()));
    return localAreaToGlobal (juce::Rectangle<int> (x, y, w, h));
}

bool Card::isCollapsed() const
{
    const auto stem = getSelectedStem();
    return stem != nullptr && isCollapsedIn (*stem);
}

bool Card::isCollapsedIn (const StemSlot& stem) const
{
    // The index is checked because the order can change before the cards are rebuilt. A card
    // without an entry counts as expanded.
    return moduleIndex >= 0 && moduleIndex < (int) stem.moduleOrder.size() && stem.moduleOrder[(size_t) moduleIndex].collapsed;
}

// Where cells overlap, the widget earlier in the list wins.
int Card::findWidgetAt (juce::Point<float> p) const
{
    for (size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i].cell.contains (p))
            return (int) i;
    return -1;
}

void Card::resized()
{
    rebuildWidgets();
}

//==============================================================================
juce::String Card::getCollapsedSummary (const StemSlot& stem, RackModuleType type)
{
    const auto p = [] (float x) { return juce::String (percent (x)); };
    switch (type)
    {
        case GrainEngine:
            return juce::String (grainCountFromAmount (stem.grainAmount.load())) + " Grains  |  Scat " + p (stem.scatter.load()) + "%";
        case PitchAndMix:
        {
            // A negative target means that none is set, so the summary shows the detected root
            // instead.
            const int target = stem.targetKey.load();
            const auto key = target < 0 ? juce::String ("Orig ") + keyName (stem.detectedKey.root)
                                        : juce::String ("Key ") + keyName (target);
            return "Wet " + p (stem.trackDryWet.load()) + "% | " + key;
        }
        case CreativeFxRack:
        {
            const int count = std::clamp (stem.numFxSlots.load(), 1, maxFxSlots);
            // Only the slots in use are counted, and an amount must exceed 0.01. Three slots with
            // the amounts 0.5, 0.01 and 0 give "1/3 FX Active".
            int active = 0;
            for (int i = 0; i < count; ++i)
                if (stem.fxAmounts[(size_t) i].load() > 0.01f)
                    ++active;
            return juce::String (active) + "/" + juce::String (count) + " FX Active";
        }
        case AnalogFilter:
        {
            static const char* const modes[] = { "LP ", "HP ", "BP " };
            // The clamp keeps the array index valid whatever number the stem holds; the noise
            // types below are looked up in the same way.
            return modes[std::clamp (stem.filterMode.load(), 0, 2)] + valueTexts::hertz (filterCutoffHz (stem.filterCutoff.load()));
        }
        case Movement:
            return "Pan " + p (stem.autoPan.load()) + "%" + "  |  Sprd " + p (stem.stereoSpread.load()) + "%";
        case AdsrEnvelope:
            return stem.adsrTarget.load() == AdsrTarget::DryTrack
                       ? "Dry Track  |  Sus " + p (stem.trackSustain.load()) + "%"
                       : "Grains  |  Sus " + p (stem.grainSustain.load()) + "%";
        case CreativeNoise:
        {
            static const char* const types[] = { "Tape", "Vinyl", "Rain", "Static" };
            return juce::String (types[std::clamp (stem.noiseType.load(), 0, 3)]) + " " + p (stem.noiseLevel.load())
                   + "%  |  " + (stem.noiseBypassFx.load() ? "Additive" : "FX");
        }
        default:
            return {};
    }
}

//==============================================================================
// Mouse

void Card::mouseDown (const juce::MouseEvent& e)
{
    const auto stem = getSelectedStem();
    if (stem == nullptr)
        return;

    // The header comes before the fold test, because a collapsed card must still accept the click
    // that opens it again.
    if (handleHeaderMouseDown (e, *stem))
        return;

    // 8. The body, only while the card is expanded.
    if (isCollapsedIn (*stem))
        return;
    if (moduleType == CreativeFxRack)
    {
        handleEffectsRackMouseDown (e, stem);
        return;
    }
    if (const int i = findWidgetAt (e.position); i >= 0)
    {
        handleWidgetMouseDown (e, stem, i);
        return;
    }
    // Reached only where no widget lies under the pointer: a widget takes right presses itself.
    if (e.mods.isRightButtonDown())
        owner.openSingleModuleCopyMenu (moduleType, getMenuAnchorArea ({ e.position.x, e.position.y, 2.0f, 2.0f }, copyMenuMargin));
}

// Returns true when a region has used the press, which ends mouseDown. The reference stays valid
// for the whole call because mouseDown holds the stem's shared pointer.
bool Card::handleHeaderMouseDown (const juce::MouseEvent& e, StemSlot& stem)
{
    const auto p = e.position;
    const auto title = juce::String (getModuleTypeName (moduleType));
    const bool mapMode = isMapMode();
    const float w = (float) getWidth();
    // The regions are checked in this order and the first that holds the press takes it.

    // 1. Tempo sync (grain card).
    if (moduleType == GrainEngine && getTempoSyncArea().contains (p))
    {
        if (mapMode)
        {
            learnClick (e, getTempoSyncArea(), MidiTargetKind::GrainTempoSync, 0, "Grain Speed Tempo Sync");
        }
        else
        {
            stem.grainTempoSync.exchange (! stem.grainTempoSync.load());
            notifyAndRepaint();
        }
        return true;
    }

    // 2. Dice.
    if (getDiceArea().contains (p))
    {
        if (mapMode)
        {
            learnClick (e, getDiceArea(), MidiTargetKind::RandomizeModule, (int) moduleType, "Randomize " + title);
        }
        else if (e.mods.isRightButtonDown() || e.mods.isAltDown())
        {
            openModuleRandomizeMenu (getMenuAnchorArea (getDiceArea(), randomizeMenuMargin));
        }
        else
        {
            // Taken as a local reference, since reading the owner member after the rebuild would
            // go through a card that may have been deleted.
            auto& panel = owner;
            auto& processor = panel.processor;
            processor.randomizeModule (processor.selectedStemIndex.load(), moduleType,
                                       (RandomizeFlavor) std::clamp (processor.randFlavor.load(), 0, 4));
            flashCounter = flashTicks;
            repaint();
            // The rebuild may replace this card: only the panel is used from here on.
            panel.canvas.rebuildCards();
            panel.repaint();
            panel.notifyParameterChanged();
        }
        return true;
    }

    // 3. Copy, with any button.
    if (getCopyArea().contains (p))
    {
        // Opens in learn mode as well: unlike tempo sync, dice and power, this button has no
        // mapping of its own.
        owner.openSingleModuleCopyMenu (moduleType, getMenuAnchorArea (getCopyArea(), copyMenuMargin));
        return true;
    }

    // 4. A right click elsewhere in the header (the arrows included) but on the power button.
    if (e.mods.isRightButtonDown() && p.y < headerHeight && ! getPowerArea().contains (p))
    {
        owner.openSingleModuleCopyMenu (moduleType, getMenuAnchorArea ({ p.x, p.y, 2.0f, 2.0f }, copyMenuMargin));
        return true;
    }

    // 5. Power.
    if (getPowerArea().contains (p))
    {
        if (mapMode)
        {
            // The highlight is a square of 23 pixels, centred in the press area of 31.
            learnClick (e, { w - 36.0f, 10.5f, 23.0f, 23.0f }, MidiTargetKind::ModulePower, (int) moduleType, title + " Power");
        }
        else
        {
            stem.setModuleEnabled (moduleType, ! stem.isModuleEnabled (moduleType));
            owner.notifyParameterChanged();
            owner.repaint();
            repaint();
        }
        return true;
    }

    // 6. Move arrows.
    if (getMoveLeftArea().contains (p) || getMoveRightArea().contains (p))
    {
        // The arrow areas do not overlap, so a press outside the left one is on the right one. No
        // member may be used after this call, because moveModule can fall back to a full rebuild.
        owner.canvas.moveModule (moduleIndex, getMoveLeftArea().contains (p) ? -1 : 1);
        return true;
    }

    // 7. The rest of the header band folds the card.
    if (p.y < headerHeight)
    {
        if (moduleIndex >= 0 && moduleIndex < (int) stem.moduleOrder.size())
        {
            auto& entry = stem.moduleOrder[(size_t) moduleIndex];
            entry.collapsed = ! entry.collapsed;
        }
        // Folding changes this card's height, which can move later cards down, up or into another
        // column, so the whole layout is computed again. The cards themselves are kept.
        owner.canvas.updateLayout (owner.viewport.getMaximumVisibleWidth());
        repaint();
        return true;
    }
    return false;
}

void Card::handleWidgetMouseDown (const juce::MouseEvent& e, const std::shared_ptr<StemSlot>& stem, int index)
{
    const auto p = e.position;
    auto& w = widgets[(size_t) index];
    const auto title = juce::String (getModuleTypeName (moduleType));
    const bool rightButton = e.mods.isRightButtonDown();

    // A widget without a MIDI target falls through this block and reacts as usual even in learn
    // mode.
    if (isMapMode())
    {
        // 1. The octave stepper's halves learn down and up.
        if (w.kind == OctaveStepper)
        {
            const bool down = p.x < w.primary.getCentreX();
            // A highlight 21 pixels wide, 2.5 pixels in from the stepper's edge on the pressed
            // side: the right one starts at 21 + 2.5 = 23.5 before the right edge.
            const juce::Rectangle<float> pressed (down ? w.primary.getX() + 2.5f : w.primary.getRight() - 23.5f,
                                                  w.primary.getY() + 2.5f, 21.0f,
                                                  std::max (w.primary.getHeight() - 5.0f, 0.0f));
            learnClick (e, pressed, down ? MidiTargetKind::OctaveDown : MidiTargetKind::OctaveUp, 0,
                        down ? "Octave Down (-)" : "Octave Up (+)");
            return;
        }
        // 2. Any other learnable widget.
        if (w.midiKind != MidiTargetKind::None)
        {
            // On knobs and faders the highlight also takes in the value text, with 3 pixels around
            // both; other widgets use their main area alone.
            const auto highlight = w.kind == Knob || w.kind == VerticalFader
                                       ? w.primary.getUnion (w.valueArea).expanded (3.0f)
                                       : w.primary;
            learnClick (e, highlight, w.midiKind, w.midiSub, title + " " + w.label);
            return;
        }
    }

    // 3. The LFO: a right click anywhere on a knob or fader, or a press on its badge.
    if ((w.kind == Knob || w.kind == VerticalFader) && w.controlId >= 0
        && (rightButton || w.badge.expanded (badgeSlack).contains (p)))
    {
        handleLfoClick (e, stem, w.controlId, w.label, w.badge, true);
        return;
    }

    switch (w.kind)
    {
        case Knob:
        case VerticalFader:
        case HorizontalSlider:
        {
            // 4. A drag starts; the dry-track attack and decay knobs restart their envelope stage to be heard.
            if (w.kind == HorizontalSlider && e.getNumberOfClicks() == 1)
            {
                // Read before the jump below changes the value, and only on the first click, so
                // the second press of a double-click does not overwrite it. mouseDoubleClick
                // depends on both fields.
                valueBeforeFirstPress = w.getValue (*stem);
                firstPressWidget = index;
            }
            // These three fields carry the press over to mouseDrag, which computes each new value
            // from the start and not from the previous event.
            activeWidget = index;
            dragStartY = p.y;
            dragStartValue = w.getValue (*stem);
            if (w.controlId == StemControlId::TrackAttack)
                stem->envelopeAudition.exchange (1);
            else if (w.controlId == StemControlId::TrackDecay)
                stem->envelopeAudition.exchange (2);

            // A press on or within 4 pixels of a fader or slider track sets the value at once. A
            // press further away in the cell, or on a knob, changes nothing until the pointer
            // moves.
            if (w.primary.expanded (jumpSlack).contains (p) && w.kind != Knob)
            {
                if (w.kind == VerticalFader)
                    updateVerticalFader (*stem, index, p.y);
                else
                    updateHorizontalFader (*stem, index, p.x);
                // The drag must start from the value after the jump; otherwise a fine drag would
                // spring back to the value from before the press.
                dragStartValue = widgets[(size_t) index].getValue (*stem);
            }
            repaint();
            return;
        }

        case Button:
        {
            // 5. The action may rebuild the widgets (the ADSR view buttons do), this one among them: run a copy
            // and touch no widget afterwards.
            const auto action = w.activate;
            if (action)
                action (*stem);
            notifyAndRepaint();
            return;
        }

        case OctaveStepper:
        {
            // The left half steps down, the right half up, two octaves at most either way.
            const int octave = stem->octave.load();
            stem->octave.exchange (p.x < w.primary.getCentreX() ? std::max (octave - 1, minimumOctave)
                                                                : std::min (octave + 1, maximumOctave));
            notifyAndRepaint();
            return;
        }

        case KeySelector:
            // The key selector's menu.
            openTargetKeyMenu (stem, w.primary);
            return;

        default:
            return;
    }
}

void Card::handleLfoClick (const juce::MouseEvent& e, const std::shared_ptr<StemSlot>& stem, int controlId,
                           const juce::String& title, juce::Rectangle<float> badge, bool notifies)
{
    // controlId is used directly as an index, so callers must rule out the -1 of widgets without
    // an LFO first, as handleWidgetMouseDown does.
    auto& lfo = stem->lfos[(size_t) controlId];
    if (e.mods.isAltDown())
    {
        const bool on = ! lfo.enabled.load();
        lfo.enabled.exchange (on);
        // Clears the last output when the LFO is switched off, so that no old value stays behind
        // in it.
        if (! on)
            lfo.output.exchange (0.0f);
        if (notifies)
            owner.notifyParameterChanged();
        repaint();
        return;
    }

    // The callback works through the card, so it does nothing once a rebuild has replaced the card
    // while the popover was open.
    launchLfoPopover (owner.processor, stem, controlId, title, this, toScreenArea (*this, badge),
                      [safe = SafePointer<RackModuleCard> (this), notifies]
                      {
                          if (safe == nullptr)
                              return;
                          if (notifies)
                              safe->owner.notifyParameterChanged();
                          safe->repaint();
                      });
}

void Card::updateVerticalFader (StemSlot& stem, int index, float y)
{
    const auto& w = widgets[(size_t) index];
    const float top = w.primary.getY() + faderDeadZone;
    const float bottom = w.primary.getBottom() - faderDeadZone;
    // y grows downwards, so the value is measured from the bottom. A track from y = 50 to 166 is
    // usable from 58 to 158, and a press at 83 gives (158 - 83) / 100 = 0.75. Presses in the dead
    // zones give exactly 0 or 1, and the minimum of 1 avoids a division by zero on a track of 16
    // pixels.
    w.setValue (stem, std::clamp ((bottom - y) / std::max (bottom - top, 1.0f), 0.0f, 1.0f));
    // The ADSR card's DRY BLEND shows the DRY/WET fader's parameter.
    if (w.controlId == StemControlId::TrackDryWet)
        owner.repaintCards();
    notifyAndRepaint();
}

void Card::updateHorizontalFader (StemSlot& stem, int index, float x)
{
    const auto& w = widgets[(size_t) index];
    const float left = w.primary.getX() + faderDeadZone;
    const float right = w.primary.getRight() - faderDeadZone;
    w.setValue (stem, std::clamp ((x - left) / std::max (right - left, 1.0f), 0.0f, 1.0f));
    // The canvas repaints each of its cards, this one included, so no separate repaint follows.
    owner.repaintCards();
    owner.notifyParameterChanged();
}

void Card::mouseDrag (const juce::MouseEvent& e)
{
    mouseInside = true;
    // No widget is active when the press went to the header, a button, a menu or an empty spot; a
    // drag from there has no effect.
    if (activeWidget < 0)
        return;
    const auto stem = getSelectedStem();
    if (stem == nullptr)
        return;
    if (moduleType == CreativeFxRack)
    {
        dragEffectsRack (e, *stem);
        return;
    }
    // A rebuild between the press and this event can leave fewer widgets than the stored index
    // assumes.
    if (activeWidget >= (int) widgets.size())
        return;

    const auto& w = widgets[(size_t) activeWidget];
    const bool fine = e.mods.isShiftDown();
    // Moving a knob up by 27 pixels adds 27 / 135 = 0.2, or 27 / 400 = 0.0675 with Shift. The
    // distance counts from the press, so pressing Shift during a drag rescales the whole way
    // covered so far.
    const auto relative = [&] (float pixels)
    { return std::clamp (dragStartValue + (dragStartY - e.position.y) / pixels, 0.0f, 1.0f); };

    switch (w.kind)
    {
        case Knob:
            w.setValue (*stem, relative (fine ? knobFineDragPixels : knobDragPixels));
            notifyAndRepaint();
            break;
        case VerticalFader:
            // With Shift the fader moves relative to its starting value, 340 pixels for the full
            // range; without it the value follows the pointer's position on the track.
            if (fine)
            {
                w.setValue (*stem, relative (faderFineDragPixels));
                if (w.controlId == StemControlId::TrackDryWet)
                    owner.repaintCards();
                notifyAndRepaint();
            }
            else
            {
                updateVerticalFader (*stem, activeWidget, e.position.y);
            }
            break;
        case HorizontalSlider:
            updateHorizontalFader (*stem, activeWidget, e.position.x);
            break;
        default:
            break;
    }
}

void Card::mouseUp (const juce::MouseEvent&)
{
    // Only the drag ends here. firstPressWidget and its value must outlast this, because the first
    // release of a double-click comes before mouseDoubleClick.
    activeWidget = -1;
    repaint();
}

void Card::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto stem = getSelectedStem();
    if (stem == nullptr || isCollapsedIn (*stem))
        return;
    if (moduleType == CreativeFxRack)
    {
        doubleClickEffectsRack (e, *stem);
        return;
    }

    const int index = findWidgetAt (e.position);
    if (index < 0)
        return;
    const auto& w = widgets[(size_t) index];
    switch (w.kind)
    {
        case Knob:
        case VerticalFader:
            // Overwrites whatever value the presses of the double-click have set on a fader.
            w.setValue (*stem, w.defaultValue);
            notifyAndRepaint();
            break;
        case HorizontalSlider:
        {
            // Both presses of the double-click have jumped the slider by now: decide on the value from before.
            const float before = firstPressWidget == index ? valueBeforeFirstPress : w.getValue (*stem);
            // Switches between silent and a fixed blend: 0.3 before the double-click gives 0, and
            // 0.01 gives 0.45. The earlier value is not brought back by a second double-click.
            w.setValue (*stem, before < mutedBlendBelow ? blendAfterMuted : 0.0f);
            owner.repaintCards();
            owner.notifyParameterChanged();
            break;
        }
        case OctaveStepper:
            stem->octave.exchange (0);
            notifyAndRepaint();
            break;
        default:
            break;
    }
}

void Card::mouseMove (const juce::MouseEvent& e)
{
    mouseInside = true;
    const auto p = e.position;
    // On other cards the tempo sync spot, from width - 121 to width - 98, overlaps both move
    // arrows, hence the type test here and in the press handler. Power uses its smaller hover
    // area.
    hoveredHeaderButton = getMoveLeftArea().contains (p)                           ? moveLeftButton
                          : getMoveRightArea().contains (p)                        ? moveRightButton
                          : getPowerHoverArea().contains (p)                       ? powerButton
                          : getCopyArea().contains (p)                             ? copyButton
                          : getDiceArea().contains (p)                             ? diceButton
                          : moduleType == GrainEngine && getTempoSyncArea().contains (p) ? tempoSyncButton
                                                                                   : noHeaderButton;

    // All hover fields of the body are cleared first, so nothing from the previous position stays
    // lit when the pointer has moved to an empty spot or the card is folded.
    hoveredWidget = -1;
    hoveringBadge = false;
    hoveringFxType = false;
    hoveringFxRemove = false;
    hoveredFxHeaderButton = 0;
    const auto stem = getSelectedStem();
    if (stem != nullptr && ! isCollapsedIn (*stem))
    {
        if (moduleType == CreativeFxRack)
        {
            hoverEffectsRack (p, *stem);
        }
        else if (const int i = findWidgetAt (p); i >= 0)
        {
            hoveredWidget = i;
            // A controlId of -1 marks a widget without an LFO, whose badge area must not react.
            hoveringBadge = widgets[(size_t) i].controlId != -1 && widgets[(size_t) i].badge.expanded (badgeSlack).contains (p);
        }
    }
    repaint();
}

void Card::mouseEnter (const juce::MouseEvent&)
{
    mouseInside = true;
    repaint();
}

void Card::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    hoveredHeaderButton = noHeaderButton;
    hoveredFxHeaderButton = 0;
    hoveredWidget = -1;
    hoveringBadge = hoveringFxType = hoveringFxRemove = false;
    repaint();
}

//==============================================================================
// Menus

void Card::openModuleRandomizeMenu (juce::Rectangle<int> screenArea)
{
    auto& processor = owner.processor;
    const auto title = juce::String (getModuleTypeName (moduleType));
    const int style = std::clamp (processor.randFlavor.load(), 0, 4);
    // Each module type has its own bit in randLockedMods: type 3, for instance, uses 1 << 3 = 8.
    const int lockBit = 1 << (int) moduleType;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Randomize " + title);
    menu.addItem (allStylesItem, "Roll All Styles (Default)", true, style == RandomizeFlavor::AllStyles);
    menu.addSeparator();
    for (const auto& item : styleItems)
        menu.addItem (item.id, item.text, true, style == item.id - 1);
    menu.addSeparator();
    menu.addItem (lockItem, "Lock " + title + " from Randomize All", true, (processor.randLockedMods.load() & lockBit) != 0);
    menu.addItem (undoItem, "Undo Last Roll  (Cmd+Z)", ! processor.randomizeUndoStack.empty());

    // Panel and card are guarded separately: if a rebuild has deleted the card, the choice must
    // still take effect through the panel. The stem index and the type are copied, so a roll
    // applies to the module the menu was opened for.
    theme::showOstrelPopupMenu (
        menu, this, screenArea, "randMod_" + juce::String ((int) moduleType),
        [panel = SafePointer<ControlCardsPanel> (&owner), card = SafePointer<RackModuleCard> (this),
         s = processor.selectedStemIndex.load(), type = moduleType, lockBit] (int result)
        {
            if (panel == nullptr || result <= 0)
                return;
            auto& p = panel->processor;
            if (result >= 1 && result <= allStylesItem)
            {
                // The chosen style is also stored, so the next plain click on a dice button uses
                // it.
                p.randFlavor = result - 1;
                p.randomizeModule (s, type, (RandomizeFlavor) (result - 1));
                // The flash must be set before the rebuild below, which may delete the card; a
                // card that is kept carries it on.
                if (card != nullptr)
                {
                    card->flashCounter = flashTicks;
                    card->repaint();
                }
                panel->canvas.rebuildCards();
                panel->repaint();
                panel->notifyParameterChanged();
            }
            else if (result == lockItem)
            {
                // The XOR flips this module's bit in one atomic step and leaves the others alone:
                // a mask of 5 with lock bit 4 becomes 1, and the next pick makes it 5 again.
                p.randLockedMods.fetch_xor (lockBit);
                panel->repaintCards();
                panel->notifyParameterChanged();
            }
            else if (result == undoItem)
            {
                // The item was enabled by the stack's state when the menu opened, so the undo can
                // still fail now. The cards are refreshed and the change is announced only on
                // success.
                if (p.undoRandomize())
                {
                    panel->canvas.rebuildCards();
                    panel->repaint();
                    panel->notifyParameterChanged();
                }
            }
        });
}

void Card::openTargetKeyMenu (const std::shared_ptr<StemSlot>& stem, juce::Rectangle<float> area)
{
    const int target = stem->targetKey.load();
    juce::PopupMenu menu;
    menu.addItem (originalKeyItem, juce::String ("Original Key: ") + keyNames[(size_t) std::clamp (stem->detectedKey.root, 0, 11)],
                  true, target < 0);
    menu.addSeparator();
    for (int k = 0; k < 12; ++k)
        menu.addItem (firstTargetKeyItem + k, juce::String ("Target Key: ") + keyNames[(size_t) k], true, target == k);

    // The captured shared pointer keeps the stem alive and sends the choice to the stem the menu
    // was opened for, even after the selection has changed. If the card is gone, the choice is
    // dropped.
    theme::showOstrelPopupMenu (menu, this, toScreenArea (*this, area), "targetKey",
                                [safe = SafePointer<RackModuleCard> (this), stem] (int result)
                                {
                                    if (safe == nullptr || result <= 0)
                                        return;
                                    // Item 1 stores -1: the detected key stays.
                                    stem->targetKey.exchange (result - firstTargetKeyItem);
                                    safe->notifyAndRepaint();
                                });
}
