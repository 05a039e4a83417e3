// How a rack card draws itself: the raised face, the header buttons, the summary of a collapsed card, the dimmed
// body with every widget kind and its LFO range, the analog filter's response and the map-mode overlays.
#include "editor/panels/cards/RackModuleCard.h"

#include "editor/panels/MidiLearn.h"
#include "editor/theme/Painters.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace ostrel;

using Card = ControlCardsPanel::RackModuleCard;

namespace
{
constexpr float cardCorner = 14.0f;
constexpr float rawBypassAlpha = 0.42f, poweredOffAlpha = 0.68f;
// The limit itself counts as muted, so a slider at exactly 0.005 takes the muted look.
constexpr float mutedSliderBelow = 0.005f;
// 57 points make 56 equal steps across the plot, counting both ends.
constexpr int filterCurvePoints = 57;
// Counts intervals, so 25 lines are drawn. The axis covers three decades, which puts neighbouring
// ticks an eighth of a decade apart.
constexpr int filterTicks = 24;

const juce::String triangleDown (juce::String::fromUTF8 ("\xe2\x96\xbe")); // U+25BE

juce::Font fontOf (float height, bool bold, float kerning = 0.0f)
{
    auto font = theme::makeFont (height, bold);
    return kerning != 0.0f ? font.withExtraKerningFactor (kerning) : font;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
               const juce::Font& font, juce::Justification justification, bool ellipsis = false)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, ellipsis);
}

// Expects a valid control id; unlike lfoRangeOf it makes no range check and does not ask whether
// the LFO is enabled.
float lfoOutput (const StemSlot& stem, int controlId) { return stem.lfos[(size_t) controlId].output.load(); }

juce::Rectangle<float> wholePixels (juce::Rectangle<float> r)
{
    // Position and size are floored separately, so the right edge can fall short of the floored
    // original: x 10.6 with width 20.6 ends at 30, while the true edge floors to 31.
    return { std::floor (r.getX()), std::floor (r.getY()), std::floor (r.getWidth()), std::floor (r.getHeight()) };
}
} // namespace

//==============================================================================
void Card::paint (juce::Graphics& g)
{
    // Without a selected stem there is nothing to read values from, so the card is left as plain
    // background.
    const auto stem = getSelectedStem();
    if (stem == nullptr)
    {
        g.fillAll (theme::rackBackground);
        return;
    }

    const bool collapsed = isCollapsedIn (*stem);
    const bool raw = owner.processor.rawAudioBypass.load();
    // Raw bypass makes the card look switched off whatever the module's own power state is.
    const bool lit = stem->isModuleEnabled (moduleType) && ! raw;
    const float bodyAlpha = raw ? rawBypassAlpha : lit ? 1.0f : poweredOffAlpha;
    // The layers are built at the display's pixel scale so that drawing them back stays sharp; a
    // change of scale changes the face key.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    const auto face = getFaceKey (*stem, scale, lit, collapsed);
    // Collected before the body state because their appearance is part of what that state
    // compares.
    const auto overlays = getOverlays (*stem);
    auto body = getBodyState (*stem, bodyAlpha, overlays);
    // The card layer contains a copy of the face, so a change in either the face or the body makes
    // it out of date.
    if (face != cardLayerFace || body != cardLayerBody)
    {
        cardLayer = {};
        cardLayerFace = face;
        // body may be moved from because nothing below reads it; face is copied, since it is still
        // needed to fetch the face layer.
        cardLayerBody = std::move (body);
    }
    // Fetched ahead of the card layer, whose painter draws this image first and then puts the body
    // on top.
    const auto& faceImage = getFaceLayer (face);
    const auto& image = cardLayer.get (getWidth(), getHeight(), scale, [&] (juce::Graphics& lg)
    {
        lg.drawImage (faceImage, getLocalBounds().toFloat());
        paintBody (lg, *stem, lit, collapsed, bodyAlpha, overlays);
    });
    g.drawImage (image, getLocalBounds().toFloat());
    // Armed overlays are drawn on each paint above the cached image. paintBody has already put the
    // others into that image, so no overlay is drawn twice.
    drawOverlays (g, overlays, true);
}

