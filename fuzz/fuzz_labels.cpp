// Fuzz target: the label readers (escapes and lines, record fields and their
// layout, records of HTML-like fields, HTML-like labels and their tables
// drawn with borders, display widths and trimming, colour values).
//
// The first byte of the input picks the direction of a record's fields, how
// its fields read, a size beyond the minimum to lay out in and a width to
// trim to; the rest is the label. Checked beyond "no crash": every line is
// valid UTF-8, record fields lie inside their box without overlapping a
// divider, and a drawn table's texts and ports lie inside its area, no text
// on a rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "display_width.h"
#include "html_label.h"
#include "html_table.h"
#include "label_text.h"
#include "record_label.h"
#include "term_color.h"
#include "utf8.h"

namespace {

void check_utf8(std::string_view text) {
    if (!kresto::utf8_fault(text).empty()) std::abort();
}

void check_lines(const std::vector<kresto::TextLine>& lines) {
    for (const auto& line : lines) check_utf8(line.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const std::string label = kresto::utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const auto node = kresto::LabelContext::for_node("node", "G");

    check_lines(kresto::label_text_lines(label, node));
    check_lines(kresto::label_text_lines(label, kresto::LabelContext::for_edge("a", "b", "G", pick & 1)));

    const auto texts = pick & 1 ? kresto::FieldText::Html : kresto::FieldText::Plain;
    const kresto::RecordLabel record = kresto::parse_record_label(label, node, pick & 2, texts);
    const kresto::CellSize need = kresto::record_min_size(record.root);
    const kresto::RecordLayout layout =
        kresto::layout_record(record.root, {3, 2, need.width + (pick >> 4), need.height + (pick & 12)});
    const kresto::CellRect& o = layout.outer;
    for (const kresto::FieldCell& f : layout.fields) {
        check_lines(f.field->lines);
        if (f.box.col <= o.col || f.box.row <= o.row || f.box.width < 2 || f.box.height < 1 ||
            f.box.col + f.box.width >= o.col + o.width || f.box.row + f.box.height >= o.row + o.height)
            std::abort();
        for (const kresto::Divider& d : layout.dividers) {
            const bool crosses = d.vertical
                ? d.col >= f.box.col && d.col < f.box.col + f.box.width &&
                      d.row < f.box.row + f.box.height && d.row + d.length > f.box.row
                : d.row >= f.box.row && d.row < f.box.row + f.box.height &&
                      d.col < f.box.col + f.box.width && d.col + d.length > f.box.col;
            if (crosses) std::abort();
        }
    }
    (void)kresto::resolve_port(layout, label.substr(0, 12));

    const kresto::HtmlLabel html = kresto::parse_html_label(label);
    check_lines(html.lines);
    if (const auto drawn = kresto::parse_html_label(label, kresto::HtmlTables::AsDrawing); drawn.drawing) {
        const kresto::CellSize min = kresto::html_min_size(*drawn.drawing);
        const kresto::HtmlDrawing d =
            kresto::layout_html(*drawn.drawing, {2, 1, min.width + (pick >> 4), min.height + (pick & 12)});
        const kresto::CellRect& a = d.area;
        const auto inside = [&](std::uint64_t row, std::uint64_t col) {
            return row >= a.row && col >= a.col && row < a.row + a.height && col < a.col + a.width;
        };
        for (const kresto::HtmlDrawing::Text& t : d.texts) {
            check_utf8(t.text);
            const std::uint64_t width = kresto::display_width(t.text);
            for (std::uint64_t k = 0; k < width; ++k)
                if (!inside(t.row, t.col + k) || d.line_at(t.row, t.col + k) != 0) std::abort();
        }
        for (const kresto::HtmlDrawing::Port& p : d.ports)
            if (p.part.width > 0 && p.part.height > 0 &&
                (!inside(p.part.row, p.part.col) ||
                 !inside(p.part.row + p.part.height - 1, p.part.col + p.part.width - 1)))
                std::abort();
    }
    (void)kresto::looks_like_html(label);
    (void)kresto::label_kind(label, pick & 4 ? "record" : "box");

    if (const auto rgb = kresto::parse_color(label))
        for (const auto palette : {kresto::Palette::Ansi16, kresto::Palette::Ansi256, kresto::Palette::TrueColor})
            check_utf8(kresto::color_start(*rgb, palette));

    const std::size_t max = pick >> 3;
    for (const auto strategy : {kresto::TrimStrategy::End, kresto::TrimStrategy::Start,
                                kresto::TrimStrategy::Middle, kresto::TrimStrategy::Smart}) {
        const std::string trimmed = kresto::trim_to_width(label, max, strategy);
        check_utf8(trimmed);
        if (kresto::display_width(trimmed) > max && kresto::display_width(label) > max) std::abort();
    }
    return 0;
}
