/*
 * Decides which copy of the materials file a path reaches, and creates or replaces the per-user
 * copy. A relative path is tried as the per-user copy when the program is frozen, then as given,
 * then in the bundled folders; seeding copies the first bundled file found into the user's folder,
 * after a backup if one is being replaced. Two process-wide overrides behind one mutex can replace
 * the frozen answer and the folder list. Locations are worked out afresh on each call, so changes
 * to the environment or the disk take effect at once.
 */
#include "model/materials_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "common/pyformat.h"

namespace laminode {
namespace fs = std::filesystem;

namespace {

std::mutex& override_mutex() {
    static std::mutex m;
    return m;
}
std::optional<bool>& frozen_override() {
    static std::optional<bool> v;
    return v;
}
// An empty list differs from no value: it leaves no bundled candidates, whereas no value selects
// the real folders.
std::optional<std::vector<fs::path>>& folders_override() {
    static std::optional<std::vector<fs::path>> v;
    return v;
}

// Argument 0 of the running process, as the kernel recorded it.
std::string argument_zero() {
    // The kernel separates the arguments with NUL bytes, so reading up to the first one gives
    // argument 0. If the file cannot be opened the result is empty, which callers take as unknown.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg0;
    std::getline(in, arg0, '\0');
    return arg0;
}

// Follows symbolic links, so a program started through a link yields the folder of the real file.
// A relative name is taken from the working directory. If resolving fails, the plain absolute path
// serves instead.
fs::path resolved_folder_of(const fs::path& file) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(file, ec), ec);
    if (ec) full = fs::absolute(file, ec);
    return full.parent_path();
}

constexpr std::string_view kInstalledMarker = "laminode.installed";

// A failed check, such as one in a folder that may not be searched, counts as absent instead of
// throwing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Runs a file-system step, reporting its failure as the program's own error kinds.
template <class F>
void file_step(const fs::path& subject, F&& step) {
    try {
        step();
    } catch (const fs::filesystem_error& e) {
        throw_os_error(e.code().value(), (e.path1().empty() ? subject : e.path1()).string());
    }
}

// Content, permission bits and access and modification times of `from` onto `to`. The
// content goes to a temporary file beside `to` that then replaces it, so a failed write
// (a full disk) names `to` and leaves it as it was, never a part of the new content.
void copy_with_metadata(const fs::path& from, const fs::path& to) {
    // Read before the content, so the access time passed on is the one from before this function's
    // own read.
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) throw_os_error(errno, from);
    write_file_atomically(to, read_regular_file(from, MATERIALS_FILE_LIMIT));
    // Mode and times must follow the write, which puts a new file in place and would discard them.
    // The mask keeps the permission, set-id and sticky bits and drops the file type. If this or
    // the next step fails, the new content is already in place.
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) throw_os_error(errno, to);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_os_error(errno, to);
}

// An earlier backup may hold the only copy of the user's edits (a restore replaced them, and
// a reset now backs up the restored file): unless it holds the bytes about to replace it, it
// moves to the first free "<backup>.N", which is given back.
std::optional<fs::path> keep_earlier_backup(const fs::path& backup, const fs::path& user_copy) {
    if (!path_exists(backup) || read_regular_file(backup, MATERIALS_FILE_LIMIT) ==
                                      read_regular_file(user_copy, MATERIALS_FILE_LIMIT))
        return std::nullopt;
    // The first gap is taken: with ".1" and ".3" present the backup becomes ".2", so the numbers
    // do not tell the order of age.
    for (int n = 1;; ++n) {
        fs::path numbered = backup;
        numbered += "." + std::to_string(n);
        if (path_exists(numbered)) continue;
        file_step(backup, [&] { fs::rename(backup, numbered); });
        return numbered;
    }
}

// The current per-user copy as the backup, the earlier backup kept; when the new backup
// cannot be written, the earlier one goes back to its name.
void back_up(const fs::path& user_copy, const fs::path& backup) {
    const std::optional<fs::path> earlier = keep_earlier_backup(backup, user_copy);
    try {
        copy_with_metadata(user_copy, backup);
    } catch (...) {
        // The rename reports into ec, which is ignored, so the caller sees the error of the failed
        // copy and not one from this attempt to undo.
        std::error_code ec;
        if (earlier) fs::rename(*earlier, backup, ec);
        throw;
    }
}

}  // namespace

fs::path development_data_folder() {
    const fs::path folder = LAMINODE_SOURCE_DATA_DIR;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    return ec ? folder : resolved;
}

void _override_frozen(std::optional<bool> frozen) {
    std::lock_guard lock(override_mutex());
    frozen_override() = frozen;
}

void _override_bundled_folders(std::optional<std::vector<fs::path>> folders) {
    std::lock_guard lock(override_mutex());
    folders_override() = std::move(folders);
}

