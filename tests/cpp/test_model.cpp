/*
 * Checks Attrs, a list of name and value pairs that keeps its order and allows repeated and empty
 * names, together with the Builder that fills such lists. Lookup by find_attr(), copying,
 * appending and comparison are tested on one list, then the reuse of a builder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model.h"

namespace kresto {
namespace {

TEST(Attrs, KeepsNamesAndValuesInOrder) {
    // At 300 characters the length does not fit in one byte, so a length stored too narrowly would
    // show.
    const std::string long_value(300, 'x');
    Attrs a{{"shape", "box"}, {"", ""}, {"label", long_value}, {"shape", "circle"}};
    ASSERT_EQ(a.size(), 4u);
    std::vector<Attrs::value_type> seen(a.begin(), a.end());
    EXPECT_EQ(seen, (std::vector<Attrs::value_type>{
                        {"shape", "box"}, {"", ""}, {"label", long_value}, {"shape", "circle"}}));
    EXPECT_EQ(find_attr(a, "shape"), "box");  // the first of repeated names
    EXPECT_EQ(find_attr(a, ""), "");
    // Names must match whole, so "lab" does not find "label". A missing name gives nullopt, unlike
    // the present but empty value above.
    EXPECT_EQ(find_attr(a, "lab"), std::nullopt);

    // Copies are equal and independent; appending keeps what was there.
    Attrs b = a;
    EXPECT_EQ(a, b);
    b.emplace_back("color", "red");
    EXPECT_NE(a, b);
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b.back(), (Attrs::value_type{"color", "red"}));
    EXPECT_EQ(b[2], (Attrs::value_type{"label", long_value}));
    EXPECT_EQ(a.size(), 4u);

    Attrs empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_EQ(find_attr(empty, "shape"), std::nullopt);
    EXPECT_EQ(empty, Attrs{});
    empty = b;
    EXPECT_EQ(empty, b);
}

// One builder serves one object after another, each getting only its own.
TEST(Attrs, BuilderStartsAfreshAfterEachTake) {
    Attrs::Builder builder;
    builder.add("name", "a");
    builder.add("pos", "1,2");
    const Attrs first = builder.take();
    EXPECT_EQ(builder.size(), 0u);
    builder.add("name", "b");
    const Attrs second = builder.take();
    EXPECT_EQ(first, (Attrs{{"name", "a"}, {"pos", "1,2"}}));
    EXPECT_EQ(second, (Attrs{{"name", "b"}}));
    // Taking with nothing added is allowed and gives an empty list.
    EXPECT_TRUE(builder.take().empty());
}

}  // namespace
}  // namespace kresto
