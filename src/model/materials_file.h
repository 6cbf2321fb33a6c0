// The reader of the "laminode-materials" JSON file, with the cache that lets repeated reads
// of an unchanged file share one database.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/material_database.h"

namespace laminode {

// The file's "format" tag. Each file format's tag lives in the namespace of its module, so
// the tags of different formats never meet under one name.
namespace materials_db {
inline constexpr std::string_view FORMAT = "laminode-materials";
}  // namespace materials_db

// Reads the materials file that `path` reaches (see _resolve_resource_path). Failures: the
// file system's errors; ValueError naming the file for text that is not UTF-8 or not JSON
// and for a wrong "format"; "<name>: missing binary parameters [...]" and "<name>: unknown
// material type ..."; KeyError, TypeError, IndexError or ValueError naming the file and the
// place for other malformed members.
// The file is read on every call, but its parse is reused while the file holds the same
// bytes, so repeated solves share one immutable database.
std::shared_ptr<const MaterialDB> load_materials_database(const std::string& path);

}  // namespace laminode
