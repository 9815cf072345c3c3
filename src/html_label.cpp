#include "html_label.h"

#include <expat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "ascii_case.h"
#include "display_width.h"
#include "utf8.h"

namespace kresto {
namespace {

// ------------------------------------------------------------ element tree

struct Element {
    std::string name;  // lower case; empty for a text node
    std::vector<std::pair<std::string, std::string>> attrs;  // names lower case
    std::string text;
    std::vector<Element> children;

    bool is_text() const { return name.empty(); }
    std::string_view attr(std::string_view key) const {
        for (const auto& [k, v] : attrs)
            if (k == key) return v;
        return {};
    }
};

constexpr int kMaxDepth = 200;

struct Builder {
    XML_Parser parser = nullptr;
    Element root;
    std::vector<Element*> open{&root};
    bool too_deep = false;

    static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* b = static_cast<Builder*>(data);
        if (b->open.size() > kMaxDepth) {
            b->too_deep = true;
            XML_StopParser(b->parser, XML_FALSE);
            return;
        }
        Element e;
        e.name = ascii_lower(name);
        for (const XML_Char** a = attrs; a && a[0]; a += 2) e.attrs.emplace_back(ascii_lower(a[0]), a[1]);
        b->open.back()->children.push_back(std::move(e));
        b->open.push_back(&b->open.back()->children.back());
    }
    static void on_end(void* data, const XML_Char*) {
        auto* b = static_cast<Builder*>(data);
        if (b->open.size() > 1) b->open.pop_back();
    }
    static void on_text(void* data, const XML_Char* s, int len) {
        auto* b = static_cast<Builder*>(data);
        auto& kids = b->open.back()->children;
        if (kids.empty() || !kids.back().is_text()) kids.emplace_back();
        for (int k = 0; k < len; ++k)  // characters below a blank are dropped
            if (static_cast<unsigned char>(s[k]) >= 0x20) kids.back().text += s[k];
    }
};

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// The markup as XML that expat reads: entities as numeric references (a
// bare '&' escaped), no control characters, valid UTF-8, one root element.
std::string to_xml(std::string_view markup) {
    const std::string text = utf8_lossy(markup);
    std::string out = "<html>";
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            if (const auto ref = entity_at(text, i)) {
                i += ref->length - 1;
                if (ref->ch < 0x20) continue;  // a control, dropped as in text
                const char32_t ch = (ref->ch == 0xFFFE || ref->ch == 0xFFFF) ? U'\uFFFD' : ref->ch;
                out += "&#" + std::to_string(static_cast<std::uint32_t>(ch)) + ";";
            } else {
                out += "&amp;";
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        out += c;
    }
    out += "</html>";
    return out;
}

std::optional<Element> parse_xml(std::string_view markup) {
    const std::string xml = to_xml(markup);
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
        XML_ParserCreate("UTF-8"));
    if (!parser) return std::nullopt;
    Builder b;
    b.parser = parser.get();
    XML_SetUserData(parser.get(), &b);
    XML_SetElementHandler(parser.get(), Builder::on_start, Builder::on_end);
    XML_SetCharacterDataHandler(parser.get(), Builder::on_text);
    if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const auto status = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    if (status != XML_STATUS_OK || b.too_deep || b.root.children.size() != 1) return std::nullopt;
    return std::move(b.root.children.front());
}

// ------------------------------------------------------------ text blocks

std::optional<Justify> justify_of(std::string_view value) {
    if (equals_ignoring_ascii_case(value, "left")) return Justify::Left;
    if (equals_ignoring_ascii_case(value, "right")) return Justify::Right;
    if (equals_ignoring_ascii_case(value, "center")) return Justify::Center;
    return std::nullopt;
}

std::string trim_blanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// Lines with ports relative to them, as a cell's content or a whole label.
struct Block {
    std::vector<TextLine> lines;
    std::vector<bool> explicit_justify;  // per line: set by its <BR ALIGN>
    std::vector<HtmlPort> ports;         // col from the left of the line it starts on
};

constexpr std::size_t kMaxSpan = 128;
constexpr std::string_view kColumnGap = "  ";

Block table_block(const Element& table);

