#include <gtest/gtest.h>

#include "error.h"

namespace kresto {
namespace {

TEST(ErrorText, EachKind) {
    EXPECT_EQ(KrestoError(DotNotFound{}).text(),
              "Graphviz `dot` command not found in PATH. Please install Graphviz.");
    EXPECT_EQ(KrestoError(DotFailed{"Error: syntax error in line 1\n", 1}).text(),
              "Graphviz `dot` exited with code Some(1): Error: syntax error in line 1\n");
    EXPECT_EQ(KrestoError(DotFailed{"", std::nullopt}).text(),
              "Graphviz `dot` exited with code None: ");
    EXPECT_EQ(json_error("missing 'edges' array").text(),
              "Failed to parse Graphviz json0 output: missing 'edges' array");
    EXPECT_EQ(KrestoError(Io::from_errno(2)).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(KrestoError(Io::from_errno(32)).text(), "Broken pipe (os error 32)");
    EXPECT_EQ(KrestoError(Io::fixed("stream did not contain valid UTF-8")).text(),
              "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace kresto
