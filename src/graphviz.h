// Running `dot -Tjson0` and reading its output into the layout model.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "json0.h"
#include "model.h"
#include "process.h"

namespace kresto {

// Runs a Graphviz program (argv[0], found through PATH; `dot` or one of its
// tools) with `input` on its standard input: its standard output, valid
// UTF-8, or the error its run came to (DotNotFound when the program is not
// found, DotStopped when it overran `limits`). When writing the input
// failed, the program's own account (its exit status and standard error)
// wins over the write error.
Result<std::string> run_graphviz(std::span<const std::string> argv, std::string_view input,
                                 const RunLimits& limits = {});

// Runs `dot -Tjson0` (found through PATH) with the DOT text on its standard
// input and reads the result: one graph, as a text of one graph gives, with
// the seconds dot took. `limits` bound the run (DotStopped when dot overruns
// them).
Result<LayoutGraph> layout(std::string_view dot_source, const RunLimits& limits = {});

// The same for a DOT text of any number of graphs: dot lays out each one
// and writes one document after the other; none for a text without a graph.
Result<std::vector<LayoutGraph>> layout_each(std::string_view dot_source,
                                             const RunLimits& limits = {});

}  // namespace kresto
