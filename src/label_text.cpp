/*
 * Turns a raw label string into separate text lines, each with its justification. A label goes
 * through three stages in a fixed order: backslash escapes that name the graph, node or edge are
 * replaced from a context, character references become UTF-8, and the result is cut at line ends.
 * The context comes from one of the factory functions and decides which escapes have a meaning.
 * Numeric and named references share one parser, which falls back on a binary search of a sorted
 * table for names. Malformed input is not reported as an error: what cannot be read as a reference
 * stays in the text as written.
 */
#include "label_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "utf8.h"

namespace kresto {
namespace {

// One row of the table below. Lookup is a binary search, so a new row must go in at its place in
// byte order: capitals before small letters, and a name before its own extensions, as "sup" before
// "sup1".
struct Entity {
    std::string_view name;
    char32_t value;
};

// The HTML 4 character entities, and XML's &apos;, sorted by name.
constexpr Entity kEntities[] = {
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913},
    {"Aring", 197}, {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199}, {"Chi", 935},
    {"Dagger", 8225}, {"Delta", 916}, {"ETH", 208}, {"Eacute", 201}, {"Ecirc", 202},
    {"Egrave", 200}, {"Epsilon", 917}, {"Eta", 919}, {"Euml", 203}, {"Gamma", 915},
    {"Iacute", 205}, {"Icirc", 206}, {"Igrave", 204}, {"Iota", 921}, {"Iuml", 207},
    {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Ntilde", 209}, {"Nu", 925}, {"OElig", 338},
    {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210}, {"Omega", 937}, {"Omicron", 927},
    {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214}, {"Phi", 934}, {"Pi", 928}, {"Prime", 8243},
    {"Psi", 936}, {"Rho", 929}, {"Scaron", 352}, {"Sigma", 931}, {"THORN", 222}, {"Tau", 932},
    {"Theta", 920}, {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217}, {"Upsilon", 933},
    {"Uuml", 220}, {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zeta", 918}, {"aacute", 225},
    {"acirc", 226}, {"acute", 180}, {"aelig", 230}, {"agrave", 224}, {"alefsym", 8501},
    {"alpha", 945}, {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"apos", 39}, {"aring", 229},
    {"asymp", 8776}, {"atilde", 227}, {"auml", 228}, {"bdquo", 8222}, {"beta", 946},
    {"brvbar", 166}, {"bull", 8226}, {"cap", 8745}, {"ccedil", 231}, {"cedil", 184},
    {"cent", 162}, {"chi", 967}, {"circ", 710}, {"clubs", 9827}, {"cong", 8773}, {"copy", 169},
    {"crarr", 8629}, {"cup", 8746}, {"curren", 164}, {"dArr", 8659}, {"dagger", 8224},
    {"darr", 8595}, {"deg", 176}, {"delta", 948}, {"diams", 9830}, {"divide", 247},
    {"eacute", 233}, {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195},
    {"ensp", 8194}, {"epsilon", 949}, {"equiv", 8801}, {"eta", 951}, {"eth", 240}, {"euml", 235},
    {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704}, {"frac12", 189},
    {"frac14", 188}, {"frac34", 190}, {"frasl", 8260}, {"gamma", 947}, {"ge", 8805}, {"gt", 62},
    {"hArr", 8660}, {"harr", 8596}, {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237},
    {"icirc", 238}, {"iexcl", 161}, {"igrave", 236}, {"image", 8465}, {"infin", 8734},
    {"int", 8747}, {"iota", 953}, {"iquest", 191}, {"isin", 8712}, {"iuml", 239}, {"kappa", 954},
    {"lArr", 8656}, {"lambda", 955}, {"lang", 9001}, {"laquo", 171}, {"larr", 8592},
    {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804}, {"lfloor", 8970}, {"lowast", 8727},
    {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249}, {"lsquo", 8216}, {"lt", 60}, {"macr", 175},
    {"mdash", 8212}, {"micro", 181}, {"middot", 183}, {"minus", 8722}, {"mu", 956},
    {"nabla", 8711}, {"nbsp", 160}, {"ndash", 8211}, {"ne", 8800}, {"ni", 8715}, {"not", 172},
    {"notin", 8713}, {"nsub", 8836}, {"ntilde", 241}, {"nu", 957}, {"oacute", 243},
    {"ocirc", 244}, {"oelig", 339}, {"ograve", 242}, {"oline", 8254}, {"omega", 969},
    {"omicron", 959}, {"oplus", 8853}, {"or", 8744}, {"ordf", 170}, {"ordm", 186},
    {"oslash", 248}, {"otilde", 245}, {"otimes", 8855}, {"ouml", 246}, {"para", 182},
    {"part", 8706}, {"permil", 8240}, {"perp", 8869}, {"phi", 966}, {"pi", 960}, {"piv", 982},
    {"plusmn", 177}, {"pound", 163}, {"prime", 8242}, {"prod", 8719}, {"prop", 8733},
    {"psi", 968}, {"quot", 34}, {"rArr", 8658}, {"radic", 8730}, {"rang", 9002}, {"raquo", 187},
    {"rarr", 8594}, {"rceil", 8969}, {"rdquo", 8221}, {"real", 8476}, {"reg", 174},
    {"rfloor", 8971}, {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250}, {"rsquo", 8217},
    {"sbquo", 8218}, {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173}, {"sigma", 963},
    {"sigmaf", 962}, {"sim", 8764}, {"spades", 9824}, {"sub", 8834}, {"sube", 8838},
    {"sum", 8721}, {"sup", 8835}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839},
    {"szlig", 223}, {"tau", 964}, {"there4", 8756}, {"theta", 952}, {"thetasym", 977},
    {"thinsp", 8201}, {"thorn", 254}, {"tilde", 732}, {"times", 215}, {"trade", 8482},
    {"uArr", 8657}, {"uacute", 250}, {"uarr", 8593}, {"ucirc", 251}, {"ugrave", 249},
    {"uml", 168}, {"upsih", 978}, {"upsilon", 965}, {"uuml", 252}, {"weierp", 8472}, {"xi", 958},
    {"yacute", 253}, {"yen", 165}, {"yuml", 255}, {"zeta", 950}, {"zwj", 8205}, {"zwnj", 8204},
};

// Bounds how far the parser looks for a ';', so a lone '&' in a long text costs only a short scan.
// It must grow if a longer name enters the table, or that name would not be found.
constexpr std::size_t kLongestEntityName = 8;  // "thetasym"

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hex digit, which ends the digit loop in reference_at.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character referred to at text[i] (just after an '&') and the length of
// the reference after the '&', ';' included; nothing when none is there.
std::optional<std::pair<char32_t, std::size_t>> reference_at(std::string_view text,
                                                             std::size_t i) {
    // Needs i to be at most text.size(), or substr throws. Both callers pass the index after an
    // '&' they have seen, so an '&' at the very end gives an empty rest and no reference.
    const std::string_view rest = text.substr(i);
    if (rest.starts_with('#')) {
        const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
        std::size_t k = hex ? 2 : 1;
        // Six hex or seven decimal digits cover the highest code point, 0x10FFFF or 1114111, and
        // keep the value far from overflowing 32 bits. Leading zeros count too.
        const std::size_t max_digits = hex ? 6 : 7;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (; k < rest.size() && digits < max_digits; ++k, ++digits) {
            const int d = hex ? hex_value(rest[k]) : (is_digit(rest[k]) ? rest[k] - '0' : -1);
            if (d < 0) break;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        // A digit beyond the limit stands where the ';' must be, so an overlong number is refused
        // whole and not cut short. "&#;" and "&#x;" fail for want of digits.
        if (digits == 0 || k >= rest.size() || rest[k] != ';') return std::nullopt;
        // Zero is no reference and stays as text, while surrogates and values above 0x10FFFF are
        // references that yield U+FFFD.
        if (value == 0) return std::nullopt;
        const bool scalar = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        // k stands on the ';', so k + 1 is the length after the '&': "#x41;" gives 65 with k at 4,
        // hence 5.
        return std::pair{scalar ? static_cast<char32_t>(value) : U'\uFFFD', k + 1};
    }
    // One character more than the longest name leaves room for its ';': in "thetasym;" it is at
    // index 8, the last one searched.
    const std::size_t semi = rest.substr(0, kLongestEntityName + 1).find(';');
    if (semi == std::string_view::npos || semi == 0) return std::nullopt;
    const auto value = entity_value(rest.substr(0, semi));
    if (!value) return std::nullopt;
    return std::pair{*value, semi + 1};
}

}  // namespace

LabelContext LabelContext::for_graph(std::string_view name) {
    LabelContext c;
    c.kind = Kind::Graph;
    c.graph = name;
    return c;
}

LabelContext LabelContext::for_node(std::string_view node, std::string_view graph) {
    LabelContext c;
    c.kind = Kind::Node;
    c.node = node;
    c.graph = graph;
    return c;
}

// The ports and the label text are not set here. Unless the caller fills them in, \E shows the
// bare names and \L stays as written.
LabelContext LabelContext::for_edge(std::string_view tail, std::string_view head,
                                    std::string_view graph, bool directed) {
    LabelContext c;
    c.kind = Kind::Edge;
    c.tail = tail;
    c.head = head;
    c.graph = graph;
    c.directed = directed;
    return c;
}

// Makes a single pass over the label, so an escape inside an inserted name is not substituted
// again. Escapes without a meaning for this kind of object keep their backslash for the line
// split, except \E, which vanishes outside an edge.
std::string substitute_escapes(std::string_view label, const LabelContext& context) {
    const bool node = context.kind == LabelContext::Kind::Node;
    const bool edge = context.kind == LabelContext::Kind::Edge;
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        // A backslash that ends the label has no partner and is copied as it is.
        if (c != '\\' || i + 1 == label.size()) {
            out += c;
            continue;
        }
        const char next = label[++i];
        switch (next) {
            case 'G':
                out += context.graph;
                break;
            case 'N':
                if (node) out += context.node;
                else out += "\\N";
                break;
            case 'T':
                if (edge) out += context.tail;
                else out += "\\T";
                break;
            case 'H':
                if (edge) out += context.head;
                else out += "\\H";
                break;
            case 'E':
                if (edge) {
                    out += context.tail;
                    // With tail a, port p and head b in a directed graph, \E becomes "a:p->b".
                    if (!context.tailport.empty()) out.append(":").append(context.tailport);
                    out += context.directed ? "->" : "--";
                    out += context.head;
                    if (!context.headport.empty()) out.append(":").append(context.headport);
                }
                break;
            case 'L':
                if (context.label) out += *context.label;
                else out += "\\L";
                break;
            // An escaped backslash is taken here as a pair, so the letter after it is not read as
            // an escape: two backslashes and an N do not insert the node's name.
            default:  // kept, with its backslash, for the line split
                out += '\\';
                out += next;
        }
    }
    return out;
}

std::optional<char32_t> entity_value(std::string_view name) {
    const auto before = [](const Entity& e, std::string_view n) { return e.name < n; };
    const auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name, before);
    if (it == std::end(kEntities) || it->name != name) return std::nullopt;
    return it->value;
}

