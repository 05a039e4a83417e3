// Paint costs of the theme's painters in ms per call, into a software image as a component paint would be:
// a raised panel 300 x 200 with its shadows cached (the steady state), with its shadows rendered afresh (a
// first paint), and with JUCE's own DropShadow for the same two shadows; a 48 px knob with its body cached,
// with and without an LFO's range, and the body rendered afresh. scale:2 is a 2x display.
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

#include <benchmark/benchmark.h>

namespace
{
enum class PanelShadows
{
    cached,
    renderedAfresh,
    juceDropShadow
};

void raisedPanel (benchmark::State& state, PanelShadows shadows)
{
    const auto scale = (float) state.range (0);
    juce::Image image (juce::Image::ARGB, (int) (340 * scale), (int) (240 * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    const juce::Rectangle<float> r { 20.0f, 16.0f, 300.0f, 200.0f };

    auto paint = [&] {
        if (shadows == PanelShadows::juceDropShadow)
        {
            // The same two shadows from JUCE, then the panel face (its own shadows drawn from the cache).
            juce::Path p;
            p.addRoundedRectangle (r, 14.0f);
            juce::DropShadow (juce::Colour (0x88000000), 10, { 0, 4 }).drawForPath (g, p);
            juce::DropShadow (juce::Colour (0x50000000), 2, { 0, 1 }).drawForPath (g, p);
        }
        if (shadows == PanelShadows::renderedAfresh)
            ostrel::theme::ThemeCaches::getInstance()->shadows.clear();
        ostrel::theme::drawRaisedPanel (g, r, 14.0f, true);
    };
    paint();
    for (auto _ : state)
        paint();
    benchmark::DoNotOptimize (image.getPixelAt (10, 10));
}
} // namespace

BENCHMARK_CAPTURE (raisedPanel, cachedShadows, PanelShadows::cached)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (raisedPanel, shadowsRenderedAfresh, PanelShadows::renderedAfresh)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (raisedPanel, plusJuceDropShadows, PanelShadows::juceDropShadow)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

namespace
{
enum class KnobBody
{
    cached,
    cachedWithModulation,
    renderedAfresh
};

void knob48 (benchmark::State& state, KnobBody body)
{
    const auto scale = (float) state.range (0);
    juce::Image image (juce::Image::ARGB, (int) (80 * scale), (int) (80 * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    const bool modulated = body == KnobBody::cachedWithModulation;
    float value = 0.0f;
    for (auto _ : state)
    {
        if (body == KnobBody::renderedAfresh)
            ostrel::theme::ThemeCaches::getInstance()->knobImages.clear();
        value = value > 0.99f ? 0.0f : value + 0.01f;
        ostrel::theme::drawRotaryKnob (g, { 16.0f, 16.0f, 48.0f, 48.0f }, value, false, false, 1.0f,
                                       modulated ? 0.2f : -1.0f, modulated ? 0.8f : -1.0f, 0.5f);
    }
    benchmark::DoNotOptimize (image.getPixelAt (10, 10));
}
} // namespace

BENCHMARK_CAPTURE (knob48, cachedBody, KnobBody::cached)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (knob48, cachedBodyWithLfoRange, KnobBody::cachedWithModulation)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (knob48, bodyRenderedAfresh, KnobBody::renderedAfresh)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
