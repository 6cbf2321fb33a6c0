// Number and text forms that the program's texts and files share: the "g", "e" and "f"
// formats, the shortest round-trip form of a real ("0.5", "1e-05", "3.0"), strict parsing
// of numbers typed as text, half-to-even rounding and the quoted form of texts in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace laminode {

// format(x, ".<precision>g"): "0.0001", "1e+05", "1.235e-07", "nan", "inf", "-inf".
std::string format_g(double x, int precision = 6);
// format(x, ".<precision>e"): "1.000e+17".
std::string format_e(double x, int precision);
// format(x, ".<precision>f"): "0.50".
std::string format_f(double x, int precision);

// The shortest text that reads back as x, with ".0" on integral values in fixed notation
// and exponent notation outside 1e-4 <= |x| < 1e16: "0.1", "3.0", "1e+16", "1e-05", "nan".
std::string repr_double(double x);

// Quoted form of a text: 'abc', "it's", with backslash escapes of control characters.
std::string repr_string(std::string_view s);
// ['a', 'b'] for a list of texts.
std::string repr_strings(const std::vector<std::string>& items);

// Reads a real as float(text) does: surrounding white space (ASCII blanks and the Unicode
// spaces, not the separators U+001C-U+001F), an optional sign, digits with
// optional single underscores between them, "inf"/"infinity"/"nan" in any case; no hex.
// Out-of-range values become +-inf or 0. Throws ValueError
// "could not convert string to float: '<text>'".
double parse_float(std::string_view text);
// Reads a decimal number as the structure table and the form fields take it: an optional
// sign, digits with an optional decimal point (at least one digit), an optional exponent
// after "e" or "E"; nothing else, not even surrounding white space. No "nan", "inf", digit
// separators or decimal commas. A value beyond the range of a double gives none too, so
// every number read is finite; one too small to represent reads as zero.
std::optional<double> parse_decimal(std::string_view text);
// Reads an integer as int(text) does (base 10, white space as parse_float). Throws ValueError
// "invalid literal for int() with base 10: '<text>'", or OverflowError beyond 64 bits.
std::int64_t parse_int(std::string_view text);

// round(x): half to even.
double round_half_even(double x);
// int(x): truncation toward zero. ValueError for NaN, OverflowError for infinities and
// values beyond 64 bits.
std::int64_t trunc_to_int(double x);

// str.strip(): removes surrounding white space, the separators U+001C-U+001F and the
// Unicode spaces (UTF-8) included.
std::string_view strip(std::string_view s);
// Byte length of the white-space character of str.strip() that starts at `pos` of `s`; 0 when
// none does.
std::size_t space_length(std::string_view s, std::size_t pos);
// ASCII lower case.
std::string lower(std::string_view s);

}  // namespace laminode
