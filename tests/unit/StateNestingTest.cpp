#include "processor/PluginProcessor.h"
#include "processor/StateNesting.h"

#include "SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace
{
// A state whose root holds a chain of nested elements: `depth` levels in all, the root counted.
std::string nestedState (int depth)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OstrelState masterVolume=\"0.3\"><Stems/>";
    for (int i = 1; i < depth; ++i)
        text += "<Deep n=\"" + std::to_string (i) + "\">";
    for (int i = 1; i < depth; ++i)
        text += "</Deep>";
    return text + "</OstrelState>";
}

juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // the binary XML marker of copyXmlToBinary
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size() + 1);
    return out.getMemoryBlock();
}
} // namespace

// A state or snapshot file nested deeper than a session can be is refused before it is parsed (the parser would
// recurse once per level and overflow the host's stack): nothing changes and the load reports failure. Up to the
// limit it loads as any other state.
TEST (StateNesting, DeepStatesAreRefusedBeforeParsing)
{
    struct Case { int depth; bool loads; };
    const Case cases[] { { 5, true }, { maxStateNesting, true }, { maxStateNesting + 1, false },
                         { 4000, false }, { 30000, false }, { 200000, false } };

    test::TempFolder folder;
    const auto stem = test::writeStemFile (folder.dir, "s.wav");
    const auto file = folder.dir.getChildFile ("deep.ostrel");

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("depth " + std::to_string (c.depth));
        const auto block = blockOf (nestedState (c.depth));
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

        for (const bool fromFile : { false, true })
        {
            SCOPED_TRACE (fromFile ? "snapshot file" : "host state");
            auto p = test::makeProcessor();
            ASSERT_TRUE (p->addStemFromFile (stem));
            p->markClean();
            const auto before = test::stateOf (*p);

            const bool loaded = fromFile ? p->loadStateFromFile (file)
                                         : p->applyStateBlock (block.getData(), (int) block.getSize());
            EXPECT_EQ (loaded, c.loads);
            if (c.loads)
            {
                EXPECT_FLOAT_EQ (p->masterVolume.load(), 0.3f);
                EXPECT_EQ (p->getNumStems(), 0);
            }
            else
            {
                EXPECT_EQ (test::stateOf (*p), before);
                EXPECT_EQ (p->getNumStems(), 1);
                EXPECT_FALSE (p->isDirty());
                EXPECT_EQ (p->getCurrentSessionFile(), juce::File());
            }
        }
    }
}

// The scan follows the parser through everything that can hide nesting from a naive count (closing tags in
// comments, in attribute values, in CDATA or inside an entity name; elements in a DOCTYPE's entities) and refuses
// what it cannot follow. The limit here is 3 levels.
TEST (StateNesting, ScanSeesTheNestingTheParserWouldBuild)
{
    struct Case { const char* label; std::string text; bool within; };
    const Case cases[] {
        { "three levels", "<a><b><c/></b></a>", true },
        { "four levels", "<a><b><c><d/></c></b></a>", false },
        { "siblings do not add up", "<a><b/><b/><b><c x='1'/></b><b></b></a>", true },
        { "header, comment and white space first", " <?xml version=\"1.0\"?>\n<!-- x --> <a><b/></a>", true },
        { "end tags inside comments", "<a><!--</a>--><b><!--</b>--><c><d/></c></b></a>", false },
        { "end tags inside attribute values", "<a x=\"/>\"><b y='</b>'><c><d/></c></b></a>", false },
        { "markup inside CDATA is text", "<a><![CDATA[<b><c><d>]]><b/></a>", true },
        { "end tags inside CDATA", "<a><![CDATA[</a></a>]]><b><c><d/></c></b></a>", false },
        { "an entity name holding end tags", "<a>&</a></a>;<b><c><d/></c></b></a>", false },
        { "named and numeric entities", "<a t=\"&amp;&lt;&#10;&#x3C;&QUOT;\">x &gt; y &#38;</a>", true },
        { "an entity without its semicolon", "<a t=\"&amp\"/>", false },
        { "a DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"<b><c><d/></c></b>\">]><a>&e;</a>", false },
        { "an unquoted attribute", "<a x=1><b/></a>", false },
        { "a gap after the bracket", "< a/>", false },
        { "a comment inside a tag", "<a <!-- --> x=\"1\"/>", false },
        { "text before the root", "x<a/>", false },
        { "no end tag", "<a><b>", false },
        { "only white space", "  \n", false },
        { "the text ends at a NUL", std::string ("<a/>\0<b><c><d><e>", 17), true },
        { "a NUL inside the root", std::string ("<a>\0</a>", 8), false },
        { "what follows the root is not read", "<a/><b><c><d><e>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingWithin (c.text.data(), c.text.size(), 3), c.within) << c.label;
}