void Card::paintBody (juce::Graphics& g, const StemSlot& stem, bool lit, bool collapsed, float bodyAlpha,
                      const std::vector<Overlay>& overlays)
{
    const float w = (float) getWidth();
    if (collapsed)
    {
        // The summary starts at x 169 and shrinks with the card: at a width of 400 it gets 400 -
        // 288 - 8 = 104 px. Longer text ends in an ellipsis.
        drawText (g, getCollapsedSummary (stem, moduleType),
                  { 169.0f, 12.0f, std::max (std::max (w - 288.0f, 54.0f) - 8.0f, 0.0f), 22.0f },
                  lit ? theme::textMuted : theme::textDim, fontOf (9.6f, false, 0.04f), juce::Justification::centred, true);
    }
    else if (moduleType == CreativeFxRack)
    {
        paintEffectsRack (g, stem, bodyAlpha);
    }
    else
    {
        // Placed in a fixed strip and painted before the widgets, so a widget that touches it
        // would appear on top.
        if (moduleType == AnalogFilter)
            paintFilterCurve (g, { 16.0f, 48.0f, w - 32.0f, 44.0f }, stem, bodyAlpha);
        for (size_t i = 0; i < widgets.size(); ++i)
            paintWidget (g, stem, (int) i, bodyAlpha);
    }
    // Comes last so that the mapping marks cover the widgets.
    drawOverlays (g, overlays, false);
}

// Builds the fingerprint by which paint decides whether the cached body still holds. Anything
// painted in the body needs an entry here or in addEffectsRackState, or its changes will not show.
// Numbers are compared by position, so values have to be added in a stable order.
Card::BodyState Card::getBodyState (const StemSlot& stem, float bodyAlpha, const std::vector<Overlay>& overlays) const
{
    BodyState state;
    auto& n = state.numbers;
    n.reserve (64);
    for (const auto& o : overlays)
    {
        const auto& a = o.appearance;
        // Mapping flags count as content, because unarmed overlays are part of the cached image.
        n.insert (n.end(), { a.shown ? 1.0f : 0.0f, a.mapped ? 1.0f : 0.0f, a.learnTarget ? 1.0f : 0.0f, a.armed ? 1.0f : 0.0f });
        state.texts.add (a.badge);
    }
    n.insert (n.end(), { bodyAlpha, (float) hoveredWidget, (float) activeWidget, hoveringBadge ? 1.0f : 0.0f,
                         (float) widgets.size() });
    const auto addLfo = [&] (int id)
    {
        const auto& lfo = stem.lfos[(size_t) id];
        // Depth sets the width of the painted range, output the live marker, and enabled whether
        // either appears at all.
        n.insert (n.end(), { lfo.enabled.load() ? 1.0f : 0.0f, lfo.depth.load(), lfo.output.load(), (float) lfo.shape.load() });
    };

    if (isCollapsedIn (stem))
    {
        // A collapsed card shows nothing but this text, so widget and LFO values are left out and
        // their changes cause no redraw.
        state.texts.add (getCollapsedSummary (stem, moduleType));
        return state;
    }
    if (moduleType == CreativeFxRack)
    {
        addEffectsRackState (stem, state);
        return state;
    }
    if (moduleType == AnalogFilter)
    {
        // The response curve reads these values directly, so they are added on their own and do
        // not depend on which widgets the card has.
        n.insert (n.end(), { (float) stem.filterMode.load(), stem.filterCutoff.load(), stem.filterResonance.load(),
                             stem.lfos[StemControlId::FilterCutoff].output.load(),
                             stem.lfos[StemControlId::FilterResonance].output.load() });
    }
    for (const auto& w : widgets)
    {
        // The callbacks are optional; a widget kind without a value, a switch state or a text
        // simply adds nothing.
        if (w.getValue)
            n.push_back (w.getValue (stem));
        if (w.isOn)
            n.push_back (w.isOn (stem) ? 1.0f : 0.0f);
        if (w.controlId >= 0 && w.controlId < numStemControls)
            addLfo (w.controlId);
        // Comparing the finished text also catches changes that the plain value would miss, such
        // as another unit or wording.
        if (w.format)
            state.texts.add (w.format (stem));
        if (w.kind == OctaveStepper)
            n.push_back ((float) stem.octave.load());
        // The detected root is included because the display falls back to it while no target key
        // is set.
        if (w.kind == KeySelector)
            n.insert (n.end(), { (float) stem.targetKey.load(), (float) stem.detectedKey.root });
    }
    return state;
}

