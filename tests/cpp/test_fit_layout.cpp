// Laying a graph out again to fit a width: labels wrapped at their natural
// breaks, and statements added to the DOT text the graph came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit_layout.h"
#include "semantics.h"

namespace kresto {
namespace {

TEST(WrapAtBreaks, BreaksWhereTheTextAllowsIntoAsFewLinesAsMayBe) {
    struct Case {
        const char* line;
        std::uint64_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"short", 10, {"short"}},
        {"the quick brown fox", 10, {"the quick", "brown fox"}},  // the blank goes
        {"src/kresto/room.cpp", 11, {"src/kresto/", "room.cpp"}},
        {"kresto::faithful::draw", 10, {"kresto::", "faithful::", "draw"}},
        {"read_json_zero", 10, {"read_json_", "zero"}},
        {"left-to-right", 8, {"left-to-", "right"}},
        {"makeRoomForLines", 9, {"makeRoom", "ForLines"}},
        {"ДоговорыВзаиморасчетов", 12, {"Договоры", "Взаиморасчетов"}},  // cases of any script
        {"ÉtéÀParis", 4, {"Été", "ÀParis"}},
        {"a.b.c.d.e", 4, {"a.b.", "c.d.e"}},  // not before a short ending
        {"src/kresto/module_0.py", 12, {"src/kresto/", "module_0.py"}},
        {"unbreakablewordhere ok", 5, {"unbreakablewordhere", "ok"}},  // too wide, a line of its own
        {"", 5, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_at_breaks(c.line, c.width), c.lines) << c.line;
}

TEST(WithStatements, AddsAtTheEndOfTheFirstGraphsBody) {
    struct Case {
        const char* dot;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"digraph { a -> b }", "digraph { a -> b \nX;\n}"},
        {"digraph { subgraph s { a } b }", "digraph { subgraph s { a } b \nX;\n}"},
        // braces in strings, HTML strings and comments are no body's
        {"digraph { a [label=\"}\"] /* } */ // }\n b [label=<<b>}</b>>] }",
         "digraph { a [label=\"}\"] /* } */ // }\n b [label=<<b>}</b>>] \nX;\n}"},
        {"digraph { a } digraph { b }", "digraph { a \nX;\n} digraph { b }"},
        {"digraph { a", std::nullopt},
        {"/* { } */", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(with_statements(c.dot, "X;"), c.out) << c.dot;
}

TEST(WrappedLabels, PlainLabelsOverTheWidthWrappedEachLineKeepingItsJustification) {
    LayoutGraph g;
    auto node = [&](std::string name, Attrs attrs) {
        Node n;
        n.name = std::move(name);
        n.width = 54;
        n.height = 36;
        n.attrs = std::move(attrs);
        g.nodes.push_back(std::move(n));
    };
    node("short", {});
    node("long \"one\"", {{"label", "first_second_third\\lfourth\\l"}});
    node("record", {{"label", "first_second|third_fourth"}, {"shape", "record"}});
    node("html", {{"label", "<b>first_second_third</b>"}});
    node("hidden", {{"label", "first_second_third"}, {"style", "invis"}});
    // Graphviz keeps a backslash in a quoted name as it is: doubled, it
    // would name another node.
    node("path\\to", {{"label", "first_second_third"}});
    node("ends\\", {{"label", "first_second_third"}});
    const Semantics looks = read_semantics(g, std::nullopt, TrimStrategy::End);
    EXPECT_EQ(wrapped_labels(g, looks, 12),
              "\"long \\\"one\\\"\" [label=\"first_\\lsecond_third\\lfourth\\l\"];\n"
              "\"path\\to\" [label=\"first_\\nsecond_third\\n\"];\n");
    EXPECT_EQ(wrapped_labels(g, looks, 40), "");
}

}  // namespace
}  // namespace kresto
