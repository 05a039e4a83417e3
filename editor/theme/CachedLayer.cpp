/*
 * Keeps one rendered image and repaints it only when its pixel size or scale changes. A different
 * render function alone does not refresh it.
 */
#include "editor/theme/CachedLayer.h"

#include <algorithm>
#include <cmath>

namespace ostrel::theme
{
const juce::Image& CachedLayer::get (int width, int height, float pixelScale,
                                     const std::function<void (juce::Graphics&)>& render)
{
    const int pw = std::max (1, (int) std::lround ((float) width * pixelScale));
    const int ph = std::max (1, (int) std::lround ((float) height * pixelScale));
    if (image.isValid() && image.getWidth() == pw && image.getHeight() == ph && scale == pixelScale)
        return image;

    // The pixels start uncleared, so render has to cover the whole area.
    image = juce::Image (juce::Image::RGB, pw, ph, false);
    scale = pixelScale;
    juce::Graphics g (image);
    // Uses the rounded size: 101 units at 1.25 make 126 pixels, a factor of about 1.2475, so the
    // drawing fills the image exactly.
    g.addTransform (juce::AffineTransform::scale ((float) pw / (float) std::max (width, 1),
                                                  (float) ph / (float) std::max (height, 1)));
    render (g);
    return image;
}
} // namespace ostrel::theme
