/*
 * Checks how the HTML-like markup of a label becomes lines of plain text for a character canvas,
 * where its ports end up, and how a label is recognized as markup at all. Tables of cases run
 * through parse_html_label, whose result carries lines, ports and a well_formed flag; the helper
 * below flattens the lines to strings so that text and justification are compared at once.
 * Well-formed and faulty markup have tests of their own, since both must give text and only the
 * flag tells them apart. The last two tests need no parse: they look at the label's text, and at
 * the node's shape, to choose how it is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_width.h"
#include "html_label.h"

namespace kresto {
namespace {

// Puts justification into the string itself, so one vector comparison covers both: a
// left-justified "line2" becomes "L|line2". A line that is neither left nor right gets no mark,
// which is why plain expectations stand for centred lines.
std::vector<std::string> texts(const HtmlLabel& label) {
    std::vector<std::string> out;
    for (const auto& l : label.lines) {
        std::string j = l.justify == Justify::Left ? "L|" : l.justify == Justify::Right ? "R|" : "";
        out.push_back(j + l.text);
    }
    return out;
}

// Labels of directed/table.gv among Graphviz's example graphs.
const std::string kExampleA =
    "<TABLE CELLPADDING=\"10\" BORDER=\"0\">\n\t<TR>\n\t    <TD HEIGHT=\"30\" WIDTH=\"90\">a</TD>\n"
    "\t    <TD>b</TD>\n\t    <TD>c</TD>\n\t</TR>\n    </TABLE>";
const std::string kExampleB =
    "<TABLE>\n\t<TR>\n\t    <TD COLSPAN=\"3\">elefantel</TD>\n\t    <TD ROWSPAN=\"2\" "
    "VALIGN=\"bottom\" ALIGN=\"right\">two</TD>\n\t</TR><TR>\n\t    <TD COLSPAN=\"2\" "
    "ROWSPAN=\"2\"><TABLE BGCOLOR=\"grey\">\n\t\t<TR>\n\t\t    <TD>buca</TD>\n\t\t</TR><TR>\n\t\t  "
    "  <TD BGCOLOR=\"yellow\">c</TD>\n\t\t</TR><TR>\n\t\t    <TD>f</TD>\n\t\t</TR>\n\t    "
    "</TABLE></TD>\n\t    <TD>patratos</TD>\n\t</TR><TR>\n\t    <TD COLSPAN=\"2\" "
    "ALIGN=\"right\">4</TD>\n\t</TR>\n\t</TABLE>\n    ";
const std::string kExampleC =
    "<TABLE CELLPADDING=\"5\">\n\t<TR>\n\t    <TD ROWSPAN=\"3\">Hello</TD>\n\t    <TD ROWSPAN=\"2\" "
    "COLSPAN=\"3\"><TABLE BORDER=\"4\">\n\t\t<TR>\n\t\t    <TD COLSPAN=\"3\">b</TD>\n\t\t</TR><TR>\n"
    "\t\t    <TD>a</TD>\n\t\t    <TD>dino</TD>\n\t\t    <TD>y</TD>\n\t\t</TR><TR>\n\t\t    <TD "
    "COLSPAN=\"3\">rhino</TD>\n\t\t</TR>\n\t    </TABLE></TD>\n\t</TR><TR>\n\t    <TD "
    "COLSPAN=\"2\">climb</TD>\n\t    <TD ROWSPAN=\"2\">Up</TD>\n\t</TR><TR>\n\t    <TD "
    "COLSPAN=\"3\">low</TD>\n\t</TR>\n    </TABLE>";

// Unknown elements, unknown entities and a lone ampersand still count as well-formed: the
// element's text stays and the other two are kept as written.
TEST(HtmlLabel, TextAndTablesBecomeLines) {
    struct Case {
        const char* what;
        std::string markup;
        std::vector<std::string> want;  // "L|" / "R|" mark left and right justified lines
    };
    // Blanks at line ends matter in these expectations: plain text is trimmed, but table lines
    // keep their padding. Columns are as wide as their widest cell, and an odd blank goes to the
    // right: "a" in a column of 4 is " a  ". A spanning cell also covers the gap of two, so
    // "title" (5) over "a" and "b" needs 5 - 2 = 3 columns of text, and the later column grows
    // from 1 to 2, giving "a  b ".
    const std::vector<Case> cases = {
        {"tags never show", "x <b>y</b> &amp; z", {"x y & z"}},
        {"line breaks with their alignment",
         "line1<BR/>line2<BR ALIGN=\"LEFT\"/>line3<br align='right'/>last",
         {"line1", "L|line2", "R|line3", "last"}},
        {"a final break adds no line; breaks in a row do", "a<BR/><BR/>b<BR/>", {"a", "", "b"}},
        {"inline styles keep their text",
         "H<SUB>2</SUB>O <I>x</I><SUP>2</SUP> <U>u</U><S>s</S><O>o</O> <FONT COLOR=\"red\">f</FONT>",
         {"H2O x2 uso f"}},
        {"line feeds in the markup are dropped, blanks at line ends trimmed", "  a\nb  <BR/>\n c",
         {"ab", "c"}},
        {"entities", "&lt;tag&gt; &copy;&#x263A;&#9731; &bogus; & alone &amp;amp;",
         {"<tag> ©☺☃ &bogus; & alone &amp;"}},
        {"an unknown element keeps its text", "<foo>bar</foo>", {"bar"}},
        {"empty", "", {}},
        {"a table, one row a line, padded to one width",
         "<FONT FACE=\"Helvetica\"><TABLE BORDER=\"0\" CELLBORDER=\"1\"><TR><TD BGCOLOR=\"lightblue\">"
         "<B>users</B></TD></TR>\n<TR><TD PORT=\"id\">id: int</TD></TR><TR><TD>name: varchar</TD>"
         "</TR></TABLE></FONT>",
         {"    users    ", "   id: int   ", "name: varchar"}},
        {"cells in columns two blanks apart",
         "<TABLE><TR><TD>a</TD><TD>bb</TD><TD>c</TD></TR><TR><TD>dddd</TD><TD>e</TD></TR></TABLE>",
         {" a    bb  c", "dddd  e    "}},
        {"a spanning cell widens the later column",
         "<TABLE><TR><TD COLSPAN=\"2\">title</TD></TR><TR><TD>a</TD><TD>b</TD></TR></TABLE>",
         {"title", "a  b "}},
        {"a cell over two rows", "<TABLE><TR><TD ROWSPAN=\"2\">big</TD><TD>1</TD></TR><TR><TD>2</TD></TR></TABLE>",
         {"big  1", "     2"}},
        {"a cell of two lines", "<TABLE><TR><TD>a<BR/>bbb</TD><TD>c</TD></TR></TABLE>",
         {" a   c", "bbb   "}},
        {"ALIGN places the text, BALIGN its lines",
         "<TABLE><TR><TD ALIGN=\"LEFT\">x</TD><TD BALIGN=\"RIGHT\">a<BR/>bbb</TD></TR>"
         "<TR><TD>wide cell<BR/>2nd line</TD><TD VALIGN=\"BOTTOM\">v</TD></TR>"
         "<TR><TD ALIGN=\"RIGHT\">r</TD></TR></TABLE>",
         {"x            a", "           bbb", "wide cell     ", "2nd line    v ", "        r     "}},
        {"rules and images show nothing",
         "<TABLE><TR><TD>a</TD><VR/><TD>b</TD></TR><HR/><TR><TD><IMG SRC=\"x.png\"/></TD><TD>c</TD>"
         "</TR></TABLE>",
         {"a  b", "   c"}},
        {"a nested table", "<TABLE><TR><TD>outer</TD><TD><TABLE><TR><TD>in1</TD></TR><TR><TD>in2</TD>"
         "</TR></TABLE></TD></TR></TABLE>",
         {"outer  in1", "       in2"}},
        {"wide characters in columns",
         "<TABLE><TR><TD>名前</TD><TD>値</TD></TR><TR><TD>a</TD><TD>bb</TD></TR></TABLE>",
         {"名前  値", " a    bb"}},
        {"example a", kExampleA, {"a  b  c"}},
        {"example b", kExampleB,
         {"    elefantel         ",
          " buca   patratos   two",
          "  c                  4",
          "  f                   "}},
        {"example c", kExampleC,
         {"           b                  ",
          "Hello  a  dino  y   climb     ",
          "         rhino              Up",
          "          low                 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HtmlLabel label = parse_html_label(c.markup);
        EXPECT_TRUE(label.well_formed);
        EXPECT_EQ(texts(label), c.want);
    }
}

// Every line of a table is equally wide on a terminal, so the drawing can
// centre them as one block.
TEST(HtmlLabel, TableLinesShareOneDisplayWidth) {
    // The added table mixes characters two columns wide with an accent that combines with the
    // letter before it, so padding counted in bytes or code points would leave its lines uneven.
    for (const std::string& markup : {kExampleB, kExampleC,
                                      std::string("<TABLE><TR><TD>名前</TD><TD>e\u0301t\u00e9</TD>"
                                                  "</TR><TR><TD COLSPAN=\"2\">한국어 텍스트</TD></TR>"
                                                  "</TABLE>")}) {
        const HtmlLabel label = parse_html_label(markup);
        // Without this an empty result would pass, as the loop below would have nothing to
        // compare.
        ASSERT_FALSE(label.lines.empty());
        for (const auto& line : label.lines)
            EXPECT_EQ(display_width(line.text), display_width(label.lines[0].text)) << line.text;
    }
}

TEST(HtmlLabel, PortsKnowTheirLinesAndColumns) {
    struct Case {
        const char* what;
        std::string markup;
        // The numbers are first line, count of lines, first column and width, all counted from
        // zero within the label's text. The order of the ports is compared too: a table comes
        // before the cells inside it.
        std::vector<HtmlPort> want;
    };
    // In the nested case the first column is 4 wide ("left", "more") and the gap 2, so the second
    // starts at 6. It is 5 wide because of "lines", and "in" is centred in it with (5 - 2) / 2 = 1
    // blank before it, hence column 7. The outer table is 4 + 2 + 5 = 11 wide.
    const std::vector<Case> cases = {
        {"a row of a table",
         "<TABLE><TR><TD>users</TD></TR><TR><TD PORT=\"id\">id: int</TD><TD PORT=\"t\">x</TD></TR>"
         "</TABLE>",
         {{"id", 1, 1, 0, 7}, {"t", 1, 1, 9, 1}}},
        {"a cell over two rows", "<TABLE><TR><TD ROWSPAN=\"2\" PORT=\"p\">a</TD><TD>1</TD></TR>"
         "<TR><TD>2</TD></TR></TABLE>",
         {{"p", 0, 2, 0, 1}}},
        {"a nested table and its cell, moved where the table sits",
         "<TABLE PORT=\"all\"><TR><TD>left</TD><TD><TABLE PORT=\"t\"><TR><TD PORT=\"p\">in</TD>"
         "</TR></TABLE></TD></TR><TR><TD>more</TD><TD>lines</TD></TR></TABLE>",
         {{"all", 0, 2, 0, 11}, {"t", 0, 1, 7, 2}, {"p", 0, 1, 7, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_html_label(c.markup).ports, c.want);
    }
}

// A fault must not lose the label: tags go, entities are still decoded, and breaks, rows and cells
// still separate the text. Columns are no longer lined up, so the "c" under "a  b" has no padding.
TEST(HtmlLabel, FaultyMarkupGivesItsTextWithoutTags) {
    struct Case {
        const char* what;
        std::string markup;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"mismatched tags", "<b>bad</i>", {"bad"}},
        {"tag names differ in case", "<B>x</b> &amp; y", {"x & y"}},
        {"a row left open",
         "<TABLE><TR><TD>a</TD><TD>b</TD></TR><TR><TD>c</TD></TABLE>", {"a  b", "c"}},
        {"cut short", "<table><tr><td>x</td><td>y", {"x  y"}},
        {"angle brackets that are no tags", "a < b <<>> c", {"a < b <<>> c"}},
        {"a line break left open", "one<br>two &lt;3", {"one", "two <3"}},
        {"bytes that are not UTF-8", "\xff<b>x", {"\uFFFDx"}},
        {"nesting too deep", [] {
             // The 300 tags are all closed in the right order, so depth is the only thing that can
             // make this markup faulty.
             std::string s;
             for (int k = 0; k < 300; ++k) s += "<b>";
             s += "deep";
             for (int k = 0; k < 300; ++k) s += "</b>";
             return s;
         }(),
         {"deep"}},
        {"cells outside any row", "<TABLE><TD>x</TD><TD>y</TD></TABLE>", {"x  y"}},
        {"a document type declaration", "<!DOCTYPE x><b>&amp;</b>", {"&"}},
        {"comments and markup declarations", "<b>x</b><!-- note --><?pi?>y<", {"xy<"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HtmlLabel label = parse_html_label(c.markup);
        // Checked along with the text because some cases, such as the tags differing in case,
        // would give the same text if they were accepted as well-formed.
        EXPECT_FALSE(label.well_formed);
        EXPECT_EQ(texts(label), c.want);
    }
}

TEST(HtmlLabel, GuessesWhichLabelsAreHtml) {
    struct Case {
        std::string label;
        bool html;
    };
    // A known tag name in either case is enough, even in a closing tag alone, but it must be the
    // whole name and the tag must be complete: "<tablex>" and "a<b" do not count. Nor does an
    // entity by itself, nor a name in angle brackets that is no known tag, as in "List<int>" or a
    // record's "<f0>".
    const std::vector<Case> cases = {
        {"<TABLE><TR><TD>x</TD></TR></TABLE>", true},
        {"x <b>y</b>", true},
        {"a<BR/>b", true},
        {"a<br align=\"left\" />b", true},
        {"text</FONT>", true},
        {"<IMG SRC=\"x.png\"/>", true},
        {"<Sub>2</Sub>", true},
        {"List<int>", false},
        {"<f0> left|<f1> right", false},
        {"a < b > c", false},
        {"x &amp; y", false},
        {"<tablex>", false},
        {"a<b", false},
        {"", false},
        {"\\N", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(looks_like_html(c.label), c.html);
    }
}

TEST(HtmlLabel, ShapeAndMarkupTellHowToReadALabel) {
    struct Case {
        std::string label;
        std::string shape;
        LabelKind kind;
    };
    // Angle brackets also name ports in records, so "<b> bold port|<i> other" stays a record
    // although b and i are tag names. A whole table in a record shape is read as HTML, and markup
    // inside braces and bars gives the mixed kind. Being well-formed is not required: "<b>bad</i>"
    // is still HTML, and the parser then falls back to its text.
    const std::vector<Case> cases = {
        {"\\N", "box", LabelKind::Plain},
        {"List<int>", "ellipse", LabelKind::Plain},
        {"<b>x</b>", "box", LabelKind::Html},
        {"<TABLE><TR><TD>x</TD></TR></TABLE>", "plaintext", LabelKind::Html},
        {"<b>bad</i>", "box", LabelKind::Html},
        {"<f0> a|<f1> b", "record", LabelKind::Record},
        {"<b> bold port|<i> other", "record", LabelKind::Record},
        {"<TABLE><TR><TD>x</TD></TR></TABLE>", "record", LabelKind::Html},
        {"{Dog|name<BR ALIGN=\"LEFT\"/>|bark()}", "record", LabelKind::HtmlRecord},
        {"\\N", "Mrecord", LabelKind::Record},
    };
    for (const auto& c : cases) {
        // The shape is part of the trace because the same label appears under more than one shape
        // with different results.
        SCOPED_TRACE(c.label + " / " + c.shape);
        EXPECT_EQ(label_kind(c.label, c.shape), c.kind);
    }
}

}  // namespace
}  // namespace kresto
