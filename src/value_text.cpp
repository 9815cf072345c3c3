#include "value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ascii_case.h"
#include "utf8.h"

namespace kresto {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

constexpr const char* kEmptyFloat = "cannot parse float from empty string";
constexpr const char* kInvalidFloat = "invalid float literal";

// ---------------------------------------------------------------------------
// The usual texts, read at once
//
// dot writes points as two plain decimals, "27,35946" or "-0.5,18.25", and
// splines as such points separated by single blanks. These are read here in
// one pass; anything else (blanks inside, exponents, long numbers, inf, a
// fault) is left to the careful readers below, which give the same values
// for the texts read here and the messages for faults.

// Powers of ten exact in a double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A decimal of the form [+-]digits[.digits] with 1 to 15 digits at p, read
// as parse_number reads it; the end of it, or null when it is not one.
const char* quick_number(const char* p, const char* end, double& out) {
    double sign = 1.0;
    if (p != end && (*p == '-' || *p == '+')) sign = *p++ == '-' ? -1.0 : 1.0;
    std::uint64_t mantissa = 0;
    const char* digits = p;
    while (p != end && is_digit(*p)) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    std::size_t count = static_cast<std::size_t>(p - digits), fraction = 0;
    if (p != end && *p == '.') {
        const char* first = ++p;
        while (p != end && is_digit(*p))
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
        fraction = static_cast<std::size_t>(p - first);
        count += fraction;
    }
    if (count == 0 || count > 15) return nullptr;
    if (p != end && (*p == 'e' || *p == 'E')) return nullptr;
    out = sign * (static_cast<double>(mantissa) / kPow10[fraction]);
    return p;
}

// A point "x,y" of two such decimals at p; the end of it, or null.
const char* quick_pos(const char* p, const char* end, Point& out) {
    p = quick_number(p, end, out.x);
    if (p == nullptr || p == end || *p != ',') return nullptr;
    return quick_number(p + 1, end, out.y);
}

// A spline of such points and "s," and "e," items separated by single
// blanks; false when the careful reader must read it.
bool quick_spline(std::string_view text, EdgePos& result) {
    // Room for the points: one item a blank, less the "s," and "e," items,
    // which dot writes first (elsewhere they only leave a little room spare).
    std::size_t items = text.empty() ? 0 : 1, ends = 0;
    items += static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
    const auto is_end = [](std::string_view item) {
        return item.size() >= 2 && item[1] == ',' && (item[0] == 's' || item[0] == 'e');
    };
    if (is_end(text)) {
        ++ends;
        if (const std::size_t blank = text.find(' '); blank != std::string_view::npos)
            ends += is_end(text.substr(blank + 1));
    }
    result.points.reserve(items - std::min(items, ends));
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        std::optional<Point>* mark = nullptr;
        if (end - p >= 2 && p[1] == ',') {
            if (p[0] == 'e') mark = &result.end;
            if (p[0] == 's') mark = &result.start;
            if (mark != nullptr) p += 2;
        }
        Point point;
        p = quick_pos(p, end, point);
        if (p == nullptr) return false;
        if (mark != nullptr) {
            *mark = point;
        } else {
            result.points.push_back(point);
        }
        if (p != end && (*p != ' ' || ++p == end)) return false;
    }
    return true;
}

}  // namespace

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
        if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity")) {
            return sign * std::numeric_limits<double>::infinity();
        }
        if (equals_ignoring_ascii_case(rest, "nan")) {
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

Result<Point> parse_pos(std::string_view text) {
    Point quick;
    const char* const end = text.data() + text.size();
    if (const char* read = quick_pos(text.data(), end, quick); read != nullptr && read == end)
        return quick;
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

// One spline: blank-separated points and "s," and "e," items, appended to
// `result`, whose points are empty.
Result<void> parse_spline(std::string_view text, EdgePos& result) {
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
    return {};
}

}  // namespace

Result<EdgePos> parse_edge_pos(std::string_view text) {
    std::size_t semicolon = text.find(';');
    EdgePos result;
    const std::string_view first = text.substr(0, semicolon);
    if (!quick_spline(first, result)) {
        result = EdgePos();
        if (auto ok = parse_spline(first, result); !ok) return std::unexpected(std::move(ok.error()));
    }
    while (semicolon != std::string_view::npos) {
        const std::size_t begin = semicolon + 1;
        semicolon = text.find(';', begin);
        EdgePos more;
        if (auto ok = parse_spline(text.substr(begin, semicolon - begin), more); !ok)
            return std::unexpected(std::move(ok.error()));
        if (!result.start) result.start = more.start;
        if (more.end) result.end = more.end;
    }
    return result;
}

}  // namespace kresto
