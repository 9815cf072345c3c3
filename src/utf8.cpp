/*
 * Decodes, checks and trims UTF-8 one character at a time. utf8_step classifies the bytes at an
 * index as a character, an invalid sequence or one cut off by the end, and says how many bytes
 * that covers. The white space test, utf8_fault and utf8_lossy build on its answer. The length is
 * at least 1 in each case, so loops that advance by it come to an end; the index must lie inside
 * the text.
 */
#include "utf8.h"

namespace kresto {

Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {Utf8Step::Kind::Ok, 1, b0};

    std::size_t need = 0;                // continuation bytes after the lead byte
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    // Lead bytes outside the three ranges are invalid alone: 80 to BF are continuation bytes, C0
    // and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {Utf8Step::Kind::Invalid, 1, 0};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // Reached only when the bytes so far were valid: E2 82 at the end of the text is
        // incomplete with length 2.
        if (i + k >= s.size()) return {Utf8Step::Kind::Incomplete, s.size() - i, 0};
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        // The offending byte is not counted, so the caller looks at it afresh: E2 41 is an invalid
        // sequence of 1 byte, followed by a plain "A".
        if (b < min || b > max) return {Utf8Step::Kind::Invalid, k, 0};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {Utf8Step::Kind::Ok, need + 1, cp};
}

void append_utf8(std::string& out, char32_t ch) {
    char buf[4];
    out.append(buf, static_cast<std::size_t>(put_utf8(buf, ch) - buf));
}

bool is_white_space(char32_t ch) {
    if (ch < 0x80) return ch == U' ' || (ch >= 0x09 && ch <= 0x0D);
    switch (ch) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return ch >= 0x2000 && ch <= 0x200A;
    }
}

std::size_t white_space_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D) ? 1 : 0;
    const Utf8Step st = utf8_step(text, i);
    // Malformed bytes count as not white space, so trimming stops at them and leaves them in the
    // text.
    return st.kind == Utf8Step::Kind::Ok && is_white_space(st.cp) ? st.len : 0;
}

std::string_view trim_white_space_start(std::string_view text) {
    for (std::size_t n; !text.empty() && (n = white_space_at(text, 0)) != 0;) {
        text.remove_prefix(n);
    }
    return text;
}

std::string_view trim_white_space_end(std::string_view text) {
    // The scan runs forwards, where each character's start is known. `end` moves only past other
    // characters, so inner blanks are kept: for "a b  " it goes to 1, then 3.
    std::size_t end = 0;  // end of the last character that is not white space
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = white_space_at(text, i);
        if (n != 0) {
            i += n;
        } else {
            next_utf8(text, i);
            end = i;
        }
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

std::string utf8_fault(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step st = utf8_step(s, i);
        switch (st.kind) {
            case Utf8Step::Kind::Ok:
                i += st.len;
                break;
            case Utf8Step::Kind::Invalid:
                // Only the first fault is reported, and the index is that of the sequence's first
                // byte; an empty result means the text is valid.
                return "invalid utf-8 sequence of " + std::to_string(st.len) +
                       " bytes from index " + std::to_string(i);
            case Utf8Step::Kind::Incomplete:
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        }
    }
    return {};
}

std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step st = utf8_step(s, i);
        if (st.kind == Utf8Step::Kind::Ok) {
            out.append(s.substr(i, st.len));
        } else {
            out.append(kReplacement);
        }
        // One replacement covers the whole faulty sequence: a final E2 82 gives one, FF FF gives
        // two.
        i += st.len;
    }
    return out;
}

}  // namespace kresto
