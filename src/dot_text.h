// The DOT text of a file as UTF-8, as Graphviz reads a file: UTF-8 text,
// or Latin-1 when the graph declares charset=latin1; and the tokens of DOT
// text this program reads past or writes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace kresto {

// Whether c is white space between DOT tokens.
bool is_dot_blank(char c);

// Past a comment, a quoted string or an HTML string that starts at `i` of
// the DOT text, or `i` itself when none starts there. `line_start`: `i`
// begins a line, where "#" starts a preprocessor line, taken as a comment.
// A line comment ends before its line feed; an unclosed one runs to the end.
std::size_t skip_dot_token(std::string_view dot, std::size_t i, bool line_start);

// The name as a DOT identifier, in double quotes: Graphviz reads a quoted
// identifier with only `\"` replaced, so a quote within is escaped and
// nothing else is. None for a name that no quoted identifier holds: one
// that ends in a backslash or holds a backslash before a line feed.
std::optional<std::string> dot_id(std::string_view name);

// The DOT text of an input file as UTF-8: the bytes as they are when they are
// valid UTF-8 and do not declare a Latin-1 charset; converted from Latin-1,
// with the declaration changed to UTF-8, when the graph declares one. An
// error text otherwise.
std::expected<std::string, std::string> dot_text_as_utf8(std::string input);

// The bytes of the file at `path`, read whole. Io errors: the system's for
// a file that cannot be read, "file name contained an unexpected NUL byte"
// for such a path.
Result<std::string> read_whole_file(std::string_view path);

// The file at `path` read whole and made UTF-8 by dot_text_as_utf8. Io
// errors: the system's for a file that cannot be read, "stream did not
// contain valid UTF-8" for one that is neither, "file name contained an
// unexpected NUL byte" for such a path.
Result<std::string> read_dot_file(std::string_view path);

}  // namespace kresto
