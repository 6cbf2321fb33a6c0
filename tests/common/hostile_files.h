// Files that a reader must refuse without reading them: a large sparse file, a named pipe
// and a link to an endless device, made in a test's own folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace laminode {

struct HostileFile {
    const char* name;
    std::filesystem::path path;
    std::string message_start;  // how the refusal begins
};

// In `dir`: a 2 GB sparse file (no blocks written), a FIFO and a link to /dev/zero, named
// `stem` with their kind appended.
inline std::vector<HostileFile> make_hostile_files(const std::filesystem::path& dir,
                                                   const std::string& stem) {
    const std::filesystem::path huge = dir / (stem + "-huge.json");
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const int rc = ::ftruncate(fd, 2'000'000'000);
        ::close(fd);
    }
    const std::filesystem::path pipe = dir / (stem + "-pipe.json");
    ::mkfifo(pipe.c_str(), 0644);
    const std::filesystem::path zero = dir / (stem + "-zero.json");
    std::error_code ec;
    std::filesystem::create_symlink("/dev/zero", zero, ec);
    return {{"2 GB sparse file", huge, "File too large (2 GB, at most 16 MB"},
            {"named pipe", pipe, "Not a regular file (a named pipe)"},
            {"link to /dev/zero", zero, "Not a regular file (a character device)"}};
}

// The message `read` ends with. A reader that blocks on the pipe is released after ten
// seconds by opening the pipe for writing, so a faulty reader fails the test instead of
// hanging it; that outcome reads "blocked".
inline std::string refusal_of(const HostileFile& file, const std::function<void()>& read) {
    auto outcome = std::async(std::launch::async, [&]() -> std::string {
        try {
            read();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "read without an error";
    });
    if (outcome.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return outcome.get();
    ::close(::open(file.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    outcome.wait();
    return "blocked";
}

}  // namespace laminode
