#pragma once

#include "editor/theme/GrainDotCache.h"
#include "editor/theme/Shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace ostrel::theme
{
class OstrelCallOutLookAndFeel;

// Everything the theme builds once and keeps for the process: the noise texture, knob bodies, shadow images, grain
// dots, the embedded faces, the decoded logo and the call-out look-and-feel. One object, deleted with JUCE's other
// DeletedAtShutdown objects; a plug-in reaches that shutdown each time its last instance closes while the
// library stays loaded, so the singleton is re-created (empty) when a later instance paints again. Message
// thread only.
class ThemeCaches : private juce::DeletedAtShutdown
{
public:
    ThemeCaches();
    ~ThemeCaches() override;

    juce::Image noiseTexture;
    int noiseMaxAlpha = 0;
    // Knob bodies by key (diameter x 16 + scale x 2 + highlighted); bounded by the clamped diameters and scales.
    std::map<int, juce::Image> knobImages;
    ShadowCache shadows;
    // Finished grain dots (bounded, least recently used first out).
    GrainDotCache grainDots;
    juce::Typeface::Ptr regularFace, boldFace;
    // Empty until first drawn; holds an invalid image when the embedded logo cannot be decoded.
    std::optional<juce::Image> logo;
    // The logo reduced to the physical sizes it is drawn at (a few at most).
    std::map<std::pair<int, int>, juce::Image> logoSizes;
    // Shared by every call-out box; made on first use.
    std::unique_ptr<OstrelCallOutLookAndFeel> callOutLookAndFeel;

    JUCE_DECLARE_SINGLETON (ThemeCaches, false)
    JUCE_DECLARE_NON_COPYABLE (ThemeCaches)
};
} // namespace ostrel::theme
