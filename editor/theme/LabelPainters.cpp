// Labelled knobs, pills, recessed displays, captions and modulation badges.
#include "editor/theme/PainterHelpers.h"
#include "editor/theme/Painters.h"

#include "engine/ControlLfo.h"

#include <optional>

namespace ostrel::theme
{
using namespace painting;

// The two text rows lie outside bounds: 72 px wide, centred on the knob, 13 px high each, starting
// 1 px and 14 px below it. With a bottom edge at 100 the caption covers 101 to 114 and the value
// 114 to 127, so callers must keep 27 px free underneath.
void drawLabelledKnob (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& label, float value,
                       const juce::String& valueText, bool hovered, bool active, float opacity)
{
    drawRotaryKnob (g, bounds, value, hovered, active, opacity);

    const bool lit = hovered || active;
    const int cx = (int) bounds.getCentreX(), bottom = (int) bounds.getBottom();
    g.setColour (at (lit ? textPrimary : textMuted, 1.0f, opacity));
    g.setFont (makeFont (8.8f, false).withExtraKerningFactor (0.14f));
    g.drawText (label, juce::Rectangle<int> (cx - 36, bottom + 1, 72, 13), juce::Justification::centred);

    g.setColour (at (lit ? juce::Colours::white : textSecondary, 1.0f, opacity));
    g.setFont (makeFont (9.8f, active));
    g.drawText (valueText, juce::Rectangle<int> (cx - 36, bottom + 14, 72, 13), juce::Justification::centred);
}

void drawPillLabel (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text, bool filled)
{
    if (filled)
    {
        g.setColour (juce::Colour (0xff2b2c34));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    // Without the fill the text drops to the dim colour, so the filled pill is also the brighter
    // one.
    g.setColour (filled ? textPrimary : textDim);
    g.setFont (makeFont (10.0f, true));
    // The last argument turns ellipses off: text wider than the pill is cut short without dots.
    g.drawText (text, bounds, juce::Justification::centred, false);
}

void drawRecessedDisplay (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, bool accentOutline,
                          juce::Colour accentColour)
{
    juce::Path well;
    well.addRoundedRectangle (bounds, cornerRadius);

    g.setColour (juce::Colour (0x18ffffff));
    // Painted before the well, which then covers all of this light line but the sliver 0.7 px
    // below the bottom edge. Drawn later, it would cross the well.
    g.drawRoundedRectangle (bounds.translated (0.0f, 0.7f), cornerRadius, 0.8f);
    g.setGradientFill (vertical (juce::Colour (0xff0a0a0d), juce::Colour (0xff111115), bounds.getX(), bounds.getY(), bounds.getBottom()));
    g.fillPath (well);
    // Small displays skip the inner shadow, and the test is strict: at exactly 26 px wide there is
    // none.
    if (bounds.getWidth() > 26.0f && bounds.getHeight() > 16.0f)
        drawInnerShadow (g, well, juce::Colour (0xc8000000), 6.0f, { 0.0f, 2.0f });
    g.setColour (accentOutline ? accentColour.withAlpha (0.45f) : juce::Colour (0xff282930));
    // The half-pixel inset keeps the 0.85 px stroke inside bounds, as only 0.425 px falls on
    // either side of its path.
    g.drawRoundedRectangle (sized (bounds.getX() + 0.5f, bounds.getY() + 0.5f, bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f),
                            cornerRadius, 0.85f);
}

void drawSectionCaption (juce::Graphics& g, const juce::String& text, float y)
{
    g.setColour (textMuted);
    g.setFont (makeFont (8.4f, false).withExtraKerningFactor (0.14f));
    g.drawText (text, juce::Rectangle<float> (12.0f, y, 200.0f, 13.0f), juce::Justification::centredLeft);
}

void drawModulationBadge (juce::Graphics& g, juce::Rectangle<float> bounds, const ControlLfo* lfo, bool widgetHovered,
                          bool badgeHovered, float opacity)
{
    if (lfo == nullptr)
        return;

    struct Look
    {
        std::optional<juce::Colour> background, outline;
        float insetX, insetY;
        juce::Colour icon;
        float stroke;
    };
    // Read once, so the look and the shape below agree even if the flag changes during the paint.
    const bool enabled = lfo->enabled.load (std::memory_order_relaxed);
    // The first match wins: an enabled LFO looks the same hovered or not, and hovering the badge
    // outranks hovering its widget. Empty optionals leave out the box and its outline.
    const Look look = enabled        ? Look { juce::Colour (0xff212227).interpolatedWith (accent, 0.16f), accent.withAlpha (0.25f),
                                              3.0f, 2.8f, textPrimary, 1.35f }
                      : badgeHovered  ? Look { juce::Colour (0xff25262c), textMuted.withAlpha (0.45f), 3.2f, 3.0f, textPrimary, 1.25f }
                      : widgetHovered ? Look { {}, {}, 3.4f, 3.2f, textMuted.withAlpha (0.85f), 1.2f }
                                      : Look { {}, {}, 3.6f, 3.4f, textDim.withAlpha (0.55f), 1.1f };
    // The icon painter draws nothing for a shape outside 0..3, so a stored 7 is shown as 3. A
    // disabled LFO shows shape 0 whatever it has stored.
    const int shape = enabled ? std::clamp (lfo->shape.load (std::memory_order_relaxed), 0, 3) : 0;

    if (look.background)
    {
        g.setColour (faded (*look.background, opacity));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    if (look.outline)
    {
        g.setColour (faded (*look.outline, opacity));
        g.drawRoundedRectangle (bounds.reduced (0.4f), 4.0f, 0.8f);
    }
    // Smaller insets make the glyph grow with emphasis: in a 20 x 16 badge it gets 12.8 x 9.2 px
    // when idle and 14 x 10.4 px when enabled.
    drawWaveShapeIcon (g, bounds.reduced (look.insetX, look.insetY), shape, faded (look.icon, opacity), look.stroke);
}
} // namespace ostrel::theme
