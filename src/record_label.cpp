/*
 * Turns a record label into a tree of fields and lays that tree out as boxes, dividers and text
 * lines on a grid of character cells. parse_record_label() builds the tree, record_min_size()
 * measures it, and layout_record() stretches it over a box, after which resolve_port() finds the
 * field an edge refers to. Measuring and placing recurse over the same tree and must agree on
 * padding and dividers. The cells of a layout point into the tree, so the tree must stay alive and
 * unmoved while the layout is used.
 */
#include "record_label.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "display_width.h"
#include "html_label.h"

namespace kresto {
namespace {

// What the current field has seen so far.
enum Mode : unsigned {
    HasText = 1,
    HasPort = 2,
    HasGroup = 4,
    InText = 8,
    InPort = 16,
};

bool is_special(char c) { return c == '{' || c == '}' || c == '|' || c == '<' || c == '>'; }

// Recursive descent over one label. All levels share pos_, so a nested group() leaves it just past
// its closing brace. The text and context are only referenced and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, const LabelContext& context, FieldText texts)
        : s_(text), context_(context), html_(texts == FieldText::Html) {}

    // The fields up to the end (top level) or the closing brace; nothing
    // when the label is not well formed.
    std::optional<RecordField> group(bool horizontal, bool top) {
        RecordField rv;
        rv.horizontal = horizontal;
        unsigned mode = 0;
        std::string text, port;
        bool text_hard = false;  // the text's last character is a "\ "
        bool port_hard = false;
        std::optional<RecordField> sub;
        for (;;) {
            // Controls show nothing; in HTML-like text, line ends are blanks.
            const bool control = pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) < 0x20;
            if (control && !html_) {
                ++pos_;
                continue;
            }
            const bool end = pos_ >= s_.size();
            const char c = end ? '\0' : control ? ' ' : s_[pos_];
            if (!end && c == '<' && !html_) {
                // A field takes one port, and a group takes none.
                if (mode & (HasGroup | HasPort)) return std::nullopt;
                mode |= HasPort | InPort;
                ++pos_;
                continue;
            }
            if (!end && c == '>' && !html_) {
                if (!(mode & InPort)) return std::nullopt;
                // Blank runs are already collapsed, so at most one plain trailing blank is left to
                // drop: "< a  b >" gives the port "a b".
                if (port.size() > 1 && port.back() == ' ' && !port_hard) port.pop_back();
                mode &= ~static_cast<unsigned>(InPort);
                ++pos_;
                continue;
            }
            if (!end && c == '{') {
                ++pos_;
                // A group must be alone in its field: " {b}" is accepted, "a{b}" is not. An
                // opening brace as the last character also fails.
                if (mode != 0 || pos_ >= s_.size() || depth_ == kMaxDepth) return std::nullopt;
                mode = HasGroup;
                ++depth_;
                // Each nesting level flips the direction.
                sub = group(!horizontal, false);
                --depth_;
                if (!sub) return std::nullopt;
                continue;
            }
            if (end || c == '}' || c == '|') {
                // The label ended inside a brace, or the field ended inside a port name.
                if ((end && !top) || (mode & InPort)) return std::nullopt;
                RecordField field;
                if (mode & HasGroup) {
                    field = std::move(*sub);
                } else {
                    if (!(mode & HasText)) text.assign(1, ' ');
                    if (text.size() > 1 && text.back() == ' ' && !text_hard) text.pop_back();
                    field.lines = html_ ? html_lines(text) : label_text_lines(text, context_);
                }
                field.port = std::move(port);
                rv.fields.push_back(std::move(field));
                if (end) return rv;
                ++pos_;
                if (c == '}') return rv;
                // Starts the next field. The port was moved from, so it has to be cleared before
                // reuse.
                mode = 0;
                text.clear();
                port.clear();
                text_hard = port_hard = false;
                sub.reset();
                continue;
            }

            // A character of text or of a port name, maybe escaped.
            bool hard = false;
            bool escaped = false;
            if (c == '\\' && pos_ + 1 < s_.size()) {
                const char next = s_[pos_ + 1];
                if (is_special(next)) {
                    // Steps past the backslash so the next character is taken literally: "a\|b" is
                    // one field with the text "a|b".
                    ++pos_;
                } else if (next == ' ' && !html_) {
                    hard = true;
                    ++pos_;
                } else {
                    escaped = true;  // kept with its backslash for the label rules
                    ++pos_;
                }
            }
            const char ch = static_cast<unsigned char>(s_[pos_]) < 0x20 ? ' ' : s_[pos_];
            // After a closing brace only blanks may follow until the field ends.
            if ((mode & HasGroup) && ch != ' ') return std::nullopt;
            std::size_t len = 1;  // the whole UTF-8 sequence goes one way
            while (pos_ + len < s_.size() &&
                   (static_cast<unsigned char>(s_[pos_ + len]) & 0xC0) == 0x80)
                ++len;
            // A control character taken as a blank must be added as a real space, not as its own
            // byte.
            const std::string_view piece = ch == ' ' ? std::string_view(" ") : s_.substr(pos_, len);
            pos_ += len;
            if (mode & InPort) {
                if (ch == ' ' && !hard && (port.empty() || port.back() == ' ')) continue;
                port += piece;
                port_hard = hard;
                continue;
            }
            if (ch != ' ' || hard || escaped) mode |= InText | HasText;
            if (!(mode & InText)) continue;  // blanks before the text
            if (ch == ' ' && !hard && !escaped && !text.empty() && text.back() == ' ') continue;
            if (escaped) text += '\\';
            text += piece;
            text_hard = hard;
        }
    }

private:
    // Deeper nesting is taken for a faulty label rather than risk the stack.
    static constexpr int kMaxDepth = 200;

