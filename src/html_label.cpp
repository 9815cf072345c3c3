/*
 * Turns the markup of an HTML-like label into lines of text with port positions, or into a drawing
 * tree when its tables have rules, and tells which json0 labels are markup. parse_html_label()
 * rewrites the markup as strict XML, has expat build an Element tree from it, and gives that tree
 * to text_block() for lines or html_block() for a drawing. Both split inline content with
 * pieces_of(), place cells with place_cells() and recurse into nested tables. Pieces and placed
 * cells point into the Element tree, which must outlive them. Markup that expat rejects, or that
 * shows only blanks, goes to stripped(), which scans for tags without a tree.
 */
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
    // A missing attribute and an empty one both give an empty view. The view points into this
    // element, so it must not outlive it.
    std::string_view attr(std::string_view key) const {
        for (const auto& [k, v] : attrs)
            if (k == key) return v;
        return {};
    }
};

// Bounds the recursion of the tree walkers as well as the parse. The <html> wrapper added by
// to_xml() counts as one level, so markup may nest 199 elements deep.
constexpr int kMaxDepth = 200;

struct Builder {
    XML_Parser parser = nullptr;
    Element root;
    // The path from root to the element now open. The pointers stay valid because only the
    // innermost element's children vector grows, and nothing on the path lives in that vector. A
    // Builder must not be copied or moved, since the first entry points at its own root.
    std::vector<Element*> open{&root};
    bool too_deep = false;

    static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* b = static_cast<Builder*>(data);
        if (b->open.size() > kMaxDepth) {
            b->too_deep = true;
            // XML_FALSE makes the stop final, so XML_Parse() reports an error. Expat may still
            // deliver an end tag after this, which does no harm because parse_xml() drops the tree
            // when too_deep is set.
            XML_StopParser(b->parser, XML_FALSE);
            return;
        }
        Element e;
        e.name = ascii_lower(name);
        // Expat passes names and values alternately, ended by a null name. Lower-casing can make
        // two names equal that XML holds distinct, such as ALIGN and align; attr() then finds the
        // first.
        for (const XML_Char** a = attrs; a && a[0]; a += 2) e.attrs.emplace_back(ascii_lower(a[0]), a[1]);
        b->open.back()->children.push_back(std::move(e));
        b->open.push_back(&b->open.back()->children.back());
    }
    static void on_end(void* data, const XML_Char*) {
        auto* b = static_cast<Builder*>(data);
        // The root entry stays on the stack, so open.back() is valid in each handler.
        if (b->open.size() > 1) b->open.pop_back();
    }
    static void on_text(void* data, const XML_Char* s, int len) {
        auto* b = static_cast<Builder*>(data);
        auto& kids = b->open.back()->children;
        // Expat may hand over one run of text in several calls, for instance around a character
        // reference. Appending to a text node that is still last keeps the run in one node.
        if (kids.empty() || !kids.back().is_text()) kids.emplace_back();
        // The cast to unsigned char matters: where char is signed, the bytes of a non-ASCII
        // character would be negative and would fail the test. Tabs and line ends go too, so text
        // broken across source lines is joined without a blank.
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
    // The wrapper gives XML its single root even when the markup is bare text or several tables
    // side by side. A DOCTYPE in the markup then comes after a start tag, which XML forbids, so it
    // makes the parse fail.
    std::string out = "<html>";
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            if (const auto ref = entity_at(text, i)) {
                // One less than the reference's length, as the loop's ++i adds the last step.
                i += ref->length - 1;
                if (ref->ch < 0x20) continue;  // a control, dropped as in text
                // XML does not allow these two code points even as references, and one of them
                // would fail the whole label.
                const char32_t ch = (ref->ch == 0xFFFE || ref->ch == 0xFFFF) ? U'\uFFFD' : ref->ch;
                // Expat knows just five entity names without a DTD, while a number needs no
                // declaration. A reference to '<' goes out as &#60; and so remains text instead of
                // opening a tag.
                out += "&#" + std::to_string(static_cast<std::uint32_t>(ch)) + ";";
            } else {
                out += "&amp;";
            }
            continue;
        }
        // Tabs and line ends must survive here because they may separate attributes inside a tag;
        // on_text() drops those that fall in text.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        out += c;
    }
    out += "</html>";
    return out;
}