// An override wins, then a packaged build, then the marker file beside the resolved executable.
// The inner block releases the mutex before the disk is touched.
bool is_frozen() {
    {
        std::lock_guard lock(override_mutex());
        if (frozen_override()) return *frozen_override();
    }
#ifdef LAMINODE_PACKAGED
    return true;
#else
    const fs::path exe = executable_path();
    return !exe.empty() && path_exists(resolved_folder_of(exe) / kInstalledMarker);
#endif
}

// An empty variable counts as unset, and a relative XDG_DATA_HOME is skipped. Only the path is
// computed; the folder may not exist yet.
fs::path user_materials_dir() {
    if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
        return fs::path(appdata) / APP_DIR_NAME;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME");
        xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / APP_DIR_NAME;
    }
    return home_folder() / ".local" / "share" / APP_DIR_NAME;
}

fs::path user_materials_path() { return user_materials_dir() / MATERIALS_FILENAME; }

// Lists paths in order of preference without checking that they exist. An override replaces the
// whole list.
std::vector<fs::path> _bundled_candidates(const fs::path& requested) {
    {
        std::lock_guard lock(override_mutex());
        if (folders_override()) {
            std::vector<fs::path> out;
            for (const auto& folder : *folders_override()) out.push_back(folder / requested);
            return out;
        }
    }
    std::vector<fs::path> out;
    const fs::path exe = executable_path();
    if (!exe.empty()) out.push_back(resolved_folder_of(exe) / requested);
    if (const std::string arg0 = argument_zero(); !arg0.empty()) {
        out.push_back(resolved_folder_of(arg0) / requested);
    }
    // is_frozen() takes the override mutex, which is not recursive, so the block above must have
    // released it by now.
    if (is_frozen()) {
        if (!exe.empty()) out.push_back(resolved_folder_of(exe) / requested);
    } else {
        out.push_back(development_data_folder() / requested);
    }
    return out;
}

fs::path bundled_materials_path() {
    const fs::path requested{std::string(MATERIALS_FILENAME)};
    for (const auto& candidate : _bundled_candidates(requested)) {
        if (path_exists(candidate)) return candidate;
    }
    // Nothing was found: the bare file name comes back, so callers have to check for existence
    // themselves.
    return requested;
}

fs::path _resolve_resource_path(const fs::path& path) {
    const fs::path requested = expand_user(path);
    if (requested.is_absolute()) return requested;
    // Only the last component is compared, so a relative path with folders in front also reaches
    // the per-user copy.
    if (requested.filename() == MATERIALS_FILENAME && is_frozen()) {
        if (const fs::path user_copy = user_materials_path(); path_exists(user_copy))
            return user_copy;
    }
    if (path_exists(requested)) return requested;
    for (const auto& candidate : _bundled_candidates(requested)) {
        if (path_exists(candidate)) return candidate;
    }
    // Gives back the caller's own path, so the failure to open it names what was asked for.
    return requested;
}

std::int64_t materials_revision(const std::optional<fs::path>& path) {
    try {
        const std::string target = (path ? *path : bundled_materials_path()).string();
        const std::string bytes = read_regular_file(target, MATERIALS_FILE_LIMIT);
        check_utf8(bytes);
        const Json data = parse_json(bytes);
        if (!data.is_object()) return 0;
        const auto it = data.find("revision");
        if (it == data.end()) return 0;
        switch (it->type()) {
            case Json::value_t::number_integer:
                return it->get<std::int64_t>();
            case Json::value_t::number_unsigned:
                return trunc_to_int(it->get<double>());
            case Json::value_t::number_float:
                return trunc_to_int(it->get<double>());
            case Json::value_t::boolean:
                return it->get<bool>() ? 1 : 0;
            case Json::value_t::string:
                return parse_int(it->get_ref<const std::string&>());
            default:
                return 0;
        }
    } catch (const std::exception&) {
        // A missing file, malformed JSON or unreadable number gives 0, the same answer as a file
        // without a revision.
        return 0;
    }
}

SeedResult seed_user_materials(const SeedOptions& options) {
    const fs::path user_copy = user_materials_path();
    if (path_exists(user_copy) && !options.overwrite) return {user_copy, "kept"};
    const fs::path source = bundled_materials_path();
    // Checked before any folder or backup is made, so a missing source leaves the disk unchanged.
    if (!path_exists(source)) {
        throw FileNotFoundError("bundled materials database not found: " + source.string());
    }
    file_step(user_copy.parent_path(), [&] { fs::create_directories(user_copy.parent_path()); });
    std::string action = "created";
    if (path_exists(user_copy)) {
        fs::path backup = user_copy;
        // Replaces the last extension: "a.json" becomes "a.json.bak".
        backup.replace_extension(".json.bak");
        // Must succeed before the copy below; if it throws, the user's file has not been touched.
        back_up(user_copy, backup);
        action = "replaced";
    }
    copy_with_metadata(source, user_copy);
    return {user_copy, action};
}

}  // namespace laminode
