#pragma once

// Small pieces the painter files share; not for callers of the painters.
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace ostrel::theme::painting
{
// 0..1, with anything that is not a number taken as 0.
inline float unit (float v) noexcept
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// A knob value's angle: clockwise from 12 o'clock, -135 degrees at 0 to +135 at 1.
inline float knobAngle (float v) noexcept
{
    return v * 4.712389f - 2.3561945f;
}

// The point at angle a (clockwise from 12 o'clock) and radius r around centre.
inline juce::Point<float> onCircle (juce::Point<float> centre, float r, float a) noexcept
{
    return { centre.x + r * std::sin (a), centre.y - r * std::cos (a) };
}

// Curved joints and rounded ends.
inline juce::PathStrokeType roundedStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// An opaque palette colour at alpha k, scaled by the painter's opacity.
inline juce::Colour at (juce::Colour c, float k, float opacity = 1.0f)
{
    return c.withAlpha (k * opacity);
}

// A colour with an alpha of its own, scaled by the painter's opacity.
inline juce::Colour faded (juce::Colour c, float opacity)
{
    return c.withMultipliedAlpha (opacity);
}

inline juce::ColourGradient vertical (juce::Colour top, juce::Colour bottom, float x, float y0, float y1)
{
    return juce::ColourGradient (top, x, y0, bottom, x, y1, false);
}

// The s x s square centred in bounds, s being the smaller side.
inline juce::Rectangle<float> centredSquare (juce::Rectangle<float> bounds)
{
    const float s = std::min (bounds.getWidth(), bounds.getHeight());
    return juce::Rectangle<float> (s, s).withCentre (bounds.getCentre());
}

inline juce::Rectangle<float> disc (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

inline void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, const juce::PathStrokeType& stroke)
{
    juce::Path p;
    p.startNewSubPath (from);
    p.lineTo (to);
    g.strokePath (p, stroke);
}

// A rectangle with no negative side.
inline juce::Rectangle<float> sized (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}
} // namespace ostrel::theme::painting
