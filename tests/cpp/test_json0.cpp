/*
 * Checks the json0 reader of graphviz.h from single numbers up to whole graphs: accepted and
 * rejected number texts, point, box and spline values, then documents with nodes, edges, clusters
 * and attributes. Most tests walk a table of inputs and compare either the values read or, through
 * message_of, the exact failure text, so a change of wording in the reader breaks them. Documents
 * are put together by splicing JSON fragments, which makes the commas at the ends of the fragments
 * matter. The tests share only constants and two small helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "graphviz.h"

namespace kresto {
namespace {

// The JsonParse message of a failed result, or a note saying it did not fail.
template <class T>
std::string message_of(const Result<T>& r) {
    // Success gives a text too, so one EXPECT_EQ on the message also fails when a document was
    // wrongly accepted. SubgraphCountMarksClusterCandidates even uses "<no error>" as an expected
    // value.
    if (r) return "<no error>";
    // get_if gives null when the error holds another alternative. Such an error then shows up as a
    // differing text and does not throw.
    const auto* jp = std::get_if<JsonParse>(&r.error().kind());
    return jp != nullptr ? jp->message : "<not JsonParse: " + r.error().text() + ">";
}

// A one-node document with the given fields spliced into the node object.
std::string one_node(const std::string& fields) {
    // The fields follow a comma, so they must hold at least one member and must not end in a
    // comma; the reader rejects a comma before "}" as a syntax error. The node has _gvid 0, which
    // is why failures on it speak of "node 0".
    return R"({"bb":"0,0,100,50","objects":[{"_gvid":0,"name":"a",)" + fields + "}]}";
}

// These are the three members a node cannot be read without. There is no comma at either end, so
// callers add their own when joining it with others.
const std::string kNodeFields = R"("pos":"27,18","width":"0.75","height":"0.5")";

const double kInf = std::numeric_limits<double>::infinity();

// Widths are written in inches and stored in points, 72 to the inch: "0.75" gives 54 and "2E-1"
// gives 14.4. The table also fixes the edges of the grammar: a leading plus, a bare point on
// either side, and infinity in any case. "1e400" overflows to infinity and "1e-400" sinks to 0,
// neither being a failure, and a zero mantissa stays 0 whatever its exponent.
TEST(Json0Numbers, AcceptedTexts) {
    struct Case {
        std::string text;
        double points;  // the width read, already times 72
    };
    const std::vector<Case> cases = {
        {"0.75", 54},     {"+1", 72},         {"-0.5", -36},   {"1.", 72},
        {".5", 36},       {"1e1", 720},       {"2E-1", 14.4},  {"1e+1", 720},
        {"007", 504},     {"inf", kInf},      {"-INFINITY", -kInf}, {"+InF", kInf},
        {"1e400", kInf},  {"-1e400", -kInf},  {"1e-400", 0},   {"0.000e99999999999", 0},
    };
    for (const auto& c : cases) {
        // The trace adds the text to every failure in this scope; without it a failing loop would
        // not say which case it was on.
        SCOPED_TRACE(c.text);
        auto g = parse_json0(one_node(R"("pos":"1,2","height":"1","width":")" + c.text + "\""));
        ASSERT_TRUE(g) << message_of(g);
        EXPECT_DOUBLE_EQ(g->nodes.at(0).width, c.points);
    }
    // NaN compares unequal to itself, so these texts cannot stand in the table above and are
    // tested with isnan.
    for (const std::string nan : {"nan", "NaN", "-nAn"}) {
        auto g = parse_json0(one_node(R"("pos":"1,2","height":"1","width":")" + nan + "\""));
        ASSERT_TRUE(g) << message_of(g);
        EXPECT_TRUE(std::isnan(g->nodes.at(0).width)) << nan;
    }
}

// Short decimals take a quicker conversion; it must give the very same
// double as the full one, last bit included.
TEST(Json0Numbers, ShortDecimalsConvertExactly) {
    // The fixed texts sit around the limits of exact conversion. 9999999999999999 lies above 2^53,
    // where doubles are 2 apart, so it has to be rounded, and 0.30000000000000004 has 17
    // significant digits.
    std::vector<std::string> texts = {"0.1", "0.3", "27.5", "90.873", "123456789012345",
                                      "0.000000000000001", "99999999999999.9", "1.7976931348623",
                                      "0000000000000000000.1", "9999999999999999", "0.30000000000000004"};
    std::uint64_t x = 88172645463325252u;  // xorshift: a fixed spread of digit strings
    for (int i = 0; i < 20000; ++i) {
        // The state must not be zero, for zero would stay zero. Each of the three steps can be
        // undone, so a nonzero state never becomes zero.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::string digits = std::to_string(x % 1000000000000000u);
        // The position runs from 0 to the full length, so the point may come before or after all
        // digits. From "12345", position 2 makes "12.3450" and position 0 makes ".123450". The
        // added "0" leaves the value alone and guarantees a digit behind the point, as in
        // "12345.0".
        const std::size_t point = (x >> 50) % (digits.size() + 1);
        texts.push_back(digits.substr(0, point) + "." + digits.substr(point) + "0");
    }
    for (const std::string& t : texts) {
        double want = 0;
        // The standard conversion gives the reference value. It takes no leading plus, so no text
        // in this list may have one.
        std::from_chars(t.data(), t.data() + t.size(), want);
        // One text serves both coordinates, with a minus put before it for y, so each is checked
        // with both signs. The comparisons below are exact, as EXPECT_DOUBLE_EQ would let a few
        // last bits differ.
        auto p = parse_pos(t + ",-" + t);
        ASSERT_TRUE(p) << t;
        EXPECT_EQ(p->x, want) << t;
        EXPECT_EQ(p->y, -want) << t;
    }
}

// dot's usual point and spline texts are read in one quick pass; a blank
// at the end sends the same text to the careful reader. Both must give the
// very same doubles.
TEST(Json0Values, QuickAndCarefulReadingsAgree) {
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    // The commas make this one expression run left to right, and its value is the state after the
    // third step. The lambda holds x by reference, so every draw moves the same sequence on.
    const auto next = [&x] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
    const auto number = [&] {
        static const char* const kSigns[] = {"", "", "-", "+"};
        std::string digits = std::to_string(next() % 10000000000000000u);  // up to 16 digits
        // Keeps the first 1 to digits.size() digits. Without the cut nearly all numbers would have
        // 15 or 16 digits and short ones would hardly be tried.
        digits = digits.substr(0, 1 + next() % digits.size());
        // There is one more position than in the test above: a value past the length means no
        // point at all. For "1234", 0 gives ".1234", 4 gives "1234." and 5 gives plain "1234".
        const std::size_t point = next() % (digits.size() + 2);
        std::string out = kSigns[next() % 4];
        out += point > digits.size() ? digits : digits.substr(0, point) + "." + digits.substr(point);
        // About one number in sixteen gets an exponent from e0 to e4.
        if (next() % 16 == 0) out += "e" + std::to_string(next() % 5);
        return out;
    };
    // == holds 0 and -0 to be equal, so the sign bits are compared as well. A reading that lost
    // the minus of "-0" would otherwise pass.
    const auto same = [](const Point& a, const Point& b) {
        return std::signbit(a.x) == std::signbit(b.x) && a.x == b.x &&
               std::signbit(a.y) == std::signbit(b.y) && a.y == b.y;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string spline;
        const std::size_t items = 1 + next() % 7;
        for (std::size_t k = 0; k < items; ++k) {
            // One space between items and none at the end; the usual form must stay free of other
            // blanks, or both readings below would take the same way.
            if (k) spline += ' ';
            // About one item in five becomes an end or start point. Several of them can fall into
            // one spline, so the rule that a later one replaces an earlier one is compared too.
            if (next() % 5 == 0) spline += next() % 2 ? "e," : "s,";
            spline += number() + "," + number();
        }
        SCOPED_TRACE(spline);
        const auto quick = parse_edge_pos(spline);
        // The tab adds nothing to the value, since blanks around items are only separators. It
        // changes just the way the text is read.
        const auto careful = parse_edge_pos(spline + "\t");
        // Both must have succeeded before either is dereferenced, so this is an ASSERT, as is the
        // size check before the indexed loop.
        ASSERT_TRUE(quick && careful);
        ASSERT_EQ(quick->points.size(), careful->points.size());
        for (std::size_t k = 0; k < quick->points.size(); ++k)
            EXPECT_TRUE(same(quick->points[k], careful->points[k]));
        // Presence is compared first and the values only when both are there. If just one reading
        // found a start point, this line fails and the empty optional is not touched.
        EXPECT_EQ(quick->start.has_value(), careful->start.has_value());
        if (quick->start && careful->start) {
            EXPECT_TRUE(same(*quick->start, *careful->start));
        }
        EXPECT_EQ(quick->end.has_value(), careful->end.has_value());
        if (quick->end && careful->end) {
            EXPECT_TRUE(same(*quick->end, *careful->end));
        }

        // The same comparison for a single point, where a space at the end takes the place of the
        // tab.
        const std::string pos = number() + "," + number();
        const auto p = parse_pos(pos);
        const auto q = parse_pos(pos + " ");
        ASSERT_TRUE(p && q) << pos;
        EXPECT_TRUE(same(*p, *q)) << pos;
    }
}

// A width or height is taken exactly as written. Blanks around it make it invalid, whereas
// parse_pos trims them, and an empty text has a reason of its own. Hexadecimal forms, "nan(1)" and
// digit separators are refused too, so the grammar is narrower than that of strtod.
TEST(Json0Numbers, RejectedTexts) {
    const std::string empty = "cannot parse float from empty string";
    const std::string invalid = "invalid float literal";
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", empty},         {" 0.5", invalid},  {"0.5 ", invalid},   {"+", invalid},
        {"-", invalid},      {".", invalid},     {"e5", invalid},     {"1e", invalid},
        {"1e+", invalid},    {"1.5.2", invalid}, {"0x1p3", invalid},  {"0x10", invalid},
        {"nan(1)", invalid}, {"infin", invalid}, {"infinityy", invalid}, {"--1", invalid},
        {"1,5", invalid},    {"1_0", invalid},   {"+-1", invalid},    {"1e2.5", invalid},
        {"\\u00a01", invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is tried as width and then as height with the other field valid, so the
        // message must name the field at fault.
        auto w = parse_json0(one_node(R"("pos":"1,2","height":"1","width":")" + c.text + "\""));
        EXPECT_EQ(message_of(w), "node 0 invalid width: " + c.reason);
        auto h = parse_json0(one_node(R"("pos":"1,2","width":"1","height":")" + c.text + "\""));
        EXPECT_EQ(message_of(h), "node 0 invalid height: " + c.reason);
    }
}

// Covers the single point "x,y": the blanks allowed around the two numbers, then what each fault
// reports.
TEST(Json0Values, ParsePos) {
    auto p = parse_pos("10, 20");
    ASSERT_TRUE(p) << message_of(p);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 20);
    // Unicode white space around each part is trimmed, and only there.
    p = parse_pos("\t-1.5e1 \xC2\xA0,\xE3\x80\x80 +2\n");
    ASSERT_TRUE(p) << message_of(p);
    EXPECT_EQ(p->x, -15);
    EXPECT_EQ(p->y, 2);

    struct Case {
        std::string text;
        std::string message;
    };
    // The number of parts is checked before any part is converted, and x before y. Messages quote
    // a part as it was written, before trimming: " ,1" is reported as ' ' although the reason says
    // the string is empty. Bytes that are not UTF-8, such as \xFF, go into the message unchanged.
    const std::vector<Case> cases = {
        {"10,20,30", "invalid pos format: '10,20,30' (expected 'x,y')"},
        {"10", "invalid pos format: '10' (expected 'x,y')"},
        {"", "invalid pos format: '' (expected 'x,y')"},
        {"10,x", "invalid pos y: 'x': invalid float literal"},
        {"x,10", "invalid pos x: 'x': invalid float literal"},
        {" ,1", "invalid pos x: ' ': cannot parse float from empty string"},
        {"1,", "invalid pos y: '': cannot parse float from empty string"},
        {"10,20!", "invalid pos y: '20!': invalid float literal"},
        {"1 2,3", "invalid pos x: '1 2': invalid float literal"},
        {"1\xFF,3", "invalid pos x: '1\xFF': invalid float literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_of(parse_pos(c.text)), c.message);
    }
}

// The box has four numbers, each trimmed as in a point, so " 1, -2 ,3.5,4e1" gives 1, -2, 3.5 and
// 40.
TEST(Json0Values, ParseBb) {
    auto bb = parse_bb(" 1, -2 ,3.5,4e1");
    ASSERT_TRUE(bb) << message_of(bb);
    EXPECT_EQ(bb->llx, 1);
    EXPECT_EQ(bb->lly, -2);
    EXPECT_EQ(bb->urx, 3.5);
    EXPECT_EQ(bb->ury, 40);
    // Stored as read, even with the corners swapped.
    bb = parse_bb("10,10,0,0");
    ASSERT_TRUE(bb);
    EXPECT_EQ(bb->llx, 10);
    EXPECT_EQ(bb->urx, 0);

    struct Case {
        std::string text;
        std::string message;
    };
    // Components are counted from 0 and the first bad one is reported: "a,b,c,d" names component
    // 0. "1,2,3," has its four parts, the last of them empty, so it passes the count and fails in
    // component 3.
    const std::vector<Case> cases = {
        {"0,0,10", "invalid bb format: '0,0,10' (expected 4 comma-separated values)"},
        {"0,0,10,20,30", "invalid bb format: '0,0,10,20,30' (expected 4 comma-separated values)"},
        {"", "invalid bb format: '' (expected 4 comma-separated values)"},
        {"0,0,x,5", "invalid bb component 2: 'x': invalid float literal"},
        {"a,b,c,d", "invalid bb component 0: 'a': invalid float literal"},
        {"1,2,3,", "invalid bb component 3: '': cannot parse float from empty string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_of(parse_bb(c.text)), c.message);
    }
}

// An "e," or "s," item fills the end or start point and is not among the points of the spline. The
// first text has five items but yields four points.
TEST(Json0Values, ParseEdgePos) {
    auto ep = parse_edge_pos("e,10,20 1,2 3,4 5,6 7,8");
    ASSERT_TRUE(ep) << message_of(ep);
    ASSERT_TRUE(ep->end);
    EXPECT_EQ(ep->end->x, 10);
    EXPECT_EQ(ep->end->y, 20);
    EXPECT_FALSE(ep->start);
    ASSERT_EQ(ep->points.size(), 4u);
    EXPECT_EQ(ep->points[3].x, 7);
    EXPECT_EQ(ep->points[3].y, 8);

    // Runs of any white space separate; "s," and "e," may stand anywhere and
    // a later one replaces an earlier one.
    ep = parse_edge_pos("\n 1,2\t\t3,4 s,0,0\xE2\x80\x83s,9,8 5,6 e,1,1 e,2,2 ");
    ASSERT_TRUE(ep) << message_of(ep);
    ASSERT_EQ(ep->points.size(), 3u);
    EXPECT_EQ(ep->points[2].x, 5);
    // Of "s,0,0" and "s,9,8" the second stands. They are separated by the bytes E2 80 83, the em
    // space U+2003, so white space here is wider than ASCII.
    ASSERT_TRUE(ep->start);
    EXPECT_EQ(ep->start->x, 9);
    EXPECT_EQ(ep->start->y, 8);
    ASSERT_TRUE(ep->end);
    EXPECT_EQ(ep->end->x, 2);

    // An empty text is a spline without points and not a failure, unlike an empty text given to
    // parse_pos or parse_bb.
    ep = parse_edge_pos("");
    ASSERT_TRUE(ep);
    EXPECT_TRUE(ep->points.empty());
    EXPECT_FALSE(ep->start || ep->end);

    struct Case {
        std::string text;
        std::string message;
    };
    // The message quotes only what is left after the prefix, so "s,1" complains about '1'. A
    // prefix is a small letter with its comma: "e" alone and "E,1,2" are read as plain points and
    // fail as such. Splines behind a ";" are checked in full even though their points are not
    // kept, which is why "1,2 3,4;5,6 7,x" fails.
    const std::vector<Case> cases = {
        {"e,", "invalid pos format: '' (expected 'x,y')"},
        {"s,1", "invalid pos format: '1' (expected 'x,y')"},
        {"1,2 e,3,x", "invalid pos y: 'x': invalid float literal"},
        {"1,2 3,4;5,6 7,x", "invalid pos y: 'x': invalid float literal"},
        {"1,2;;e,3", "invalid pos format: '3' (expected 'x,y')"},
        {"1,2;3;4,5", "invalid pos format: '3' (expected 'x,y')"},
        {"e", "invalid pos format: 'e' (expected 'x,y')"},
        {"E,1,2", "invalid pos format: 'E,1,2' (expected 'x,y')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_of(parse_edge_pos(c.text)), c.message);
    }
}

// Where dot concentrates edges it writes several splines into one "pos",
// separated by ";".
TEST(Json0Values, ParseEdgePosOfConcentratedEdges) {
    struct Case {
        std::string text;
        std::vector<double> xs;      // x of every point read
        std::optional<double> start; // x of the start point
        std::optional<double> end;   // x of the end point
    };
    // In the third case the points stop at the first ";", giving just {1}; the start is 5 from the
    // second spline, not 7, and the end is 8 from the third, not 6. In ";1,0" the empty text
    // before the ";" counts as the first spline, so the point behind it is dropped.
    const std::vector<Case> cases = {
        // dot's own shape: a bare point, then a spline of nothing but its end
        {"284.08,753.34;e,193.25,228.32", {284.08}, std::nullopt, 193.25},
        // points from the first spline only
        {"1,0 2,0;3,0 4,0", {1, 2}, std::nullopt, std::nullopt},
        // start from the first spline that has one, end from the last one
        {"1,0;s,5,0 e,6,0 2,0;s,7,0 e,8,0 3,0;4,0", {1}, 5, 8},
        {"s,5,0 e,6,0 1,0;s,7,0 2,0", {1}, 5, 6},
        // empty splines read as nothing
        {";1,0", {}, std::nullopt, std::nullopt},
        {"1,0; ;e,9,0;", {1}, std::nullopt, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ep = parse_edge_pos(c.text);
        ASSERT_TRUE(ep) << message_of(ep);
        // Only x is collected, as the points of these cases are told apart by their x alone.
        std::vector<double> xs;
        for (const Point& p : ep->points) xs.push_back(p.x);
        EXPECT_EQ(xs, c.xs);
        // Turns the optional point into an optional number, so that a missing point and a wrong
        // coordinate both fail in one comparison.
        EXPECT_EQ(ep->start ? std::optional<double>(ep->start->x) : std::nullopt, c.start);
        EXPECT_EQ(ep->end ? std::optional<double>(ep->end->x) : std::nullopt, c.end);
    }
}

// Fixes the exact text for each kind of fault, from broken JSON through the top level to nodes and
// edges. A member of the wrong type counts as missing: a numeric "width" gives the same message as
// none at all. Faults in a point text name neither the node nor the edge they came from.
TEST(Json0Reader, FailureMessages) {
    // A complete node with _gvid 0, for the edge cases: edges can only be checked for their own
    // faults when the nodes before them read well.
    const std::string node = R"({"_gvid":0,"name":"a","pos":"1,2","width":"1","height":"1"})";
    const std::string bb = R"("bb":"0,0,10,10")";
    struct Case {
        std::string json;
        std::string message;
    };
    // Lines and columns count from 1 and point at the offending character. {"bb":"0,0,1,1"} is 16
    // characters long, so "{}" right behind it is reported at column 17, and "x" after a blank at
    // column 18. The texts holding a NUL byte are built with an explicit length, because a string
    // made from a plain literal would end at that byte.
    const std::vector<Case> cases = {
        // Not JSON.
        {"", "incomplete JSON at line 1 column 1"},
        {"x", "syntax error at line 1 column 1"},
        {"{\"bb\":\"0,0,1,1\"} x", "extra data at line 1 column 18"},
        {"{\"bb\":\"0,0,1,1\"}{}", "extra data at line 1 column 17"},
        {"{\n  \"a\": [1,\n  ]}", "syntax error at line 3 column 3"},
        {"{\"a\":1,}", "syntax error at line 1 column 8"},
        {"{\"a\":\"\xFF\"}", "syntax error at line 1 column 7"},
        {"{\"a\":\"b\xED\xA0\x80\"}", "syntax error at line 1 column 8"},
        {"{\"a\":\"\\uDC00\"}", "illegal trailing surrogate at line 1 column 13"},
        {"{\"a\":\"\\uD800\"}", "syntax error at line 1 column 13"},
        // A raw control byte in a string is read (below); outside one it is a fault.
        {"{\"a\":\"\x01\"}", "missing top-level 'bb' field"},
        {"{\"a\":\x01\"\"}", "syntax error at line 1 column 6"},
        {std::string("{\"a\":\"\0\"}", 9), "missing top-level 'bb' field"},
        {std::string("{\"bb\":\"0,0,1,1\"}\0", 17), "extra data at line 1 column 17"},
        // Top level.
        {"{}", "missing top-level 'bb' field"},
        {"[]", "missing top-level 'bb' field"},
        {"5", "missing top-level 'bb' field"},
        {R"({"bb":[0,0,1,1]})", "missing top-level 'bb' field"},
        {R"({"BB":"0,0,1,1"})", "missing top-level 'bb' field"},
        {R"({"bb":"0,0,10"})", "invalid bb format: '0,0,10' (expected 4 comma-separated values)"},
        {R"({"bb":"0,0,x,5"})", "invalid bb component 2: 'x': invalid float literal"},
        {"{" + bb + R"(,"objects":{}})", "missing 'objects' array"},
        {"{" + bb + R"(,"objects":null})", "missing 'objects' array"},
        {"{" + bb + R"(,"edges":"none"})", "missing 'edges' array"},
        {"{" + bb + R"(,"objects":[],"edges":{}})", "missing 'edges' array"},
        // Nodes.
        {"{" + bb + R"(,"objects":[{"name":"a"}]})", "node missing '_gvid'"},
        {"{" + bb + R"(,"objects":[5]})", "node missing '_gvid'"},
        {"{" + bb + R"(,"objects":[{"_gvid":0,"name":"a"}]})", "node 0 missing 'pos'"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":[1,2]}]})", "node 3 missing 'pos'"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,2,3"}]})",
         "invalid pos format: '1,2,3' (expected 'x,y')"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"p,2"}]})",
         "invalid pos x: 'p': invalid float literal"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,"}]})",
         "invalid pos y: '': cannot parse float from empty string"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,2","height":"1"}]})",
         "node 3 missing 'width'"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,2","width":0.5,"height":"1"}]})",
         "node 3 missing 'width'"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,2","width":"1"}]})",
         "node 3 missing 'height'"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,2","width":"w","height":"1"}]})",
         "node 3 invalid width: invalid float literal"},
        {"{" + bb + R"(,"objects":[{"_gvid":3,"pos":"1,2","width":"1","height":""}]})",
         "node 3 invalid height: cannot parse float from empty string"},
        // The first fault in document order wins: the node before the edges.
        {"{" + bb + R"(,"edges":5,"objects":[{"_gvid":0}]})", "node 0 missing 'pos'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(,{"_gvid":1}]})", "node 1 missing 'pos'"},
        // Edges.
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"tail":0,"head":0}]})",
         "edge missing '_gvid'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[[]]})", "edge missing '_gvid'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"_gvid":7,"head":0}]})",
         "edge 7 missing 'tail'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"_gvid":7,"tail":-1,"head":0}]})",
         "edge 7 missing 'tail'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"_gvid":7,"tail":0}]})",
         "edge 7 missing 'head'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"_gvid":7,"tail":0,"head":"0"}]})",
         "edge 7 missing 'head'"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"_gvid":7,"tail":4,"head":0}]})",
         "edge 7: tail gvid 4 not found in nodes"},
        {"{" + bb + R"(,"objects":[)" + node + R"(],"edges":[{"_gvid":7,"tail":0,"head":5}]})",
         "edge 7: head gvid 5 not found in nodes"},
        {"{" + bb + R"(,"objects":[)" + node +
             R"(],"edges":[{"_gvid":7,"tail":0,"head":0,"lp":"1;2"}]})",
         "invalid pos format: '1;2' (expected 'x,y')"},
        {"{" + bb + R"(,"objects":[)" + node +
             R"(],"edges":[{"_gvid":7,"tail":0,"head":0,"pos":"e,1,2 3,4;5,6 7"}]})",
         "invalid pos format: '7' (expected 'x,y')"},
        // Edges on a cluster or a passed-over subgraph find no node.
        {"{" + bb + R"(,"objects":[{"_gvid":0,"name":"cluster_a","bb":"0,0,1,1","nodes":[]},)" +
             R"({"_gvid":1,"name":"x","nodes":[]}],"edges":[{"_gvid":0,"tail":1,"head":0}]})",
         "edge 0: tail gvid 1 not found in nodes"},
        // A cluster's box is read, and its faults end the read.
        {"{" + bb + R"(,"objects":[{"_gvid":0,"name":"cluster_a","bb":"0,0","nodes":[]}]})",
         "invalid bb format: '0,0' (expected 4 comma-separated values)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(message_of(parse_json0(c.json)), c.message);
    }
}

// Whether an id is valid depends on how it is written, not on its value: "3.0", "1e2" and "-0" are
// whole numbers but are refused, and the failure says the id is missing. The upper limit is
// 18446744073709551615, the largest 64-bit unsigned value; one more is refused and does not wrap
// round.
TEST(Json0Reader, OnlyDigitOnlyIntegersAreIds) {
    struct Case {
        std::string id;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"0", true},       {"18446744073709551615", true}, {"0.0", false},
        {"9223372036854775807", true}, {"9223372036854775808", true}, {"-9223372036854775808", false},
        {"3.0", false},    {"1e2", false},                 {"-0", false},
        {"-1", false},     {"18446744073709551616", false}, {"\"0\"", false},
        {"true", false},   {"null", false},                {"0E0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The id is spliced in without quotes, so the table can hold any JSON value, including a
        // string with its own quotes.
        const std::string node = R"({"bb":"0,0,1,1","objects":[{"_gvid":)" + c.id +
                                 R"(,"pos":"1,2","width":"1","height":"1"}]})";
        auto g = parse_json0(node);
        if (c.valid) {
            ASSERT_TRUE(g) << message_of(g);
            // Comparing the text shows that no digit was lost. A way through double would turn
            // 18446744073709551615 into a neighbouring number.
            EXPECT_EQ(std::to_string(g->nodes.at(0).gvid), c.id);
        } else {
            EXPECT_EQ(message_of(g), "node missing '_gvid'");
        }
        // The node is valid and both ends of the edge refer to it, so the id of the edge is the
        // only thing that can fail.
        const std::string edge =
            R"({"bb":"0,0,1,1","objects":[{"_gvid":0,"pos":"1,2","width":"1","height":"1"}],)"
            R"("edges":[{"_gvid":)" + c.id + R"(,"tail":0,"head":0}]})";
        if (c.valid) {
            EXPECT_TRUE(parse_json0(edge));
        } else {
            EXPECT_EQ(message_of(parse_json0(edge)), "edge missing '_gvid'");
        }
    }
}

// Keys and strings with escapes, and long ones, come from the JSON reader in
// pieces; each is read whole, and a key stays intact while its value is read.
TEST(Json0Reader, EscapedAndLongTextsAreReadWhole) {
    // Two spellings of one text: each round adds ab" to the first and its escaped form to the
    // second. After 5000 rounds the plain text has 15000 characters and the escaped one 45000.
    std::string long_label, long_escaped;
    for (int i = 0; i < 5000; ++i) {
        long_label += "ab\"";
        long_escaped += "a\\u0062\\\"";
    }
    const std::string json =
        R"({"b\u0062":"0,0,1\u002c1","objects":[{"_gvid":0,"\u006eame":"n\u00e9",)"
        R"("pos":"1,2","w\u0069dth":"1","height":"1","label":")" + long_escaped + R"(",)"
        R"(")" + long_escaped + R"(":")" + long_escaped + R"("}]})";
    auto g = parse_json0(json);
    ASSERT_TRUE(g) << message_of(g);
    EXPECT_EQ(g->bb.urx, 1);
    ASSERT_EQ(g->nodes.size(), 1u);
    const Node& n = g->nodes[0];
    EXPECT_EQ(n.name, "n\xC3\xA9");
    EXPECT_EQ(n.width, 72);
    // Comparing inside EXPECT_TRUE keeps 15000 characters out of the output when it fails, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(n.label == long_label);
    std::vector<std::string_view> names;
    for (const auto& [name, value] : n.attrs) names.push_back(name);
    // Seven members were written but six are kept: "_gvid" is a number, and attrs holds only
    // string members, in document order.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_TRUE(names.back() == long_label);
    names.pop_back();
    EXPECT_EQ(names, (std::vector<std::string_view>{"name", "pos", "width", "height", "label"}));
    EXPECT_EQ(n.attrs[0].second, "n\xC3\xA9");
    EXPECT_TRUE(n.attrs.back().second == long_label);
}

// Nesting is limited to 128 levels. A million levels must end in an error message, not in an
// exhausted stack, whether the brackets are closed again or not.
TEST(Json0Reader, DeepNestingFailsCleanly) {
    const std::size_t depth = 1'000'000;
    const std::string arrays(depth, '[');
    // Here each bracket is one level and one column, so the 129th is the first beyond the limit.
    EXPECT_EQ(message_of(parse_json0(arrays)), "recursion limit exceeded at line 1 column 129");
    EXPECT_EQ(message_of(parse_json0(arrays + std::string(depth, ']'))),
              "recursion limit exceeded at line 1 column 129");

    // Each repeated piece is eight characters long, and its key holds an escaped quote and a "[".
    // Neither may count as structure; a reader that merely counted brackets would report another
    // column.
    std::string objects = "{\"bb\":\"0,0,1,1\",\n\"x\":";
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\\\"[\":";
    EXPECT_EQ(message_of(parse_json0(objects)),
              "recursion limit exceeded at line 2 column " + std::to_string(5 + 127 * 8));

    // A syntax fault before the limit is reported as such.
    EXPECT_EQ(message_of(parse_json0("[[[}" + arrays)), "syntax error at line 1 column 4");

    // Nesting within the limit is fine, also in keys the reader ignores.
    const std::string nested = std::string(120, '[') + std::string(120, ']');
    // The outer object and 120 arrays make 121 levels, which is within the limit.
    auto g = parse_json0("{\"bb\":\"0,0,1,1\",\"extra\":" + nested + "}");
    EXPECT_TRUE(g) << message_of(g);
}

// A small graph as dot writes it: clusters first (one of them empty and thus
// without "nodes"), a plain subgraph, then the nodes and edges.
const char* const kGraph = R"({
  "name": "G",
  "bb": "0,0,142,170.87",
  "rankdir": "LR",
  "_subgraph_cnt": 4,
  "objects": [
    {"name": "cluster_x", "bb": "8,87.87,78,162.87", "label": "C\\nD", "style": "dashed",
     "_gvid": 0, "nodes": [4]},
    {"name": "y", "label": "", "_gvid": 1},
    {"name": "cluster_e", "label": "", "_gvid": 2},
    {"name": "cluster_nobb", "_gvid": 3, "nodes": [5]},
    {"_gvid": 4, "name": "a", "height": "0.5", "label": "\\N", "pos": "43,113.87",
     "width": "0.75", "shape": "box", "fillcolor": ""},
    {"_gvid": 5, "name": "b", "height": "0.74639", "label": "x\\ny\\l", "pos": "43,18",
     "width": "0.75", "shape": "doublecircle", "fillcolor": "red"},
    {"_gvid": 6, "name": "c", "height": "1", "pos": "115,113.87", "width": "1", "shape": "Box"}
  ],
  "edges": [
    {"_gvid": 0, "tail": 4, "head": 5, "label": "hi\\nthere", "lp": "50,61.5",
     "pos": "e,43,36.108 43,95.653 43,81.891 43,62.34 43,46.427"},
    {"_gvid": 1, "tail": 6, "head": 6, "label": ""},
    {"_gvid": 2, "tail": 5, "head": 4, "lp": "1,2", "pos": "s,1,1 2,2"}
  ]
})";

// Follows kGraph through the whole reader. The first four objects fall under "_subgraph_cnt", so
// none of them needs a "pos". The nodes therefore start with gvid 4, which becomes index 0.
TEST(Json0Reader, ReadsAWholeGraph) {
    auto g = parse_json0(kGraph);
    ASSERT_TRUE(g) << message_of(g);
    EXPECT_EQ(g->rankdir, RankDir::LR);
    EXPECT_EQ(g->bb.urx, 142);
    EXPECT_EQ(g->bb.ury, 170.87);

    // Only cluster_x is left of the four candidates: "y" lacks the cluster_ name, and the other
    // two have no box.
    ASSERT_EQ(g->subgraphs.size(), 1u);
    const Subgraph& sg = g->subgraphs[0];
    EXPECT_EQ(sg.name, "cluster_x");
    // The label of a subgraph keeps its backslash and n as written, while those of nodes are
    // expanded: b below gets real line breaks.
    EXPECT_EQ(sg.label, "C\\nD");
    EXPECT_EQ(sg.style, "dashed");
    EXPECT_EQ(sg.bb.llx, 8);
    EXPECT_EQ(sg.bb.ury, 162.87);

    ASSERT_EQ(g->nodes.size(), 3u);
    const Node& a = g->nodes[0];
    EXPECT_EQ(a.gvid, 4u);
    EXPECT_EQ(a.name, "a");
    // The label was written as \N, which stands for the node's own name.
    EXPECT_EQ(a.label, "a");
    EXPECT_EQ(a.pos.x, 43);
    EXPECT_EQ(a.pos.y, 113.87);
    EXPECT_EQ(a.width, 54);
    EXPECT_EQ(a.height, 36);
    EXPECT_EQ(a.shape, NodeShape::Box);
    // An empty fillcolor is present and empty, which differs from node c, where the member is
    // absent and the optional holds nothing.
    EXPECT_EQ(a.fillcolor, std::optional<std::string>(""));
    const Node& b = g->nodes[1];
    EXPECT_EQ(b.label, "x\ny\n");
    EXPECT_EQ(b.shape, NodeShape::DoubleCircle);
    EXPECT_EQ(b.fillcolor, std::optional<std::string>("red"));
    const Node& c = g->nodes[2];
    EXPECT_EQ(c.label, "");
    // Shape names are matched by exact case, so "Box" is not a box.
    EXPECT_EQ(c.shape, NodeShape::Other);
    EXPECT_FALSE(c.fillcolor);

    ASSERT_EQ(g->edges.size(), 3u);
    const Edge& e0 = g->edges[0];
    // Edges store positions in g->nodes, not gvids: tail 4 and head 5 become 0 and 1. Code that
    // changes the order of the nodes has to renumber the edges.
    EXPECT_EQ(e0.tail, 0u);
    EXPECT_EQ(e0.head, 1u);
    EXPECT_EQ(e0.label, std::optional<std::string>("hi\\nthere"));
    ASSERT_TRUE(e0.label_pos);
    EXPECT_EQ(e0.label_pos->x, 50);
    EXPECT_EQ(e0.points.size(), 4u);
    ASSERT_TRUE(e0.end);
    EXPECT_EQ(e0.end->y, 36.108);
    EXPECT_FALSE(e0.start);
    const Edge& e1 = g->edges[1];
    EXPECT_EQ(e1.gvid, 1u);
    EXPECT_EQ(e1.tail, 2u);
    EXPECT_EQ(e1.head, 2u);
    // An empty edge label is dropped, unlike an empty fillcolor. Edge labels that remain are not
    // expanded: e0 keeps its backslash and n.
    EXPECT_FALSE(e1.label);
    EXPECT_FALSE(e1.label_pos);
    EXPECT_TRUE(e1.points.empty());
    EXPECT_FALSE(e1.start || e1.end);
    const Edge& e2 = g->edges[2];
    EXPECT_EQ(e2.tail, 1u);
    EXPECT_EQ(e2.head, 0u);
    EXPECT_FALSE(e2.label);
    ASSERT_TRUE(e2.label_pos);
    ASSERT_TRUE(e2.start);
    EXPECT_EQ(e2.points.size(), 1u);
}

// Missing "objects" and "edges" mean empty lists. Only a member that is there with another type is
// a failure, as FailureMessages shows.
TEST(Json0Reader, GraphsWithoutObjectsOrEdges) {
    auto empty = parse_json0(R"({"name":"%3","bb":"0,0,0,0","_subgraph_cnt":0})");
    ASSERT_TRUE(empty) << message_of(empty);
    EXPECT_TRUE(empty->nodes.empty() && empty->edges.empty() && empty->subgraphs.empty());

    auto single = parse_json0(one_node(kNodeFields));
    ASSERT_TRUE(single) << message_of(single);
    EXPECT_EQ(single->nodes.size(), 1u);
    EXPECT_TRUE(single->edges.empty());
}

TEST(Json0Reader, RawControlBytesInStringsAreTheirCharacters) {
    // As dot 2.43 writes a label holding ESC and BEL, and one holding a tab.
    auto g = parse_json0(one_node(kNodeFields + ",\"label\":\"x\x1by\x07\t\""));
    ASSERT_TRUE(g) << message_of(g);
    EXPECT_EQ(g->nodes[0].label, "x\x1by\x07\t");
    // The same document escaped as JSON wants it reads the same.
    auto escaped = parse_json0(one_node(kNodeFields + ",\"label\":\"x\\u001by\\u0007\\t\""));
    ASSERT_TRUE(escaped) << message_of(escaped);
    EXPECT_EQ(escaped->nodes[0].label, g->nodes[0].label);
}

TEST(Json0Reader, EachDocumentOfSeveralGraphs) {
    const std::string a = one_node(kNodeFields);
    const std::string b = R"({"name":"%3","bb":"0,0,0,0"})";
    struct Case {
        std::string text;
        std::size_t graphs;
        std::string message;  // empty: no fault
    };
    // Documents may follow one another with or without white space, and a byte order mark at the
    // front is passed over. No text at all is zero graphs here, but a failure for parse_json0. One
    // bad document fails the whole call, even when good ones came before it, and positions count
    // from the start of the whole text.
    const std::vector<Case> cases = {
        {"", 0, ""},
        {" \n\t\r\n", 0, ""},
        {a, 1, ""},
        {"\xEF\xBB\xBF" + a + "\n", 1, ""},
        {a + "\n" + b + "\n" + a, 3, ""},
        {a + b, 2, ""},
        {a + "\n{\"bb\":", 0, "incomplete JSON at line 2 column 7"},
        {a + "\n" + R"({"objects":[]})", 0, "missing top-level 'bb' field"},
        {a + " x", 0, "syntax error at line 1 column " + std::to_string(a.size() + 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto graphs = parse_json0_each(c.text);
        if (!c.message.empty()) {
            EXPECT_EQ(message_of(graphs), c.message);
            // There is no value to look at after a failure, so the size check must be skipped.
            continue;
        }
        ASSERT_TRUE(graphs) << message_of(graphs);
        EXPECT_EQ(graphs->size(), c.graphs);
    }
    auto two = parse_json0_each(a + b);
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[0].nodes.size(), 1u);
    EXPECT_TRUE((*two)[1].nodes.empty());
    // One graph is wanted where one is read: more is extra data.
    EXPECT_EQ(message_of(parse_json0(a + "\n" + b)), "extra data at line 2 column 1");
}

TEST(Json0Reader, SubgraphCountMarksClusterCandidates) {
    // Neither element has a "pos", so whichever is first taken for a node fails, and its number in
    // the message shows where the candidates ended.
    const std::string objects =
        R"("objects":[{"_gvid":0,"name":"cluster_a"},{"_gvid":1,"name":"n"}])";
    struct Case {
        std::string count;  // the top-level "_subgraph_cnt" member, if any
        std::string message;
    };
    // With a count of n the first n elements are candidates: a count of 1 lets element 0 pass and
    // fails on 1, and a count of 2 lets both pass. A count that is not written in digits only is
    // treated as absent. The largest 64-bit value must work too, so the count may not be added to
    // without care for overflow.
    const std::vector<Case> cases = {
        {"", "node 0 missing 'pos'"},
        {R"("_subgraph_cnt":0,)", "node 0 missing 'pos'"},
        {R"("_subgraph_cnt":-1,)", "node 0 missing 'pos'"},
        {R"("_subgraph_cnt":1.0,)", "node 0 missing 'pos'"},
        {R"("_subgraph_cnt":"1",)", "node 0 missing 'pos'"},
        {R"("_subgraph_cnt":1,)", "node 1 missing 'pos'"},
        {R"("_subgraph_cnt":2,)", "<no error>"},
        {R"("_subgraph_cnt":18446744073709551615,)", "<no error>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(message_of(parse_json0("{\"bb\":\"0,0,1,1\"," + c.count + objects + "}")),
                  c.message);
    }
    // Beyond the count, an element with a "nodes" key is still a candidate.
    auto g = parse_json0(
        R"({"bb":"0,0,1,1","_subgraph_cnt":1,"objects":[{"name":"x"},)"
        R"({"name":"clusterA","bb":"0,0,1,1","nodes":null},)"
        R"({"name":"cluster_B","bb":"1,2,3,4","nodes":[],"style":5,"label":7}]})");
    ASSERT_TRUE(g) << message_of(g);
    // The first element is passed over by the count, and "nodes":null shows that the key alone
    // makes a candidate, whatever its value. "clusterA" is left out for want of the underscore. A
    // label or style that is not a string reads as an empty label and no style, not as a failure.
    ASSERT_EQ(g->subgraphs.size(), 1u);
    EXPECT_EQ(g->subgraphs[0].name, "cluster_B");
    EXPECT_EQ(g->subgraphs[0].label, "");
    EXPECT_FALSE(g->subgraphs[0].style);
}

TEST(Json0Reader, NodeLabelEscapes) {
    struct Case {
        std::string label;  // JSON string contents
        std::string expected;
    };
    // Each text is decoded twice, first as JSON and then as a label. \\N in JSON is \N and becomes
    // the name, while \n, \l and \r each become a line break. A doubled backslash is no escape of
    // its own: the first stays and the second still acts on what follows, so \\n gives a backslash
    // and a line break. Unknown letters keep their backslash.
    const std::vector<Case> cases = {
        {R"(\\N)", "alpha"},
        {R"(\\G: \\N)", "Top: alpha"},
        {R"(a\\nb\\lc\\r)", "a\nb\nc\n"},
        {R"(\\\\n)", "\\\n"},
        {R"(\\\\N)", "\\alpha"},
        {R"(a\nb)", "a\nb"},
        {R"(\\t\\x\\)", "\\t\\x\\"},
        {R"(\\L\\R\\E\\T\\H)", "\\L\\R\\E\\T\\H"},
        {R"(\\\\)", "\\\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built by hand because one_node gives the graph no name, which \G needs.
        auto g = parse_json0(R"({"name":"Top","bb":"0,0,1,1","objects":[{"_gvid":0,)"
                             R"("name":"alpha","label":")" + c.label + "\"," + kNodeFields + "}]}");
        ASSERT_TRUE(g) << message_of(g);
        EXPECT_EQ(g->nodes.at(0).label, c.expected);
    }
    // No graph name and no node name leave the substitutions empty; a label
    // that is not a text is empty.
    auto g = parse_json0(
        R"({"bb":"0,0,1,1","objects":[{"_gvid":0,"label":"[\\G|\\N]",)" + kNodeFields +
        R"(},{"_gvid":1,"label":5,)" + kNodeFields + "}]}");
    ASSERT_TRUE(g) << message_of(g);
    EXPECT_EQ(g->nodes.at(0).label, "[|]");
    EXPECT_EQ(g->nodes.at(1).label, "");
}

TEST(Json0Reader, AttributeClassification) {
    struct Case {
        std::string member;  // top-level member or node member spliced in
        RankDir rankdir;
        NodeShape shape;
    };
    // Directions must match exactly in case and length. Anything else, including a value that is
    // not a string, falls back to top to bottom.
    const std::vector<Case> cases = {
        {R"("rankdir":"BT")", RankDir::BT, NodeShape::Other},
        {R"("rankdir":"RL")", RankDir::RL, NodeShape::Other},
        {R"("rankdir":"lr")", RankDir::TB, NodeShape::Other},
        {R"("rankdir":"TBX")", RankDir::TB, NodeShape::Other},
        {R"("rankdir":2)", RankDir::TB, NodeShape::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        auto g = parse_json0("{\"bb\":\"0,0,1,1\"," + c.member + "}");
        ASSERT_TRUE(g) << message_of(g);
        EXPECT_EQ(g->rankdir, c.rankdir);
    }
    // "rect" and "rectangle" are other names for the box; unknown names and values that are not
    // strings become Other.
    const std::vector<std::pair<std::string, NodeShape>> shapes = {
        {R"("shape":"rect")", NodeShape::Box},
        {R"("shape":"rectangle")", NodeShape::Box},
        {R"("shape":"doublecircle")", NodeShape::DoubleCircle},
        {R"("shape":"ellipse")", NodeShape::Other},
        {R"("shape":"BOX")", NodeShape::Other},
        {R"("shape":1)", NodeShape::Other},
    };
    for (const auto& [member, shape] : shapes) {
        SCOPED_TRACE(member);
        auto g = parse_json0(one_node(member + "," + kNodeFields));
        ASSERT_TRUE(g) << message_of(g);
        EXPECT_EQ(g->nodes.at(0).shape, shape);
    }
}

// Both nodes stay in the list, and only the lookup from gvid to position is overwritten. The edge
// therefore ends at position 1, the second node, where the first would be 0.
TEST(Json0Reader, DuplicateGvidResolvesToLaterNode) {
    auto g = parse_json0(
        R"({"bb":"0,0,1,1","objects":[{"_gvid":1,"name":"first",)" + kNodeFields +
        R"(},{"_gvid":1,"name":"second",)" + kNodeFields +
        R"(}],"edges":[{"_gvid":0,"tail":1,"head":1}]})");
    ASSERT_TRUE(g) << message_of(g);
    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_EQ(g->edges.at(0).tail, 1u);
    EXPECT_EQ(g->edges.at(0).head, 1u);
}

// What the model keeps beyond the typed fields: every string member as it
// was written, the graph's direction, and every laid-out cluster with its
// members.
const char* const kClusters = R"({
  "name": "G", "directed": false, "bb": "0,0,100,100", "label": "T\\n", "_subgraph_cnt": 4,
  "objects": [
    {"_gvid": 0, "name": "outer", "bb": "0,0,90,90", "label": "O", "style": "rounded",
     "nodes": [5, 6, 99, "5"], "subgraphs": [1, 2, 3]},
    {"_gvid": 1, "name": "cluster_in", "bb": "1,1,40,40", "nodes": [5], "color": "red"},
    {"_gvid": 2, "name": "plain", "nodes": [6]},
    {"_gvid": 3, "name": "boxless", "bb": "x", "nodes": []},
    {"_gvid": 5, "name": "a", "label": "\\N", "pos": "1,1", "width": "1", "height": "1",
     "fontsize": 14, "xlabel": "q\"r\u00e9", "nested": {"color": "no"}},
    {"_gvid": 6, "name": "b", "pos": "2,2", "width": "1", "height": "1",
     "color": "blue", "color": "green"}
  ],
  "edges": [{"_gvid": 0, "tail": 5, "head": 6, "pos": "e,1,1 2,2", "weight": 2,
             "arrowhead": "none"}]
})";

TEST(Json0Reader, KeepsAttributesDirectionAndClusters) {
    auto g = parse_json0(kClusters);
    ASSERT_TRUE(g) << message_of(g);
    EXPECT_FALSE(g->directed);
    // "directed" and "_subgraph_cnt" are missing here because they are not strings. The label
    // keeps its escape as written.
    EXPECT_EQ(g->attrs, (Attrs{{"name", "G"}, {"bb", "0,0,100,100"}, {"label", "T\\n"}}));

    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_EQ(g->nodes[0].label, "a");
    // The attribute still says \N although the label field above is already expanded. The numeric
    // "fontsize" and the nested object are left out, and the nested "color" does not leak into the
    // node.
    EXPECT_EQ(g->nodes[0].attrs, (Attrs{{"name", "a"}, {"label", "\\N"}, {"pos", "1,1"},
                                        {"width", "1"}, {"height", "1"},
                                        {"xlabel", "q\"r\xC3\xA9"}}));
    // Repeated members are both kept in order, and find_attr returns the first, "blue", with
    // "green" still at the back.
    EXPECT_EQ(find_attr(g->nodes[1].attrs, "color"), "blue");
    EXPECT_EQ(g->nodes[1].attrs.back(), (Attrs::value_type{"color", "green"}));
    EXPECT_EQ(g->edges.at(0).attrs, (Attrs{{"pos", "e,1,1 2,2"}, {"arrowhead", "none"}}));

    // Classic draws only boxed subgraphs named cluster_...
    ASSERT_EQ(g->subgraphs.size(), 1u);
    EXPECT_EQ(g->subgraphs[0].name, "cluster_in");

    // Every subgraph with a readable box, whatever its name.
    ASSERT_EQ(g->clusters.size(), 2u);
    const Subgraph& outer = g->clusters[0];
    EXPECT_EQ(outer.name, "outer");
    EXPECT_EQ(outer.label, "O");
    EXPECT_EQ(outer.style, "rounded");
    EXPECT_EQ(outer.bb.urx, 90);
    // The list was 5, 6, 99 and "5". The first two become positions 0 and 1 although those nodes
    // come later in the document; 99 is unknown and "5" is a string.
    EXPECT_EQ(outer.nodes, (std::vector<std::size_t>{0, 1}));  // unknown gvids skipped
    // Children are positions in g->clusters, not gvids or places in "objects". Of 1, 2 and 3 only
    // gvid 1 is a cluster.
    EXPECT_EQ(outer.children, (std::vector<std::size_t>{1}));  // non-clusters skipped
    const Subgraph& inner = g->clusters[1];
    EXPECT_EQ(inner.name, "cluster_in");
    EXPECT_EQ(inner.nodes, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(inner.children.empty());
    EXPECT_EQ(find_attr(inner.attrs, "color"), "red");
}

// Directed unless false, strict unless absent or false (taken for strict
// when in doubt, which only keeps fitting from adding edges); the later of
// repeated members counts.
TEST(Json0Reader, DirectedUnlessFalseStrictWhenSaid) {
    struct Case {
        std::string members;
        bool directed;
        bool strict;
    };
    // Each nonempty text ends in a comma because "bb" follows it. Only the literal false makes a
    // graph undirected: "false" in quotes, 0 and null do not, and a later null even undoes an
    // earlier false.
    const std::vector<Case> cases = {
        {"", true, false},
        {R"("directed":true,)", true, false},
        {R"("directed":"false",)", true, false},
        {R"("directed":0,)", true, false},
        {R"("directed":false,)", false, false},
        {R"("directed":false,"directed":null,)", true, false},
        {R"("directed":true,"directed":false,)", false, false},
        {R"("strict":false,)", true, false},
        {R"("strict":true,)", true, true},
        {R"("strict":true,"strict":false,)", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        auto g = parse_json0("{" + c.members + R"("bb":"0,0,1,1"})");
        ASSERT_TRUE(g) << message_of(g);
        EXPECT_EQ(g->directed, c.directed);
        EXPECT_EQ(g->strict, c.strict);
    }
}

// Reading the extra fields never fails a document classic reads, and the
// clusters follow the last of repeated members like everything else.
TEST(Json0Reader, ClustersNeverFailTheRead) {
    // The boxes "1,2" and 5 cannot be read, but neither name begins with cluster_, so the elements
    // are merely left out.
    auto g = parse_json0(
        R"({"bb":"0,0,1,1","_subgraph_cnt":3,"objects":[)"
        R"({"name":"a","bb":"1,2"},{"name":"b","bb":5},)"
        R"({"_gvid":9,"name":"c","bb":"0,0,1,1","nodes":[7],"nodes":{"x":[7]},"subgraphs":[9]},)"
        R"({"_gvid":7,"pos":"1,1","width":"1","height":"1"}]})");
    ASSERT_TRUE(g) << message_of(g);
    ASSERT_EQ(g->clusters.size(), 1u);
    EXPECT_EQ(g->clusters[0].name, "c");
    // The second "nodes" is an object and replaces the earlier list, so gvid 7 is not a member
    // although it names a real node.
    EXPECT_TRUE(g->clusters[0].nodes.empty());
    // The cluster lists its own gvid 9 and becomes its own child. Children can therefore form a
    // loop, and code that walks down them must not count on reaching an end.
    EXPECT_EQ(g->clusters[0].children, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(g->subgraphs.empty());
    EXPECT_EQ(g->nodes.size(), 1u);
}

}  // namespace
}  // namespace kresto
