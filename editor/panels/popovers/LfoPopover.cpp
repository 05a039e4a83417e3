/*
 * Draws and handles the pop-up editor for the LFO of one stem control. The settings live as
 * atomics in the stem's slot: mouse handlers write them there, then changed() notifies the owner
 * and repaints, and paint reads them back. Drawing and hit-testing both take their rectangles from
 * a Layout built from the current size, so they cannot drift apart. A timer repaints while the LFO
 * is on and closes the box once the stem has left the session. launchLfoPopover is the entry point
 * that checks the arguments, starts that timer and hands the component to a call-out.
 */
#include "editor/panels/popovers/LfoPopover.h"

#include "editor/theme/CallOut.h"
#include "editor/theme/Painters.h"
#include "engine/ControlLfo.h"
#include "engine/StemSlot.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
// The order of the names is the stored shape value: a button's index is what mouseDown writes and
// what selects the icon, so reordering changes the meaning of existing settings.
constexpr int numShapes = 4;
const char* const shapeNames[numShapes] { "SINE", "DRIFT", "TRI", "RISE" };

constexpr float offOpacity = 0.65f;
constexpr float noiseOpacity = 0.225f;
// Pixels of vertical drag that cover a knob's whole range, and with Shift for fine moves.
constexpr float dragRange = 125.0f;
constexpr float fineDragRange = 360.0f;
const char* const hintText = "Drag up/down  |  Double-click reset  |  Opt-click ~";

// Limits v to 0..1. A NaN fails the comparison and becomes 0, which std::clamp would let through.
float unit (float v) noexcept
{
    return v > 0.0f ? std::min (v, 1.0f) : 0.0f;
}

// x from x0 up to (not including) x1, y likewise.
juce::Rectangle<float> span (float x0, float x1, float y0, float y1)
{
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Where everything is in a popover w wide and h high. Click and hover areas are half-open.
struct Layout
{
    // The click areas are a little larger than what is drawn, and the hover areas sit 2 px inside
    // them. The shape width is what remains after 12 px at each side and three 6 px gaps (42 in
    // all): with w = 282 each button is 60 wide, and they start at 12, 78, 144 and 210.
    explicit Layout (float w, float h)
        : title (12.0f, 8.0f, w - 104.0f, 22.0f),
          sync (w - 94.0f, 9.0f, 52.0f, 20.0f),
          syncClick (span (w - 96.0f, w - 40.0f, 7.0f, 31.0f)),
          syncHover (span (w - 94.0f, w - 42.0f, 9.0f, 29.0f)),
          power (w - 36.0f, 7.0f, 24.0f, 24.0f),
          powerClick (span (w - 42.0f, w - 6.0f, 1.0f, 37.0f)),
          powerHover (span (w - 40.0f, w - 8.0f, 3.0f, 35.0f)),
          shapeWidth ((w - 42.0f) / numShapes),
          hint (8.0f, h - 16.0f, w - 16.0f, 13.0f),
          width (w)
    {
    }

    juce::Rectangle<float> shape (int i) const { return { 12.0f + (float) i * (shapeWidth + 6.0f), 43.0f, shapeWidth, 38.0f }; }

    juce::Rectangle<float> title, sync, syncClick, syncHover, power, powerClick, powerHover;
    float shapeWidth;
    juce::Rectangle<float> hint;
    float width;

    const juce::Rectangle<float> speed { 36.0f, 90.0f, 68.0f, 68.0f };
    // Reaches 8 px beyond the knob at the sides and 20 px above and below it.
    const juce::Rectangle<float> speedClick = span (28.0f, 112.0f, 70.0f, 178.0f);
    const juce::Rectangle<float> speedHover = span (30.0f, 110.0f, 72.0f, 176.0f);
    const juce::Rectangle<float> depth { 152.0f, 90.0f, 68.0f, 68.0f };
    const juce::Rectangle<float> depthClick = span (144.0f, 228.0f, 70.0f, 178.0f);
    const juce::Rectangle<float> depthHover = span (146.0f, 226.0f, 72.0f, 176.0f);
};

Layout layoutOf (const juce::Component& c)
{
    return Layout ((float) c.getWidth(), (float) c.getHeight());
}

// The shape button under p, or -1.
int shapeAt (const Layout& l, juce::Point<float> p)
{
    for (int i = 0; i < numShapes; ++i)
        if (l.shape (i).contains (p))
            return i;
    return -1;
}
} // namespace

