// What the fuzz targets share: the input as text, a scratch folder of the process for the
// readers that take a file, and the one way a target reports a broken promise.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace laminode::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Removed when the process ends normally; a crashing input leaves it for the post-mortem.
inline const std::filesystem::path& scratch_dir() {
    static const struct Dir {
        std::filesystem::path path;
        Dir() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "laminode-fuzz-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) std::abort();
            path = pattern;
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } dir;
    return dir.path;
}

// The input as the content of a file named `name` in the scratch folder (a plain write: the
// input is no save of the program's).
inline std::filesystem::path input_file(std::string_view text, const char* name) {
    const std::filesystem::path path = scratch_dir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) std::abort();
    return path;
}

// A property of the code under test that does not hold: the fuzzer records the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace laminode::fuzz
