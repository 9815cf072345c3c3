// The faithful drawing on small hand-made layouts (one strong case per rule,
// tables where cases are alike), and its clearance rules checked on the
// placed cells of every Graphviz example graph, whose ASCII drawing keeps
// the shape of the box drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display_width.h"
#include "faithful.h"
#include "fit_layout.h"
#include "graphviz.h"
#include "hand_layout.h"
#include "pipeline.h"
#include "rank_split.h"
#include "semantics.h"
#include "utf8.h"

namespace kresto {
namespace {

// ---------------------------------------------------------------- layouts

RenderOptions faithful() {
    RenderOptions o;
    o.drawing = Drawing::Faithful;
    return o;
}

// The drawing as rows of characters.
std::vector<std::u32string> picture(const LayoutGraph& g) {
    const auto drawn = draw_faithful(g, faithful());
    EXPECT_TRUE(drawn.has_value());
    const std::optional<std::string> text =
        drawn ? std::optional<std::string>(drawn->text) : std::nullopt;
    std::vector<std::u32string> rows(1);
    if (!text) return rows;
    for (std::size_t i = 0; i < text->size();) {
        const char32_t c = next_utf8(*text, i);
        if (c == U'\n') rows.emplace_back();
        else rows.back() += c;
    }
    return rows;
}

std::string joined(const std::vector<std::u32string>& rows) {
    std::string out;
    for (const auto& r : rows) {
        for (char32_t c : r) append_utf8(out, c);
        out += '\n';
    }
    return out;
}

char32_t at(const std::vector<std::u32string>& rows, std::int64_t r, std::int64_t c) {
    if (r < 0 || c < 0 || static_cast<std::size_t>(r) >= rows.size()) return U' ';
    const auto& row = rows[static_cast<std::size_t>(r)];
    return static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : U' ';
}

// Where a label sits in the picture: (row, column of its first character).
std::optional<std::pair<std::int64_t, std::int64_t>> find(const std::vector<std::u32string>& rows,
                                                          std::u32string_view text) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto c = rows[r].find(text);
        if (c != std::u32string::npos) return std::pair{static_cast<std::int64_t>(r), static_cast<std::int64_t>(c)};
    }
    return std::nullopt;
}

std::size_t count(const std::vector<std::u32string>& rows, char32_t ch) {
    std::size_t n = 0;
    for (const auto& r : rows)
        for (char32_t c : r) n += c == ch;
    return n;
}

// ---------------------------------------------------------------- ASCII

// A drawing's rows as cells: each character in as many cells as it is wide,
// the second of a wide one's two a U+0000.
std::vector<std::u32string> cells_of(std::string_view text) {
    std::vector<std::u32string> rows(1);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_utf8(text, i);
        if (c == U'\n') {
            rows.emplace_back();
            continue;
        }
        const std::size_t width = display_width(text.substr(start, i - start));
        if (width > 0) rows.back() += c;
        if (width > 1) rows.back() += U'\0';
    }
    return rows;
}

// Box drawing, geometric shapes (arrowheads, marks) and the dotted sides.
bool box_glyph(char32_t c) { return (c >= U'\u2500' && c <= U'\u25FF') || c == U'‥' || c == U'∙'; }

std::size_t box_glyphs(std::string_view text) {
    std::size_t n = 0;
    for (const auto& row : cells_of(text)) n += static_cast<std::size_t>(std::ranges::count_if(row, box_glyph));
    return n;
}

// The ASCII drawing keeps the shape of the box drawing cell for cell: the
// same cells are blank, and where the two differ the ASCII one holds a
// printable ASCII character.
testing::AssertionResult ascii_keeps_shape(std::string_view boxes, std::string_view ascii) {
    const auto u = cells_of(boxes), a = cells_of(ascii);
    if (u.size() != a.size())
        return testing::AssertionFailure() << u.size() << " rows against " << a.size() << "\n" << boxes << ascii;
    for (std::size_t r = 0; r < u.size(); ++r) {
        for (std::size_t c = 0; c < std::max(u[r].size(), a[r].size()); ++c) {
            const char32_t x = c < u[r].size() ? u[r][c] : U' ', y = c < a[r].size() ? a[r][c] : U' ';
            if ((x == U' ') == (y == U' ') && (x == y || (y > U' ' && y < U'\x7F'))) continue;
            std::string cells;
            append_utf8(cells, x);
            cells += " against ";
            append_utf8(cells, y);
            return testing::AssertionFailure() << "row " << r << " column " << c << ": " << cells << "\n"
                                               << boxes << ascii;
        }
    }
    return testing::AssertionSuccess();
}

std::string text_in(const LayoutGraph& g, Charset charset) {
    RenderOptions o = faithful();
    o.charset = charset;
    const auto drawn = draw_faithful(g, o);
    EXPECT_TRUE(drawn.has_value());
    return drawn ? drawn->text : std::string();
}

// ---------------------------------------------------------------- clearance

using Cell2 = std::pair<std::int64_t, std::int64_t>;

bool in_rect(const CellRect& r, std::int64_t row, std::int64_t col, std::int64_t grow = 0) {
    return row >= static_cast<std::int64_t>(r.row) - grow &&
           row < static_cast<std::int64_t>(r.row + r.height) + grow &&
           col >= static_cast<std::int64_t>(r.col) - grow &&
           col < static_cast<std::int64_t>(r.col + r.width) + grow;
}

