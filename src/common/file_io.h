// Whole-file reads and writes with the file system's own error texts, and the replacing
// write that never leaves a half-written file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace laminode {

// FileNotFoundError, PermissionError or OSError "[Errno N] <reason>: '<path>'" for errno N.
[[noreturn]] void throw_os_error(int err, const std::filesystem::path& path);

// The bytes of a file. FileNotFoundError, PermissionError or OSError
// "[Errno N] <reason>: '<path>'" when it cannot be read (a folder included).
std::string read_file_bytes(const std::filesystem::path& path);

// Makes a write beyond the process's file-size limit fail with EFBIG, an OSError "File too
// large" like a full disk, instead of ending the process with SIGXFSZ. The entry sequence
// calls it before anything is written.
void ignore_file_size_signal();

// Replaces the file's content with `bytes`: written to a temporary file in the same folder,
// then renamed over the target, so readers see the old or the new content, never a part.
// A new file gets the usual permissions, a replaced one keeps its own; a symbolic link is
// followed. Errors as read_file_bytes; the temporary file is removed on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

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