// Gathers what paintFace needs to know about the stem, the processor and the pointer. paintFace
// receives this key and no stem, so new state for the header has to be added here first.
Card::FaceKey Card::getFaceKey (const StemSlot& stem, float scale, bool lit, bool collapsed) const
{
    auto& processor = owner.processor;
    FaceKey key;
    key.width = getWidth();
    key.height = getHeight();
    key.scale = scale;
    key.lit = lit;
    key.collapsed = collapsed;
    key.arrows = mouseInside;
    key.flashing = flashCounter > 0;
    // Tied to the module type so that switching the tempo sync does not invalidate the faces of
    // other modules.
    key.sync = moduleType == GrainEngine && stem.grainTempoSync.load();
    key.copyOn = processor.clipboardHasModule (moduleType);
    // One bit per module type: for type 3 the mask is 1 << 3 = 8.
    key.locked = (processor.randLockedMods.load() & (1 << (int) moduleType)) != 0;
    key.hovered = hoveredHeaderButton;
    return key;
}

// The face has its own layer, so a moving knob or LFO redraws the body over a ready-made face
// rather than painting panel and icons again.
const juce::Image& Card::getFaceLayer (const FaceKey& key)
{
    if (key != faceLayerKey)
    {
        faceLayer = {};
        faceLayerKey = key;
    }
    return faceLayer.get (key.width, key.height, key.scale, [&] (juce::Graphics& g) { paintFace (g, key); });
}

