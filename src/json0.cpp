#include "json0.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "utf8.h"

namespace kresto {
namespace {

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

// trim_white_space, with the usual part that neither starts nor ends with
// a blank answered at once: an ASCII byte is a character of its own.
std::string_view trim_part(std::string_view s) {
    if (!s.empty()) {
        const auto first = static_cast<unsigned char>(s.front());
        const auto last = static_cast<unsigned char>(s.back());
        const auto blank = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
        if (first < 0x80 && last < 0x80 && !blank(first) && !blank(last)) return s;
    }
    return trim_white_space(s);
}

std::string quoted(std::string_view s) {
    std::string out = "'";
    out += s;
    out += '\'';
    return out;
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

// ---------------------------------------------------------------------------
// Faults of the JSON text

// Nesting deeper than this is refused rather than followed.
constexpr std::size_t kMaxDepth = 128;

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

// ---------------------------------------------------------------------------
// What one pass of the JSON reader keeps
//
// The reader sees every member once, in document order. What it keeps is
// the string members of the graph, of each element of "objects" and of each
// element of "edges" (they become the model's attributes), and the few
// non-string members the model needs. Whether an element of "objects" is a
// node or a cluster, and the node label's graph name, depend on top-level
// members that may come after "objects", and faults are reported in a fixed
// order (box, objects, edges) whatever the order of the document; so the
// typed fields are read from the kept members once the text is through.
// When a member name repeats, the later member counts, whatever its type.

// The member names the reader looks at. The first kTextKeys are read as
// texts; the slot of such a key remembers which kept string member holds it.
enum class Key : std::uint8_t {
    Name, Label, Pos, Width, Height, Shape, FillColor, Bb, Style, Lp, Rankdir,
    Gvid, Tail, Head, Nodes, Subgraphs, SubgraphCnt, Directed, Objects, Edges, Other,
};
constexpr std::size_t kTextKeys = static_cast<std::size_t>(Key::Rankdir) + 1;

Key key_of(std::string_view k) {
    switch (k.size()) {
        case 2:
            if (k == "bb") return Key::Bb;
            if (k == "lp") return Key::Lp;
            break;
        case 3:
            if (k == "pos") return Key::Pos;
            break;
        case 4:
            if (k == "name") return Key::Name;
            if (k == "tail") return Key::Tail;
            if (k == "head") return Key::Head;
            break;
        case 5:
            if (k == "label") return Key::Label;
            if (k == "_gvid") return Key::Gvid;
            if (k == "width") return Key::Width;
            if (k == "nodes") return Key::Nodes;
            if (k == "shape") return Key::Shape;
            if (k == "style") return Key::Style;
            if (k == "edges") return Key::Edges;
            break;
        case 6:
            if (k == "height") return Key::Height;
            break;
        case 7:
            if (k == "rankdir") return Key::Rankdir;
            if (k == "objects") return Key::Objects;
            break;
        case 8:
            if (k == "directed") return Key::Directed;
            break;
        case 9:
            if (k == "fillcolor") return Key::FillColor;
            if (k == "subgraphs") return Key::Subgraphs;
            break;
        case 13:
            if (k == "_subgraph_cnt") return Key::SubgraphCnt;
            break;
        default:
            break;
    }
    return Key::Other;
}

constexpr bool is_text_key(Key k) { return static_cast<std::size_t>(k) < kTextKeys; }

// The kept string members of one JSON object, and where the text keys are.
struct Members {
    Attrs attrs;
    std::array<std::uint32_t, kTextKeys> slot{};  // index into attrs + 1; 0: none

    // The text of a key whose last member is a string.
    std::optional<std::string_view> text(Key k) const {
        const std::uint32_t s = slot[static_cast<std::size_t>(k)];
        if (s == 0) return std::nullopt;
        return std::string_view(attrs[s - 1].second);
    }
    std::string text_or_empty(Key k) const { return std::string(text(k).value_or("")); }
};

// The gvid lists of a subgraph element: its member nodes and subgraphs.
struct MemberLists {
    std::vector<std::uint64_t> nodes;
    std::vector<std::uint64_t> subgraphs;
};

// One element of "objects" as read.
struct RawObject {
    Members members;
    std::optional<std::uint64_t> gvid;  // a digits-only "_gvid"
    bool has_nodes = false;             // a "nodes" member of any type
    std::unique_ptr<MemberLists> lists; // only when "nodes" or "subgraphs" is an array
};

// One element of "edges" as read.
struct RawEdge {
    Members members;
    std::optional<std::uint64_t> gvid, tail, head;
};

// Whether a top-level "objects" or "edges" member was seen, and its type.
enum class ListState : std::uint8_t { Absent, Array, NotArray };

// The JSON reader's events, into the kept members.
class Json0Events {
public:
    using Json = nlohmann::json;

    // --- events of the JSON reader
    bool null() { return value(Kind::Other); }
    bool boolean(bool b) { return value(b ? Kind::Other : Kind::False); }
    bool number_integer(Json::number_integer_t) { return value(Kind::Other); }
    bool number_unsigned(Json::number_unsigned_t n) {
        number_ = n;
        return value(Kind::Unsigned);
    }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value(Kind::Other); }
    bool binary(Json::binary_t&) { return value(Kind::Other); }
    bool string(Json::string_t& s) {
        text_ = &s;
        return value(Kind::Text);
    }
    bool start_object(std::size_t) { return open(Kind::Object); }
    bool start_array(std::size_t) { return open(Kind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& k) {
        if (contexts_.back() == Context::Skip) return true;
        key_ = key_of(k);
        key_text_.assign(k);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        fault_position_ = position;
        fault_what_ = ex.what();
        return false;
    }

    // --- after the text
    bool too_deep() const { return too_deep_; }
    std::size_t fault_position() const { return fault_position_; }
    const std::string& fault_what() const { return fault_what_; }

    Result<LayoutGraph> build();

private:
    enum class Kind : std::uint8_t { Text, Unsigned, False, Other, Object, Array };
    enum class Context : std::uint8_t { Root, Top, Objects, Object, List, Edges, Edge, Skip };

    bool open(Kind kind) {
        if (contexts_.size() > kMaxDepth) {  // the root context is not a level
            too_deep_ = true;
            return false;
        }
        return value(kind);
    }

    bool close() {
        const Context done = contexts_.back();
        contexts_.pop_back();
        if (done == Context::Object) {
            keep_members(objects_.back().members);
        } else if (done == Context::Edge) {
            keep_members(edges_.back().members);
        } else if (done == Context::Top) {
            top_.attrs = top_texts_.take();
        }
        return true;
    }

    void push(Context c) { contexts_.push_back(c); }

    // Remembers a member of an object for its key's slot, where `next` is
    // the index the member gets if it is kept; true when it is a string.
    bool note(Members& m, Kind kind, std::size_t next) {
        if (is_text_key(key_))
            m.slot[static_cast<std::size_t>(key_)] =
                kind == Kind::Text ? static_cast<std::uint32_t>(next + 1) : 0;
        return kind == Kind::Text;
    }

    void keep_text() { scratch_.add(key_text_, *text_); }

    // Moves the string members gathered for one element into it.
    void keep_members(Members& m) { m.attrs = scratch_.take(); }

    std::optional<std::uint64_t> as_id(Kind kind) const {
        if (kind == Kind::Unsigned) return number_;
        return std::nullopt;
    }

    // A value (a scalar, or the start of an object or array) in the current
    // context.
    bool value(Kind kind) {
        const bool container = kind == Kind::Object || kind == Kind::Array;
        switch (contexts_.back()) {
            case Context::Root:
                top_is_object_ = kind == Kind::Object;
                if (container) push(top_is_object_ ? Context::Top : Context::Skip);
                return true;
            case Context::Top:
                return top_value(kind);
            case Context::Objects:
                objects_.emplace_back();
                if (kind == Kind::Object) {
                    push(Context::Object);
                } else if (container) {
                    push(Context::Skip);
                }
                return true;
            case Context::Object:
                return object_value(kind);
            case Context::List:
                if (kind == Kind::Unsigned) list_->push_back(number_);
                if (container) push(Context::Skip);
                return true;
            case Context::Edges:
                edges_.emplace_back();
                if (kind == Kind::Object) {
                    push(Context::Edge);
                } else if (container) {
                    push(Context::Skip);
                }
                return true;
            case Context::Edge:
                return edge_value(kind);
            case Context::Skip:
                if (container) push(Context::Skip);
                return true;
        }
        return true;
    }

    bool top_value(Kind kind) {
        if (note(top_, kind, top_texts_.size())) top_texts_.add(key_text_, *text_);
        switch (key_) {
            case Key::SubgraphCnt:
                subgraph_count_ = as_id(kind).value_or(0);
                break;
            case Key::Directed:
                directed_ = kind != Kind::False;
                break;
            case Key::Objects:
            case Key::Edges: {
                const bool objects = key_ == Key::Objects;
                (objects ? objects_state_ : edges_state_) =
                    kind == Kind::Array ? ListState::Array : ListState::NotArray;
                if (objects) {
                    objects_.clear();
                } else {
                    edges_.clear();
                }
                if (kind == Kind::Array) {
                    push(objects ? Context::Objects : Context::Edges);
                    return true;
                }
                break;
            }
            default:
                break;
        }
        if (kind == Kind::Object || kind == Kind::Array) push(Context::Skip);
        return true;
    }

    bool object_value(Kind kind) {
        RawObject& obj = objects_.back();
        if (note(obj.members, kind, scratch_.size())) keep_text();
        if (key_ == Key::Gvid) {
            obj.gvid = as_id(kind);
        } else if (key_ == Key::Nodes || key_ == Key::Subgraphs) {
            if (key_ == Key::Nodes) obj.has_nodes = true;
            if (kind == Kind::Array || obj.lists) {
                if (!obj.lists) obj.lists = std::make_unique<MemberLists>();
                list_ = key_ == Key::Nodes ? &obj.lists->nodes : &obj.lists->subgraphs;
                list_->clear();
                if (kind == Kind::Array) {
                    push(Context::List);
                    return true;
                }
            }
        }
        if (kind == Kind::Object || kind == Kind::Array) push(Context::Skip);
        return true;
    }

    bool edge_value(Kind kind) {
        RawEdge& edge = edges_.back();
        if (note(edge.members, kind, scratch_.size())) keep_text();
        if (key_ == Key::Gvid) {
            edge.gvid = as_id(kind);
        } else if (key_ == Key::Tail) {
            edge.tail = as_id(kind);
        } else if (key_ == Key::Head) {
            edge.head = as_id(kind);
        }
        if (kind == Kind::Object || kind == Kind::Array) push(Context::Skip);
        return true;
    }

    std::vector<Context> contexts_{Context::Root};
    Key key_ = Key::Other;
    std::string key_text_;
    const std::string* text_ = nullptr;
    std::uint64_t number_ = 0;
    Attrs::Builder scratch_;                  // string members of the element being read
    std::vector<std::uint64_t>* list_ = nullptr;

    bool top_is_object_ = false;
    Members top_;
    Attrs::Builder top_texts_;                // string members of the graph being read
    std::uint64_t subgraph_count_ = 0;
    bool directed_ = true;
    ListState objects_state_ = ListState::Absent;
    ListState edges_state_ = ListState::Absent;
    std::vector<RawObject> objects_;
    std::vector<RawEdge> edges_;

    bool too_deep_ = false;
    std::size_t fault_position_ = 0;
    std::string fault_what_;
};

// ---------------------------------------------------------------------------
// From the kept members to the model

Result<double> node_size(const Members& m, Key key, const char* name, std::uint64_t gvid) {
    const auto t = m.text(key);
    if (!t) {
        return std::unexpected(
            json_error("node " + std::to_string(gvid) + " missing '" + name + "'"));
    }
    auto v = parse_number(*t);
    if (!v) {
        return std::unexpected(
            json_error("node " + std::to_string(gvid) + " invalid " + name + ": " + v.error()));
    }
    return *v * 72.0;
}

Result<Node> read_node(RawObject& raw, std::string_view graph_name) {
    const Members& m = raw.members;
    if (!raw.gvid) return std::unexpected(json_error("node missing '_gvid'"));
    Node node;
    node.gvid = *raw.gvid;
    node.name = m.text_or_empty(Key::Name);
    node.label = unescape_node_label(m.text(Key::Label).value_or(""), node.name, graph_name);

    const auto pos = m.text(Key::Pos);
    if (!pos) {
        return std::unexpected(json_error("node " + std::to_string(node.gvid) + " missing 'pos'"));
    }
    auto p = parse_pos(*pos);
    if (!p) return std::unexpected(std::move(p.error()));
    node.pos = *p;

    auto w = node_size(m, Key::Width, "width", node.gvid);
    if (!w) return std::unexpected(std::move(w.error()));
    node.width = *w;
    auto h = node_size(m, Key::Height, "height", node.gvid);
    if (!h) return std::unexpected(std::move(h.error()));
    node.height = *h;

    const auto shape = m.text(Key::Shape);
    node.shape = shape ? shape_from_text(*shape) : NodeShape::Other;
    if (const auto fill = m.text(Key::FillColor)) node.fillcolor = std::string(*fill);
    node.attrs = std::move(raw.members.attrs);
    return node;
}

// A subgraph with its name, label and style read; the box is the caller's.
Subgraph subgraph_of(const Members& m, const BoundingBox& bb) {
    Subgraph sg;
    sg.name = m.text_or_empty(Key::Name);
    sg.label = m.text_or_empty(Key::Label);
    if (const auto style = m.text(Key::Style)) sg.style = std::string(*style);
    sg.bb = bb;
    return sg;
}

// A cluster candidate as classic draws it: named "cluster_..." and boxed,
// or nothing. A box that is there but unreadable ends the read.
Result<std::optional<Subgraph>> read_cluster(const Members& m) {
    if (!m.text(Key::Name).value_or("").starts_with("cluster_")) return std::nullopt;
    const auto bb = m.text(Key::Bb);
    if (!bb) return std::nullopt;
    auto box = parse_bb(*bb);
    if (!box) return std::unexpected(std::move(box.error()));
    Subgraph sg = subgraph_of(m, *box);
    sg.attrs = m.attrs;
    return sg;
}

// Positions by gvid; a later entry for a gvid replaces an earlier one. The
// ids dot writes are dense, so a table serves them; others go to a hash map.
class GvidMap {
public:
    // Room for the ids up to `largest` in a table when that is no more
    // than a few times `count`.
    GvidMap(std::uint64_t largest, std::size_t count) {
        if (largest < 4 * static_cast<std::uint64_t>(count) + 64)
            table_.assign(static_cast<std::size_t>(largest) + 1, kNone);
    }
    void set(std::uint64_t gvid, std::size_t index) {
        if (gvid < table_.size()) {
            table_[static_cast<std::size_t>(gvid)] = index;
        } else {
            map_.insert_or_assign(gvid, index);
        }
    }
    std::optional<std::size_t> find(std::uint64_t gvid) const {
        if (gvid < table_.size()) {
            const std::size_t i = table_[static_cast<std::size_t>(gvid)];
            return i == kNone ? std::nullopt : std::optional<std::size_t>(i);
        }
        const auto it = map_.find(gvid);
        return it == map_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> table_;
    std::unordered_map<std::uint64_t, std::size_t> map_;
};

Result<Edge> read_edge(RawEdge& raw, const GvidMap& gvids) {
    const Members& m = raw.members;
    if (!raw.gvid) return std::unexpected(json_error("edge missing '_gvid'"));
    const std::string id = "edge " + std::to_string(*raw.gvid);
    if (!raw.tail) return std::unexpected(json_error(id + " missing 'tail'"));
    if (!raw.head) return std::unexpected(json_error(id + " missing 'head'"));

    Edge edge;
    edge.gvid = *raw.gvid;
    const auto t = gvids.find(*raw.tail);
    if (!t) {
        return std::unexpected(
            json_error(id + ": tail gvid " + std::to_string(*raw.tail) + " not found in nodes"));
    }
    edge.tail = *t;
    const auto h = gvids.find(*raw.head);
    if (!h) {
        return std::unexpected(
            json_error(id + ": head gvid " + std::to_string(*raw.head) + " not found in nodes"));
    }
    edge.head = *h;

    if (const auto label = m.text(Key::Label); label && !label->empty()) {
        edge.label = std::string(*label);
    }
    if (const auto lp = m.text(Key::Lp)) {
        auto p = parse_pos(*lp);
        if (!p) return std::unexpected(std::move(p.error()));
        edge.label_pos = *p;
    }
    if (const auto pos = m.text(Key::Pos)) {
        auto ep = parse_edge_pos(*pos);
        if (!ep) return std::unexpected(std::move(ep.error()));
        edge.points = std::move(ep->points);
        edge.start = ep->start;
        edge.end = ep->end;
    }
    edge.attrs = std::move(raw.members.attrs);
    return edge;
}

// A cluster of the faithful drawing before its members are resolved.
struct PendingCluster {
    std::optional<std::uint64_t> gvid;
    std::unique_ptr<MemberLists> lists;
};

Result<LayoutGraph> Json0Events::build() {
    LayoutGraph graph;
    const auto bb = top_is_object_ ? top_.text(Key::Bb) : std::nullopt;
    if (!bb) return std::unexpected(json_error("missing top-level 'bb' field"));
    auto box = parse_bb(*bb);
    if (!box) return std::unexpected(std::move(box.error()));
    graph.bb = *box;
    if (const auto rd = top_.text(Key::Rankdir)) graph.rankdir = rankdir_from_text(*rd);
    graph.directed = directed_;
    const std::string graph_name = top_.text_or_empty(Key::Name);

    if (objects_state_ == ListState::NotArray) {
        return std::unexpected(json_error("missing 'objects' array"));
    }
    // Subgraphs come first in "objects"; an empty one carries no "nodes"
    // key, so the count of subgraphs marks them as well.
    std::uint64_t largest = 0;
    for (const RawObject& raw : objects_) largest = std::max(largest, raw.gvid.value_or(0));
    GvidMap gvids(largest, objects_.size());
    graph.nodes.reserve(objects_.size() - std::min<std::uint64_t>(subgraph_count_, objects_.size()));
    std::vector<PendingCluster> pending;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        RawObject& raw = objects_[i];
        const bool subgraph = i < subgraph_count_;
        if (subgraph || raw.has_nodes) {
            auto sg = read_cluster(raw.members);
            if (!sg) return std::unexpected(std::move(sg.error()));
            if (*sg) graph.subgraphs.push_back(std::move(**sg));
        } else {
            auto node = read_node(raw, graph_name);
            if (!node) return std::unexpected(std::move(node.error()));
            gvids.set(node->gvid, graph.nodes.size());
            graph.nodes.push_back(std::move(*node));
        }
        // Every laid-out cluster, whatever its name, for the faithful drawing.
        if (!subgraph) continue;
        const auto cbb = raw.members.text(Key::Bb);
        if (!cbb) continue;
        auto cbox = parse_bb(*cbb);
        if (!cbox) continue;
        Subgraph cluster = subgraph_of(raw.members, *cbox);
        cluster.attrs = std::move(raw.members.attrs);
        graph.clusters.push_back(std::move(cluster));
        pending.push_back({raw.gvid, std::move(raw.lists)});
    }
    objects_ = std::vector<RawObject>();

    if (edges_state_ == ListState::NotArray) {
        return std::unexpected(json_error("missing 'edges' array"));
    }
    graph.edges.reserve(edges_.size());
    for (RawEdge& raw : edges_) {
        auto edge = read_edge(raw, gvids);
        if (!edge) return std::unexpected(std::move(edge.error()));
        graph.edges.push_back(std::move(*edge));
    }
    edges_ = std::vector<RawEdge>();

    // Cluster members, once every node and cluster is known.
    largest = 0;
    for (const PendingCluster& p : pending) largest = std::max(largest, p.gvid.value_or(0));
    GvidMap cluster_of(largest, pending.size());
    for (std::size_t c = 0; c < pending.size(); ++c)
        if (pending[c].gvid) cluster_of.set(*pending[c].gvid, c);
    for (std::size_t c = 0; c < pending.size(); ++c) {
        if (!pending[c].lists) continue;
        Subgraph& cluster = graph.clusters[c];
        for (const std::uint64_t gvid : pending[c].lists->nodes)
            if (const auto n = gvids.find(gvid)) cluster.nodes.push_back(*n);
        for (const std::uint64_t gvid : pending[c].lists->subgraphs)
            if (const auto k = cluster_of.find(gvid)) cluster.children.push_back(*k);
    }

    graph.attrs = std::move(top_.attrs);
    return graph;
}

}  // namespace

Result<Point> parse_pos(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return std::unexpected(
            json_error("invalid pos format: " + quoted(text) + " (expected 'x,y')"));
    }
    const std::string_view xs = text.substr(0, comma);
    const std::string_view ys = text.substr(comma + 1);
    auto x = parse_number(trim_part(xs));
    if (!x) return std::unexpected(json_error("invalid pos x: " + quoted(xs) + ": " + x.error()));
    auto y = parse_number(trim_part(ys));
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
        auto n = parse_number(trim_part(parts[i]));
        if (!n) {
            return std::unexpected(json_error("invalid bb component " + std::to_string(i) + ": " +
                                              quoted(parts[i]) + ": " + n.error()));
        }
        v[i] = *n;
    }
    return BoundingBox{v[0], v[1], v[2], v[3]};
}

