/*
 * Checks how version strings are reduced to a numeric form and to a file name suffix, how the
 * build label follows an environment variable, and where the materials revision comes from. The
 * string rules run as tables through the underscore-prefixed functions, followed by one check of
 * the build's own value. The label tests run in child processes, and the revision tests use
 * temporary folders with an injected reader.
 */
#include "app/app_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/feature_flags.h"
#include "common/test_dirs.h"

namespace laminode::app_version {
namespace {

namespace fs = std::filesystem;

// Text from the first '-' or '+' is cut, parts that are not numbers are dropped, and at most three
// are kept. So "1.x.3" gives "1.3", and "beta" has nothing left and gives "0".
TEST(AppVersion, NumericVersion) {
    const struct {
        const char* version;
        const char* expected;
    } cases[] = {
        {"1.0.0", "1.0.0"},
        {"1.0.0-beta", "1.0.0"},
        {"1.2", "1.2"},
        {"1.2.3.4", "1.2.3"},
        {"2.0+local.7", "2.0"},
        {"1.0-rc1+x", "1.0"},
        {"1.x.3", "1.3"},
        {"1..2", "1.2"},
        {"beta", "0"},
        {"", "0"},
        {"7", "7"},
        {"1.2.", "1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(_numeric_version(c.version), c.expected);
    }
    EXPECT_EQ(numeric_version(), "1.0.0");
}

// Unsuitable characters become underscores and outer underscores are trimmed: "+" turns into "_",
// then into nothing, and so into "unversioned". The middle dot literal is split before its 2
// because a hex escape would take that digit as its own.
TEST(AppVersion, ArtifactSuffix) {
    const struct {
        const char* version;
        const char* expected;
    } cases[] = {
        {"1.0.0", "1.0.0"},
        {"1.0.0-beta", "1.0.0-beta"},
        {"1.0 rc/2", "1.0_rc_2"},
        {"_1.0_", "1.0"},
        {"+", "unversioned"},
        {"", "unversioned"},
        {"1.0+\xc3\xa9t\xc3\xa9", "1.0_\xc3\xa9t\xc3\xa9"},  // letters of any script stay
        {"1.0\xc2\xb7"
         "2",
         "1.0_2"},  // a middle dot is no letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(_artifact_suffix(c.version), c.expected);
    }
    EXPECT_EQ(artifact_suffix(), "1.0.0");
}

class VersionFreshProcess : public ::testing::Test {
  protected:
    // The threadsafe style starts the test binary again for the child, so state left by earlier
    // tests is not carried into it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VersionFreshProcess, BuildLabelFollowsTheExtensionFlag) {
    EXPECT_EXIT(
        {
            setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
            std::exit(version_string() == "Version 1.0.0 (standard build)" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("LAMINODE_ENABLE_PHOTOCATHODE", "1", 1);
            std::exit(build_label() == "photocathode build" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::int64_t failing_reader() { throw std::runtime_error("database module unavailable"); }

class MaterialsRevision : public ::testing::Test {
  protected:
    // Must stay declared before the two paths, which are initialised from it.
    TempDir dir_;
    fs::path work_ = dir_.path() / "work";
    fs::path beside_exe_ = dir_.path() / "exe";

    void SetUp() override {
        fs::create_directories(work_);
        fs::create_directories(beside_exe_);
        // Revision 11 differs from the working copies' values, so a result shows which file was
        // read.
        write_file(beside_exe_ / "materials.json", R"({"revision": 11})");
    }
    std::string revision_from_files() {
        return _materials_revision(failing_reader,
                                   {work_ / "materials.json", beside_exe_ / "materials.json"});
    }
};

TEST_F(MaterialsRevision, DatabaseModuleAnswers) {
    EXPECT_EQ(_materials_revision([]() -> std::int64_t { return 7; }, {}), "7");
    write_file(work_ / "materials.json", R"({"revision": 3})");
    // Zero is a valid answer from the reader and does not trigger the fallback to the file holding
    // 3.
    EXPECT_EQ(_materials_revision([]() -> std::int64_t { return 0; }, {work_ / "materials.json"}),
              "0");
}

TEST_F(MaterialsRevision, FileFallbackWhenTheModuleFails) {
    const struct {
        const char* name;
        const char* working_copy;  // nullptr: none in the working directory
        const char* expected;
    } cases[] = {
        {"integer revision", R"({"revision": 3})", "3"},
        {"text revision unchanged", R"({"revision": "12b"})", "12b"},
        {"missing member: the copy beside the executable is not tried", R"({"format": "x"})", "?"},
        {"malformed", R"({"revision": )", "?"},
        {"top level not an object", "[3]", "?"},
        {"none in the working directory", nullptr, "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's copy, so that the nullptr row really finds none.
        fs::remove(work_ / "materials.json");
        if (c.working_copy) write_file(work_ / "materials.json", c.working_copy);
        EXPECT_EQ(revision_from_files(), c.expected);
    }
    fs::remove(work_ / "materials.json");
    fs::remove(beside_exe_ / "materials.json");
    EXPECT_EQ(revision_from_files(), "?");
}

}  // namespace
}  // namespace laminode::app_version