void Card::paintFace (juce::Graphics& g, const FaceKey& key) const
{
    const float w = (float) key.width, h = (float) key.height;
    // Fills the 3 px margin and the area outside the rounded corners, which the raised panel does
    // not cover.
    g.fillAll (theme::rackBackground);
    theme::drawRaisedPanel (g, { 3.0f, 3.0f, w - 6.0f, h - 6.0f }, cardCorner, key.lit);

    // Chevron: right while collapsed, down while expanded.
    juce::Path chevron;
    if (key.collapsed)
        chevron.addTriangle (17.0f, 19.0f, 17.0f, 26.0f, 22.5f, 22.5f);
    else
        chevron.addTriangle (16.0f, 20.3f, 23.0f, 20.3f, 19.5f, 25.5f);
    g.setColour (key.lit ? theme::textMuted : theme::textDim);
    g.fillPath (chevron);

    drawText (g, getModuleTypeName (moduleType), { 28.0f, 12.0f, 174.0f, 22.0f }, key.lit ? theme::textSecondary : theme::textDim,
              fontOf (10.2f, false, 0.16f), juce::Justification::centredLeft);

    if (key.arrows)
    {
        // The move buttons appear while the pointer is inside the card, which the key records as
        // arrows.
        theme::drawPillLabel (g, getMoveLeftArea(), "^", key.hovered == moveLeftButton);
        theme::drawPillLabel (g, getMoveRightArea(), "v", key.hovered == moveRightButton);
    }

    if (moduleType == GrainEngine)
    {
        const bool hovered = key.hovered == tempoSyncButton;
        theme::drawGradientButton (g, getTempoSyncArea(), key.sync, hovered, theme::textPrimary, 5.0f);
        theme::drawNoteIcon (g, { w - 115.75f, 15.75f, 12.5f, 12.5f },
                             key.sync ? theme::accentLight : hovered ? theme::textPrimary : theme::textMuted);
    }

    {
        const bool hovered = key.hovered == diceButton;
        theme::drawGradientButton (g, getDiceArea(), key.flashing, hovered, theme::textPrimary, 5.0f);
        // The first match wins: white while flashing, then the hover colour, then the normal icon,
        // and a faint one if the module is locked against randomizing.
        theme::drawDiceIcon (g, { w - 88.0f, 15.5f, 13.0f, 13.0f },
                             key.flashing ? juce::Colours::white
                             : hovered    ? theme::textPrimary
                             : ! key.locked ? theme::textMuted
                                            : theme::textDim.withAlpha (0.42f));
        // The dot marks the lock and gives way to the flash for as long as that lasts.
        if (key.locked && ! key.flashing)
        {
            g.setColour (theme::accentLight.withAlpha (0.88f));
            g.fillEllipse (w - 75.5f, 13.7f, 3.6f, 3.6f);
        }
    }

    {
        const bool hovered = key.hovered == copyButton;
        theme::drawGradientButton (g, getCopyArea(), key.copyOn, hovered, theme::textPrimary, 5.0f);
        theme::drawCopyIcon (g, { w - 60.0f, 15.5f, 13.0f, 13.0f },
                             hovered ? theme::textPrimary : key.copyOn ? theme::textSecondary : theme::textMuted, key.copyOn);
    }

    theme::drawPowerButton (g, { w - 36.0f, 10.5f, 23.0f, 23.0f }, key.lit, key.hovered == powerButton);

    // The divider separates header from body, so a collapsed card has none.
    if (! key.collapsed)
    {
        g.setColour (theme::divider);
        g.drawHorizontalLine ((int) headerHeight, 15.0f, w - 15.0f);
    }
}

std::vector<Card::Overlay> Card::getOverlays (const StemSlot& stem) const
{
    std::vector<Overlay> overlays;
    // Outside map mode the list is empty, and with it both drawing passes and the overlay part of
    // the body state.
    if (! owner.midiOverlay.isMapMode())
        return overlays;

    const float w = (float) getWidth();
    const auto add = [&] (juce::Rectangle<float> r, int kind, int sub, float corner, bool compact)
    { overlays.push_back ({ r, midiTarget (kind, sub), corner, compact, {} }); };

    if (moduleType == GrainEngine)
        add ({ w - 122.5f, 10.0f, 26.0f, 24.0f }, MidiTargetKind::GrainTempoSync, 0, 5.5f, true);
    // Header targets are added for collapsed cards too, as their buttons remain visible there.
    add ({ w - 94.5f, 10.0f, 26.0f, 24.0f }, MidiTargetKind::RandomizeModule, (int) moduleType, 5.5f, true);
    add ({ w - 38.0f, 8.5f, 27.0f, 27.0f }, MidiTargetKind::ModulePower, (int) moduleType, 12.0f, true);
    if (! isCollapsedIn (stem))
    {
        if (moduleType == CreativeFxRack)
            addEffectsRackOverlays (stem, overlays);
        for (const auto& widget : widgets)
        {
            // The stepper is one widget with two MIDI targets, so each of its button faces gets an
            // overlay of its own.
            if (widget.kind == OctaveStepper)
            {
                const auto p = widget.primary;
                const float faceHeight = std::max (p.getHeight() - 5.0f, 0.0f);
                // Repeats the face geometry from paintWidget and must change along with it. For a
                // stepper from x 100 to 190 the faces cover 102.5 to 123.5 and 166.5 to 187.5,
                // each then widened by 1 px.
                add (juce::Rectangle<float> (p.getX() + 2.5f, p.getY() + 2.5f, 21.0f, faceHeight).expanded (1.0f),
                     MidiTargetKind::OctaveDown, 0, 5.0f, true);
                add (juce::Rectangle<float> (p.getRight() - 23.5f, p.getY() + 2.5f, 21.0f, faceHeight).expanded (1.0f),
                     MidiTargetKind::OctaveUp, 0, 5.0f, true);
            }
            if (widget.midiKind == MidiTargetKind::None)
                continue;
            const bool knobOrFader = widget.kind == Knob || widget.kind == VerticalFader;
            // Knobs and faders include their value text in the marked area; other kinds are marked
            // by their main rectangle, with the compact form kept for buttons.
            add (knobOrFader ? widget.primary.getUnion (widget.valueArea).expanded (3.0f, 2.0f) : widget.primary.expanded (1.5f),
                 widget.midiKind, widget.midiSub, 7.0f, widget.kind == Button);
        }
    }

    const int selected = owner.processor.selectedStemIndex.load();
    // A second pass sets the appearance for every entry, including those from
    // addEffectsRackOverlays, which leaves that member empty.
    for (auto& o : overlays)
        o.appearance = midiui::getOverlayAppearance (owner.midiOverlay, o.target, selected, o.compact);
    return overlays;
}

