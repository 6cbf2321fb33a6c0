// The lines of a result window's report as "Copy Report" writes them: a labelled value, a
// text across the page, and a table, each line indented by two blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace laminode {

// "  label: value", or "  value" without a label (a text across the page).
std::string report_row_line(std::string_view label, std::string_view value);

// "  header | header" (a line feed inside a header read as a blank), then "  cell | cell"
// per row. A row shorter than the headers ends early.
std::vector<std::string> report_table_lines(const std::vector<std::string>& headers,
                                            const std::vector<std::vector<std::string>>& rows);

}  // namespace laminode