// Inline content: text runs into lines, <BR/> ends one, tables sit between.
class Inline {
public:
    void walk(const Element& e) {
        for (const Element& child : e.children) {
            if (child.is_text()) {
                line_ += child.text;
            } else if (child.name == "br") {
                const auto just = justify_of(child.attr("align"));
                end_line(just.value_or(Justify::Center), just.has_value());
            } else if (child.name == "table") {
                if (!trim_blanks(line_).empty()) end_line(Justify::Center, false);
                line_.clear();
                Block t = table_block(child);
                for (HtmlPort& p : t.ports) {
                    p.line += out_.lines.size();
                    out_.ports.push_back(std::move(p));
                }
                for (TextLine& l : t.lines) {
                    out_.lines.push_back(std::move(l));
                    out_.explicit_justify.push_back(true);  // a table stays one block
                }
            } else if (child.name == "img" || child.name == "hr" || child.name == "vr") {
                // nothing to show
            } else {
                walk(child);
            }
        }
    }
    Block finish() {
        if (!trim_blanks(line_).empty()) end_line(Justify::Center, false);
        return std::move(out_);
    }

private:
    void end_line(Justify just, bool is_explicit) {
        out_.lines.push_back({trim_blanks(line_), just});
        out_.explicit_justify.push_back(is_explicit);
        line_.clear();
    }
    std::string line_;
    Block out_;
};

std::size_t block_width(const Block& b) {
    std::size_t w = 0;
    for (const auto& l : b.lines) w = std::max(w, display_width(l.text));
    return w;
}

std::size_t span_of(std::string_view value) {
    std::size_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') break;
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), kMaxSpan);
    }
    return std::clamp<std::size_t>(n, 1, kMaxSpan);
}

struct TableCell {
    const Element* td;
    std::size_t row, col, rows, cols;
    Block content;
    std::size_t width;
};

// Adds `deficit` to the sizes in [from, to), spread as evenly as can be.
void spread(std::vector<std::size_t>& sizes, std::size_t from, std::size_t to,
            std::size_t deficit) {
    const std::size_t n = to - from;
    for (std::size_t i = 0; i < n; ++i) sizes[from + i] += (i + 1) * deficit / n - i * deficit / n;
}