// Called twice per frame at most: with false from paintBody into the cached image and with true
// from paint. The armed flag was fixed in getOverlays, so both calls split the same list.
void Card::drawOverlays (juce::Graphics& g, const std::vector<Overlay>& overlays, bool armed) const
{
    const int selected = owner.processor.selectedStemIndex.load();
    for (const auto& o : overlays)
        if (o.appearance.armed == armed)
            midiui::drawControlOverlay (g, o.bounds, owner.midiOverlay, o.target, selected, o.corner, o.compact);
}

//==============================================================================
Card::LfoRange Card::lfoRangeOf (const StemSlot& stem, int controlId, float v)
{
    // Widgets without an LFO carry an id outside this range and get the default range, as does a
    // control whose LFO is off.
    if (controlId < 0 || controlId >= numStemControls)
        return {};
    const auto& lfo = stem.lfos[(size_t) controlId];
    if (! lfo.enabled.load())
        return {};
    const float depth = lfo.depth.load();
    // Depth is the full width of the range, half to either side: at v 0.9 and depth 0.4 it runs
    // from 0.7 to 1.0, the upper end being cut from 1.1. The output is added as it stands, without
    // scaling by depth here.
    return { std::clamp (v - depth / 2.0f, 0.0f, 1.0f), std::clamp (v + depth / 2.0f, 0.0f, 1.0f),
             std::clamp (v + lfo.output.load(), 0.0f, 1.0f) };
}

