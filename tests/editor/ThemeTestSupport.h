#pragma once

// Measuring what a painter left in an image: pixel counts, alpha along lines, bounds of what was drawn.
#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace ostrel::test
{
// A software image cleared to the given colour (transparent unless told).
inline juce::Image canvas (int w, int h, juce::Colour fill = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    if (! fill.isTransparent())
        image.clear (image.getBounds(), fill);
    return image;
}

// Paints into a fresh transparent image through a context whose physical pixel scale is `scale` (as a
// component on a 2x display would be): the image has w x h logical pixels times scale.
inline juce::Image paintAt (int w, int h, float scale, const std::function<void (juce::Graphics&)>& paint,
                            juce::Colour fill = juce::Colours::transparentBlack)
{
    auto image = canvas ((int) std::lround (w * scale), (int) std::lround (h * scale), fill);
    juce::Graphics g (image);
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

inline juce::Image paint (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                          juce::Colour fill = juce::Colours::transparentBlack)
{
    return paintAt (w, h, 1.0f, paint, fill);
}

inline int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++n;
    return n;
}

inline int countDrawn (const juce::Image& image)
{
    return countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; });
}

// Sum of alpha over the image: how much ink a drawing put down.
inline double totalAlpha (const juce::Image& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getAlpha();
    return sum;
}

// Smallest rectangle holding every pixel whose alpha exceeds minAlpha (empty when there is none).
inline juce::Rectangle<int> drawnBounds (const juce::Image& image, int minAlpha = 0)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Pixels at which two images of one size differ.
inline int countDifferences (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

// Perceived brightness 0..255 of an opaque pixel.
inline float brightness (juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}
} // namespace ostrel::test
