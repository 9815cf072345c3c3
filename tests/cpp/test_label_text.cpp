/*
 * Checks how a label string becomes justified lines of text: backslash escapes are filled in from
 * a LabelContext, entities are decoded, and the result is split at line breaks. Table rows pair a
 * label with the expected lines, which show() flattens into one string so that text and
 * justification are compared together. The first table keeps one node context and varies the
 * label, the second varies the context, and the last tests look at the order of the steps and at
 * the entity lookup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "label_text.h"

namespace kresto {
namespace {

using J = Justify;

// C stands for whatever is neither Left nor Right. An empty line prints as "C[]" while no lines at
// all print as "", so the tables can tell the two apart.
std::string show(const std::vector<TextLine>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l.justify == J::Left ? "L[" : l.justify == J::Right ? "R[" : "C[";
        out += l.text + "]";
    }
    return out;
}

TEST(LabelText, NodeLabelsFillInEscapesAndJustifyLines) {
    struct Case {
        std::string label;
        std::string want;  // lines as show() prints them
    };
    // Node "n1" in graph "G".
    const std::vector<Case> cases = {
        {"\\N", "C[n1]"},
        {"", ""},
        {"node \\N of \\G", "C[node n1 of G]"},
        {"left\\lright\\rcentre", "L[left]R[right]C[centre]"},
        {"a\\nb\\n", "C[a]C[b]"},                  // no empty line after a final break
        {"a\\l", "L[a]"},
        {"a\\n\\nb", "C[a]C[]C[b]"},               // an empty line in between stays
        {"\\n", "C[]"},
        {"real\nline feed", "C[real]C[line feed]"},
        {"\\T\\H\\L", "C[THL]"},                   // no tail, head or label here
        {"[\\E]", "C[[]]"},                        // \E shows nothing outside edges
        {"\\{x\\}\\|\\<\\>\\.\\\"", "C[{x}|<>.\"]"},  // other escapes give their character
        {"back\\\\slash", "C[back\\slash]"},
        {"\\\\N", "C[\\N]"},                       // an escaped backslash is no escape
        {"trailing\\", "C[trailing]"},
        {"x &amp; y &lt;z&gt;", "C[x & y <z>]"},
        {"&#945;&#x3b1;&#X3B1;&alpha;&Alpha;", "C[ααααΑ]"},
        {"&#92;n is a break too", "C[]C[ is a break too]"},
        {"&nosuch; & &amp &#; &#x; &#0; &#12a;", "C[&nosuch; & &amp &#; &#x; &#0; &#12a;]"},
        {"&#xD800;&#1114112;", "C[\uFFFD\uFFFD]"},
        {"&#x10FFFF;&#128512;", "C[\U0010FFFF😀]"},
        {"&thetasym;&apos;&quot;&nbsp;", "C[ϑ'\"\u00A0]"},
        {"漢字\\l한국어\\r", "L[漢字]R[한국어]"},
    };
    const LabelContext node = LabelContext::for_node("n1", "G");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(show(label_text_lines(c.label, node)), c.want);
    }
}

TEST(LabelText, EachKindOfLabelHasItsOwnEscapes) {
    struct Case {
        const char* what;
        LabelContext context;
        std::string label;
        std::string want;
    };
    // for_edge() is given no ports here, so they are set afterwards. \E then joins them to the
    // names with colons: "a->b" becomes "a:p1->b:s".
    LabelContext ported = LabelContext::for_edge("a", "b", "G", true);
    ported.tailport = "p1";
    ported.headport = "s";
    // Setting label is what gives \L a value; the node context of the test above leaves it unset,
    // and there \L shows as a plain "L".
    LabelContext xlabel = LabelContext::for_node("n1", "G");
    xlabel.label = "main";
    const std::vector<Case> cases = {
        {"edge", LabelContext::for_edge("a", "b", "G", true), "\\E \\T \\H \\G \\N",
         "C[a->b a b G N]"},
        {"undirected edge", LabelContext::for_edge("a", "b", "G", false), "\\E", "C[a--b]"},
        {"edge with ports", ported, "\\E", "C[a:p1->b:s]"},
        {"graph", LabelContext::for_graph("G"), "\\G \\N \\T \\E.", "C[G N T .]"},
        {"cluster", LabelContext::for_graph("cluster_x"), "in \\G", "C[in cluster_x]"},
        {"xlabel sees its node's label", xlabel, "\\L of \\N", "C[main of n1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(label_text_lines(c.label, c.context)), c.want);
    }
}

// Names are filled in before entities are decoded and lines split, so a
// name's own escapes and entities count.
TEST(LabelText, NamesAreFilledInFirst) {
    // The filled-in text is "a\lb&amp;c": its \l ends a left-justified line "a", and the rest
    // decodes to "b&c" on a centred last line.
    EXPECT_EQ(show(label_text_lines("\\N", LabelContext::for_node("a\\lb&amp;c", "G"))),
              "L[a]C[b&c]");
    // Filling in names leaves \n and the unknown \x alone, backslashes included, as they belong to
    // the later splitting step.
    EXPECT_EQ(substitute_escapes("\\N\\n\\x", LabelContext::for_node("a", "G")), "a\\n\\x");
}

// The name is passed without its "&" and ";". Case counts and the whole name must match, so "AMP"
// and "ampx" give nullopt although "amp" is known.
TEST(LabelText, EntityNamesAreLookedUpExactly) {
    EXPECT_EQ(entity_value("amp"), U'&');
    EXPECT_EQ(entity_value("AElig"), U'Æ');
    EXPECT_EQ(entity_value("zwnj"), U'\u200C');
    EXPECT_EQ(entity_value("AMP"), std::nullopt);
    EXPECT_EQ(entity_value(""), std::nullopt);
    EXPECT_EQ(entity_value("ampx"), std::nullopt);
}

}  // namespace
}  // namespace kresto
