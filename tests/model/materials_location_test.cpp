/*
 * Checks where the materials file is looked for, how its revision number is read and how the
 * per-user copy is created or replaced. The outcome depends on state shared by the whole process:
 * environment variables, the working folder and the overrides for the installed-application probe
 * and the factory folders. Scoped guards set these and put them back, so they must stay alive
 * until the last call that relies on them. Most tests that need files start from ThreeCopies,
 * whose copies hold differently named materials, so a loaded name tells which copy was read.
 */
#include "model/materials_location.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/file_limit.h"
#include "model/materials_test_support.h"

namespace laminode {
namespace {

using namespace laminode::testing;

// ---------------------------------------------------------------------------------------
// Which file is read

TEST(MaterialsLocation, PerUserFolderFollowsTheEnvironment) {
    // An absent optional means the variable is not set, while an empty text means it is set to
    // nothing. The rows show that both lead to the next choice.
    struct Case {
        const char* name;
        std::optional<std::string> appdata, xdg;
        std::string want;
    };
    // The order is APPDATA, then an absolute XDG_DATA_HOME, then .local/share under the home
    // folder.
    const Case cases[] = {
        {"APPDATA", "/data/roaming", "/xdg", "/data/roaming/Laminode"},
        {"empty APPDATA falls back", "", "/xdg", "/xdg/Laminode"},
        {"no APPDATA", std::nullopt, "/xdg", "/xdg/Laminode"},
        {"no folders set", std::nullopt, std::nullopt, "/home/someone/.local/share/Laminode"},
        {"empty XDG folder", "", "", "/home/someone/.local/share/Laminode"},
        {"relative XDG folder is ignored", std::nullopt, "rel",
         "/home/someone/.local/share/Laminode"},
    };
    const ScopedEnv home("HOME", "/home/someone");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These guards end with each pass of the loop, so no row sees the variables of the one
        // before.
        const ScopedEnv appdata("APPDATA", c.appdata);
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(user_materials_dir(), fs::path(c.want));
        EXPECT_EQ(user_materials_path(), fs::path(c.want) / "materials.json");
    }
}

// No override is in force here, so the real probe answers.
TEST(MaterialsLocation, BuildTreeIsADevelopmentRun) { EXPECT_FALSE(is_frozen()); }

TEST(MaterialsLocation, FactoryCopyCandidatesStartBesideTheExecutable) {
    const auto candidates = _bundled_candidates("materials.json");
    // Stops the test if the list is too short, since front and back on an empty vector are
    // undefined.
    ASSERT_GE(candidates.size(), 3u);
    // Both expected folders are made canonical first, so a symbolic link or ".." in the build
    // settings does not spoil the comparison.
    EXPECT_EQ(candidates.front(), fs::weakly_canonical(LAMINODE_RUNTIME_DIR) / "materials.json");
    EXPECT_EQ(bundled_materials_path(), candidates.front());
    EXPECT_EQ(candidates.back(),
              fs::weakly_canonical(LAMINODE_SOURCE_DIR) / "data" / "materials.json");
}

TEST(MaterialsLocation, WhichFileTheReaderOpens) {
    ThreeCopies t;
    // Relative requests are looked up from the working folder, so it has to be the scratch one
    // before any path is resolved.
    const ScopedCwd cwd(t.work_dir);
    // The two names differ only in letter case and need a file system that keeps them apart. The
    // second makes sure that the "letter case counts" row has a file to find.
    write_file(t.work_dir / "materials.json", file_with(binary_entry("Work")));
    write_file(t.work_dir / "Materials.json", file_with(binary_entry("WorkCase")));
    const fs::path abs_missing = t.root.path() / "nowhere" / "materials.json";
    struct Case {
        const char* name;
        bool frozen;
        fs::path requested;
        fs::path want;
    };
    // When installed, a relative request whose last component is exactly materials.json goes to
    // the per-user copy; an absolute path is kept even if nothing is there. In development the
    // working folder comes first, then the factory folder. There "sub/materials.json" comes back
    // unchanged although the factory folder has a materials.json, so leading components are not
    // dropped in that search. A request that is found nowhere also comes back as given, and the
    // later error then names what the user asked for.
    const Case cases[] = {
        {"installed: the per-user copy wins", true, "materials.json",
         t.user_dir / "materials.json"},
        {"installed: also with further components", true, "sub/materials.json",
         t.user_dir / "materials.json"},
        {"installed: letter case counts", true, "Materials.json", "Materials.json"},
        {"installed: absolute path as given", true, abs_missing, abs_missing},
        {"development: the working directory's copy", false, "materials.json", "materials.json"},
        {"development: factory copy for a missing relative file", false, "other.json",
         t.factory_dir / "other.json"},
        {"development: nothing found", false, "missing.json", "missing.json"},
        {"development: never the per-user copy", false, "sub/materials.json", "sub/materials.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedPlatform platform(c.frozen, std::vector<fs::path>{t.factory_dir});
        EXPECT_EQ(_resolve_resource_path(c.requested), c.want);
    }
    const ScopedPlatform installed(true, std::vector<fs::path>{t.factory_dir});
    // Goes one step further than the table: the loader itself must use the resolved path, and the
    // name "User" proves that it opened the per-user copy.
    EXPECT_EQ(load_materials_database("materials.json")->names(), std::vector<std::string>{"User"});
}

TEST(MaterialsLocation, TildeIsTheHomeFolder) {
    // With HOME replaced the result does not depend on who runs the test. The test creates no file
    // at that place, so the expansion must not need one.
    const ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(_resolve_resource_path("~/lab/materials.json"),
              fs::path("/home/someone/lab/materials.json"));
}

TEST(MaterialsLocation, FormatErrorNamesTheFileActuallyOpened) {
    ThreeCopies t;
    const ScopedCwd cwd(t.work_dir);
    // The request below is relative, but the message must show the full per-user path, since that
    // is the file with the wrong format.
    write_file(t.user_dir / "materials.json", R"({"format": "other"})");
    const ScopedPlatform installed(true, std::vector<fs::path>{t.factory_dir});
    EXPECT_EQ(failure_of([] { load_materials_database("materials.json"); }),
              "ValueError: " + (t.user_dir / "materials.json").string() +
                  ": not a laminode-materials file");
}

// ---------------------------------------------------------------------------------------
// Revision

TEST(MaterialsRevision, NeverFails) {
    TempDir dir;
    const fs::path path = dir.path() / "m.json";
    // Fractions are cut towards zero, so -7.9 gives -7 and not -8. A text counts only if it is a
    // whole number, with blanks around it allowed: " 7 " gives 7 but "7.5" gives 0. A number too
    // large for 64 bits, such as 1e300, also gives 0. The format mark is not needed, as the first
    // rows lack it. Texts on which the loader would raise an error, such as a lone brace or one
    // with a byte-order mark, give 0 here.
    const std::pair<std::string, std::int64_t> cases[] = {
        {R"({"revision": 7})", 7},
        {R"({"revision": 7.9})", 7},
        {R"({"revision": -7.9})", -7},
        {R"({"revision": "7"})", 7},
        {R"({"revision": " 7 "})", 7},
        {R"({"revision": "seven"})", 0},
        {R"({"revision": "7.5"})", 0},
        {R"({"revision": null})", 0},
        {R"({"revision": [7]})", 0},
        {R"({"revision": 1e300})", 0},
        {R"({"format": "laminode-materials"})", 0},
        {R"([7])", 0},
        {"{", 0},
        {"\xEF\xBB\xBF{\"revision\": 7}", 0},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        write_file(path, text);
        EXPECT_EQ(materials_revision(path), want);
    }
    EXPECT_EQ(materials_revision(dir.path() / "missing.json"), 0);
}

TEST(MaterialsRevision, WithoutAPathReadsTheFactoryCopy) {
    ThreeCopies t;
    // The two revisions differ, so the result tells the copies apart: even for an installed
    // application, a call without a path reads the factory copy and not the user's.
    write_file(t.factory_dir / "materials.json", R"({"revision": 12})");
    write_file(t.user_dir / "materials.json", R"({"revision": 99})");
    const ScopedPlatform installed(true, std::vector<fs::path>{t.factory_dir});
    EXPECT_EQ(materials_revision(), 12);
}

// ---------------------------------------------------------------------------------------
// Per-user copy

TEST(SeedUserMaterials, CreateKeepAndReplaceWithBackup) {
    ThreeCopies t;
    // The file goes first because fs::remove deletes a folder only when it is empty. With the
    // folder gone as well, seeding has to create it.
    fs::remove(t.user_dir / "materials.json");
    fs::remove(t.user_dir);
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
    const fs::path user_copy = t.user_dir / "materials.json";
    const fs::path backup = t.user_dir / "materials.json.bak";
    const std::string factory = read_file(t.factory_dir / "materials.json");

    SeedResult r = seed_user_materials();
    EXPECT_EQ(r.path, user_copy);
    EXPECT_EQ(r.action, "created");
    EXPECT_EQ(read_file(user_copy), factory);

    // The text is not valid JSON, which shows that an existing copy is kept whatever it contains.
    write_file(user_copy, "edited");
    r = seed_user_materials();
    EXPECT_EQ(r.action, "kept");
    EXPECT_EQ(read_file(user_copy), "edited");
    EXPECT_FALSE(fs::exists(backup));

    // With overwrite the old bytes go to the backup before the factory content takes their place.
    r = seed_user_materials({.overwrite = true});
    EXPECT_EQ(r.action, "replaced");
    EXPECT_EQ(read_file(backup), "edited");
    EXPECT_EQ(read_file(user_copy), factory);

    // A second replacement must refresh the backup, so that materials.json.bak holds the copy
    // replaced last.
    write_file(user_copy, "edited again");
    r = seed_user_materials({.overwrite = true});
    EXPECT_EQ(r.action, "replaced");
    EXPECT_EQ(read_file(backup), "edited again");
}

TEST(SeedUserMaterials, AnEarlierBackupThatDiffersIsKeptUnderTheNextFreeNumber) {
    ThreeCopies t;
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
    const fs::path user_copy = t.user_dir / "materials.json";
    const fs::path backup = t.user_dir / "materials.json.bak";
    const std::string factory = read_file(t.factory_dir / "materials.json");

    // A restore moves the edits into the backup; a reset right after backs up the restored
    // factory copy, and the edits must survive it.
    write_file(user_copy, "my edits");
    // The first call leaves "my edits" in the backup and the factory content in the user copy. The
    // second has to back up that factory content, finds a backup that differs, and moves it to
    // number 1 first.
    seed_user_materials({.overwrite = true});
    seed_user_materials({.overwrite = true});
    EXPECT_EQ(read_file(backup), factory);
    EXPECT_EQ(read_file(t.user_dir / "materials.json.bak.1"), "my edits");

    // A backup that holds the very bytes that replace it is overwritten: nothing is lost.
    seed_user_materials({.overwrite = true});
    EXPECT_FALSE(fs::exists(t.user_dir / "materials.json.bak.2"));

    // Numbers already taken are passed over.
    write_file(user_copy, "second edits");
    // The backup holds the factory content and differs from "second edits", so it has to move
    // aside. Number 1 is taken by "my edits", so it goes to number 2.
    seed_user_materials({.overwrite = true});
    EXPECT_EQ(read_file(backup), "second edits");
    EXPECT_EQ(read_file(t.user_dir / "materials.json.bak.1"), "my edits");
    EXPECT_EQ(read_file(t.user_dir / "materials.json.bak.2"), factory);
    EXPECT_EQ(read_file(user_copy), factory);
}

TEST(SeedUserMaterials, OverwriteWithoutACopyCreatesIt) {
    ThreeCopies t;
    // Only the file is removed and the folder stays. With nothing to replace, overwrite acts as a
    // plain creation and makes no backup.
    fs::remove(t.user_dir / "materials.json");
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
    EXPECT_EQ(seed_user_materials({.overwrite = true}).action, "created");
    EXPECT_FALSE(fs::exists(t.user_dir / "materials.json.bak"));
}

TEST(SeedUserMaterials, CopiesKeepPermissionsAndTimes) {
    ThreeCopies t;
    const fs::path source = t.factory_dir / "materials.json";
    const fs::path user_copy = t.user_dir / "materials.json";
    ::chmod(source.c_str(), 0640);
    ::chmod(user_copy.c_str(), 0600);
    // Each pair holds the access time and then the modification time. They are set after the files
    // are written, because a write would reset them. The 500 nanoseconds catch a copy that keeps
    // whole seconds only.
    const timespec source_times[2] = {{1000000000, 0}, {1100000000, 500}};
    const timespec user_times[2] = {{1200000000, 0}, {1300000000, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), source_times, 0);
    ::utimensat(AT_FDCWD, user_copy.c_str(), user_times, 0);
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});

