// What the waveform view draws over the audio: loop-region brackets and grain markers.
#include "editor/theme/PainterHelpers.h"
#include "editor/theme/Painters.h"

#include "engine/StemSlot.h"

namespace ostrel::theme
{
using namespace painting;

void drawRegionBrackets (juce::Graphics& g, float x, float top, float bottom, bool isStart, bool active)
{
    const float arm = isStart ? 6.5f : -6.5f;
    juce::Path bracket;
    bracket.startNewSubPath (x + arm, top);
    bracket.lineTo (x, top);
    bracket.lineTo (x, bottom);
    bracket.lineTo (x + arm, bottom);

    g.setColour (active ? juce::Colours::white : at (juce::Colour (0xff9ea1ad), 0.72f));
    g.strokePath (bracket, juce::PathStrokeType (active ? 2.0f : 1.25f, juce::PathStrokeType::mitered));
    g.fillRoundedRectangle ({ x - 1.6f, (top + bottom) / 2.0f - 8.0f, 3.2f, 16.0f }, 1.5f);
}

void drawGrainMarkers (juce::Graphics& g, juce::Rectangle<float> bounds, const StemDisplayFrame& frame, bool emphasised)
{
    const int count = std::clamp (frame.dotCount, 0, (int) frame.dots.size());
    const auto middle = emphasised ? juce::Colour (0xfff0f5ff) : juce::Colour (0xffaec5e8);
    for (int i = 0; i < count; ++i)
    {
        const auto& dot = frame.dots[(std::size_t) i];
        if (! std::isfinite (dot.position) || ! std::isfinite (dot.y) || ! std::isfinite (dot.size) || ! std::isfinite (dot.amplitude))
            continue;
        const float o = unit (dot.amplitude * (emphasised ? 1.0f : 0.45f));
        if (o <= 0.0f)
            continue;
        const juce::Point<float> p { bounds.getX() + bounds.getWidth() * dot.position, bounds.getY() + bounds.getHeight() * dot.y };
        const float r = (dot.size * 10.5f + 3.8f) * (0.35f * dot.amplitude + 0.65f) * (emphasised ? 1.0f : 0.78f);
        if (! (r > 0.0f))
            continue;

        g.setColour (at (accent, 0.16f * o));
        g.fillEllipse (disc (p, 2.2f * r));
        g.setColour (at (middle, 0.28f * o));
        g.fillEllipse (disc (p, 1.3f * r));
        g.setColour (at (juce::Colours::white, 0.9f * o));
        g.fillEllipse (disc (p, 0.58f * r));
    }
}
} // namespace ostrel::theme
