// Knobs (and their body cache), faders, sliders, round buttons and level bars.
#include "editor/theme/PainterHelpers.h"
#include "editor/theme/Painters.h"
#include "editor/theme/ThemeCaches.h"

namespace ostrel::theme
{
using namespace painting;

namespace
{
    // The same limits clamp requests in getCachedKnobImage, so they also bound how many bodies can
    // be kept: 117 diameters, 5 scales and 2 highlight states.
    constexpr int minKnobDiameter = 24, maxKnobDiameter = 140;
    constexpr int minKnobScale = 2, maxKnobScale = 6;

    // Pixels per point of the context, as a whole oversampling factor for cached bodies.
    int knobScaleFor (juce::Graphics& g)
    {
        // Rounding up keeps the body at least as dense as the screen until the upper limit: 1.25
        // gives 2 and 2.5 gives 3. A non-finite factor becomes 1, which the clamp then lifts to 2.
        const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
        const float whole = std::isfinite (physical) ? std::ceil (physical) : 1.0f;
        return (int) std::clamp (whole, (float) minKnobScale, (float) maxKnobScale);
    }

    // Paints the body back to front into a transparent square, so each disc covers the middle of
    // the one before and leaves a thin ring of it. Sizes are in image pixels: g is the body's
    // diameter, and the margin m0 around it holds the drop shadows. With diameter 60 and scale 2,
    // g is 120, m0 is 44 and the side is 208.
    juce::Image renderKnobBody (int diameter, bool highlighted, int scale)
    {
        const float g = (float) (diameter * scale);
        const float m0 = std::ceil (0.36f * g);
        const int side = (int) std::ceil (2.0f * m0 + g);
        juce::Image image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
        juce::Graphics gi (image);

        const juce::Point<float> o { (float) side / 2.0f, (float) side / 2.0f };
        // u is half a point in image pixels, so line widths given in u keep their thickness in
        // points at any scale.
        const float R = g / 2.0f, u = (float) scale / 2.0f;

        juce::Path body;
        body.addEllipse (disc (o, R));
        // The wide shadow sets the margin: for g = 120 its radius of 26 and offset of 13 add up to
        // 39, inside the 44 available. Raising either factor means raising the 0.36 as well.
        drawDropShadow (gi, body, juce::Colour (0xd0000000), (float) std::lround (0.22f * g),
                        { 0.0f, (float) std::lround (0.11f * g) }, ShadowCaching::uncached);
        drawDropShadow (gi, body, juce::Colour (0x90000000), (float) std::lround (0.06f * g),
                        { 0.0f, (float) std::lround (0.03f * g) }, ShadowCaching::uncached);

        // Rim and body with its faint ring.
        gi.setColour (juce::Colour (0xf208080a));
        gi.fillEllipse (disc (o, R + 2.2f * u));
        gi.setGradientFill (vertical (juce::Colour (highlighted ? 0xff28292fu : 0xff222328u), juce::Colour (0xff0e0e12), o.x, o.y - R, o.y + R));
        gi.fillEllipse (disc (o, R));
        gi.setColour (juce::Colour (0x24ffffff));
        // A stroke straddles its path, so the radius is pulled in by more than half the line
        // width: the ring spans R - 1.45u to R - 0.15u and stays on the body.
        gi.drawEllipse (disc (o, R - 0.8f * u), 1.3f * u);

        // Cap in its well, lit from the upper left.
        const float F = 0.8f * R;
        gi.setColour (juce::Colour (0xe8070709));
        gi.fillEllipse (disc (o, F + 1.2f * u));
        // The gradient axis leans from upper left to lower right, unlike the straight vertical
        // ones around it, and this is what gives the cap its slanted light.
        gi.setGradientFill (juce::ColourGradient (juce::Colour (highlighted ? 0xff34353du : 0xff2c2d34u), o.x - 0.25f * F, o.y - F,
                                                  juce::Colour (0xff141418), o.x + 0.25f * F, o.y + F, false));
        gi.fillEllipse (disc (o, F));
        gi.setGradientFill (vertical (juce::Colour (highlighted ? 0x55ffffffu : 0x3dffffffu), juce::Colour (0x06ffffff), o.x, o.y - F, o.y + F));
        gi.drawEllipse (disc (o, F - 0.9f * u), 1.6f * u);

        // Sunken centre.
        const float C = 0.5f * R;
        gi.setColour (juce::Colour (0xd808080b));
        gi.fillEllipse (disc (o, C + 1.2f * u));
        // Dark at the top and lighter below, the reverse of the cap's gradient, so the disc reads
        // as a hollow.
        gi.setGradientFill (vertical (juce::Colour (0xff101014), juce::Colour (highlighted ? 0xff282930u : 0xff23242au), o.x, o.y - C, o.y + C));
        gi.fillEllipse (disc (o, C));
        juce::Path centre;
        centre.addEllipse (disc (o, C));
        // The floor of 4u is two points. It matters only below diameter 25, where 8 % of the
        // diameter is less than that.
        drawInnerShadow (gi, centre, juce::Colour (0x98000000), std::trunc (std::max (0.08f * g, 4.0f * u)),
                         { 0.0f, (float) std::lround (0.035f * g) }, ShadowCaching::uncached);
        gi.setGradientFill (vertical (juce::Colour (0x2affffff), juce::Colour (0x00ffffff), o.x, o.y - C, o.y + C));
        gi.drawEllipse (disc (o, C - 0.6f * u), 1.2f * u);
        return image;
    }
} // namespace

// Returns a juce::Image by value, which is a counted handle: the caller shares the cached pixels
// and must not paint into them. A miss renders the body at once, so the first paint at a new size,
// state or scale costs more than the later ones.
juce::Image getCachedKnobImage (int diameter, bool highlighted, int scale)
{
    // Clamping comes before the key is built, so all out-of-range requests share the entry of the
    // nearest limit. The returned image can therefore be smaller or larger than asked for.
    diameter = std::clamp (diameter, minKnobDiameter, maxKnobDiameter);
    scale = std::clamp (scale, minKnobScale, maxKnobScale);
    // Scale and highlight take at most 6 * 2 + 1 = 13, below the 16 that separates diameters, so
    // no two combinations collide. Diameter 60 at scale 2, highlighted, gives 965. A scale limit
    // above 7 would need a larger multiplier.
    const int key = diameter * 16 + scale * 2 + (highlighted ? 1 : 0);

    auto& knobs = ThemeCaches::getInstance()->knobImages;
    if (auto found = knobs.find (key); found != knobs.end())
        return found->second;
    return knobs.emplace (key, renderKnobBody (diameter, highlighted, scale)).first->second;
}

// Works outwards from the shorter side of the bounds and paints the ring and modulation before the
// body and pointer. A negative modMin or modMax means there is no modulation to show.
void drawRotaryKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool active,
                     float opacity, float modMin, float modMax, float modValue)
{
    const float v = unit (value);
    const float s = std::min (bounds.getWidth(), bounds.getHeight());
    const auto c = bounds.getCentre();
    // The radii nest: the body ends at 0.36 s, ticks start at about 0.403 s and end at 0.435 s or
    // 0.475 s, which keeps them inside the bounds. Changing one factor alone can push the ticks
    // under the body.
    const float D = 0.72f * s, rIn = 0.56f * D, rMajor = 0.475f * s, rMinor = 0.435f * s;

    // Tick ring, in four paths by colour and weight.
    const bool fine = s >= 64.0f;
    // Both layouts put five major ticks on the quarters of the range: 0, 5, 10, 15, 20 of 21, or
    // 0, 4, 8, 12, 16 of 17. The spacing must divide the count less one, or the last tick would
    // not be major.
    const int ticks = fine ? 21 : 17, majorEvery = fine ? 5 : 4;
    juce::Path litMajor, litMinor, unlitMajor, unlitMinor;
    for (int i = 0; i < ticks; ++i)
    {
        const float position = (float) i / (float) (ticks - 1);
        const bool major = i % majorEvery == 0;
        // The small allowance lights a tick that the value reaches but for rounding. The second
        // test keeps the ring dark at zero, where the first tick would otherwise count as reached.
        // At 0.5 with 17 ticks, ticks 0 to 8 are lit.
        const bool lit = v + 0.004f >= position && v > 0.003f;
        auto& path = major ? (lit ? litMajor : unlitMajor) : (lit ? litMinor : unlitMinor);
        const float a = knobAngle (position);
        path.startNewSubPath (onCircle (c, rIn, a));
        path.lineTo (onCircle (c, major ? rMajor : rMinor, a));
    }
    const std::pair<const juce::Path*, std::pair<juce::uint32, float>> tickKinds[] {
        { &unlitMinor, { 0xff474952u, 0.9f } }, { &unlitMajor, { 0xff727580u, 1.25f } },
        { &litMinor, { 0xffb8bbc4u, 0.9f } }, { &litMajor, { 0xfff2f3f7u, 1.25f } },
    };
    for (const auto& [path, look] : tickKinds)
    {
        // At zero both lit paths are empty, and at full value both unlit ones are.
        if (path->isEmpty())
            continue;
        g.setColour (at (juce::Colour (look.first), 1.0f, opacity));
        g.strokePath (*path, juce::PathStrokeType (look.second));
    }

    // The top dot and the dead zone at 6 o'clock.
    g.setColour (at (juce::Colour (0xff686b75), 0.85f, opacity));
    g.fillEllipse (c.x - 0.8f, c.y - 0.475f * s - 3.2f, 1.6f, 1.6f);
    strokeLine (g, { c.x, c.y + rIn + 0.5f }, { c.x, c.y + rMinor - 0.5f }, juce::PathStrokeType (1.0f));

    // Either end being negative switches the whole overlay off, and so does NaN, which fails both
    // comparisons. modValue takes no part in this test.
    if (modMin >= 0.0f && modMax >= 0.0f)
    {
        const float lo = unit (modMin), hi = unit (modMax), now = unit (modValue);
        // Midway between the ticks' inner end and the minor ticks' outer end, so the arcs run
        // across the ticks and clear of the body.
        const float rm = (rMinor + rIn) / 2.0f;
        juce::Path range;
        range.addCentredArc (c.x, c.y, rm, rm, 0.0f, knobAngle (lo), knobAngle (hi), true);
        g.setColour (at (textPrimary, 0.22f, opacity));
        g.strokePath (range, roundedStroke (2.6f));

        juce::Path travel;
        // Ordering the ends lets the arc join the set value to the modulated one whichever is
        // larger: from 0.4 to 0.6 both when modulation raises 0.4 and when it lowers 0.6.
        travel.addCentredArc (c.x, c.y, rm, rm, 0.0f, knobAngle (std::min (v, now)), knobAngle (std::max (v, now)), true);
        g.setColour (at (textPrimary, 0.85f, opacity));
        g.strokePath (travel, roundedStroke (1.7f));

        const auto dot = onCircle (c, rm, knobAngle (now));
        g.setColour (at (juce::Colours::white, 0.28f, opacity));
        g.fillEllipse (disc (dot, 4.2f));
        g.setColour (at (juce::Colours::white, 1.0f, opacity));
        g.fillEllipse (disc (dot, 1.9f));
    }

    // The body, from the cache, drawn at its own size in points.
    const int scale = knobScaleFor (g);
    // The scale already lies within the limits getCachedKnobImage applies, so it comes back
    // unchanged, and the division by it below relies on that. The diameter may be rounded or
    // clamped.
    const auto body = getCachedKnobImage ((int) std::lround (D), hovered || active, scale);
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (unit (opacity));
        // Taken from the image and not from D, since it includes the shadow margin and any
        // clamping of the diameter.
        const float side = (float) body.getWidth() / (float) scale;
        // Scaling must come first, so that the translation is in points. The margin is equal on
        // all sides, so centring the image also centres the body.
        g.drawImageTransformed (body, juce::AffineTransform::scale (1.0f / (float) scale)
                                          .translated (c.x - side / 2.0f, c.y - side / 2.0f));
    }

    // Pointer, with a glow while hovered or held.
    const float a = knobAngle (v);
    // The pointer lies on the cap, between the hollow's edge at 0.25 D and the cap's edge at 0.4
    // D. These factors follow the 0.5 and 0.8 of R in renderKnobBody and must move with them.
    const auto from = onCircle (c, 0.27f * D, a), to = onCircle (c, 0.39f * D, a);
    if (hovered || active)
    {
        // The wide translucent stroke goes first, so the sharp pointer below lands on top of it.
        g.setColour (at (juce::Colours::white, 0.28f, opacity));
        strokeLine (g, from, to, roundedStroke (3.6f));
    }
    g.setColour (at (active ? juce::Colours::white : juce::Colour (0xffe8e9ee), 1.0f, opacity));
    strokeLine (g, from, to, roundedStroke (1.7f));
}

