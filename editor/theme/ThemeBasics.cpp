/*
 * Paints the faces of panels and buttons and supplies a faint grain texture for surfaces. The
 * grain comes from a fixed seed, is built on first request and lives in ThemeCaches beside its
 * strongest alpha, which both fillNoise overloads consult before spending time on a tiled fill.
 * The two painters stack their layers from back to front, so the order of their calls is part of
 * the look. They leave their last fill set in the Graphics context.
 */
#include "editor/theme/ThemeBasics.h"

#include "editor/theme/ThemeCaches.h"

#include <algorithm>
#include <cstdint>

namespace ostrel::theme
{
namespace
{
    constexpr int noiseSide = 128;
    constexpr std::uint32_t noiseSeed = 0x6c8e9cf5u;
    constexpr float panelNoiseOpacity = 0.225f;

    // The state must never be zero, because zero maps to itself and the sequence would stay there.
    // A nonzero seed is enough, since a nonzero state never steps to zero.
    std::uint32_t xorshift (std::uint32_t s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    juce::Image buildNoise()
    {
        juce::Image image (juce::Image::ARGB, noiseSide, noiseSide, true, juce::SoftwareImageType());
        std::uint32_t s = noiseSeed;
        for (int y = 0; y < noiseSide; ++y)
        {
            for (int x = 0; x < noiseSide; ++x)
            {
                // Two successive draws per pixel, added and centred, give a v between -0.5 and
                // 0.5, with values near 0 the most frequent. The sequence runs on from row to row,
                // so another loop order or number of draws gives another picture.
                const std::uint32_t c = xorshift (s);
                s = xorshift (c);
                // Single precision on purpose: the counts of lit pixels depend on it.
                const float v = ((float) (s & 0xffffu) / 65535.0f + (float) (c & 0xffffu) / 65535.0f - 1.0f) * 0.5f;
                // Truncation to int thins out the speckle: white gets alpha 1 from about v = 1/3
                // up, black from v = -1/4 down. For example, v = 0.3 gives (int) 0.9 = 0, a clear
                // pixel. Black reaches alpha 2 just at v = -0.5.
                if (v >= 0.0f)
                    image.setPixelAt (x, y, juce::Colour ((juce::uint8) 255, 255, 255, (juce::uint8) (int) (3.0f * v)));
                else
                    image.setPixelAt (x, y, juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) (int) (-4.0f * v)));
            }
        }
        return image;
    }
} // namespace

const juce::Image& getNoiseTexture()
{
    auto& caches = *ThemeCaches::getInstance();
    if (! caches.noiseTexture.isValid())
    {
        // The maximum is measured right after the build, so the two cached fields describe the
        // same image. Re-created caches hold an invalid image and pass through here again.
        caches.noiseTexture = buildNoise();
        caches.noiseMaxAlpha = 0;
        for (int y = 0; y < noiseSide; ++y)
            for (int x = 0; x < noiseSide; ++x)
                caches.noiseMaxAlpha = std::max (caches.noiseMaxAlpha, (int) caches.noiseTexture.getPixelAt (x, y).getAlpha());
    }
    return caches.noiseTexture;
}

namespace
{
    // Whether the texture at this opacity can change a pixel: its strongest alpha scaled by the opacity must
    // reach half a level, or any renderer (truncating or rounding) leaves every pixel as it was.
    bool noiseShowsAt (float opacity)
    {
        getNoiseTexture(); // builds the texture and finds its strongest alpha
        return (float) ThemeCaches::getInstance()->noiseMaxAlpha * opacity >= 0.5f;
    }
} // namespace

void fillNoise (juce::Graphics& g, const juce::Path& shape, float opacity)
{
    if (! noiseShowsAt (opacity))
        return;
    // The tiled fill replaces the current colour or gradient; the saved state gives the caller's
    // back on return.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setTiledImageFill (getNoiseTexture(), 0, 0, opacity);
    g.fillPath (shape);
}

void fillNoise (juce::Graphics& g, juce::Rectangle<float> area, float opacity)
{
    if (! noiseShowsAt (opacity))
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    g.setTiledImageFill (getNoiseTexture(), 0, 0, opacity);
    g.fillRect (area);
}

void drawRaisedPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool emphasized)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    juce::Path p;
    p.addRoundedRectangle (r, corner);

    drawDropShadow (g, p, juce::Colour (0x88000000), 10.0f, { 0.0f, 4.0f });
    drawDropShadow (g, p, juce::Colour (0x50000000), 2.0f, { 0.0f, 1.0f });

    g.setGradientFill (juce::ColourGradient (emphasized ? panelGradientTop : juce::Colour (0xff1b1b1f), x, y,
                                             emphasized ? panelGradientBottom : juce::Colour (0xff16161a), x, y + h,
                                             false));
    g.fillPath (p);

    // The texture's alpha is at most 2, and 2 x 0.225 = 0.45 stays under the half level, so at
    // this opacity the fill is skipped.
    fillNoise (g, p, panelNoiseOpacity);

    g.setColour (juce::Colour (0xcc0a0a0d));
    g.drawRoundedRectangle ({ x + 0.25f, y + 0.25f, std::max (w - 0.5f, 0.0f), std::max (h - 0.5f, 0.0f) }, corner, 0.9f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (emphasized ? 0x26ffffffu : 0x12ffffffu), x + w / 2, y,
                                             juce::Colour (0x08ffffff), x + w / 2, y + h, false));
    g.drawRoundedRectangle ({ x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f) },
                            std::max (corner - 0.8f, 2.0f), 0.9f);
}

void drawGradientButton (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool highlighted, juce::Colour tint,
                         float corner)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (juce::Colour (0xd809090c));
    // Drawn before the face and 1.2 larger on each side, so a dark rim stays visible around it.
    // The corner grows by the same 1.2 to keep the rim's width even round the bends.
    g.fillRoundedRectangle ({ x - 1.2f, y - 1.2f, std::max (w + 2.4f, 0.0f), std::max (h + 2.4f, 0.0f) }, corner + 1.2f);

    juce::Path p;
    p.addRoundedRectangle (r, corner);

    // Exact matches only: a neutral white tint stands for "the accent".
    const auto t = (tint.getARGB() == textPrimary.getARGB() || tint.getARGB() == textBright.getARGB()) ? accent : tint;

    auto top = juce::Colour (highlighted ? 0xff28292fu : 0xff212227u);
    auto bottom = juce::Colour (highlighted ? 0xff1c1d22u : 0xff18181cu);
    if (on)
    {
        top = top.interpolatedWith (t, highlighted ? 0.17f : 0.13f);
        bottom = bottom.interpolatedWith (t, highlighted ? 0.12f : 0.09f);
    }
    g.setGradientFill (juce::ColourGradient (top, x, y, bottom, x, y + h, false));
    g.fillPath (p);

    // The tint reaches the body and this edge just while the button is on; off, its value changes
    // nothing.
    const auto e1 = on ? t.withAlpha (highlighted ? 0.30f : 0.22f) : juce::Colour (highlighted ? 0x2cffffffu : 0x18ffffffu);
    const auto e2 = on ? t.withAlpha (0.08f) : juce::Colour (0x06ffffff);
    g.setGradientFill (juce::ColourGradient (e1, x + w / 2, y, e2, x + w / 2, y + h, false));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, corner, 0.85f);
}
} // namespace ostrel::theme
