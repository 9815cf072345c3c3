// HTML-like labels (label=<...>) as lines of text, or, for a node whose
// tables draw borders, as the content of a drawing (html_table.h); and the
// guess whether a json0 label is one (json0 gives the markup without its
// outer <> and does not mark it).
//
// Text shows with its entities decoded; tags never show. <BR/> ends a line
// (its ALIGN justifies that line). A <TABLE> becomes a block of equally wide
// lines: its cells are set in columns two blanks apart, a row of cells on one
// line (a cell of several lines takes as many; ROWSPAN and COLSPAN are
// honoured up to 128; ALIGN, BALIGN and VALIGN place the text in its cell).
// FONT, B, I, U, O, S, SUB and SUP keep their text; HR, VR and IMG show
// nothing; unknown elements keep their text. Characters below U+0020 in text
// are dropped and blanks at the ends of a line trimmed. Markup that is not
// well formed, or shows no text though it holds some, still gives text: the
// tags stripped, rows and <BR/> breaking lines, cells two blanks apart,
// entities decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html_table.h"
#include "label_text.h"

namespace kresto {

// A cell or table with a PORT: the lines it spans and its columns (display
// cells from the left of the label's lines).
struct HtmlPort {
    std::string name;
    std::size_t line = 0;
    std::size_t lines = 0;
    std::size_t col = 0;
    std::size_t width = 0;
    friend bool operator==(const HtmlPort&, const HtmlPort&) = default;
};

struct HtmlLabel {
    // A table's lines are padded to one width and centred: drawn centred,
    // its columns stay aligned.
    std::vector<TextLine> lines;
    std::vector<HtmlPort> ports;
    bool well_formed = true;  // false: the text with its tags stripped
    // A label whose tables draw borders or rules, read AsDrawing: its
    // content, to be laid out as a drawing (the lines are then empty).
    std::shared_ptr<HtmlBlock> drawing;
};

// How to show tables: as text (a row a line, cells in columns), or, where
// a table draws borders or rules, as a drawing (html_table.h).
enum class HtmlTables : std::uint8_t { AsText, AsDrawing };

// The lines of the markup of an HTML-like label, outer <> removed.
HtmlLabel parse_html_label(std::string_view markup, HtmlTables tables = HtmlTables::AsText);

// Whether a json0 label holds an element of HTML-like labels (<TABLE>,
// <BR/>, <B>, </FONT> ... in any letter case).
bool looks_like_html(std::string_view label);

// Plain, record and HTML-like labels, and records whose fields hold
// HTML-like text.
enum class LabelKind : std::uint8_t { Plain, Record, Html, HtmlRecord };

// How to read a node's json0 label given its shape: an HTML-like label where
// the label looks like one, else a record label for shape record and
// Mrecord, else a plain label. For record shapes, well-formed markup (not
// "<port>" names, which look like tags) makes a record of HTML-like fields,
// or, when it holds a <TABLE>, the table in the record's box.
LabelKind label_kind(std::string_view label, std::string_view shape);

}  // namespace kresto