    // An HTML-like field's lines; blank, it shows one blank line.
    static std::vector<TextLine> html_lines(std::string_view text) {
        std::vector<TextLine> lines = parse_html_label(text).lines;
        if (lines.empty()) lines.push_back({" ", Justify::Center});
        return lines;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    const LabelContext& context_;
    bool html_ = false;
};

struct Size {
    std::uint64_t w = 0, h = 0;
};

// Smallest size inside the border. Text gets one blank column on each side and at least one row. A
// group adds its children along its direction, plus one cell per divider, and takes the largest
// across it: texts 1 and 3 wide side by side need 3 + 5 + 1 = 9 columns.
Size min_inner(const RecordField& f) {
    if (f.is_text()) {
        std::uint64_t w = 0;
        for (const auto& line : f.lines) w = std::max<std::uint64_t>(w, display_width(line.text));
        return {w + 2, std::max<std::uint64_t>(1, f.lines.size())};
    }
    Size s;
    for (const auto& child : f.fields) {
        const Size c = min_inner(child);
        if (f.horizontal) {
            s.w += c.w;
            s.h = std::max(s.h, c.h);
        } else {
            s.h += c.h;
            s.w = std::max(s.w, c.w);
        }
    }
    // Needs at least one child, or the subtraction wraps. The parser ensures this, as it returns a
    // group only after adding a field.
    const std::uint64_t dividers = f.fields.size() - 1;
    (f.horizontal ? s.w : s.h) += dividers;
    return s;
}

// Fills box with f, adding a cell for each text field and the dividers between children. The box
// must be at least min_inner(f), or the unsigned subtractions wrap; layout_record() ensures this
// at the root, and each child gets its minimum plus a share.
void place(const RecordField& f, CellRect box, RecordLayout& out) {
    if (f.is_text()) {
        FieldCell cell;
        cell.field = &f;
        cell.box = box;
        const CellRect& o = out.outer;
        // A side is marked when only the outer border lies beyond it. With the outer box at row 0
        // and 5 high, a field at row 1 and 3 high touches both top and bottom.
        if (box.row == o.row + 1) cell.sides |= SideTop;
        if (box.row + box.height + 1 == o.row + o.height) cell.sides |= SideBottom;
        if (box.col == o.col + 1) cell.sides |= SideLeft;
        if (box.col + box.width + 1 == o.col + o.width) cell.sides |= SideRight;
        out.fields.push_back(cell);
        return;
    }
    const Size need = min_inner(f);
    const std::uint64_t n = f.fields.size();
    const std::uint64_t extra = f.horizontal ? box.width - need.w : box.height - need.h;
    std::uint64_t at = f.horizontal ? box.col : box.row;
    std::vector<std::pair<const RecordField*, CellRect>> children;
    for (std::uint64_t i = 0; i < n; ++i) {
        const RecordField& child = f.fields[i];
        const Size c = min_inner(child);
        // Taking differences of running totals hands out exactly extra cells despite rounding: 5
        // over 3 children gives 1, 2 and 2, where 5 / 3 each would lose two.
        const std::uint64_t amt = (i + 1) * extra / n - i * extra / n;
        CellRect cb = box;
        if (f.horizontal) {
            cb.col = at;
            cb.width = c.w + amt;
            at += cb.width;
        } else {
            cb.row = at;
            cb.height = c.h + amt;
            at += cb.height;
        }
        if (i + 1 < n) {
            // The divider starts one cell before the box and ends one after it, so it meets the
            // lines on both sides.
            if (f.horizontal) out.dividers.push_back({true, at, box.row - 1, box.height + 2});
            else out.dividers.push_back({false, box.col - 1, at, box.width + 2});
            ++at;
        }
        children.emplace_back(&child, cb);
    }
    // Recursing only now puts this group's dividers ahead of those of its nested groups.
    for (const auto& [child, cb] : children) place(*child, cb, out);
}

}  // namespace

