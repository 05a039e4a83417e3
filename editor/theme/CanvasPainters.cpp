// What the waveform view draws over the audio: loop-region brackets and grain markers.
#include "editor/theme/PainterHelpers.h"
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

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

namespace
{
// A grain dot as drawn: a faint accent halo, a middle disc and a bright core, all centred on the grain.
struct GrainDotLook
{
    juce::Point<float> centre;
    float radius = 0.0f;
    juce::Colour halo, middle, core;
};

// Quantisation of cached dots, in physical pixels: the centre and the radius to 1/32 px (at most 1/64 px off). Larger dots than maxCachedRadius (the halo's, in physical pixels) or scales above maxCachedScale are
// drawn directly: they would need large images or many keys for little gain.
constexpr int phaseSteps = 32;
constexpr int radiusSteps = 32;
constexpr float maxCachedRadius = 96.0f;
constexpr int maxCachedScale = 8;
constexpr float haloScale = 2.2f, middleScale = 1.3f, coreScale = 0.58f;

void fillGrainDot (juce::Graphics& g, juce::Point<float> centre, float radius, const GrainDotLook& look)
{
    g.setColour (look.halo);
    g.fillEllipse (painting::disc (centre, haloScale * radius));
    g.setColour (look.middle);
    g.fillEllipse (painting::disc (centre, middleScale * radius));
    g.setColour (look.core);
    g.fillEllipse (painting::disc (centre, coreScale * radius));
}

// Calls draw for each dot of the frame that shows.
template <typename Draw>
void forEachGrainDot (juce::Rectangle<float> bounds, const StemDisplayFrame& frame, bool emphasised, Draw&& draw)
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
        GrainDotLook look;
        look.centre = { bounds.getX() + bounds.getWidth() * dot.position, bounds.getY() + bounds.getHeight() * dot.y };
        look.radius = (dot.size * 10.5f + 3.8f) * (0.35f * dot.amplitude + 0.65f) * (emphasised ? 1.0f : 0.78f);
        if (! (look.radius > 0.0f))
            continue;
        look.halo = at (accent, 0.16f * o);
        look.middle = at (middle, 0.28f * o);
        look.core = at (juce::Colours::white, 0.9f * o);
        draw (look);
    }
}

// Blits the dot's cached image, rendering and keeping it when its key repeats; false when the caller is to draw
// it (a first sighting, or a dot that cannot be cached).
bool drawCachedGrainDot (juce::Graphics& g, int scale, const GrainDotLook& look, bool emphasised)
{
    // The context's origin is on a whole physical pixel (components sit at whole logical pixels), so the centre's
    // position within its physical pixel is that of centre x scale.
    const double qx = std::round ((double) look.centre.x * scale * phaseSteps);
    const double qy = std::round ((double) look.centre.y * scale * phaseSteps);
    const long radius = std::lround (look.radius * (float) scale * radiusSteps);
    constexpr double positionLimit = double (1 << 24);
    if (! (std::abs (qx) < positionLimit && std::abs (qy) < positionLimit) || radius <= 0
        || haloScale * (float) radius > maxCachedRadius * radiusSteps)
        return false;

    const auto px = (long) qx, py = (long) qy;
    const long ix = px >= 0 ? px / phaseSteps : -((-px + phaseSteps - 1) / phaseSteps); // floor
    const long iy = py >= 0 ? py / phaseSteps : -((-py + phaseSteps - 1) / phaseSteps);
    const auto fx = (std::uint64_t) (px - ix * phaseSteps), fy = (std::uint64_t) (py - iy * phaseSteps);

    // Radius 12 bits, phases 5 + 5, scale 4, emphasis 1, the three alphas 8 each.
    static_assert (maxCachedRadius * radiusSteps / haloScale < 4096.0f && phaseSteps <= 32 && maxCachedScale < 16);
    const std::uint64_t key = (std::uint64_t) radius | fx << 12 | fy << 17 | (std::uint64_t) scale << 22
                              | (std::uint64_t) (emphasised ? 1 : 0) << 26 | (std::uint64_t) look.halo.getAlpha() << 27
                              | (std::uint64_t) look.middle.getAlpha() << 35 | (std::uint64_t) look.core.getAlpha() << 43;

    // The halo lies within pad of the image's centre pixel, whatever the phase.
    const float deviceRadius = (float) radius / radiusSteps;
    const int pad = (int) std::ceil (haloScale * deviceRadius) + 1;
    auto& cache = ThemeCaches::getInstance()->grainDots;
    const auto* image = cache.find (key);
    if (image == nullptr)
    {
        if (! cache.isRepeat (key))
            return false;
        juce::Image made (juce::Image::ARGB, 2 * pad, 2 * pad, true);
        {
            juce::Graphics ig (made);
            fillGrainDot (ig, { (float) pad + (float) fx / phaseSteps, (float) pad + (float) fy / phaseSteps },
                          deviceRadius, look);
        }
        image = &cache.insert (key, std::move (made));
    }

    // Whole physical pixels: the renderer copies the image without resampling.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (*image, juce::AffineTransform::translation ((float) (ix - pad), (float) (iy - pad))
                                        .scaled (1.0f / (float) scale));
    return true;
}
} // namespace

void drawGrainMarkers (juce::Graphics& g, juce::Rectangle<float> bounds, const StemDisplayFrame& frame, bool emphasised,
                       GrainDots how)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool wholeScale = pixelScale >= 1.0f && pixelScale == std::floor (pixelScale)
                            && pixelScale <= (float) maxCachedScale;
    const int scale = how == GrainDots::cachedWhenRepeated && wholeScale ? (int) pixelScale : 0;
    forEachGrainDot (bounds, frame, emphasised, [&] (const GrainDotLook& look)
    {
        if (scale == 0 || ! drawCachedGrainDot (g, scale, look, emphasised))
            fillGrainDot (g, look.centre, look.radius, look);
    });
}
} // namespace ostrel::theme
