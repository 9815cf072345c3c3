// Inputs that fuzzing (or use) once found faults with in reading or drawing a
// layout, kept under fuzz/regressions/json0/ and fuzz/regressions/draw/:
// each is read, and drawn with a few option sets
// when it reads, so that the fault stays fixed in every build, sanitized ones
// included, and not only in the fuzzing stage. The draw target's inputs
// start with a byte of options, so each file is also read without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json0.h"
#include "pipeline.h"

namespace kresto {
namespace {

std::vector<RenderOptions> option_sets() {
    std::vector<RenderOptions> sets(4);
    sets[1].color = true;
    sets[2].max_width = 12;
    sets[2].trim = TrimStrategy::Middle;
    sets[3].max_label = 3;
    sets[3].color = true;
    return sets;
}

TEST(FuzzRegressions, EveryKeptInputReadsAndDrawsOrFailsCleanly) {
    const std::filesystem::path root =
        std::filesystem::path(KRESTO_TEST_DIR) / "../fuzz/regressions";
    std::vector<std::filesystem::directory_entry> entries;
    for (const char* target : {"json0", "draw"})
        for (const auto& entry : std::filesystem::directory_iterator(root / target))
            entries.push_back(entry);
    std::size_t files = 0;
    for (const auto& entry : entries) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const std::string_view whole(data);
        for (const std::string_view text : {whole, whole.substr(data.empty() ? 0 : 1)}) {
            auto graph = parse_json0(text);
            if (!graph) {
                EXPECT_FALSE(graph.error().text().empty());
                continue;
            }
            for (const RenderOptions& options : option_sets()) (void)draw(*graph, options);
        }
    }
    EXPECT_GT(files, 0u);
}

// The graph of a real-world failure: dot wrote two splines into the "pos" of
// a concentrated edge.
TEST(FuzzRegressions, ConcentratedEdgeReads) {
    std::ifstream in(std::string(KRESTO_TEST_DIR) +
                     "/../fuzz/regressions/json0/concentrated-pos.json");
    const std::string data((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    auto graph = parse_json0(data);
    ASSERT_TRUE(graph) << graph.error().text();
    ASSERT_EQ(graph->edges.size(), 1u);
    EXPECT_EQ(graph->edges[0].points.size(), 2u);
    ASSERT_TRUE(graph->edges[0].end);
    EXPECT_EQ(graph->edges[0].end->y, 38);
}

}  // namespace
}  // namespace kresto
