#include "json0.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The JSON reader, compiled into this file rather than linked.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

namespace kresto {
namespace {

using boost::json::error_code;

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
    Gvid, Tail, Head, Nodes, Subgraphs, SubgraphCnt, Directed, Strict, Objects, Edges, Other,
};
constexpr std::size_t kTextKeys = static_cast<std::size_t>(Key::Rankdir) + 1;

Key key_of(std::string_view k) {
    const auto is = [k](std::string_view name) {
        return k.size() == name.size() && std::memcmp(k.data(), name.data(), name.size()) == 0;
    };
    if (k.empty()) return Key::Other;
    switch (k[0]) {
        case '_':
            if (is("_gvid")) return Key::Gvid;
            if (is("_subgraph_cnt")) return Key::SubgraphCnt;
            break;
        case 'b':
            if (is("bb")) return Key::Bb;
            break;
        case 'd':
            if (is("directed")) return Key::Directed;
            break;
        case 'e':
            if (is("edges")) return Key::Edges;
            break;
        case 'f':
            if (is("fillcolor")) return Key::FillColor;
            break;
        case 'h':
            if (is("height")) return Key::Height;
            if (is("head")) return Key::Head;
            break;
        case 'l':
            if (is("label")) return Key::Label;
            if (is("lp")) return Key::Lp;
            break;
        case 'n':
            if (is("name")) return Key::Name;
            if (is("nodes")) return Key::Nodes;
            break;
        case 'o':
            if (is("objects")) return Key::Objects;
            break;
        case 'p':
            if (is("pos")) return Key::Pos;
            break;
        case 'r':
            if (is("rankdir")) return Key::Rankdir;
            break;
        case 's':
            if (is("shape")) return Key::Shape;
            if (is("style")) return Key::Style;
            if (is("strict")) return Key::Strict;
            if (is("subgraphs")) return Key::Subgraphs;
            break;
        case 't':
            if (is("tail")) return Key::Tail;
            break;
        case 'w':
            if (is("width")) return Key::Width;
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

// A queue of elements kept in segments of growing size (1, 1, 2, 4, ... up
// to 256 elements), so that growing never moves an element nor holds much
// spare room, and taking elements from the front releases each segment once
// it is passed.
template <class T>
class Segments {
public:
    T& emplace_back() {
        if (segments_.empty() || segments_.back().size() == segments_.back().capacity()) {
            std::vector<T> next;
            next.reserve(std::clamp<std::size_t>(size_, 1, kLargest));
            segments_.push_back(std::move(next));
        }
        ++size_;
        return segments_.back().emplace_back();
    }
    T& back() { return segments_.back().back(); }
    T& front() { return segments_[first_][taken_]; }
    void pop_front() {
        --size_;
        if (++taken_ == segments_[first_].size()) {
            segments_[first_] = std::vector<T>();
            ++first_;
            taken_ = 0;
        }
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    void clear() { *this = Segments(); }
    template <class F>
    void for_each(F f) const {
        for (std::size_t k = first_; k < segments_.size(); ++k)
            for (std::size_t i = k == first_ ? taken_ : 0; i < segments_[k].size(); ++i)
                f(segments_[k][i]);
    }

private:
    static constexpr std::size_t kLargest = 256;
    std::vector<std::vector<T>> segments_;
    std::size_t first_ = 0;  // the segment the front is in
    std::size_t taken_ = 0;  // elements taken from it
    std::size_t size_ = 0;
};

// Whether a top-level "objects" or "edges" member was seen, and its type.
enum class ListState : std::uint8_t { Absent, Array, NotArray };

// The JSON reader's events, into the kept members.
class Json0Events {
public:
    // No limits of the reader's own on sizes: the text is at most 4 GiB.
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    // `text`: the text being read, which outlives the reading.
    explicit Json0Events(std::string_view text)
        : text_begin_(text.data()), text_end_(text.data() + text.size()) {}

    // --- events of the JSON reader
    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return value(Kind::Object); }
    bool on_object_end(std::size_t, error_code&) { return close(); }
    bool on_array_begin(error_code&) { return value(Kind::Array); }
    bool on_array_end(std::size_t, error_code&) { return close(); }

    // A key or string arrives in parts when escapes or the reader's buffer
    // split it; the parts are gathered, and members the reader skips are not.
    bool on_key_part(std::string_view part, std::size_t, error_code&) {
        if (contexts_.back() == Context::Skip) return true;
        if (!key_in_parts_) key_buffer_.clear();
        key_in_parts_ = true;
        key_buffer_ += part;
        return true;
    }
    bool on_key(std::string_view last, std::size_t, error_code&) {
        if (contexts_.back() == Context::Skip) return true;
        if (key_in_parts_) {
            key_buffer_ += last;
            key_text_ = key_buffer_;
            key_in_parts_ = false;
        } else if (last.data() >= text_begin_ && last.data() + last.size() <= text_end_) {
            key_text_ = last;  // in the text itself, which stays
        } else {
            key_buffer_.assign(last);
            key_text_ = key_buffer_;
        }
        key_ = key_of(key_text_);
        return true;
    }
    bool on_string_part(std::string_view part, std::size_t, error_code&) {
        if (contexts_.back() != Context::Skip) string_buffer_ += part;
        return true;
    }
    bool on_string(std::string_view last, std::size_t, error_code&) {
        if (string_buffer_.empty()) {
            text_ = last;
            return value(Kind::Text);
        }
        string_buffer_ += last;
        text_ = string_buffer_;
        const bool ok = value(Kind::Text);
        string_buffer_.clear();
        return ok;
    }

    // Only a number written with digits alone is an id. The reader gives
    // those up to 2^63 - 1 as signed numbers, like the negative ones, so the
    // sign is looked at in the number's text (which may also come in parts).
    bool on_number_part(std::string_view part, error_code&) {
        if (!number_in_parts_) number_minus_ = part.starts_with('-');
        number_in_parts_ = true;
        return true;
    }
    bool on_int64(std::int64_t n, std::string_view last, error_code&) {
        const bool minus = number_in_parts_ ? number_minus_ : last.starts_with('-');
        number_in_parts_ = false;
        if (minus) return value(Kind::Other);
        number_ = static_cast<std::uint64_t>(n);
        return value(Kind::Unsigned);
    }
    bool on_uint64(std::uint64_t n, std::string_view, error_code&) {
        number_in_parts_ = false;
        number_ = n;
        return value(Kind::Unsigned);
    }
    bool on_double(double, std::string_view, error_code&) {
        number_in_parts_ = false;
        return value(Kind::Other);
    }
    bool on_bool(bool b, error_code&) { return value(b ? Kind::Other : Kind::False); }
    bool on_null(error_code&) { return value(Kind::Other); }
    // Comments are not allowed in the text; these are never called.
    bool on_comment_part(std::string_view, error_code&) { return true; }
    bool on_comment(std::string_view, error_code&) { return true; }

    // --- after the text
    Result<LayoutGraph> build();

private:
    enum class Kind : std::uint8_t { Text, Unsigned, False, Other, Object, Array };
    enum class Context : std::uint8_t { Root, Top, Objects, Object, List, Edges, Edge, Skip };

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

    void keep_text() { scratch_.add(key_text_, text_); }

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
        if (note(top_, kind, top_texts_.size())) top_texts_.add(key_text_, text_);
        switch (key_) {
            case Key::SubgraphCnt:
                subgraph_count_ = as_id(kind).value_or(0);
                break;
            case Key::Directed:
                directed_ = kind != Kind::False;
                break;
            case Key::Strict:
                strict_ = kind != Kind::False;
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
    std::string_view key_text_;               // the key of the member being read
    std::string_view text_;                   // the string value being read
    const char* text_begin_;                  // the text being read
    const char* text_end_;
    bool key_in_parts_ = false;
    std::string key_buffer_;                  // a key given in parts, or not in the text
    std::string string_buffer_;               // a string given in parts
    bool number_in_parts_ = false;
    bool number_minus_ = false;               // of a number given in parts
    std::uint64_t number_ = 0;
    Attrs::Builder scratch_;                  // string members of the element being read
    std::vector<std::uint64_t>* list_ = nullptr;

    bool top_is_object_ = false;
    Members top_;
    Attrs::Builder top_texts_;                // string members of the graph being read
    std::uint64_t subgraph_count_ = 0;
    bool directed_ = true;
    bool strict_ = false;
    ListState objects_state_ = ListState::Absent;
    ListState edges_state_ = ListState::Absent;
    Segments<RawObject> objects_;
    Segments<RawEdge> edges_;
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
    const auto id = [&raw] { return "edge " + std::to_string(*raw.gvid); };
    if (!raw.tail) return std::unexpected(json_error(id() + " missing 'tail'"));
    if (!raw.head) return std::unexpected(json_error(id() + " missing 'head'"));

    Edge edge;
    edge.gvid = *raw.gvid;
    const auto t = gvids.find(*raw.tail);
    if (!t) {
        return std::unexpected(
            json_error(id() + ": tail gvid " + std::to_string(*raw.tail) + " not found in nodes"));
    }
    edge.tail = *t;
    const auto h = gvids.find(*raw.head);
    if (!h) {
        return std::unexpected(
            json_error(id() + ": head gvid " + std::to_string(*raw.head) + " not found in nodes"));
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
    graph.strict = strict_;
    const std::string graph_name = top_.text_or_empty(Key::Name);

    if (objects_state_ == ListState::NotArray) {
        return std::unexpected(json_error("missing 'objects' array"));
    }
    // Subgraphs come first in "objects"; an empty one carries no "nodes"
    // key, so the count of subgraphs marks them as well.
    std::uint64_t largest = 0;
    objects_.for_each(
        [&](const RawObject& raw) { largest = std::max(largest, raw.gvid.value_or(0)); });
    GvidMap gvids(largest, objects_.size());
    graph.nodes.reserve(objects_.size() - std::min<std::uint64_t>(subgraph_count_, objects_.size()));
    std::vector<PendingCluster> pending;
    // Each element is released once read, so that the raw elements and the
    // model never both hold the whole document.
    for (std::uint64_t i = 0; !objects_.empty(); ++i) {
        RawObject raw = std::move(objects_.front());
        objects_.pop_front();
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

    if (edges_state_ == ListState::NotArray) {
        return std::unexpected(json_error("missing 'edges' array"));
    }
    graph.edges.reserve(edges_.size());
    for (; !edges_.empty(); edges_.pop_front()) {
        auto edge = read_edge(edges_.front(), gvids);
        if (!edge) return std::unexpected(std::move(edge.error()));
        graph.edges.push_back(std::move(*edge));
    }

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

namespace {

// The text with every raw control byte inside a JSON string written as a
// \u escape, as JSON wants it (some dot versions write a label's ESC or BEL
// byte raw); absent when there is none.
std::optional<std::string> with_controls_escaped(std::string_view text) {
    std::optional<std::string> out;
    bool in_string = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
        } else if (c == '\\') {
            ++i;
        } else if (c == '"') {
            in_string = false;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            if (!out) out.emplace().reserve(text.size() + 16);
            out->append(text, copied, i - copied);
            static constexpr char kHex[] = "0123456789abcdef";
            const auto b = static_cast<unsigned char>(c);
            out->append("\\u00");
            *out += kHex[b >> 4];
            *out += kHex[b & 0xF];
            copied = i + 1;
        }
    }
    if (out) out->append(text, copied, std::string_view::npos);
    return out;
}

// One document from `start` on: the graph, and where the text after it
// and the white space that follows it begins. When it must be the last,
// text after it is a fault of the JSON text, found before the graph's.
Result<std::pair<LayoutGraph, std::size_t>> parse_document(std::string_view text,
                                                            std::size_t start, bool last) {
    boost::json::parse_options options;
    options.max_depth = kMaxDepth;
    boost::json::basic_parser<Json0Events> reader(options, text);
    error_code fault;
    // The rest of the text at once; the reader stops at the first fault, or
    // after the document and the white space that follows it.
    const std::size_t read =
        start + reader.write_some(false, text.data() + start, text.size() - start, fault);
    if (!fault && last && read < text.size()) fault = boost::json::error::extra_data;
    if (fault) {
        const std::string description = fault == boost::json::error::too_deep
                                            ? std::string("recursion limit exceeded")
                                            : fault.message();
        return std::unexpected(json_error(description + at_line_column(text, read)));
    }
    auto graph = reader.handler().build();
    if (!graph) return std::unexpected(std::move(graph.error()));
    return std::pair{std::move(*graph), read};
}

// Every document of the text, one after the other; `one` wants exactly
// one, as JSON text is (then more is extra data, and none is a fault).
Result<std::vector<LayoutGraph>> parse_documents(std::string_view text, bool one) {
    // The model keeps texts with 32-bit offsets.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(json_error("json0 output of " + std::to_string(text.size()) +
                                          " bytes is too large to read"));
    }
    // A byte-order mark before the first document is passed over.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    if (!one) at = std::min(text.find_first_not_of(" \t\r\n", at), text.size());
    std::vector<LayoutGraph> graphs;
    while (at < text.size() || (one && graphs.empty())) {
        auto doc = parse_document(text, at, one);
        if (!doc) return std::unexpected(std::move(doc.error()));
        graphs.push_back(std::move(doc->first));
        at = doc->second;
    }
    return graphs;
}

// parse_documents, read again with raw control bytes escaped when the text
// as it stands fails and has some.
Result<std::vector<LayoutGraph>> parse_tolerant(std::string_view text, bool one) {
    auto graphs = parse_documents(text, one);
    if (graphs) return graphs;
    if (const auto escaped = with_controls_escaped(text)) return parse_documents(*escaped, one);
    return graphs;
}

}  // namespace

Result<LayoutGraph> parse_json0(std::string_view text) {
    auto graphs = parse_tolerant(text, true);
    if (!graphs) return std::unexpected(std::move(graphs.error()));
    return std::move(graphs->front());
}

Result<std::vector<LayoutGraph>> parse_json0_each(std::string_view text) {
    return parse_tolerant(text, false);
}

}  // namespace kresto
