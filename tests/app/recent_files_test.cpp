/*
 * Checks the list of recently used files through its whole round: stored text is read into path
 * texts, these become a cleaned list, files are remembered or forgotten, and the list is written
 * back as JSON. Menu labels and the test for a path lying inside a folder are checked as well. The
 * newest file stands first, and the caller passes the greatest length, mostly 8 here. Paths are
 * compared in normal form, so two spellings of one file count as one entry.
 */
#include "app/recent_files.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Turns paths into plain texts, so that a written list can be compared with what is read back.
std::vector<std::string> texts_of(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(f.string());
    return out;
}

TEST(RecentFilesStoredText, ReadsAnArrayOnePathOrNothing) {
    struct Case {
        const char* stored;
        Texts want;
    };
    // A text whose first character after white space is "[" is read as JSON; other text is one
    // path, taken as it stands, so three spaces remain a path of three spaces. Array items that
    // are not strings become texts such as "True" and "None" instead of spoiling the list.
    const Case cases[] = {
        {"", {}},
        {"[]", {}},
        {R"(["/a/x.pjson", "/b/y.pjson"])", {"/a/x.pjson", "/b/y.pjson"}},
        {R"(  ["/a/x.pjson"])", {"/a/x.pjson"}},
        // Not valid JSON after a "[": nothing, never the text as one path.
        {"  [/a/x.pjson", {}},
        // A JSON object does not begin with "[": it is taken as one (odd) path.
        {R"({"a": 1})", {R"({"a": 1})"}},
        {"/home/u/plain path.pjson", {"/home/u/plain path.pjson"}},
        {R"([1, true, null, "s", [2]])", {"1", "True", "None", "s", "[2]"}},
        {R"(["caf\u00e9.pjson"])", {"caf\xc3\xa9.pjson"}},
        {"   ", {"   "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(recent_texts_from_stored_text(c.stored), c.want);
    }
}

TEST(RecentFilesList, NormalisesSkipsEmptyTextsDropsRepeatsAndKeepsEight) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "d");
    const std::string a = (root / "d" / "a.pjson").string();
    const std::string a_dotted = (root / "d" / ".." / "d" / "a.pjson").string();
    // Two empty texts and the second spelling of the first path drop out, which leaves 12
    // different paths. The first eight are a, b and f0 to f5, so index 7 holds f5. The files
    // themselves are not created: a missing file keeps its place.
    Texts stored = {"", a, "", a_dotted, (root / "b.pjson").string()};
    for (int i = 0; i < 10; ++i) stored.push_back((root / ("f" + std::to_string(i))).string());

    const auto files = recent_files_from_texts(stored, 8);
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(files[0].string(), a);
    EXPECT_EQ(files[1], root / "b.pjson");
    EXPECT_EQ(files[7], root / "f5");
}

TEST(RecentFilesList, RememberMovesToTheFrontAndForgetReportsARemoval) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    std::vector<fs::path> files;
    // Each call puts its file in front, so f7 ends up first and f0 last.
    for (int i = 0; i < 8; ++i) remember_recent_file(files, root / ("f" + std::to_string(i)), 8);
    EXPECT_EQ(files.front(), root / "f7");
    EXPECT_EQ(files.back(), root / "f0");

    // A ninth file drops the oldest; a listed one, however written, moves to the front.
    remember_recent_file(files, root / "f8", 8);
    EXPECT_EQ(files.size(), 8u);
    EXPECT_EQ(files.back(), root / "f1");
    // The folder "x" does not exist, yet "x/../f4" is matched with f4. Moving an entry adds none,
    // so nothing is cut off the end.
    remember_recent_file(files, root / "x" / ".." / "f4", 8);
    EXPECT_EQ(files.size(), 8u);
    EXPECT_EQ(files.front(), root / "f4");
    EXPECT_EQ(std::count(files.begin(), files.end(), root / "f4"), 1);

    EXPECT_FALSE(forget_recent_file(files, root / "not-listed"));
    EXPECT_EQ(files.size(), 8u);
    EXPECT_TRUE(forget_recent_file(files, root / "." / "f4"));
    EXPECT_EQ(files.size(), 7u);
    EXPECT_EQ(std::count(files.begin(), files.end(), root / "f4"), 0);
}

TEST(RecentFilesJson, OneLineAsciiEscapedAndCut) {
    const std::vector<fs::path> files = {"/a/b \"q\".pjson", "/x/caf\xc3\xa9.pjson",
                                         "/y/\xf0\x9f\x98\x80.pjson", "/z/back\\slash"};
    EXPECT_EQ(recent_files_json_text(files, 8),
              R"(["/a/b \"q\".pjson", "/x/caf\u00e9.pjson", "/y/\ud83d\ude00.pjson", )"
              R"("/z/back\\slash"])");
    // The limit applies on writing too and keeps the front of the list.
    EXPECT_EQ(recent_files_json_text(files, 1), R"(["/a/b \"q\".pjson"])");
    EXPECT_EQ(recent_files_json_text({}, 8), "[]");
    // What is written reads back.
    EXPECT_EQ(recent_texts_from_stored_text(recent_files_json_text(files, 8)), texts_of(files));
}

TEST(RecentFileLabel, NumbersNamesAndFoldersWithAmpersandsDoubled) {
    struct Case {
        int index;
        fs::path path;
        const char* want;
    };
    // The index counts from 0 and the label from 1, so index 7 shows 8. A single "&" marks the
    // digit as the menu's shortcut key; one in a name is doubled so that it is shown as a
    // character. A file in the root has no folder name and shows "/".
    const Case cases[] = {
        {0, "/home/u/devices/pn.pjson", "&1 pn.pjson (devices)"},
        {7, "/home/u/devices/pn.pjson", "&8 pn.pjson (devices)"},
        {2, "/home/u/R&D/a&b.pjson", "&3 a&&b.pjson (R&&D)"},
        {0, "/top.pjson", "&1 top.pjson (/)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(recent_file_label(c.index, c.path), c.want);
    }
}

TEST(PathIsWithin, ComparesWholeComponentsOfNormalForms) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "structures" / "cv");
    // Reaching the folder through this link must count as being inside it.
    fs::create_directory_symlink(root / "structures", root / "alias");
    struct Case {
        fs::path path;
        bool want;
    };
    // The folder itself counts as inside, and the path need not exist. "structures2" shares the
    // leading text but is another component, and ".." leads out again before the comparison.
    const Case cases[] = {
        {root / "structures", true},
        {root / "structures" / "cv" / "x.pjson", true},
        {root / "structures" / "deep" / "missing" / "x.pjson", true},
        {root / "alias" / "cv" / "x.pjson", true},
        {root / "structures2" / "x.pjson", false},
        {root / "structures" / ".." / "x.pjson", false},
        {root, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(path_is_within(c.path, root / "structures"), c.want);
    }
}

}  // namespace
}  // namespace laminode
