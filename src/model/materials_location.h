// Which copy of the materials file is read (the factory copy beside the executable or the
// editable per-user copy), the per-user copy's creation and backup, and a file's revision.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"

namespace laminode {

inline constexpr std::string_view MATERIALS_FILENAME = "materials.json";
inline constexpr std::string_view APP_DIR_NAME = "Laminode";
// The largest materials file read: the factory file takes about 20 kB, so even a database
// of thousands of materials stays far below; a larger file is refused from its size.
inline constexpr ReadLimit MATERIALS_FILE_LIMIT{.max_bytes = 16'000'000,
                                                .kind = "materials file"};

// True in the installed application (a marker file beside the installed executable, or a
// build configured with LAMINODE_PACKAGED); false when run from the build tree.
bool is_frozen();
// The per-user folder: $APPDATA when set and not empty, else $XDG_DATA_HOME or
// ~/.local/share, joined with "Laminode". Nothing is created.
std::filesystem::path user_materials_dir();
std::filesystem::path user_materials_path();
// `requested` placed in each folder that may hold the factory copy, in order: the running
// executable's folder, the folder of argument 0, the delivered data folder of the tree the
// program was built from (the executable's folder again when installed).
std::vector<std::filesystem::path> _bundled_candidates(const std::filesystem::path& requested);
// The delivered data folder of the source tree the program was built from, where a run
// from the build tree finds what an installation keeps beside the executable.
std::filesystem::path development_data_folder();
// The first candidate holding "materials.json", else the bare relative name.
std::filesystem::path bundled_materials_path();
// The file the reader opens for `path`.
std::filesystem::path _resolve_resource_path(const std::filesystem::path& path);
// The file's integer "revision" (the factory copy without a path); 0 on any problem.
std::int64_t materials_revision(const std::optional<std::filesystem::path>& path = std::nullopt);

struct SeedOptions {
    bool overwrite = false;
};
struct SeedResult {
    std::filesystem::path path;
    std::string action;  // "created", "replaced" or "kept"
};
// Creates the per-user copy from the factory copy, or replaces it (keeping the previous
// content as "materials.json.bak") with overwrite. An earlier backup that differs from the
// copy being backed up is kept as "materials.json.bak.N", N the first free number. Copies
// keep permissions and file times.
// FileNotFoundError "bundled materials database not found: <path>" without a factory copy.
SeedResult seed_user_materials(const SeedOptions& options = {});

// Test seams: force the installed-application answer, or the candidate folders of the
// factory copy; std::nullopt restores the real probe.
void _override_frozen(std::optional<bool> frozen);
void _override_bundled_folders(std::optional<std::vector<std::filesystem::path>> folders);

}  // namespace laminode