// Next to a side of the box (not diagonally at a corner).
bool in_ring(const CellRect& r, std::int64_t row, std::int64_t col) {
    const bool rows = row >= static_cast<std::int64_t>(r.row) && row < static_cast<std::int64_t>(r.row + r.height);
    const bool cols = col >= static_cast<std::int64_t>(r.col) && col < static_cast<std::int64_t>(r.col + r.width);
    return (rows && (col == static_cast<std::int64_t>(r.col) - 1 || col == static_cast<std::int64_t>(r.col + r.width))) ||
           (cols && (row == static_cast<std::int64_t>(r.row) - 1 || row == static_cast<std::int64_t>(r.row + r.height)));
}

// Every rule of clearance and read-back that the placed cells must keep;
// returns the faults found, described.
std::vector<std::string> clearance_faults(const FaithfulScene& s) {
    std::vector<std::string> faults;
    auto say = [&](std::string what, std::int64_t r, std::int64_t c) {
        if (faults.size() < 20) faults.push_back(what + " at row " + std::to_string(r) + " col " + std::to_string(c));
    };
    // Boxes and frames never overlap or touch.
    std::vector<CellRect> boxes;
    for (std::size_t i = 0; i < s.boxes.size(); ++i)
        if (s.drawn[i]) boxes.push_back(s.boxes[i]);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (in_rect(boxes[i], static_cast<std::int64_t>(boxes[j].row), static_cast<std::int64_t>(boxes[j].col), 1 + static_cast<std::int64_t>(std::max(boxes[j].width, boxes[j].height))) ) {
                // exact test: expanded rectangles intersect
                const CellRect& a = boxes[i];
                const CellRect& b = boxes[j];
                const bool apart = a.col + a.width + 1 <= b.col || b.col + b.width + 1 <= a.col ||
                                   a.row + a.height + 1 <= b.row || b.row + b.height + 1 <= a.row;
                if (!apart) say("boxes touch", static_cast<std::int64_t>(a.row), static_cast<std::int64_t>(a.col));
            }
    std::map<Cell2, int> frame_side;  // 1 top/bottom, 2 left/right, 3 corner
    std::map<Cell2, int> frame_ring;  // the side it runs beside: 1 or 2 (3: both)
    for (const CellRect& f : s.frames) {
        const auto r0 = static_cast<std::int64_t>(f.row), c0 = static_cast<std::int64_t>(f.col);
        const auto r1 = r0 + static_cast<std::int64_t>(f.height) - 1, c1 = c0 + static_cast<std::int64_t>(f.width) - 1;
        for (std::int64_t c = c0; c <= c1; ++c)
            for (const auto r : {r0, r1}) frame_side[{r, c}] |= (c == c0 || c == c1) ? 3 : 1;
        for (std::int64_t r = r0 + 1; r < r1; ++r)
            for (const auto c : {c0, c1}) frame_side[{r, c}] |= 2;
        for (std::int64_t c = c0 + 1; c < c1; ++c)
            for (const auto r : {r0 - 1, r0 + 1, r1 - 1, r1 + 1}) frame_ring[{r, c}] |= 1;
        for (std::int64_t r = r0 + 1; r < r1; ++r)
            for (const auto c : {c0 - 1, c0 + 1, c1 - 1, c1 + 1}) frame_ring[{r, c}] |= 2;
        for (const CellRect& b : boxes) {
            for (std::int64_t r = static_cast<std::int64_t>(b.row) - 1; r <= static_cast<std::int64_t>(b.row + b.height); ++r)
                for (std::int64_t c = static_cast<std::int64_t>(b.col) - 1; c <= static_cast<std::int64_t>(b.col + b.width); ++c)
                    if (frame_side.count({r, c}) && in_rect(f, r, c) && (r == r0 || r == r1 || c == c0 || c == c1))
                        say("box touches a frame", r, c);
        }
    }
    // Lines: one traceable line each, clear of boxes and frames.
    struct Use {
        std::int32_t net;
        bool horizontal, vertical;  // how the line passes the cell
        std::uint8_t reach;         // the neighbours it joins: up, down, left, right
    };
    std::map<Cell2, std::vector<Use>> uses;
    for (const FaithfulLine& line : s.lines) {
        if (line.cells.empty()) {
            say("edge " + std::to_string(line.edge) + " has no line", 0, 0);
            continue;
        }
        const std::size_t n = line.cells.size();
        if (!in_ring(s.boxes[line.from], line.cells[0].row, line.cells[0].col) ||
            !in_ring(s.boxes[line.to], line.cells[n - 1].row, line.cells[n - 1].col))
            say("edge " + std::to_string(line.edge) + " does not reach its boxes", line.cells[0].row, line.cells[0].col);
        for (std::size_t i = 0; i < n; ++i) {
            const auto [r, c] = std::pair{line.cells[i].row, line.cells[i].col};
            bool h = false, v = false;
            std::uint8_t reach = 0;
            for (const std::size_t j : {i - 1, i + 1}) {
                if (j >= n) continue;
                (line.cells[j].row == r ? h : v) = true;
                const GridPos q = line.cells[j];
                reach |= q.row < r ? kUp : q.row > r ? kDown : q.col < c ? kLeft : kRight;
            }
            if (i == 0 || i + 1 == n) {  // the attachment runs across its box side
                const Side side = i == 0 ? line.from_side : line.to_side;
                (side == Side::Top || side == Side::Bottom ? v : h) = true;
                // towards the box: the side's own direction turned round
                reach |= side == Side::Top ? kDown : side == Side::Bottom ? kUp : side == Side::Left ? kRight : kLeft;
            }
            for (std::size_t b = 0; b < s.boxes.size(); ++b) {
                if (in_rect(s.boxes[b], r, c)) say("line through a box", r, c);
                const bool own_end = (i == 0 && b == line.from) || (i + 1 == n && b == line.to);
                if (in_ring(s.boxes[b], r, c) && !own_end) say("line along or into another box", r, c);
            }
            if (const auto f = frame_side.find({r, c}); f != frame_side.end()) {
                if (f->second == 3 || (f->second == 1 && h) || (f->second == 2 && v)) say("line along a frame", r, c);
            }
            if (const auto f = frame_ring.find({r, c}); f != frame_ring.end()) {
                if (((f->second & 1) && h) || ((f->second & 2) && v)) say("line beside a frame", r, c);
            }
            uses[{r, c}].push_back({line.net, h, v, reach});
        }
    }
    // Lines of different nets share a cell only where they cross at right angles.
    for (const auto& [cell, list] : uses) {
        std::map<std::int32_t, std::pair<bool, bool>> by_net;
        std::map<std::int32_t, std::uint8_t> reach;
        for (const Use& u : list) {
            by_net[u.net].first |= u.horizontal;
            by_net[u.net].second |= u.vertical;
            reach[u.net] |= u.reach;
        }
        // A fan's four-way junction would read as two lines crossing.
        for (const auto& [net, r] : reach)
            if (r == (kUp | kDown | kLeft | kRight)) say("a four-way junction of one net", cell.first, cell.second);
        if (by_net.size() == 1) continue;
        // A junction belongs to one net: the lines of one tail, or of one head.
        for (const auto& [net, r] : reach)
            if (std::popcount(r) > 2) say("a junction of two nets", cell.first, cell.second);
        bool ok = by_net.size() == 2;
        if (ok) {
            const auto a = by_net.begin()->second, b = std::next(by_net.begin())->second;
            ok = (a.first != a.second) && (b.first != b.second) && a.first != b.first;
        }
        if (!ok) say("lines of different nets share a cell", cell.first, cell.second);
    }
    // A net is a tree: its cells and the boxes its lines end at, joined by
    // its lines' steps and their ends, close no loop.
    std::map<std::int32_t, std::set<std::pair<Cell2, Cell2>>> links;
    for (const FaithfulLine& line : s.lines) {
        if (line.cells.empty()) continue;
        auto& net = links[line.net];
        auto link = [&](Cell2 a, Cell2 b) { net.insert(std::minmax(a, b)); };
        const Cell2 from{-1 - static_cast<std::int64_t>(line.from), -1}, to{-1 - static_cast<std::int64_t>(line.to), -1};
        Cell2 prev = from;
        for (const GridPos& p : line.cells) {
            link(prev, {p.row, p.col});
            prev = {p.row, p.col};
        }
        if (line.from != line.to) link(prev, to);  // a loop's own box closes no loop of its net
    }
    for (const auto& [net, pairs] : links) {
        std::map<Cell2, Cell2> parent;
        auto root = [&](Cell2 c) {
            while (parent.count(c) && parent[c] != c) c = parent[c];
            return c;
        };
        for (const auto& [a, b] : pairs) {
            const Cell2 ra = root(a), rb = root(b);
            if (ra == rb) {
                say("a loop in net " + std::to_string(net), b.first, b.second);
                break;
            }
            parent[ra] = rb;
        }
    }
    return faults;
}

