// The widgets of each module's card, in creation order (also drawing and hit-test order). Every control's label,
// default, mapping to and from 0..1 and value text come from the stem's control table; built here is only what
// the table has no row for: the buttons, the octave stepper, the target key and the ADSR card's DRY BLEND.
#include "editor/panels/cards/RackModuleCard.h"

#include "engine/StemParameters.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace ostrel;

using Card = ControlCardsPanel::RackModuleCard;
using Widget = Card::Widget;

namespace
{
constexpr float minimumContentWidth = 120.0f;
constexpr float contentTop = 3.0f;
constexpr float innerLeft = 15.0f;
constexpr float innerMargin = 30.0f; // inner width = W - this

// DRY BLEND leaving 0 (the dry/wet balance falling to this or below from above it) restarts the dry envelope.
constexpr float dryBlendAuditionAbove = 0.985f;

// Everything a card of W px gets its geometry from.
struct Frame
{
    float w, iw, u;
};

// The callables of a control's widget, from its row of the control table. The row is a static table entry: the
// callables hold it by reference. The value text reads the session's tempo when it is drawn.
struct RowCallables
{
    Card::Getter get;
    Card::Setter set;
    Card::Formatter format;
};

RowCallables rowCallables (OstrelAudioProcessor& processor, int id)
{
    const auto& row = stemControlRow (id);
    return { [&row] (const StemSlot& s) { return row.loadNormalized (s); },
             [&row] (StemSlot& s, float v) { row.numberField (s).exchange (row.fromNormalized (v)); },
             [&processor, id] (const StemSlot& s) { return stemControlValueText (s, id, processor.effectiveBpm.load()); } };
}

Widget controlKnob (OstrelAudioProcessor& processor, juce::Rectangle<float> cell, float knobSize, int id)
{
    const auto& row = stemControlRow (id);
    auto c = rowCallables (processor, id);
    return Card::makeKnobWidget (cell, knobSize, row.label, id, row.normalizedDefault(), theme::textPrimary,
                                 std::move (c.get), std::move (c.set), std::move (c.format));
}

Widget controlFader (OstrelAudioProcessor& processor, float x, float width, int id)
{
    const auto& row = stemControlRow (id);
    auto c = rowCallables (processor, id);
    return Card::makeFaderWidget (x, width, row.label, id, row.normalizedDefault(), theme::textPrimary,
                                  std::move (c.get), std::move (c.set), std::move (c.format));
}

// A segment or toggle button: face and cell are the same rectangle.
Widget button (const juce::String& label, juce::Rectangle<float> area, int midiKind, int midiSub,
               std::function<bool (const StemSlot&)> isOn, std::function<void (StemSlot&)> activate)
{
    Widget w;
    w.kind = Card::Button;
    w.label = label;
    w.midiKind = midiKind;
    w.midiSub = midiSub;
    w.cell = w.primary = area;
    w.isOn = std::move (isOn);
    w.activate = std::move (activate);
    return w;
}

// Choice buttons of an int setting: lit on their value, pressing stores it.
Widget choiceButton (const juce::String& label, juce::Rectangle<float> area, int midiKind, int value,
                     std::atomic<int> StemSlot::* member)
{
    return button (label, area, midiKind, value,
                   [member, value] (const StemSlot& s) { return (s.*member).load() == value; },
                   [member, value] (StemSlot& s) { (s.*member).exchange (value); });
}

// A row of four knobs u wide, from id list `ids`, at height y with the given cell height and knob size.
void addKnobRow (std::vector<Widget>& widgets, OstrelAudioProcessor& processor, const Frame& f, float y,
                 float cellHeight, float knobSize, std::initializer_list<int> ids)
{
    int k = 0;
    for (const int id : ids)
        widgets.push_back (controlKnob (processor, { innerLeft + (float) k++ * f.u, y, f.u, cellHeight }, knobSize, id));
}

void buildGrainEngine (std::vector<Widget>& widgets, OstrelAudioProcessor& processor, const Frame& f)
{
    using namespace StemControlId;
    const float c3 = f.iw / 3.0f;
    const int ids[2][3] = { { GrainAmount, GrainSpeed, GrainLength }, { Scatter, GrainJitter, ReverseChance } };
    const float rows[2] = { 46.0f, 129.0f };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            widgets.push_back (controlKnob (processor, { innerLeft + (float) c * c3, rows[r], c3, 80.0f }, 50.0f, ids[r][c]));
}

void buildPitchAndMix (std::vector<Widget>& widgets, OstrelAudioProcessor& processor, const Frame& f)
{
    using namespace StemControlId;
    const float j = std::clamp (f.iw * 0.165f, 46.0f, 58.0f);
    const float kx = 25.0f + 2.0f * j;
    const float kw = (f.w - 15.0f - kx) * 0.44f;
    const float kx2 = kx + kw + 6.0f;
    const float kw2 = std::max (f.w - 15.0f - kx2, 74.0f);

    widgets.push_back (controlFader (processor, innerLeft, j, Volume));
    widgets.push_back (controlFader (processor, innerLeft + j + 4.0f, j, TrackDryWet));
    widgets.push_back (controlKnob (processor, { kx, 46.0f, kw, 80.0f }, 50.0f, InputGain));
    widgets.push_back (controlKnob (processor, { kx, 129.0f, kw, 80.0f }, 50.0f, Detune));

    Widget key;
    key.kind = Card::KeySelector;
    key.label = "TARGET KEY";
    key.midiKind = MidiTargetKind::TargetKey;
    key.cell = key.primary = { kx2, 57.0f, kw2, 66.0f };
    widgets.push_back (std::move (key));

    // Its halves learn octave down and up (the card's map-mode rule); it has no target of its own.
    Widget octave;
    octave.kind = Card::OctaveStepper;
    octave.label = "OCTAVE";
    octave.cell = { kx2, 135.0f, kw2, 52.0f };
    octave.primary = { kx2, 151.0f, kw2, 34.0f };
    octave.labelArea = { kx2, 135.0f, kw2, 13.0f };
    widgets.push_back (std::move (octave));
}

void buildAnalogFilter (std::vector<Widget>& widgets, OstrelAudioProcessor& processor, const Frame& f)
{
    using namespace StemControlId;
    const char* const modes[] = { "LP", "HP", "BP" };
    for (int m = 0; m < 3; ++m)
        widgets.push_back (choiceButton (modes[m], { 15.0f, 109.0f + 33.0f * (float) m, 46.0f, 25.0f },
                                         MidiTargetKind::FilterMode, m, &StemSlot::filterMode));

    const float a = f.w - 84.0f;
    const float cw = a * 0.42f;
    const float r = (a - cw) / 2.0f;
    widgets.push_back (controlKnob (processor, { 69.0f, 105.0f, cw, 114.0f }, 68.0f, FilterCutoff));
    widgets.push_back (controlKnob (processor, { 69.0f + cw, 117.0f, r, 98.0f }, 52.0f, FilterResonance));
    widgets.push_back (controlKnob (processor, { 69.0f + cw + r, 117.0f, r, 98.0f }, 52.0f, FilterDrive));
}

void buildMovement (std::vector<Widget>& widgets, OstrelAudioProcessor& processor, const Frame& f)
{
    using namespace StemControlId;
    addKnobRow (widgets, processor, f, 57.0f, 98.0f, 58.0f, { ScanSpeed, AutoPan, PanSpeed, StereoSpread });
}

// DRY BLEND: the dry share, 1 - the DRY/WET fader's balance, shown as "% DRY".
Widget dryBlendSlider (const Frame& f)
{
    Widget w;
    w.kind = Card::HorizontalSlider;
    w.label = "DRY BLEND";
    w.defaultValue = 0.45f;
    w.cell = { innerLeft, 76.0f, f.iw, 24.0f };
    w.labelArea = { innerLeft, 76.0f, 72.0f, 24.0f };
    w.primary = { 89.0f, 77.0f, std::max (f.iw - 160.0f, 56.0f), 22.0f };
    w.valueArea = { f.w - 97.0f, 76.0f, 82.0f, 24.0f };
    w.getValue = [] (const StemSlot& s) { return std::clamp (1.0f - s.trackDryWet.load(), 0.0f, 1.0f); };
    w.setValue = [] (StemSlot& s, float v)
    {
        const float wet = std::clamp (1.0f - v, 0.0f, 1.0f);
        const float before = s.trackDryWet.exchange (wet);
        if (before > dryBlendAuditionAbove && wet <= dryBlendAuditionAbove)
            s.envelopeAudition.exchange (1);
    };
    w.format = [] (const StemSlot& s)
    {
        const int k = (int) std::lround ((1.0f - s.trackDryWet.load()) * 100.0f);
        return k > 0 ? juce::String (k) + "% DRY" : juce::String ("0% (MUTED)");
    };
    return w;
}

void buildNoise (std::vector<Widget>& widgets, OstrelAudioProcessor& processor, const Frame& f)
{
    using namespace StemControlId;
    const char* const types[] = { "TAPE", "VINYL", "RAIN", "STATIC" };
    const float g = (f.iw - 100.0f) / 4.0f;
    for (int i = 0; i < 4; ++i)
        widgets.push_back (choiceButton (types[i], { innerLeft + (float) i * (g + 4.0f), 48.0f, g, 23.0f },
                                         MidiTargetKind::NoiseType, i, &StemSlot::noiseType));

    auto additive = button ("ADDITIVE", { f.w - 93.0f, 48.0f, 78.0f, 23.0f }, MidiTargetKind::NoiseBypassFx, 0,
                            [] (const StemSlot& s) { return s.noiseBypassFx.load(); },
                            [] (StemSlot& s) { s.noiseBypassFx.exchange (! s.noiseBypassFx.load()); });
    additive.format = [] (const StemSlot& s) { return juce::String (s.noiseBypassFx.load() ? "ADDITIVE" : "THRU FX"); };
    widgets.push_back (std::move (additive));

    addKnobRow (widgets, processor, f, 79.0f, 96.0f, 54.0f, { NoiseLevel, NoiseCrackle, NoiseCutoff, NoiseShape });
}
} // namespace

