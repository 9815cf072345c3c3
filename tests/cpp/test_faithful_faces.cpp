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
#include "term_color.h"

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

// A top-down layout: `top` above `bottom`, one edge from the first to the second.
LayoutGraph two_nodes(Attrs top, Attrs bottom, Attrs edge) {
    LayoutGraph g;
    g.bb = {0, 0, 300, 200};
    for (int i = 0; i < 2; ++i) {
        Node n;
        n.name = i == 0 ? "t" : "b";
        n.label = n.name;
        n.pos = {150, i == 0 ? 160.0 : 40.0};
        n.width = 200;
        n.height = 36;
        n.gvid = static_cast<std::uint64_t>(i);
        n.attrs = i == 0 ? std::move(top) : std::move(bottom);
        g.nodes.push_back(std::move(n));
    }
    Edge e;
    e.tail = 0;
    e.head = 1;
    e.points = {{150, 142}, {150, 110}, {150, 90}, {150, 58}};
    e.attrs = std::move(edge);
    g.edges.push_back(std::move(e));
    g.attrs = {{"name", "G"}};
    return g;
}

// The display column of the first `what` in `row`, or npos.
std::size_t column_of(const std::string& row, std::string_view what) {
    const std::size_t at = row.find(what);
    return at == std::string::npos ? at : display_width(row.substr(0, at));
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

std::string draw_with(const LayoutGraph& g, RenderOptions o) {
    o.drawing = Drawing::Faithful;
    auto text = draw_faithful(g, o);
    EXPECT_TRUE(text.has_value());
    return text ? text->text : std::string();
}

std::string draw(const LayoutGraph& g) { return draw_with(g, {}); }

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

// Ports of record fields and HTML-like cells, and compass points: the line
// meets the box side beside its field (or cell), on the side asked for.
TEST(FaithfulFaces, PortsAttachToTheirFieldOrCellAndCompassSide) {
    const Attrs record = {{"shape", "record"}, {"label", "<a> aaaa|<b> bbbb|<c> cccc"}};
    const Attrs html = {{"shape", "none"},
                        {"label", "<TABLE><TR><TD PORT=\"a\">aaaa</TD><TD>bbbb</TD><TD PORT=\"c\">cccc</TD></TR></TABLE>"}};
    struct Case {
        Attrs node;
        std::string port;
        std::string field;  // the text the line attaches beside
        bool above;         // the line leaves by the top side
    };
    const std::vector<Case> cases = {
        {record, "a", "aaaa", false}, {record, "c", "cccc", false}, {record, "b:n", "bbbb", true},
        {record, "c:s", "cccc", false}, {html, "a", "aaaa", false}, {html, "c", "cccc", false},
    };
    for (const Case& c : cases) {
        const std::string text = draw(two_nodes(c.node, {}, {{"tailport", c.port}}));
        const auto rows = rows_of(text);
        std::size_t text_row = 0;
        while (text_row < rows.size() && rows[text_row].find(c.field) == std::string::npos) ++text_row;
        ASSERT_LT(text_row + 2, rows.size()) << text;
        const std::size_t lo = column_of(rows[text_row], c.field), hi = lo + c.field.size() - 1;
        // the cell beside the box: next to the top or the bottom of the text
        // row's box, past its border (a box drawn without one has none)
        bool met = false;
        for (const std::size_t offset : {1u, 2u}) {
            if (c.above && text_row < offset) continue;
            const std::size_t beside = c.above ? text_row - offset : text_row + offset;
            const auto cells = split_cells(rows[beside]);
            for (std::size_t k = lo - 1; k <= hi + 1 && k < cells.size(); ++k) met = met || cells[k].text == "│";
        }
        EXPECT_TRUE(met) << c.port << "\n" << text;
    }
    // A compass point alone picks the side of a plain box.
    const std::string west = draw(two_nodes({}, {}, {{"headport", "w"}}));
    EXPECT_NE(west.find("▶│ b"), std::string::npos) << west;
}

// The graph's label above or below the drawing, as labelloc asks (the root
// graph's default: below); an xlabel beside its node; both clear of the rest.
TEST(FaithfulFaces, GraphLabelAndXlabelStandClear) {
    struct Case {
        std::string labelloc;
        bool top;
    };
    for (const Case& c : std::vector<Case>{{"", false}, {"t", true}, {"b", false}}) {
        LayoutGraph g = two_nodes({{"xlabel", "extra"}, {"xlp", "40,185"}}, {}, {});
        g.attrs.push_back({"label", "Title \\G"});
        if (!c.labelloc.empty()) g.attrs.push_back({"labelloc", c.labelloc});
        const auto rows = rows_of(draw(g));
        ASSERT_GE(rows.size(), 3u);
        const std::string& label_row = c.top ? rows.front() : rows.back();
        EXPECT_NE(label_row.find("Title G"), std::string::npos) << c.labelloc;
        const std::string& blank = c.top ? rows[1] : rows[rows.size() - 2];
        EXPECT_EQ(blank.find_first_not_of(' '), std::string::npos) << c.labelloc;
        std::size_t xlabels = 0, boxes = 0;
        for (const std::string& r : rows) {
            xlabels += r.find("extra") != std::string::npos;
            boxes += r.find("│ t │") != std::string::npos;
        }
        EXPECT_EQ(xlabels, 1u);
        EXPECT_EQ(boxes, 1u);
    }
}

// A cluster label too long for its frame is trimmed to fit, never splitting
// a wide character, and the frame stays closed.
TEST(FaithfulFaces, ClusterLabelsTrimmedWithoutSplittingWideCharacters) {
    LayoutGraph g = one_node({});
    Subgraph sg;
    sg.name = "cluster_a";
    sg.label = "東京都のとても長いクラスタ名";
    sg.bb = {10, 5, 90, 55};
    sg.nodes = {0};
    g.clusters.push_back(sg);
    for (const std::uint64_t max : {9u, 10u}) {
        RenderOptions o;
        o.max_label = max;
        const std::string text = draw_with(g, o);
        const auto rows = rows_of(text);
        ASSERT_FALSE(rows.empty()) << text;
        EXPECT_NE(rows[0].find("東"), std::string::npos) << text;
        EXPECT_NE(rows[0].find("..."), std::string::npos) << text;
        EXPECT_EQ(rows[0].find("\xef\xbf\xbd"), std::string::npos) << "no broken character\n" << text;
        const std::size_t width = display_width(rows[0]);
        for (const std::string& row : rows)
            if (row.find("╎") != std::string::npos || row.find("└╌") != std::string::npos) {
                EXPECT_EQ(display_width(row), width) << text;
            }
    }
}

// Colour: a node's border in its color (else its fill colour), its text in
// its fontcolor, an edge's line and arrowhead in its color; each in the
// palette asked for. Without colour, a fill colour leaves the border alone.
TEST(FaithfulFaces, ColoursOfBordersLinesAndTextInEachPalette) {
    struct Case {
        Palette palette;
        std::string border, text, line;
    };
    const std::vector<Case> cases = {
        {Palette::Ansi16, "\x1b[31m", "\x1b[34m", "\x1b[32m"},
        {Palette::Ansi256, "\x1b[38;5;196m", "\x1b[38;5;21m", "\x1b[38;5;46m"},
        {Palette::TrueColor, "\x1b[38;2;255;0;0m", "\x1b[38;2;0;0;255m", "\x1b[38;2;0;255;0m"},
    };
    const LayoutGraph g = two_nodes({{"shape", "box"}, {"color", "red"}, {"fontcolor", "blue"}},
                                    {{"shape", "box"}, {"style", "filled"}, {"fillcolor", "#ff0000"}},
                                    {{"color", "green"}});
    for (const Case& c : cases) {
        RenderOptions o;
        o.color = true;
        o.palette = c.palette;
        const auto rows = rows_of(draw_with(g, o));
        ASSERT_GE(rows.size(), 4u);
        EXPECT_NE(rows[0].find(c.border + "┌"), std::string::npos) << rows[0];
        EXPECT_NE(rows[1].find(c.text + "t"), std::string::npos) << rows[1];
        std::size_t lines = 0, arrows = 0, filled = 0;
        for (const std::string& r : rows) {
            lines += r.find(c.line + "│") != std::string::npos;
            arrows += r.find(c.line + "▼") != std::string::npos;
            filled += r.find(c.border + "└") != std::string::npos;  // the filled box's border, in its fill colour
        }
        EXPECT_GT(lines, 0u);
        EXPECT_EQ(arrows, 1u);
        EXPECT_EQ(filled, 2u);
    }
    const std::string plain = draw(g);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(plain.find("┌─"), std::string::npos) << "a filled box keeps its border\n" << plain;
    EXPECT_EQ(plain.find("‥"), std::string::npos) << plain;
}

// Colour values as Graphviz writes them.
TEST(FaithfulFaces, ColourValuesAsGraphvizWritesThem) {
    const std::vector<std::pair<std::string, std::optional<RGB>>> cases = {
        {"#ff8000", RGB{255, 128, 0}},      {"#FF800080", RGB{255, 128, 0}},  {"0 1 1", RGB{255, 0, 0}},
        {"0.3333333333,1,1", RGB{0, 255, 0}},      {"HotPink", RGB{255, 105, 180}}, {"/x11/lightblue2", RGB{178, 223, 238}},
        {"red:blue", RGB{255, 0, 0}},       {"blue;0.3:red", RGB{0, 0, 255}}, {"nosuchcolour", std::nullopt},
        {"/blues9/3", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& [value, rgb] : cases) EXPECT_EQ(parse_color(value), rgb) << value;
    EXPECT_EQ(color_start("white", Palette::TrueColor), "") << "near white is the terminal's own";
    EXPECT_EQ(color_start("black", Palette::TrueColor), "\x1b[90m") << "readable on dark terminals";
}

}  // namespace
}  // namespace kresto
