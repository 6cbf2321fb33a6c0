#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "common/file_limit.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "a.txt";
    write_file_atomically(target, "first version, rather long");
    write_file_atomically(target, "second");
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFileAtomically, FailedWriteKeepsTheEarlierFile) {
    TempDir dir;
    const fs::path target = dir.path() / "a.txt";
    write_file(target, "precious earlier content");
    {
        FileSizeLimit limit(8);
        EXPECT_THROW(write_file_atomically(target, std::string(64, 'x')), OSError);
    }
    EXPECT_EQ(read_file(target), "precious earlier content");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFileAtomically, EveryNameTheFolderTakesCanBeWritten) {
    TempDir dir;
    const auto longest = static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
    for (const std::size_t length : {std::size_t{1}, std::size_t{248}, longest}) {
        SCOPED_TRACE(length);
        const fs::path target = dir.path() / std::string(length, 'n');
        write_file_atomically(target, "first");
        write_file_atomically(target, "second");
        EXPECT_EQ(read_file(target), "second");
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
    write_file_atomically(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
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
            ADD_FAILURE() << "no error";
        } catch (const OSError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
            EXPECT_NE(what.find(c.path.filename().string()), std::string::npos) << what;
        }
    }
    EXPECT_THROW(read_file_bytes(dir.path() / "none.txt"), FileNotFoundError);
}

TEST(NormalisePath, ResolvesWhatExistsAndKeepsTheRestAsWritten) {
    TempDir dir;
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
