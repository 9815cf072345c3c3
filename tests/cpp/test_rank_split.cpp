// Splitting the wide ranks of a layout over more ranks: which ranks are
// split, into how many, and the invisible edges that ask dot for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dot_text.h"
#include "hand_layout.h"
#include "rank_split.h"

namespace kresto {
namespace {

// A root over a rank of `wide` nodes (b0, b1, ...) over one sink, each of
// the rank's nodes joined to the root and the sink.
Layout diamond(std::size_t wide, RankDir dir = RankDir::TB, bool directed = true) {
    const bool up = dir == RankDir::BT;
    Layout l(100.0 * static_cast<double>(wide), 300, dir, directed);
    l.node("root", 50, up ? 18 : 282);
    for (std::size_t i = 0; i < wide; ++i) l.node("b" + std::to_string(i), 50 + 100.0 * static_cast<double>(i), 150);
    l.node("sink", 50, up ? 282 : 18);
    for (std::size_t i = 0; i < wide; ++i) l.edge(0, i + 1).edge(i + 1, wide + 1);
    return l;
}

TEST(SplitRanks, AWideRanksNodesGoInTurnToTheRanksItIsSplitInto) {
    const Layout l = diamond(4);
    const std::vector<std::uint64_t> cells(6, 10);
    // 40 cells over a budget of 20: two ranks, b0 and b2 on the first, b1
    // and b3 one further, the sink after both; edges ask for each distance
    // over one.
    EXPECT_EQ(split_ranks(l.g, cells, 20),
              "\"b0\" -> \"sink\" [style=invis, minlen=2];\n"
              "\"root\" -> \"b1\" [style=invis, minlen=2];\n"
              "\"b2\" -> \"sink\" [style=invis, minlen=2];\n"
              "\"root\" -> \"b3\" [style=invis, minlen=2];\n");
    // Over three ranks, round them in turn; nothing when no rank is too wide.
    EXPECT_EQ(split_ranks(l.g, cells, 15),
              "\"b0\" -> \"sink\" [style=invis, minlen=3];\n"
              "\"root\" -> \"b1\" [style=invis, minlen=2];\n"
              "\"b1\" -> \"sink\" [style=invis, minlen=2];\n"
              "\"root\" -> \"b2\" [style=invis, minlen=3];\n"
              "\"b3\" -> \"sink\" [style=invis, minlen=3];\n");
    EXPECT_EQ(split_ranks(l.g, cells, 40), "");
    // Never more new ranks than the rank has nodes: a budget narrower than
    // any box splits it as one that gives each box a rank.
    EXPECT_EQ(split_ranks(l.g, cells, 1), split_ranks(l.g, cells, 10));
}

TEST(SplitRanks, RanksCountFromWhereEdgesLeaveAndUndirectedGraphsGetUndirectedEdges) {
    const std::vector<std::uint64_t> cells(4, 10);
    EXPECT_EQ(split_ranks(diamond(2, RankDir::BT).g, cells, 10),
              "\"b0\" -> \"sink\" [style=invis, minlen=2];\n\"root\" -> \"b1\" [style=invis, minlen=2];\n");
    EXPECT_EQ(split_ranks(diamond(2, RankDir::TB, false).g, cells, 10),
              "\"b0\" -- \"sink\" [style=invis, minlen=2];\n\"root\" -- \"b1\" [style=invis, minlen=2];\n");
}

TEST(SplitRanks, NothingSplitWhereAnEdgeWouldBeLostOrTheRanksRunAcross) {
    const std::vector<std::uint64_t> cells(6, 10);
    struct Case {
        const char* what;
        Layout layout;
        std::string out;
    };
    Layout strict = diamond(4);
    strict.g.strict = true;
    Layout flat = diamond(4);
    flat.edge(1, 2);
    Layout unnamed = diamond(4);
    unnamed.g.nodes[3].name = "b2\\";
    Layout loose = diamond(4);
    loose.g.edges[2].attrs = Attrs{{"constraint", "false"}};  // root -> b1
    const Case cases[] = {
        {"strict: an edge statement joins the edge there", strict, ""},
        {"ranks left to right", diamond(4, RankDir::LR), ""},
        {"an edge within the rank", flat, ""},
        {"a name no DOT string holds", unnamed, ""},
        {"an edge that does not constrain asks nothing", loose,
         "\"b0\" -> \"sink\" [style=invis, minlen=2];\n"
         "\"b2\" -> \"sink\" [style=invis, minlen=2];\n"
         "\"root\" -> \"b3\" [style=invis, minlen=2];\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(split_ranks(c.layout.g, cells, 20), c.out) << c.what;
}

// A rank of 100 between a root and a sink: split in two, its edges pass one
// new rank each; split a node a rank, they would pass 9,900 ranks in all,
// which dot would take far longer to lay out than the graph is worth.
TEST(SplitRanks, NothingSplitWhereTheLayoutWouldGrowManyTimesOver) {
    const Layout l = diamond(100);
    const std::vector<std::uint64_t> cells(102, 10);
    EXPECT_NE(split_ranks(l.g, cells, 500), "");
    EXPECT_EQ(split_ranks(l.g, cells, 10), "");
}

TEST(RankWidths, LeavesAsideAndPartsBesideEachOther) {
    // The rank of four takes 40 cells, but a leaf under it none of them.
    Layout l = diamond(4);
    const std::vector<std::uint64_t> cells{10, 10, 10, 10, 10, 10};
    EXPECT_EQ(widest_fixed_rank(l.g, cells), 10u);  // root and sink; b0..b3 have one edge each way
    l.edge(1, 5).edge(2, 5);                        // b0 and b1 now have two out
    EXPECT_EQ(widest_fixed_rank(l.g, cells), 20u);
    // Turned: three ranks, widest 10 each, 2 between; an unjoined node is a
    // part of its own, beside the rest rather than after it.
    EXPECT_EQ(turned_width(l.g, cells, 2), 34u);
    l.node("alone", 450, 282);
    EXPECT_EQ(turned_width(l.g, std::vector<std::uint64_t>{10, 10, 10, 10, 10, 10, 50}, 2), 50u);
}

TEST(DotId, QuotedWithOnlyQuotesEscaped) {
    EXPECT_EQ(dot_id("plain"), "\"plain\"");
    EXPECT_EQ(dot_id("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(dot_id("a\\b"), "\"a\\b\"");  // Graphviz keeps the backslash as it is
    EXPECT_EQ(dot_id(""), "\"\"");
    EXPECT_EQ(dot_id("ends\\"), std::nullopt);
    EXPECT_EQ(dot_id("a\\\nb"), std::nullopt);
}

}  // namespace
}  // namespace kresto
