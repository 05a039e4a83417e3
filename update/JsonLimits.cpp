/*
 * Guards JSON parsing with a depth scan and turns parsed values into text or int without failing:
 * unsuitable input gives an empty or zero result. jsonInt sends strings through leadingInt, so
 * numbers and numeric strings share one clamped range.
 */
#include "update/JsonLimits.h"

#include <cmath>
#include <limits>

namespace ostrel
{
namespace
{
// A double holds both int limits exactly, so a value clamped to them can be cast without overflow.
constexpr auto intMin = (double) std::numeric_limits<int>::min();
constexpr auto intMax = (double) std::numeric_limits<int>::max();

// Brackets inside strings don't count, and an escaped quote doesn't end a string. With maxDepth 2,
// "[[[" stops the scan at the third bracket, while "[\"[[[\"]" reaches only depth 1.
bool nestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}
} // namespace

juce::var parseJsonWithDepthLimit (const juce::String& text, int maxDepth)
{
    if (nestsDeeperThan (text, maxDepth))
        return {};
    return juce::JSON::parse (text);
}

juce::String jsonText (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return value.toString();
    return {};
}

int jsonInt (const juce::var& value)
{
    if (value.isInt() || value.isBool())
        return (int) value;
    if (value.isInt64() || value.isDouble())
    {
        const double d = value.isInt64() ? (double) (juce::int64) value : (double) value;
        // clamp would let NaN through, and casting NaN to int is undefined.
        if (std::isnan (d))
            return 0;
        return (int) std::trunc (std::clamp (d, intMin, intMax));
    }
    if (value.isString())
        return leadingInt (value.toString());
    return 0;
}

int leadingInt (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    double value = 0; // saturates instead of overflowing; the clamp below brings it back into range
    // "-12ab" gives -12; "99999999999999" stops growing at 1.0e12 and ends as 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (value * 10.0 + (double) (*p - '0'), 1.0e12);
    return (int) std::clamp (negative ? -value : value, intMin, intMax);
}
} // namespace ostrel
