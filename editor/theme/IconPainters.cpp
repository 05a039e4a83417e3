// The logo, the LFO wave glyphs and the small line icons.
#include "editor/theme/PainterHelpers.h"
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

#include "OstrelResources.h"

#include <vector>

namespace ostrel::theme
{
using namespace painting;

namespace
{
    // Where the artwork sits inside the logo image, in its own pixels.
    constexpr float logoWidth = 1599.0f, logoHeight = 320.0f, logoMargin = 48.0f, logoDesignHeight = 224.0f;
    // Each distinct physical size costs one image, so resizing or moving between displays could
    // otherwise pile them up.
    constexpr std::size_t maxLogoSizes = 8;

    // Decodes the artwork on first use and keeps the result even when decoding fails, so the
    // attempt is not repeated and callers must check isValid. The conversion to ARGB matters
    // because reduced reads the pixels as juce::PixelARGB.
    const juce::Image& logoImage()
    {
        auto& caches = *ThemeCaches::getInstance();
        if (! caches.logo)
            caches.logo = juce::ImageFileFormat::loadFrom (OstrelResources::logo_png, (size_t) OstrelResources::logo_pngSize)
                              .convertedToFormat (juce::Image::ARGB);
        return *caches.logo;
    }

    // Box-filtered reduction of a premultiplied image: every source pixel counts by the share of it that falls
    // into each target pixel, so thin strokes stay even at a tenth of the size (the renderer's own resampling
    // reads only the four nearest pixels).
    juce::Image reduced (const juce::Image& source, int width, int height)
    {
        const int sw = source.getWidth(), sh = source.getHeight();
        const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
        const double fx = (double) sw / width, fy = (double) sh / height;

        // Weights of the source columns (or rows) that cover target column (or row) i.
        auto spans = [] (int targets, double step, int limit) {
            std::vector<std::vector<std::pair<int, float>>> out ((std::size_t) targets);
            for (int i = 0; i < targets; ++i)
            {
                // Going from 5 pixels to 2, the step is 2.5: target 0 covers pixels 0 and 1 whole
                // and half of pixel 2, giving weights 0.4, 0.4 and 0.2. The cap at limit keeps
                // rounding in the last span from reaching past the source.
                const double a = i * step, b = std::min ((i + 1) * step, (double) limit);
                for (int k = (int) a; k < (int) std::ceil (b); ++k)
                {
                    const double w = std::min (b, k + 1.0) - std::max (a, (double) k);
                    // Dividing by the step makes the weights of one target add up to 1, so flat
                    // areas keep their level.
                    if (w > 0.0)
                        out[(std::size_t) i].push_back ({ k, (float) (w / step) });
                }
            }
            return out;
        };
        const auto columns = spans (width, fx, sw), rows = spans (height, fy, sh);

        // Horizontal pass into floats, then vertical into the image.
        std::vector<float> across ((std::size_t) width * (std::size_t) sh * 4);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < width; ++x)
            {
                float acc[4] {};
                for (auto [k, w] : columns[(std::size_t) x])
                {
                    const auto* p = reinterpret_cast<const juce::PixelARGB*> (src.getPixelPointer (k, y));
                    // The components are averaged as stored, with alpha already multiplied in, so
                    // fully transparent pixels add no colour and edges get no fringe.
                    acc[0] += w * p->getAlpha();
                    acc[1] += w * p->getRed();
                    acc[2] += w * p->getGreen();
                    acc[3] += w * p->getBlue();
                }
                std::copy (acc, acc + 4, across.begin() + (std::ptrdiff_t) (((std::size_t) y * (std::size_t) width + (std::size_t) x) * 4));
            }