void expect_clear(const LayoutGraph& g, const std::string& what, double spread = 1.0) {
    auto scene = faithful_scene(g, faithful(), spread);
    ASSERT_TRUE(scene.has_value()) << what;
    for (const std::string& f : clearance_faults(*scene)) ADD_FAILURE() << what << ": " << f;
}

// ---------------------------------------------------------------- semantics

TEST(FaithfulSemantics, ArrowheadsFollowDirectionAndArrowAttributes) {
    struct Case {
        bool directed;
        Attrs attrs;
        bool head, tail;
    };
    const std::vector<Case> cases = {
        {true, {}, true, false},
        {false, {}, false, false},
        {true, {{"dir", "back"}}, false, true},
        {true, {{"dir", "both"}}, true, true},
        {true, {{"dir", "none"}}, false, false},
        {true, {{"arrowhead", "none"}}, false, false},
        {true, {{"dir", "both"}, {"arrowtail", "none"}}, true, false},
        {false, {{"dir", "forward"}}, true, false},
    };
    for (const Case& c : cases) {
        Layout l(100, 100, RankDir::TB, c.directed);
        l.node("a", 50, 80).node("b", 50, 20).edge(0, 1, c.attrs);
        const Semantics s = read_semantics(l.g, std::nullopt, TrimStrategy::Smart);
        EXPECT_EQ(s.edges[0].arrow_head, c.head) << c.directed << " " << c.attrs.size();
        EXPECT_EQ(s.edges[0].arrow_tail, c.tail) << c.directed << " " << c.attrs.size();
        const auto rows = picture(l.g);
        EXPECT_EQ(count(rows, U'▼') + count(rows, U'▲'), (c.head ? 1u : 0u) + (c.tail ? 1u : 0u)) << joined(rows);
    }
}

TEST(FaithfulSemantics, LineStylesLookApartFromEachOtherAndFromFrames) {
    std::set<std::u32string> seen;
    for (const char* style : {"solid", "dashed", "dotted", "bold"}) {
        Layout l(100, 100);
        l.node("a", 50, 80).node("b", 50, 20).edge(0, 1, {{"style", style}});
        const auto rows = picture(l.g);
        std::u32string strokes;
        for (const auto& r : rows)
            for (char32_t c : r)
                if (c >= U'\u2500' && c <= U'\u257F' && c != U'│' && c != U'─' && c != U'┌' && c != U'┐' &&
                    c != U'└' && c != U'┘')
                    strokes += c;
        if (std::string(style) != "solid") {
            EXPECT_FALSE(strokes.empty()) << style << "\n" << joined(rows);
        }
        EXPECT_EQ(strokes.find_first_of(U"╌╎"), std::u32string::npos) << style << " looks like a frame";
        EXPECT_TRUE(seen.insert(strokes).second) << style << " looks like another style";
    }
    EXPECT_TRUE(style_has("setlinewidth(2), dashed", "dashed"));
    EXPECT_FALSE(style_has("invisible", "invis"));
}

