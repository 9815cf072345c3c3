// UTF-8 decoding, encoding and validation, and the White_Space property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kresto {

// One step of strict decoding at a byte offset.
struct Utf8Step {
    enum class Kind : std::uint8_t { Ok, Invalid, Incomplete };
    Kind kind = Kind::Ok;
    std::size_t len = 0;  // Ok: bytes of the character; otherwise the maximal invalid subpart
    char32_t cp = 0;      // the character when Ok
};

// Decodes at text[i] (i < text.size()).
Utf8Step utf8_step(std::string_view text, std::size_t i);

// Decodes the scalar value starting at text[i], advancing i past it. Invalid
// bytes, and a call at or past the end, give U+FFFD and advance by one byte.
inline char32_t next_utf8(std::string_view text, std::size_t& i) {
    if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        return static_cast<unsigned char>(text[i++]);
    }
    if (i >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    const Utf8Step step = utf8_step(text, i);
    if (step.kind != Utf8Step::Kind::Ok) {
        ++i;
        return 0xFFFD;
    }
    i += step.len;
    return step.cp;
}

// Writes the UTF-8 encoding of one scalar value (U+FFFD for a value that is
// not one) at p, which has room for 4 bytes, and returns the end.
constexpr char* put_utf8(char* p, char32_t ch) {
    if (ch < 0x80) {
        *p++ = static_cast<char>(ch);
        return p;
    }
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = 0xFFFD;
    if (ch < 0x800) {
        *p++ = static_cast<char>(0xC0 | (ch >> 6));
    } else if (ch < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (ch >> 12));
        *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (ch >> 18));
        *p++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
    return p;
}

// Appends the UTF-8 encoding of one scalar value, as put_utf8 writes it.
void append_utf8(std::string& out, char32_t ch);

// Whether ch has the Unicode White_Space property.
bool is_white_space(char32_t ch);

// Byte length of the White_Space character starting at text[i]
// (i < text.size()), or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t i);

// The text without the White_Space characters at its start, at its end, or
// at both ends. Bytes that are not valid UTF-8 count as no white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The first fault of a byte string that is not valid UTF-8, described as
// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte
// sequence from index I"; the empty text when the string is valid.
std::string utf8_fault(std::string_view bytes);

// The bytes decoded with each maximal invalid subpart (and a truncated
// sequence at the end) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kresto
