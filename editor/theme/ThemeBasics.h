#pragma once

#include "editor/theme/Palette.h"
#include "editor/theme/Shadows.h"
#include "editor/theme/ThemeFonts.h"

#include <juce_graphics/juce_graphics.h>

// The base of the editor's look: palette, fonts, the surface noise and the two painters most panels use.
// Message thread only, inside paint calls.
namespace ostrel::theme
{
// A fixed 128 x 128 speckle of faint black and white pixels, the same on every run. Tile it anchored at (0, 0)
// at an opacity of your own.
const juce::Image& getNoiseTexture();

// Tiles the noise over a shape at the given opacity, anchored at (0, 0): exactly what a tiled image fill of the
// texture draws. Its pixels are so faint (alpha 1 of 255) that at the opacities panels use (about 0.2) 8-bit
// blending changes no pixel at all; then the fill, a good part of a panel's paint, is skipped.
void fillNoise (juce::Graphics& g, const juce::Path& shape, float opacity);
void fillNoise (juce::Graphics& g, juce::Rectangle<float> area, float opacity);

// A card or panel face: two soft drop shadows, a vertical gradient (darker when not emphasized), the noise,
// a dark outline and a faint top highlight.
void drawRaisedPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool emphasized);

// A button body (callers draw its text or glyph). On, it is tinted towards tint; textPrimary and textBright
// count as no tint of their own and give the accent.
void drawGradientButton (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool highlighted, juce::Colour tint,
                         float corner);
} // namespace ostrel::theme