        // The image is not cleared, because the loops below write each of its pixels.
        juce::Image out (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                float acc[4] {};
                for (auto [k, w] : rows[(std::size_t) y])
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w * across[((std::size_t) k * (std::size_t) width + (std::size_t) x) * 4 + (std::size_t) c];
                // Adding a half rounds to nearest, and the clamp catches sums that float error
                // carries just past 255.
                auto level = [] (float v) { return (juce::uint8) std::clamp ((int) (v + 0.5f), 0, 255); };
                // setARGB stores the components as given. They are still premultiplied, so
                // multiplying by alpha here would darken the edges.
                reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (x, y))
                    ->setARGB (level (acc[0]), level (acc[1]), level (acc[2]), level (acc[3]));
            }
        return out;
    }

    // The logo at the given size in physical pixels, reduced once per size.
    const juce::Image& logoAt (int width, int height)
    {
        const auto& full = logoImage();
        // Reaching the full size in either direction returns the artwork itself and leaves the
        // scaling to the renderer, since reduced is meant for shrinking.
        if (width >= full.getWidth() || height >= full.getHeight())
            return full;
        auto& sizes = ThemeCaches::getInstance()->logoSizes;
        const auto key = std::make_pair (width, height);
        if (auto found = sizes.find (key); found != sizes.end())
            return found->second;
        // Dropping all sizes at once needs no record of use; a size still on screen is simply
        // reduced again at its next paint.
        if (sizes.size() >= maxLogoSizes)
            sizes.clear();
        return sizes.emplace (key, reduced (full, width, height)).first->second;
    }
} // namespace

// The position and height refer to the artwork without its margin, so the image itself starts
// further up and to the left.
void drawLogo (juce::Graphics& g, float x, float y, float height)
{
    // Written as a negated comparison so that a NaN height is turned away too.
    if (! (height > 0.0f) || ! std::isfinite (x) || ! std::isfinite (y))
        return;
    const auto& full = logoImage();
    if (! full.isValid())
    {
        g.setColour (juce::Colour (0xffd8dbe4));
        g.setFont (makeFont (0.84f * height, false).withExtraKerningFactor (0.16f));
        g.drawText ("SILT HARBOR", juce::Rectangle<float> (x, y, 142.0f, height + 4.0f), juce::Justification::centredLeft, false);
        return;
    }

    const float k = height / logoDesignHeight;
    // A height of 22.4 gives k = 0.1: the image is moved 4.8 up and left and covers 159.9 by 32.
    const juce::Rectangle<float> target { x - logoMargin * k, y - logoMargin * k, logoWidth * k, logoHeight * k };
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The size is in physical pixels, so the reduced image nearly matches the screen's grid and
    // drawImage has little left to resample. At least one pixel each way keeps reduced from
    // dividing by zero.
    const auto& image = logoAt (std::max (1, (int) std::lround (target.getWidth() * scale)),
                                std::max (1, (int) std::lround (target.getHeight() * scale)));

    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (0.93f);
    g.drawImage (image, target);
}

// The curve spans the full width and swings at most 0.38 of the height to either side for the sine
// and triangle, leaving room for the stroke. An unknown shape draws nothing.
void drawWaveShapeIcon (juce::Graphics& g, juce::Rectangle<float> bounds, int shape, juce::Colour colour, float strokeThickness)
{
    const float x = bounds.getX(), w = bounds.getWidth(), h = bounds.getHeight();
    const float cy = bounds.getY() + h / 2.0f, a = 0.38f * h;
    juce::Path p;
    switch (shape)
    {
        case 0: // sine
            p.startNewSubPath (x, cy);
            for (int i = 1; i <= 16; ++i)
                p.lineTo (x + w * (float) i / 16.0f, cy - a * std::sin (juce::MathConstants<float>::twoPi * (float) i / 16.0f));
            break;
        case 1: // smooth random
            p.startNewSubPath (x, cy + 0.25f * a);
            p.cubicTo (x + 0.22f * w, cy - 1.15f * a, x + 0.44f * w, cy + 0.9f * a, x + 0.68f * w, cy - 0.65f * a);
            p.cubicTo (x + 0.84f * w, cy - 0.95f * a, x + 0.92f * w, cy + 0.55f * a, x + w, cy + 0.15f * a);
            break;
        case 2: // triangle
            p.startNewSubPath (x, cy);
            p.lineTo (x + 0.25f * w, cy - a);
            p.lineTo (x + 0.75f * w, cy + a);
            p.lineTo (x + w, cy);
            break;
        case 3: // ramp
        {
            const float ar = 0.85f * a;
            p.startNewSubPath (x, cy + ar);
            p.lineTo (x + 0.86f * w, cy - ar);
            p.lineTo (x + w, cy + ar);
            break;
        }
        default:
            return;
    }
    g.setColour (colour);
    g.strokePath (p, roundedStroke (strokeThickness));
}

void drawCopyIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, bool highlighted)
{
    const auto area = centredSquare (bounds).reduced (1.0f);
    // Both squares are 0.7 of the area and sit in opposite corners, so for a 14-point area they
    // measure 9.8 and are offset by 4.2.
    const float q = 0.7f * area.getWidth();
    const juce::Rectangle<float> back { area.getX(), area.getY(), q, q };
    const juce::Rectangle<float> front { area.getRight() - q, area.getBottom() - q, q, q };

    {
        // The back square shows only where the front one (with a little air) does not cover it.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path outside;
        outside.addRectangle (bounds.getUnion (back).expanded (2.0f));
        outside.addRectangle (front.expanded (1.1f));
        // Even-odd filling turns the front rectangle, which lies inside the outer one, into a
        // hole. With non-zero winding the clip would cover it as well, and the back square's lines
        // would show through.
        outside.setUsingNonZeroWinding (false);
        g.reduceClipRegion (outside);
        g.setColour (colour.withMultipliedAlpha (0.82f));
        g.drawRoundedRectangle (back, 1.8f, 1.2f);
    }
    if (highlighted)
    {
        g.setColour (colour.withMultipliedAlpha (0.18f));
        g.fillRoundedRectangle (front, 1.8f);
    }
    g.setColour (colour);
    g.drawRoundedRectangle (front, 1.8f, 1.25f);
}

void drawDiceIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    const auto face = centredSquare (bounds).reduced (1.0f);
    // The floor keeps the pips visible on very small icons, where 0.085 of the face would fade
    // away.
    const float f = face.getWidth(), pip = std::max (0.085f * f, 0.85f), in = 0.27f * f;
    g.setColour (colour);
    g.drawRoundedRectangle (face, 2.4f, 1.2f);
    const juce::Point<float> pips[] {
        { face.getX() + in, face.getY() + in }, { face.getRight() - in, face.getY() + in },
        { face.getX() + in, face.getBottom() - in }, { face.getRight() - in, face.getBottom() - in }, face.getCentre(),
    };
    for (auto p : pips)
        g.fillEllipse (disc (p, pip));
}

void drawGearIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    const auto c = bounds.getCentre();
    const float s = std::min (bounds.getWidth(), bounds.getHeight());
    const float R = 0.44f * s, root = 0.74f * R;
    juce::Path teeth;
    for (int i = 0; i < 32; ++i)
    {
        // Two points out on a tooth, two down at the root: eight teeth.
        const float a = juce::MathConstants<float>::twoPi * (float) i / 32.0f - 0.2f;
        // With four points per tooth, i = 0 and 1 lie on the outer radius and 2 and 3 on the root,
        // and the joining lines form the flanks.
        const auto p = onCircle (c, (i % 4) < 2 ? R : root, a);
        if (i == 0)
            teeth.startNewSubPath (p);
        else
            teeth.lineTo (p);
    }
    teeth.closeSubPath();
    g.setColour (colour);
    g.strokePath (teeth, roundedStroke (1.35f));
    g.drawEllipse (disc (c, 0.34f * R), 1.35f);
}

void drawNoteIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    const auto sq = centredSquare (bounds);
    const float x0 = sq.getX(), y0 = sq.getY(), s = sq.getWidth();

    const juce::Rectangle<float> head { x0 + 0.16f * s, y0 + 0.62f * s, 0.42f * s, 0.3f * s };
    juce::Path headPath;
    headPath.addEllipse (head);
    g.setColour (colour);
    // Turning about the head's own centre keeps it in place; the negative angle lifts its right
    // end towards the stem.
    g.fillPath (headPath, juce::AffineTransform::rotation (-0.32f, head.getCentreX(), head.getCentreY()));

    // The head's box ends at 0.16 + 0.42 = 0.58 of the side, and the stem is pulled in 0.9 points
    // so that it meets the head and not the air beside it.
    const float sx = x0 + 0.58f * s - 0.9f;
    juce::Path stem;
    stem.startNewSubPath (sx, y0 + 0.764f * s);
    stem.lineTo (sx, y0 + 0.12f * s);
    // Continues from the top of the stem in the same sub-path, so stem and flag join without a
    // break.
    stem.cubicTo (sx + 0.28f * s, y0 + 0.18f * s, sx + 0.32f * s, y0 + 0.4f * s, sx + 0.18f * s, y0 + 0.56f * s);
    g.strokePath (stem, roundedStroke (1.3f));
}

void drawSaveIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, bool showTick)
{
    const auto area = bounds.reduced (1.8f);
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (colour);
    juce::Path p;
    // The tick replaces the arrow and its base line altogether, in a slightly heavier stroke.
    if (showTick)
    {
        p.startNewSubPath (x + 0.2f * w, y + 0.52f * h);
        p.lineTo (x + 0.43f * w, y + 0.76f * h);
        p.lineTo (x + 0.82f * w, y + 0.28f * h);
        g.strokePath (p, roundedStroke (1.6f));
        return;
    }
    const float mid = x + w / 2.0f;
    p.startNewSubPath (mid, y + 1.0f);
    p.lineTo (mid, y + 0.68f * h);
    // The arrowhead is its own sub-path and its tip lies just below the shaft's end, so the
    // rounded strokes merge into one point.
    p.startNewSubPath (mid - 0.28f * w, y + 0.44f * h);
    p.lineTo (mid, y + 0.7f * h);
    p.lineTo (mid + 0.28f * w, y + 0.44f * h);
    p.startNewSubPath (x + 1.5f, y + h - 1.2f);
    p.lineTo (x + w - 1.5f, y + h - 1.2f);
    g.strokePath (p, roundedStroke (1.4f));
}

void drawSidebarToggleIcon (juce::Graphics& g, juce::Rectangle<float> bounds, bool collapsed, juce::Colour colour)
{
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (colour);
    g.drawRoundedRectangle (bounds, 2.2f, 1.2f);
    const float split = x + 0.34f * w;
    strokeLine (g, { split, y + 1.0f }, { split, y + h - 1.0f }, juce::PathStrokeType (1.1f));
    g.setColour (colour.withMultipliedAlpha (0.22f));
    // The inset of 1.2 keeps the tint off the frame, and the narrower width stops it short of the
    // dividing line.
    g.fillRect (sized (x + 1.2f, y + 1.2f, 0.34f * w - 1.4f, h - 2.4f));

    // The chevron points the way the side pane would go: right to open it, left to close it.
    const float cx = split + 0.52f * (x + w - split), cy = y + h / 2.0f, half = 1.2f;
    // Collapsed puts the tip 1.2 to the right of cx and the open end 1.2 to the left; expanded
    // swaps the two.
    const float tip = collapsed ? cx + half : cx - half, back = collapsed ? cx - half : cx + half;
    juce::Path chevron;
    chevron.startNewSubPath (back, cy - 2.4f);
    chevron.lineTo (tip, cy);
    chevron.lineTo (back, cy + 2.4f);
    g.setColour (colour);
    g.strokePath (chevron, roundedStroke (1.25f));
}
} // namespace ostrel::theme