TEST(FaithfulSemantics, InvisibleNodesEdgesAndClustersAreNotDrawn) {
    Layout l(300, 200);
    l.node("a", 50, 150).node("ghost", 150, 150, {{"style", "invis"}}).node("b", 50, 40)
        .edge(0, 2).edge(0, 2, {{"style", "dashed,invis"}})
        .cluster("clusterHidden", {100, 100, 200, 200}, {1}, {{"style", "invis"}})
        .cluster("shown", {20, 10, 80, 70}, {2});
    const auto rows = picture(l.g);
    EXPECT_FALSE(find(rows, U"ghost")) << joined(rows);
    EXPECT_EQ(count(rows, U'▼'), 1u) << joined(rows);
    EXPECT_EQ(count(rows, U'╍') + count(rows, U'╏'), 0u) << joined(rows);
    EXPECT_FALSE(find(rows, U"clusterHidden")) << joined(rows);
    EXPECT_TRUE(find(rows, U"shown")) << joined(rows);
}

// Lines, borders and arrowheads in printable ASCII, every cell where the box
// drawing has one: every line style and outline, frames and arrowheads in
// all four directions.
TEST(FaithfulAscii, KeepsTheShapeCellForCellInPrintableAscii) {
    std::vector<Layout> layouts;
    Layout& styles = layouts.emplace_back(400, 220);
    styles.node("a", 60, 180).node("b", 60, 40, {{"shape", "ellipse"}})
        .node("c", 200, 180, {{"shape", "doublecircle"}}).node("d", 200, 40, {{"style", "dashed"}})
        .node("e", 340, 180, {{"shape", "record"}, {"label", "<p> one|{two|three}"}})
        .node("f", 340, 40, {{"style", "dotted"}}).node("g", 130, 110, {{"shape", "point"}})
        .edge(0, 1, {{"style", "dashed"}}, "why", Point{80, 110}).edge(2, 3, {{"style", "dotted"}})
        .edge(4, 5, {{"style", "bold"}}).edge(0, 2).edge(3, 5, {{"dir", "back"}}).edge(0, 6)
        .cluster("cluster_right", {290, 10, 390, 210}, {4, 5});
    for (const RankDir dir : {RankDir::LR, RankDir::BT}) {
        Layout& turned = layouts.emplace_back(220, 100, dir);
        turned.node("p", 40, 50, {{"style", "bold"}}).node("q", 180, 50, {{"shape", "plaintext"}}).edge(0, 1).edge(1, 0);
    }
    for (const Layout& l : layouts) {
        const std::string boxes = text_in(l.g, Charset::Unicode), ascii = text_in(l.g, Charset::Ascii);
        EXPECT_TRUE(ascii_keeps_shape(boxes, ascii));
        EXPECT_NE(box_glyphs(boxes), 0u) << boxes;
        EXPECT_EQ(box_glyphs(ascii), 0u) << ascii;
    }
}

