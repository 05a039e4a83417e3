#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace ostrel
{
// A rectangle with x, y, width and height each rounded to whole pixels, halves away from zero.
inline juce::Rectangle<int> toWholePixels (juce::Rectangle<float> r)
{
    return { (int) std::lround (r.getX()), (int) std::lround (r.getY()), (int) std::lround (r.getWidth()),
             (int) std::lround (r.getHeight()) };
}

// A control's rectangle as the screen area a menu or popover is anchored at: x, y, width and height each rounded
// to whole pixels (halves away from zero), then converted from the component's coordinates to the screen's.
inline juce::Rectangle<int> toScreenArea (const juce::Component& component, juce::Rectangle<float> local)
{
    return component.localAreaToGlobal (toWholePixels (local));
}
} // namespace ostrel
