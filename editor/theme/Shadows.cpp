/*
 * Turns a path into a blurred, coloured image and draws it as a shadow beneath or inside the
 * shape. A draw snaps the shape to the physical pixel grid, looks up a finished image by that
 * position, the outline and the style, and renders one on a miss. Rendering rasterises the
 * coverage to floats, blurs columns and then rows, and maps the result to premultiplied colour.
 * The snapped position feeds the key, the rendering and the final placement alike, so all three
 * must use the same one.
 */
#include "editor/theme/Shadows.h"

#include "editor/theme/ThemeCaches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ostrel::theme
{
namespace
{
    // Sub-pixel positions are told apart in eighths of a physical pixel, shape coordinates in 64ths.
    constexpr int subPixelSteps = 8;
    // Finer differences in an outline than 1/64 of a physical pixel round away and share one
    // cached image.
    constexpr float shapeQuantum = 64.0f;
    // Shapes whose shadow would need more pixels than this are left without one rather than stall a paint.
    constexpr std::int64_t maxShadowPixels = std::int64_t (4096) * 4096;

    // One extended box pass: weight 1 over [-r, r] and alpha at +-(r + 1), normalised; three of them have the
    // Gaussian's variance exactly.
    struct BoxPass
    {
        int r = 0;
        float alpha = 0.0f;
        float norm = 1.0f;

        explicit BoxPass (float sigma)
        {
            // Variances add up over passes, so each of the three carries a third of sigma squared.
            // For sigma = 3, v = 3 and r = floor (2.54) = 2, whose plain box has variance 2 * 3 /
            // 3 = 2; the end weights supply the rest.
            const double v = std::max (0.0, (double) sigma * sigma / 3.0);
            r = (int) std::floor ((std::sqrt (1.0 + 12.0 * v) - 1.0) / 2.0);
            // Rounding in the square root could leave r one too large, which would make the end
            // weight negative.
            while ((double) r * (r + 1) / 3.0 > v && r > 0)
                --r;
            // The end weight that lifts the variance to v: for sigma = 3, 5 * (3 - 2) / (2 * (9 -
            // 3)) = 0.417, and norm = 1 / 5.83 so that the weights add up to 1.
            const double a = (2.0 * r + 1.0) * (v - r * (r + 1.0) / 3.0) / (2.0 * ((r + 1.0) * (r + 1.0) - v));
            alpha = (float) std::clamp (a, 0.0, 1.0);
            norm = 1.0f / (2.0f * (float) r + 1.0f + 2.0f * alpha);
        }

        // The fractional end weights sit one pixel beyond r.
        int reach() const noexcept { return r + 1; }
    };

    // dst (height x width) = src (width x height) transposed, in tiles that stay in cache.
    void transpose (const float* src, float* dst, int width, int height)
    {
        constexpr int tile = 32;
        for (int y0 = 0; y0 < height; y0 += tile)
            for (int x0 = 0; x0 < width; x0 += tile)
                for (int y = y0; y < std::min (y0 + tile, height); ++y)
                    for (int x = x0; x < std::min (x0 + tile, width); ++x)
                        dst[(std::size_t) x * (std::size_t) height + (std::size_t) y] = src[(std::size_t) y * (std::size_t) width + (std::size_t) x];
    }

    // Vertical passes keep one running sum per column, so whole rows are added and taken away at once.
    void blurColumns (float* plane, int width, int height, const BoxPass& box, float outside)
    {
        // In float what enters and leaves a running sum does not cancel exactly; the sums are taken afresh
        // every so many rows so that the remainder cannot drift down a long column.
        constexpr int resumEvery = 32;
        const auto w = (std::size_t) width, n = w * (std::size_t) height;
        // One running sum per column, each covering the rows y - r to y + r of the current pass.
        std::vector<float> other (n), sums (w);
        const std::vector<float> outsideRow (w, outside);
        // Passes alternate between the plane and the other buffer: plane -> other -> plane -> other.
        float* buffers[] { plane, other.data() };

        for (int pass = 0; pass < 3; ++pass)
        {
            const float* source = buffers[pass % 2];
            float* target = buffers[(pass + 1) % 2];
            // Rows beyond the plane read as the constant outside row, so the loops below need no
            // edge cases, even when the box is taller than the plane.
            auto rowOf = [&] (int y) -> const float* {
                return (y < 0 || y >= height) ? outsideRow.data() : source + (std::size_t) y * w;
            };
            for (int y = 0; y < height; ++y)
            {
                // Row 0 also lands here, which gives each pass its starting sums.
                if (y % resumEvery == 0)
                {
                    std::fill (sums.begin(), sums.end(), 0.0f);
                    for (int k = y - box.r; k <= y + box.r; ++k)
                    {
                        const float* row = rowOf (k);
                        for (std::size_t i = 0; i < w; ++i)
                            sums[i] += row[i];
                    }
                }
                const float* before = rowOf (y - box.r - 1);
                const float* after = rowOf (y + box.r + 1);
                const float* leaving = rowOf (y - box.r);
                float* out = target + (std::size_t) y * w;
                for (std::size_t i = 0; i < w; ++i)
                {
                    // The output must be taken before the sums move on. With r = 2, row 5 uses the
                    // sum of rows 3 to 7 plus the weighted rows 2 and 8; then row 8 enters and row
                    // 3 leaves, ready for row 6.
                    out[i] = (sums[i] + box.alpha * (before[i] + after[i])) * box.norm;
                    sums[i] += after[i] - leaving[i];
                }
            }
        }
        // An odd number of passes ends in the other buffer, so the result has to be copied back to
        // the caller's plane.
        std::copy (other.begin(), other.end(), plane);
    }

    // FNV-1a over the eight bytes of the value, lowest byte first, so the result does not depend
    // on the machine's byte order.
    std::uint64_t fnv (std::uint64_t h, std::uint64_t value) noexcept
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (value >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
        return h;
    }

    // Returned as 64 bits so that hashOf can shift one float into the upper half and pack two into
    // a single value.
    std::uint64_t floatBits (float f) noexcept
    {
        std::uint32_t bits = 0;
        static_assert (sizeof bits == sizeof f);
        std::memcpy (&bits, &f, sizeof bits);
        return bits;
    }

    // Describes the outline as integers relative to its own corner, so the same shape drawn
    // elsewhere gives the same list. A point 10.5 units from the corner at scale 2 is stored as
    // 10.5 * 2 * 64 = 1344.
    std::vector<std::int32_t> shapeOf (const juce::Path& path, juce::Point<float> topLeft, float scale)
    {
        std::vector<std::int32_t> shape;
        // The winding rule changes which areas are filled, so equal outlines with different rules
        // must not share an image.
        shape.push_back (path.isUsingNonZeroWinding() ? 1 : 0);
        auto add = [&] (float x, float y) {
            shape.push_back ((std::int32_t) std::lround ((x - topLeft.x) * scale * shapeQuantum));
            shape.push_back ((std::int32_t) std::lround ((y - topLeft.y) * scale * shapeQuantum));
        };
        for (juce::Path::Iterator it (path); it.next();)
        {
            // The element type fixes how many coordinates follow, which keeps different sequences
            // of lines and curves from producing the same list.
            shape.push_back ((std::int32_t) it.elementType);
            switch (it.elementType)
            {
                case juce::Path::Iterator::startNewSubPath:
                case juce::Path::Iterator::lineTo:
                    add (it.x1, it.y1);
                    break;
                case juce::Path::Iterator::quadraticTo:
                    add (it.x1, it.y1);
                    add (it.x2, it.y2);
                    break;
                case juce::Path::Iterator::cubicTo:
                    add (it.x1, it.y1);
                    add (it.x2, it.y2);
                    add (it.x3, it.y3);
                    break;
                case juce::Path::Iterator::closePath:
                    break;
            }
        }
        return shape;
    }

    // Covers the same fields that the key's equality compares, so a field added to one belongs in
    // the other. The hash field itself is left out, and the rest must be filled in first.
    std::uint64_t hashOf (const ShadowCache::Key& k) noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        h = fnv (h, k.inner ? 1u : 0u);
        for (auto v : k.shape)
            h = fnv (h, (std::uint32_t) v);
        // The casts through 32 unsigned bits keep a negative lower value from spreading its sign
        // over the upper half.
        h = fnv (h, (std::uint64_t) (std::uint32_t) k.subPixelX << 32 | (std::uint32_t) k.subPixelY);
        h = fnv (h, k.argb);
        h = fnv (h, floatBits (k.radius) << 32 | floatBits (k.scale));
        h = fnv (h, floatBits (k.offsetX) << 32 | floatBits (k.offsetY));
        return h;
    }

    // The path's coverage in a single-channel image, read back as 0..1 values.
    std::vector<float> coverage (const juce::Path& path, const juce::AffineTransform& toPixels, int width, int height)
    {
        juce::Image mask (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
        {
            // The graphics context is closed before the pixels are read, so its drawing is
            // complete by then.
            juce::Graphics mg (mask);
            mg.setColour (juce::Colours::white);
            mg.fillPath (path, toPixels);
        }
        std::vector<float> plane ((std::size_t) width * (std::size_t) height);
        const juce::Image::BitmapData bits (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
        {
            const juce::uint8* src = bits.getLinePointer (y);
            float* dst = plane.data() + (std::size_t) y * (std::size_t) width;
            for (int x = 0; x < width; ++x)
                dst[x] = (float) src[x * bits.pixelStride] * (1.0f / 255.0f);
        }
        return plane;
    }

    juce::Image colourise (const std::vector<float>& plane, int width, int height, juce::Colour colour)
    {
        // Coverage is quantised to 8 bits, so every pixel is one of 256 premultiplied colours.
        std::array<juce::PixelARGB, 256> shades;
        const float a = colour.getFloatAlpha() * 255.0f;
        // The channels are multiplied by alpha here, as PixelARGB expects. Pure red at alpha 128
        // gives r = 128, and level 128 then stores about 64 for both alpha and red.
        const float r = colour.getFloatRed() * a, gr = colour.getFloatGreen() * a, b = colour.getFloatBlue() * a;
        for (int level = 0; level < 256; ++level)
        {
            const float m = (float) level / 255.0f;
            shades[(std::size_t) level].setARGB ((juce::uint8) (a * m + 0.5f), (juce::uint8) (r * m + 0.5f),
                                                 (juce::uint8) (gr * m + 0.5f), (juce::uint8) (b * m + 0.5f));
        }

        // The image starts uncleared because the loop below writes each of its pixels.
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const float* src = plane.data() + (std::size_t) y * (std::size_t) width;
            auto* dst = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
            // Blurring can leave values slightly outside 0..1; without the clamp they could index
            // past the table. Adding 0.5 rounds to the nearest level.
            for (int x = 0; x < width; ++x)
                dst[x] = shades[(std::size_t) (std::clamp (src[x], 0.0f, 1.0f) * 255.0f + 0.5f)];
        }
        return image;
    }

    // Where a shape falls on the physical pixel grid. The whole steps go into the cache key and
    // the fraction derived from them into the rendering, so equal keys mean equal positions.
    struct Placement
    {
        juce::Point<int> anchor;      // physical pixel holding the shape's top-left corner
        juce::Point<float> subPixel;  // where in that pixel, in whole steps of 1 / subPixelSteps
        juce::Point<int> steps;
    };

    // Rounds to the nearest eighth: 10.3 becomes pixel 10 with 2 steps (0.25). Using floor keeps
    // the steps non-negative left of the origin too: -0.25 becomes pixel -1 with 6 steps.
    Placement place (juce::Point<float> topLeft, float scale)
    {
        Placement p;
        auto split = [] (float v, int& whole, int& steps) {
            auto w = std::floor (v);
            steps = (int) std::lround ((v - w) * subPixelSteps);
            // 10.97 rounds to 8 steps, which is the next pixel's step 0; carrying it over keeps
            // the steps in 0..7.
            if (steps == subPixelSteps)
            {
                steps = 0;
                w += 1.0f;
            }
            whole = (int) w;
        };
        split (topLeft.x * scale, p.anchor.x, p.steps.x);
        split (topLeft.y * scale, p.anchor.y, p.steps.y);
        p.subPixel = p.steps.toFloat() / (float) subPixelSteps;
        return p;
    }

    // Returns an invalid image when the shadow would be too large, which drawShadow takes as
    // nothing to draw.
    ShadowCache::Rendered render (bool inner, const juce::Path& path, juce::Rectangle<float> bounds,
                                  const Placement& at, juce::Colour colour, float radius, juce::Point<float> offset,
                                  float scale)
    {
        // The radius is in logical units while the blur works in physical pixels, hence the scale.
        const float sigma = radius * 0.5f * scale;
        const juce::Point<float> offsetPx = offset * scale;
        // Drop shadows are placed by the moved shape (their anchor already holds the offset); inner shadows by
        // the shape itself, with room for the moved surround.
        const int margin = shadows::blurReach (sigma) + 1
                           + (inner ? (int) std::ceil (std::max (std::abs (offsetPx.x), std::abs (offsetPx.y))) : 0);
        // Sizes are 64-bit so that their product cannot overflow before it is compared with the
        // limit. With radius 8 at scale 2, sigma is 8 and the margin 24 + 1 = 25; a drop shadow
        // 100 units wide at sub-pixel 0.25 needs ceil (200.25) + 50 = 251 pixels.
        const auto width64 = (std::int64_t) std::ceil (at.subPixel.x + bounds.getWidth() * scale) + 2 * margin;
        const auto height64 = (std::int64_t) std::ceil (at.subPixel.y + bounds.getHeight() * scale) + 2 * margin;
        if (width64 <= 0 || height64 <= 0 || width64 * height64 > maxShadowPixels)
            return {};
        const int width = (int) width64, height = (int) height64;

        // Puts the shape's corner at the margin plus its sub-pixel fraction, whatever its position
        // in the drawing.
        const auto toPixels = juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                  .scaled (scale)
                                  .translated ((float) margin + at.subPixel.x, (float) margin + at.subPixel.y);
        std::vector<float> plane;
        if (inner)
        {
            // The unmoved coverage is kept to clip the result. The surround is the inverse of the
            // moved coverage; once blurred, it reaches in over the shape's edges.
            auto shape = coverage (path, toPixels, width, height);
            plane = coverage (path, toPixels.translated (offsetPx.x, offsetPx.y), width, height);
            for (auto& v : plane)
                v = 1.0f - v;
            // The surround continues beyond the plane, so the outside value is 1; with 0 the
            // shadow would fade towards the borders of the image.
            shadows::gaussianBlur (plane.data(), width, height, sigma, 1.0f);
            for (std::size_t i = 0; i < plane.size(); ++i)
                plane[i] *= shape[i];
        }
        else
        {
            plane = coverage (path, toPixels, width, height);
            shadows::gaussianBlur (plane.data(), width, height, sigma, 0.0f);
        }
        // The origin undoes the margin: adding it to the anchor pixel gives the image's top-left
        // pixel.
        return { colourise (plane, width, height, colour), { -margin, -margin } };
    }

    void drawShadow (bool inner, juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                     juce::Point<float> offset, ShadowCaching caching)
    {
        if (path.isEmpty() || colour.isTransparent())
            return;
        // A radius that is negative or not finite falls back to a hard-edged shadow, whereas an
        // offset that is not finite below draws nothing.
        if (! std::isfinite (radius) || radius < 0.0f)
            radius = 0.0f;
        if (! std::isfinite (offset.x) || ! std::isfinite (offset.y))
            return;
        float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (! std::isfinite (scale) || scale <= 0.0f)
            scale = 1.0f;
        const auto bounds = path.getBounds();
        if (! bounds.isFinite())
            return;

        // A drop shadow moves as a whole, so its offset is part of the position. An inner shadow
        // stays with its shape, and the offset moves just the surround inside render.
        const auto at = place (inner ? bounds.getTopLeft() : bounds.getTopLeft() + offset, scale);

        // Declared outside the branches because the pointer may refer to it until the image has
        // been drawn.
        ShadowCache::Rendered fresh;
        const ShadowCache::Rendered* shadow = nullptr;
        if (caching == ShadowCaching::cached)
        {
            ShadowCache::Key key;
            key.inner = inner;
            key.shape = shapeOf (path, bounds.getTopLeft(), scale);
            key.subPixelX = at.steps.x;
            key.subPixelY = at.steps.y;
            key.argb = colour.getARGB();
            key.radius = radius;
            key.offsetX = offset.x;
            key.offsetY = offset.y;
            key.scale = scale;
            // Has to come after the other fields are set, since it is computed from them.
            key.hash = hashOf (key);

            auto& cache = ThemeCaches::getInstance()->shadows;
            shadow = cache.find (key);
            if (shadow == nullptr)
            {
                auto rendered = render (inner, path, bounds, at, colour, radius, offset, scale);
                // A failed render is not cached; the next paint tries again, which costs little
                // because render gives up before it allocates any pixels.
                if (! rendered.image.isValid())
                    return;
                shadow = &cache.insert (std::move (key), std::move (rendered));
            }
        }
        else
        {
            fresh = render (inner, path, bounds, at, colour, radius, offset, scale);
            shadow = &fresh;
        }
        if (! shadow->image.isValid())
            return;

        const juce::Graphics::ScopedSaveState saved (g);
        // JUCE draws images with the opacity of the current fill, so an opaque colour keeps a
        // caller's translucent one from fading the shadow.
        g.setColour (juce::Colours::black);
        // Back from physical pixels to logical units: anchor 20 and origin -25 at scale 2 give
        // -2.5. The matching 1 / scale puts one image pixel on one physical pixel.
        const auto topLeft = (at.anchor + shadow->origin).toFloat() / scale;
        g.drawImageTransformed (shadow->image, juce::AffineTransform::scale (1.0f / scale).translated (topLeft));
    }
} // namespace

namespace shadows
{
    // Each of the three passes spreads a value by its own reach, so the distances add up: sigma =
    // 3 gives 3 * 3 = 9 pixels.
    int blurReach (float sigma)
    {
        return 3 * BoxPass (sigma).reach();
    }

    void gaussianBlur (float* plane, int width, int height, float sigma, float outside)
    {
        // Written as a negated comparison so that a NaN sigma is turned away along with zero and
        // negative ones; the plane is then left as it was.
        if (plane == nullptr || width <= 0 || height <= 0 || ! (sigma > 0.0f))
            return;
        const BoxPass box (sigma);
        blurColumns (plane, width, height, box, outside);
        // Rows are blurred as the columns of the transposed plane: whole rows at a time vectorise, single
        // running sums along a row do not.
        std::vector<float> turned ((std::size_t) width * (std::size_t) height);
        transpose (plane, turned.data(), width, height);
        // Width and height swap places here because the plane is turned; the second transpose
        // restores the row-major layout.
        blurColumns (turned.data(), height, width, box, outside);
        transpose (turned.data(), plane, height, width);
    }
} // namespace shadows

void drawDropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                     juce::Point<float> offset, ShadowCaching caching)
{
    drawShadow (false, g, path, colour, radius, offset, caching);
}