//==============================================================================
namespace
{
// What knobs and faders share: a learnable control with its value, default and text.
Widget controlWidget (int kind, const juce::String& label, int controlId, float defaultValue, juce::Colour colour,
                      Card::Getter getValue, Card::Setter setValue, Card::Formatter format)
{
    Widget w;
    w.kind = kind;
    w.label = label;
    w.controlId = controlId;
    w.midiKind = MidiTargetKind::StemControl;
    w.midiSub = controlId;
    w.defaultValue = defaultValue;
    w.colour = colour;
    w.getValue = std::move (getValue);
    w.setValue = std::move (setValue);
    w.format = std::move (format);
    return w;
}
} // namespace

Widget Card::makeKnobWidget (juce::Rectangle<float> cell, float s, const juce::String& label, int controlId,
                             float defaultValue, juce::Colour colour, Getter getValue, Setter setValue, Formatter format)
{
    auto w = controlWidget (Knob, label, controlId, defaultValue, colour, std::move (getValue), std::move (setValue),
                            std::move (format));
    w.cell = cell;
    const float cx = cell.getX() + cell.getWidth() / 2.0f, y = cell.getY();
    w.primary = { cx - s / 2.0f, y + 1.0f, s, s };
    w.labelArea = { cell.getX(), y + s + 1.5f, cell.getWidth(), 12.0f };
    const float v = s >= 64.0f ? 44.0f : 38.0f;
    w.valueArea = { cx - (v + 17.0f) / 2.0f, y + s + 14.0f, v, 13.0f };
    w.badge = { w.valueArea.getX() + v + 1.0f, y + s + 13.5f, 16.0f, 13.5f };
    return w;
}

