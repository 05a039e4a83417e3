/*
 * Opens call-out boxes in the theme's style. launchCallOut finds the parent for the anchor,
 * converts the target area to its coordinates, creates the box, styles it and then positions it.
 * The look-and-feel object is shared by the boxes and supplies their background, border and corner
 * size.
 */
#include "editor/theme/CallOut.h"

#include "editor/theme/OstrelLookAndFeel.h"
#include "editor/theme/Palette.h"
#include "editor/theme/Shadows.h"
#include "editor/theme/ThemeCaches.h"

#include <algorithm>

namespace ostrel::theme
{
namespace
{
constexpr float arrowSize = 9.0f;
constexpr int fitMargin = 10;
} // namespace

void OstrelCallOutLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path,
                                                        juce::Image&)
{
    // The shadow goes first, so that the fill covers the part of it under the bubble.
    drawDropShadow (g, path, juce::Colour (0xe6000000), 18.0f, { 0.0f, 7.0f });
    g.setColour (popoverBackground);
    g.fillPath (path);
    g.setColour (juce::Colour (0xff34353e));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int OstrelCallOutLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 10;
}

float OstrelCallOutLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 13.0f;
}

OstrelCallOutLookAndFeel& getOstrelCallOutLookAndFeel()
{
    // Kept with the theme's other process-wide objects, so a plug-in whose last instance closed and reopened
    // gets a fresh one after JUCE's shutdown.
    auto& owner = ThemeCaches::getInstance()->callOutLookAndFeel;
    if (owner == nullptr)
        owner = std::make_unique<OstrelCallOutLookAndFeel>();
    return *owner;
}

std::function<void (const ShownCallOut&)>& callOutTestObserver()
{
    static std::function<void (const ShownCallOut&)> observer;
    return observer;
}

juce::CallOutBox* launchCallOut (std::unique_ptr<juce::Component> content, juce::Component* anchor,
                                 juce::Rectangle<int> screenArea)
{
    if (content == nullptr)
        return nullptr;

    auto* parent = findPopupParent (anchor);
    // The box is placed in its parent's coordinates; without a parent it goes on the desktop,
    // where screen coordinates are right as they are.
    const auto area = parent != nullptr ? parent->getLocalArea (nullptr, screenArea) : screenArea;

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, parent);
    // Border and arrow size enter the box's geometry, so both are set before updatePosition below.
    box.setLookAndFeel (&getOstrelCallOutLookAndFeel());
    box.setArrowSize (arrowSize);
    box.setDismissalMouseClicksAreAlwaysConsumed (false);
    if (parent != nullptr)
    {
        // Lays the box out again within the margin: an 800 x 600 parent leaves 780 x 580 from (10,
        // 10). The lower bound of 0 avoids a negative size in a tiny parent.
        box.updatePosition (area, { fitMargin, fitMargin, std::max (parent->getWidth() - 2 * fitMargin, 0),
                                    std::max (parent->getHeight() - 2 * fitMargin, 0) });
        box.toFront (true);
    }

    // Called last, so the observer sees the box styled and placed.
    if (auto& observer = callOutTestObserver())
        observer ({ &box, anchor, parent, screenArea });
    return &box;
}
} // namespace ostrel::theme
