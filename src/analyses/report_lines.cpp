/*
 * Formats report entries as indented text lines, with labelled values put together directly and
 * table rows joined cell by cell.
 */
#include "analyses/report_lines.h"

#include <algorithm>

namespace laminode {
namespace {

template <class Cells>
std::string joined_line(const Cells& cells) {
    // Without cells the line is just the indent.
    std::string line = "  ";
    bool first = true;
    for (const auto& cell : cells) {
        if (!first) line += " | ";
        line += cell;
        first = false;
    }
    return line;
}

}  // namespace

std::string report_row_line(std::string_view label, std::string_view value) {
    if (label.empty()) return "  " + std::string(value);
    return "  " + std::string(label) + ": " + std::string(value);
}

std::vector<std::string> report_table_lines(const std::vector<std::string>& headers,
                                            const std::vector<std::vector<std::string>>& rows) {
    // Copied because the line feeds are replaced in place. Cells are not treated this way, so a
    // line feed in one would split its row.
    std::vector<std::string> header = headers;
    for (std::string& h : header) std::replace(h.begin(), h.end(), '\n', ' ');
    std::vector<std::string> lines{joined_line(header)};
    for (const auto& row : rows) lines.push_back(joined_line(row));
    return lines;
}

}  // namespace laminode
