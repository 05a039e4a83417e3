#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace ostrel
{
// A control's rectangle as the screen area a menu or popover is anchored at: x, y, width and height each rounded
// to whole pixels (halves away from zero), then converted from the component's coordinates to the screen's.
inline juce::Rectangle<int> toScreenArea (const juce::Component& component, juce::Rectangle<float> local)
{
    const juce::Rectangle<int> rounded ((int) std::lround (local.getX()), (int) std::lround (local.getY()),
                                        (int) std::lround (local.getWidth()), (int) std::lround (local.getHeight()));
    return component.localAreaToGlobal (rounded);
}
} // namespace ostrel
