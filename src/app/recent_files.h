// The recent structure files as the settings store keeps them: the stored text read
// tolerantly, the list kept newest first without repeats, its stored form, and the labels
// of its menu entries. Paths are compared by the text of their normal form (normalise_path).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace laminode {

// The path texts of a stored text: a text whose first non-blank character is "[" is decoded
// as JSON and gives its array's elements (strings unchanged, other values by their printed
// form), or nothing when it is not valid JSON or not an array; any other non-empty text is one
// path; the empty text gives nothing.
std::vector<std::string> recent_texts_from_stored_text(std::string_view text);

// The list of stored path texts: empty texts skipped, each normalised, later repeats of a
// normal form dropped, at most `max_entries` entries. Existence is not tested.
std::vector<std::filesystem::path> recent_files_from_texts(const std::vector<std::string>& texts,
                                                           std::size_t max_entries);

// The stored form of the first `max_entries` entries: a one-line JSON array of their texts,
// ", " between elements, every character outside ASCII as a \u escape; "[]" when empty.
std::string recent_files_json_text(const std::vector<std::filesystem::path>& files,
                                   std::size_t max_entries);

// Puts the normal form of `path` first, removing its other entries, and cuts the list to
// `max_entries`.
void remember_recent_file(std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& path, std::size_t max_entries);
// Removes every entry equal to the normal form of `path`; true when one was removed.
bool forget_recent_file(std::vector<std::filesystem::path>& files,
                        const std::filesystem::path& path);

// The menu text of entry `index` (from 0): "&", index + 1, " ", the file name, " (", the name
// of its folder, ")"; the whole text of a path or folder that has no last component (a root)
// stands for its name; every "&" of the two names is doubled, so it shows as written and is no
// accelerator.
std::string recent_file_label(int index, const std::filesystem::path& path);

// True when the normal form of `path` is that of `folder` or lies inside it at any depth,
// compared component by component ("structures2" is not inside "structures").
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace laminode