// Unlike reference_at, the length returned counts the '&' too: 4 for "&lt;".
std::optional<EntityRef> entity_at(std::string_view text, std::size_t amp) {
    if (amp >= text.size() || text[amp] != '&') return std::nullopt;
    const auto ref = reference_at(text, amp + 1);
    if (!ref) return std::nullopt;
    return EntityRef{ref->first, ref->second + 1};
}

// Decoded characters go straight to the output and are not read again, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (const auto ref = reference_at(text, i + 1)) {
                append_utf8(out, ref->first);
                // Moves to the ';', and the loop's own step then passes it.
                i += ref->second;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A terminator sets the justification of the line before it: "a\lb" gives a left-justified "a" and
// a centred "b". Two terminators in a row give an empty line, but one at the end adds none after
// it, and an empty text has no lines.
std::vector<TextLine> split_label_lines(std::string_view text) {
    std::vector<TextLine> lines;
    std::string line;
    bool open = false;  // text since the last line end
    const auto end_line = [&](Justify justify) {
        lines.push_back({std::move(line), justify});
        // A moved-from string has unspecified contents, so it is emptied before the next line is
        // gathered.
        line.clear();
        open = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            end_line(Justify::Center);
        } else if (c != '\\') {
            line += c;
            open = true;
        } else if (i + 1 < text.size()) {
            const char next = text[++i];
            if (next == 'n') end_line(Justify::Center);
            else if (next == 'l') end_line(Justify::Left);
            else if (next == 'r') end_line(Justify::Right);
            else {
                // Any other escaped character stands for itself, which turns the backslash pairs
                // kept by substitute_escapes into single ones.
                line += next;
                open = true;
            }
        } else {
            open = true;  // a final backslash shows nothing but still ends a line
        }
    }
    if (open) end_line(Justify::Center);
    return lines;
}

std::vector<TextLine> label_text_lines(std::string_view label, const LabelContext& context) {
    // Most labels are a plain name, or a node's own name: one line as it
    // stands, with nothing to substitute, decode or split.
    std::string_view plain = label;
    // The name itself must pass the test below as well. One holding a backslash, '&' or newline
    // takes the full path, starting from the label again.
    if (label == "\\N" && context.kind == LabelContext::Kind::Node) plain = context.node;
    if (plain.find_first_of("\\&\n") == std::string_view::npos) {
        std::vector<TextLine> lines;
        // An empty text gives no line at all, just as split_label_lines would.
        if (!plain.empty()) lines.push_back({std::string(plain), Justify::Center});
        return lines;
    }
    // Substituting first means that references and line escapes inside inserted names take effect
    // too. Decoding before the split lets "&#10;" end a line like a raw newline.
    return split_label_lines(decode_entities(substitute_escapes(label, context)));
}

}  // namespace kresto