//==============================================================================
void Card::paintWidget (juce::Graphics& g, const StemSlot& stem, int index, float bodyAlpha)
{
    const auto& w = widgets[(size_t) index];
    const bool pressed = activeWidget == index;
    // A pressed widget keeps its highlight when a drag takes the pointer outside it.
    const bool hot = hoveredWidget == index || pressed;
    // PITCH & MIX's faders stay at full strength when the module is off.
    const float a = moduleType == PitchAndMix && w.kind == VerticalFader ? 1.0f : bodyAlpha;
    const auto captionColour = (hot ? theme::textPrimary : theme::textMuted).withAlpha (a);
    const auto valueColour = (pressed ? juce::Colours::white : hot ? theme::textPrimary : theme::textSecondary).withAlpha (a);
    // Uses the hover index rather than hot, so a badge does not light up on a widget that is
    // merely being dragged.
    const bool badgeHovered = hoveredWidget == index && hoveringBadge;
    // Null for a widget without an LFO; the badge painter is handed the pointer as it is.
    const auto* lfo = w.controlId >= 0 && w.controlId < numStemControls ? &stem.lfos[(size_t) w.controlId] : nullptr;

    switch (w.kind)
    {
        case Knob:
        {
            // Knobs, faders and sliders call getValue and format without testing them, so a widget
            // of these kinds has to provide both.
            const float v = std::clamp (w.getValue (stem), 0.0f, 1.0f);
            const auto mod = lfoRangeOf (stem, w.controlId, v);
            theme::drawRotaryKnob (g, w.primary, v, hot, pressed, a, mod.low, mod.high, mod.live);
            drawText (g, w.label, w.labelArea, captionColour, fontOf (8.3f, false, 0.14f), juce::Justification::centred);
            drawText (g, w.format (stem), w.valueArea, valueColour, fontOf (9.4f, pressed), juce::Justification::centredRight);
            theme::drawModulationBadge (g, w.badge, lfo, hot, badgeHovered, a);
            break;
        }

        case VerticalFader:
        {
            const float v = std::clamp (w.getValue (stem), 0.0f, 1.0f);
            const auto mod = lfoRangeOf (stem, w.controlId, v);
            drawText (g, w.label, w.labelArea, captionColour, fontOf (8.3f, false, 0.12f), juce::Justification::centred);
            theme::drawVerticalFader (g, w.primary, v, hot, pressed, a, mod.low, mod.high, mod.live);
            drawText (g, w.format (stem), w.valueArea, valueColour, fontOf (9.5f, pressed), juce::Justification::centred);
            theme::drawModulationBadge (g, w.badge, lfo, hot, badgeHovered, a);
            break;
        }

        case HorizontalSlider:
        {
            const float v = std::clamp (w.getValue (stem), 0.0f, 1.0f);
            // At or near zero the dot and the value switch to the accent colour and the value
            // turns bold, which makes a silent level stand out.
            const bool muted = v <= mutedSliderBelow;
            const auto label = w.labelArea;
            g.setColour ((muted ? theme::accentLight : theme::textPrimary).withAlpha (a));
            // The offset of 2.2 is half the dot's size and centres it on the label; the text then
            // starts 9 px in to clear it.
            g.fillEllipse (label.getX() + 1.0f, label.getY() + label.getHeight() / 2.0f - 2.2f, 4.4f, 4.4f);
            drawText (g, w.label,
                      { std::floor (label.getX()) + 9.0f, label.getY(), std::floor (label.getWidth()) - 9.0f, label.getHeight() },
                      captionColour, fontOf (8.2f, false, 0.11f), juce::Justification::centredLeft);
            theme::drawLinearSlider (g, w.primary, v, hot, pressed, a, false);
            drawText (g, w.format (stem), w.valueArea,
                      (muted ? theme::accentLight : pressed ? juce::Colours::white : theme::textPrimary).withAlpha (a),
                      fontOf (8.9f, muted || pressed), juce::Justification::centredRight);
            break;
        }

        case Button:
        {
            // A button without isOn counts as off, and one without a format callback shows its
            // fixed label.
            const bool on = w.isOn && w.isOn (stem);
            const auto text = w.format ? w.format (stem) : w.label;
            theme::drawGradientButton (g, w.primary, on, hot, w.colour, 6.0f);
            drawText (g, text, w.primary,
                      (on ? theme::textPrimary : hot ? theme::textSecondary : theme::textMuted).withAlpha (a),
                      fontOf (8.8f, on, 0.1f), juce::Justification::centred);
            break;
        }

        case OctaveStepper:
        {
            const auto p = w.primary;
            drawText (g, "OCTAVE", w.labelArea, theme::textMuted.withAlpha (a), fontOf (8.3f, false, 0.12f),
                      juce::Justification::centred);
            theme::drawRecessedDisplay (g, p, 7.0f, false, w.colour);
            const float faceHeight = std::max (p.getHeight() - 5.0f, 0.0f);
            const juce::Rectangle<float> down (p.getX() + 2.5f, p.getY() + 2.5f, 21.0f, faceHeight);
            const juce::Rectangle<float> up (p.getRight() - 23.5f, p.getY() + 2.5f, 21.0f, faceHeight);
            for (const auto& [face, glyph] : { std::pair { down, "-" }, std::pair { up, "+" } })
            {
                // Both faces light up together, because hovering is tracked for the whole stepper
                // and not for its halves.
                theme::drawGradientButton (g, face, false, hot, w.colour, 5.0f);
                drawText (g, glyph, face, theme::textSecondary.withAlpha (a), fontOf (12.5f, false), juce::Justification::centred);
            }
            const int k = stem.octave.load();
            // Positive steps get a plus sign, while zero and negative values print as they are:
            // "+2", "0", "-2". Anything but zero is shown bold.
            drawText (g, k < 1 ? juce::String (k) : "+" + juce::String (k),
                      { p.getX() + 26.0f, p.getY(), std::max (p.getWidth() - 52.0f, 0.0f), p.getHeight() },
                      theme::textPrimary.withAlpha (a), fontOf (13.0f, k != 0), juce::Justification::centred);
            break;
        }

        case KeySelector:
        {
            theme::drawRecessedDisplay (g, w.primary, 8.5f, hot, theme::textPrimary);
            const auto whole = wholePixels (w.primary);
            const float x = whole.getX(), y = whole.getY(), width = whole.getWidth();
            // Taken from the original right edge instead of x + width, since wholePixels floors
            // the size on its own and may end a pixel earlier.
            const float r = std::floor (w.primary.getRight());
            const int target = stem.targetKey.load();
            const auto small = fontOf (8.2f, false, 0.12f);
            drawText (g, "KEY", { x + 10.0f, y + 6.0f, 44.0f, 12.0f }, theme::textDim.withAlpha (a), small,
                      juce::Justification::centredLeft);
            drawText (g, target < 0 ? "ORIG" : "LOCK", { r - 42.0f, y + 6.0f, 33.0f, 12.0f },
                      (target < 0 ? theme::textDim : theme::textMuted).withAlpha (a), small, juce::Justification::centredRight);
            // A negative target means no key is locked and the detected root is shown, held to
            // 0..11 so that the table lookup stays in range. A target of 14 becomes 14 % 12 = 2.
            const int key = target < 0 ? std::clamp (stem.detectedKey.root, 0, 11) : target % 12;
            drawText (g, keyNames[(size_t) key], { x + 10.0f, y + 20.0f, width - 26.0f, 38.0f }, theme::textPrimary.withAlpha (a),
                      fontOf (21.0f, false, 0.04f), juce::Justification::centredLeft);
            drawText (g, triangleDown, { r - 20.0f, y + 24.0f, 14.0f, 32.0f }, theme::textMuted.withAlpha (a),
                      fontOf (9.8f, false), juce::Justification::centred);
            break;
        }

        default:
            break;
    }
}

