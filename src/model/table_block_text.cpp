/*
 * Converts between clipboard text and a grid of field texts. Reading first reduces the line break
 * styles to one and then cuts twice with the same helper, into lines and into fields; writing
 * joins them again without escaping anything.
 */
#include "model/table_block_text.h"

#include <algorithm>

namespace laminode {
namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        // A separator at the very end leaves `start` equal to the text size, where substr still
        // gives an empty part, so "a\t" yields "a" and "".
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

TextGrid parse_table_block_text(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            unified += text[i];
        } else {
            unified += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    // Only one final break goes: "a\n\n" still reads as the two lines "a" and "".
    if (!unified.empty() && unified.back() == '\n') unified.pop_back();
    TextGrid grid;
    for (const std::string& line : split(unified, '\n')) grid.push_back(split(line, '\t'));
    return grid;
}

std::size_t table_block_width(const TextGrid& grid) {
    std::size_t width = 0;
    for (const auto& line : grid) width = std::max(width, line.size());
    return width;
}

std::string table_block_text(const TextGrid& grid) {
    std::string out;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        if (r > 0) out += '\n';
        for (std::size_t c = 0; c < grid[r].size(); ++c) {
            if (c > 0) out += '\t';
            out += grid[r][c];
        }
    }
    return out;
}

}  // namespace laminode
