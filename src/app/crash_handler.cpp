/*
 * Formats log records and error traces, and appends the records to a log file that rotates by
 * size. Logger::log builds a record with format_log_record and hands it to its RotatingLogFile,
 * which checks the size, rotates if needed and writes, all under its own mutex. capture_stack and
 * summarize_error supply what format_trace joins into the trace text. resolve_log_file_path finds
 * a path on which a RotatingLogFile can then be opened.
 */
#include "app/crash_handler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/errors.h"
#include "common/text_align.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// The error number is passed in so that it is read right after the failing call, before other
// calls can change errno. The message looks like "[Errno 13] Permission denied:
// '/logs/laminode.log'".
[[noreturn]] void throw_os_error(int err, const fs::path& path) {
    throw OSError("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" +
                  path.string() + "'");
}

// The demangler allocates its result with malloc, hence the free, which also accepts null. A name
// it cannot decode is returned unchanged.
std::string demangle(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return out;
}

// "binary(symbol+0x1f) [0x...]" with the symbol demangled where there is one.
std::string readable_frame(const char* raw) {
    std::string frame = raw;
    const auto open = frame.find('(');
    const auto plus = frame.find('+', open == std::string::npos ? 0 : open);
    // Frames without a symbol, such as "app(+0x1f) [0x...]", have the plus right after the bracket
    // and stay as they are. "app(_Z3foov+0x1f)" becomes "app(foo()+0x1f)".
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return frame;
    const std::string symbol = frame.substr(open + 1, plus - open - 1);
    return frame.substr(0, open + 1) + demangle(symbol.c_str()) + frame.substr(plus);
}

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::INFO:
            return "INFO";
        case LogLevel::WARNING:
            return "WARNING";
        case LogLevel::ERROR:
            return "ERROR";
        case LogLevel::CRITICAL:
            return "CRITICAL";
    }
    // Reached only by a value outside the enumeration.
    return "INFO";
}

std::string format_log_record(std::chrono::system_clock::time_point time, LogLevel level,
                              std::string_view name, std::string_view message,
                              std::string_view trace) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // The part of the time beyond the whole second: 9.042 s leaves 42, which the format pads to
    // ",042".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            time - std::chrono::system_clock::from_time_t(seconds))
                            .count();
    std::tm local{};
    // The reentrant form fills the caller's own buffer; records are formatted outside any lock, so
    // threads may be here together.
    localtime_r(&seconds, &local);
    char stamp[64];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ",%03d", static_cast<int>(millis));
    std::string out = stamp;
    out.append(" [").append(level_name(level)).append("] ").append(name).append(": ");
    out.append(message);
    if (!trace.empty()) out.append("\n").append(trace);
    return out;
}

// Records at most 64 frames; the outermost calls of a deeper chain are missing.
std::vector<std::string> capture_stack(int skip) {
    void* addresses[64];
    const int count = ::backtrace(addresses, 64);
    std::vector<std::string> frames;
    char** symbols = ::backtrace_symbols(addresses, count);
    if (symbols == nullptr) return frames;
    // Index 0 is this function itself, so skip = 0 starts at the caller and skip = 1 leaves the
    // caller out too.
    for (int i = skip + 1; i < count; ++i) frames.push_back(readable_frame(symbols[i]));
    // The strings lie in the same block as the array, so this single free releases them all.
    std::free(symbols);
    return frames;
}

ErrorSummary summarize_error(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered before the rethrow.
    if (!error) return {"Exception", ""};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {std::string(error_type_name(e)), e.what()};
    } catch (...) {
        // Finds the type of a thrown object not derived from std::exception: throwing 42 gives
        // "int" with no message.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? demangle(type->name()) : "unknown exception", ""};
    }
}

std::string format_trace(const std::exception_ptr& error, const std::vector<std::string>& frames) {
    std::string out;
    if (!frames.empty()) {
        out = "Stack (most recent call first):\n";
        for (const auto& f : frames) out.append("  ").append(f).append("\n");
    }
    const ErrorSummary summary = summarize_error(error);
    out += summary.type_name;
    if (!summary.message.empty()) out.append(": ").append(summary.message);
    return out;
}

RotatingLogFile::RotatingLogFile(fs::path path, std::uintmax_t max_bytes, int backup_count)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count) {
    open();
}

RotatingLogFile::~RotatingLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RotatingLogFile::open() {
    // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the descriptor
    // out of programs the process starts. The umask narrows the 0666 permissions.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) throw_os_error(errno, path_);
}

void RotatingLogFile::rotate() {
    ::close(fd_);
    // If the reopening below throws, the destructor must not close the old number again, as it may
    // by then belong to another file.
    fd_ = -1;
    auto backup = [&](int i) { return fs::path(path_.string() + "." + std::to_string(i)); };
    std::error_code ec;
    // Runs from the highest number down so that each target is free before the move. With three
    // backups, ".2" replaces ".3", ".1" becomes ".2", and the current file then becomes ".1".
    for (int i = backup_count_ - 1; i >= 1; --i) {
        if (!fs::exists(backup(i), ec)) continue;
        fs::remove(backup(i + 1), ec);
        fs::rename(backup(i), backup(i + 1), ec);
    }
    if (backup_count_ > 0) {
        fs::remove(backup(1), ec);
        fs::rename(path_, backup(1), ec);
    }
    open();
}

void RotatingLogFile::write_record(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Text and line end are joined first so that they normally leave in one write.
    std::string line(text);
    line += '\n';
    struct stat st {};
    // A limit of 0 turns rotation off, and an empty file is not rotated, so a record larger than
    // the limit is still written. With a limit of 100 and a size of 90, an added 10 rotates and an
    // added 9 does not.
    if (max_bytes_ > 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0 &&
        static_cast<std::uintmax_t>(st.st_size) + text_width(line) >= max_bytes_)
        rotate();
    // write may take only part of the data or be interrupted by a signal; the loop carries on with
    // what remains.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path_);
        }
        done += static_cast<std::size_t>(n);
    }
}

bool Logger::has_handler() const {
    std::lock_guard lock(mutex_);
    return handler_ != nullptr;
}

void Logger::set_handler(std::unique_ptr<RotatingLogFile> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void Logger::log(LogLevel level, std::string_view message, std::string_view trace) {
    // The shared pointer keeps the file alive while the record is written outside this lock, even
    // if set_handler replaces it meanwhile.
    std::shared_ptr<RotatingLogFile> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler)
        handler->write_record(
            format_log_record(std::chrono::system_clock::now(), level, name_, message, trace));
}

fs::path resolve_log_file_path(const std::vector<fs::path>& candidates, const fs::path& temp_dir) {
    for (const auto& dir : candidates) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) continue;
        const fs::path file = dir / "laminode.log";
        // Actually opening the file tests the permissions for certain. It leaves an empty log file
        // where there was none.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        ::close(fd);
        return file;
    }
    return temp_dir / "laminode.log";
}

}  // namespace laminode