LfoPopoverComponent::LfoPopoverComponent (OstrelAudioProcessor& p, std::shared_ptr<StemSlot> s, int id,
                                          const juce::String& label, std::function<void()> changeCallback)
    : title (label), onChange (std::move (changeCallback)), processor (p), stem (std::move (s)), controlId (id)
{
    // Checked in debug builds only; getLfo() indexes without a test, so callers must pass a valid
    // stem and id, as launchLfoPopover makes sure of.
    jassert (stem != nullptr && controlId >= 0 && controlId < numStemControls);
    setSize (popoverWidth, popoverHeight);
}

LfoPopoverComponent::~LfoPopoverComponent()
{
    stopTimer();
}

// The reference stays valid as long as this component holds the stem, even after the stem was
// removed from the session.
ControlLfo& LfoPopoverComponent::getLfo() const noexcept
{
    return stem->lfos[(size_t) controlId];
}

// The same 0..1 rate has two readings: synced it picks a row of the division table, free it maps
// to a frequency.
juce::String LfoPopoverComponent::speedText (bool synced, float rate)
{
    if (synced)
        return lfoSyncDivisions[(size_t) lfoSyncRow (rate)].label;

    const double hz = freeLfoFrequencyHz (rate);
    // The floor of 0.001 Hz avoids a division by zero. Periods of a second or more read as
    // seconds, so 0.5 Hz shows "2.0s" and 4 Hz shows "4.0Hz".
    const double period = 1.0 / std::max (hz, 0.001);
    if (period >= 1.0)
        return juce::String (period, 1) + "s";
    return juce::String (hz, 1) + "Hz";
}

juce::String LfoPopoverComponent::depthText (float depth)
{
    return juce::String ((int) std::lround (unit (depth) * 100.0f)) + "%";
}

//==============================================================================
void LfoPopoverComponent::paint (juce::Graphics& g)
{
    const Layout l = layoutOf (*this);

    juce::Path face;
    face.addRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    g.setColour (theme::popoverBackground);
    g.fillPath (face);
    theme::fillNoise (g, face, noiseOpacity);

    // Each setting read once: the audio thread never writes them, but a paint shows one consistent state.
    const auto& lfo = getLfo();
    const bool enabled = lfo.enabled.load();
    const bool synced = lfo.sync.load();
    // Clamped so that an out-of-range stored value still highlights one of the buttons.
    const int shape = std::clamp (lfo.shape.load(), 0, numShapes - 1);
    const float rate = unit (lfo.rate.load());
    const float depth = unit (lfo.depth.load());

    g.setColour (theme::textPrimary);
    g.setFont (theme::makeFont (11.0f, false).withExtraKerningFactor (0.12f));
    g.drawText (title.toUpperCase() + " LFO", l.title, juce::Justification::centredLeft, true);

    theme::drawGradientButton (g, l.sync, synced, syncHovered, theme::textPrimary, 5.5f);
    theme::drawNoteIcon (g, { l.width - 89.0f, 13.5f, 11.0f, 11.0f },
                         synced ? theme::accentLight : (syncHovered ? theme::textPrimary : theme::textMuted));
    g.setColour (synced ? theme::textPrimary : (syncHovered ? theme::textSecondary : theme::textMuted));
    g.setFont (theme::makeFont (8.4f, synced).withExtraKerningFactor (0.08f));
    g.drawText ("SYNC", juce::Rectangle<float> (l.width - 77.0f, 9.0f, 33.0f, 20.0f), juce::Justification::centred, false);

    theme::drawPowerButton (g, l.power, enabled, powerHovered);

    g.setColour (theme::divider);
    g.drawHorizontalLine (35, 10.0f, l.width - 10.0f);

    for (int i = 0; i < numShapes; ++i)
    {
        const auto r = l.shape (i);
        const bool current = shape == i;
        // With the LFO off, the chosen shape is drawn in the hovered style rather than the lit
        // one, so the choice stays visible.
        theme::drawGradientButton (g, r, current && enabled, current || hoveredShape == i, theme::textPrimary, 6.5f);
        const auto iconColour = current ? theme::textPrimary
                                        : (hoveredShape == i ? theme::textSecondary : theme::textMuted);
        theme::drawWaveShapeIcon (g, { r.getX() + 11.0f, 48.0f, std::max (r.getWidth() - 22.0f, 0.0f), 13.0f }, i,
                                  iconColour, 1.4f);
        g.setColour (current ? theme::textPrimary : theme::textMuted);
        g.setFont (theme::makeFont (8.8f, false).withExtraKerningFactor (0.08f));
        g.drawText (shapeNames[i],
                    juce::Rectangle<int> ((int) std::lround (r.getX()), 65, (int) std::lround (r.getWidth()), 16),
                    juce::Justification::centred, false);
    }

    // Switching off only dims the knobs; they still take presses, and a press switches the LFO on
    // again.
    const float opacity = enabled ? 1.0f : offOpacity;
    theme::drawLabelledKnob (g, l.speed, "SPEED", rate, speedText (synced, rate), hoveredKnob == 1, dragKnob == 1,
                             opacity);
    theme::drawLabelledKnob (g, l.depth, "DEPTH", depth, depthText (depth), hoveredKnob == 2, dragKnob == 2, opacity);

    g.setColour (theme::textDim);
    g.setFont (theme::makeFont (9.0f, false));
    g.drawText (hintText, l.hint, juce::Justification::centred, false);
}