Block table_block(const Element& table) {
    // Cells placed in a grid, each at the first free column of its row.
    std::vector<TableCell> cells;
    std::vector<std::vector<bool>> taken;
    std::size_t nrows = 0, ncols = 0, r = 0;
    for (const Element& tr : table.children) {
        if (tr.name != "tr") continue;
        std::size_t c = 0;
        for (const Element& td : tr.children) {
            if (td.name != "td") continue;
            TableCell cell{&td, r, c, span_of(td.attr("rowspan")), span_of(td.attr("colspan")),
                           {}, 0};
            // The first column from which the cell's whole span is free.
            const auto is_free = [&](std::size_t x0) {
                for (std::size_t y = r; y < r + cell.rows && y < taken.size(); ++y)
                    for (std::size_t x = x0; x < x0 + cell.cols && x < taken[y].size(); ++x)
                        if (taken[y][x]) return false;
                return true;
            };
            while (!is_free(c)) ++c;
            cell.col = c;
            for (std::size_t y = r; y < r + cell.rows; ++y) {
                if (taken.size() <= y) taken.resize(y + 1);
                if (taken[y].size() < c + cell.cols) taken[y].resize(c + cell.cols, false);
                for (std::size_t x = c; x < c + cell.cols; ++x) taken[y][x] = true;
            }
            Inline in;
            in.walk(td);
            cell.content = in.finish();
            cell.width = block_width(cell.content);
            nrows = std::max(nrows, r + cell.rows);
            ncols = std::max(ncols, c + cell.cols);
            c += cell.cols;
            cells.push_back(std::move(cell));
        }
        ++r;
    }

    // Column widths and row heights: single cells first, then spanning ones
    // widen what they span.
    std::vector<std::size_t> widths(ncols, 0), heights(nrows, 0), offsets(ncols, 0);
    const auto place_columns = [&] {
        std::size_t x = 0;
        bool any = false;
        for (std::size_t j = 0; j < ncols; ++j) {
            if (widths[j] > 0 && any) x += kColumnGap.size();
            offsets[j] = x;
            x += widths[j];
            any = any || widths[j] > 0;
        }
        return x;
    };
    const auto span_width = [&](const TableCell& c) {
        std::size_t end = offsets[c.col];
        for (std::size_t j = c.col; j < c.col + c.cols; ++j)
            if (widths[j] > 0) end = offsets[j] + widths[j];
        return end - offsets[c.col];
    };
    const auto span_height = [&](const TableCell& c) {
        std::size_t h = 0;
        for (std::size_t y = c.row; y < c.row + c.rows; ++y) h += heights[y];
        return h;
    };
    for (const TableCell& c : cells) {
        if (c.cols == 1) widths[c.col] = std::max(widths[c.col], c.width);
        if (c.rows == 1) heights[c.row] = std::max(heights[c.row], c.content.lines.size());
    }
    std::vector<const TableCell*> spanning;
    for (const TableCell& c : cells)
        if (c.cols > 1 || c.rows > 1) spanning.push_back(&c);
    // Smaller spans first; cells of one size in document order.
    std::sort(spanning.begin(), spanning.end(), [](const TableCell* a, const TableCell* b) {
        const std::size_t sa = a->cols * a->rows, sb = b->cols * b->rows;
        return sa != sb ? sa < sb : a < b;
    });
    for (const TableCell* c : spanning) {
        place_columns();
        if (const std::size_t have = span_width(*c); have < c->width)
            spread(widths, c->col, c->col + c->cols, c->width - have);
        if (const std::size_t have = span_height(*c); have < c->content.lines.size())
            spread(heights, c->row, c->row + c->rows, c->content.lines.size() - have);
    }
    const std::size_t total_width = place_columns();
    std::vector<std::size_t> tops(nrows + 1, 0);
    for (std::size_t y = 0; y < nrows; ++y) tops[y + 1] = tops[y] + heights[y];

    // The cells' text set into a canvas of display cells.
    std::vector<std::vector<std::string>> canvas(tops[nrows],
                                                 std::vector<std::string>(total_width, " "));
    Block out;
    for (const TableCell& c : cells) {
        const std::size_t x0 = offsets[c.col], area_w = span_width(c);
        const std::size_t y0 = tops[c.row], area_h = span_height(c);
        const std::size_t n = c.content.lines.size();
        const std::string_view valign = c.td->attr("valign");
        const std::size_t top = y0 + (equals_ignoring_ascii_case(valign, "top")      ? 0
                                      : equals_ignoring_ascii_case(valign, "bottom") ? area_h - n
                                                                    : (area_h - n) / 2);
        const Justify align = justify_of(c.td->attr("align")).value_or(Justify::Center);
        const Justify balign = justify_of(c.td->attr("balign")).value_or(Justify::Center);
        const std::size_t block_x = x0 + justify_offset(c.width, area_w, align);
        std::vector<std::size_t> line_x(n);
        for (std::size_t k = 0; k < n; ++k) {
            const TextLine& line = c.content.lines[k];
            const Justify just = c.content.explicit_justify[k] ? line.justify : balign;
            line_x[k] = block_x + justify_offset(display_width(line.text), c.width, just);
            std::size_t x = line_x[k];
            for (TextCell& cell : split_cells(line.text)) {
                if (x >= total_width) break;
                canvas[top + k][x++] = std::move(cell.text);
            }
        }
        if (const std::string_view port = c.td->attr("port"); !port.empty())
            out.ports.push_back({std::string(port), y0, area_h, x0, area_w});
        for (HtmlPort p : c.content.ports) {
            p.col += p.line < n ? line_x[p.line] : x0;
            p.line += top;
            out.ports.push_back(std::move(p));
        }
    }
    for (const auto& row : canvas) {
        std::string text;
        for (const auto& cell : row) text += cell;
        out.lines.push_back({std::move(text), Justify::Center});
        out.explicit_justify.push_back(true);
    }
    if (const std::string_view port = table.attr("port"); !port.empty())
        out.ports.insert(out.ports.begin(),
                         {std::string(port), 0, out.lines.size(), 0, total_width});
    return out;
}

