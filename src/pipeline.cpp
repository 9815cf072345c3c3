/*
 * Turns DOT text, or a graph already laid out, into finished drawings and words the notices about
 * fitting them to a width. The entry points that take DOT text lay it out first and then share one
 * dispatcher with the entry point that takes a graph, so the choice between classic and faithful
 * is made in a single place. Layout and drawing failures travel back as the unexpected value. The
 * notice functions read just the reports stored in a finished drawing, so they can be called at
 * any time after it.
 */
#include "pipeline.h"

#include <optional>
#include <string>
#include <vector>

#include "classic.h"
#include "faithful.h"
#include "graphviz.h"

namespace kresto {
namespace {

// The drawing the options ask for; `dot_source`, when known, is the DOT text
// the layout came from, for a drawing that lays it out again.
std::expected<Rendered, RenderError> draw_as_asked(const LayoutGraph& graph,
                                                   std::optional<std::string_view> dot_source,
                                                   const RenderOptions& options) {
    // Classic leaves the switch for the return below it, so a value matching no case is drawn as
    // classic too.
    switch (options.drawing) {
    case Drawing::Faithful: return draw_faithful(graph, dot_source, options);
    case Drawing::Classic: break;
    }
    return draw_classic(graph, dot_source, options);
}

}  // namespace

std::expected<Rendered, RenderError> render(std::string_view dot_source,
                                            const RenderOptions& options) {
    auto graph = layout(dot_source, options.dot_limits);
    if (!graph) return std::unexpected(std::move(graph.error()));
    return draw_as_asked(*graph, dot_source, options);
}

std::expected<std::vector<Rendered>, RenderError> render_each(std::string_view dot_source,
                                                              const RenderOptions& options) {
    auto graphs = layout_each(dot_source, options.dot_limits);
    if (!graphs) return std::unexpected(std::move(graphs.error()));
    // Only a text of one graph can be laid out again for shortened labels.
    const std::optional<std::string_view> source =
        graphs->size() == 1 ? std::optional(dot_source) : std::nullopt;
    std::vector<Rendered> drawings;
    // A text without graphs passes through here with a count of 0 and gives an empty vector, not
    // an error.
    drawings.reserve(graphs->size());
    for (const LayoutGraph& graph : *graphs) {
        auto one = draw_as_asked(graph, source, options);
        // The first graph that fails ends the whole call; drawings already made are dropped with
        // the vector.
        if (!one) return std::unexpected(std::move(one.error()));
        drawings.push_back(std::move(*one));
    }
    return drawings;
}

std::string join_drawings(std::span<const Rendered> drawings) {
    std::string text;
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        // Each text already ends in a line feed, so one more makes the blank line.
        if (i > 0) text += '\n';
        text += drawings[i].text;
    }
    return text;
}

std::expected<Rendered, RenderError> draw(const LayoutGraph& graph,
                                          const RenderOptions& options) {
    return draw_as_asked(graph, std::nullopt, options);
}

namespace {

// What fitting did beyond compacting, in the order it was done ("labels
// wrapped, leaves staggered and labels shortened"); empty when nothing.
std::string fit_steps(const FitReport& report) {
    std::vector<std::string> done;
    if (report.wrapped) done.emplace_back("labels wrapped");
    if (report.staggered) done.emplace_back("leaves staggered");
    if (report.split) done.emplace_back("ranks split");
    if (report.closer) done.emplace_back("ranks laid out closer");
    if (report.left_to_right) done.emplace_back("laid out left to right");
    if (report.shortened) done.emplace_back("labels shortened");
    std::string out;
    for (std::size_t i = 0; i < done.size(); ++i) {
        // With three steps, i = 1 gets a comma and i = 2 the "and"; with two, i = 1 is already the
        // last.
        if (i > 0) out += i + 1 == done.size() ? " and " : ", ";
        out += done[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> fit_notice(const Rendered& drawing) {
    // Width 0 means no fitting step was taken, so the flags are not read.
    const std::string steps = drawing.fit.width == 0 ? std::string() : fit_steps(drawing.fit);
    const auto cut = cut_notice(drawing.cut);
    if (steps.empty()) return cut;
    if (!cut) return steps + " to fit " + std::to_string(drawing.fit.width) + " columns";
    // The width is left out here because the cut notice names the columns itself.
    return steps + "; " + *cut;
}

std::optional<std::string> cut_notice(const CutReport& report) {
    if (report.drawn_width >= report.full_width) return std::nullopt;
    std::string out = "drawing cut from " + std::to_string(report.full_width) + " to " +
                      std::to_string(report.drawn_width) + " columns";
    const auto count = [](std::uint64_t n, const char* what) {
        return std::to_string(n) + (n == 1 ? " node " : " nodes ") + what;
    };
    if (report.hidden_nodes) out += "; " + count(report.hidden_nodes, "hidden");
    // The first count present follows a semicolon: 5 hidden and 1 cut give "; 5 nodes hidden, 1
    // node cut", while 0 hidden gives "; 1 node cut".
    if (report.cut_nodes) out += (report.hidden_nodes ? ", " : "; ") + count(report.cut_nodes, "cut");
    return out;
}

}  // namespace kresto
