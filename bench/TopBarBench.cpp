// The top bar at 1160 x 52 on an editor with eight stems, in ms per call ("ms" counter):
//   TopBar/Paint/Plugin, /Standalone   the whole bar, warm (its static layer cached); what every 45 Hz tick paints
//   TopBar/FirstPaint                  the same with the static layer (background, noise, lines, logo) rebuilt
//   TopBar/TempoDragStep               one drag event that moves the tempo by 1 BPM on a clean session without a
//                                      session file (the processor builds the canonical text twice)
//   TopBar/TempoDragStepUnchanged      one drag event whose tempo rounds to the value already sent
// "core" is the share of one core the call would take at 45 Hz.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include "BenchStems.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
constexpr int barStems = 8;
constexpr double barTicksPerSecond = 45.0;

struct BarFixture
{
    explicit BarFixture (benchmark::State& state, bool standalone = false)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                 : juce::AudioProcessor::wrapperType_Undefined);
        processor = std::make_unique<OstrelAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->clearStems();
        processor->prepareToPlay (48000.0, 512);
        for (int i = 0; i < barStems; ++i)
            if (! processor->addStemFromFile (ostrel::bench::sineStemFile ("topbar-bench-stem-" + juce::String (i) + ".wav",
                                                                          48000, 110.0 * (i + 2), 0.0, 0.4f)))
                state.SkipWithError ("stem file could not be loaded");
        processor->currentSessionFile = juce::File();
        processor->factoryPresetIdx = -1;
        processor->markClean();
        editor.reset (dynamic_cast<OstrelAudioProcessorEditor*> (processor->createEditor()));
        editor->stopTimer();
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<TopBarComponent*> (child))
                bar = found;
        if (bar == nullptr)
            state.SkipWithError ("the editor has no top bar");
    }

    std::unique_ptr<OstrelAudioProcessor> processor;
    std::unique_ptr<OstrelAudioProcessorEditor> editor;
    TopBarComponent* bar = nullptr;
};

// Times `call` per iteration (after an untimed `setup`).
template <typename Setup, typename Call>
void timeCalls (benchmark::State& state, Setup&& setup, Call&& call)
{
    double total = 0.0;
    for (auto _ : state)
    {
        setup();
        const auto start = std::chrono::steady_clock::now();
        call();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        total += seconds;
    }
    const double perCall = total / (double) std::max<benchmark::IterationCount> (state.iterations(), 1);
    state.counters["ms"] = perCall * 1000.0;
    state.counters["core"] = perCall * barTicksPerSecond;
}

void paintBar (TopBarComponent& bar, juce::Image& image)
{
    juce::Graphics g (image);
    bar.paintEntireComponent (g, false);
}

void topBarPaint (benchmark::State& state)
{
    BarFixture f (state, state.range (0) != 0);
    if (f.bar == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, f.bar->getWidth(), f.bar->getHeight(), true);
    paintBar (*f.bar, image);
    timeCalls (state, [] {}, [&] { paintBar (*f.bar, image); });
}

void topBarFirstPaint (benchmark::State& state)
{
    BarFixture f (state);
    if (f.bar == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, f.bar->getWidth() + 1, f.bar->getHeight(), true);
    int width = f.bar->getWidth();
    // A size change drops the cached layer.
    timeCalls (state, [&] { f.bar->setSize (width ^= 1, f.bar->getHeight()); }, [&] { paintBar (*f.bar, image); });
}

juce::MouseEvent barEvent (TopBarComponent& bar, juce::Point<float> position, juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &bar, &bar, now, downAt, now, 1,
             dragged };
}

void topBarTempoDragStep (benchmark::State& state)
{
    const bool changes = state.range (0) != 0;
    BarFixture f (state);
    if (f.bar == nullptr)
        return;
    auto& bar = *f.bar;
    const auto pill = bar.getLayout().tempoPill.getCentre();
    bar.mouseDown (barEvent (bar, pill, pill, false));
    // Start the gesture moving, then step up and down by one BPM (or by a fraction that rounds to the same).
    bar.mouseDrag (barEvent (bar, pill.translated (0.0f, -5.75f), pill, true));
    const float step = changes ? 1.15f : 0.2f;
    float y = pill.y - 5.75f;
    bool up = true;
    timeCalls (state, [&]
    {
        y += up ? -step : step;
        up = ! up;
    }, [&] { bar.mouseDrag (barEvent (bar, { pill.x, y }, pill, true)); });
    bar.mouseUp (barEvent (bar, { pill.x, y }, pill, true));
}
} // namespace

BENCHMARK (topBarPaint)->Name ("TopBar/Paint/Plugin")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (topBarPaint)->Name ("TopBar/Paint/Standalone")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (topBarFirstPaint)->Name ("TopBar/FirstPaint")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (topBarTempoDragStep)->Name ("TopBar/TempoDragStep")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (topBarTempoDragStep)->Name ("TopBar/TempoDragStepUnchanged")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond);
