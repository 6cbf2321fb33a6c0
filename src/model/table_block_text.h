// The structure table's clipboard text: one line per row, fields separated by tabs, lines by
// line feeds, no final line break, no quoting. A block passes through spreadsheet programs
// and text editors and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace laminode {

// Lines of field texts, top line first; lines may differ in length.
using TextGrid = std::vector<std::vector<std::string>>;

// The block of a clipboard text: CR LF and lone CR read as line feeds, one final line feed
// dropped, split at line feeds and then at tabs. Every line holds at least one field (an empty
// line is one empty field); the empty text gives one line of one empty field.
TextGrid parse_table_block_text(std::string_view text);

// The largest number of fields in a line; 0 for no lines.
std::size_t table_block_width(const TextGrid& grid);

// Fields joined by tabs, lines by line feeds.
std::string table_block_text(const TextGrid& grid);

}  // namespace laminode
