/*
 * Runs a Graphviz program as a child process and turns its output into text or graphs. layout and
 * layout_each send the DOT text through run_dot to run_graphviz, which sorts failures into error
 * kinds, and parse the JSON that comes back. Parsing begins only after a run that succeeded.
 */
#include "graphviz.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "json0.h"
#include "process.h"
#include "utf8.h"

namespace kresto {
namespace {

Result<std::string> run_dot(std::string_view dot_source, const RunLimits& limits) {
    static const std::string kDot[] = {"dot", "-Tjson0"};
    return run_graphviz(kDot, dot_source, limits);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Result<std::string> run_graphviz(std::span<const std::string> argv, std::string_view input,
                                 const RunLimits& limits) {
    auto run = run_process(argv, input, limits);
    if (!run) {
        const ProcessFailure& f = run.error();
        using Stage = ProcessFailure::Stage;
        // Only ENOENT at the start counts as not found; another start failure, such as a refused
        // permission, falls through to the Io error below.
        if (f.stage == Stage::Start && f.os_error == ENOENT)
            return std::unexpected(KrestoError(DotNotFound{}));
        if (f.stage == Stage::TimedOut) return std::unexpected(KrestoError(DotStopped{limits.time_limit}));
        if (f.stage == Stage::Stopped) return std::unexpected(KrestoError(DotStopped{}));
        return std::unexpected(KrestoError(Io::from_errno(f.os_error)));
    }

    const int status = run->status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Stays empty when a signal ended the program, since there is no exit code then.
        std::optional<std::int32_t> code;
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        return std::unexpected(KrestoError(DotFailed{utf8_lossy(run->err), code}));
    }
    // A program can exit with 0 without having read all its input, so its output is not used after
    // a failed write.
    if (run->write_error != 0) return std::unexpected(KrestoError(Io::from_errno(run->write_error)));
    run->err.clear();
    run->err.shrink_to_fit();

    if (std::string fault = utf8_fault(run->out); !fault.empty()) {
        return std::unexpected(json_error("dot output is not valid UTF-8: " + fault));
    }
    return std::move(run->out);
}

Result<LayoutGraph> layout(std::string_view dot_source, const RunLimits& limits) {
    const auto start = std::chrono::steady_clock::now();
    auto out = run_dot(dot_source, limits);
    if (!out) return std::unexpected(std::move(out.error()));
    const double took = seconds_since(start);
    auto graph = parse_json0(*out);
    if (graph) graph->dot_seconds = took;
    return graph;
}

Result<std::vector<LayoutGraph>> layout_each(std::string_view dot_source,
                                             const RunLimits& limits) {
    const auto start = std::chrono::steady_clock::now();
    auto out = run_dot(dot_source, limits);
    if (!out) return std::unexpected(std::move(out.error()));
    const double took = seconds_since(start);
    auto graphs = parse_json0_each(*out);
    // One run laid out all the graphs, so each gets the time of the whole run: after 3 seconds for
    // two graphs both show 3, and a sum would count it twice.
    if (graphs)
        for (LayoutGraph& g : *graphs) g.dot_seconds = took;
    return graphs;
}

}  // namespace kresto
