/*
 * Turns each kind of error into one line or block of message text that a terminal can show.
 * KrestoError::text picks the wording by the kind held in the variant, then passes the whole
 * message once through visible_text, so text from dot or the OS is escaped along with the fixed
 * words. visible_text walks the bytes, copies what shows and has append_escape write out the rest.
 * Nothing is shared between calls.
 */
#include "error.h"

#include <utf8proc.h>

#include <charconv>
#include <cstring>
#include <string>
#include <type_traits>

#include "utf8.h"

namespace kresto {

Io Io::from_errno(int err) { return Io{err, {}}; }

Io Io::fixed(std::string msg) { return Io{std::nullopt, std::move(msg)}; }

std::string Io::text() const {
    if (!os_error) return message;
    // strerror_r: threads may build error texts at once.
    char buf[256];
    // The returned pointer is what counts, not buf: this form of strerror_r may return a static
    // string and leave buf unwritten.
    std::string out = ::strerror_r(*os_error, buf, sizeof buf);
    out += " (os error ";
    out += std::to_string(*os_error);
    out += ')';
    return out;
}

namespace {

// Whether a terminal would act on the character, or it shows nothing.
bool hidden(char32_t ch, Breaks breaks) {
    // Must come before the control test below, which would hide both characters whatever breaks
    // says.
    if (ch == '\n' || ch == '\t') return breaks == Breaks::Show;
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return true;
    if (ch < 0xA0) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(ch))) {
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP: return true;
        default: return false;
    }
}

void append_escape(std::string& out, char32_t value, char kind, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xFu];
}

std::string text_of(const DotStopped& stopped) {
    if (!stopped.time_limit) return "dot was stopped";
    return "dot ran longer than " + seconds_text(*stopped.time_limit) + " s";
}

}  // namespace

std::string visible_text(std::string_view text, Breaks breaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += text[i++];
            continue;
        }
        const Utf8Step step = utf8_step(text, i);
        if (step.kind != Utf8Step::Kind::Ok) {
            append_escape(out, byte, 'x', 2);
            // Skips a single byte, so a valid character right after a bad byte is still decoded.
            ++i;
            continue;
        }
        if (!hidden(step.cp, breaks))
            out.append(text, i, step.len);
        else if (step.cp < 0x100)
            append_escape(out, step.cp, 'x', 2);
        else if (step.cp < 0x10000)
            append_escape(out, step.cp, 'u', 4);
        else
            append_escape(out, step.cp, 'U', 8);
        i += step.len;
    }
    return out;
}

std::string seconds_text(double seconds) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string KrestoError::text() const {
    return visible_text(std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, DotNotFound>) {
                return "Graphviz `dot` command not found in PATH. Please install Graphviz.";
            } else if constexpr (std::is_same_v<K, DotFailed>) {
                std::string out = "Graphviz `dot` exited with code ";
                // Exit status 1 reads "Some(1)"; a dot ended by a signal reads "None".
                out += k.code ? "Some(" + std::to_string(*k.code) + ")" : std::string("None");
                out += ": ";
                out += k.stderr_text;
                return out;
            } else if constexpr (std::is_same_v<K, JsonParse>) {
                return "Failed to parse Graphviz json0 output: " + k.message;
            } else if constexpr (std::is_same_v<K, DotStopped>) {
                return text_of(k);
            } else {
                // Only Io gets here; a kind added to the variant needs a branch above or a text()
                // of its own to compile.
                return k.text();
            }
        },
        kind_));
}

}  // namespace kresto
