// Paint costs of the stem list at the editor's 1160 x 860 with eight stems, in ms per call ("ms") and as the share
// of one core at 45 Hz ("core"): what the editor's timer repaints on every tick while sound is still playing or
// map mode is on (the panel, its well and every row).
//   StemList/Paint         expanded rows, warm caches
//   StemList/PaintCompact  the narrow numbered column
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

void stemListPaint (benchmark::State& state)
{
    const bool compact = state.range (0) != 0;
    auto processor = ostrel::bench::makeProcessor (state, benchStems);
    auto editor = ostrel::bench::makeEditor (*processor);
    auto& list = stemListOf (*editor);
    if (compact)
        list.toggleCompactMode();
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    ostrel::bench::paintRegion (list, image, list.getLocalBounds());
    ostrel::bench::timePaints (state, [&] { ostrel::bench::paintRegion (list, image, list.getLocalBounds()); });
}
} // namespace

BENCHMARK (stemListPaint)->Name ("StemList/Paint")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (stemListPaint)->Name ("StemList/PaintCompact")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
