#include "graphviz.h"

#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>
#include <utility>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "process.h"
#include "utf8.h"

namespace kresto {
namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------
// Numbers in attribute texts

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignore_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// When a well-formed decimal is out of the range of double, tells whether it
// is too large (true) or too small (false) by its decimal magnitude.
bool magnitude_is_large(std::string_view digits) {
    std::int64_t point = -1, first_nonzero = -1, pos = 0;
    std::size_t i = 0;
    for (; i < digits.size() && (is_digit(digits[i]) || digits[i] == '.'); ++i) {
        if (digits[i] == '.') {
            point = pos;
            continue;
        }
        if (first_nonzero < 0 && digits[i] != '0') first_nonzero = pos;
        ++pos;
    }
    if (point < 0) point = pos;
    if (first_nonzero < 0) return false;
    std::int64_t exp = 0;
    if (i < digits.size()) {  // exponent
        ++i;
        bool neg = false;
        if (digits[i] == '+' || digits[i] == '-') neg = digits[i++] == '-';
        for (; i < digits.size(); ++i) {
            if (exp < 1'000'000'000) exp = exp * 10 + (digits[i] - '0');
        }
        if (neg) exp = -exp;
    }
    return point - first_nonzero + exp > 0;
}

constexpr const char* kEmptyFloat = "cannot parse float from empty string";
constexpr const char* kInvalidFloat = "invalid float literal";

// A decimal floating-point number: sign, digits with an optional point,
// optional exponent; or inf / infinity / nan in any case. No blanks.
std::expected<double, std::string> parse_number(std::string_view s) {
    if (s.empty()) return std::unexpected(kEmptyFloat);
    bool neg = false;
    std::string_view rest = s;
    if (rest[0] == '+' || rest[0] == '-') {
        neg = rest[0] == '-';
        rest.remove_prefix(1);
    }
    const double sign = neg ? -1.0 : 1.0;
    if (!rest.empty() && !is_digit(rest[0]) && rest[0] != '.') {
        if (equals_ignore_case(rest, "inf") || equals_ignore_case(rest, "infinity")) {
            return sign * std::numeric_limits<double>::infinity();
        }
        if (equals_ignore_case(rest, "nan")) {
            return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        }
        return std::unexpected(kInvalidFloat);
    }

    // The digits are gathered as well, for the common short number below.
    std::size_t i = 0, mantissa_digits = 0, fraction_digits = 0;
    std::uint64_t mantissa = 0;
    while (i < rest.size() && is_digit(rest[i])) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(rest[i++] - '0');
        ++mantissa_digits;
    }
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && is_digit(rest[i])) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(rest[i++] - '0');
            ++mantissa_digits;
            ++fraction_digits;
        }
    }
    if (mantissa_digits == 0) return std::unexpected(kInvalidFloat);
    bool has_exponent = false;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        has_exponent = true;
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < rest.size() && is_digit(rest[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::unexpected(kInvalidFloat);
    }
    if (i != rest.size()) return std::unexpected(kInvalidFloat);

    // At most 15 digits are below 2^53 and 10^22 is the largest exact power
    // of ten, so one division of two exact doubles gives the correctly
    // rounded value, the same as the full conversion.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!has_exponent && mantissa_digits <= 15) {
        return sign * (static_cast<double>(mantissa) / kPow10[fraction_digits]);
    }

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value,
                                           std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = magnitude_is_large(rest) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != rest.data() + rest.size()) {
        return std::unexpected(kInvalidFloat);
    }
    return sign * value;
}

std::string quoted(std::string_view s) {
    std::string out = "'";
    out += s;
    out += '\'';
    return out;
}

// ---------------------------------------------------------------------------
// JSON document

constexpr std::size_t kMaxDepth = 128;

// Builds the document tree while refusing nesting deeper than kMaxDepth, and
// keeps the reader's own description and offset of a syntax fault.
class DepthLimitedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DepthLimitedDomParser(Json& doc)
        : nlohmann::detail::json_sax_dom_parser<Json>(doc, false) {}

    bool start_object(std::size_t len) {
        if (++depth_ > kMaxDepth) return too_deep();
        return json_sax_dom_parser::start_object(len);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t len) {
        if (++depth_ > kMaxDepth) return too_deep();
        return json_sax_dom_parser::start_array(len);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) {
        fault_position_ = position;
        fault_what_ = ex.what();
        return json_sax_dom_parser::parse_error(position, last_token, ex);
    }

    bool too_deep_seen() const { return too_deep_; }
    std::size_t fault_position() const { return fault_position_; }
    const std::string& fault_what() const { return fault_what_; }

