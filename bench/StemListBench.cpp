// Paint costs of the stem list at the editor's 1160 x 860 with eight stems, in ms per call ("ms") and as the share
// of one core at 45 Hz ("core"): what the editor's timer repaints on every tick while sound is still playing or
// map mode is on (the panel, its well and every row).
//   StemList/Paint         expanded rows, warm caches
//   StemList/PaintCompact  the narrow numbered column
//   StemList/PaintMapMode  expanded rows in MIDI map mode, with a learned mapping on each row's mute: 24 overlays
#include "editor/panels/StemListPanel.h"

#include "EditorBenchSupport.h"

namespace
{
constexpr int benchStems = 8;

StemListPanel& stemListOf (OstrelAudioProcessorEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* list = dynamic_cast<StemListPanel*> (child))
            return *list;
    throw std::logic_error ("the editor has no stem list");
}

enum Mode
{
    expanded,
    compact,
    mapMode
};

void stemListPaint (benchmark::State& state)
{
    const auto mode = (Mode) state.range (0);
    auto processor = ostrel::bench::makeProcessor (state, benchStems);
    auto editor = ostrel::bench::makeEditor (*processor);
    auto& list = stemListOf (*editor);
    if (mode == compact)
        list.toggleCompactMode();
    if (mode == mapMode)
    {
        auto& engine = processor->midiEngine;
        {
            const ostrel::MidiMappingEngine::ScopedLock sl (engine);
            for (int i = 0; i < benchStems; ++i)
            {
                auto& m = engine.mappings[(size_t) i];
                m.enabled = true;
                m.number = 20 + i;
                m.target = { ostrel::MidiTargetKind::StemMute, i, 0 };
            }
        }
        ++engine.mappingChangeCounter;
        engine.toggleLearnMode();
        static_cast<juce::Timer&> (*editor).timerCallback(); // the overlays' snapshot follows the engine
    }
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    ostrel::bench::paintRegion (list, image, list.getLocalBounds());
    ostrel::bench::timePaints (state, [&] { ostrel::bench::paintRegion (list, image, list.getLocalBounds()); });
}
} // namespace

BENCHMARK (stemListPaint)->Name ("StemList/Paint")->Arg (expanded)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (stemListPaint)->Name ("StemList/PaintCompact")->Arg (compact)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (stemListPaint)->Name ("StemList/PaintMapMode")->Arg (mapMode)->UseManualTime()->Unit (benchmark::kMillisecond);
