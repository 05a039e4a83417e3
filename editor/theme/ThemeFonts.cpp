/*
 * Builds fonts from typefaces embedded as binary data. makeFont gets a face from embeddedFace,
 * which creates it on first request and keeps it in ThemeCaches, and fromFace then applies the
 * height. The calls that differ between JUCE versions sit in fromFace and textWidth, so other code
 * need not test the version.
 */
#include "editor/theme/ThemeFonts.h"

#include "editor/theme/ThemeCaches.h"

#include "OstrelResources.h"

namespace ostrel::theme
{
namespace fonts
{
    juce::Font fromFace (const juce::Typeface::Ptr& face, float height)
    {
#if JUCE_MAJOR_VERSION >= 8
        // Legacy metrics keep heights meaning what they mean in JUCE 7, where the layout was measured.
        return juce::Font (juce::FontOptions (face).withHeight (height).withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
        return juce::Font (face).withHeight (height);
#endif
    }

    float textWidth (const juce::Font& font, const juce::String& text)
    {
#if JUCE_MAJOR_VERSION >= 8
        return juce::GlyphArrangement::getStringWidth (font, text);
#else
        return font.getStringWidthFloat (text);
#endif
    }

    juce::Typeface::Ptr embeddedFace (bool bold)
    {
        auto& caches = *ThemeCaches::getInstance();
        // A reference to the cache slot, so the assignment below stores the new face for later
        // calls.
        auto& face = bold ? caches.boldFace : caches.regularFace;
        // A face that failed to load stays null, so the next call tries again; makeFont handles
        // the null by falling through to the system font.
        if (face == nullptr)
        {
            face = bold ? juce::Typeface::createSystemTypefaceFor (OstrelResources::DejaVuSansBold_ttf,
                                                                    (size_t) OstrelResources::DejaVuSansBold_ttfSize)
                        : juce::Typeface::createSystemTypefaceFor (OstrelResources::DejaVuSans_ttf,
                                                                    (size_t) OstrelResources::DejaVuSans_ttfSize);
            jassert (face != nullptr);
        }
        return face;
    }
} // namespace fonts

juce::Font makeFont (float height, bool bold)
{
    if (auto face = fonts::embeddedFace (bold))
        return fonts::fromFace (face, height);
    // Only if the embedded data could not be read: the system's default sans.
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace ostrel::theme
