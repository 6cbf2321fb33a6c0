#include "common/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Closes the descriptor and removes the temporary file unless the rename took place. Its
// name is short and of fixed length, so any name the folder accepts can be written.
class TempFile {
  public:
    TempFile(const fs::path& target) : name_(target.parent_path() / ".laminode-XXXXXX") {
        std::string pattern = name_.string();
        fd_ = mkstemp(pattern.data());
        if (fd_ < 0) throw_os_error(errno, target);
        name_ = pattern;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const fs::path& name() const { return name_; }
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void keep() { kept_ = true; }

  private:
    fs::path name_;
    int fd_ = -1;
    bool kept_ = false;
};

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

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

void write_file_atomically(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    const fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : path;
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    if (replaces && S_ISDIR(existing.st_mode)) throw_os_error(EISDIR, path);

    TempFile temp(target.parent_path().empty() ? fs::path(".") / target : target);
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
    if (::fsync(temp.fd()) != 0 || temp.close() != 0) throw_os_error(errno, path);
    if (::rename(temp.name().c_str(), target.c_str()) != 0) throw_os_error(errno, path);
    temp.keep();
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
