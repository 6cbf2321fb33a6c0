#include "common/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>

#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {

namespace fs = std::filesystem;

void throw_os_error(int err, const fs::path& path) {
    const std::string message = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " +
                                repr_string(path.string());
    if (err == ENOENT) throw FileNotFoundError(message);
    if (err == EACCES || err == EPERM) throw PermissionError(message);
    throw OSError(message);
}

namespace {

constexpr std::string_view kTempPrefix = ".laminode-";
constexpr std::size_t kTempSuffixLength = 6;
// Links followed at most on the way to the written file, as the kernel's own limit.
constexpr int kMaxLinks = 40;

std::string_view kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither file nor folder";
}

[[noreturn]] void throw_not_regular(mode_t mode, const fs::path& path) {
    if (S_ISDIR(mode)) throw_os_error(EISDIR, path);
    throw OSError("Not a regular file (" + std::string(kind_of(mode)) +
                  "): " + repr_string(path.string()));
}

[[noreturn]] void throw_too_large(std::uint64_t bytes, bool grew, const ReadLimit& limit,
                                  const fs::path& path) {
    std::string size = size_text(bytes), most = size_text(limit.max_bytes);
    // Sizes that round alike are told in bytes, or the message would contradict itself.
    if (size == most) {
        size = std::to_string(bytes) + " bytes";
        most = std::to_string(limit.max_bytes) + " bytes";
    }
    throw OSError("File too large (" + std::string(grew ? "over " : "") + size + ", at most " +
                  most + " for a " + std::string(limit.kind) + "): " + repr_string(path.string()));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The file that `path` names once the links of its last part are followed; a dangling link
// gives the path it points at, which the write then creates. A relative target counts from
// the link's own folder.
fs::path follow_links(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) throw_os_error(ec.value(), path);
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    throw_os_error(ELOOP, path);
}

std::string random_temp_name() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string name(kTempPrefix);
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kChars[pick(source)];
    return name;
}

// The temporary file of one write. Unnamed (O_TMPFILE) where the file system has them, so a
// crash leaves nothing; otherwise named and removed unless it became the target. Either way
// it is locked while its writer lives, which tells the clean-up of stale files to keep it.
// Its name is short and of fixed length, so any name the folder accepts can be written.
class TempFile {
  public:
    TempFile(const fs::path& folder, const fs::path& target_for_errors, bool unnamed)
        : folder_(folder), target_for_errors_(target_for_errors) {
        if (unnamed) open_unnamed();
        if (fd_ < 0) open_named();
        // A fresh file nobody else has opened: the lock cannot be refused.
        ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }

    // Gives the written content the name `target`, replacing a file there.
    void publish(const fs::path& target, bool target_exists) {
        if (name_.empty()) {
            // A new file takes its name at once; an existing one is replaced by a rename,
            // so the content first gets a temporary name of its own.
            if (!target_exists) {
                if (link_to(target) == 0) {
                    close_after_link();
                    return;
                }
                if (errno != EEXIST) throw_os_error(errno, target_for_errors_);
            }
            for (;;) {
                const fs::path name = folder_ / random_temp_name();
                if (link_to(name) == 0) {
                    name_ = name;
                    break;
                }
                if (errno != EEXIST) throw_os_error(errno, target_for_errors_);
            }
            close_after_link();
        } else {
            const int rc = ::close(fd_);
            fd_ = -1;
            if (rc != 0) throw_os_error(errno, target_for_errors_);
        }
        if (::rename(name_.c_str(), target.c_str()) != 0)
            throw_os_error(errno, target_for_errors_);
        name_.clear();
    }

  private:
    void open_unnamed() {
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            proc_name_ = "/proc/self/fd/" + std::to_string(fd_);
            // Without /proc the content could not be given a name.
            if (::access(proc_name_.c_str(), F_OK) == 0) return;
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // File systems and kernels without unnamed files answer with one of these.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return;
        throw_os_error(errno, target_for_errors_);
    }

