#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "graphviz.h"

namespace kresto {
namespace {

const std::string kFakeDot = std::string(KRESTO_TEST_DIR) + "/fakedot";

// The count includes "." and ".." and the descriptor that opendir() itself holds, so it has
// meaning only when compared with another count made the same way. It is 0 when the directory
// cannot be opened.
std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// With a null new set, pthread_sigmask() changes nothing, whatever its first argument, and only
// reports the calling thread's mask.
bool sigpipe_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

// A SIGPIPE raised while blocked waits here and is delivered as soon as the signal is unblocked.
bool sigpipe_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Puts a directory first on PATH (or makes it the whole PATH) and picks the
// stand-in's behaviour; everything is restored afterwards.
class Runner : public ::testing::Test {
protected:
    // The value is copied because a later setenv() may invalidate the pointer from getenv(). An
    // empty optional records that PATH was not set, which is different from a PATH set to "".
    void SetUp() override {
        if (const char* p = getenv("PATH")) saved_path_ = p;
    }
    // Googletest also runs this after a failed ASSERT has ended the test body, so a mode or exit
    // code cannot leak into the next test.
    void TearDown() override {
        if (saved_path_) {
            setenv("PATH", saved_path_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        unsetenv("KRESTO_FAKEDOT");
        unsetenv("KRESTO_FAKEDOT_EXIT");
    }

    // This replaces the whole of PATH, so an installed Graphviz elsewhere is not found by
    // accident.
    void use_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }
    // The path is built from the saved PATH and not the current one, so repeated calls do not pile
    // up entries and a call after use_path() gets the usual directories back.
    void fake(const char* mode) {
        use_path(kFakeDot + "/bin:" + saved_path_.value_or("/usr/bin:/bin"));
        setenv("KRESTO_FAKEDOT", mode, 1);
    }

    std::optional<std::string> saved_path_;
};

// Gives null for a successful layout as well as for an error of another kind, so a non-null result
// proves both the failure and its kind. The pointer leads into r and is stale once r is assigned
// again.
template <class Kind>
const Kind* kind_of(const Result<LayoutGraph>& r) {
    return r ? nullptr : std::get_if<Kind>(&r.error().kind());
}

// Accepts either outcome, so it can be streamed into an assertion without first checking whether
// there is an error to read.
std::string describe(const Result<LayoutGraph>& r) {
    return r ? "<layout>" : r.error().text();
}

TEST_F(Runner, PassesInputAndReadsOutput) {
    fake("count");
    for (const std::string input : {"digraph { a -> b }", ""}) {
        auto g = layout(input);
        ASSERT_TRUE(g) << describe(g);
        ASSERT_EQ(g->nodes.size(), 1u);
        // In this mode the node is named after the number of bytes that arrived: the first input
        // must give "18" and the empty one "0".
        EXPECT_EQ(g->nodes[0].name, std::to_string(input.size()));
    }
}

TEST_F(Runner, WorksWhenTheHostHasNoStandardInput) {
    // The new pipes then take descriptor 0 and must still reach the child's
    // standard streams intact.
    fake("count");
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    auto g = layout("12345");
    // Standard input is put back before the assertions, as a failing ASSERT would return early and
    // leave descriptor 0 closed for later tests.
    dup2(saved, 0);
    close(saved);
    ASSERT_TRUE(g) << describe(g);
    EXPECT_EQ(g->nodes.at(0).name, "5");
}

TEST_F(Runner, NonZeroExitIgnoresValidOutput) {
    fake("fail");
    auto g = layout("digraph {}");
    const auto* failed = kind_of<DotFailed>(g);
    ASSERT_NE(failed, nullptr) << describe(g);
    EXPECT_EQ(failed->code, std::optional<std::int32_t>(3));
    // Bytes that are not valid UTF-8 on standard error are replaced by U+FFFD (EF BF BD) and the
    // rest is kept, whereas on standard output they make the whole run a JsonParse error.
    EXPECT_EQ(failed->stderr_text, "bad \xEF\xBF\xBD byte\nmore \xEF\xBF\xBD end\n");
}

TEST_F(Runner, SignalGivesNoCode) {
    struct Case {
        const char* mode;
        std::string stderr_text;
    };
    for (const Case& c : {Case{"kill", "partial\n"}, Case{"term", ""}}) {
        SCOPED_TRACE(c.mode);
        fake(c.mode);
        auto g = layout("digraph {}");
        const auto* failed = kind_of<DotFailed>(g);
        ASSERT_NE(failed, nullptr) << describe(g);
        // A child ended by a signal has no exit code. The optional stays empty and the message
        // prints "None", where an exit with 1 prints "Some(1)".
        EXPECT_FALSE(failed->code);
        EXPECT_EQ(failed->stderr_text, c.stderr_text);
        EXPECT_EQ(g.error().text(), "Graphviz `dot` exited with code None: " + c.stderr_text);
    }
}

TEST_F(Runner, OutputMustBeUtf8) {
    struct Case {
        const char* mode;
        std::string message;
    };
    // A wrong byte and an output that stops inside a character are worded differently. Index 7
    // counts from zero, so seven valid bytes come before the fault in both.
    const Case cases[] = {
        {"invalid", "dot output is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 7"},
        {"truncated", "dot output is not valid UTF-8: incomplete utf-8 byte sequence from index 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fake(c.mode);
        auto g = layout("digraph {}");
        const auto* jp = kind_of<JsonParse>(g);
        ASSERT_NE(jp, nullptr) << describe(g);
        EXPECT_EQ(jp->message, c.message);
    }
}

TEST_F(Runner, LargeStreamsBothWaysDoNotDeadlock) {
    // Far more than a pipe holds. If all input were written before any output was read, parent and
    // child could each block on a full pipe, waiting for the other.
    const std::string input(5'000'000, 'i');
    fake("flood");
    auto g = layout(input);
    ASSERT_TRUE(g) << describe(g).substr(0, 200);
    ASSERT_EQ(g->nodes.size(), 1u);
    EXPECT_EQ(g->nodes[0].name, std::to_string(input.size()));

    // The mode stays "flood", but the run now fails, so the whole of its large standard error must
    // arrive in the result.
    setenv("KRESTO_FAKEDOT_EXIT", "1", 1);
    g = layout(input);
    const auto* failed = kind_of<DotFailed>(g);
    ASSERT_NE(failed, nullptr) << describe(g).substr(0, 200);
    EXPECT_EQ(failed->code, std::optional<std::int32_t>(1));
    EXPECT_EQ(failed->stderr_text, std::string(4'000'000, 'e'));
}

TEST_F(Runner, InputClosedEarlyIsBrokenPipe) {
    // SIGPIPE keeps its default action here, so a stray one would end the
    // test binary.
    fake("noread");
    // Too much for the pipe to take in, so the write cannot finish unless the child reads, and it
    // fails with EPIPE, which is 32 on Linux.
    const std::string input(8'000'000, 'x');
    for (bool caller_blocks : {false, true}) {
        SCOPED_TRACE(caller_blocks);
        sigset_t pipe_only, old;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(caller_blocks ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, &old);

        auto g = layout(input);
        const auto* io = kind_of<Io>(g);
        ASSERT_NE(io, nullptr) << describe(g);
        EXPECT_EQ(g.error().text(), "Broken pipe (os error 32)");
        EXPECT_EQ(sigpipe_blocked(), caller_blocks);
        // With the default action, a signal left pending would end the test binary once the old
        // mask, if it lets SIGPIPE through, is set again.
        EXPECT_FALSE(sigpipe_pending());
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

// The input is again too large to be written unread, but dot's exit code and message are reported,
// not the broken pipe, because they say what was wrong with the input.
TEST_F(Runner, DotsOwnErrorWinsOverTheFailedWrite) {
    fake("reject");
    auto g = layout(std::string(8'000'000, 'x'));
    const auto* failed = kind_of<DotFailed>(g);
    ASSERT_NE(failed, nullptr) << describe(g);
    EXPECT_EQ(failed->code, std::optional<std::int32_t>(1));
    EXPECT_EQ(failed->stderr_text, "Error: <stdin>: syntax error in line 1 near ';'\n");
}

TEST_F(Runner, EachGraphOfTheOutput) {
    fake("two");
    auto graphs = layout_each("digraph { a } digraph { b }");
    ASSERT_TRUE(graphs) << graphs.error().text();
    ASSERT_EQ(graphs->size(), 2u);
    EXPECT_EQ((*graphs)[0].nodes[0].name, "first");
    EXPECT_EQ((*graphs)[1].nodes[0].name, "second");
    // Where one graph is wanted, the second is extra data.
    auto one = layout("digraph { a } digraph { b }");
    ASSERT_NE(kind_of<JsonParse>(one), nullptr) << describe(one);
}

TEST_F(Runner, LimitsEndDot) {
    fake("slow");
    // The limit is in seconds, as the message below shows. The stop check is left empty here, and
    // the next call does the reverse: no time limit, and a check that asks to stop at once.
    auto g = layout("digraph {}", {0.2, {}, 50});
    const auto* stopped = kind_of<DotStopped>(g);
    ASSERT_NE(stopped, nullptr) << describe(g);
    EXPECT_EQ(g.error().text(), "dot ran longer than 0.2 s");
    g = layout("digraph {}", {std::nullopt, [] { return true; }, 10});
    ASSERT_NE(kind_of<DotStopped>(g), nullptr) << describe(g);
    EXPECT_EQ(g.error().text(), "dot was stopped");
    // Zero means that no child is running any more, so dot was ended and not merely abandoned.
    EXPECT_EQ(running_child(), 0);
}

TEST_F(Runner, StartFailures) {
    use_path(kFakeDot + "/noexec");
    auto g = layout("digraph {}");
    ASSERT_NE(kind_of<Io>(g), nullptr) << describe(g);
    EXPECT_EQ(g.error().text(), "Permission denied (os error 13)");

    // With no `dot` to be found, an empty PATH included, the error must be DotNotFound with its
    // advice to install Graphviz, not the bare system error of the case above.
    for (const std::string& path : {kFakeDot, kFakeDot + "/missing", std::string("")}) {
        SCOPED_TRACE(path);
        use_path(path);
        g = layout("digraph {}");
        ASSERT_NE(kind_of<DotNotFound>(g), nullptr) << describe(g);
        EXPECT_EQ(g.error().text(),
                  "Graphviz `dot` command not found in PATH. Please install Graphviz.");
    }
}

TEST_F(Runner, NoDescriptorOrChildLeftBehind) {
    const std::size_t before = open_descriptors();
    const std::string big(300'000, 'x');
    for (int round = 0; round < 3; ++round) {
        // The modes and the two paths below take different ways out of layout(): success, failed
        // exit, signal, bad output, unread input and failed starts. The results are dropped, since
        // only what stays behind matters.
        for (const char* mode : {"count", "fail", "kill", "invalid", "noread"}) {
            fake(mode);
            (void)layout(big);
        }
        use_path(kFakeDot + "/noexec");
        (void)layout(big);
        use_path(kFakeDot);
        (void)layout(big);
    }
    EXPECT_EQ(open_descriptors(), before);
    // Every child was reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means there are no children at all; an unreaped child would have made waitpid()
    // return its id, and a running one 0.
    EXPECT_EQ(errno, ECHILD);
}

// The real Graphviz, for a few end-to-end checks.
TEST(RealDot, LaysOutSmallGraphs) {
    auto g = layout("digraph { a -> b }");
    ASSERT_TRUE(g) << describe(g);
    ASSERT_EQ(g->nodes.size(), 2u);
    ASSERT_EQ(g->edges.size(), 1u);
    EXPECT_EQ(g->nodes[0].label, "a");
    EXPECT_EQ(g->nodes[1].label, "b");
    // Edges name their ends by index into g->nodes, so 0 and 1 are a and b.
    EXPECT_EQ(g->edges[0].tail, 0u);
    EXPECT_EQ(g->edges[0].head, 1u);
    EXPECT_FALSE(g->edges[0].points.empty());
    EXPECT_TRUE(g->edges[0].end);

    g = layout("digraph {}");
    ASSERT_TRUE(g) << describe(g);
    EXPECT_TRUE(g->nodes.empty() && g->edges.empty());

    g = layout("digraph { a }");
    ASSERT_TRUE(g) << describe(g);
    EXPECT_EQ(g->nodes.size(), 1u);

    // Only cluster_q is expected among the subgraphs: cluster_empty has no nodes and "plain" is no
    // cluster. In z's label, \l and \r both become line feeds and \G the graph's name, giving
    // "one\ntwo\nG".
    g = layout(
        "digraph G { subgraph cluster_q { label=\"Q\"; x -> y } subgraph cluster_empty {}\n"
        "  subgraph plain {} z [label=\"one\\ltwo\\r\\G\"] }");
    ASSERT_TRUE(g) << describe(g);
    ASSERT_EQ(g->subgraphs.size(), 1u);
    EXPECT_EQ(g->subgraphs[0].name, "cluster_q");
    EXPECT_EQ(g->subgraphs[0].label, "Q");
    ASSERT_EQ(g->nodes.size(), 3u);
    EXPECT_EQ(g->nodes[2].label, "one\ntwo\nG");
}

TEST(RealDot, ConcentratedEdgesAndNestedClusters) {
    // dot may write several splines into the "pos" of a concentrated edge.
    auto g = layout("digraph { concentrate=true; a -> {b c d}; b -> {c d} }");
    ASSERT_TRUE(g) << describe(g);
    EXPECT_EQ(g->nodes.size(), 4u);
    EXPECT_TRUE(g->directed);
    // This one is written with ";" by Graphviz 2.43.
    g = layout(
        "digraph { concentrate=true; n0 -> n5; n0 -> n9; n0 -> n10; n3 -> n7; n3 -> n10;"
        " n4 -> n6; n4 -> n8; n4 -> n10; n5 -> n9; n5 -> n10; n5 -> n11; n9 -> n10;"
        " n10 -> n11; }");
    ASSERT_TRUE(g) << describe(g);
    EXPECT_EQ(g->nodes.size(), 10u);
    for (const Edge& e : g->edges) EXPECT_FALSE(e.points.empty());

    g = layout("graph G { subgraph cluster_o { subgraph cluster_i { a } b } c -- a }");
    ASSERT_TRUE(g) << describe(g);
    EXPECT_FALSE(g->directed);
    ASSERT_EQ(g->clusters.size(), 2u);
    EXPECT_EQ(g->clusters[0].name, "cluster_o");
    // Children are indexes into g->clusters, where the outer cluster comes before the inner one.
    // Its node list also counts nodes of nested clusters, hence 2 for a and b.
    EXPECT_EQ(g->clusters[0].children, (std::vector<std::size_t>{1}));
    EXPECT_EQ(g->clusters[0].nodes.size(), 2u);
    ASSERT_EQ(g->clusters[1].nodes.size(), 1u);
    EXPECT_EQ(g->nodes.at(g->clusters[1].nodes[0]).name, "a");
    EXPECT_EQ(find_attr(g->attrs, "name"), "G");
}

TEST(RealDot, SyntaxErrorReportsDotsOwnText) {
    auto g = layout("digraph { a -> }");
    const auto* failed = kind_of<DotFailed>(g);
    ASSERT_NE(failed, nullptr) << describe(g);
    EXPECT_EQ(failed->code, std::optional<std::int32_t>(1));
    EXPECT_NE(failed->stderr_text.find("syntax error"), std::string::npos);
    ASSERT_FALSE(failed->stderr_text.empty());
    EXPECT_EQ(failed->stderr_text.back(), '\n');
    EXPECT_TRUE(g.error().text().starts_with("Graphviz `dot` exited with code Some(1): "));
}

}  // namespace
}  // namespace kresto
