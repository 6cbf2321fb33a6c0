// The structure file: the structure table's cell texts and the form's named settings as
// one JSON document ("laminode-ui-structure", version 1), written and read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/json_io.h"

namespace laminode {

// The file's "format" tag, in the namespace of its module like every file format's tag.
namespace structure_io {
inline constexpr std::string_view FORMAT = "laminode-ui-structure";
}  // namespace structure_io
inline constexpr std::int64_t STRUCTURE_VERSION = 1;
// The largest structure file read. A real structure takes a few kB and a long generated one
// a few MB; anything larger is refused from its size before it is read.
inline constexpr ReadLimit STRUCTURE_FILE_LIMIT{.max_bytes = 16'000'000, .kind = "structure file"};

// A saved structure. `form` is a JSON object kept in insertion order; its keys and values
// belong to the structure editor and pass through unchanged.
struct UIStructureDoc {
    std::vector<std::vector<std::string>> table_rows;  // top row first, cells in column order
    Json form;

    UIStructureDoc(std::vector<std::vector<std::string>> table_rows, Json form)
        : table_rows(std::move(table_rows)), form(std::move(form)) {}

    // Rows element by element, form member by member; member order does not count.
    bool operator==(const UIStructureDoc& other) const;
};

// Writes the document with an indent of 2 and ASCII escapes, replacing the file whole
// (a failure leaves any earlier file as it was). No extension is added, no folder created.
void save_structure(const std::filesystem::path& path, const UIStructureDoc& doc);
// Reads a structure file. ValueError with a user-facing message for a file that is not a
// structure file of this version; the file system's error, read_regular_file's for what is
// no regular file or too large, or the decoder's or JSON reader's ValueError with the file's
// path before its message, otherwise.
UIStructureDoc load_structure(const std::filesystem::path& path);

// The file's JSON object for a document, and the document of a parsed object.
Json ui_to_dict(const UIStructureDoc& doc);
UIStructureDoc ui_from_dict(const Json& raw);

// The checks of the rows and of the form, as the reader applies them.
std::vector<std::vector<std::string>> _ensure_list_of_str_rows(const Json& rows);
Json _ensure_form_dict(const Json& form);

}  // namespace laminode