// Text keeps its own characters, box drawing and wide ones among them.
TEST(FaithfulAscii, LabelsKeepTheirOwnCharacters) {
    Layout l(200, 100);
    l.node("a", 100, 70, {{"label", "a─▶b 日本"}, {"shape", "box"}}).node("b", 100, 20).edge(0, 1);
    l.g.attrs.push_back({"label", "└ title"});
    const std::string boxes = text_in(l.g, Charset::Unicode), ascii = text_in(l.g, Charset::Ascii);
    EXPECT_TRUE(ascii_keeps_shape(boxes, ascii));
    EXPECT_NE(boxes.find("│ a─▶b 日本 │"), std::string::npos) << boxes;
    EXPECT_NE(ascii.find("| a─▶b 日本 |"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("└ title"), std::string::npos) << ascii;
}

// In ASCII too, line styles look apart from each other and from a frame.
TEST(FaithfulAscii, LineStylesLookApartFromEachOtherAndFromFrames) {
    std::set<std::string> seen;
    for (const char* style : {"solid", "dashed", "dotted", "bold"}) {
        Layout l(100, 100);
        l.node("a", 50, 80, {{"shape", "box"}}).node("b", 50, 20, {{"shape", "box"}}).edge(0, 1, {{"style", style}});
        const std::string ascii = text_in(l.g, Charset::Ascii);
        std::string strokes;
        for (const char c : ascii)
            if (std::string_view("+-|v^<>ab \n").find(c) == std::string_view::npos) strokes += c;
        EXPECT_EQ(strokes.empty(), std::string(style) == "solid") << style << "\n" << ascii;
        EXPECT_EQ(strokes.find(':'), std::string::npos) << style << " looks like a frame";
        EXPECT_TRUE(seen.insert(strokes).second) << style << " looks like another style";
    }
}

// ---------------------------------------------------------------- direction

TEST(FaithfulDrawing, EdgesLeaveAndEnterByTheSidesThatFaceEachOther) {
    struct Case {
        RankDir dir;
        Point a, b;
        char32_t arrow;       // the arrowhead into b
        int dr, dc;           // from the arrowhead to b's label
    };
    const std::vector<Case> cases = {
        {RankDir::TB, {50, 150}, {50, 30}, U'▼', 2, 0},
        {RankDir::BT, {50, 30}, {50, 150}, U'▲', -2, 0},
        {RankDir::LR, {30, 50}, {200, 50}, U'▶', 0, 3},
        {RankDir::RL, {200, 50}, {30, 50}, U'◀', 0, -3},
    };
    for (const Case& c : cases) {
        Layout l(250, 200, c.dir);
        l.node("a", c.a.x, c.a.y).node("b", c.b.x, c.b.y).edge(0, 1);
        const auto rows = picture(l.g);
        const auto b = find(rows, U"b");
        ASSERT_TRUE(b) << joined(rows);
        // the arrowhead sits right outside b, on the side facing a
        bool found = false;
        for (std::int64_t k = -1; k <= 1 && !found; ++k) {
            const std::int64_t r = b->first - c.dr + (c.dr == 0 ? k : 0);
            const std::int64_t col = b->second - c.dc + (c.dc == 0 ? k : 0);
            found = at(rows, r, col) == c.arrow;
        }
        EXPECT_TRUE(found) << joined(rows);
        expect_clear(l.g, "rankdir");
    }
}

TEST(FaithfulDrawing, BackEdgesAndLoopsGoAroundTheirOwnBoxes) {
    Layout l(400, 300);
    l.node("a", 200, 250).node("b", 200, 150).node("c", 200, 50).node("wide_neighbour", 330, 150)
        .edge(0, 1).edge(1, 2).edge(2, 0).edge(1, 1);
    const auto scene = faithful_scene(l.g, faithful());
    ASSERT_TRUE(scene.has_value());
    for (const FaithfulLine& line : scene->lines) {
        ASSERT_FALSE(line.cells.empty());
        if (line.edge == 2) {  // c -> a leaves c's top and enters a's bottom
            EXPECT_EQ(line.from_side, Side::Top);
            EXPECT_EQ(line.to_side, Side::Bottom);
        }
        if (line.edge == 3) {  // the loop stays within a few cells of b
            const CellRect& b = scene->boxes[1];
            for (const GridPos& p : line.cells) EXPECT_TRUE(in_rect(b, p.row, p.col, 4)) << p.row << "," << p.col;
        }
    }
    for (const std::string& f : clearance_faults(*scene)) ADD_FAILURE() << f;
    // nothing runs beside the whole drawing: no line cell right of the neighbour
    const CellRect& n = scene->boxes[3];
    for (const FaithfulLine& line : scene->lines)
        for (const GridPos& p : line.cells) EXPECT_LT(p.col, static_cast<std::int64_t>(n.col + n.width)) << line.edge;
}

// ---------------------------------------------------------------- read-back

TEST(FaithfulDrawing, ParallelEdgesAreSeparateLinesAndFansShareOnlyTheirEnd) {
    Layout l(300, 200);
    l.node("a", 150, 150).node("b", 60, 40).node("c", 150, 40).node("d", 240, 40)
        .edge(0, 1).edge(0, 1).edge(0, 2).edge(0, 3);
    const auto scene = faithful_scene(l.g, faithful());
    ASSERT_TRUE(scene.has_value());
    // Two nets: they may cross, but never run together (the clearance check).
    EXPECT_NE(scene->lines[0].net, scene->lines[1].net);
    EXPECT_NE(scene->lines[0].cells.back(), scene->lines[1].cells.back());  // two arrowheads into b
    EXPECT_EQ(scene->lines[2].net, scene->lines[3].net);  // a fan-out from a
    for (const std::string& f : clearance_faults(*scene)) ADD_FAILURE() << f;
    const auto rows = picture(l.g);
    EXPECT_EQ(count(rows, U'▼'), 4u) << joined(rows);
}

TEST(FaithfulDrawing, NetsGroupByTheEndThatGathersMoreAndKeepPortsStylesAndHeadsApart) {
    // a, b and c into d: one fan-in, though c also fans out to e. f leaves
    // by two ports, g by a solid and a dashed line, j and k enter m with
    // arrowheads of two shapes, and a's labelled line into e is a net of its
    // own. p fans out to q and r with a head label at each of their own ends
    // (one net); s to t and u, one line with a tail label at s, the end they
    // would share (two nets): ten nets.
    Layout l(760, 200);
    l.node("a", 40, 150).node("b", 100, 150).node("c", 160, 150).node("d", 100, 40).node("e", 160, 40)
        .node("f", 250, 150).node("g", 340, 150).node("h", 250, 40).node("i", 340, 40)
        .node("j", 420, 150).node("k", 490, 150).node("m", 455, 40)
        .node("p", 560, 150).node("q", 530, 40).node("r", 590, 40)
        .node("s", 680, 150).node("t", 650, 40).node("u", 710, 40)
        .edge(0, 3).edge(1, 3).edge(2, 3).edge(2, 4)
        .edge(5, 7, {{"tailport", "p1"}}).edge(5, 8, {{"tailport", "p2"}})
        .edge(6, 7).edge(6, 8, {{"style", "dashed"}})
        .edge(9, 11).edge(10, 11, {{"arrowhead", "tee"}})
        .edge(0, 4, {}, "uses")
        .edge(12, 13, {{"headlabel", "Q"}}).edge(12, 14, {{"headlabel", "R"}})
        .edge(15, 16, {{"taillabel", "T"}}).edge(15, 17);
    const auto scene = faithful_scene(l.g, faithful());
    ASSERT_TRUE(scene.has_value());
    const auto& lines = scene->lines;
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[11].net, lines[12].net);
    EXPECT_NE(lines[13].net, lines[14].net);
    EXPECT_EQ(lines[0].net, lines[1].net);
    EXPECT_EQ(lines[1].net, lines[2].net);
    EXPECT_NE(lines[2].net, lines[3].net);
    EXPECT_NE(lines[4].net, lines[5].net);
    EXPECT_NE(lines[6].net, lines[7].net);
    EXPECT_NE(lines[8].net, lines[9].net);
    EXPECT_NE(lines[10].net, lines[0].net);
    EXPECT_NE(lines[10].net, lines[3].net);
    for (const std::string& f : clearance_faults(*scene)) ADD_FAILURE() << f;
}