void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                      juce::Point<float> offset, ShadowCaching caching)
{
    drawShadow (true, g, path, colour, radius, offset, caching);
}

bool ShadowCache::Key::operator== (const Key& o) const
{
    // The hash comes first to reject most mismatches cheaply, and the long shape list last. Equal
    // hashes alone do not count as a match.
    return hash == o.hash && inner == o.inner && subPixelX == o.subPixelX && subPixelY == o.subPixelY
           && argb == o.argb && radius == o.radius && offsetX == o.offsetX && offsetY == o.offsetY
           && scale == o.scale && shape == o.shape;
}

// A linear scan over at most maxEntries entries. A hit is stamped with a new clock value, which
// protects it from early eviction; the pointer holds until the next insert or clear.
const ShadowCache::Rendered* ShadowCache::find (const Key& key)
{
    for (auto& e : entries)
    {
        if (e.key == key)
        {
            e.lastUse = ++useClock;
            return &e.rendered;
        }
    }
    return nullptr;
}

// Does not look for an equal key, so callers try find first, as drawShadow does; otherwise
// duplicates would take up room.
const ShadowCache::Rendered& ShadowCache::insert (Key key, Rendered rendered)
{
    // Four bytes per ARGB pixel, so a 251 x 251 image counts as 252004 bytes. The largest image
    // render allows, 4096 x 4096, comes to exactly maxBytes and fits once the cache is empty.
    const auto size = (std::size_t) rendered.image.getWidth() * (std::size_t) rendered.image.getHeight() * 4;
    // Room first, so the new entry is never the one evicted and references stay valid until the next insert.
    while (! entries.empty() && (entries.size() >= maxEntries || totalBytes + size > maxBytes))
    {
        auto oldest = std::min_element (entries.begin(), entries.end(),
                                        [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        // The size is read from the image, so it must be subtracted before the entry is erased.
        totalBytes -= (std::size_t) oldest->rendered.image.getWidth() * (std::size_t) oldest->rendered.image.getHeight() * 4;
        entries.erase (oldest);
    }
    totalBytes += size;
    entries.push_back ({ std::move (key), std::move (rendered), ++useClock });
    return entries.back().rendered;
}

// The use clock keeps running, since its values matter just relative to each other. Pointers and
// references handed out earlier end here.
void ShadowCache::clear()
{
    entries.clear();
    totalBytes = 0;
}
} // namespace ostrel::theme