    seed_user_materials({.overwrite = true});
    struct Case {
        fs::path file;
        mode_t mode;
        timespec mtime;
    };
    // The user copy takes mode and time from the factory file, and the backup keeps those of the
    // copy it replaced. Access times are left out, since reading a file may change them.
    const Case cases[] = {
        {user_copy, 0640, source_times[1]},
        {t.user_dir / "materials.json.bak", 0600, user_times[1]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permission bits to compare.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_mtim.tv_sec, c.mtime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, c.mtime.tv_nsec);
    }
}

// The files of a folder by name, with their content.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    // The map sorts by name, so the order in which the folder is listed does not matter. It takes
    // in whatever the folder holds, so a leftover temporary file would show up in a comparison.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        out[entry.path().filename().string()] = read_file(entry.path());
    }
    return out;
}

// Writes past the limit fail as they would on a full disk: the factory copy is larger than
// the limit, the small per-user files are not.
TEST(SeedUserMaterials, AFailedWriteNamesItsFileAndLeavesNoPartialCopy) {
    using Files = std::map<std::string, std::string>;
    // At 200 bytes this user copy is over the 64-byte limit set below, so making its backup is the
    // step that fails.
    const std::string large(200, 'x');
    struct Case {
        const char* name;
        Files before;
        bool overwrite;
        const char* failing_file;
        Files after;
    };
    // Whatever step fails, the user copy keeps its content. In the second row the 6-byte backup
    // fits and stays, and only the factory copy is too large. In the last row the earlier backup
    // must survive as well, so it may not be given up before the new one is complete.
    const Case cases[] = {
        {"creating the copy", {}, false, "materials.json", {}},
        {"replacing: the backup is made, the copy fails",
         {{"materials.json", "edited"}},
         true,
         "materials.json",
         {{"materials.json", "edited"}, {"materials.json.bak", "edited"}}},
        {"replacing: the backup fails",
         {{"materials.json", large}, {"materials.json.bak", "earlier"}},
         true,
         "materials.json.bak",
         {{"materials.json", large}, {"materials.json.bak", "earlier"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeCopies t;
        fs::remove(t.user_dir / "materials.json");
        for (const auto& [name, content] : c.before) write_file(t.user_dir / name, content);
        const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
        // If the factory copy fitted within the limit, the write would succeed and the first two
        // rows would test nothing.
        ASSERT_GT(fs::file_size(t.factory_dir / "materials.json"), 64u);
        std::string failure;
        {
            // The inner block ends the limit before the checks, so that it covers the seeding
            // alone.
            const FileSizeLimit full_disk(64);
            failure = failure_of([&] { seed_user_materials({.overwrite = c.overwrite}); });
        }
        // A write past a file size limit fails with EFBIG. The message must name the file meant to
        // be written, not a temporary one.
        EXPECT_EQ(failure, "OSError: [Errno " + std::to_string(EFBIG) + "] " +
                               std::strerror(EFBIG) + ": '" +
                               (t.user_dir / c.failing_file).string() + "'");
        EXPECT_EQ(files_in(t.user_dir), c.after);
    }
}

TEST(SeedUserMaterials, NoFactoryCopy) {
    ThreeCopies t;
    fs::remove_all(t.user_dir);
    const ScopedCwd cwd(t.work_dir);
    // ThreeCopies does not create this folder, so the search for a factory copy finds nothing and
    // falls back to the bare file name.
    const ScopedPlatform platform(false, std::vector<fs::path>{t.root.path() / "empty"});
    EXPECT_EQ(bundled_materials_path(), fs::path("materials.json"));
    EXPECT_EQ(failure_of([] { seed_user_materials(); }),
              "FileNotFoundError: bundled materials database not found: materials.json");
    // The source is checked before anything is made, so a failed call leaves no empty per-user
    // folder behind.
    EXPECT_FALSE(fs::exists(t.user_dir));

    // A copy in the working directory is then the factory copy.
    write_file(t.work_dir / "materials.json", file_with(binary_entry("Work")));
    // The bare name from the fallback is relative and now finds the file just written, so the same
    // call succeeds without any change to the overrides.
    EXPECT_EQ(seed_user_materials().action, "created");
    EXPECT_EQ(read_file(t.user_dir / "materials.json"), read_file(t.work_dir / "materials.json"));
}

}  // namespace
}  // namespace laminode