// Gives the <html> wrapper element with the markup's content as its children, or none on any
// failure, which callers take as markup that is not well formed.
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
    // XML_Parse() takes its length as an int, so a longer document would be cut or turned negative
    // by the cast below.
    if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // XML_TRUE marks this as the last of the input, so an element left open is an error and not a
    // wait for more.
    const auto status = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    if (status != XML_STATUS_OK || b.too_deep || b.root.children.size() != 1) return std::nullopt;
    return std::move(b.root.children.front());
}

// ------------------------------------------------------------ text blocks

std::optional<Justify> justify_of(std::string_view value) {
    // Any other value, the empty one of a missing attribute included, gives none. Callers fall
    // back to Center, and Inline::walk() also uses the difference to tell whether a <BR/> named a
    // side.
    if (equals_ignoring_ascii_case(value, "left")) return Justify::Left;
    if (equals_ignoring_ascii_case(value, "right")) return Justify::Right;
    if (equals_ignoring_ascii_case(value, "center")) return Justify::Center;
    return std::nullopt;
}

// Only U+0020 is trimmed; a no-break space at either end stays.
std::string trim_blanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// Inline content in order: text runs into lines, <BR/> ends one (its ALIGN
// justifying it), and tables stand between lines.
struct Piece {
    TextLine line;
    bool explicit_justify = false;     // set by the line's <BR ALIGN>
    const Element* table = nullptr;    // a table instead of a line
};

// Collects pieces while walking the tree. The unfinished line is shared by the whole recursion, so
// text inside <B> or <FONT> runs on in the line around it.
class Inline {
public:
    void walk(const Element& e) {
        for (const Element& child : e.children) {
            if (child.is_text()) {
                line_ += child.text;
            } else if (child.name == "br") {
                const auto just = justify_of(child.attr("align"));
                // A <BR/> ends the line even when it is empty, so two in a row give an empty line.
                // Text after the last one counts only if it is not blank: "a<BR/>" is one line,
                // "a<BR/><BR/>" two.
                end_line(just.value_or(Justify::Center), just.has_value());
            } else if (child.name == "table") {
                // Blanks between tags, such as indentation before the table, make no line of their
                // own.
                if (!trim_blanks(line_).empty()) end_line(Justify::Center, false);
                // Needed for the case just skipped, where blanks would otherwise lead the text
                // after the table.
                line_.clear();
                out_.push_back({{}, true, &child});
            } else if (child.name == "img" || child.name == "hr" || child.name == "vr") {
                // nothing to show
            } else {
                walk(child);
            }
        }
    }
    // Moves the pieces out, so it can be called once per walk.
    std::vector<Piece> finish() {
        if (!trim_blanks(line_).empty()) end_line(Justify::Center, false);
        return std::move(out_);
    }

private:
    void end_line(Justify just, bool is_explicit) {
        out_.push_back({{trim_blanks(line_), just}, is_explicit, nullptr});
        line_.clear();
    }
    std::string line_;
    std::vector<Piece> out_;
};

std::vector<Piece> pieces_of(const Element& e) {
    Inline in;
    in.walk(e);
    return in.finish();
}

constexpr std::size_t kMaxSpan = 128;
constexpr std::string_view kColumnGap = "  ";

std::size_t span_of(std::string_view value) {
    std::size_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') break;
        // Capping at each digit keeps n from overflowing however long the number is: "999" goes 9,
        // 99, 128. The cap also bounds how many grid slots one cell can claim.
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), kMaxSpan);
    }
    // A missing, zero or non-numeric span counts as 1, and "3x" as 3.
    return std::clamp<std::size_t>(n, 1, kMaxSpan);
}

// A table's cells in their grid, each at the first column of its row from
// which its whole span is free, and its <HR/> and <VR/> rules.
struct CellGrid {
    struct Placed {
        const Element* td;
        std::size_t row, col, rows, cols;
    };
    std::vector<Placed> cells;
    // Reaches as far as the cells' spans do, so a ROWSPAN that runs past the last <TR> adds rows.
    std::size_t rows = 0, cols = 0;
    std::vector<std::size_t> hrules;   // a rule above each row listed
    std::vector<HtmlVRule> vrules;
};

