#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace ostrel::theme
{
// An opaque image of a component's unchanging background, rendered once per size and physical pixel scale and
// drawn on every later paint. Message thread only.
class CachedLayer
{
public:
    // The layer for a width x height area at the pixel scale; `render` paints it in component coordinates when the
    // size or scale changed since the last call.
    const juce::Image& get (int width, int height, float pixelScale, const std::function<void (juce::Graphics&)>& render);

private:
    juce::Image image;
    float scale = 0.0f;
};
} // namespace ostrel::theme
