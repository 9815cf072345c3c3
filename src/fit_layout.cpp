/*
 * Makes new DOT text from a graph already laid out, leaving the layout run to the caller.
 * wrapped_labels picks the nodes whose labels are too wide, cuts their lines with wrap_at_breaks
 * and returns attribute statements, which with_statements can put before the graph's closing
 * brace. unflattened instead sends the whole text through an external program. The functions share
 * no state and leave their inputs unchanged.
 */
#include "fit_layout.h"

#include <algorithm>

#include <utf8proc.h>

#include "display_width.h"
#include "dot_text.h"
#include "graphviz.h"
#include "html_label.h"
#include "utf8.h"

namespace kresto {
namespace {

// Small and capital letters of any script (a title-case letter counts as a
// capital).
bool is_small(char32_t c) {
    return c < 0x80 ? c >= 'a' && c <= 'z' : utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_LL;
}
bool is_capital(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LT;
}

// The line cut into pieces, each ending where the line may break: after a
// run of blanks (kept at the piece's end), after "/", "_", "-" or "::", after
// "." unless three characters or fewer follow, and before a capital that
// follows a small letter.
std::vector<std::string_view> pieces(std::string_view line) {
    // The pieces are views into `line`, so they must not outlive its text. Joined in order they
    // give the line back unchanged: "fooBar/baz" becomes "foo", "Bar/" and "baz".
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0, past = 0; i < line.size(); i = past) {
        past = i;
        const char32_t c = next_utf8(line, past);
        std::size_t after = past;
        const char32_t next = past < line.size() ? next_utf8(line, after) : U'\0';
        bool end = false;
        if (c == ' ') end = next != ' ';
        else if (c == '/' || c == '_' || c == '-') end = true;
        else if (c == '.') end = line.size() - i > 4;  // not before a short ending, as in "main.py"
        else if (c == ':') end = i > 0 && line[i - 1] == ':';
        else if (is_small(c)) end = is_capital(next);
        if (end && past < line.size()) {
            out.push_back(line.substr(start, past - start));
            start = past;
        }
    }
    out.push_back(line.substr(start));
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A DOT string literal of `text`, as an attribute value read with escapes
// (escString): quotes and backslashes escaped.
std::string escaped(std::string_view text) {
    // A bare backslash in the shown text would be read as the start of an escape: the "\n" in
    // "C:\new" would break the line.
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// In DOT each of these escapes ends a line and justifies the text before it, so the last line
// needs one too.
const char* line_end(Justify j) {
    switch (j) {
    case Justify::Left: return "\\l";
    case Justify::Right: return "\\r";
    case Justify::Center: break;
    }
    return "\\n";
}

}  // namespace

std::vector<std::string> wrap_at_breaks(std::string_view line, std::uint64_t width) {
    std::vector<std::string> out;
    std::string now;
    for (const std::string_view piece : pieces(line)) {
        std::string joined = now + std::string(piece);
        // Blanks at the ends don't count, so a trailing blank can't push a line over the limit. A
        // piece that starts a line is taken whatever its width. With width 12, "load_config_file"
        // fills "load_config_" exactly and "file" goes to the next line.
        if (!trim_blanks(now).empty() && display_width(trim_blanks(joined)) > width) {
            out.emplace_back(trim_blanks(now));
            joined = std::string(piece.substr(std::min(piece.find_first_not_of(' '), piece.size())));
        }
        now = std::move(joined);
    }
    // A blank line still yields one empty string, so the blank lines of a label survive wrapping.
    if (!trim_blanks(now).empty() || out.empty()) out.emplace_back(trim_blanks(now));
    return out;
}

std::optional<std::string> with_statements(std::string_view dot, std::string_view statements) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < dot.size();) {
        const std::size_t past = skip_dot_token(dot, i, i == 0 || dot[i - 1] == '\n');
        if (past != i) {
            i = past;
            continue;
        }
        if (dot[i] == '{') ++depth;
        // Subgraphs raise the depth, so only the brace that brings it back to zero closes the
        // graph. A closing brace before any opening one is passed over.
        if (dot[i] == '}' && depth > 0 && --depth == 0) {
            std::string out(dot.substr(0, i));
            out += '\n';
            out += statements;
            out += '\n';
            out += dot.substr(i);
            return out;
        }
        ++i;
    }
    return std::nullopt;
}

std::string wrapped_labels(const LayoutGraph& graph, const Semantics& looks, std::uint64_t width) {
    std::string out;
    for (std::size_t i = 0; i < graph.nodes.size() && i < looks.nodes.size(); ++i) {
        const NodeLook& look = looks.nodes[i];
        const Node& node = graph.nodes[i];
        if (!look.visible || look.record || look.table || look.label.width <= width) continue;
        if (looks_like_html(find_attr(node.attrs, "label").value_or(""))) continue;
        const auto id = dot_id(node.name);
        if (!id) continue;
        std::string label;
        bool wrapped = false;
        for (std::size_t k = 0; k < look.label.lines.size(); ++k) {
            const std::vector<std::string> lines = wrap_at_breaks(look.label.lines[k], width);
            wrapped = wrapped || lines.size() > 1;
            // The text is escaped before line_end is added, or the line end's own backslash would
            // be doubled. `justify` is indexed like `lines` and must be as long.
            for (const std::string& line : lines) label += escaped(line) + line_end(look.label.justify[k]);
        }
        // A wide label with no break inside comes back as it was and needs no statement.
        if (!wrapped) continue;
        out.append(*id).append(" [label=\"").append(label).append("\"];\n");
    }
    return out;
}

Result<std::string> unflattened(std::string_view dot, std::uint64_t levels, const RunLimits& limits) {
    const std::string l = std::to_string(levels);
    const std::string argv[] = {"unflatten", "-f", "-l", l, "-c", l};
    return run_graphviz(argv, dot, limits);
}

}  // namespace kresto
