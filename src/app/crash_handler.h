// The window-free half of the error report: the one logger and its size-rotated UTF-8 log
// file, the record format, the trace text of an error and the choice of the log folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace laminode {

inline constexpr std::string_view LOG_NAME = "laminode";
inline constexpr std::uintmax_t LOG_MAX_BYTES = 524288;  // 512 KiB
inline constexpr int LOG_BACKUP_COUNT = 3;

enum class LogLevel { INFO, WARNING, ERROR, CRITICAL };

// "INFO", "WARNING", "ERROR", "CRITICAL".
std::string_view level_name(LogLevel level);

// "2026-03-01 14:05:09,042 [CRITICAL] laminode: message" in local time, followed by the
// trace on the next lines when there is one; no final line end.
std::string format_log_record(std::chrono::system_clock::time_point time, LogLevel level,
                              std::string_view name, std::string_view message,
                              std::string_view trace = {});

// The call chain captured here (most recent call first), as far as the platform gives it.
std::vector<std::string> capture_stack(int skip = 0);

// The type name and the message of an error of any kind.
struct ErrorSummary {
    std::string type_name;
    std::string message;
};
ErrorSummary summarize_error(const std::exception_ptr& error);

// The trace text of an error: the captured call chain, then "<type name>: <message>" (the
// bare type name for an error without message). No final line end.
std::string format_trace(const std::exception_ptr& error, const std::vector<std::string>& frames);

// A log file opened for appending at once and kept open; before a record would bring a
// non-empty file to `max_bytes` or more, the file moves to ".1" (older backups move up, the
// oldest beyond `backup_count` is deleted) and a fresh file is opened. Records from any
// thread are written whole, one at a time, and flushed. OSError when it cannot be opened.
class RotatingLogFile {
  public:
    explicit RotatingLogFile(std::filesystem::path path, std::uintmax_t max_bytes = LOG_MAX_BYTES,
                             int backup_count = LOG_BACKUP_COUNT);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Writes one record's text followed by a line end.
    void write_record(std::string_view text);
    const std::filesystem::path& path() const { return path_; }

  private:
    void open();
    void rotate();

    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    int backup_count_;
    int fd_ = -1;
    std::mutex mutex_;
};

// A named logger at the information threshold writing to its one file handler, nowhere
// else. Without a handler records are dropped.
class Logger {
  public:
    explicit Logger(std::string name) : name_(std::move(name)) {}

    bool has_handler() const;
    void set_handler(std::unique_ptr<RotatingLogFile> handler);
    void log(LogLevel level, std::string_view message, std::string_view trace = {});
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::shared_ptr<RotatingLogFile> handler_;
    mutable std::mutex mutex_;
};

// The first candidate folder in which "laminode.log" can be created (with its missing
// parents) and opened for appending; "laminode.log" in `temp_dir` itself, unprobed, when
// none can. The probe never shortens an existing file.
std::filesystem::path resolve_log_file_path(const std::vector<std::filesystem::path>& candidates,
                                            const std::filesystem::path& temp_dir);

}  // namespace laminode