//==============================================================================
void Card::paintFilterCurve (juce::Graphics& g, juce::Rectangle<float> r, const StemSlot& stem, float a)
{
    theme::drawRecessedDisplay (g, r, 8.0f, false, theme::textPrimary);

    const int mode = std::clamp (stem.filterMode.load(), 0, 2);
    // The curve follows the modulated values, clamped after the LFO is added, so it moves with the
    // LFO while the knobs keep their set position.
    const float c = std::clamp (stem.filterCutoff.load() + lfoOutput (stem, StemControlId::FilterCutoff), 0.0f, 1.0f);
    const float q = std::clamp (stem.filterResonance.load() + lfoOutput (stem, StemControlId::FilterResonance), 0.0f, 1.0f);

    const float left = r.getX() + 9.0f, top = r.getY() + 6.0f;
    const float pw = std::max (r.getWidth() - 18.0f, 0.0f), ph = std::max (r.getHeight() - 12.0f, 0.0f);
    const float bottom = top + ph;

    for (int k = 0; k <= filterTicks; ++k)
    {
        // Every sixth tick is longer and lighter, which gives five of them, including both ends.
        const bool major = k % 6 == 0;
        g.setColour (juce::Colour (major ? 0xff3e404a : 0xff25262d).withAlpha (a));
        g.drawVerticalLine ((int) std::lround (left + (float) k / (float) filterTicks * pw), top, top + (major ? 3.5f : 1.8f));
    }

    // The analog filter's response: its damping law at the (modulated) resonance.
    const double fc = std::max (20.0 * std::pow (1000.0, (double) c), 10.0);
    // Damping falls as resonance rises, from 1.4142 at q 0, where the low-pass has no peak, to
    // about 0.264 at q 1, where it peaks near the cutoff at roughly 3.8 times unity.
    const double d = 1.4142 - 1.15 * std::pow ((double) q, 0.9);
    juce::Path curve, area;
    // The filled shape begins and ends on the baseline, while the curve holds just the response
    // line and can be stroked without the sides and bottom.
    area.startNewSubPath (left, bottom);
    for (int j = 0; j < filterCurvePoints; ++j)
    {
        const double t = (double) j / (double) (filterCurvePoints - 1);
        const double ratio = 20.0 * std::pow (1000.0, t) / fc;
        // Magnitude of a second-order denominator at this frequency ratio. The small floor keeps
        // the root away from zero, as it divides below.
        const double den = std::sqrt (std::max ((d * ratio) * (d * ratio) + (1.0 - ratio * ratio) * (1.0 - ratio * ratio), 0.00001));
        // Low-pass uses 1, high-pass the squared ratio and the remaining mode a band-pass term.
        // Its factor does not drop below 0.75, so the band's peak rises above unity once damping
        // goes below that.
        const double numerator = mode == FilterMode::LowPass ? 1.0 : mode == FilterMode::HighPass ? ratio * ratio
                                                                                                  : std::max (d, 0.75) * ratio;
        // Height is logarithmic: unity gain sits at 0.62 of the plot, and doubling or halving
        // moves it by 0.34. A low-pass without resonance has gain 0.707 at the cutoff and so lands
        // at 0.62 - 0.17 = 0.45. The floor of 0.08 keeps the logarithm finite.
        const double level = std::clamp (0.62 + 0.34 * std::log2 (std::max (numerator / den, 0.08)), 0.0, 1.0);
        const float x = left + pw * (float) t, y = bottom - ph * (float) level;
        if (j == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
        area.lineTo (x, y);
    }
    area.lineTo (left + pw, bottom);
    area.closeSubPath();
    // The fill fades from the accent at the top to nothing at the baseline and goes down before
    // the strokes, which would otherwise be tinted by it.
    g.setGradientFill (juce::ColourGradient (theme::accent.withAlpha (0.22f * a), 0.0f, top,
                                             juce::Colours::transparentBlack, 0.0f, bottom, false));
    g.fillPath (area);

    const juce::PathStrokeType stroke (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (theme::textPrimary.withAlpha (0.18f * a));
    // A wide faint stroke under a narrow bright one gives the line a soft glow; the order matters,
    // as the wide one would veil the other.
    g.strokePath (curve, stroke);
    g.setColour (juce::Colour (0xffeae8ee).withAlpha (0.92f * a));
    g.strokePath (curve, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto axis = fontOf (8.2f, false, 0.05f);
    // Floored so that the small axis labels start on whole pixels.
    const float wholeLeft = std::floor (left), wholeBottom = std::floor (bottom);
    drawText (g, "20 Hz", { wholeLeft + 2.0f, wholeBottom - 11.0f, 38.0f, 11.0f }, theme::textDim.withAlpha (a), axis,
              juce::Justification::centredLeft);
    drawText (g, "20 kHz", { std::floor (left + pw) - 42.0f, wholeBottom - 11.0f, 40.0f, 11.0f }, theme::textDim.withAlpha (a),
              axis, juce::Justification::centredRight);
}
