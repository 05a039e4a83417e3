#pragma once

#include "editor/theme/ThemeBasics.h"

#include <juce_graphics/juce_graphics.h>

namespace ostrel
{
struct ControlLfo;
struct StemDisplayFrame;
} // namespace ostrel

// The family of control and glyph painters the panels draw with. Each paints into the bounds or at the position
// it is given and leaves the caller's clipping, opacity and resampling quality as they were. Values are 0..1;
// opacity (0..1) scales every colour's alpha; knob angles run clockwise from 12 o'clock over 270 degrees from
// -135. Modulation arguments (0..1, from the control's LFO) show nothing when modMin or modMax is negative.
// Message thread only, inside paint calls.
namespace ostrel::theme
{
// Knob: tick ring (17 ticks, 21 from 64 px), cached body, pointer, and the LFO's range and travel when given.
void drawRotaryKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool active,
                     float opacity = 1.0f, float modMin = -1.0f, float modMax = -1.0f, float modValue = 0.0f);

// drawRotaryKnob without modulation, with a caption and a value line below the bounds.
void drawLabelledKnob (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& label, float value,
                       const juce::String& valueText, bool hovered, bool active, float opacity = 1.0f);

// The knob body of the given diameter (clamped to 24..140) rendered at scale (clamped to 2..6) pixels per
// point, built once per diameter, highlight and scale and kept for the process.
juce::Image getCachedKnobImage (int diameter, bool highlighted, int scale);

void drawVerticalFader (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool active,
                        float opacity = 1.0f, float modMin = -1.0f, float modMax = -1.0f, float modValue = 0.0f);

// Ticks show only when asked and the slider is at least 54 px wide.
void drawLinearSlider (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool active,
                       float opacity, bool showTicks);

void drawCircleButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered);
void drawPowerButton (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool hovered);

// Vertical meter lit from the bottom by level (0..1).
void drawLevelBar (juce::Graphics& g, juce::Rectangle<float> bounds, float level);

void drawPillLabel (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text, bool filled);
void drawRecessedDisplay (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, bool accentOutline,
                          juce::Colour accentColour);

// One loop-region bracket at x from top to bottom: arms to the right for the start, to the left for the end.
void drawRegionBrackets (juce::Graphics& g, float x, float top, float bottom, bool isStart, bool active);

// A control's LFO badge; draws nothing without an LFO.
void drawModulationBadge (juce::Graphics& g, juce::Rectangle<float> bounds, const ControlLfo* lfo,
                          bool widgetHovered, bool badgeHovered, float opacity = 1.0f);

// The LFO wave glyph of shape 0..3 (sine, smooth random, triangle, ramp); any other shape draws nothing.
void drawWaveShapeIcon (juce::Graphics& g, juce::Rectangle<float> bounds, int shape, juce::Colour colour,
                        float strokeThickness);

// How drawGrainMarkers puts a dot down. drawn: three discs, every time. cachedWhenRepeated (at whole pixel scales):
// a dot seen before is a finished image from the theme's caches (by its size, alphas, emphasis, scale and centre
// quantised to 1/32 px), blitted; one seen for the first time is drawn (during playback nearly every dot moves
// and swells from frame to frame, and drawing it costs less than rendering and keeping an image). The two differ
// by anti-aliasing noise only, about what the same discs drawn a few whole pixels apart differ by.
enum class GrainDots
{
    drawn,
    cachedWhenRepeated
};

// The grain dots of one display frame. Take the frame once per paint (StemSlot::getDisplayFrame) and hand it
// here; its dotCount is clamped to the 32 dots it holds.
void drawGrainMarkers (juce::Graphics& g, juce::Rectangle<float> bounds, const StemDisplayFrame& frame, bool emphasised,
                       GrainDots how = GrainDots::drawn);

// A small caption at x 12, 13 px high from y.
void drawSectionCaption (juce::Graphics& g, const juce::String& text, float y);

// The product's logo with its artwork's top-left at (x, y), height high; its name in letters if the embedded
// image cannot be read.
void drawLogo (juce::Graphics& g, float x, float y, float height);

void drawCopyIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, bool highlighted);
void drawDiceIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);
void drawGearIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);
void drawNoteIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);
// An arrow into a tray, or a tick when showTick.
void drawSaveIcon (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, bool showTick);
// A panel with a chevron pointing the way the sidebar would move.
void drawSidebarToggleIcon (juce::Graphics& g, juce::Rectangle<float> bounds, bool collapsed, juce::Colour colour);
} // namespace ostrel::theme
