#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// Soft shadows of a path: a Gaussian blur (sigma = radius / 2) of the shape's coverage, rendered at the physical
// pixel scale of the context it is drawn into and cached, so a panel that repaints blits its shadows.
namespace ostrel::theme
{
enum class ShadowCaching
{
    cached,
    // For callers that keep the finished drawing themselves (the knob bodies): render, draw, keep nothing.
    uncached
};

// The shadow cast by the path moved by offset; drawn under the whole shape, so fill the shape afterwards.
void drawDropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                     juce::Point<float> offset, ShadowCaching caching = ShadowCaching::cached);

// The shadow inside the path that its surround casts when moved by offset (a positive y darkens the top edge);
// drawn only inside the shape.
void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                      juce::Point<float> offset, ShadowCaching caching = ShadowCaching::cached);

namespace shadows
{
    // Blurs a width x height plane (row-major) in place with a Gaussian of the given sigma in pixels, as if the
    // plane went on for ever with the value outside around it. Three extended box passes per axis: the same
    // variance as the Gaussian, and a blurred edge within 1 % of a Gaussian's.
    void gaussianBlur (float* plane, int width, int height, float sigma, float outside);

    // How far (in pixels) gaussianBlur spreads a value: beyond this it adds nothing but float rounding.
    int blurReach (float sigma);
} // namespace shadows

// Finished shadow images by everything that changes their pixels: kind, shape (relative to its own top-left),
// sub-pixel position, colour, radius, offset and physical scale. Least recently used images go first once the
// cache holds maxEntries images or maxBytes of pixels. Message thread only; owned by ThemeCaches.
class ShadowCache
{
public:
    static constexpr std::size_t maxEntries = 256;
    static constexpr std::size_t maxBytes = std::size_t (64) << 20;

    struct Key
    {
        bool inner = false;
        std::vector<std::int32_t> shape;
        int subPixelX = 0, subPixelY = 0;
        juce::uint32 argb = 0;
        float radius = 0.0f, offsetX = 0.0f, offsetY = 0.0f, scale = 1.0f;
        std::uint64_t hash = 0;

        bool operator== (const Key&) const;
    };

    // A rendered shadow: its image and where its top-left pixel sits relative to the shape's anchor pixel.
    struct Rendered
    {
        juce::Image image;
        juce::Point<int> origin;
    };

    const Rendered* find (const Key& key);
    const Rendered& insert (Key key, Rendered rendered);
    void clear();

    std::size_t size() const noexcept { return entries.size(); }
    std::size_t bytes() const noexcept { return totalBytes; }

private:
    struct Entry
    {
        Key key;
        Rendered rendered;
        std::uint64_t lastUse = 0;
    };

    std::vector<Entry> entries;
    std::uint64_t useClock = 0;
    std::size_t totalBytes = 0;
};
} // namespace ostrel::theme