void drawVerticalFader (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool active,
                        float opacity, float modMin, float modMax, float modValue)
{
    const float v = unit (value);
    // Eight points are kept free at either end, enough for half the thumb's height of 13.5 at the
    // extremes.
    const float top = bounds.getY() + 8.0f, b = bounds.getBottom() - 8.0f;
    const float t = std::max (b - top, 10.0f);
    // Screen y grows downwards, so the value is taken off the bottom: with b = 108 and t = 100, a
    // value of 0.25 puts the thumb's centre at 83.
    const float ty = b - v * t, cx = bounds.getCentreX();

    // Ticks either side, long at the ends and the middle.
    juce::Path lit, unlit;
    for (int i = 0; i <= 10; ++i)
    {
        const float yi = (float) std::lround (b - t * (float) i / 10.0f);
        const float length = (i == 0 || i == 5 || i == 10) ? 5.2f : 3.2f;
        // The allowance of 0.01 absorbs rounding. Unlike the knob's ring, the lowest tick is lit
        // even at zero.
        auto& path = (float) i / 10.0f <= v + 0.01f ? lit : unlit;
        path.startNewSubPath (cx - 5.5f - length, yi);
        path.lineTo (cx - 5.5f, yi);
        path.startNewSubPath (cx + 5.5f, yi);
        path.lineTo (cx + 5.5f + length, yi);
    }
    g.setColour (at (juce::Colour (0xff43454e), 1.0f, opacity));
    g.strokePath (unlit, juce::PathStrokeType (1.0f));
    g.setColour (at (juce::Colour (0xff9ea1ac), 1.0f, opacity));
    g.strokePath (lit, juce::PathStrokeType (1.0f));

    // Track.
    g.setColour (faded (juce::Colour (0x18ffffff), opacity));
    // Drawn 0.6 points low and before the track, whose fill then covers all but a thin light line
    // along the lower edge.
    g.drawRoundedRectangle ({ cx - 2.6f, top - 4.0f + 0.6f, 5.2f, t + 8.0f }, 2.6f, 0.8f);
    g.setColour (at (juce::Colour (0xff08080b), 1.0f, opacity));
    g.fillRoundedRectangle ({ cx - 2.6f, top - 4.0f, 5.2f, t + 8.0f }, 2.6f);

    if (b - ty > 1.5f)
    {
        g.setColour (at (juce::Colour (0xffb8bbc6), 0.55f, opacity));
        g.fillRoundedRectangle ({ cx - 0.9f, ty, 1.8f, b - ty }, 0.9f);
    }

    if (modMin >= 0.0f && modMax >= 0.0f)
    {
        const float y0 = b - t * unit (modMax), y1 = b - t * unit (modMin);
        // The ends may arrive in either order, and a range of zero width still shows as a bar two
        // points high.
        const float barTop = std::min (y0, y1), barHeight = std::max (std::abs (y1 - y0), 2.0f);
        g.setColour (at (textPrimary, 0.25f, opacity));
        g.fillRoundedRectangle ({ cx - 2.2f, barTop, 4.4f, barHeight }, 2.0f);
        g.setColour (at (juce::Colours::white, 1.0f, opacity));
        g.fillEllipse (disc ({ cx, b - t * unit (modValue) }, 2.8f));
    }

    // Thumb.
    const bool lifted = hovered || active;
    // The thumb is at most 26 points wide and shrinks with narrow bounds; the floor stops the
    // width from going negative.
    const float N = std::max (std::min (bounds.getWidth() - 2.0f, 26.0f), 0.0f);
    const juce::Rectangle<float> thumb { cx - N / 2.0f, ty - 6.75f, N, 13.5f };
    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, 3.2f);
    drawDropShadow (g, thumbPath, faded (juce::Colour (0xd8000000), opacity), 7.0f, { 0.0f, 4.0f });
    drawDropShadow (g, thumbPath, faded (juce::Colour (0x90000000), opacity), 2.0f, { 0.0f, 1.0f });
    auto fill = vertical (at (juce::Colour (lifted ? 0xff3a3c44u : 0xff303138u), 1.0f, opacity),
                          at (juce::Colour (0xff15161a), 1.0f, opacity), cx, thumb.getY(), thumb.getBottom());
    fill.addColour (0.48, at (juce::Colour (0xff23242a), 1.0f, opacity));
    g.setGradientFill (fill);
    g.fillPath (thumbPath);
    g.setColour (faded (juce::Colour (lifted ? 0x45ffffffu : 0x28ffffffu), opacity));
    g.drawRoundedRectangle (sized (thumb.getX() + 0.4f, thumb.getY() + 0.4f, N - 0.8f, 12.7f), 3.2f, 0.85f);
    g.setColour (at (juce::Colours::white, active ? 1.0f : 0.9f, opacity));
    // Centred on ty, so this bright line marks the exact value on the thumb.
    g.fillRoundedRectangle (sized (cx - N / 2.0f + 2.2f, ty - 0.8f, N - 4.4f, 1.6f), 0.6f);
}