TEST(FaithfulDrawing, EveryClusterIsFramedWhateverItsName) {
    // A frame wider than its label keeps the label's blanks: the one after
    // the corner, the ones inside it and the one after it.
    Layout l(600, 200);
    l.node("a", 60, 100).node("b", 240, 100).node("c", 350, 100).node("d", 560, 100)
        .cluster("clusterX", {20, 60, 100, 140}, {0})
        .cluster("renamed", {200, 60, 280, 140}, {1})
        .cluster("hi  there", {320, 20, 590, 180}, {2, 3});
    const auto scene = faithful_scene(l.g, faithful());
    ASSERT_TRUE(scene.has_value());
    EXPECT_EQ(scene->frames.size(), 3u);
    for (const std::string& f : clearance_faults(*scene)) ADD_FAILURE() << f;
    const auto rows = picture(l.g);
    EXPECT_TRUE(find(rows, U"clusterX")) << joined(rows);
    EXPECT_TRUE(find(rows, U"renamed")) << joined(rows);
    EXPECT_TRUE(find(rows, U"\u250C hi  there \u254C")) << joined(rows);
}

TEST(FaithfulDrawing, CrowdedNodesGetRoomForEveryEdge) {
    // Ten sources close together into two targets: nothing is dropped.
    Layout l(300, 120);
    for (int i = 0; i < 10; ++i) l.node("s" + std::to_string(i), 15 + 30 * i, 100);
    l.node("t", 100, 20).node("u", 200, 20);
    for (std::size_t i = 0; i < 10; ++i) l.edge(i, 10 + i % 2).edge(i, 11 - i % 2);
    for (auto& n : l.g.nodes) n.width = 20;  // boxes wider than Graphviz made them
    expect_clear(l.g, "crowded");
    const auto rows = picture(l.g);
    EXPECT_EQ(count(rows, U'▼'), 2u) << joined(rows);  // each fan-in enters its target by one arrow
}

// A drawing too wide for max_width packs its ranks before anything is
// shortened or cut: every box whole, every rule kept.
TEST(FaithfulDrawing, TooWideRanksArePackedBeforeLabelsAreShortened) {
    // Each rank's boxes far apart, across from the gaps of the other rank.
    Layout l(1500, 200);
    for (int i = 0; i < 4; ++i) l.node("top" + std::to_string(i), 50 + 400 * i, 180);
    for (std::size_t i = 0; i < 4; ++i) l.node("leaf" + std::to_string(i), 250 + 400 * static_cast<double>(i), 20).edge(i, 4 + i);
    RenderOptions narrow = faithful();
    const auto wide = draw_faithful(l.g, narrow);
    ASSERT_TRUE(wide.has_value());
    narrow.max_width = 70;
    const auto drawn = draw_faithful(l.g, narrow);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_GT(wide->cut.full_width, 140u);
    EXPECT_LE(drawn->cut.full_width, 70u) << drawn->text;
    EXPECT_EQ(drawn->cut.drawn_width, drawn->cut.full_width);
    EXPECT_FALSE(drawn->fit.shortened);
    for (int i = 0; i < 4; ++i) EXPECT_NE(drawn->text.find("leaf" + std::to_string(i)), std::string::npos);
    expect_clear(l.g, "packed", 0.0);
}

// The blank column kept before a drawing goes when it alone keeps the
// drawing from fitting; otherwise it stays.
TEST(FaithfulDrawing, TheBlankBeforeADrawingGoesWhenItAloneKeepsItFromFitting) {
    Layout l(54, 36);
    l.node("a", 27, 18);
    RenderOptions o = faithful();
    const auto whole = draw_faithful(l.g, o);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->cut.full_width, 6u) << whole->text;
    EXPECT_NE(whole->text.find("\n \u2502 a \u2502\n"), std::string::npos) << whole->text;
    for (const std::uint64_t width : {6u, 5u}) {
        o.max_width = width;
        const auto drawn = draw_faithful(l.g, o);
        ASSERT_TRUE(drawn.has_value());
        EXPECT_EQ(drawn->cut.full_width, width) << drawn->text;
        EXPECT_EQ(drawn->cut.drawn_width, width);
        EXPECT_EQ(drawn->cut.cut_nodes, 0u);
        EXPECT_FALSE(drawn->fit.shortened);
        EXPECT_NE(drawn->text.find(width == 6 ? "\n \u2502 a \u2502\n" : "\n\u2502 a \u2502\n"), std::string::npos)
            << drawn->text;
    }
}

// ---------------------------------------------------------------- labels

