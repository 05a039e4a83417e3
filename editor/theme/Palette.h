#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours (ARGB), fixed for the whole run.
namespace ostrel::theme
{
inline const juce::Colour windowBackground { 0xff1b1b1e };
inline const juce::Colour rackBackground { 0xff141417 };
inline const juce::Colour popoverBackground { 0xff1e1e22 };
inline const juce::Colour panelGradientTop { 0xff222227 };
inline const juce::Colour panelGradientBottom { 0xff19191d };
inline const juce::Colour menuHighlight { 0xff28282e };
inline const juce::Colour dialogOutline { 0xff383940 };
inline const juce::Colour divider { 0xff292a30 };
inline const juce::Colour textPrimary { 0xfff3f3f6 };
inline const juce::Colour textSecondary { 0xffd2d3da };
inline const juce::Colour textMuted { 0xff8a8c95 };
inline const juce::Colour textDim { 0xff52545d };
// A near-white that the gradient button treats as a neutral tint, like textPrimary.
inline const juce::Colour textBright { 0xffededfa };
inline const juce::Colour buttonOn { 0xff222732 };
inline const juce::Colour accentLight { 0xff76a6f5 };
inline const juce::Colour accent { 0xff4d82e0 };
inline const juce::Colour alertRed { 0xffe54854 };
inline const juce::Colour midiAccent { 0xff8b74ff };
inline const juce::Colour midiMapped { 0xff4deeea };
inline const juce::Colour midiLearning { 0xffb8a9ff };
} // namespace ostrel::theme