private:
    bool too_deep() {
        too_deep_ = true;
        return false;
    }

    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::size_t fault_position_ = 0;
    std::string fault_what_;
};

// Line and column (both from 1, column in bytes) of the byte at offset.
std::string at_line_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

// Offset of the bracket that opens the first value nested deeper than
// kMaxDepth. Only called when the text up to that bracket is valid JSON.
std::size_t too_deep_offset(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// The fault description without the reader's "[json.exception...] parse
// error at line .., column ..: " prefix.
std::string fault_description(const std::string& what) {
    std::string_view d = what;
    const std::size_t at = d.find("parse error");
    if (at != std::string_view::npos) {
        const std::size_t colon = d.find(": ", at);
        if (colon != std::string_view::npos) d.remove_prefix(colon + 2);
    }
    return utf8_lossy(d);
}

Result<Json> read_document(std::string_view text) {
    Json doc;
    DepthLimitedDomParser handler(doc);
    const bool ok = Json::sax_parse(text, &handler, nlohmann::detail::input_format_t::json, true);
    if (ok) return doc;
    if (handler.too_deep_seen()) {
        return std::unexpected(
            json_error("recursion limit exceeded" + at_line_column(text, too_deep_offset(text))));
    }
    // The reported position counts the offending character as read.
    const std::size_t pos = handler.fault_position();
    return std::unexpected(json_error(fault_description(handler.fault_what()) +
                                      at_line_column(text, pos > 0 ? pos - 1 : 0)));
}

const Json* member(const Json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

const std::string* text_of(const Json* v) {
    return v == nullptr ? nullptr : v->get_ptr<const Json::string_t*>();
}

// A JSON number written with digits only that fits in 64 bits unsigned.
std::optional<std::uint64_t> uint_of(const Json* v) {
    if (v == nullptr) return std::nullopt;
    const auto* n = v->get_ptr<const Json::number_unsigned_t*>();
    if (n == nullptr) return std::nullopt;
    return static_cast<std::uint64_t>(*n);
}

// Node label escapes: \n \l \r give a line feed, \N the node name, \G the
// graph name; anything else is copied as it is.
std::string unescape_node_label(std::string_view label, std::string_view node_name,
                                std::string_view graph_name) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '\\' && i + 1 < label.size()) {
            const char c = label[i + 1];
            if (c == 'n' || c == 'l' || c == 'r') {
                out += '\n';
                ++i;
                continue;
            }
            if (c == 'N') {
                out += node_name;
                ++i;
                continue;
            }
            if (c == 'G') {
                out += graph_name;
                ++i;
                continue;
            }
        }
        out += label[i];
    }
    return out;
}

// The json0 keys the readers look at.
enum class Key : std::uint8_t {
    Gvid, Name, Label, Pos, Width, Height, Shape, FillColor, Nodes, Bb, Style, Tail, Head, Lp,
    Rankdir, SubgraphCnt, Objects, Edges,
};
constexpr std::size_t kKeyCount = 18;
constexpr const char* kKeyNames[kKeyCount] = {
    "_gvid", "name", "label", "pos", "width", "height", "shape", "fillcolor", "nodes", "bb",
    "style", "tail", "head", "lp", "rankdir", "_subgraph_cnt", "objects", "edges",
};

constexpr std::string_view kKeyViews[kKeyCount] = {
    "_gvid", "name", "label", "pos", "width", "height", "shape", "fillcolor", "nodes", "bb",
    "style", "tail", "head", "lp", "rankdir", "_subgraph_cnt", "objects", "edges",
};

