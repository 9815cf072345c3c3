/*
 * Turns the bytes of a DOT file into UTF-8 text, and holds the small scanning and quoting rules
 * for DOT tokens that this needs. A path goes through read_whole_file to raw bytes, then through
 * dot_text_as_utf8, which first looks for Latin-1 charset declarations and checks the bytes as
 * UTF-8 only when there are none. The search for declarations steps over comments and strings with
 * skip_dot_token, which keeps no state: the caller tracks whether a line has just begun. Failures
 * come back as values, and nothing is shared between calls.
 */
#include "dot_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "ascii_case.h"
#include "process.h"
#include "utf8.h"

namespace kresto {

bool is_dot_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::optional<std::string> dot_id(std::string_view name) {
    // A final backslash would escape the closing quote added below, and the identifier would run
    // on into the text after it.
    if (!name.empty() && name.back() == '\\') return std::nullopt;
    if (name.find("\\\n") != std::string_view::npos) return std::nullopt;
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

bool is_blank(char c) { return is_dot_blank(c); }

// Bytes from 0x80 up count, so a word with non-ASCII letters stays whole in either encoding; "-"
// and "." count so that an unquoted iso-8859-1 is read as one name.
bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The names Graphviz accepts for Latin-1, in lower case.
bool names_latin1(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "latin-1", "latin1", "l1", "iso-8859-1", "iso_8859-1", "iso8859-1", "iso-ir-100"};
    const std::string l = ascii_lower(name);
    return std::ranges::find(kNames, l) != kNames.end();
}

// Where a `charset = latin1` attribute of the DOT text has its value: the
// offset and length of the name, with its quotes when it has them. Quoted strings, HTML
// strings and comments are skipped, so that a label that mentions a charset
// declares nothing.
std::vector<std::pair<std::size_t, std::size_t>> latin1_declarations(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool line_start = true;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            line_start = true;
            ++i;
            continue;
        }
        // Blanks leave line_start set, so an indented "#" still opens a preprocessor line.
        if (is_blank(c)) {
            ++i;
            continue;
        }
        const std::size_t past = skip_dot_token(text, i, line_start);
        line_start = false;
        if (past != i) {
            i = past;
            continue;
        }
        if (!is_id_char(c)) {
            ++i;
            continue;
        }
        // The whole word is taken before comparing, so "mycharset" is not mistaken for "charset".
        std::size_t end = i;
        while (end < n && is_id_char(text[end])) ++end;
        const std::string_view word = text.substr(i, end - i);
        i = end;
        if (!equals_ignoring_ascii_case(word, "charset")) continue;
        std::size_t j = i;
        while (j < n && is_blank(text[j])) ++j;
        if (j >= n || text[j] != '=') continue;
        ++j;
        while (j < n && is_blank(text[j])) ++j;
        std::size_t stop = j;
        std::string_view name;
        if (j < n && text[j] == '"') {
            stop = text.find('"', j + 1);
            if (stop == std::string_view::npos) continue;
            name = text.substr(j + 1, stop - j - 1);
            // Past the closing quote, so the range covers both quotes: in charset="latin1" the
            // value starts at 8 and its length is 8.
            ++stop;
        } else {
            while (stop < n && is_id_char(text[stop])) ++stop;
            name = text.substr(j, stop - j);
        }
        // Ranges are found left to right and never overlap; dot_text_as_utf8 relies on that when
        // it copies the text between them.
        if (names_latin1(name)) found.emplace_back(j, stop - j);
    }
    return found;
}

// Every byte taken as a Latin-1 character, encoded as UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            // Two bytes hold any value from 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::size_t skip_dot_token(std::string_view dot, std::size_t i, bool line_start) {
    // Reads past the end give NUL, so a "/" as the last byte starts no comment. `i` itself must be
    // inside the text.
    const auto at = [&](std::size_t k) { return k < dot.size() ? dot[k] : '\0'; };
    if ((dot[i] == '#' && line_start) || (dot[i] == '/' && at(i + 1) == '/'))
        return std::min(dot.find('\n', i), dot.size());
    if (dot[i] == '/' && at(i + 1) == '*') {
        const std::size_t end = dot.find("*/", i + 2);
        return end == std::string_view::npos ? dot.size() : end + 2;
    }
    if (dot[i] == '"') {
        for (std::size_t k = i + 1; k < dot.size(); ++k) {
            // The byte after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (dot[k] == '\\') ++k;
            else if (dot[k] == '"') return k + 1;
        }
        return dot.size();
    }
    if (dot[i] == '<') {
        // Angle brackets nest: in "<<b>x</b>>" the depth goes 1, 2, 1, 2, 1, 0, and the string
        // ends at the last one. Counting from the opening bracket keeps the depth above zero at
        // each ">".
        std::size_t depth = 0;
        for (std::size_t k = i; k < dot.size(); ++k) {
            if (dot[k] == '<') ++depth;
            else if (dot[k] == '>' && --depth == 0) return k + 1;
        }
        return dot.size();
    }
    return i;
}

std::expected<std::string, std::string> dot_text_as_utf8(std::string input) {
    // A declaration decides before the bytes are checked: with one present, even bytes that are
    // valid UTF-8 are converted one by one.
    const auto declarations = latin1_declarations(input);
    if (!declarations.empty()) {
        std::string text;
        std::size_t pos = 0;
        for (const auto& [start, length] : declarations) {
            text += latin1_to_utf8(std::string_view(input).substr(pos, start - pos));
            // The new value brings its own quotes, as the replaced range includes any the old one
            // had.
            text += "\"UTF-8\"";
            pos = start + length;
        }
        text += latin1_to_utf8(std::string_view(input).substr(pos));
        return text;
    }
    const std::string fault = utf8_fault(input);
    if (fault.empty()) return input;
    return std::unexpected("not UTF-8 text (" + fault +
                           "); a Latin-1 graph must declare charset=latin1");
}

Result<std::string> read_whole_file(std::string_view path) {
    // The name is passed on as a C string, which would end at the NUL and name a different file.
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(Io::fixed("file name contained an unexpected NUL byte"));
    const std::string name(path);
    auto fd = open_for_reading(name.c_str());
    if (!fd) return std::unexpected(Io::from_errno(fd.error()));
    std::string bytes;
    if (const int err = read_to_end(*fd, bytes)) return std::unexpected(Io::from_errno(err));
    return bytes;
}

Result<std::string> read_dot_file(std::string_view path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return bytes;
    auto text = dot_text_as_utf8(std::move(*bytes));
    // The detail of where the text went wrong is dropped here; callers who need it use
    // dot_text_as_utf8 directly.
    if (!text) return std::unexpected(Io::fixed("stream did not contain valid UTF-8"));
    return std::move(*text);
}

}  // namespace kresto
