/*
 * Pads text with spaces to a width counted in UTF-8 code points rather than bytes.
 */
#include "common/text_align.h"

#include <algorithm>

namespace laminode {

std::size_t text_width(std::string_view s) {
    // Skips continuation bytes, whose top two bits are 10, so "cm⁻²" counts as 4 although it takes
    // 7 bytes.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string align_left(std::string_view s, std::size_t width) {
    std::string out(s);
    const std::size_t w = text_width(s);
    // Without the test, the unsigned subtraction would wrap for longer texts.
    if (w < width) out.append(width - w, ' ');
    return out;
}

std::string align_right(std::string_view s, std::size_t width) {
    const std::size_t w = text_width(s);
    std::string out(w < width ? width - w : 0, ' ');
    return out.append(s);
}

}  // namespace laminode