void drawLinearSlider (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool active,
                       float opacity, bool showTicks)
{
    const float v = unit (value);
    const float x = bounds.getX(), w = bounds.getWidth(), cy = bounds.getCentreY();

    // Nine ticks in less than 54 points would stand closer than 6.75 points apart, so narrow
    // sliders go without.
    if (showTicks && w >= 54.0f)
    {
        juce::Path ticks;
        for (int i = 0; i <= 8; ++i)
        {
            const float xi = (float) std::lround (x + w * (float) i / 8.0f);
            const float length = (i == 0 || i == 4 || i == 8) ? 2.6f : 1.5f;
            ticks.startNewSubPath (xi, cy - 5.0f - length);
            ticks.lineTo (xi, cy - 5.0f);
            ticks.startNewSubPath (xi, cy + 5.0f);
            ticks.lineTo (xi, cy + 5.0f + length);
        }
        g.setColour (at (juce::Colour (0xff454750), 0.85f, opacity));
        g.strokePath (ticks, juce::PathStrokeType (1.0f));
    }

    const juce::Rectangle<float> track { x, cy - 2.4f, std::max (w, 0.0f), 4.8f };
    g.setColour (at (juce::Colour (0xff09090c), 1.0f, opacity));
    g.fillRoundedRectangle (track, 2.4f);
    g.setColour (at (juce::Colour (0xff282930), 1.0f, opacity));
    g.drawRoundedRectangle (track, 2.4f, 0.8f);

    const float fw = w * v;
    if (fw > 1.5f)
    {
        g.setColour (at (juce::Colour (0xffd4d6df), 0.75f, opacity));
        g.fillRoundedRectangle ({ x + 1.0f, cy - 1.0f, std::max (fw - 1.0f, 1.5f), 2.0f }, 1.0f);
    }

    const bool lifted = hovered || active;
    // The thumb is centred on the end of the fill, so at 0 and 1 it overhangs the bounds by 5.25
    // points. The caller has to leave that room at the sides.
    const float tx = x + fw - 5.25f, ty = cy - 7.75f;
    g.setColour (at (juce::Colours::black, 0.75f, opacity));
    // A plain dark plate stands in for a blurred shadow: it shows 0.6 points at each side and 2.4
    // below the thumb.
    g.fillRoundedRectangle ({ tx - 0.6f, ty + 1.2f, 11.7f, 16.7f }, 2.8f);
    g.setGradientFill (vertical (at (juce::Colour (lifted ? 0xff3c3e46u : 0xff303138u), 1.0f, opacity),
                                 at (juce::Colour (0xff17181c), 1.0f, opacity), tx, ty, ty + 15.5f));
    g.fillRoundedRectangle ({ tx, ty, 10.5f, 15.5f }, 2.6f);
    g.setColour (faded (juce::Colour (lifted ? 0x48ffffffu : 0x2affffffu), opacity));
    g.drawRoundedRectangle ({ tx + 0.4f, ty + 0.4f, 9.7f, 14.7f }, 2.6f, 0.85f);
    g.setColour (at (juce::Colours::white, 0.92f, opacity));
    g.fillRoundedRectangle ({ x + fw - 0.75f, ty + 2.4f, 1.5f, 10.7f }, 0.75f);
}

void drawCircleButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered)
{
    const auto sq = centredSquare (bounds);
    const float x0 = sq.getX(), y0 = sq.getY(), d = sq.getWidth();

    g.setColour (juce::Colour (0x16ffffff));
    // This ring sits 0.7 points lower than the dark disc painted next, so only its lower edge
    // stays visible, as a light rim.
    g.drawEllipse ({ x0 - 1.2f, y0 - 0.5f, d + 2.4f, d + 2.4f }, 0.8f);
    g.setColour (juce::Colour (0xee08080b));
    g.fillEllipse ({ x0 - 1.2f, y0 - 1.2f, d + 2.4f, d + 2.4f });
    g.setGradientFill (vertical (juce::Colour (hovered ? 0xff2f3037u : 0xff26272du), juce::Colour (0xff121216), x0, y0, y0 + d));
    g.fillEllipse (sq);
    const auto inner = sq.reduced (0.11f * d);
    g.setGradientFill (vertical (juce::Colour (0xff111115), juce::Colour (hovered ? 0xff23242au : 0xff1d1e23u), x0,
                                 inner.getY(), inner.getBottom()));
    g.fillEllipse (inner);
    g.setColour (juce::Colour (on ? 0x2effffffu : 0x16ffffffu));
    g.drawEllipse (sized (x0 + 0.5f, y0 + 0.5f, d - 1.0f, d - 1.0f), 0.8f);
}

void drawPowerButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered)
{
    const float d = std::max (std::min ({ bounds.getWidth(), bounds.getHeight(), 24.0f }), 0.0f);
    const auto c = bounds.getCentre();
    drawCircleButton (g, juce::Rectangle<float> (d, d).withCentre (c), on, hovered);

    // A ring open at the top, with the stem through the gap.
    const float r = 0.23f * d;
    juce::Path glyph;
    // JUCE measures these angles clockwise from 12 o'clock. The arc runs from 43.2 to 316.8
    // degrees, leaving a gap of 86.4 degrees centred on the top.
    glyph.addCentredArc (c.x, c.y + 0.4f, r, r, 0.0f, 0.7539822f, 5.5292034f, true);
    glyph.startNewSubPath (c.x, c.y - r - 1.1f);
    glyph.lineTo (c.x, c.y - 0.1f);
    if (on)
    {
        g.setColour (at (juce::Colours::white, 0.28f));
        g.strokePath (glyph, roundedStroke (3.6f));
        g.setColour (juce::Colours::white);
        g.strokePath (glyph, roundedStroke (1.45f));
    }
    else
    {
        g.setColour (hovered ? textSecondary : textDim);
        g.strokePath (glyph, roundedStroke (1.35f));
    }
}

void drawLevelBar (juce::Graphics& g, juce::Rectangle<float> bounds, float level)
{
    const float w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (juce::Colour (0xff0a0a0d));
    g.fillRoundedRectangle (bounds, w / 2.0f);

    const float c = unit (level);
    if (c > 0.015f)
    {
        const auto inner = sized (bounds.getX() + 1.6f, bounds.getY() + 1.6f, w - 3.2f, h - 3.2f);
        // withTop keeps the bottom edge in place, so the fill grows upwards: with an inner height
        // of 100 and a level of 0.25, the lowest 25 points are lit.
        const float litHeight = inner.getHeight() * c;
        g.setColour (juce::Colour (0xfff2f2f6));
        g.fillRoundedRectangle (inner.withTop (inner.getBottom() - litHeight), inner.getWidth() / 2.0f);
    }

    g.setColour (juce::Colour (0xff7e808a));
    g.drawRoundedRectangle (sized (bounds.getX() + 0.4f, bounds.getY() + 0.4f, w - 0.8f, h - 0.8f), w / 2.0f, 0.95f);
}
} // namespace ostrel::theme