TEST(FaithfulDrawing, LabelsSitBesideTheirOwnLineNearGraphvizsPlace) {
    Layout l(300, 300);
    l.node("a", 150, 250).node("b", 50, 50).node("c", 250, 50)
        .edge(0, 1, {{"headlabel", "HEAD"}, {"head_lp", "60,80"}}, "left", Point{90, 150})
        .edge(0, 2, {{"taillabel", "TAIL"}, {"tail_lp", "170,225"}}, "right", Point{210, 150});
    const auto scene = faithful_scene(l.g, faithful());
    ASSERT_TRUE(scene.has_value());
    const auto rows = picture(l.g);
    // the picture is the canvas shifted by the blank margin it drops
    const auto a = find(rows, U"a");
    ASSERT_TRUE(a);
    const std::int64_t dr = a->first - static_cast<std::int64_t>(scene->boxes[0].row + 1);
    const std::int64_t dc = a->second - static_cast<std::int64_t>(scene->boxes[0].col + 2);
    auto near_line = [&](std::u32string_view text, std::size_t line, std::size_t from, std::size_t to) {
        const auto pos = find(rows, text);
        if (!pos) return false;
        const auto& cells = scene->lines[line].cells;
        for (std::size_t i = from; i < std::min(to, cells.size()); ++i) {
            const std::int64_t r = cells[i].row + dr, c = cells[i].col + dc;
            if (std::abs(r - pos->first) <= 1 && c >= pos->second - 2 &&
                c <= pos->second + static_cast<std::int64_t>(text.size()) + 1)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(near_line(U"left", 0, 0, 1000)) << joined(rows);
    EXPECT_TRUE(near_line(U"right", 1, 0, 1000)) << joined(rows);
    const std::size_t n0 = scene->lines[0].cells.size();
    EXPECT_TRUE(near_line(U"HEAD", 0, n0 > 6 ? n0 - 6 : 0, n0)) << joined(rows);
    EXPECT_TRUE(near_line(U"TAIL", 1, 0, 6)) << joined(rows);
    EXPECT_TRUE(find(rows, U"left")->second < find(rows, U"right")->second);
}

// ---------------------------------------------------------------- totality

TEST(FaithfulDrawing, SameInputSameBytes) {
    Layout l(400, 300);
    l.node("a", 200, 250).node("b", 100, 150).node("c", 300, 150).node("d", 200, 50)
        .edge(0, 1).edge(0, 2).edge(1, 3).edge(2, 3).edge(3, 0).edge(1, 2);
    const auto first = draw_faithful(l.g, faithful());
    ASSERT_TRUE(first.has_value());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(draw_faithful(l.g, faithful())->text, first->text);
}

TEST(FaithfulDrawing, HostileLayoutsDrawWithoutError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<LayoutGraph> graphs;
    graphs.push_back(Layout(0, 0).g);                                        // nothing at all
    graphs.push_back(Layout(100, 100).node("a", nan, nan).node("b", 50, 50).edge(0, 1).g);
    {
        Layout l(100, 100);
        l.node("a", 50, 50).node("b", 50, 50).edge(0, 1).edge(1, 0).edge(0, 0);  // on top of each other
        for (auto& e : l.g.edges) e.points.clear();                            // and no splines
        graphs.push_back(l.g);
    }
    {
        Layout l(100, 100);
        l.node("a", 50, 50).node("b", -5000, 9000).edge(0, 1);                // far outside the box
        l.g.nodes[0].width = 0;
        l.g.nodes[0].height = -3;
        l.cluster("cluster", {80, 80, 10, 10}, {0});                          // upside down
        graphs.push_back(l.g);
    }
    for (const LayoutGraph& g : graphs) {
        const auto text = draw_faithful(g, faithful());
        EXPECT_TRUE(text.has_value());
        if (text) {
            EXPECT_TRUE(utf8_fault(text->text).empty());
        }
    }
}

// The draw fuzz corpus: whatever classic draws, faithful draws too.
TEST(FaithfulDrawing, LinesFindRoomTheLayoutDidNotLeave) {
    // Layouts whose room, as first made, is short of what their lines
    // need: every rule is kept all the same.
    struct Case {
        const char* name;
        RankDir dir;
        int kind;
    };
    for (const Case& c : {Case{"packed rank, top down", RankDir::TB, 0}, Case{"packed rank, left to right", RankDir::LR, 0},
                          Case{"parallel edges askew", RankDir::TB, 1}, Case{"parallel edges askew, bottom up", RankDir::BT, 1},
                          Case{"loops", RankDir::TB, 2}, Case{"loops, right to left", RankDir::RL, 2},
                          Case{"lines of their own between two ranks", RankDir::TB, 3}}) {
        SCOPED_TRACE(c.name);
        const bool lr = c.dir == RankDir::LR || c.dir == RankDir::RL;
        Layout l(700, 300, c.dir, c.kind != 3);
        auto node = [&](std::string name, double along, double across) {
            const Point p = lr ? Point{along, across} : Point{across, 300 - along};
            l.node(std::move(name), p.x, p.y);
        };
        if (c.kind == 0) {
            // Every node of the first rank joined to every node of the last
            // one, through a rank packed with boxes, and no splines to make
            // room by.
            for (int i = 0; i < 6; ++i) node("t" + std::to_string(i), 20, 100 + 100 * i);
            for (int i = 0; i < 12; ++i) node("m" + std::to_string(i), 150, 30 + 60 * i);
            for (int i = 0; i < 6; ++i) node("b" + std::to_string(i), 280, 100 + 100 * i);
            for (std::size_t t = 0; t < 6; ++t)
                for (std::size_t b = 18; b < 24; ++b) l.edge(t, b);
            for (auto& e : l.g.edges) e.points.clear();
        } else if (c.kind == 1) {
            // Twelve lines of their own between two boxes far apart across
            // the ranks, each needing a track between ranks that Graphviz
            // put close together.
            node("a", 20, 100);
            node("b", 80, 600);
            for (int i = 0; i < 12; ++i) l.edge(0, 1);
        } else if (c.kind == 2) {
            // Twenty loops on one box, with no room above it for them.
            node("a", 20, 100);
            node("b", 100, 300);
            l.edge(0, 1);
            for (int i = 0; i < 20; ++i) l.edge(0, 0);
        } else {
            // Every box of one rank joined to every box of the next, and the
            // second rank's boxes to each other, with no arrowheads (so no
            // two lines share a net) and no splines: some lines need more
            // room than the first, which must not come between a box and
            // the lines already ending at it.
            for (int i = 0; i < 4; ++i) node("t" + std::to_string(i), 50, 30 + 100 * i);
            for (int i = 0; i < 4; ++i) node("b" + std::to_string(i), 100, 30 + 100 * i);
            for (std::size_t t = 0; t < 4; ++t)
                for (std::size_t b = 4; b < 8; ++b) l.edge(t, b);
            for (std::size_t a = 4; a < 8; ++a)
                for (std::size_t b = a + 1; b < 8; ++b) l.edge(a, b);
            for (auto& e : l.g.edges) e.points.clear();
        }
        expect_clear(l.g, c.name);
    }
}

TEST(FaithfulDrawing, FuzzCorpusDrawsWhereClassicDoes) {
    const std::filesystem::path dir = std::filesystem::path(KRESTO_TEST_DIR) / ".." / "fuzz" / "corpus" / "draw";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(dir)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
        if (text.empty()) continue;
        auto g = parse_json0(std::string_view(text).substr(1));
        if (!g) continue;
        const bool classic = draw(*g, RenderOptions{}).has_value();
        const auto drawn = draw_faithful(*g, faithful());
        if (classic) {
            EXPECT_TRUE(drawn.has_value()) << path;
            expect_clear(*g, path.filename().string());
        }
    }
}

// ---------------------------------------------------------------- examples

// The longest run of rows whose every mark is a vertical stroke running
// straight through (a line, a box's or a frame's side), and of columns
// likewise with horizontal strokes: nothing a reader needs.
std::pair<std::size_t, std::size_t> longest_pass_through(const std::string& text) {
    std::vector<std::vector<char32_t>> rows;
    std::size_t width = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        rows.emplace_back();
        for (const TextCell& c : split_cells(std::string_view(text).substr(at, end - at)))
            rows.back().push_back(c.right_half ? U'x' : c.base);
        width = std::max(width, rows.back().size());
        at = end + 1;
    }
    const std::u32string vertical = U"│┃╎╏║┆┇┊┋", horizontal = U"─━╌╍═┄┅┈┉";
    auto run = [](std::size_t lines, auto passes) {
        std::size_t best = 0, now = 0;
        for (std::size_t i = 0; i < lines; ++i) best = std::max(best, now = passes(i) ? now + 1 : 0);
        return best;
    };
    auto cell = [&](std::size_t r, std::size_t c) { return c < rows[r].size() ? rows[r][c] : U' '; };
    auto passes = [&](std::size_t n, auto at, const std::u32string& strokes) {
        bool marked = false;
        for (std::size_t i = 0; i < n; ++i) {
            const char32_t ch = at(i);
            if (ch == U' ') continue;
            if (strokes.find(ch) == std::u32string::npos) return false;
            marked = true;
        }
        return marked;
    };
    return {run(rows.size(), [&](std::size_t r) { return passes(width, [&](std::size_t c) { return cell(r, c); }, vertical); }),
            run(width, [&](std::size_t c) { return passes(rows.size(), [&](std::size_t r) { return cell(r, c); }, horizontal); })};
}

