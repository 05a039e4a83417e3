#pragma once

#include <cstddef>

namespace ostrel
{
// Session state nests five elements deep ("OstrelState" / "Stems" / "Stem" / "TrackLFOs" / "LFO"); this leaves
// ample room and still keeps the XML parser, which recurses once per level, far from the end of any stack.
constexpr int maxStateNesting = 64;

// Reads XML text the way JUCE's parser walks it and tells whether its root element nests at most maxDepth
// elements deep, without building anything. Text outside the plain form that session state is written in is
// refused as well, because there the parser's nesting can differ from what a scan sees: a DOCTYPE (its entities
// can expand into elements), entities other than the five named ones and numeric ones, attribute values without
// quotes, tags with anything but attributes in them, and text outside the root. Comments, processing
// instructions and CDATA sections are skipped as the parser skips them. The text ends at its first NUL byte,
// where the parser's copy of it ends.
bool xmlNestingWithin (const char* text, std::size_t length, int maxDepth) noexcept;
} // namespace ostrel
