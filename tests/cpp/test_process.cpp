/*
 * Runs real child processes through run_process() and checks what comes back: both output streams,
 * the raw wait status, or a failure that names its stage. Further tests end the child by a time
 * limit, a stop check or a signal handler, and each expects running_child() to be 0 and the child
 * reaped afterwards. The file helpers open_for_reading() and read_to_end() are tested last.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace kresto {
namespace {

TEST(RunProcess, PassesArgumentsAndInputAndCollectsBothOutputs) {
    // After `sh -c` and its script, the next arguments become $0 and $1. "one two" arriving as a
    // single $1 shows that arguments are not split again on the way.
    const std::vector<std::string> argv = {
        "sh", "-c", "cat; printf '%s|%s' \"$0\" \"$1\" >&2; exit 7", "zero", "one two"};
    const std::string input = "line one\nline two\n";
    auto run = run_process(argv, input);
    ASSERT_TRUE(run) << run.error().os_error;
    EXPECT_EQ(run->out, input);
    EXPECT_EQ(run->err, "zero|one two");
    // The status is in the form waitpid() gives, so WEXITSTATUS has meaning only once WIFEXITED
    // holds.
    ASSERT_TRUE(WIFEXITED(run->status));
    EXPECT_EQ(WEXITSTATUS(run->status), 7);
}

TEST(RunProcess, FailuresNameTheirStage) {
    struct Case {
        std::vector<std::string> argv;
        std::string input;
        ProcessFailure::Stage stage;
        int os_error;
    };
    // A failed exec is reported to the caller as a Start failure with its errno: ENOENT for a name
    // not found, EACCES for "/", a directory that cannot be executed.
    const Case cases[] = {
        {{"kresto-no-such-program"}, "", ProcessFailure::Stage::Start, ENOENT},
        {{"/"}, "", ProcessFailure::Stage::Start, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        auto run = run_process(c.argv, c.input);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().stage, c.stage);
        EXPECT_EQ(run.error().os_error, c.os_error);
        EXPECT_EQ(running_child(), 0);
    }
}

TEST(RunProcess, InputTheChildDoesNotReadStillGivesItsAccount) {
    // The child's exit status and standard error are collected after its
    // input closed early; the failed write is kept beside them.
    const std::vector<std::string> argv = {"sh", "-c", "echo 'syntax error' >&2; exit 3"};
    auto run = run_process(argv, std::string(4'000'000, 'x'));
    ASSERT_TRUE(run) << run.error().os_error;
    // A failed write does not turn the run into an error: the result has a value, and the caller
    // must look at write_error as well as the status.
    EXPECT_EQ(run->write_error, EPIPE);
    EXPECT_EQ(run->err, "syntax error\n");
    ASSERT_TRUE(WIFEXITED(run->status));
    EXPECT_EQ(WEXITSTATUS(run->status), 3);
}

TEST(RunProcess, LimitsEndTheChild) {
    struct Case {
        const char* name;
        RunLimits limits;
        ProcessFailure::Stage stage;
    };
    int asked = 0;
    // The stop check says yes on its third call. The count is set back for each run and must end
    // at exactly 3, so the check is not asked again after it has said yes.
    const Case cases[] = {
        {"time limit", {0.2, {}, 50}, ProcessFailure::Stage::TimedOut},
        {"stop check", {std::nullopt, [&] { return ++asked == 3; }, 10},
         ProcessFailure::Stage::Stopped},
    };
    // A child that keeps its outputs busy is ended all the same.
    for (const char* script : {"sleep 600", "yes"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + script);
            asked = 0;
            // With exec the shell is replaced, so the process that gets ended is sleep or yes
            // itself and not a shell with a child of its own.
            const std::vector<std::string> argv = {"sh", "-c", std::string("exec ") + script};
            auto run = run_process(argv, "", c.limits);
            ASSERT_FALSE(run);
            EXPECT_EQ(run.error().stage, c.stage);
            EXPECT_EQ(running_child(), 0);
            EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // reaped: no child left
            if (c.limits.stop_requested) {
                EXPECT_EQ(asked, 3);
            }
        }
    }
    // Within its limits the run is as without them.
    const std::vector<std::string> argv = {"sh", "-c", "echo done"};
    auto run = run_process(argv, "", {30.0, [] { return false; }, 10});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, "done\n");
}

// What a SIGINT handler of the command does: end the child that runs now.
void end_running_child(int) {
    if (const pid_t child = running_child(); child > 0) ::kill(child, SIGTERM);
}

TEST(RunProcess, SignalHandlerCanEndTheRunningChild) {
    struct sigaction action {}, old{};
    action.sa_handler = end_running_child;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

    EXPECT_EQ(running_child(), 0);
    pid_t seen = 0;
    // run_process() blocks this thread, so a second one waits for the child to appear and then
    // raises the signal. It writes seen, which is read only after join().
    std::thread interrupter([&] {
        while ((seen = running_child()) == 0) std::this_thread::yield();
        ::kill(::getpid(), SIGUSR1);
    });
    const std::vector<std::string> argv = {"sleep", "600"};
    auto run = run_process(argv, "");
    interrupter.join();
    sigaction(SIGUSR1, &old, nullptr);

    ASSERT_TRUE(run) << run.error().os_error;
    // Death by a signal still counts as a completed run; it shows in the status and not as a
    // ProcessFailure.
    ASSERT_TRUE(WIFSIGNALED(run->status));
    EXPECT_EQ(WTERMSIG(run->status), SIGTERM);
    EXPECT_GT(seen, 0);
    EXPECT_EQ(running_child(), 0);
    // The child was reaped: its id no longer names a child of ours.
    EXPECT_EQ(::waitpid(seen, nullptr, WNOHANG), -1);
}

TEST(ReadToEnd, ReadsAFileWholeAndReportsOpenErrors) {
    // mkstemp() writes the name it chose over the X's, so this must be a writable array; the same
    // name is opened and removed below.
    char name[] = "/tmp/kresto-read-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    std::string content(200'000, 'a');
    content += "end";
    ASSERT_EQ(::write(fd, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    ::close(fd);

    auto opened = open_for_reading(name);
    ASSERT_TRUE(opened);
    // Text already in the string must survive, since read_to_end() appends to it.
    std::string text = "kept:";
    EXPECT_EQ(read_to_end(*opened, text), 0);
    EXPECT_EQ(text, "kept:" + content);
    ::unlink(name);

    auto missing = open_for_reading(name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    auto dir = open_for_reading("/");
    ASSERT_TRUE(dir);
    std::string none;
    // Linux lets a directory be opened for reading, so the error appears only at the first read
    // and comes back as the errno value.
    EXPECT_EQ(read_to_end(*dir, none), EISDIR);
}

}  // namespace
}  // namespace kresto