RecordLabel parse_record_label(std::string_view label, const LabelContext& context,
                               bool horizontal, FieldText texts) {
    // Escapes and entities are read before the fields, as Graphviz does; in
    // HTML-like fields, entities are the markup's own.
    const std::string text =
        texts == FieldText::Html ? std::string(label) : decode_entities(substitute_escapes(label, context));
    // The parser only views text, which is why the decoded string is held in a local.
    if (auto root = Parser(text, context, texts).group(horizontal, true)) return {std::move(*root), true};
    // A malformed label falls back to a single field showing the node's name, with well_formed
    // false so callers can tell.
    const std::string name = substitute_escapes("\\N", context);
    RecordField field;
    field.lines = label_text_lines(name, context);
    if (field.lines.empty()) field.lines.push_back({" ", Justify::Center});
    RecordLabel fallback;
    fallback.root.horizontal = horizontal;
    fallback.root.fields.push_back(std::move(field));
    fallback.well_formed = false;
    return fallback;
}

// Aligns within the box less its two padding columns, the same two that min_inner() adds.
std::uint64_t FieldCell::line_col(std::uint64_t width, Justify justify) const {
    const std::uint64_t area = box.width >= 2 ? box.width - 2 : 0;
    return box.col + 1 + justify_offset(width, area, justify);
}

// Centres the lines vertically, with an odd spare row going below: 2 lines in 5 rows start at
// offset (5 - 2) / 2 = 1. Lines that do not fit start at the top.
std::uint64_t FieldCell::line_row(std::size_t k) const {
    const std::uint64_t lines = field ? std::max<std::uint64_t>(1, field->lines.size()) : 1;
    return box.row + (box.height > lines ? (box.height - lines) / 2 : 0) + k;
}

CellSize record_min_size(const RecordField& root) {
    const Size s = min_inner(root);
    return {s.w + 2, s.h + 2};
}

// Grows a box that is too small, keeping its top left corner, and then places the fields inside
// the one-cell border.
RecordLayout layout_record(const RecordField& root, CellRect box) {
    const CellSize need = record_min_size(root);
    box.width = std::max(box.width, need.width);
    box.height = std::max(box.height, need.height);
    RecordLayout out;
    out.outer = box;
    place(root, {box.col + 1, box.row + 1, box.width - 2, box.height - 2}, out);
    return out;
}

// Matches exactly and in lower case; anything else, including empty text, gives None.
Compass compass_from_text(std::string_view t) {
    static constexpr std::pair<std::string_view, Compass> kNames[] = {
        {"n", Compass::N},   {"ne", Compass::NE}, {"e", Compass::E},  {"se", Compass::SE},
        {"s", Compass::S},   {"sw", Compass::SW}, {"w", Compass::W},  {"nw", Compass::NW},
        {"c", Compass::Center},
    };
    for (const auto& [name, compass] : kNames)
        if (t == name) return compass;
    return Compass::None;
}

// "f0:ne" asks for field f0 at its north-east point. If several fields share a port name, the
// first in layout order wins. The result points into layout.fields, so the layout must outlive it.
PortTarget resolve_port(const RecordLayout& layout, std::string_view port) {
    const std::size_t colon = port.find(':');
    const std::string_view name = port.substr(0, colon);
    const std::string_view compass =
        colon == std::string_view::npos ? std::string_view{} : port.substr(colon + 1);
    PortTarget target;
    // Without this test an empty name would match the first field that has no port.
    if (!name.empty()) {
        for (const FieldCell& cell : layout.fields) {
            if (cell.field && cell.field->port == name) {
                target.field = &cell;
                break;
            }
        }
    }
    // A name that is no field is read as a compass point of the whole box,
    // and then whatever follows its colon counts for nothing.
    target.compass = compass_from_text(target.field ? compass : name);
    return target;
}

}  // namespace kresto