CellGrid place_cells(const Element& table) {
    CellGrid g;
    // Grid slots already claimed, grown on demand; a slot beyond the stored rows or columns is
    // free.
    std::vector<std::vector<bool>> taken;
    std::size_t r = 0;
    bool rule_above = false;
    for (const Element& tr : table.children) {
        // A rule waits for the next <TR>. One before the first row or after the last is thus not
        // recorded, and several in a row count as one.
        if (tr.name == "hr") rule_above = r > 0;
        if (tr.name != "tr") continue;
        if (rule_above) g.hrules.push_back(r);
        rule_above = false;
        std::size_t c = 0;
        bool rule_before = false;
        for (const Element& td : tr.children) {
            if (td.name == "vr") rule_before = c > 0;
            if (td.name != "td") continue;
            CellGrid::Placed cell{&td, r, c, span_of(td.attr("rowspan")), span_of(td.attr("colspan"))};
            // The search for a column always ends, since columns past the stored ones are free.
            // With A (ROWSPAN 2) and B in the first row, slot 0 of the second row is taken, so its
            // first cell lands in column 1.
            const auto is_free = [&](std::size_t x0) {
                for (std::size_t y = r; y < r + cell.rows && y < taken.size(); ++y)
                    for (std::size_t x = x0; x < x0 + cell.cols && x < taken[y].size(); ++x)
                        if (taken[y][x]) return false;
                return true;
            };
            while (!is_free(c)) ++c;
            cell.col = c;
            // Recorded once the cell has its final column, which a span from a row above may have
            // pushed to the right.
            if (rule_before) g.vrules.push_back({r, c});
            rule_before = false;
            for (std::size_t y = r; y < r + cell.rows; ++y) {
                if (taken.size() <= y) taken.resize(y + 1);
                if (taken[y].size() < c + cell.cols) taken[y].resize(c + cell.cols, false);
                for (std::size_t x = c; x < c + cell.cols; ++x) taken[y][x] = true;
            }
            g.rows = std::max(g.rows, r + cell.rows);
            g.cols = std::max(g.cols, c + cell.cols);
            c += cell.cols;
            g.cells.push_back(cell);
        }
        // A <TR> without cells still takes a row number, though g.rows grows only with cells.
        ++r;
    }
    // Drops rules recorded above trailing <TR>s that hold no cell, as those rows are not in the
    // grid.
    std::erase_if(g.hrules, [&](std::size_t row) { return row >= g.rows; });
    std::erase_if(g.vrules, [&](const HtmlVRule& v) { return v.col >= g.cols; });
    return g;
}

// ------------------------------------------------------------ tables as text

// Lines with ports relative to them, as a cell's content or a whole label.
struct Block {
    std::vector<TextLine> lines;
    std::vector<bool> explicit_justify;  // per line: set by its <BR ALIGN>
    std::vector<HtmlPort> ports;         // col from the left of the line it starts on
};

Block table_block(const Element& table);

// Calls table_block() for nested tables, which calls back here for each cell; kMaxDepth limits how
// deep this goes.
Block text_block(const Element& e) {
    Block out;
    for (Piece& piece : pieces_of(e)) {
        if (!piece.table) {
            out.lines.push_back(std::move(piece.line));
            out.explicit_justify.push_back(piece.explicit_justify);
            continue;
        }
        Block t = table_block(*piece.table);
        for (HtmlPort& p : t.ports) {
            p.line += out.lines.size();
            out.ports.push_back(std::move(p));
        }
        for (TextLine& l : t.lines) {
            out.lines.push_back(std::move(l));
            out.explicit_justify.push_back(true);  // a table stays one block
        }
    }
    return out;
}

// Measured in display cells and not in bytes, as the canvas in table_block() is.
std::size_t block_width(const Block& b) {
    std::size_t w = 0;
    for (const auto& l : b.lines) w = std::max(w, display_width(l.text));
    return w;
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
    // Differences of rounded running totals, so the shares add up to exactly the deficit: 5 over
    // three sizes gives 1, 2 and 2. The range must not be empty, which holds because a span is at
    // least 1.
    for (std::size_t i = 0; i < n; ++i) sizes[from + i] += (i + 1) * deficit / n - i * deficit / n;
}