    void open_named() {
        std::string pattern = (folder_ / (std::string(kTempPrefix) + "XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) throw_os_error(errno, target_for_errors_);
        name_ = pattern;
    }

    int link_to(const fs::path& name) const {
        return ::linkat(AT_FDCWD, proc_name_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    }

    // The content is on disk already (fsync), so closing cannot lose any of it.
    void close_after_link() {
        ::close(fd_);
        fd_ = -1;
    }

    fs::path folder_;
    fs::path target_for_errors_;
    std::string proc_name_;
    fs::path name_;  // a named file not yet renamed onto the target
    int fd_ = -1;
};

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded to three digits first, so 999 999 bytes read "1 MB", not "1e+03 kB".
    while (std::stod(format_g(value, 3)) >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    return format_g(value, 3) + " " + units[unit];
}

std::string read_file_bytes(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_os_error(errno, path);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw_os_error(err, path);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string read_regular_file(const fs::path& path, const ReadLimit& limit) {
    // The kind and size are judged before opening: opening a pipe or a device can block or
    // act on the device.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw_os_error(errno, path);
    if (!S_ISREG(st.st_mode)) throw_not_regular(st.st_mode, path);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > limit.max_bytes) throw_too_large(size, false, limit, path);

    // Non-blocking, in case the name was replaced by a pipe since.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) throw_os_error(errno, path);
    if (::fstat(fd.get(), &st) != 0) throw_os_error(errno, path);
    if (!S_ISREG(st.st_mode)) throw_not_regular(st.st_mode, path);

    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(st.st_size), limit.max_bytes)));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // A file that grows while it is read is bounded all the same.
        if (out.size() > limit.max_bytes) throw_too_large(limit.max_bytes, true, limit, path);
    }
    return out;
}

void write_file_atomically(const fs::path& path, std::string_view bytes,
                           const AtomicWriteOptions& options) {
    const fs::path target = follow_links(path);
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    if (replaces) {
        if (!S_ISREG(existing.st_mode)) throw_not_regular(existing.st_mode, path);
        // The rename would replace a file the user may not write, as long as the folder is
        // writable; the file's own mode is the user's word.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            throw_os_error(errno, path);
    }

    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    TempFile temp(folder, path, options.unnamed_temporary);
    if (replaces) {
        // Only the owner's own groups or a privileged user may keep the owner: a best effort,
        // before the mode, which a change of owner may clear.
        [[maybe_unused]] const int kept = ::fchown(temp.fd(), existing.st_uid, existing.st_gid);
    }
    const mode_t mode = replaces ? (existing.st_mode & 07777) : new_file_mode();
    if (::fchmod(temp.fd(), mode) != 0) throw_os_error(errno, path);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd()) != 0) throw_os_error(errno, path);
    if (options.before_publish) options.before_publish();
    temp.publish(target, replaces);
}

bool is_temporary_file_name(std::string_view name) {
    return name.size() == kTempPrefix.size() + kTempSuffixLength && name.starts_with(kTempPrefix);
}

std::size_t remove_stale_temporaries(const fs::path& folder) {
    // A writer locks its file at once after creating it; the age covers that instant.
    constexpr auto kMinAge = std::chrono::minutes(1);
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!is_temporary_file_name(entry.filename().string())) continue;
        const Descriptor fd(::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW |
                                                      O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        if (std::chrono::system_clock::now() - modified < kMinAge) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlink(entry.c_str()) == 0) ++removed;
    }
    return removed;
}

fs::path executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return fs::path();
}

fs::path expand_user(const fs::path& p) {
    const std::string s = p.string();
    if (s.empty() || s[0] != '~') return p;
    const auto slash = s.find('/');
    const std::string user =
        s.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    fs::path base;
    if (user.empty()) {
        base = home_folder();
    } else if (const passwd* pw = ::getpwnam(user.c_str()); pw != nullptr && pw->pw_dir) {
        base = pw->pw_dir;
    } else {
        return p;
    }
    return slash == std::string::npos ? base : base / s.substr(slash + 1);
}

fs::path normalise_path(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(expand_user(path), ec);
    if (ec) full = expand_user(path);
    fs::path resolved = fs::weakly_canonical(full, ec);
    // A file met as a folder part (ENOTDIR) stops the resolution; the lexical form remains.
    if (ec) resolved = full.lexically_normal();
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

}  // namespace laminode
