/*
 * Checks saving, reading and path handling against a real file system, since the promises tested
 * concern what is left on disk. Saves must replace a file whole or leave it as it was, even when
 * the write fails or the process is killed, and must respect links, permissions and owners. The
 * clean-up of leftover temporaries must spare those still in use. Reads must refuse what is too
 * large or no regular file. Most tests work in a folder of their own and compare its full listing
 * afterwards, so a stray temporary file shows up.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_limit.h"
#include "common/hostile_files.h"
#include "common/test_dirs.h"
#include "common/unprivileged.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// Counts hidden names too, so a leftover temporary, whose name starts with a dot, is noticed.
std::size_t entries_in(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// Sorted, because a directory is listed in no particular order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the modification time `age` into the past, as a file left by an earlier run has.
void age_file(const fs::path& path, std::chrono::seconds age) {
    // The access time stays as it is. The call below does not follow links, so ageing a link
    // leaves the file it points to alone.
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                               {.tv_sec = ::time(nullptr) - age.count(), .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The message of the error `f` throws, or "no error".
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Returned as ordinary text, so a missing error fails the comparison and shows up in the
    // test's output.
    return "no error";
}

// Saves in a child process that the writer's hook ends the moment the content is on disk,
// as a kill -9 during a save would; true when the child died that way.
bool save_killed_before_publish(const fs::path& target, bool unnamed) {
    // The kill has to hit a separate process, since SIGKILL cannot be caught and would end the
    // test run itself.
    const pid_t pid = ::fork();
    if (pid == 0) {
        write_file_atomically(target, std::string(1 << 20, 'n'),
                              {.unnamed_temporary = unnamed,
                               .before_publish = [] { ::raise(SIGKILL); }});
        ::_exit(0);
    }
    // If the hook never ran, the child would reach _exit(0), and the check below would give false.
    // _exit also keeps the child from running the parent's exit handlers.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "a.txt";
    write_file_atomically(target, "first version, rather long");
    // The second content is shorter than the first, so overwriting in place without truncating
    // would leave a tail of the old text.
    write_file_atomically(target, "second");
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFileAtomically, FailedWriteKeepsTheEarlierFile) {
    TempDir dir;
    const fs::path target = dir.path() / "a.txt";
    write_file(target, "precious earlier content");
    {
        // The 64 bytes go beyond the limit of 8, so the write fails partway. The earlier file was
        // written before the limit was set.
        FileSizeLimit limit(8);
        EXPECT_THROW(write_file_atomically(target, std::string(64, 'x')), OSError);
    }
    EXPECT_EQ(read_file(target), "precious earlier content");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFileAtomically, EveryNameTheFolderTakesCanBeWritten) {
    TempDir dir;
    // The limit depends on the file system, so it is asked for rather than assumed. At the longest
    // length, a temporary name made by adding to the target's name would no longer fit.
    const auto longest = static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
    for (const std::size_t length : {std::size_t{1}, std::size_t{248}, longest}) {
        SCOPED_TRACE(length);
        const fs::path target = dir.path() / std::string(length, 'n');
        write_file_atomically(target, "first");
        write_file_atomically(target, "second");
        EXPECT_EQ(read_file(target), "second");
        // Once the target is gone the folder must be empty, which shows that neither save left a
        // second name.
        fs::remove(target);
        EXPECT_EQ(entries_in(dir.path()), 0u);
    }
}

TEST(WriteFileAtomically, KeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    const fs::path target = dir.path() / "a.txt";
    write_file(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir.path() / "link.txt";
    fs::create_symlink(target, link);
    // The save goes through the link. A rename onto the link's own path would turn it into a
    // regular file and leave the target old.
    write_file_atomically(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteFileAtomically, KilledSaveLeavesTheOldFileAndNoName) {
    TempDir dir;
    const fs::path target = dir.path() / "stack.pjson";
    write_file(target, "old");
    // An unnamed temporary has no directory entry, so the kernel frees it when the killed
    // process's descriptors close, and nothing needs cleaning up.
    ASSERT_TRUE(save_killed_before_publish(target, true));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"stack.pjson"});
    EXPECT_EQ(read_file(target), "old");
}

TEST(WriteFileAtomically, NamedTemporaryOfAKilledSaveGoesOnceStale) {
    TempDir dir;
    const fs::path target = dir.path() / "materials.json";
    write_file(target, "old");
    ASSERT_TRUE(save_killed_before_publish(target, false));
    std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // The leftover sorts first, as its name starts with a dot, which comes before the "m" of
    // materials.json.
    const fs::path left = dir.path() / names[0];
    EXPECT_TRUE(is_temporary_file_name(names[0])) << names[0];

    // A writer may have made it a moment ago; a minute on, its writer has gone.
    EXPECT_EQ(remove_stale_temporaries(dir.path()), 0u);
    // Two minutes is past the one-minute grace, so the same file that was just spared now goes.
    age_file(left, std::chrono::seconds(120));
    EXPECT_EQ(remove_stale_temporaries(dir.path()), 1u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"materials.json"});
    EXPECT_EQ(read_file(target), "old");
}

TEST(WriteFileAtomically, TemporaryOfALiveWriterIsKept) {
    TempDir dir;
    const fs::path target = dir.path() / "materials.json";
    // The child writes a byte here once its hook runs, so the parent does not look at the folder
    // before the temporary file exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        write_file_atomically(target, "new", {.unnamed_temporary = false, .before_publish = [&] {
                                                  [[maybe_unused]] auto n = ::write(ready[1], "r", 1);
                                                  ::pause();
                                              }});
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The target has not been published yet, so the only name in the folder is the child's
    // temporary.
    std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    // At an hour old, the file is no longer protected by its age; only its living writer can keep
    // it.
    age_file(dir.path() / names[0], std::chrono::seconds(3600));
    EXPECT_EQ(remove_stale_temporaries(dir.path()), 0u);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been reaped by now, so its open files and locks are gone. The file is still an
    // hour old and goes at once.
    EXPECT_EQ(remove_stale_temporaries(dir.path()), 1u);
    EXPECT_EQ(entries_in(dir.path()), 0u);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(RemoveStaleTemporaries, TouchesOnlyOldUnlockedFilesOfItsOwnName) {
    TempDir dir;
    const fs::path d = dir.path();
    // A name of ours is ".laminode-" and six characters. The fresh, locked, folder and link
    // entries all fit that pattern, so each must be spared for a reason other than its name.
    write_file(d / ".laminode-aB3xY9", "stale");
    write_file(d / ".laminode-fresh1", "a writer's, a moment old");
    write_file(d / ".laminode-locked", "a writer's, locked");
    write_file(d / ".laminode-long1234", "not our name");
    write_file(d / ".laminode-ab", "not our name");
    write_file(d / "notes.txt", "the user's");
    fs::create_directory(d / ".laminode-folder");
    fs::create_symlink(d / "notes.txt", d / ".laminode-linkto");
    // The fresh1 file is left out on purpose: its recent time is what must protect it.
    for (const char* name : {".laminode-aB3xY9", ".laminode-locked", ".laminode-long1234",
                             ".laminode-ab", "notes.txt", ".laminode-folder", ".laminode-linkto"})
        age_file(d / name, std::chrono::seconds(7200));
    // The lock belongs to this open file description, so it also conflicts with a lock tried
    // through another open() in the same process.
    const int held = ::open((d / ".laminode-locked").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(remove_stale_temporaries(d), 1u);
    EXPECT_EQ(names_in(d), (std::vector<std::string>{".laminode-ab", ".laminode-folder",
                                                     ".laminode-fresh1", ".laminode-linkto",
                                                     ".laminode-locked", ".laminode-long1234",
                                                     "notes.txt"}));
    EXPECT_EQ(read_file(d / "notes.txt"), "the user's");
    ::close(held);
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(remove_stale_temporaries(d / "missing"), 0u);
}

TEST(WriteFileAtomically, FollowsEveryKindOfLinkAndKeepsIt) {
    TempDir dir;
    const fs::path d = fs::canonical(dir.path());
    fs::create_directory(d / "sub");
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link -> what it holds
        fs::path saved_as;
        fs::path written;
        bool target_existed;
    };
    const Case cases[] = {
        {"absolute", {{d / "abs.pjson", d / "sub" / "a.pjson"}}, d / "abs.pjson",
         d / "sub" / "a.pjson", true},
        {"relative to the link's folder", {{d / "rel.pjson", "sub/b.pjson"}}, d / "rel.pjson",
         d / "sub" / "b.pjson", true},
        {"a link to a link", {{d / "outer.pjson", "inner.pjson"}, {d / "inner.pjson", "sub/c.pjson"}},
         d / "outer.pjson", d / "sub" / "c.pjson", true},
        {"dangling", {{d / "dangling.pjson", "sub/new.pjson"}}, d / "dangling.pjson",
         d / "sub" / "new.pjson", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target_existed) write_file(c.written, "old");
        // Links may be made before what they point to exists, so outer.pjson can come before
        // inner.pjson, and the dangling case needs no file at all.
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        write_file_atomically(c.saved_as, "new");
        EXPECT_EQ(read_file(c.written), "new");
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            // The stored text must be unchanged too: a relative link must not come back as an
            // absolute one.
            EXPECT_EQ(fs::read_symlink(link), to);
        }
    }
    EXPECT_EQ(names_in(d / "sub"),
              (std::vector<std::string>{"a.pjson", "b.pjson", "c.pjson", "new.pjson"}));

    fs::create_symlink("loop2", d / "loop1");
    fs::create_symlink("loop1", d / "loop2");
    // Error 40 is ELOOP on Linux. Finding the text at position 0 makes this a test of the
    // message's start.
    EXPECT_EQ(error_of([&] { write_file_atomically(d / "loop1", "x"); }).rfind("[Errno 40]", 0),
              0u);
}

TEST(WriteFileAtomically, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, dir.path() / "to-pipe.pjson");
    for (const fs::path& given : {fifo, dir.path() / "to-pipe.pjson"}) {
        SCOPED_TRACE(given);
        // Opening a pipe for writing blocks until a reader comes, so the refusal must come before
        // such an open. The message names the path as given, not the link's destination.
        EXPECT_EQ(error_of([&] { write_file_atomically(given, "x"); }),
                  "Not a regular file (a named pipe): '" + given.string() + "'");
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    }
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

// Root ignores file modes, so each save runs as a user without privileges.
TEST(WriteFileAtomically, RespectsWhatTheUserMayNotWrite) {
    const UnprivilegedDir dir;
    const fs::path own = dir.path() / "own";  // the user's folder
    fs::create_directory(own);
    give_to_unprivileged(own);
    const fs::path locked = dir.path() / "locked";  // a folder the user may not write
    fs::create_directory(locked);
    // Mode 0511 lets the user pass through the folder but not add names, so the save fails on
    // creating the file, not on finding the folder.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                                fs::perms::others_exec);

    struct Case {
        const char* name;
        fs::path file;
        fs::perms mode;  // of an existing file owned by the user
        std::string want;
    };
    const auto denied = [](const fs::path& p) {
        return "[Errno 13] Permission denied: '" + p.string() + "'";
    };
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // In the read-only case the folder would allow a rename over the file, so the file's own mode
    // has to be respected separately.
    const Case cases[] = {
        {"read-only file in a writable folder", own / "ro.pjson", read_only, denied(own / "ro.pjson")},
        {"writable file", own / "rw.pjson", read_only | fs::perms::owner_write, "saved"},
        {"new file in a folder the user may not write", locked / "new.pjson", fs::perms::none,
         denied(locked / "new.pjson")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mode of none marks a case without an earlier file, so there is nothing to prepare or
        // compare.
        if (c.mode != fs::perms::none) {
            write_file(c.file, "old");
            fs::permissions(c.file, c.mode);
            give_to_unprivileged(c.file);
        }
        const std::string got = run_unprivileged([&] {
            write_file_atomically(c.file, "new");
            return std::string("saved");
        });
        // An error thrown inside the unprivileged run comes back as text with "exception: " in
        // front.
        EXPECT_EQ(got, c.want == "saved" ? c.want : "exception: " + c.want);
        if (c.mode != fs::perms::none) {
            EXPECT_EQ(read_file(c.file), c.want == "saved" ? "new" : "old");
            EXPECT_EQ(fs::status(c.file).permissions() & fs::perms::all, c.mode);
        }
    }
    EXPECT_EQ(names_in(own), (std::vector<std::string>{"ro.pjson", "rw.pjson"}));
    EXPECT_EQ(entries_in(locked), 0u);
}

TEST(WriteFileAtomically, KeepsTheOwnerOfAReplacedFile) {
    TempDir dir;
    const fs::path target = dir.path() / "shared.pjson";
    write_file(target, "old");
    // A newly created file belongs to the process that makes it, so replacing the target with one
    // would change its owner unless the writer passes the old owner on.
    give_to_unprivileged(target);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    write_file_atomically(target, "new");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_file(target), "new");
}

TEST(ReadRegularFile, RefusesWhatCouldBlockOrNeverEnd) {
    TempDir dir;
    const fs::path d = dir.path();
    // The limit is inclusive: 1000 bytes are read, 1001 are refused.
    const ReadLimit limit{.max_bytes = 1000, .kind = "test file"};
    write_file(d / "small.txt", "content");
    write_file(d / "full.txt", std::string(1000, 'x'));
    write_file(d / "over.txt", std::string(1001, 'x'));
    {
        // Sparse: no blocks are written, so the size costs nothing.
        const int fd = ::open((d / "huge.txt").c_str(), O_CREAT | O_WRONLY, 0644);
        // 2^31 bytes, which the message gives as 2.15 GB in decimal units.
        ASSERT_EQ(::ftruncate(fd, 2'147'483'648), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
    // The device behind this link never reaches an end of file, so judging by the name or reading
    // to the end would not do.
    fs::create_symlink("/dev/zero", d / "zero.json");
    fs::create_symlink(d / "gone", d / "dangling");
    const auto quoted = [&](const char* name) { return ": '" + (d / name).string() + "'"; };

    struct Case {
        const char* name;
        std::string want;  // the bytes, or the error message
    };
    const Case cases[] = {
        {"small.txt", "content"},
        {"full.txt", std::string(1000, 'x')},
        {"over.txt", "File too large (1001 bytes, at most 1000 bytes for a test file)" + quoted("over.txt")},
        {"huge.txt", "File too large (2.15 GB, at most 1 kB for a test file)" + quoted("huge.txt")},
        {"pipe", "Not a regular file (a named pipe)" + quoted("pipe")},
        {"zero.json", "Not a regular file (a character device)" + quoted("zero.json")},
        {"dangling", "[Errno 2] No such file or directory" + quoted("dangling")},
        {".", "[Errno 21] Is a directory" + quoted(".")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        const std::string refusal = refusal_of(
            {c.name, d / c.name, ""}, [&] { bytes = read_regular_file(d / c.name, limit); });
        // One column serves both outcomes: the bytes when the read succeeded, otherwise the
        // message.
        EXPECT_EQ(refusal == "read without an error" ? bytes : refusal, c.want);
    }
}

TEST(SizeText, DecimalUnitsWithThreeDigits) {
    // 999,999 bytes round to 1000 kB at three digits, which must carry over to 1 MB. Trailing
    // zeros are dropped, and a single byte takes the singular.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1 kB"},          {1500, "1.5 kB"},       {999'999, "1 MB"},
        {16'000'000, "16 MB"},   {1'250'000, "1.25 MB"}, {2'147'483'648, "2.15 GB"},
        {UINT64_MAX, "18.4 EB"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(size_text(bytes), want) << bytes;
}

TEST(FileErrors, NameTheReasonAndThePath) {
    TempDir dir;
    const struct {
        const char* name;
        fs::path path;
        bool write;
        const char* message;
    } cases[] = {
        {"read missing", dir.path() / "none.txt", false, "[Errno 2] No such file or directory"},
        {"read folder", dir.path(), false, "[Errno 21] Is a directory"},
        {"write into missing folder", dir.path() / "no" / "a.txt", true,
         "[Errno 2] No such file or directory"},
        {"write over folder", dir.path(), true, "[Errno 21] Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.write)
                write_file_atomically(c.path, "x");
            else
                read_file_bytes(c.path);
            // Reached only when nothing was thrown; without it a call that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const OSError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
            EXPECT_NE(what.find(c.path.filename().string()), std::string::npos) << what;
        }
    }
    // The loop above catches the base type, so the more specific type for a missing file is
    // checked here.
    EXPECT_THROW(read_file_bytes(dir.path() / "none.txt"), FileNotFoundError);
}

TEST(NormalisePath, ResolvesWhatExistsAndKeepsTheRestAsWritten) {
    TempDir dir;
    // The temporary folder may itself lie behind a link. Resolving it first keeps the expected
    // paths comparable with resolved results.
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    write_file(root / "file.txt", "x");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);

    struct Case {
        const char* name;
        fs::path given;
        fs::path want;
    };
    // Parts that do not exist are settled as text: "gone/../real" becomes "real" although "gone"
    // is missing. Existing links are followed first, so "link/new.pjson" ends up under "real".
    const Case cases[] = {
        {"link followed, missing tail kept", root / "link" / "new.pjson", root / "real" / "new.pjson"},
        {"dots removed", root / "real" / ".." / "real" / "." / "f", root / "real" / "f"},
        {"dots of a missing part", root / "gone" / ".." / "real", root / "real"},
        {"trailing separator dropped", fs::path(root.string() + "/real/"), root / "real"},
        {"a file met as a folder", root / "file.txt" / "x", root / "file.txt" / "x"},
        {"home folder", "~/some/file", fs::weakly_canonical(fs::path(home)) / "some" / "file"},
        {"unknown user kept", "~no-such-user-here/f", fs::current_path() / "~no-such-user-here" / "f"},
        {"relative to the working folder", "a/../b", fs::current_path() / "b"},
        {"root", "/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalise_path(c.given), c.want);
    }
}

}  // namespace
}  // namespace laminode
