// The application as `cmake --install` lays it out, started on a virtual X display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/test_dirs.h"
#include "model/materials_db.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The text of the first file of that name below `folder`; empty when there is none.
std::string find_and_read(const fs::path& folder, const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) return read_file(entry.path());
    return {};
}

TEST(InstalledApplication, ShowsItsWindowAndEndsWithStatusZeroWhenClosed) {
    TempDir dir;
    const fs::path prefix = dir.path() / "prefix";
    const fs::path bin = prefix / "bin";
    ASSERT_EQ(
        shell(std::string(LAMINODE_CMAKE_COMMAND) + " --install " + quoted(LAMINODE_BINARY_DIR) +
              " --prefix " + quoted(prefix) + " > " + quoted(dir.path() / "install.log") + " 2>&1"),
        0)
        << read_file(dir.path() / "install.log");
    for (const char* file :
         {"laminode", "materials.json", "assets/laminode_icon_1024.png", "laminode.installed"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(bin / file));
    }

    // A profile of its own, so that nothing of the user's or of other tests is read or written.
    const fs::path home = dir.path() / "home";
    for (const char* sub : {"config", "data", "cache", "runtime"})
        fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path output = dir.path() / "probe.log";
    // Display numbers spread by process, so parallel runs rarely have to search for one.
    const std::string display_from = std::to_string(100 + getpid() % 5000);
    const std::string command =
        "xvfb-run -a -n " + display_from +
        " -s '-screen 0 1280x1024x24' env -u APPDATA HOME=" + quoted(home) +
        " XDG_CONFIG_HOME=" + quoted(home / "config") + " XDG_DATA_HOME=" + quoted(home / "data") +
        " XDG_CACHE_HOME=" + quoted(home / "cache") +
        " XDG_RUNTIME_DIR=" + quoted(home / "runtime") + " QT_QPA_PLATFORM=xcb " +
        quoted(fs::path(LAMINODE_RUNTIME_DIR) / "laminode_window_probe") + " --timeout 60 -- " +
        quoted(bin / "laminode") + " > " + quoted(output) + " 2>&1";
    ASSERT_EQ(shell(command), 0) << read_file(output);

    const std::string probe = read_file(output);
    EXPECT_NE(probe.find("window \"Laminode - Untitled\" shown after"), std::string::npos) << probe;
    EXPECT_NE(probe.find("icon: yes"), std::string::npos) << probe;
    EXPECT_NE(probe.find("run 1: exit status 0"), std::string::npos) << probe;

    // The factory materials file beside the executable was found (the log's header names its
    // revision), and the close handler stored the window's state.
    const std::string log = find_and_read(home / "data", "laminode.log");
    const std::int64_t revision =
        materials_revision(fs::path(LAMINODE_SOURCE_DIR) / "data" / "materials.json");
    ASSERT_GT(revision, 0);
    EXPECT_NE(log.find("materials revision " + std::to_string(revision)), std::string::npos) << log;
    const std::string settings = find_and_read(home / "config", "Laminode.conf");
    EXPECT_NE(settings.find("main_window_pos="), std::string::npos) << settings;
    EXPECT_NE(settings.find("ui_defaults="), std::string::npos) << settings;
}

}  // namespace
}  // namespace laminode