// Lays out the cells' content first, then sizes columns and rows to fit, then paints the text onto
// a canvas whose rows become the lines. A table without cells gives no lines.
Block table_block(const Element& table) {
    const CellGrid grid = place_cells(table);
    std::vector<TableCell> cells;
    for (const CellGrid::Placed& p : grid.cells) {
        Block content = text_block(*p.td);
        const std::size_t width = block_width(content);
        cells.push_back({p.td, p.row, p.col, p.rows, p.cols, std::move(content), width});
    }
    const std::size_t nrows = grid.rows, ncols = grid.cols;

    // Column widths and row heights: single cells first, then spanning ones
    // widen what they span.
    std::vector<std::size_t> widths(ncols, 0), heights(nrows, 0), offsets(ncols, 0);
    // Recomputes offsets from the current widths and returns the total. Empty columns get no gap:
    // widths 3, 0, 2 give offsets 0, 3, 5 and a total of 7. Call it after each change to widths,
    // as span_width() reads the offsets.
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
    // Counts the gaps inside the span, since a spanning cell may write across them.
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
    // Points into cells, which must not grow from here on; the sort also relies on addresses there
    // following document order.
    std::vector<const TableCell*> spanning;
    for (const TableCell& c : cells)
        if (c.cols > 1 || c.rows > 1) spanning.push_back(&c);
    // Smaller spans first; cells of one size in document order.
    std::sort(spanning.begin(), spanning.end(), [](const TableCell* a, const TableCell* b) {
        const std::size_t sa = a->cols * a->rows, sb = b->cols * b->rows;
        return sa != sb ? sa < sb : a < b;
    });
    for (const TableCell* c : spanning) {
        // An earlier spanning cell may have widened columns, which leaves the offsets out of date.
        place_columns();
        // Widening an empty column can add a gap as well, so the span may end up wider than asked
        // but not narrower: 10 spread over two empty columns gives 5 + 2 + 5 = 12.
        if (const std::size_t have = span_width(*c); have < c->width)
            spread(widths, c->col, c->col + c->cols, c->width - have);
        if (const std::size_t have = span_height(*c); have < c->content.lines.size())
            spread(heights, c->row, c->row + c->rows, c->content.lines.size() - have);
    }
    const std::size_t total_width = place_columns();
    // One entry more than there are rows, so that tops[nrows] is the total height, also for a
    // table with no rows.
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
        // ALIGN moves the content as one block within the cell's area. BALIGN then places the
        // lines within that block, except those with their own <BR ALIGN> and those of nested
        // tables.
        const std::size_t block_x = x0 + justify_offset(c.width, area_w, align);
        // Kept after painting, because ports of nested tables are placed relative to these starts.
        std::vector<std::size_t> line_x(n);
        for (std::size_t k = 0; k < n; ++k) {
            const TextLine& line = c.content.lines[k];
            const Justify just = c.content.explicit_justify[k] ? line.justify : balign;
            line_x[k] = block_x + justify_offset(display_width(line.text), c.width, just);
            std::size_t x = line_x[k];
            for (TextCell& cell : split_cells(line.text)) {
                // Keeps the write inside the canvas row should a line split into more cells than
                // there is room for.
                if (x >= total_width) break;
                canvas[top + k][x++] = std::move(cell.text);
            }
        }
        // The port covers the cell's whole area, blanks around the text included.
        if (const std::string_view port = c.td->attr("port"); !port.empty())
            out.ports.push_back({std::string(port), y0, area_h, x0, area_w});
        for (HtmlPort p : c.content.ports) {
            // Uses the line number within the cell, so it must come before top is added. A nested
            // table without lines that ends the content can have a port at line n, which has no
            // start column; the cell's left edge serves then.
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
    // The table's own port goes ahead of those of its cells.
    if (const std::string_view port = table.attr("port"); !port.empty())
        out.ports.insert(out.ports.begin(),
                         {std::string(port), 0, out.lines.size(), 0, total_width});
    return out;
}

// ------------------------------------------------------------ tables drawn

// A number of BORDER or CELLBORDER ("0" to "127"); none when not a number.
std::optional<int> number_of(std::string_view value) {
    // Three digits at most also keep n from overflowing; "1000", "-1" and "2px" give none.
    if (value.empty() || value.size() > 3) return std::nullopt;
    int n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// SIDES: the letters of the sides drawn ("LTRB" in any order and case).
std::uint8_t sides_of(std::string_view value) {
    // A missing SIDES means each side, while one that names no known letter, such as "x", gives
    // none.
    if (value.empty()) return 0xF;
    std::uint8_t sides = 0;
    for (const char c : value) {
        switch (c) {
        case 'l': case 'L': sides |= side_bit(Side::Left); break;
        case 't': case 'T': sides |= side_bit(Side::Top); break;
        case 'r': case 'R': sides |= side_bit(Side::Right); break;
        case 'b': case 'B': sides |= side_bit(Side::Bottom); break;
        default: break;
        }
    }
    return sides;
}

// The word must be passed in lower case, as only the list is lowered. Blanks and commas bound a
// word, so "rounded" is found in "filled,rounded" but not in "unrounded".
bool has_word(std::string_view list, std::string_view word) {
    const std::string l = ascii_lower(list);
    for (std::size_t at = l.find(word); at != std::string::npos; at = l.find(word, at + 1)) {
        const bool starts = at == 0 || l[at - 1] == ' ' || l[at - 1] == ',';
        const std::size_t end = at + word.size();
        if (starts && (end == l.size() || l[end] == ' ' || l[end] == ',')) return true;
    }
    return false;
}

std::unique_ptr<HtmlTable> read_table(const Element& table);

// The counterpart of text_block() for drawings: it keeps nested tables as structure instead of
// flattening them. Tables without cells leave no item.
HtmlBlock html_block(const Element& e) {
    HtmlBlock block;
    for (Piece& piece : pieces_of(e)) {
        if (!piece.table) {
            block.items.push_back({std::move(piece.line), piece.explicit_justify, nullptr});
        } else if (auto t = read_table(*piece.table)) {
            block.items.push_back({{}, true, std::move(t)});
        }
    }
    return block;
}

// A table's cells, their borders (a cell's BORDER, else the table's
// CELLBORDER, else its BORDER, else 1, on the SIDES it names) and its
// rules; none when it has no cell.
std::unique_ptr<HtmlTable> read_table(const Element& table) {
    const CellGrid grid = place_cells(table);
    if (grid.cells.empty()) return nullptr;
    auto t = std::make_unique<HtmlTable>();
    t->rows = grid.rows;
    t->cols = grid.cols;
    t->hrules = grid.hrules;
    t->vrules = grid.vrules;
    const std::optional<int> border = number_of(table.attr("border"));
    const std::optional<int> cell_border = number_of(table.attr("cellborder"));
    t->frame = border.value_or(1) > 0;
    t->rounded = has_word(table.attr("style"), "rounded");
    t->port = table.attr("port");
    // These rules join the ones from <HR/>, so a row can be listed twice and the list need not be
    // in order.
    if (table.attr("rows") == "*")
        for (std::size_t r = 1; r < t->rows; ++r) t->hrules.push_back(r);
    // Listed for each row of the grid, also where a spanning cell covers the column boundary.
    if (table.attr("columns") == "*")
        for (std::size_t r = 0; r < t->rows; ++r)
            for (std::size_t c = 1; c < t->cols; ++c) t->vrules.push_back({r, c});
    for (const CellGrid::Placed& p : grid.cells) {
        const Element& td = *p.td;
        HtmlCell c;
        c.row = p.row;
        c.col = p.col;
        c.rows = p.rows;
        c.cols = p.cols;
        // With BORDER="2" CELLBORDER="0" on the table, a cell without its own BORDER gets 0 and so
        // no sides, whatever its SIDES says.
        const int width = number_of(td.attr("border")).value_or(cell_border.value_or(border.value_or(1)));
        c.sides = width > 0 ? sides_of(td.attr("sides")) : 0;
        c.align = justify_of(td.attr("align")).value_or(Justify::Center);
        c.balign = justify_of(td.attr("balign")).value_or(Justify::Center);
        const std::string_view valign = td.attr("valign");
        c.valign = equals_ignoring_ascii_case(valign, "top") ? VAlign::Top : equals_ignoring_ascii_case(valign, "bottom") ? VAlign::Bottom : VAlign::Middle;
        c.port = td.attr("port");
        c.content = html_block(td);
        t->cells.push_back(std::move(c));
    }
    return t;
}

// ------------------------------------------------------------ the fallback

std::optional<std::string> tag_name(std::string_view tag) {
    // The name in lower case, keeping the slash of an end tag: "/TD" gives "/td" and "br/" gives
    // "br". A name starts with a letter, so "3" gives none.
    std::size_t k = 0;
    if (k < tag.size() && tag[k] == '/') ++k;
    std::size_t end = k;
    while (end < tag.size() && ((tag[end] >= 'a' && tag[end] <= 'z') ||
                                (tag[end] >= 'A' && tag[end] <= 'Z') ||
                                (end > k && tag[end] >= '0' && tag[end] <= '9')))
        ++end;
    if (end == k) return std::nullopt;
    // The name must stop at a blank, a slash or the end of the tag, so "a:b" and "x=1" are not
    // tags.
    if (end < tag.size() && tag[end] != ' ' && tag[end] != '/' && tag[end] != '\t' &&
        tag[end] != '\n' && tag[end] != '\r')
        return std::nullopt;
    return ascii_lower(tag.substr(0, end));
}

HtmlLabel stripped(std::string_view markup) {
    HtmlLabel out;
    out.well_formed = false;
    std::string line;
    // Set at a cell border and paid out before the next character that shows, so adjacent
    // </TD><TD> make one gap and the end of a row makes none.
    bool gap = false;
    const auto end_line = [&] {
        // Blank lines are left out, unlike in the tree path, where a <BR/> can make an empty line.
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
                // What is no tag, comment or declaration stays in the text: in "1 < 2 > 0" the
                // part between the signs starts with a blank, so the '<' is kept.
                if (name || tag.starts_with('!') || tag.starts_with('?')) {
                    const std::string n = name.value_or("");
                    if (n == "br" || n == "tr" || n == "/tr" || n == "table" || n == "/table" ||
                        n == "hr") {
                        end_line();
                    } else if (n == "td" || n == "/td" || n == "vr") {
                        // No gap before the first text of a line. "<td>a</td><td>b</td>" becomes
                        // "a  b".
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
                // Skips the whole reference, so a decoded '<' or '&' is not read again as markup.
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

HtmlLabel parse_html_label(std::string_view markup, HtmlTables tables) {
    const auto root = parse_xml(markup);
    if (!root) return stripped(markup);
    if (tables == HtmlTables::AsDrawing) {
        auto drawing = std::make_shared<HtmlBlock>(html_block(*root));
        // A drawing without rules is dropped, and the same tree is read again as text below.
        if (has_rules(*drawing)) {
            HtmlLabel out;
            out.drawing = std::move(drawing);
            return out;
        }
    }
    Block block = text_block(*root);
    // Well-formed markup that shows nothing, though it holds text (cells
    // outside any row, say), is no label Graphviz reads either: its text
    // is better than nothing.
    const bool blank = std::all_of(block.lines.begin(), block.lines.end(),
                                   [](const TextLine& l) { return trim_blanks(l.text).empty(); });
    if (blank) {
        HtmlLabel text = stripped(markup);
        // If nothing is left even with the tags stripped, the blank lines and ports of the tree
        // are returned, still marked as well formed.
        if (!text.lines.empty()) return text;
    }
    HtmlLabel out;
    out.lines = std::move(block.lines);
    out.ports = std::move(block.ports);
    return out;
}

bool looks_like_html(std::string_view label) {
    // The search resumes just after the last '<' and not after its '>', so in "<<b>" the second
    // one is still tried.
    for (std::size_t i = label.find('<'); i != std::string_view::npos; i = label.find('<', i + 1)) {
        const std::size_t close = label.find('>', i + 1);
        // No '>' after this '<' means none after a later one either, so the search can stop.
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
    if (!looks_like_html(label)) return record ? LabelKind::Record : LabelKind::Plain;
    if (!record) return LabelKind::Html;
    // Port names such as "<b> x | <i> y" look like tags but are not closed, so the parse fails and
    // the label stays a plain record.
    if (!parse_xml(label)) return LabelKind::Record;
    for (std::size_t i = label.find('<'); i != std::string_view::npos; i = label.find('<', i + 1)) {
        const std::size_t close = label.find('>', i + 1);
        if (close == std::string_view::npos) break;
        // An end tag gives "/table" and so does not match; being well formed, the markup has a
        // start tag for it anyway.
        if (tag_name(label.substr(i + 1, close - i - 1)) == "table") return LabelKind::Html;
    }
    return LabelKind::HtmlRecord;
}

}  // namespace kresto
