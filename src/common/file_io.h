// Whole-file reads and writes with the file system's own error texts, and the replacing
// write that never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace laminode {

// FileNotFoundError, PermissionError or OSError "[Errno N] <reason>: '<path>'" for errno N.
[[noreturn]] void throw_os_error(int err, const std::filesystem::path& path);

// The bytes of a file. FileNotFoundError, PermissionError or OSError
// "[Errno N] <reason>: '<path>'" when it cannot be read (a folder included).
std::string read_file_bytes(const std::filesystem::path& path);

// The bytes of a regular file (a link is followed) of at most `max_bytes`. A folder is
// refused as read_file_bytes does; a named pipe, device or socket with OSError
// "Not a regular file (a named pipe): '<path>'", before anything is read, so nothing can
// block or read without end; a larger file with OSError "File too large (2.1 GB, at most
// 16 MB for a <kind>): '<path>'", from its size alone.
struct ReadLimit {
    std::uint64_t max_bytes;
    std::string_view kind;  // what the file is to the user: "structure file"
};
std::string read_regular_file(const std::filesystem::path& path, const ReadLimit& limit);

// "2.1 GB", "16 MB", "512 bytes": a size for a message, in decimal units.
std::string size_text(std::uint64_t bytes);

// Makes a write beyond the process's file-size limit fail with EFBIG, an OSError "File too
// large" like a full disk, instead of ending the process with SIGXFSZ. The entry sequence
// calls it before anything is written.
void ignore_file_size_signal();

// Replaces the file's content with `bytes`: written to a temporary file in the same folder,
// then put in place by one rename, so readers see the old or the new content, never a part.
// On Linux the temporary file has no name until its content is on disk (O_TMPFILE), so a
// crash leaves nothing behind; where the file system cannot do that, it is a hidden named
// file ".laminode-XXXXXX" that a crash may leave (see remove_stale_temporaries).
// A new file gets the usual permissions, a replaced one keeps its own and, where the user
// may, its owner. A symbolic link is followed, also when it dangles: the file it names is
// written and the link stays. A file the user may not write is refused with the system's
// reason (PermissionError "[Errno 13] Permission denied: '<path>'"), as is anything that is
// not a regular file. Other errors as read_file_bytes; the temporary file goes on failure.
struct AtomicWriteOptions {
    // Off: the named temporary file, as on file systems without unnamed ones.
    bool unnamed_temporary = true;
    // Called once the content is on disk, before it gets a name in the folder.
    std::function<void()> before_publish;
};
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           const AtomicWriteOptions& options = {});

// The name of a temporary file of write_file_atomically: ".laminode-" and six characters.
bool is_temporary_file_name(std::string_view name);
// Removes from `folder` the temporary files of writers that ended without finishing: those
// no live writer holds (each writer locks its file) that are over a minute old. Links and
// folders are never touched. Returns how many went; a folder that cannot be read gives 0.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// The running executable's path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path executable_path();
// $HOME when set and not empty, else the user database's home folder; empty when neither.
std::filesystem::path home_folder();
// A leading "~" (this user) or "~name" (that user) replaced by the home folder; any other
// path, or an unknown user, unchanged.
std::filesystem::path expand_user(const std::filesystem::path& path);
// The one form in which paths are compared: expand_user, made absolute against the working
// folder, links and "." and ".." resolved as far as the path exists, the rest appended in
// lexically normal form, no trailing separator. Never fails; the path need not exist.
std::filesystem::path normalise_path(const std::filesystem::path& path);

}  // namespace laminode