Widget Card::makeFaderWidget (float x, float width, const juce::String& label, int controlId, float defaultValue,
                              juce::Colour colour, Getter getValue, Setter setValue, Formatter format)
{
    auto w = controlWidget (VerticalFader, label, controlId, defaultValue, colour, std::move (getValue),
                            std::move (setValue), std::move (format));
    const float t = contentTop;
    w.cell = { x, t + 45.0f, width, 158.0f };
    w.labelArea = { x, t + 45.0f, width, 12.0f };
    w.primary = { x + (width - 32.0f) / 2.0f, t + 61.0f, 32.0f, 102.0f };
    w.valueArea = { x, t + 167.0f, width, 13.0f };
    w.badge = { x + (width - 17.0f) / 2.0f, t + 181.0f, 17.0f, 13.0f };
    return w;
}

void Card::rebuildWidgets()
{
    widgets.clear();
    const float w = (float) getWidth();
    const auto stem = getSelectedStem();
    if (stem == nullptr || w - 6.0f < minimumContentWidth || moduleType < 0 || moduleType >= numRackModuleTypes)
        return;

    auto& processor = owner.processor;
    const float iw = w - innerMargin;
    const Frame f { w, iw, iw / 4.0f };

    switch (moduleType)
    {
        case GrainEngine:    buildGrainEngine (widgets, processor, f); break;
        case PitchAndMix:    buildPitchAndMix (widgets, processor, f); break;
        case CreativeFxRack: break; // its slot tiles are drawn and handled by the FX section
        case AnalogFilter:   buildAnalogFilter (widgets, processor, f); break;
        case Movement:       buildMovement (widgets, processor, f); break;
        case CreativeNoise:  buildNoise (widgets, processor, f); break;
        case AdsrEnvelope:
        {
            // The two view buttons switch the card between the grains' and the dry track's envelope; the card
            // changes height, so the rack re-flows at once.
            const float l = (iw - 6.0f) / 2.0f;
            const auto view = [card = SafePointer<RackModuleCard> (this)] (int target)
            {
                return [card, target] (StemSlot& s)
                {
                    if (s.adsrTarget.load() == target)
                        return;
                    s.adsrTarget.exchange (target);
                    if (card == nullptr)
                        return;
                    card->rebuildWidgets();
                    card->owner.canvas.updateLayout (card->owner.viewport.getMaximumVisibleWidth());
                };
            };
            const auto lit = [] (int target) { return [target] (const StemSlot& s) { return s.adsrTarget.load() == target; }; };
            widgets.push_back (button ("GRAINS ADSR", { innerLeft, 48.0f, l, 23.0f }, MidiTargetKind::None, 0,
                                       lit (AdsrTarget::Grains), view (AdsrTarget::Grains)));
            widgets.push_back (button ("DRY TRACK ADSR", { innerLeft + l + 6.0f, 48.0f, l, 23.0f }, MidiTargetKind::None, 0,
                                       lit (AdsrTarget::DryTrack), view (AdsrTarget::DryTrack)));

            using namespace StemControlId;
            if (stem->adsrTarget.load() == AdsrTarget::DryTrack)
            {
                widgets.push_back (dryBlendSlider (f));
                addKnobRow (widgets, processor, f, 105.0f, 96.0f, 54.0f, { TrackAttack, TrackDecay, TrackSustain, TrackRelease });
            }
            else
            {
                addKnobRow (widgets, processor, f, 79.0f, 96.0f, 54.0f, { GrainAttack, GrainDecay, GrainSustain, GrainRelease });
            }
            break;
        }
        default:
            break;
    }
}
