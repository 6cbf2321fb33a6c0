// The number texts: float() and int() readings of any text, and the formats and shortest
// form of any double, which must read back to the value they came from.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/pyformat.h"
#include "fuzz_support.h"

using namespace laminode;

namespace {

bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void check_formats(double x, int precision) {
    if (!same_double(parse_float(repr_double(x)), x)) fuzz::broken("repr does not round-trip");
    if (std::isfinite(x) && parse_float(format_e(x, 16)) != x)
        fuzz::broken("17 significant digits do not round-trip");
    for (const std::string& text : {format_g(x, precision), format_e(x, precision),
                                    format_f(x, precision % 40)}) {
        const double back = parse_float(text);  // every format is a float() text
        if (std::isnan(x) != std::isnan(back)) fuzz::broken("a format changes NaN");
    }
    const double rounded = round_half_even(x);
    if (std::isfinite(x) && (rounded != std::trunc(rounded) || std::fabs(rounded - x) > 0.5))
        fuzz::broken("round is not to the nearest integer");
    try {
        const std::int64_t t = trunc_to_int(x);
        if (std::fabs(static_cast<double>(t)) > std::fabs(x)) fuzz::broken("int() grows the value");
    } catch (const ValueError&) {
    } catch (const OverflowError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    const int precision = size ? data[0] % 30 : 6;

    std::optional<double> real;
    try {
        real = parse_float(text);
    } catch (const ValueError&) {
    }
    if (real) check_formats(*real, precision);
    try {
        const std::int64_t whole = parse_int(text);
        // Every int() text is a float() text of the same value.
        if (!real || *real != static_cast<double>(whole))
            fuzz::broken("int() and float() disagree");
    } catch (const ValueError&) {
    } catch (const OverflowError&) {
        if (!real) fuzz::broken("an int() text too large for 64 bits is no float() text");
    }

    // The bytes themselves as a double reach every value, NaN payloads and subnormals included.
    if (size >= 8) {
        double x;
        std::memcpy(&x, data, sizeof x);
        check_formats(x, precision);
    }

    const std::string_view stripped = strip(text);
    if (stripped.size() > text.size() || text.find(stripped) == std::string_view::npos)
        fuzz::broken("strip is no part of its text");
    if (lower(text).size() != text.size()) fuzz::broken("lower changes the length");
    (void)repr_string(text);
    return 0;
}
