// Runs a piece of a test in a child process as a user without privileges, so that checks of
// file modes see what a user would meet: root (as CI runs) ignores them. As root the child
// becomes "nobody"; any other user stays itself, which the modes already bind.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace laminode {

struct UserIds {
    uid_t uid;
    gid_t gid;
};

// The user the child runs as.
inline UserIds unprivileged_ids() {
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    // Without that user the child cannot drop its privileges and reports so.
    if (nobody == nullptr) return {0, 0};
    return {nobody->pw_uid, nobody->pw_gid};
}

// A scratch folder the child's user can reach, removed with everything in it at the end of
// the test. As root it lies in /tmp itself: the tests' own temporary folder may be one that
// only root can enter.
class UnprivilegedDir {
  public:
    UnprivilegedDir() {
        const std::filesystem::path base =
            ::geteuid() == 0 ? std::filesystem::path("/tmp")
                             : std::filesystem::temp_directory_path();
        std::string pattern = (base / "laminode-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_exec,
                                     ec);
    }
    ~UnprivilegedDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    UnprivilegedDir(const UnprivilegedDir&) = delete;
    UnprivilegedDir& operator=(const UnprivilegedDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Gives `path` to the child's user (a no-op unless the tests run as root).
inline void give_to_unprivileged(const std::filesystem::path& path) {
    const UserIds ids = unprivileged_ids();
    if (::geteuid() == 0) [[maybe_unused]] const int rc = ::lchown(path.c_str(), ids.uid, ids.gid);
}

// The text `body` returns in the child, or what stopped it: "exception: <what>",
// "cannot drop privileges" or "child ended abnormally".
inline std::string run_unprivileged(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string text;
        const UserIds ids = unprivileged_ids();
        if (::geteuid() == 0 && (ids.uid == 0 || ::setgroups(0, nullptr) != 0 ||
                                 ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)) {
            text = "cannot drop privileges";
        } else {
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("exception: ") + e.what();
            }
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended abnormally";
    return text;
}

}  // namespace laminode
