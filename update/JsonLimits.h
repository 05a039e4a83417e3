#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
// JSON from files and the network, read defensively. JUCE's parser recurses once per nesting level, so a text
// of many thousand "[" would exhaust a thread's stack: deeper texts are refused before they are parsed.

// The parsed value, or a void one when the text is not JSON or nests deeper than maxDepth arrays and objects.
juce::var parseJsonWithDepthLimit (const juce::String& text, int maxDepth);

// A JSON value as text: strings, numbers and booleans as JUCE writes them; anything else (objects, arrays,
// missing) empty.
juce::String jsonText (const juce::var& value);

// A JSON value as an int: numbers truncated towards zero and clamped to int's range (NaN gives 0); strings read
// like "[space][sign]digits..." (0 without digits), also clamped; booleans 1 or 0; anything else 0.
int jsonInt (const juce::var& value);

// The integer at the start of a text: leading white space, an optional sign, then decimal digits up to the
// first other character; 0 without digits; clamped to int's range.
int leadingInt (const juce::String& text);
} // namespace ostrel