//==============================================================================
void LfoPopoverComponent::mouseDown (const juce::MouseEvent& e)
{
    const Layout l = layoutOf (*this);
    const auto p = e.position;
    auto& lfo = getLfo();

    // The first match wins, which settles overlaps. Sync and power share the strip from w - 42 to
    // w - 40, where sync wins. The shape buttons reach down to y 81 while the knob areas begin at
    // y 70, so a press on a button at y 75 picks the shape and starts no drag.
    if (l.syncClick.contains (p))
    {
        lfo.sync.store (! lfo.sync.load());
        lfo.enabled.store (true);
    }
    else if (l.powerClick.contains (p))
    {
        const bool on = ! lfo.enabled.load();
        lfo.enabled.store (on);
        // The control goes back to its base value at once, not only after the next block.
        if (! on)
            lfo.output.store (0.0f);
    }
    else if (const int shape = shapeAt (l, p); shape >= 0)
    {
        lfo.shape.store (shape);
        lfo.enabled.store (true);
    }
    else if (l.speedClick.contains (p) || l.depthClick.contains (p))
    {
        // Knob 1 is speed and 2 is depth; 0 means no drag. The start position and value are kept
        // because mouseDrag works from them, not from the previous event.
        dragKnob = l.speedClick.contains (p) ? 1 : 2;
        dragStartY = p.y;
        dragStartValue = unit (dragKnob == 1 ? lfo.rate.load() : lfo.depth.load());
        lfo.enabled.store (true);
    }
    else
    {
        return;
    }

    changed();
}

void LfoPopoverComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragKnob == 0)
        return;

    const float range = e.mods.isShiftDown() ? fineDragRange : dragRange;
    // Upward movement raises the value: from 0.3, 50 px up gives 0.3 + 50 / 125 = 0.7, and with
    // Shift 36 px adds 0.1. As the sum starts from the press, a pointer that has overshot an end
    // must come back by the excess before the value moves.
    const float value = unit (dragStartValue + (dragStartY - e.position.y) / range);
    auto& lfo = getLfo();
    (dragKnob == 1 ? lfo.rate : lfo.depth).store (value);
    changed();
}

void LfoPopoverComponent::mouseUp (const juce::MouseEvent&)
{
    dragKnob = 0;
    repaint();
}

void LfoPopoverComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The double click's first press already switched the LFO on; the reset leaves that as it is.
    const Layout l = layoutOf (*this);
    auto& lfo = getLfo();
    if (l.speedClick.contains (e.position))
        lfo.rate.store (ControlLfo::defaultRate);
    else if (l.depthClick.contains (e.position))
        lfo.depth.store (ControlLfo::defaultDepth);
    else
        return;
    changed();
}

void LfoPopoverComponent::mouseMove (const juce::MouseEvent& e)
{
    const Layout l = layoutOf (*this);
    const auto p = e.position;
    const bool power = l.powerHover.contains (p);
    const bool sync = l.syncHover.contains (p);
    const int shape = shapeAt (l, p);
    const int knob = l.speedHover.contains (p) ? 1 : (l.depthHover.contains (p) ? 2 : 0);

    // Moves within the same target cost no repaint.
    if (power == powerHovered && sync == syncHovered && shape == hoveredShape && knob == hoveredKnob)
        return;
    powerHovered = power;
    syncHovered = sync;
    hoveredShape = shape;
    hoveredKnob = knob;
    repaint();
}

void LfoPopoverComponent::mouseExit (const juce::MouseEvent&)
{
    powerHovered = false;
    syncHovered = false;
    hoveredShape = -1;
    hoveredKnob = 0;
    repaint();
}

//==============================================================================
void LfoPopoverComponent::timerCallback()
{
    // A box whose editor has been deleted is no longer showing and goes with JUCE's next message; the processor
    // may already have gone with the editor, so it is not asked.
    if (! isShowing())
        return;

    if (! stemStillInSession())
    {
        close();
        return;
    }

    // Each tick's repaint reads the settings again, so changes made outside the popover show up
    // too.
    if (getLfo().enabled.load())
        repaint();
}

bool LfoPopoverComponent::stemStillInSession()
{
    // Every change of the stem list publishes it, which moves the generation.
    const auto generation = processor.stemsGeneration.load();
    // The list is scanned only when the generation has moved. A stem once found missing stays
    // missing, even if it were put back later.
    if (generation == checkedGeneration || ! inSession)
        return inSession;

    // Stores the generation read before the scan, so a change during the scan shows as a new
    // generation at the next tick and triggers another one.
    checkedGeneration = generation;
    inSession = false;
    for (int i = 0, n = processor.getNumStems(); i < n && ! inSession; ++i)
        inSession = processor.getStem (i) == stem;
    return inSession;
}

void LfoPopoverComponent::close()
{
    // dismiss() only posts a message, so the component lives on for a while; stopping the timer
    // first keeps the callback from running again meanwhile.
    stopTimer();
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

// May end with this object deleted, so the mouse handlers call it last and touch no member
// afterwards.
void LfoPopoverComponent::changed()
{
    // The callback may close what holds the popover.
    juce::Component::SafePointer<LfoPopoverComponent> self (this);
    if (onChange)
        onChange();
    if (self != nullptr)
        repaint();
}

//==============================================================================
juce::CallOutBox* launchLfoPopover (OstrelAudioProcessor& processor, std::shared_ptr<StemSlot> stem, int controlId,
                                    const juce::String& title, juce::Component* anchor,
                                    juce::Rectangle<int> screenArea, std::function<void()> onChange)
{
    // Returns null without opening anything when there is no stem or the id is out of range, so
    // the result needs a check.
    if (stem == nullptr || controlId < 0 || controlId >= numStemControls)
        return nullptr;

    auto popover = std::make_unique<LfoPopoverComponent> (processor, std::move (stem), controlId, title,
                                                          std::move (onChange));
    popover->setRepaintsOnMouseActivity (true);
    // The constructor does not start the timer; without this call the popover would neither
    // refresh by itself nor notice that its stem is gone.
    popover->startTimerHz (LfoPopoverComponent::timerHz);
    return theme::launchCallOut (std::move (popover), anchor, screenArea);
}
} // namespace ostrel
