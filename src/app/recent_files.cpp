/*
 * Converts the recent-files list between its stored text, a vector of paths and menu labels.
 * Loading runs recent_texts_from_stored_text and then recent_files_from_texts, which normalises
 * and removes repeats; remember and forget edit the vector in place, and recent_files_json_text
 * writes it back. Nothing here touches the settings store itself.
 */
#include "app/recent_files.h"

#include <algorithm>
#include <set>

#include "common/file_io.h"
#include "common/json_io.h"
#include "common/json_read.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

std::string doubled_ampersands(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

// The last component, or the whole text of a path that has none.
std::string last_component_or_whole(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

}  // namespace

std::vector<std::string> recent_texts_from_stored_text(std::string_view text) {
    if (text.empty()) return {};
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // A text of blanks only has no first character to test and is returned unchanged as one path.
    if (first == std::string_view::npos || text[first] != '[') return {std::string(text)};
    Json decoded;
    try {
        decoded = parse_json(text);
    } catch (const std::exception&) {
        return {};
    }
    if (!decoded.is_array()) return {};
    std::vector<std::string> out;
    for (const Json& element : decoded)
        out.push_back(element.is_string() ? element.get<std::string>() : json_value_text(element));
    return out;
}

std::vector<fs::path> recent_files_from_texts(const std::vector<std::string>& texts,
                                              std::size_t max_entries) {
    std::vector<fs::path> out;
    std::set<std::string> seen;
    for (const std::string& text : texts) {
        // The limit counts entries kept, so empty texts and repeats do not use up places.
        if (out.size() >= max_entries) break;
        if (text.empty()) continue;
        fs::path normal = normalise_path(text);
        // insert reports false for a text already in the set, so the first and therefore newest
        // occurrence keeps its position.
        if (!seen.insert(normal.string()).second) continue;
        out.push_back(std::move(normal));
    }
    return out;
}

std::string recent_files_json_text(const std::vector<fs::path>& files, std::size_t max_entries) {
    Json array = Json::array();
    for (std::size_t i = 0; i < files.size() && i < max_entries; ++i)
        array.push_back(files[i].string());
    return dump_json(array, {.ensure_ascii = true});
}

void remember_recent_file(std::vector<fs::path>& files, const fs::path& path,
                          std::size_t max_entries) {
    fs::path normal = normalise_path(path);
    // Only the new path is normalised here; the entries are compared as they stand, so the list
    // must already hold normal forms for repeats to be found.
    std::erase_if(files, [&](const fs::path& entry) { return entry.string() == normal.string(); });
    files.insert(files.begin(), std::move(normal));
    // Cutting after the insertion drops the entries at the old end and keeps the new one, unless
    // the limit is 0.
    if (files.size() > max_entries) files.resize(max_entries);
}

bool forget_recent_file(std::vector<fs::path>& files, const fs::path& path) {
    const std::string key = normalise_path(path).string();
    return std::erase_if(files, [&](const fs::path& entry) { return entry.string() == key; }) > 0;
}

// Index 0 with "/data/r&d/a.pjson" gives "&1 a.pjson (r&&d)".
std::string recent_file_label(int index, const fs::path& path) {
    return "&" + std::to_string(index + 1) + " " +
           doubled_ampersands(last_component_or_whole(path)) + " (" +
           doubled_ampersands(last_component_or_whole(path.parent_path())) + ")";
}

bool path_is_within(const fs::path& path, const fs::path& folder) {
    const fs::path root = normalise_path(folder);
    const fs::path inner = normalise_path(path);
    // The four-iterator form stops at the end of the shorter path, so a path with fewer components
    // than the folder is compared within bounds and gives false. For "/a/structures" and
    // "/a/structures2/x" the walk stops at the third component, before the root's end, and the
    // answer is false.
    const auto [root_end, inner_at] =
        std::mismatch(root.begin(), root.end(), inner.begin(), inner.end());
    return root_end == root.end();
}

}  // namespace laminode
