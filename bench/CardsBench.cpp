// Paint cost of the module rack at 1160 x 860, in ms per repaint ("ms" counter) and the share of one core it takes
// at the editor's 45 Hz ("core"): what the editor's timer repaints every tick while an LFO of the selected stem runs
// (every card: the cards panel's area), with the stem's seven cards, its GRAINS LFO on and the LFO's output moving
// from one repaint to the next as the audio thread moves it.
//   Cards/RackRepaint          the default rack (noise folded)
//   Cards/RackRepaintExpanded  every card expanded, the ADSR card in the dry-track view, eight FX slots
//   Cards/RackRepaintMapMode   the default rack in MIDI map mode (an overlay on every learnable control)
#include "editor/panels/cards/ControlCardsPanel.h"

#include "EditorBenchSupport.h"

#include <cmath>

namespace
{
enum Variant
{
    defaultRack,
    expandedRack,
    mapMode
};

ControlCardsPanel* findCardsPanel (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* panel = dynamic_cast<ControlCardsPanel*> (child))
            return panel;
    return nullptr;
}

void rackRepaint (benchmark::State& state)
{
    const auto variant = (Variant) state.range (0);
    auto processor = ostrel::bench::makeProcessor (state, 1);
    auto stem = processor->getStem (0);
    if (stem == nullptr)
        return;
    auto& lfo = stem->lfos[ostrel::StemControlId::GrainAmount];
    lfo.enabled = true;
    if (variant == expandedRack)
    {
        for (auto& entry : stem->moduleOrder)
            entry.collapsed = false;
        stem->adsrTarget = ostrel::AdsrTarget::DryTrack;
        stem->numFxSlots = ostrel::maxFxSlots;
    }
    if (variant == mapMode)
        processor->midiEngine.toggleLearnMode();

    auto editor = ostrel::bench::makeEditor (*processor);
    auto* panel = findCardsPanel (*editor);
    if (panel == nullptr)
    {
        state.SkipWithError ("the editor has no cards panel");
        return;
    }
    panel->canvas.rebuildCards();
    if (panel->canvas.cards.size() != 7)
    {
        state.SkipWithError ("the rack does not hold seven cards");
        return;
    }

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    const auto region = panel->getBounds();
    ostrel::bench::paintRegion (*editor, image, region);
    float phase = 0.0f;
    ostrel::bench::timePaints (
        state,
        [&]
        {
            phase += 0.05f;
            lfo.output = 0.15f * std::sin (phase);
        },
        [&] { ostrel::bench::paintRegion (*editor, image, region); });
}
} // namespace

BENCHMARK (rackRepaint)->Name ("Cards/RackRepaint")->Arg (defaultRack)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (rackRepaint)->Name ("Cards/RackRepaintExpanded")->Arg (expandedRack)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (rackRepaint)->Name ("Cards/RackRepaintMapMode")->Arg (mapMode)->UseManualTime()->Unit (benchmark::kMillisecond);
