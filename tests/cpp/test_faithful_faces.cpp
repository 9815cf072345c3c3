// What the faithful drawing shows inside and around a node: label texts as
// the label reader gives them, record fields, outlines by shape, and rows
// that keep their display width where wide characters stand in a box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_width.h"
#include "faithful.h"
#include "pipeline.h"
#include "semantics.h"

namespace kresto {
namespace {

LayoutGraph one_node(Attrs attrs) {
    LayoutGraph g;
    g.bb = {0, 0, 100, 60};
    Node n;
    n.name = "n";
    n.label = "n";
    n.pos = {50, 30};
    n.width = 54;
    n.height = 36;
    n.attrs = std::move(attrs);
    g.nodes.push_back(std::move(n));
    g.attrs = {{"name", "G"}};
    return g;
}

std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        rows.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return rows;
}

std::string draw(const LayoutGraph& g) {
    RenderOptions o;
    o.drawing = Drawing::Faithful;
    auto text = draw_faithful(g, o);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

TEST(FaithfulFaces, NodeLabelTextsAsGraphvizShowsThem) {
    struct Case {
        Attrs attrs;
        std::vector<std::string> lines;
        std::vector<Justify> justify;
    };
    const std::vector<Case> cases = {
        {{{"label", "\\N in \\G"}}, {"n in G"}, {Justify::Center}},
        {{{"label", "left\\lright\\rmid"}}, {"left", "right", "mid"}, {Justify::Left, Justify::Right, Justify::Center}},
        {{{"label", "a &amp; b &#945;"}}, {"a & b \u03b1"}, {Justify::Center}},
        {{{"label", "<B>bold</B><BR/>x &lt; y"}}, {"bold", "x < y"}, {Justify::Center, Justify::Center}},
        {{{"label", "<TABLE><TR><TD>id</TD><TD>int</TD></TR></TABLE>"}, {"shape", "none"}}, {"id  int"}, {Justify::Center}},
        {{{"shape", "point"}}, {}, {}},
    };
    for (const Case& c : cases) {
        const Semantics s = read_semantics(one_node(c.attrs), std::nullopt, TrimStrategy::End);
        EXPECT_EQ(s.nodes[0].label.lines, c.lines) << c.attrs[0].second;
        EXPECT_EQ(s.nodes[0].label.justify, c.justify) << c.attrs[0].second;
    }
}

TEST(FaithfulFaces, OutlinesTellShapesAndStylesApart) {
    struct Case {
        Attrs attrs;
        std::string corner;  // the top-left corner drawn
    };
    const std::vector<Case> cases = {
        {{{"shape", "box"}}, "┌"},
        {{{"shape", "ellipse"}}, "╭"},
        {{{"shape", "circle"}}, "╭"},
        {{{"shape", "doublecircle"}}, "╔"},
        {{{"shape", "box"}, {"peripheries", "2"}}, "╔"},
        {{{"shape", "box"}, {"style", "bold"}}, "┏"},
    };
    for (const Case& c : cases) {
        const std::string text = draw(one_node(c.attrs));
        EXPECT_NE(text.find(c.corner), std::string::npos) << c.attrs[0].second << "\n" << text;
        EXPECT_NE(text.find(" n "), std::string::npos) << "the label is kept\n" << text;
    }
    const std::string plain = draw(one_node({{"shape", "plaintext"}, {"label", "word"}}));
    EXPECT_NE(plain.find("word"), std::string::npos);
    EXPECT_EQ(plain.find("─"), std::string::npos) << plain;
    const std::string dashed = draw(one_node({{"shape", "box"}, {"style", "dashed"}}));
}

TEST(FaithfulFaces, RecordFieldsAreDividedBoxes) {
    const std::string text =
        draw(one_node({{"shape", "record"}, {"label", "<f0> left|{<f1> up|down}|right\\|x"}}));
    const auto rows = rows_of(text);
    ASSERT_GE(rows.size(), 3u) << text;
    EXPECT_NE(rows[0].find("┬"), std::string::npos) << text;
    EXPECT_NE(text.find("├"), std::string::npos) << text;
    for (const char* field : {"left", "up", "down", "right|x"}) EXPECT_NE(text.find(field), std::string::npos) << text;
    EXPECT_EQ(text.find("f0"), std::string::npos) << "port names do not show\n" << text;
}

TEST(FaithfulFaces, WideCharactersKeepBoxesClosed) {
    for (const char* label : {"東京タワー", "大阪\\n駅前 cafe", "绿色 box"}) {
        const std::string text = draw(one_node({{"shape", "box"}, {"label", label}}));
        const auto rows = rows_of(text);
        ASSERT_GE(rows.size(), 3u) << text;
        const std::size_t width = display_width(rows[0]);
        for (const std::string& row : rows)
            if (!row.empty()) { EXPECT_EQ(display_width(row), width) << label << "\n" << text; }
    }
}

}  // namespace
}  // namespace kresto
