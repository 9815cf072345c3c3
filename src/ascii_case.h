// Letter case of ASCII text: the names and keywords of DOT attributes,
// colours, HTML tags and options are matched without regard to the case of
// their ASCII letters; other bytes are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace kresto {

// The lower case of an ASCII capital letter; any other byte unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII capital letters in lower case.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Whether two texts are equal once their ASCII capital letters are in lower case.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace kresto
