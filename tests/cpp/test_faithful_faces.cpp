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

// A drawing's rows without the blank rows around it and the blank columns
// left of it.
std::vector<std::string> tight_rows(const std::string& text) {
    std::vector<std::string> rows = rows_of(text);
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    while (!rows.empty() && rows.front().find_first_not_of(' ') == std::string::npos) rows.erase(rows.begin());
    std::size_t indent = std::string::npos;
    for (const std::string& r : rows)
        if (r.find_first_not_of(' ') != std::string::npos) indent = std::min(indent, r.find_first_not_of(' '));
    for (std::string& r : rows) r.erase(0, std::min(indent, r.size()));
    return rows;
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
        {{{"label", "<TABLE BORDER=\"0\"><TR><TD>id</TD><TD>int</TD></TR></TABLE>"}, {"shape", "none"}},
         {"id  int"},
         {Justify::Center}},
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

// A class box as class-diagram tools write it: a record whose fields are
// HTML-like text, its lines broken and justified by <BR ALIGN>, entities
// decoded, tags not shown.
TEST(FaithfulFaces, RecordFieldsOfHtmlLikeText) {
    const std::string label =
        "{&lt;&lt;abstract&gt;&gt;<BR/>Animal|name : str<br ALIGN=\"LEFT\"/>legs : int<br ALIGN=\"LEFT\"/>"
        "|<I>speak</I>(): str<br ALIGN=\"LEFT\"/>}";
    const std::vector<std::string> want = {
        "┌──────────────┐",
        "│ <<abstract>> │",
        "│    Animal    │",
        "├──────────────┤",
        "│ name : str   │",
        "│ legs : int   │",
        "├──────────────┤",
        "│ speak(): str │",
        "└──────────────┘",
    };
    EXPECT_EQ(tight_rows(draw(one_node({{"shape", "record"}, {"label", label}}))), want);
}

// Tables as Graphviz draws them: the frame and the cells' borders shared,
// SIDES, <HR/> and <VR/>, a rounded frame, nested tables, the node's own
// border outside; a table without any border stays text.
TEST(FaithfulFaces, TablesDrawTheirBorders) {
    struct Case {
        const char* what;
        Attrs attrs;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"no border of any kind: text",
         {{"shape", "plaintext"}, {"label", "<TABLE BORDER=\"0\"><TR><TD>id</TD><TD>int</TD></TR></TABLE>"}},
         {"id  int"}},
        {"a nested table",
         {{"shape", "plaintext"},
          {"label", "<TABLE><TR><TD>x</TD><TD><TABLE CELLBORDER=\"0\"><TR><TD>in</TD></TR>"
                    "<TR><TD>out</TD></TR></TABLE></TD></TR></TABLE>"}},
         {"┌───┬─────────┐",
          "│   │ ┌─────┐ │",
          "│ x │ │ in  │ │",
          "│   │ │ out │ │",
          "│   │ └─────┘ │",
          "└───┴─────────┘"}},
        {"rules and a rounded frame in the node's box",
         {{"shape", "box"},
          {"label", "<TABLE CELLBORDER=\"0\" STYLE=\"rounded\"><TR><TD>a</TD><VR/><TD>b</TD></TR><HR/>"
                    "<TR><TD COLSPAN=\"2\">c</TD></TR></TABLE>"}},
         {"┌───────────┐",
          "│ ╭───┬───╮ │",
          "│ │ a │ b │ │",
          "│ ├───┴───┤ │",
          "│ │   c   │ │",
          "│ ╰───────╯ │",
          "└───────────┘"}},
        {"a cell's own border on the sides it names",
         {{"shape", "plaintext"},
          {"label", "<TABLE BORDER=\"0\" CELLBORDER=\"0\"><TR><TD BORDER=\"1\" SIDES=\"B\">head</TD></TR>"
                    "<TR><TD>row</TD></TR></TABLE>"}},
         {" head", "──────", " row"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tight_rows(draw(one_node(c.attrs))), c.want) << c.what;
}

// A database table: each row a boxed line, borders joined where they meet;
// a line to a row's PORT meets that row's border on a side that faces the
// other end (beside the row when the row has no border toward it), and a
// line to the table itself its outer border.
TEST(FaithfulFaces, TableBordersJoinAndPortsMeetTheirCells) {
    const std::string table =
        "<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\">"
        "<TR><TD PORT=\"a\">a</TD><TD>b</TD><TD ROWSPAN=\"2\">c</TD></TR>"
        "<TR><TD PORT=\"d\">d</TD><TD>e</TD></TR>"
        "<TR><TD COLSPAN=\"3\">f</TD></TR></TABLE>";
    const std::vector<std::string> want = {
        "┌───┬───┬───┐",
        "│ a │ b │   │",
        "├───┼───┤ c │",
        "│ d │ e │   │",
        "├───┴───┴───┤",
        "│     f     │",
        "└───────────┘",
    };
    // The text of `count` display cells of a row from column `col`.
    const auto cells_at = [](const std::string& row, std::size_t col, std::size_t count) {
        const auto cells = split_cells(row);
        std::string out;
        for (std::size_t k = col; k < col + count && k < cells.size(); ++k) out += cells[k].text;
        return out;
    };
    for (const std::string port : {"a", "d", ""}) {
        const auto rows = rows_of(draw(two_nodes({}, {{"shape", "plaintext"}, {"label", table}},
                                                 port.empty() ? Attrs{} : Attrs{{"headport", port}})));
        std::size_t top = 0;  // the table's first row
        while (top < rows.size() && rows[top].find(want[0]) == std::string::npos) ++top;
        ASSERT_TRUE(top > 0 && top + want.size() <= rows.size()) << port;
        const std::size_t left = column_of(rows[top], want[0]);
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(cells_at(rows[top + k], left, display_width(want[k])), want[k]) << port << " row " << k;
        const std::size_t arrow = column_of(rows[top - 1], "▼");
        if (port == "a") {  // above the cell, between its borders
            EXPECT_TRUE(arrow > left && arrow < left + 4) << rows[top - 1];
        } else if (port == "d") {  // beside the row: the cell has no border above it
            EXPECT_EQ(arrow, std::string::npos) << rows[top - 1];
            EXPECT_EQ(cells_at(rows[top + 3], left - 1, 2), "▶│") << rows[top + 3];
        } else {  // on the outer border, where no border meets it
            ASSERT_NE(arrow, std::string::npos);
            EXPECT_EQ(cells_at(rows[top], arrow, 1), "─") << rows[top - 1] << "\n" << rows[top];
        }
    }
}

// Lines that may not share cells (each with an arrowhead at either end)
// into one row's PORT: the row grows until each has a cell of its own.
TEST(FaithfulFaces, APortsCellGrowsForItsLines) {
    const std::string table =
        "<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\">"
        "<TR><TD>head</TD></TR><TR><TD PORT=\"p\">p</TD></TR><TR><TD>tail</TD></TR></TABLE>";
    LayoutGraph g = two_nodes({}, {{"shape", "plaintext"}, {"label", table}}, {{"headport", "p"}, {"dir", "both"}});
    g.edges.push_back(g.edges.front());
    const auto rows = rows_of(draw(g));
    std::vector<std::size_t> arrows;  // rows with a line ending beside the table's left border
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].find("▶│") != std::string::npos) arrows.push_back(r);
    ASSERT_EQ(arrows.size(), 2u) << draw(g);
    // both beside the cell "p": no rule between them
    for (std::size_t r = arrows[0]; r <= arrows[1]; ++r) EXPECT_EQ(rows[r].find("├"), std::string::npos) << draw(g);
}