constexpr const char* key_name(Key key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// One object of the document tree, seen through the accessors the readers use.
class TreeObject {
public:
    explicit TreeObject(const Json& v) : v_(&v) {}
    std::optional<std::string_view> text(Key key) const {
        if (const std::string* t = text_of(member(*v_, key_name(key)))) return *t;
        return std::nullopt;
    }
    std::optional<std::uint64_t> uint(Key key) const { return uint_of(member(*v_, key_name(key))); }
    bool has(Key key) const { return member(*v_, key_name(key)) != nullptr; }

private:
    const Json* v_;
};

template <class Obj>
std::string text_or_empty(const Obj& obj, Key key) {
    return std::string(obj.text(key).value_or(std::string_view()));
}

template <class Obj>
Result<double> node_size(const Obj& obj, Key key, std::uint64_t gvid) {
    const auto t = obj.text(key);
    if (!t) {
        return std::unexpected(json_error("node " + std::to_string(gvid) + " missing '" +
                                          key_name(key) + "'"));
    }
    auto v = parse_number(*t);
    if (!v) {
        return std::unexpected(json_error("node " + std::to_string(gvid) + " invalid " +
                                          key_name(key) + ": " + v.error()));
    }
    return *v * 72.0;
}

template <class Obj>
Result<Node> read_node(const Obj& obj, std::string_view graph_name) {
    const auto gvid = obj.uint(Key::Gvid);
    if (!gvid) return std::unexpected(json_error("node missing '_gvid'"));
    Node node;
    node.gvid = *gvid;
    node.name = text_or_empty(obj, Key::Name);
    node.label = unescape_node_label(obj.text(Key::Label).value_or(std::string_view()), node.name,
                                     graph_name);

    const auto pos = obj.text(Key::Pos);
    if (!pos) {
        return std::unexpected(json_error("node " + std::to_string(node.gvid) + " missing 'pos'"));
    }
    auto p = parse_pos(*pos);
    if (!p) return std::unexpected(std::move(p.error()));
    node.pos = *p;

    auto w = node_size(obj, Key::Width, node.gvid);
    if (!w) return std::unexpected(std::move(w.error()));
    node.width = *w;
    auto h = node_size(obj, Key::Height, node.gvid);
    if (!h) return std::unexpected(std::move(h.error()));
    node.height = *h;

    const auto shape = obj.text(Key::Shape);
    node.shape = shape ? shape_from_text(*shape) : NodeShape::Other;
    if (const auto fill = obj.text(Key::FillColor)) node.fillcolor = std::string(*fill);
    return node;
}

// A cluster, or nothing when the candidate is not a usable cluster.
template <class Obj>
Result<std::optional<Subgraph>> read_cluster(const Obj& obj) {
    std::string name = text_or_empty(obj, Key::Name);
    if (!name.starts_with("cluster_")) return std::nullopt;
    const auto bb = obj.text(Key::Bb);
    if (!bb) return std::nullopt;
    auto box = parse_bb(*bb);
    if (!box) return std::unexpected(std::move(box.error()));
    Subgraph sg;
    sg.name = std::move(name);
    sg.bb = *box;
    sg.label = text_or_empty(obj, Key::Label);
    if (const auto style = obj.text(Key::Style)) sg.style = std::string(*style);
    return sg;
}

using GvidMap = std::unordered_map<std::uint64_t, std::size_t>;

template <class Obj>
Result<Edge> read_edge(const Obj& obj, const GvidMap& gvids) {
    const auto gvid = obj.uint(Key::Gvid);
    if (!gvid) return std::unexpected(json_error("edge missing '_gvid'"));
    const std::string id = "edge " + std::to_string(*gvid);
    const auto tail = obj.uint(Key::Tail);
    if (!tail) return std::unexpected(json_error(id + " missing 'tail'"));
    const auto head = obj.uint(Key::Head);
    if (!head) return std::unexpected(json_error(id + " missing 'head'"));

    Edge edge;
    edge.gvid = *gvid;
    const auto t = gvids.find(*tail);
    if (t == gvids.end()) {
        return std::unexpected(
            json_error(id + ": tail gvid " + std::to_string(*tail) + " not found in nodes"));
    }
    edge.tail = t->second;
    const auto h = gvids.find(*head);
    if (h == gvids.end()) {
        return std::unexpected(
            json_error(id + ": head gvid " + std::to_string(*head) + " not found in nodes"));
    }
    edge.head = h->second;

    if (const auto label = obj.text(Key::Label); label && !label->empty()) {
        edge.label = std::string(*label);
    }
    if (const auto lp = obj.text(Key::Lp)) {
        auto p = parse_pos(*lp);
        if (!p) return std::unexpected(std::move(p.error()));
        edge.label_pos = *p;
    }
    if (const auto pos = obj.text(Key::Pos)) {
        auto ep = parse_edge_pos(*pos);
        if (!ep) return std::unexpected(std::move(ep.error()));
        edge.points = std::move(ep->points);
        edge.start = ep->start;
        edge.end = ep->end;
    }
    return edge;
}

// What reading "objects" takes from the document's top level, and the gvid
// map it builds for the edges.
struct ObjectsState {
    std::string graph_name;
    std::uint64_t subgraph_count = 0;
    std::uint64_t index = 0;  // position of the next element in "objects"
    GvidMap gvids;
};

// The document's top-level values: the bounding box and the rank direction
// into the graph, and what the objects need.
template <class Obj>
Result<ObjectsState> read_top(const Obj& doc, LayoutGraph& graph) {
    const auto bb = doc.text(Key::Bb);
    if (!bb) return std::unexpected(json_error("missing top-level 'bb' field"));
    auto box = parse_bb(*bb);
    if (!box) return std::unexpected(std::move(box.error()));
    graph.bb = *box;
    if (const auto rd = doc.text(Key::Rankdir)) graph.rankdir = rankdir_from_text(*rd);

    ObjectsState state;
    state.graph_name = text_or_empty(doc, Key::Name);
    // Subgraphs come first in "objects"; an empty one carries no "nodes" key,
    // so the count of subgraphs marks them as well.
    state.subgraph_count = doc.uint(Key::SubgraphCnt).value_or(0);
    return state;
}

using Done = std::expected<void, KrestoError>;

// One element of "objects": a cluster, a subgraph passed over, or a node.
template <class Obj>
Done take_object(const Obj& obj, ObjectsState& state, LayoutGraph& graph) {
    if (state.index++ < state.subgraph_count || obj.has(Key::Nodes)) {
        auto sg = read_cluster(obj);
        if (!sg) return std::unexpected(std::move(sg.error()));
        if (*sg) graph.subgraphs.push_back(std::move(**sg));
        return {};
    }
    auto node = read_node(obj, state.graph_name);
    if (!node) return std::unexpected(std::move(node.error()));
    state.gvids.insert_or_assign(node->gvid, graph.nodes.size());
    graph.nodes.push_back(std::move(*node));
    return {};
}

// One element of "edges".
template <class Obj>
Done take_edge(const Obj& obj, const ObjectsState& state, LayoutGraph& graph) {
    auto edge = read_edge(obj, state.gvids);
    if (!edge) return std::unexpected(std::move(edge.error()));
    graph.edges.push_back(std::move(*edge));
    return {};
}

// The layout from the document tree, with the exact message of the first
// fault in reading order.
Result<LayoutGraph> read_tree(const Json& doc) {
    LayoutGraph graph;
    auto state = read_top(TreeObject(doc), graph);
    if (!state) return std::unexpected(std::move(state.error()));
    if (const Json* objects = member(doc, "objects")) {
        if (!objects->is_array()) return std::unexpected(json_error("missing 'objects' array"));
        state->gvids.reserve(objects->size());
        graph.nodes.reserve(objects->size());
        for (const Json& item : *objects) {
            if (auto done = take_object(TreeObject(item), *state, graph); !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
    }
    if (const Json* edges = member(doc, "edges")) {
        if (!edges->is_array()) return std::unexpected(json_error("missing 'edges' array"));
        graph.edges.reserve(edges->size());
        for (const Json& item : *edges) {
            if (auto done = take_edge(TreeObject(item), *state, graph); !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
    }
    return graph;
}

// ---------------------------------------------------------------------------
// Fast path
//
// Building nlohmann's document tree costs far more than dot's output needs.
// The usual document is read first with simdjson, which parses and checks
// JSON at several hundred megabytes a second but tells no position of a
// fault. Whenever that path meets anything it cannot settle exactly as the
// tree reader would (a fault of any kind, a repeated member, a "-0" that
// simdjson would take for 0, a byte-order mark), the tree reader takes the
// document and reports with its exact messages.

// One kept member value.
struct Field {
    enum class Kind : std::uint8_t { Absent, Text, Unsigned, Other };
    Kind kind = Kind::Absent;
    std::uint64_t number = 0;
    std::string_view text;
};

// The kept members of one object, read once from simdjson's tree.
class Record {
public:
    std::optional<std::string_view> text(Key key) const {
        const Field& f = fields_[index(key)];
        if (f.kind == Field::Kind::Text) return f.text;
        return std::nullopt;
    }
    std::optional<std::uint64_t> uint(Key key) const {
        const Field& f = fields_[index(key)];
        if (f.kind == Field::Kind::Unsigned) return f.number;
        return std::nullopt;
    }
    bool has(Key key) const { return fields_[index(key)].kind != Field::Kind::Absent; }
    const simdjson::dom::element& value(Key key) const { return values_[index(key)]; }

    // Fills the record from an object; false on a repeated kept member.
    bool fill(simdjson::dom::object obj) {
        for (Field& f : fields_) f.kind = Field::Kind::Absent;
        for (const auto field : obj) {
            const std::optional<Key> key = key_of(field.key);
            if (!key) continue;
            Field& f = fields_[index(*key)];
            if (f.kind != Field::Kind::Absent) return false;
            f = read(field.value);
            values_[index(*key)] = field.value;
        }
        return true;
    }

private:
    static constexpr std::size_t index(Key key) { return static_cast<std::size_t>(key); }

    static std::optional<Key> key_of(std::string_view name) {
        for (std::size_t i = 0; i < kKeyCount; ++i) {
            if (name == kKeyViews[i]) return static_cast<Key>(i);
        }
        return std::nullopt;
    }

    static Field read(simdjson::dom::element v) {
        using Type = simdjson::dom::element_type;
        switch (v.type()) {
            case Type::STRING:
                return {Field::Kind::Text, 0, v.get_string().value_unsafe()};
            case Type::UINT64:
                return {Field::Kind::Unsigned, v.get_uint64().value_unsafe(), {}};
            case Type::INT64: {
                // Digits only, as "-0" never gets here.
                const std::int64_t i = v.get_int64().value_unsafe();
                if (i >= 0) return {Field::Kind::Unsigned, static_cast<std::uint64_t>(i), {}};
                return {Field::Kind::Other, 0, {}};
            }
            default:
                return {Field::Kind::Other, 0, {}};
        }
    }

    std::array<Field, kKeyCount> fields_{};
    std::array<simdjson::dom::element, kKeyCount> values_{};
};

// Whether the text may hold the JSON number -0, which simdjson reads as the
// integer 0. Conservative: a "-0" inside a string that looks the same counts.
bool may_hold_negative_zero(std::string_view text) {
    for (std::size_t i = text.find('-'); i != std::string_view::npos; i = text.find('-', i + 1)) {
        if (i + 1 >= text.size() || text[i + 1] != '0') continue;
        if (i + 2 < text.size()) {
            const char after = text[i + 2];
            if (is_digit(after) || after == '.' || after == 'e' || after == 'E') continue;
        }
        std::size_t before = i;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' ||
                              text[before - 1] == '\n' || text[before - 1] == '\r')) {
            --before;
        }
        if (before == 0 || text[before - 1] == ':' || text[before - 1] == ',' ||
            text[before - 1] == '[') {
            return true;
        }
    }
    return false;
}

// The elements of an array member, or nothing when it is no array of objects.
template <class Take>
bool for_each_record(const simdjson::dom::element& list, Record& record, Take&& take) {
    simdjson::dom::array items;
    if (list.get_array().get(items) != simdjson::SUCCESS) return false;
    for (const simdjson::dom::element item : items) {
        simdjson::dom::object obj;
        if (item.get_object().get(obj) != simdjson::SUCCESS) return false;
        if (!record.fill(obj) || !take(record)) return false;
    }
    return true;
}

// The layout through the fast path, or nothing when the tree reader must
// take the document.
std::optional<LayoutGraph> read_fast(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF") || may_hold_negative_zero(text)) return std::nullopt;
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::element doc;
    if (parser.parse(text.data(), text.size()).get(doc) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object top;
    if (doc.get_object().get(top) != simdjson::SUCCESS) return std::nullopt;

    Record root;
    if (!root.fill(top)) return std::nullopt;
    LayoutGraph graph;
    auto state = read_top(root, graph);
    if (!state) return std::nullopt;

    Record item;
    if (root.has(Key::Objects)) {
        const bool ok = for_each_record(root.value(Key::Objects), item, [&](const Record& r) {
            return take_object(r, *state, graph).has_value();
        });
        if (!ok) return std::nullopt;
    }
    if (root.has(Key::Edges)) {
        const bool ok = for_each_record(root.value(Key::Edges), item, [&](const Record& r) {
            return take_edge(r, *state, graph).has_value();
        });
        if (!ok) return std::nullopt;
    }
    return graph;
}

}  // namespace

// ---------------------------------------------------------------------------

Result<Point> parse_pos(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return std::unexpected(
            json_error("invalid pos format: " + quoted(text) + " (expected 'x,y')"));
    }
    const std::string_view xs = text.substr(0, comma);
    const std::string_view ys = text.substr(comma + 1);
    auto x = parse_number(trim_white_space(xs));
    if (!x) return std::unexpected(json_error("invalid pos x: " + quoted(xs) + ": " + x.error()));
    auto y = parse_number(trim_white_space(ys));
    if (!y) return std::unexpected(json_error("invalid pos y: " + quoted(ys) + ": " + y.error()));
    return Point{*x, *y};
}

Result<BoundingBox> parse_bb(std::string_view text) {
    std::string_view parts[4];
    std::size_t count = 0, start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            if (count == 4) {
                count = 5;
                break;
            }
            parts[count++] = text.substr(start, i - start);
            start = i + 1;
        }
    }
    if (count != 4) {
        return std::unexpected(json_error("invalid bb format: " + quoted(text) +
                                          " (expected 4 comma-separated values)"));
    }
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = parse_number(trim_white_space(parts[i]));
        if (!n) {
            return std::unexpected(json_error("invalid bb component " + std::to_string(i) + ": " +
                                              quoted(parts[i]) + ": " + n.error()));
        }
        v[i] = *n;
    }
    return BoundingBox{v[0], v[1], v[2], v[3]};
}

