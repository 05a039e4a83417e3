/*
 * Walks XML text once from left to right and counts open elements, without recursion, so deep
 * input costs no stack. xmlNestingWithin decides what begins at the current position, and the
 * Scanner moves its one cursor past that comment, entity or tag. A start tag raises the depth, and
 * an end tag or a self-closing tag lowers it. The answer is true once the depth returns to zero,
 * and false as soon as something is refused or the text runs out.
 */
#include "processor/StateNesting.h"

#include <cstring>
#include <initializer_list>

namespace ostrel
{
namespace
{
// Space plus codes 9 to 13; bytes from 128 up fail whether char is signed or not.
bool isSpace (char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The ASCII characters JUCE's parser takes for names; anything else in a name is refused.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

struct Scanner
{
    const char* text;
    std::size_t end;
    std::size_t pos = 0;

    // Reading past the end gives NUL. The text is cut at its first NUL, so this value can only
    // mean the end, and looking ahead needs no bounds checks.
    char at (std::size_t i) const noexcept { return i < end ? text[i] : '\0'; }

    // With ignoreCase only the text is lowered, so the literal must already be in lower case.
    bool startsWith (const char* literal, bool ignoreCase = false) const noexcept
    {
        for (std::size_t k = 0; literal[k] != '\0'; ++k)
        {
            const char c = at (pos + k);
            if (c != literal[k] && ! (ignoreCase && lower (c) == literal[k]))
                return false;
        }
        return true;
    }

    // Moves past the next occurrence of the literal at or after `from`; false when there is none.
    bool skipPast (std::size_t from, const char* literal) noexcept
    {
        const std::size_t n = std::strlen (literal);
        // The bound keeps memcmp inside the text; without a match pos stays where it was.
        for (std::size_t i = from; i + n <= end; ++i)
        {
            if (std::memcmp (text + i, literal, n) == 0)
            {
                pos = i + n;
                return true;
            }
        }
        return false;
    }

    void skipSpace() noexcept
    {
        while (pos < end && isSpace (text[pos]))
            ++pos;
    }

    void skipName() noexcept
    {
        while (pos < end && isNameChar (text[pos]))
            ++pos;
    }

    // At an '&': one of the entities the parser turns into a single character, which is then skipped.
    bool skipEntity() noexcept
    {
        ++pos;
        for (const char* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (named, true))
            {
                pos += std::strlen (named);
                return true;
            }
        }

        if (at (pos) != '#')
            return false;
        ++pos;
        const bool hex = at (pos) == 'x' || at (pos) == 'X';
        if (hex)
            ++pos;
        // One digit too many leaves a digit where ';' must stand, so "&#x123456789;" is refused
        // after its eighth hex digit.
        const int maxDigits = hex ? 8 : 12;
        int digits = 0;
        while (digits < maxDigits && (hex ? isHexDigit (at (pos)) : isDigit (at (pos))))
        {
            ++pos;
            ++digits;
        }
        if (digits == 0 || at (pos) != ';')
            return false;
        ++pos;
        return true;
    }

    // After the '<' and the name of a start tag: its attributes up to '>' or "/>".
    enum class TagEnd { open, closed, refused };
    // Each round takes one name="value" pair. Quoted values are consumed whole, so the '<' and '>'
    // in <a t="<b>"> never count as a tag. The cursor ends just behind the tag unless it is
    // refused.
    TagEnd readAttributes() noexcept
    {
        for (;;)
        {
            skipSpace();
            const char c = at (pos);
            if (c == '/' && at (pos + 1) == '>')
            {
                pos += 2;
                return TagEnd::closed;
            }
            if (c == '>')
            {
                ++pos;
                return TagEnd::open;
            }
            if (! isNameChar (c))
                return TagEnd::refused;

            skipName();
            skipSpace();
            if (at (pos) != '=')
                return TagEnd::refused;
            ++pos;
            skipSpace();
            const char quote = at (pos);
            if (quote != '"' && quote != '\'')
                return TagEnd::refused;
            ++pos;
            for (;;)
            {
                const char v = at (pos);
                if (v == '\0')
                    return TagEnd::refused;
                if (v == quote)
                {
                    ++pos;
                    break;
                }
                if (v == '&')
                {
                    if (! skipEntity())
                        return TagEnd::refused;
                }
                else
                {
                    ++pos;
                }
            }
        }
    }
};
} // namespace

bool xmlNestingWithin (const char* text, std::size_t length, int maxDepth) noexcept
{
    if (text == nullptr)
        return false;

    const void* nul = std::memchr (text, 0, length);
    // Null has to be ruled out before memchr runs. A zero length skips the loop and gives false.
    Scanner s { text, nul != nullptr ? (std::size_t) (static_cast<const char*> (nul) - text) : length };
    int depth = 0;

    while (s.pos < s.end)
    {
        const char c = s.text[s.pos];

        if (c == '<')
        {
            if (s.startsWith ("<!--"))
            {
                // The search starts behind the opening four characters, so "<!-->" does not close
                // itself by sharing its dashes.
                if (! s.skipPast (s.pos + 4, "-->"))
                    return false;
                continue;
            }
            if (s.startsWith ("<?"))
            {
                if (! s.skipPast (s.pos + 2, "?>"))
                    return false;
                continue;
            }
            if (s.startsWith ("<![CDATA["))
            {
                // The parser knows CDATA only inside an element.
                if (depth == 0 || ! s.skipPast (s.pos + 9, "]]>"))
                    return false;
                continue;
            }
            // Comments and CDATA also begin with "<!", so this refusal has to come after both of
            // them.
            if (s.startsWith ("<!"))
                return false;

            if (s.startsWith ("</"))
            {
                // The parser takes everything up to the next '>' as the end tag of the open element.
                if (depth == 0 || ! s.skipPast (s.pos + 2, ">"))
                    return false;
                if (--depth == 0)
                    return true; // the root is complete; the parser reads no further
                continue;
            }

            ++s.pos;
            if (! isNameChar (s.at (s.pos)))
                return false;
            // Counted before the attributes are read, so a self-closing element needs its level
            // too: with maxDepth 1, "<a><b/></a>" is refused at b, where depth becomes 2.
            if (++depth > maxDepth)
                return false;
            s.skipName();

            const auto tagEnd = s.readAttributes();
            if (tagEnd == Scanner::TagEnd::refused)
                return false;
            // The depth drops only for a self-closing tag; a lone "<a/>" goes from 0 to 1 and
            // back, which completes the root.
            if (tagEnd == Scanner::TagEnd::closed && --depth == 0)
                return true;
            continue;
        }

        if (depth == 0)
        {
            // Before the root only white space, comments and processing instructions.
            if (! isSpace (c))
                return false;
            ++s.pos;
            continue;
        }

        if (c == '&')
        {
            if (! s.skipEntity())
                return false;
            continue;
        }

        ++s.pos;
    }

    return false; // no root, or one that never ends
}
} // namespace ostrel