// Arrow shapes at either end, nearest the node first; dir picks the ends.
TEST(FaithfulFaces, ArrowShapesAtHeadsAndTails) {
    const std::vector<std::pair<std::string, ArrowShape>> names = {
        {"", ArrowShape::Normal},           {"normal", ArrowShape::Normal},  {"inv", ArrowShape::Normal},
        {"vee", ArrowShape::Normal},        {"open", ArrowShape::Normal},    {"halfopen", ArrowShape::Normal},
        {"empty", ArrowShape::Hollow},      {"onormal", ArrowShape::Hollow}, {"oinv", ArrowShape::Hollow},
        {"invempty", ArrowShape::Hollow},   {"o", ArrowShape::Hollow},       {"diamond", ArrowShape::Diamond},
        {"ediamond", ArrowShape::HollowDiamond}, {"odiamond", ArrowShape::HollowDiamond},
        {"dot", ArrowShape::Dot},           {"odot", ArrowShape::HollowDot}, {"box", ArrowShape::Box},
        {"lobox", ArrowShape::HollowBox},   {"tee", ArrowShape::Tee},        {"crow", ArrowShape::Crow},
        {"invodot", ArrowShape::Normal},    {"nonedot", ArrowShape::Dot},    {"teeoldiamond", ArrowShape::Tee},
        {"none", ArrowShape::None},         {"foo", ArrowShape::None},       {"dotfoo", ArrowShape::Dot},
    };
    for (const auto& [name, shape] : names) EXPECT_EQ(arrow_shape(name), shape) << name;

    struct Case {
        Attrs edge;
        std::string head, tail;  // the marks where the line meets each box ("": none)
    };
    const std::vector<Case> cases = {
        {{}, "▼", ""},
        {{{"arrowhead", "empty"}}, "▽", ""},
        {{{"arrowhead", "diamond"}}, "◆", ""},
        {{{"arrowhead", "odiamond"}}, "◇", ""},
        {{{"arrowhead", "dot"}}, "●", ""},
        {{{"arrowhead", "odot"}}, "○", ""},
        {{{"arrowhead", "box"}}, "■", ""},
        {{{"arrowhead", "obox"}}, "□", ""},
        {{{"arrowhead", "tee"}}, "▬", ""},
        {{{"arrowhead", "crow"}}, "∧", ""},
        {{{"arrowhead", "none"}}, "", ""},
        {{{"dir", "both"}, {"arrowhead", "crow"}, {"arrowtail", "odiamond"}}, "∧", "◇"},
        {{{"dir", "both"}, {"arrowtail", "crow"}, {"arrowhead", "tee"}}, "▬", "∨"},
        {{{"dir", "back"}, {"arrowtail", "empty"}, {"arrowhead", "dot"}}, "", "△"},
        {{{"dir", "back"}}, "", "▲"},
    };
    const std::string marks = "▼▲▽△◆◇●○■□▬▮∧∨";
    for (const Case& c : cases) {
        const auto rows = rows_of(draw(two_nodes({{"shape", "box"}}, {{"shape", "box"}}, c.edge)));
        std::size_t below_top = 0, above_bottom = 0;  // the rows beside each box
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].find("└") != std::string::npos && below_top == 0) below_top = r + 1;
            if (rows[r].find("┌") != std::string::npos) above_bottom = r - 1;
        }
        std::string found;
        for (const std::string& row : rows)
            for (const TextCell& cell : split_cells(row))
                if (marks.find(cell.text) != std::string::npos) found += cell.text;
        EXPECT_EQ(found, c.tail + c.head) << c.edge.size();
        if (!c.head.empty()) { EXPECT_NE(rows[above_bottom].find(c.head), std::string::npos) << c.head; }
        if (!c.tail.empty()) { EXPECT_NE(rows[below_top].find(c.tail), std::string::npos) << c.tail; }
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

// A graph label wider than max_width is shortened the way --trim asks.
TEST(FaithfulFaces, GraphLabelShortenedByTheTrimStrategy) {
    struct Case {
        TrimStrategy trim;
        std::string_view row;  // its row, blanks in front left out
    };
    for (const Case& c : std::vector<Case>{{TrimStrategy::End, "alpha_beta_ga..."},
                                           {TrimStrategy::Start, "...delta_epsilon"}}) {
        LayoutGraph g = two_nodes({}, {}, {});
        g.attrs.push_back({"label", "alpha_beta_gamma_delta_epsilon"});
        RenderOptions o;
        o.max_width = 16;
        o.trim = c.trim;
        const auto rows = rows_of(draw_with(g, o));
        ASSERT_FALSE(rows.empty());
        const std::string& row = rows.back();
        EXPECT_EQ(row.substr(row.find_first_not_of(' ')), c.row);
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
    EXPECT_EQ(color_start(*parse_color("white"), Palette::TrueColor), "") << "near white is the terminal's own";
    EXPECT_EQ(color_start(*parse_color("black"), Palette::TrueColor), "\x1b[90m") << "readable on dark terminals";
}

}  // namespace
}  // namespace kresto