Result<EdgePos> parse_edge_pos(std::string_view text) {
    EdgePos result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t sp = white_space_at(text, i)) {
            i += sp;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && white_space_at(text, i) == 0) ++i;
        const std::string_view token = text.substr(begin, i - begin);

        if (token.starts_with("e,")) {
            auto p = parse_pos(token.substr(2));
            if (!p) return std::unexpected(std::move(p.error()));
            result.end = *p;
        } else if (token.starts_with("s,")) {
            auto p = parse_pos(token.substr(2));
            if (!p) return std::unexpected(std::move(p.error()));
            result.start = *p;
        } else {
            auto p = parse_pos(token);
            if (!p) return std::unexpected(std::move(p.error()));
            result.points.push_back(*p);
        }
    }
    return result;
}

Result<LayoutGraph> parse_json0(std::string_view text) {
    if (auto fast = read_fast(text)) return std::move(*fast);
    auto doc = read_document(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return read_tree(*doc);
}

Result<LayoutGraph> layout(std::string_view dot_source) {
    static const std::string kDot[] = {"dot", "-Tjson0"};
    auto run = run_process(kDot, dot_source);
    if (!run) {
        const ProcessFailure& f = run.error();
        if (f.stage == ProcessFailure::Stage::Start && f.os_error == ENOENT)
            return std::unexpected(KrestoError(DotNotFound{}));
        return std::unexpected(KrestoError(Io::from_errno(f.os_error)));
    }

    const int status = run->status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::optional<std::int32_t> code;
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        return std::unexpected(KrestoError(DotFailed{utf8_lossy(run->err), code}));
    }
    run->err.clear();
    run->err.shrink_to_fit();

    if (std::string fault = utf8_fault(run->out); !fault.empty()) {
        return std::unexpected(json_error("dot output is not valid UTF-8: " + fault));
    }
    return parse_json0(run->out);
}

}  // namespace kresto