// Every Graphviz example graph, laid out by the real dot: the placed cells
// keep every clearance rule, also when laid out again with its wide ranks
// split (the invisible edges asking for it are not drawn, and hold no
// room), the drawing has no run of more than two rows,
// or columns, that show nothing but strokes passing through, and the ASCII
// drawing keeps the box drawing's shape in printable ASCII.
TEST(FaithfulClearance, ExampleGraphs) {
    const std::filesystem::path root = "/usr/share/doc/graphviz/examples/graphs";
    if (!std::filesystem::exists(root) || std::system("command -v dot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Graphviz examples or no dot";
    std::vector<std::filesystem::path> files;
    for (const auto& dir : std::filesystem::directory_iterator(root))
        for (const auto& f : std::filesystem::directory_iterator(dir.path()))
            if (f.path().extension() == ".gv") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
        auto g = layout(text);
        if (!g) continue;  // dot refuses a few of them
        expect_clear(*g, path.filename().string());
        expect_clear(*g, path.filename().string() + " packed", 0.0);
        const std::string statements = split_ranks(*g, std::vector<std::uint64_t>(g->nodes.size(), 12), 60);
        if (!statements.empty()) {
            const auto split = layout(with_statements(text, statements).value_or(text));
            ASSERT_TRUE(split.has_value()) << path;
            expect_clear(*split, path.filename().string() + " split");
            expect_clear(*split, path.filename().string() + " split, packed", 0.0);
        }
        const auto drawn = draw_faithful(*g, faithful());
        ASSERT_TRUE(drawn.has_value()) << path;
        const auto [rows, cols] = longest_pass_through(drawn->text);
        EXPECT_LE(rows, 2u) << path.filename() << "\n" << drawn->text;
        EXPECT_LE(cols, 2u) << path.filename() << "\n" << drawn->text;
        const std::string ascii = text_in(*g, Charset::Ascii);
        EXPECT_TRUE(ascii_keeps_shape(drawn->text, ascii)) << path;
        EXPECT_EQ(box_glyphs(ascii), 0u) << path;
    }
}

}  // namespace
}  // namespace kresto