// ------------------------------------------------------------ the fallback

std::optional<std::string> tag_name(std::string_view tag) {
    std::size_t k = 0;
    if (k < tag.size() && tag[k] == '/') ++k;
    std::size_t end = k;
    while (end < tag.size() && ((tag[end] >= 'a' && tag[end] <= 'z') ||
                                (tag[end] >= 'A' && tag[end] <= 'Z') ||
                                (end > k && tag[end] >= '0' && tag[end] <= '9')))
        ++end;
    if (end == k) return std::nullopt;
    if (end < tag.size() && tag[end] != ' ' && tag[end] != '/' && tag[end] != '\t' &&
        tag[end] != '\n' && tag[end] != '\r')
        return std::nullopt;
    return ascii_lower(tag.substr(0, end));
}

HtmlLabel stripped(std::string_view markup) {
    HtmlLabel out;
    out.well_formed = false;
    std::string line;
    bool gap = false;
    const auto end_line = [&] {
        std::string text = trim_blanks(line);
        if (!text.empty()) out.lines.push_back({std::move(text), Justify::Center});
        line.clear();
        gap = false;
    };
    const std::string text = utf8_lossy(markup);
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string::npos) {
                const std::string_view tag = std::string_view(text).substr(i + 1, close - i - 1);
                const auto name = tag_name(tag);
                if (name || tag.starts_with('!') || tag.starts_with('?')) {
                    const std::string n = name.value_or("");
                    if (n == "br" || n == "tr" || n == "/tr" || n == "table" || n == "/table" ||
                        n == "hr") {
                        end_line();
                    } else if (n == "td" || n == "/td" || n == "vr") {
                        gap = !trim_blanks(line).empty();
                    }
                    i = close + 1;
                    continue;
                }
            }
        }
        if (text[i] == '&') {
            if (const auto ref = entity_at(text, i)) {
                if (gap) line += kColumnGap;
                gap = false;
                if (ref->ch >= 0x20) append_utf8(line, ref->ch);
                i += ref->length;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) >= 0x20) {
            if (gap && text[i] != ' ') {
                line += kColumnGap;
                gap = false;
            }
            line += text[i];
        }
        ++i;
    }
    end_line();
    return out;
}

constexpr std::string_view kElements[] = {"table", "tr", "td", "font", "b",  "i",  "u",  "o",
                                          "s",     "sub", "sup", "br",  "hr", "vr", "img"};

}  // namespace

HtmlLabel parse_html_label(std::string_view markup) {
    const auto root = parse_xml(markup);
    if (!root) return stripped(markup);
    Inline in;
    in.walk(*root);
    Block block = in.finish();
    // Well-formed markup that shows nothing, though it holds text (cells
    // outside any row, say), is no label Graphviz reads either: its text
    // is better than nothing.
    const bool blank = std::all_of(block.lines.begin(), block.lines.end(),
                                   [](const TextLine& l) { return trim_blanks(l.text).empty(); });
    if (blank) {
        HtmlLabel text = stripped(markup);
        if (!text.lines.empty()) return text;
    }
    HtmlLabel out;
    out.lines = std::move(block.lines);
    out.ports = std::move(block.ports);
    return out;
}

bool looks_like_html(std::string_view label) {
    for (std::size_t i = label.find('<'); i != std::string_view::npos; i = label.find('<', i + 1)) {
        const std::size_t close = label.find('>', i + 1);
        if (close == std::string_view::npos) return false;
        const auto name = tag_name(label.substr(i + 1, close - i - 1));
        if (!name) continue;
        const std::string_view bare = name->starts_with('/') ? std::string_view(*name).substr(1)
                                                              : std::string_view(*name);
        if (std::find(std::begin(kElements), std::end(kElements), bare) != std::end(kElements))
            return true;
    }
    return false;
}

LabelKind label_kind(std::string_view label, std::string_view shape) {
    const bool record = shape == "record" || shape == "Mrecord";
    if (looks_like_html(label) && (!record || parse_xml(label))) return LabelKind::Html;
    return record ? LabelKind::Record : LabelKind::Plain;
}

}  // namespace kresto
