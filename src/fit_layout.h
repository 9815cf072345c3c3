// Laying a graph out again so that its faithful drawing fits a width without
// losing anything: long node labels wrapped at their natural breaks, the
// leaves of wide ranks staggered by Graphviz's `unflatten`, or the ranks laid
// out left to right. Each is a new DOT text for `dot` to lay out, made from
// the graph's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model.h"
#include "process.h"
#include "semantics.h"

namespace kresto {

// A line of text broken at its natural breaks (after a blank, which goes,
// after "/", "::", "_" and "-", after "." before more than three
// characters, and between a small letter and a capital, of any script) into
// lines of at most `width` cells, as few as may be; a piece wider than
// `width` keeps a line of its own.
std::vector<std::string> wrap_at_breaks(std::string_view line, std::uint64_t width);

// The DOT text with `statements` added at the end of its first graph's
// body, where they set attributes over whatever the body set before; none
// when no graph body is found (comments, strings and HTML strings are read
// past).
std::optional<std::string> with_statements(std::string_view dot, std::string_view statements);

// The statements that give every node with a label of plain text (no
// record, no HTML-like label) and a line wider than `width` cells its label
// wrapped by wrap_at_breaks, each line keeping its justification; empty when
// no label would change.
std::string wrapped_labels(const LayoutGraph& graph, const Semantics& looks, std::uint64_t width);

// The DOT text as Graphviz's `unflatten -f -l levels -c levels` writes it:
// the leaves of wide ranks (and nodes without edges) staggered over up to
// `levels` ranks. Errors as for a run of dot (DotMissing when it is not
// found, DotFailed when it fails).
Result<std::string> unflattened(std::string_view dot, std::uint64_t levels, const RunLimits& limits);

}  // namespace kresto
