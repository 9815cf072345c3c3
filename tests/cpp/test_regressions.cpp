// Regressions: inputs that once broke, and documents that once took a
// different way through the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "graphviz.h"
#include "grid.h"
#include "pipeline.h"
#include "render_edges.h"
#include "scale.h"

namespace kresto {
namespace {

// The JSON reader skips a leading byte-order mark; nothing else changes.
const std::string kBom = "\xEF\xBB\xBF";

std::string describe(const Result<LayoutGraph>& r) {
    if (!r) {
        const auto* jp = std::get_if<JsonParse>(&r.error().kind());
        return "error: " + (jp ? jp->message : r.error().text());
    }
    std::string out = "bb " + std::to_string(r->bb.llx) + " " + std::to_string(r->bb.urx) +
                      " rankdir " + std::to_string(static_cast<int>(r->rankdir)) + "\n";
    for (const Node& n : r->nodes) {
        out += "node " + std::to_string(n.gvid) + " [" + n.name + "] [" + n.label + "] " +
               std::to_string(n.pos.x) + "," + std::to_string(n.pos.y) + " " +
               std::to_string(n.width) + "x" + std::to_string(n.height) + " shape " +
               std::to_string(static_cast<int>(n.shape)) + " fill " +
               (n.fillcolor ? "[" + *n.fillcolor + "]" : "-") + "\n";
    }
    for (const Edge& e : r->edges) {
        out += "edge " + std::to_string(e.gvid) + " " + std::to_string(e.tail) + "->" +
               std::to_string(e.head) + " points " + std::to_string(e.points.size()) +
               " label " + (e.label ? "[" + *e.label + "]" : "-") + " lp " +
               (e.label_pos ? std::to_string(e.label_pos->x) : "-") + "\n";
    }
    for (const Subgraph& s : r->subgraphs) {
        out += "cluster [" + s.name + "] [" + s.label + "] style " +
               (s.style ? "[" + *s.style + "]" : "-") + " " + std::to_string(s.bb.urx) + "\n";
    }
    return out;
}

// Faults found by the syntax checker carry a position, which the mark shifts.
std::string without_position(std::string text) {
    const auto at = text.find(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

const std::string kNode = R"("pos":"27,18","width":"0.75","height":"0.5")";

// Graphviz writes the graph's name and subgraph count before its objects.
std::string doc(const std::string& objects, const std::string& rest = "",
                const std::string& head = R"("name":"G","_subgraph_cnt":0,)") {
    return R"({"bb":"0,0,100,50",)" + head + rest + R"("objects":[)" + objects + "]}";
}

TEST(Json0Reader, AByteOrderMarkChangesNothing) {
    const std::vector<std::string> docs = {
        // plain and spaced out
        doc(R"({"_gvid":0,"name":"a",)" + kNode + "}"),
        " \t\r\n" + doc(R"({ "_gvid" : 0 , "name" : "a" , )" + kNode + " }") + " \n",
        // every kept member once
        R"({"bb":"0,0,100,50","rankdir":"LR","name":"g","_subgraph_cnt":0,"objects":[)"
        R"({"_gvid":0,"name":"a","label":"A","shape":"box","fillcolor":"red",)" + kNode + "}],"
        R"("edges":[{"_gvid":0,"tail":0,"head":0,"label":"e","lp":"1,2","pos":"1,1 2,2"}]})",
        // escapes in texts and in member names
        doc(R"({"_gvid":0,"name":"a\"b","label":"\\N \/ \t\n\\G",)" + kNode + "}",
            R"("name":"g\\h",)", R"("_subgraph_cnt":0,)"),
        doc(R"({"_gvid":0,"name":"a","lab\u0065l":"x",)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"\u00e9\ud83d\ude00",)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"\ud83d",)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"é日本😀",)" + kNode + "}"),
        // repeated members: the last one counts
        R"({"bb":"0,0,1,1","bb":"0,0,2,2"})",
        doc(R"({"_gvid":0,"name":"a","pos":"1,1",)" + kNode + "}"),
        R"({"bb":"0,0,1,1","name":"g","_subgraph_cnt":0,"objects":[{"_gvid":0,"name":"a",)" +
            kNode + R"(}],"objects":[]})",
        R"({"bb":"0,0,1,1","objects":[{"_gvid":0,"pos":"1,1","width":"1","height":"1"}],)"
        R"("objects":[{"_gvid":7,"pos":"1,1","width":"1","height":"1"}]})",
        // numbers: only plain digits in range are ids and counts
        doc(R"({"_gvid":1.0,"name":"a",)" + kNode + "}"),
        doc(R"({"_gvid":-0,"name":"a",)" + kNode + "}"),
        doc(R"({"_gvid":18446744073709551615,"name":"a",)" + kNode + "}"),
        doc(R"({"_gvid":18446744073709551616,"name":"a",)" + kNode + "}"),
        // a number beyond a double's range is still JSON
        doc(R"({"_gvid":0,"name":"a","junk":1e400,)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"a","junk":-1e-400,)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"a","junk":[01],)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"a",)" + kNode + "}", R"("_subgraph_cnt":1e0,)",
            R"("name":"G",)"),
        doc(R"({"name":"cluster_c","bb":"1,1,9,9","label":"C","style":"dashed"},)"
            R"({"_gvid":0,"name":"a",)" + kNode + "}",
            R"("_subgraph_cnt":1,)", R"("name":"G",)"),
        doc(R"({"name":"cluster_c","bb":"1,1,9,9","nodes":null},{"_gvid":0,"name":"a",)" + kNode +
            "}"),
        // lists that are not lists of objects
        R"({"bb":"0,0,1,1","objects":{}})",
        R"({"bb":"0,0,1,1","objects":null})",
        R"({"bb":"0,0,1,1","objects":[1]})",
        R"({"bb":"0,0,1,1","edges":"none"})",
        // edges before the nodes they name
        R"({"bb":"0,0,1,1","edges":[{"_gvid":0,"tail":5,"head":5,"pos":"e,1,1 2,2","label":"l",)"
        R"("lp":"3,3"}],"objects":[{"_gvid":5,"name":"a","pos":"1,1","width":"1","height":"1"}]})",
        // faults
        R"({"bb":"0,0,1,1"} x)",
        R"({"bb":"0,0,1,1",})",
        R"({"bb":"0,0,1,1"})" "\x01",
        // (a raw control byte inside a string is read as its character)
        "{\"bb\":\"0,0,1,1\",\"name\":\"a\x01\"}",
        "{\"bb\":\"0,0,1,1\",\"name\":\"a\xff\"}",
        R"({"bb":"0,0,1,1","name":"\x"})",
        R"({"bb":"0,0,1,1","name":tru})",
        R"([{"bb":"0,0,1,1"}])",
        "",
        // nesting around the reader's limit of 128 levels, the document's included
        R"({"bb":"0,0,1,1","x":)" + std::string(62, '[') + std::string(62, ']') + "}",
        R"({"bb":"0,0,1,1","x":)" + std::string(100, '[') + std::string(100, ']') + "}",
        R"({"bb":"0,0,1,1","x":)" + std::string(200, '[') + std::string(200, ']') + "}",
        R"({"bb":"0,0,1,1","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
        R"({"bb":"0,0,1,1","x":)" + std::string(128, '[') + std::string(128, ']') + "}",
        // "-0" is no id
        doc(R"({"_gvid": -0 ,"name":"a",)" + kNode + "}"),
        doc(R"({"_gvid":0,"name":"a-0","label":"x,-0",)" + kNode + "}"),
    };
    std::size_t read = 0;
    for (const std::string& d : docs) {
        SCOPED_TRACE(d.substr(0, 200));
        const auto fast = parse_json0(d);
        read += fast.has_value();
        EXPECT_EQ(without_position(describe(fast)),
                  without_position(describe(parse_json0(kBom + d))));
    }
    EXPECT_EQ(read, 23u);  // the rest are faults either way
}

TEST(Json0Reader, EveryKeptMemberIsRead) {
    auto g = parse_json0(
        R"({"bb":"0,0,100,50","rankdir":"LR","name":"g","_subgraph_cnt":1,"objects":[)"
        R"({"name":"cluster_c","bb":"1,2,3,4","label":"C","style":"dashed","nodes":[1]},)"
        R"({"_gvid":1,"name":"a","label":"A\\G","shape":"box","fillcolor":"red",)"
        R"("pos":"27,18","width":"0.75","height":"0.5"}],)"
        R"("edges":[{"_gvid":0,"tail":1,"head":1,"label":"e","lp":"1,2","pos":"s,0,0 1,1 2,2"}]})");
    ASSERT_TRUE(g.has_value()) << g.error().text();
    EXPECT_EQ(g->rankdir, RankDir::LR);
    ASSERT_EQ(g->subgraphs.size(), 1u);
    EXPECT_EQ(g->subgraphs[0].label, "C");
    EXPECT_EQ(g->subgraphs[0].style, "dashed");
    EXPECT_EQ(g->subgraphs[0].bb.ury, 4);
    ASSERT_EQ(g->nodes.size(), 1u);
    EXPECT_EQ(g->nodes[0].label, "Ag");
    EXPECT_EQ(g->nodes[0].shape, NodeShape::Box);
    EXPECT_EQ(g->nodes[0].fillcolor, "red");
    EXPECT_EQ(g->nodes[0].width, 54);
    ASSERT_EQ(g->edges.size(), 1u);
    EXPECT_EQ(g->edges[0].label, "e");
    EXPECT_EQ(g->edges[0].label_pos->y, 2);
    EXPECT_EQ(g->edges[0].start->x, 0);
    EXPECT_EQ(g->edges[0].points.size(), 2u);
}

TEST(Json0Reader, RepeatedMembersKeepTheLast) {
    auto g = parse_json0(R"({"bb":"0,0,1,1","bb":"0,0,2,2","objects":[{"_gvid":0,)"
                         R"("_gvid":3,"pos":"1,1","width":"1","height":"1","name":"a"}]})");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->bb.urx, 2);
    ASSERT_EQ(g->nodes.size(), 1u);
    EXPECT_EQ(g->nodes[0].gvid, 3u);
}

TEST(Json0Reader, EdgesMayComeFirst) {
    auto g = parse_json0(
        R"({"bb":"0,0,1,1","edges":[{"_gvid":0,"tail":5,"head":5,"pos":"1,1 2,2"}],)"
        R"("objects":[{"_gvid":5,"name":"a","pos":"1,1","width":"1","height":"1"}]})");
    ASSERT_TRUE(g.has_value()) << g.error().text();
    ASSERT_EQ(g->edges.size(), 1u);
    EXPECT_EQ(g->edges[0].tail, 0u);
    EXPECT_EQ(g->edges[0].points.size(), 2u);
}

// Drawing a layout straight from the reader is the same as a full render
// with a stand-in dot would give; here only that it draws at all, with
// every option, on layouts that once were trouble.
TEST(DrawLayout, HostileLayoutsDraw) {
    const std::vector<std::string> docs = {
        R"({"bb":"nan,nan,inf,-inf","objects":[{"_gvid":0,"name":"a","pos":"nan,inf",)"
        R"("width":"inf","height":"nan","label":"a"}],"edges":[{"_gvid":0,"tail":0,"head":0,)"
        R"("pos":"e,nan,1 s,1,inf 1,1 nan,nan","label":"x","lp":"inf,1"}]})",
        R"({"bb":"1e12,1e12,0,0","objects":[{"_gvid":0,"name":"a","pos":"1e12,-1e12",)"
        R"("width":"-5","height":"1e300","label":"a\nb"}]})",
        R"({"bb":"0,0,100,100","objects":[{"_gvid":0,"name":"a","pos":"50,50","width":"0",)"
        R"("height":"0","label":""},{"_gvid":1,"name":"b","pos":"50,50","width":"0",)"
        R"("height":"0","label":""}],"edges":[{"_gvid":0,"tail":0,"head":1,"label":"x"},)"
        R"({"_gvid":1,"tail":1,"head":0,"pos":"50,50"}]})",
    };
    for (const std::string& d : docs) {
        SCOPED_TRACE(d);
        auto g = parse_json0(d);
        ASSERT_TRUE(g.has_value()) << g.error().text();
        for (int bits = 0; bits < 16; ++bits) {
            RenderOptions options;
            options.color = bits & 1;
            options.trim = static_cast<TrimStrategy>((bits >> 1) & 3);
            if (bits & 4) options.max_width = 9;
            if (bits & 8) options.max_label = 1;
            auto text = draw(*g, options);
            if (text) {
                EXPECT_FALSE(text->text.empty());
                EXPECT_EQ(text->text.back(), '\n');
            }
        }
    }
}

// Large canvases have their pages mapped in one go; they start blank all the
// same, on either side of the size from which that happens.
TEST(CharGrid, LargeCanvasesStartBlank) {
    for (const std::uint64_t width : {255u, 256u, 300u}) {
        SCOPED_TRACE(width);
        auto grid = CharGrid::create(width, 256);  // 256 KiB at width 256
        ASSERT_TRUE(grid.has_value());
        EXPECT_EQ(grid->get(255, width - 1), Cell::empty());
        grid->set(100, width - 1, Cell::solid(U'x'));
        const std::string text = grid->render();
        EXPECT_EQ(text, std::string(100, '\n') + std::string(width - 1, ' ') + "x\n");
    }
}

// The bend row of a downward edge walks over the node boxes in order, moving
// below each box it falls into; boxes are only looked at when some box covers
// the row at all. The walk keeps its order: a box passed before the row moved
// into it does not move it again.
TEST(BendRow, WalksTheBoxesInOrderOnlyWhenOneCoversTheRow) {
    struct Case {
        const char* name;
        std::vector<CellRect> others;  // boxes beside the edge, right of it
        std::uint64_t bend;
    };
    // Tail rows 0-2, head rows 20-22: the bend starts at row midpoint(3, 19) = 11.
    const std::vector<Case> cases = {
        {"no box on the row", {{60, 30, 5, 3}}, 11},
        {"one box on the row", {{60, 10, 5, 3}}, 13},
        {"a box passed earlier stays passed", {{60, 13, 5, 2}, {60, 10, 5, 3}}, 13},
        {"boxes in walking order", {{60, 10, 5, 3}, {60, 13, 5, 2}}, 15},
        {"a box whose end wraps covers nothing",
         {{60, 5, 5, std::numeric_limits<std::uint64_t>::max()}}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CellRect> rects = {{0, 0, 5, 3}, {20, 20, 5, 3}};
        rects.insert(rects.end(), c.others.begin(), c.others.end());
        std::vector<Node> nodes(rects.size());
        Edge e;
        e.tail = 0;
        e.head = 1;
        auto grid = CharGrid::create(70, 40);
        ASSERT_TRUE(grid.has_value());
        const std::span<const Edge> edges(&e, 1);
        render_edges(*grid, edges, rects, classify_edges(edges, nodes, rects), ScaleParams{},
                     TrimStrategy::End, std::nullopt);
        std::optional<std::uint64_t> bend;
        for (std::uint64_t row = 0; row < grid->height(); ++row) {
            const Cell cell = grid->get(row, 10);
            if (cell.kind() == CellKind::Line && (cell.flags() & (Left | Right))) bend = row;
        }
        ASSERT_TRUE(bend.has_value());
        EXPECT_EQ(*bend, c.bend);
    }
}

}  // namespace
}  // namespace kresto
