// Widths and alignment of texts counted in characters (UTF-8 code points), as Python's
// format(text, "<26") and format(text, ">8") count them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace laminode {

std::size_t text_width(std::string_view s);
// Padded with spaces on the right (left-aligned) or on the left (right-aligned) to at least
// `width` characters; a longer text is returned whole.
std::string align_left(std::string_view s, std::size_t width);
std::string align_right(std::string_view s, std::size_t width);

}  // namespace laminode
