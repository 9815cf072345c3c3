#include "semantics.h"

#include <algorithm>

#include "utf8.h"

namespace kresto {
namespace {

// One style word after another: "dashed, bold" gives dashed and bold;
// "setlinewidth(2)" gives setlinewidth.
template <class F>
void for_each_style_word(std::string_view style, F f) {
    std::size_t i = 0;
    while (i < style.size()) {
        while (i < style.size() && (style[i] == ',' || style[i] == ' ' || style[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < style.size() && style[i] != ',' && style[i] != '(' && style[i] != ' ' &&
               style[i] != '\t')
            ++i;
        if (i > start) f(style.substr(start, i - start));
        if (i < style.size() && style[i] == '(') {
            while (i < style.size() && style[i] != ')') ++i;
        }
        if (i < style.size()) ++i;
    }
}

std::string_view attr_or(const Attrs& attrs, std::string_view key, std::string_view fallback) {
    const auto v = find_attr(attrs, key);
    return v ? *v : fallback;
}

bool invisible(const Attrs& attrs) {
    const auto style = find_attr(attrs, "style");
    return style && style_has(*style, "invis");
}

LineStyle line_style(std::string_view style) {
    LineStyle out = LineStyle::Solid;
    for_each_style_word(style, [&](std::string_view w) {
        if (w == "dashed") out = LineStyle::Dashed;
        else if (w == "dotted") out = LineStyle::Dotted;
        else if (w == "bold" && out == LineStyle::Solid) out = LineStyle::Bold;
    });
    return out;
}

void shorten(TextBlock& block, std::optional<std::uint64_t> max_label, TrimStrategy trim) {
    if (!max_label) return;
    block.width = 0;
    for (std::string& line : block.lines) {
        if (char_count(line) > *max_label) line = trim_label(line, *max_label, trim);
        block.width = std::max(block.width, char_count(line));
    }
}

}  // namespace

bool style_has(std::string_view style, std::string_view word) {
    bool found = false;
    for_each_style_word(style, [&](std::string_view w) { found = found || w == word; });
    return found;
}

std::uint64_t char_count(std::string_view text) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        next_utf8(text, i);
        ++n;
    }
    return n;
}

TextBlock text_block(std::string_view text, bool escapes) {
    TextBlock block;
    std::string line;
    bool open = false;  // a line has begun
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (escapes && c == '\\' && i + 1 < text.size() &&
                          (text[i + 1] == 'n' || text[i + 1] == 'l' || text[i + 1] == 'r'))) {
            if (c == '\\') ++i;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            block.lines.push_back(std::move(line));
            line.clear();
            open = false;
            continue;
        }
        if (escapes && c == '\\' && i + 1 < text.size()) {
            ++i;
            line += text[i];
        } else if (c == '\t') {
            line += ' ';
        } else {
            line += c;
        }
        open = true;
    }
    if (open) block.lines.push_back(std::move(line));
    // Blank lines at the end show nothing.
    while (!block.lines.empty() && trim_white_space(block.lines.back()).empty())
        block.lines.pop_back();
    for (const std::string& l : block.lines) block.width = std::max(block.width, char_count(l));
    block.height = block.lines.size();
    if (block.width == 0) block = TextBlock{};
    return block;
}

const std::vector<Subgraph>& framed_clusters(const LayoutGraph& graph) {
    return graph.clusters.empty() ? graph.subgraphs : graph.clusters;
}

Semantics read_semantics(const LayoutGraph& graph, std::optional<std::uint64_t> max_label,
                         TrimStrategy trim) {
    Semantics s;
    s.nodes.reserve(graph.nodes.size());
    for (const Node& node : graph.nodes) {
        NodeLook look;
        look.visible = !invisible(node.attrs);
        look.label = text_block(node.label, false);
        shorten(look.label, max_label, trim);
        look.box_width = look.label.width + 4;
        look.box_height = std::max<std::uint64_t>(look.label.height, 1) + 2;
        s.nodes.push_back(std::move(look));
    }
    s.edges.reserve(graph.edges.size());
    for (const Edge& edge : graph.edges) {
        EdgeLook look;
        look.visible = !invisible(edge.attrs);
        const std::string_view dir = attr_or(edge.attrs, "dir", graph.directed ? "forward" : "none");
        const bool head = dir == "forward" || dir == "both";
        const bool tail = dir == "back" || dir == "both";
        look.arrow_head = head && attr_or(edge.attrs, "arrowhead", "normal") != "none";
        look.arrow_tail = tail && attr_or(edge.attrs, "arrowtail", "normal") != "none";
        look.style = line_style(attr_or(edge.attrs, "style", ""));
        if (edge.label) look.label = text_block(*edge.label, true);
        look.head_label = text_block(attr_or(edge.attrs, "headlabel", ""), true);
        look.tail_label = text_block(attr_or(edge.attrs, "taillabel", ""), true);
        shorten(look.label, max_label, trim);
        shorten(look.head_label, max_label, trim);
        shorten(look.tail_label, max_label, trim);
        s.edges.push_back(std::move(look));
    }
    for (const Subgraph& sg : framed_clusters(graph)) {
        ClusterLook look;
        look.visible = !(sg.style && style_has(*sg.style, "invis")) && !invisible(sg.attrs);
        const TextBlock text = text_block(sg.label, true);
        for (std::size_t i = 0; i < text.lines.size(); ++i) {
            if (i) look.label += ' ';
            look.label += text.lines[i];
        }
        s.clusters.push_back(std::move(look));
    }
    return s;
}

}  // namespace kresto