namespace {

constexpr bool is_ascii_blank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// White space at text[i], as white_space_at; ASCII answered here.
std::size_t space_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return is_ascii_blank(c) ? 1 : 0;
    return white_space_at(text, i);
}

// One spline: blank-separated points and "s," and "e," items.
Result<EdgePos> parse_spline(std::string_view text) {
    EdgePos result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t sp = space_at(text, i)) {
            i += sp;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && space_at(text, i) == 0) ++i;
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

}  // namespace

Result<EdgePos> parse_edge_pos(std::string_view text) {
    std::size_t semicolon = text.find(';');
    auto result = parse_spline(text.substr(0, semicolon));
    while (result && semicolon != std::string_view::npos) {
        const std::size_t begin = semicolon + 1;
        semicolon = text.find(';', begin);
        auto more = parse_spline(text.substr(begin, semicolon - begin));
        if (!more) return more;
        if (!result->start) result->start = more->start;
        if (more->end) result->end = more->end;
    }
    return result;
}

Result<LayoutGraph> parse_json0(std::string_view text) {
    // The model keeps texts with 32-bit offsets.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(json_error("json0 output of " + std::to_string(text.size()) +
                                          " bytes is too large to read"));
    }
    Json0Events events;
    const bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &events,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok) {
        if (events.too_deep()) {
            return std::unexpected(json_error("recursion limit exceeded" +
                                              at_line_column(text, too_deep_offset(text))));
        }
        // The reported position counts the offending character as read.
        const std::size_t pos = events.fault_position();
        return std::unexpected(json_error(fault_description(events.fault_what()) +
                                          at_line_column(text, pos > 0 ? pos - 1 : 0)));
    }
    return events.build();
}

}  // namespace kresto
