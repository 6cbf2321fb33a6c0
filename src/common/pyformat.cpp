/*
 * Turns doubles, strings and lists of strings into the text Python would print, and reads numbers
 * back from text with Python's error messages. The three format functions share one snprintf
 * helper, while repr_double takes the shortest digits from std::to_chars and places the decimal
 * point itself. parse_float and parse_int strip white space, copy the accepted characters into a
 * clean buffer and leave the conversion to std::from_chars, quoting refused input through
 * repr_string. parse_decimal checks a stricter grammar first and then hands the text to
 * parse_float.
 */
#include "common/pyformat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "common/errors.h"

namespace laminode {
namespace {

// Expects a NaN or an infinity. NaN must be tested first: it compares false with 0 and would
// otherwise come out as "-inf".
std::string non_finite_text(double x) {
    if (std::isnan(x)) return "nan";
    return x > 0 ? "inf" : "-inf";
}

std::string printf_format(double x, char conversion, int precision) {
    // C libraries may print a NaN with a sign or extra text, so non-finite values never reach
    // snprintf.
    if (!std::isfinite(x)) return non_finite_text(x);
    // The '*' takes the precision from the argument list, so 'g' builds "%.*g" and one array
    // serves any precision.
    const char fmt[] = {'%', '.', '*', conversion, '\0'};
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, fmt, precision, x);
    if (n < 0) return {};
    // snprintf returns the length of the full text without its terminator, so n equal to the
    // buffer size already means a cut text. 1e308 with 'f' and precision 250 needs 309 + 1 + 250 =
    // 560 characters and takes the longer path.
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    // The extra byte is for the terminator that snprintf writes; the resize below drops it again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, precision, x);
    big.resize(static_cast<size_t>(n));
    return big;
}

// The white-space characters of Python's str: ASCII blanks, the separators U+001C-U+001F
// and the Unicode spaces beyond ASCII, here in their UTF-8 forms.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_separator(char c) { return c >= '\x1c' && c <= '\x1f'; }

// float() and int() read the separators as part of the number, so they refuse them; str.strip()
// removes them. Both remove the Unicode spaces.
std::string_view strip_spaces(std::string_view s, bool separators) {
    // Gives the byte length of one space character, not of the whole run, so the loop below
    // removes one complete UTF-8 character per turn and stops at 0.
    auto space_len_at_front = [&](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        if (is_ascii_blank(t[0]) || (separators && is_separator(t[0]))) return 1;
        for (std::string_view w : kWideSpaces)
            if (t.starts_with(w)) return w.size();
        return 0;
    };
    // Whole sequences are compared because the last byte alone is ambiguous: C2 A0 is a space, but
    // C3 A0 is a letter that must stay.
    auto space_len_at_back = [&](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        if (is_ascii_blank(t.back()) || (separators && is_separator(t.back()))) return 1;
        for (std::string_view w : kWideSpaces)
            if (t.ends_with(w)) return w.size();
        return 0;
    };
    while (const std::size_t n = space_len_at_front(s)) s.remove_prefix(n);
    while (const std::size_t n = space_len_at_back(s)) s.remove_suffix(n);
    // Still a view into the caller's text, so it must not outlive that text.
    return s;
}

// A range test rather than std::isdigit, for which a negative char, as UTF-8 bytes can be, is
// undefined behaviour.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Consumes digits with single underscores between them; appends the digits to out.
// Returns false on a misplaced underscore; count gets the number of digits read.
bool read_digits(std::string_view s, size_t& pos, std::string& out, size_t& count) {
    count = 0;
    while (pos < s.size()) {
        if (is_digit(s[pos])) {
            out += s[pos++];
            ++count;
        } else if (s[pos] == '_' && count > 0 && pos + 1 < s.size() && is_digit(s[pos + 1])) {
            // Skips only the underscore; the digit known to follow is read on the next turn.
            // "1_000" appends "1000" and leaves count at 4.
            ++pos;
        } else {
            // pos stays on the character that ended the run, as on the first underscore of "1__0".
            // The callers find the bad text by checking that pos reached the end.
            break;
        }
    }
    return true;
}

// Only a is lowered, so b must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string format_g(double x, int precision) { return printf_format(x, 'g', precision); }
std::string format_e(double x, int precision) { return printf_format(x, 'e', precision); }
std::string format_f(double x, int precision) { return printf_format(x, 'f', precision); }

std::string repr_double(double x) {
    if (!std::isfinite(x)) return non_finite_text(x);
    char sci[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as x. The
    // longest results have about 24 characters, so the buffer does not overflow.
    const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    const std::string_view text(sci, static_cast<size_t>(res.ptr - sci));
    // text is "[-]d[.ddd]e<sign><digits>"
    const size_t epos = text.find('e');
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a '+' is stepped over: "e+05" is read from "05"
    // and "e-05" from "-05".
    std::from_chars(text.data() + epos + (text[epos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // The number of digits before the decimal point in fixed notation: 150 is "1.5e+02", so the
    // exponent 2 gives 3. Zero or less means that the number starts with "0.".
    const int decpt = exponent + 1;
    // 0.0001 has decpt -3 and stays fixed, 0.00001 has -4 and keeps its exponent; 1e15 has 16 and
    // stays fixed, 1e16 has 17 and does not.
    if (decpt <= -4 || decpt > 16) return std::string(text);

    // Built in place: this runs once per number of every table and JSON file written.
    const bool negative = text[0] == '-';
    char digits[32];
    size_t n = 0;
    for (size_t i = negative ? 1 : 0; i < epos; ++i)
        if (text[i] != '.') digits[n++] = text[i];
    // The longest fixed form is "-0.000" followed by 17 digits, 23 characters in all.
    char out[64];
    size_t len = 0;
    if (negative) out[len++] = '-';
    const auto put = [&](char c, size_t count) {
        for (size_t i = 0; i < count; ++i) out[len++] = c;
    };
    const auto put_digits = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) out[len++] = digits[i];
    };
    const auto point = static_cast<size_t>(decpt > 0 ? decpt : 0);
    // 0.00123 is "1.23e-03" with decpt -2, so "0." is followed by two zeros and then "123".
    if (decpt <= 0) {
        out[len++] = '0';
        out[len++] = '.';
        put('0', static_cast<size_t>(-decpt));
        put_digits(0, n);
    } else if (point >= n) {
        // 1200 has the digits "12" and point 4, so two zeros and ".0" follow. Zero takes this path
        // too, as "0.0" or "-0.0".
        put_digits(0, n);
        put('0', point - n);
        out[len++] = '.';
        out[len++] = '0';
    } else {
        // 12.5 has the digits "125" and point 2, which gives "12", the point and "5".
        put_digits(0, point);
        out[len++] = '.';
        put_digits(point, n);
    }
    return std::string(out, len);
}

std::string repr_string(std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are used only when they save escaping. A text with both kinds gets single
    // quotes, and the default branch below escapes the single quotes inside it.
    char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    // Reading bytes as unsigned keeps those of UTF-8 sequences at 0x80 and above. As negative
    // chars they would pass the test for control characters and be escaped.
    for (unsigned char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c == static_cast<unsigned char>(quote)) {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += quote;
    return out;
}

std::string repr_strings(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += repr_string(items[i]);
    }
    out += "]";
    return out;
}

std::string_view strip(std::string_view s) { return strip_spaces(s, true); }

std::size_t space_length(std::string_view s, std::size_t pos) {
    // Also keeps s[pos] in range. A position in the middle of a UTF-8 character gives 0, because
    // no listed space starts with a continuation byte.
    if (pos >= s.size()) return 0;
    if (is_ascii_blank(s[pos]) || is_separator(s[pos])) return 1;
    for (std::string_view w : kWideSpaces)
        if (s.substr(pos).starts_with(w)) return w.size();
    return 0;
}

// Bytes outside A-Z are left alone, so UTF-8 sequences survive.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

double parse_float(std::string_view text) {
    // Quotes the text as it was passed in, before stripping, so the message shows the surrounding
    // spaces too.
    auto fail = [&]() {
        return ValueError("could not convert string to float: " + repr_string(text));
    };
    std::string_view s = strip_spaces(text, false);
    size_t pos = 0;
    bool negative = false;
    // The sign is kept apart from the digits because from_chars refuses a leading '+'. Applying it
    // at the end also gives -0.0 for "-0".
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    std::string_view rest = s.substr(pos);
    // The whole remainder must match, so "infinite" falls through to the digit scan and is refused
    // there.
    if (iequals(rest, "inf") || iequals(rest, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (iequals(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::string clean;
    size_t int_digits = 0, frac_digits = 0, exp_digits = 0;
    read_digits(s, pos, clean, int_digits);
    if (pos < s.size() && s[pos] == '.') {
        clean += '.';
        ++pos;
        read_digits(s, pos, clean, frac_digits);
    }
    // One side of the point may be empty, so "5." and ".5" pass and "." does not.
    if (int_digits + frac_digits == 0) throw fail();
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        clean += 'e';
        ++pos;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) clean += s[pos++];
        read_digits(s, pos, clean, exp_digits);
        if (exp_digits == 0) throw fail();
    }
    // Everything must be used up: "1.5x" stops at the x, and "0x10" stops there too after reading
    // a single 0.
    if (pos != s.size()) throw fail();

    double value = 0.0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                               std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; tell them apart by the
        // decimal magnitude: position of the first significant digit plus the exponent.
        long long magnitude = 0;
        size_t e = clean.find('e');
        std::string_view mant(clean.data(), e == std::string::npos ? clean.size() : e);
        long long first = 0;
        bool found = false;
        size_t dot = mant.find('.');
        size_t int_len = dot == std::string_view::npos ? mant.size() : dot;
        long long idx = 0;
        for (size_t i = 0; i < mant.size(); ++i) {
            if (mant[i] == '.') continue;
            if (mant[i] != '0') {
                // Digits from the first significant one to the decimal point, negative when zeros
                // follow the point: "12" gives 2 - 0 = 2, "0.001" gives 1 - 3 = -2.
                first = static_cast<long long>(int_len) - idx;
                found = true;
                break;
            }
            ++idx;
        }
        if (e != std::string::npos) {
            std::string_view ev(clean.data() + e + 1, clean.size() - e - 1);
            bool eneg = !ev.empty() && ev[0] == '-';
            if (!ev.empty() && (ev[0] == '+' || ev[0] == '-')) ev.remove_prefix(1);
            long long ex = 0;
            for (char c : ev) {
                ex = ex * 10 + (c - '0');
                // Stops before a long exponent can overflow ex; a number this large already
                // settles the sign of the sum below.
                if (ex > 100000000) break;
            }
            magnitude = eneg ? -ex : ex;
        }
        // Only values outside the range of a double get here, so the sum is far from zero and its
        // sign decides: "1e400" gives 1 + 400 and infinity, "1e-400" gives 1 - 400 and zero.
        value = (found && first + magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
        throw fail();
    }
    return negative ? -value : value;
}

// Walks the grammar by position without converting anything. Each text that passes is also valid
// for parse_float, so bad input gives an empty result and not a ValueError.
std::optional<double> parse_decimal(std::string_view text) {
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    auto digits = [&]() {
        const size_t start = pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        return pos - start;
    };
    size_t mantissa_digits = digits();
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        mantissa_digits += digits();
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        if (digits() == 0) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    const double value = parse_float(text);
    // "1e400" fits the grammar but comes back as infinity, so it is turned into none here;
    // "1e-400" stays as zero.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::int64_t parse_int(std::string_view text) {
    auto fail = [&]() {
        return ValueError("invalid literal for int() with base 10: " + repr_string(text));
    };
    std::string_view s = strip_spaces(text, false);
    size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    std::string digits;
    size_t count = 0;
    read_digits(s, pos, digits, count);
    // "12.0" and "1e3" are refused here, since pos stops at the '.' or the 'e'.
    if (count == 0 || pos != s.size()) throw fail();
    // The minus goes in before the conversion, because -9223372036854775808 fits in 64 bits while
    // its positive counterpart does not.
    if (negative) digits.insert(digits.begin(), '-');
    std::int64_t value = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The buffer holds digits and at most one leading minus, so the range is the only thing
    // from_chars can object to.
    if (res.ec == std::errc::result_out_of_range)
        throw OverflowError("int too large to convert: " + repr_string(text));
    return value;
}

// nearbyint follows the current rounding mode, and half to even is the default one: 2.5 gives 2
// and 3.5 gives 4. Code that changes the mode changes this result.
double round_half_even(double x) { return std::nearbyint(x); }

std::int64_t trunc_to_int(double x) {
    if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
    double t = std::trunc(x);
    // The cast below is undefined outside the range of int64. The bounds are exact doubles: 2^63
    // is one too large, hence >=, while -2^63 still fits and passes.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        throw OverflowError("int too large to convert");
    return static_cast<std::int64_t>(t);
}

}  // namespace laminode
