// Paint and poll costs of the editor window at 1160 x 860 with eight stems, in ms per call ("ms" counter):
//   Editor/TickRegion        what every 45 Hz tick repaints under the top bar and the waveform (the editor's
//                            background and whatever those two panels draw), warm caches
//   Editor/FullPaint         the whole window, warm caches
//   Editor/FirstPaint        a new editor's first paint of the whole window (background rendered afresh)
//   WarningModal/Paint       the prompt over the window, warm; WarningModal/FirstPaint with the shadow cache
//                            emptied before every paint
//   UpdateOverlay/Paint      the update dialog over the window while a download runs, warm; UpdateOverlay/Tick
//                            what its own 30 Hz timer repaints then (the progress line and bar, window and all)
//   Editor/TwelveTicks       twelve timer steps, one of which polls the dirty state; Processor/IsDirty alone
// "core" is the share of one core the paint would take at 45 Hz.
#include "editor/theme/ThemeCaches.h"
#include "editor/theme/WarningModal.h"
#include "update/UpdateModalOverlay.h"

#include "EditorBenchSupport.h"

namespace
{
using ostrel::bench::makeEditor;
using ostrel::bench::paintRegion;
using ostrel::bench::timePaints;

constexpr int benchStems = 8;

std::unique_ptr<OstrelAudioProcessor> makeProcessor (benchmark::State& state)
{
    return ostrel::bench::makeProcessor (state, benchStems);
}

void editorTickRegion (benchmark::State& state)
{
    auto processor = makeProcessor (state);
    auto editor = makeEditor (*processor);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    // The top bar (52 px) and the waveform below it (218 px at this size).
    const juce::Rectangle<int> region (0, 0, editor->getWidth(), 52 + 218);
    paintRegion (*editor, image, editor->getLocalBounds());
    timePaints (state, [&] { paintRegion (*editor, image, region); });
}

void editorFullPaint (benchmark::State& state)
{
    auto processor = makeProcessor (state);
    auto editor = makeEditor (*processor);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    paintRegion (*editor, image, editor->getLocalBounds());
    timePaints (state, [&] { paintRegion (*editor, image, editor->getLocalBounds()); });
}

void editorFirstPaint (benchmark::State& state)
{
    auto processor = makeProcessor (state);
    juce::Image image (juce::Image::ARGB, OstrelAudioProcessorEditor::initialWidth,
                       OstrelAudioProcessorEditor::initialHeight, true);
    std::unique_ptr<OstrelAudioProcessorEditor> editor;
    timePaints (
        state, [&] { editor.reset(); editor = makeEditor (*processor); },
        [&] { paintRegion (*editor, image, editor->getLocalBounds()); });
}

void warningModalPaint (benchmark::State& state)
{
    const bool cold = state.range (0) != 0;
    auto processor = makeProcessor (state);
    auto editor = makeEditor (*processor);
    auto prompt = ostrel::theme::showOstrelWarningModal (editor.get(), "Unsaved changes",
                                                         "The current session has changes that are not saved.",
                                                         "Save", "Discard", "Cancel", {});
    auto* overlay = prompt.get();
    juce::Image image (juce::Image::ARGB, overlay->getWidth(), overlay->getHeight(), true);
    paintRegion (*overlay, image, overlay->getLocalBounds());
    timePaints (state, [&]
    {
        if (cold)
            ostrel::theme::ThemeCaches::getInstance()->shadows.clear();
        paintRegion (*overlay, image, overlay->getLocalBounds());
    });
}

void updateOverlayPaint (benchmark::State& state)
{
    auto processor = makeProcessor (state);
    auto editor = makeEditor (*processor);
    ostrel::UpdateModalOverlay* overlay = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* found = dynamic_cast<ostrel::UpdateModalOverlay*> (child))
            overlay = found;
    if (overlay == nullptr)
    {
        state.SkipWithError ("the editor has no update overlay");
        return;
    }
    overlay->state = ostrel::downloading;
    processor->updateManager.downloadProgress = 0.42f;
    processor->updateManager.bytesDownloaded = 21 * 1048576;
    processor->updateManager.totalBytes = 50 * 1048576;
    overlay->setVisible (true);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    paintRegion (*editor, image, editor->getLocalBounds());
    const bool tick = state.range (0) != 0;
    const auto region = tick ? overlay->getProgressArea() : editor->getLocalBounds();
    timePaints (state, [&] { paintRegion (*editor, image, region); });
}

void editorTwelveTicks (benchmark::State& state)
{
    auto processor = makeProcessor (state);
    auto editor = makeEditor (*processor);
    auto& timer = static_cast<juce::Timer&> (*editor);
    timePaints (state, [&]
    {
        for (int i = 0; i < 12; ++i)
            timer.timerCallback();
    });
}

void processorIsDirty (benchmark::State& state)
{
    auto processor = makeProcessor (state);
    processor->markClean();
    timePaints (state, [&] { benchmark::DoNotOptimize (processor->isDirty()); });
}
} // namespace

BENCHMARK (editorTickRegion)->Name ("Editor/TickRegion")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorFullPaint)->Name ("Editor/FullPaint")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorFirstPaint)->Name ("Editor/FirstPaint")->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (warningModalPaint)->Name ("WarningModal/Paint")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (warningModalPaint)->Name ("WarningModal/FirstPaint")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (updateOverlayPaint)->Name ("UpdateOverlay/Paint")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (updateOverlayPaint)->Name ("UpdateOverlay/Tick")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorTwelveTicks)->Name ("Editor/TwelveTicks")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (processorIsDirty)->Name ("Processor/IsDirty")->UseManualTime()->Unit (benchmark::kMillisecond);
