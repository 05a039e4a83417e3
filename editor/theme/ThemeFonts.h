#pragma once

#include <juce_graphics/juce_graphics.h>

// Fonts of the editor. Every text is drawn in DejaVu Sans (Book and Bold), embedded in the product, so it looks
// the same whatever the system has installed; letters the two faces lack draw blank (there is no fallback).
// Write texts with letters beyond ASCII (such as ▾ • ·) through juce::String::fromUTF8.
namespace ostrel::theme
{
// The embedded face of the given height, bold or regular.
juce::Font makeFont (float height, bool bold);

// The one place that knows how fonts are made and measured in the JUCE version we build with: JUCE 8 makes
// fonts from FontOptions, with its own default metrics, and measures text through GlyphArrangement.
namespace fonts
{
    juce::Font fromFace (const juce::Typeface::Ptr& face, float height);
    float textWidth (const juce::Font& font, const juce::String& text);
    // The embedded Book or Bold face; loaded once into the theme's caches.
    juce::Typeface::Ptr embeddedFace (bool bold);
} // namespace fonts
} // namespace ostrel::theme
