/*
 * Checks how a record label string becomes a tree of fields and how that tree becomes a box of
 * cells with dividers. The parser tests turn the tree back into a compact string with show(), so
 * one literal covers grouping, ports, line breaks and justification together. The layout tests
 * feed a parsed root to layout_record and paint the result as text, or read sizes, touched sides
 * and port targets from it. Parsing always comes first, since the layout works on the root field
 * that the parser returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_width.h"
#include "grid.h"
#include "record_label.h"

namespace kresto {
namespace {

// Lines are joined without a separator because the brackets already mark where each one ends. Two
// centred lines "hello" and "world" give C[hello]C[world], and an empty line still shows up as
// C[], so leading line breaks in a label can be counted.
std::string show_lines(const std::vector<TextLine>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l.justify == Justify::Left ? "L[" : l.justify == Justify::Right ? "R[" : "C[";
        out += l.text + "]";
    }
    return out;
}

// H(...) / V(...) for groups, "<port>" and the lines for text fields.
std::string show(const RecordField& f) {
    if (f.is_text()) return (f.port.empty() ? "" : "<" + f.port + ">") + show_lines(f.lines);
    // A group writes its own direction and then recurses into its children. The root of "a|{b|c}"
    // read with a horizontal top comes out as H(C[a],V(C[b],C[c])). Ports appear for text fields
    // only, since the branch for groups never looks at them.
    std::string out = f.horizontal ? "H(" : "V(";
    for (std::size_t k = 0; k < f.fields.size(); ++k) out += (k ? "," : "") + show(f.fields[k]);
    return out + ")";
}

TEST(RecordLabel, ParsesFieldsGroupsPortsAndEscapes) {
    struct Case {
        std::string label;
        std::string want;
    };
    // Node "n" of graph "G", fields side by side at the top.
    const std::vector<Case> cases = {
        // from Graphviz's example graphs
        {"<f0> left|<f1> middle|<f2> right", "H(<f0>C[left],<f1>C[middle],<f2>C[right])"},
        {"hello\\nworld |{ b |{c|<here> d|e}| f}| g | h",
         "H(C[hello]C[world],V(C[b],H(C[c],<here>C[d],C[e]),C[f]),C[g],C[h])"},
        {"a | { <f0> foo | x | <f1> bar } | b", "H(C[a],V(<f0>C[foo],C[x],<f1>C[bar]),C[b])"},
        {"<f0> |<f1> G|<f2> ", "H(<f0>C[ ],<f1>C[G],<f2>C[ ])"},
        {"<bala> Graphs can\\lbe fun\\l|<f1> mid|<f2> right\\r",
         "H(<bala>L[Graphs can]L[be fun],<f1>C[mid],<f2>R[right])"},
        {"\\n\\nDecl|{name|access|decl_flags}",
         "H(C[]C[]C[Decl],V(C[name],C[access],C[decl_flags]))"},
        {"{<n> n14 | 719 |<p> }", "H(V(<n>C[n14],C[719],<p>C[ ]))"},
        // escapes, blanks, names
        {"\\{x\\}\\|\\<y\\>", "H(C[{x}|<y>])"},
        {"a\\ \\ b\\ ", "H(C[a  b ])"},
        {"\\ x", "H(C[ x])"},
        {"  a    b  |c", "H(C[a b],C[c])"},
        {"\\N|\\G\\r|\\N\\l", "H(C[n],R[G],L[n])"},
        {"a\\\\|b", "H(C[a\\],C[b])"},
        {"<  my port  > x", "H(<my port>C[x])"},
        {"<p>", "H(<p>C[ ])"},
        {"", "H(C[ ])"},
        {"{a|b}", "H(V(C[a],C[b]))"},
        {"{a} |b", "H(V(C[a]),C[b])"},
        {"a\tb|c\nd", "H(C[ab],C[cd])"},  // characters below a blank are ignored
        {"漢字|<p> 한국어 e\u0301", "H(C[漢字],<p>C[한국어 e\u0301])"},
        // entities are decoded before the fields are read, as Graphviz does
        {"a&#124;b &amp; c", "H(C[a],C[b & c])"},
        // a closing brace at the top ends the label there
        {"a}b|c", "H(C[a])"},
    };
    const LabelContext node = LabelContext::for_node("n", "G");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The last argument makes the top level horizontal, which is why each expected string
        // starts with H, even for a label that is a single field. A label that is one braced group
        // therefore shows two levels, H(V(...)).
        const RecordLabel r = parse_record_label(c.label, node, true);
        EXPECT_TRUE(r.well_formed);
        EXPECT_EQ(show(r.root), c.want);
    }
}

// Fields of HTML-like text: "|" and braces divide as in any record, "<" and
// ">" are markup, not ports, and each field reads as HTML-like text.
TEST(RecordLabel, HtmlLikeFields) {
    struct Case {
        std::string label;
        std::string want;
    };
    // Backslash escapes of the dividing characters still work here, so a\| stays inside its field
    // and reads as a|. Line and name escapes do not: \n and \N come through as plain characters.
    // Entities such as &lt; turn into text and not into markup, so "&lt;y&gt;" shows as <y>.
    const std::vector<Case> cases = {
        {"{Dog|name : str<br ALIGN=\"LEFT\"/>legs<br ALIGN=\"LEFT\"/>|bark()}",
         "H(V(C[Dog],L[name : str]L[legs],C[bark()]))"},
        {"<I>x</I> &amp; &lt;y&gt;|", "H(C[x & <y>],C[ ])"},
        {"a\\|b|\\{c\\}", "H(C[a|b],C[{c}])"},
        {"<B>x\\n</B>\\N", "H(C[x\\n\\N])"},  // no label escapes in markup
    };
    const LabelContext node = LabelContext::for_node("n", "G");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RecordLabel r = parse_record_label(c.label, node, true, FieldText::Html);
        EXPECT_TRUE(r.well_formed);
        EXPECT_EQ(show(r.root), c.want);
    }
}

TEST(RecordLabel, TheLayoutsDirectionSetsTheTopLevel) {
    const LabelContext node = LabelContext::for_node("n", "G");
    EXPECT_TRUE(record_horizontal(RankDir::TB));
    EXPECT_TRUE(record_horizontal(RankDir::BT));
    EXPECT_FALSE(record_horizontal(RankDir::LR));
    EXPECT_FALSE(record_horizontal(RankDir::RL));
    // Nesting flips the direction at each level, so changing the top level changes every level
    // below it: the label that would be H(..,V(..)) with a horizontal top becomes V(..,H(..))
    // here.
    EXPECT_EQ(show(parse_record_label("a|{b|c}", node, false).root), "V(C[a],H(C[b],C[c]))");
}

TEST(RecordLabel, ANodeNameIsReadAsPartOfTheLabel) {
    // The name is put in place of \N before the label is divided, so the bar and braces inside the
    // name "x|{y}" create fields of their own. Replacing it after the split would give one field
    // with the text x|{y}.
    EXPECT_EQ(show(parse_record_label("\\N", LabelContext::for_node("x|{y}", "G"), true).root),
              "H(C[x],V(C[y]))");
}

TEST(RecordLabel, FaultyLabelsShowTheNodeName) {
    // Most entries break a rule of the syntax, such as text next to a group, an unclosed brace or
    // port, or a second port in one field. The last one is balanced but 300 levels deep, and is
    // refused for its depth alone; 150 levels are accepted further down.
    const std::vector<std::string> faulty = {
        "{", "a{b}", "{a}b", "<p", "a>b", "<p><q>x", "{a|b", "<p>{a}", "{a} x|y", "<a{b}>",
        "<p> x|{<q> y|z", std::string(300, '{') + "a" + std::string(300, '}'),
    };
    // The name holds an \l escape to show that the fallback text is read as a label too. The
    // escape ends the first line and justifies it left, and the rest is a centred line, hence
    // L[my]C[node] and not the raw name.
    const LabelContext node = LabelContext::for_node("my\\lnode", "G");
    for (const auto& label : faulty) {
        SCOPED_TRACE(label);
        const RecordLabel r = parse_record_label(label, node, true);
        EXPECT_FALSE(r.well_formed);
        EXPECT_EQ(show(r.root), "H(L[my]C[node])");
    }
    // Nesting within the limit is fine.
    const RecordLabel deep =
        parse_record_label(std::string(150, '{') + "a" + std::string(150, '}'), node, true);
    EXPECT_TRUE(deep.well_formed);
}

// Paints a laid-out record as a picture: border and dividers as lines (so
// they meet in junctions), texts at the columns the layout gives.
std::vector<std::string> picture(const RecordLayout& layout) {
    const CellRect& o = layout.outer;
    // The canvas reaches from the origin to the far corner of the box, so a box at column 2, row 1
    // keeps its blank margin in the picture. The box must have at least one row and one column,
    // because the border positions below subtract one from unsigned sizes.
    std::vector<std::vector<std::uint8_t>> flags(o.row + o.height,
                                                 std::vector<std::uint8_t>(o.col + o.width, 0));
    // Each step links two neighbouring cells by setting Right on one and Left on the next. A
    // length of 3 from column 0 gives Right, Left and Right, Left, so the ends point inwards only.
    // Testing k + 1 < len avoids subtracting from an unsigned length of zero.
    const auto hline = [&](std::uint64_t row, std::uint64_t col, std::uint64_t len) {
        for (std::uint64_t k = 0; k + 1 < len; ++k) {
            flags[row][col + k] |= Right;
            flags[row][col + k + 1] |= Left;
        }
    };
    const auto vline = [&](std::uint64_t col, std::uint64_t row, std::uint64_t len) {
        for (std::uint64_t k = 0; k + 1 < len; ++k) {
            flags[row + k][col] |= Down;
            flags[row + k + 1][col] |= Up;
        }
    };
    hline(o.row, o.col, o.width);
    hline(o.row + o.height - 1, o.col, o.width);
    vline(o.col, o.row, o.height);
    vline(o.col + o.width - 1, o.row, o.height);
    // Dividers are added to the flags of the border, not drawn over them. A vertical divider
    // starting on the top border adds Down to a cell that already has Left and Right, which yields
    // ┬. The expected pictures thus also check that a divider's start and length include the cells
    // where it meets other lines.
    for (const Divider& d : layout.dividers) {
        if (d.vertical) vline(d.col, d.row, d.length);
        else hline(d.row, d.col, d.length);
    }
    std::vector<std::vector<std::string>> cells(flags.size());
    for (std::size_t r = 0; r < flags.size(); ++r) {
        for (std::size_t c = 0; c < flags[r].size(); ++c) {
            std::string ch;
            if (flags[r][c]) append_utf8(ch, junction(flags[r][c]));
            else ch = " ";
            cells[r].push_back(ch);
        }
    }
    for (const FieldCell& f : layout.fields) {
        for (std::size_t k = 0; k < f.field->lines.size(); ++k) {
            const TextLine& line = f.field->lines[k];
            // The layout is given the display width, not the byte or character count, to place a
            // justified line. The column then moves on by one for each split cell. For 漢字 that has
            // to be four steps, with nothing printed for the second half of each character, or the
            // right border would shift.
            std::uint64_t col = f.line_col(display_width(line.text), line.justify);
            for (const TextCell& cell : split_cells(line.text))
                cells[f.line_row(k)][col++] = cell.text;
        }
    }
    std::vector<std::string> rows;
    for (const auto& row : cells) {
        std::string s;
        for (const auto& cell : row) s += cell;
        rows.push_back(s);
    }
    return rows;
}

TEST(RecordLayout, FieldsFillTheBoxBetweenDividers) {
    struct Case {
        const char* what;
        std::string label;
        bool horizontal;
        CellRect box;
        std::vector<std::string> want;
    };
    // Boxes are written as column, row, width, height. A box smaller than the record needs, such
    // as all zeros, grows to the minimum size. For "a|b|c" the minimum is 3 cells per field plus 4
    // border columns, 13 in all, so a width of 14 leaves one spare column, which goes to c.
    const std::vector<Case> cases = {
        {"minimum size", "<f0> a|<f1> bb", true, {0, 0, 0, 0},
         {"┌───┬────┐",
          "│ a │ bb │",
          "└───┴────┘"}},
        {"extra width shared out, the remainder to the later fields", "a|b|c", true, {0, 0, 14, 3},
         {"┌───┬───┬────┐",
          "│ a │ b │ c  │",
          "└───┴───┴────┘"}},
        {"nested groups meet in junctions", "hello\\nworld |{ b |{c|<here> d|e}| f}| g", true,
         {0, 0, 0, 0},
         {"┌───────┬───────────┬───┐",
          "│       │     b     │   │",
          "│ hello ├───┬───┬───┤   │",
          "│ world │ c │ d │ e │ g │",
          "│       ├───┴───┴───┤   │",
          "│       │     f     │   │",
          "└───────┴───────────┴───┘"}},
        {"stacked in a left-right layout, the extra row to the later field", "a|{b|c}", false, {0, 0, 9, 6},
         {"┌───────┐",
          "│   a   │",
          "├───┬───┤",
          "│ b │ c │",
          "│   │   │",
          "└───┴───┘"}},
        {"justified lines and wide characters", "left\\lright\\r|漢字", true, {0, 0, 0, 0},
         {"┌───────┬──────┐",
          "│ left  │ 漢字 │",
          "│ right │      │",
          "└───────┴──────┘"}},
        {"placed inside a larger picture", "x|y", true, {2, 1, 7, 3},
         {"",
          "  ┌───┬───┐",
          "  │ x │ y │",
          "  └───┴───┘"}},
    };
    const LabelContext node = LabelContext::for_node("n", "G");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordLabel r = parse_record_label(c.label, node, c.horizontal);
        const RecordLayout layout = layout_record(r.root, c.box);
        std::vector<std::string> got = picture(layout);
        // Expected rows are written without trailing blanks. For a row of blanks only,
        // find_last_not_of returns npos, and adding one wraps to 0, so the whole row is erased;
        // the row above the shifted box relies on this.
        for (auto& row : got) row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(got, c.want);
        // Every row of the box is equally wide on a terminal.
        for (std::size_t k = c.box.row; k < got.size(); ++k)
            EXPECT_EQ(display_width(got[k]), layout.outer.col + layout.outer.width) << got[k];
    }
}

TEST(RecordLayout, MinimumSizeCountsDisplayWidth) {
    const LabelContext node = LabelContext::for_node("n", "G");
    struct Case {
        std::string label;
        bool horizontal;
        std::uint64_t width, height;
    };
    // Each field needs its widest line plus one blank on either side, and neighbours share a
    // border. "a|bb" side by side is 3 + 4 + 3 borders = 10 wide, while stacked it is 2 + 2 + 2 =
    // 6 wide and 1 + 1 + 3 = 5 high. Combining accents add nothing, so two accented letters count
    // as 2.
    const std::vector<Case> cases = {
        {"a", true, 5, 3},
        {"漢字", true, 8, 3},
        {"e\u0301e\u0301", true, 6, 3},
        {"a|bb", true, 10, 3},
        {"a|bb", false, 6, 5},
        {"a\\nb\\nc|d", true, 9, 5},
        {"{a|b}|c", true, 9, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CellSize s = record_min_size(parse_record_label(c.label, node, c.horizontal).root);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}

TEST(RecordLayout, PortsFindTheirFieldAndCompassPoint) {
    const LabelContext node = LabelContext::for_node("n", "G");
    const RecordLabel r = parse_record_label("<a> x|{<b> y|<n> z}", node, true);
    const RecordLayout layout = layout_record(r.root, {0, 0, 0, 0});
    ASSERT_EQ(layout.fields.size(), 3u);
    // Only sides on the outer border are set. The field x spans the full height and so touches top
    // and bottom, but its right side meets a divider and is left out.
    EXPECT_EQ(layout.fields[0].sides, SideTop | SideBottom | SideLeft);
    EXPECT_EQ(layout.fields[1].sides, SideTop | SideRight);
    EXPECT_EQ(layout.fields[2].sides, SideBottom | SideRight);

    struct Case {
        std::string port;
        const FieldCell* field;
        Compass compass;
    };
    // The part before the colon is looked up as a field, and the part after it as a compass point.
    // A lone word is tried as a field first and as a compass point second. If a named field does
    // not exist, its compass point is dropped too, as "nosuch:n" shows, whereas an unknown compass
    // point still keeps the field. The pointers refer to elements of layout.fields, so that vector
    // must not change while the cases are in use.
    const std::vector<Case> cases = {
        {"a", &layout.fields[0], Compass::None},
        {"b:s", &layout.fields[1], Compass::S},
        {"b:_", &layout.fields[1], Compass::None},
        {"a:c", &layout.fields[0], Compass::Center},
        {"n", &layout.fields[2], Compass::None},  // a field named like a compass point wins
        {"ne", nullptr, Compass::NE},
        {"w", nullptr, Compass::W},
        {"nosuch:n", nullptr, Compass::None},
        {"", nullptr, Compass::None},
        {"b:north", &layout.fields[1], Compass::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const PortTarget t = resolve_port(layout, c.port);
        EXPECT_EQ(t.field, c.field);
        EXPECT_EQ(t.compass, c.compass);
    }
}

}  // namespace
}  // namespace kresto
