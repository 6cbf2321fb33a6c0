#include "app/main_public_qt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_version.h"
#include "app/feature_flags.h"
#include "app/qt_test_support.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// Every scenario runs the sequence in a process of its own, since the flags and the error
// report are fixed once per process.
class EntrySequence : public ::testing::Test {
  protected:
    // The child starts the program anew and runs the test body again up to its EXPECT_EXIT, so the
    // set-up lines before it run twice on the same folder and must bear repeating.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    fs::path log_path() const {
        return sandbox_.dir("data") / "Laminode" / "Laminode" / "logs" / "laminode.log";
    }
    Sandbox sandbox_;
};

// Runs in the child. The steps record their names and checks in local variables, and the status of
// the run step, 3, is passed on only if the order and all checks hold; otherwise the result is
// 100.
int steps_in_order_with_the_extension_off() {
    std::vector<std::string> steps;
    bool ok = true;
    auto check = [&ok](bool condition) { ok = ok && condition; };
    const fs::path log =
        fs::path(std::getenv("XDG_DATA_HOME")) / "Laminode" / "Laminode" / "logs" / "laminode.log";
    const int status = main_public({
        .init_sweep_engine =
            [&] {
                steps.push_back("sweep engine");
                // The parent test sets this variable to "1", so "0" shows that the sequence
                // overrides the user's setting before its first step.
                check(std::string(std::getenv("LAMINODE_ENABLE_PHOTOCATHODE")) == "0");
            },
        .init_sweep_window =
            [&] {
                steps.push_back("sweep window");
                // This reads the flags and thereby fixes them for the process, which is why the
                // override has to come earlier.
                check(!ENABLE_PHOTOCATHODE());
                check(!fs::exists(log));  // logging comes after the sweep modules
            },
        .init_fom = [&] { steps.push_back("figures of merit"); },
        .init_main_window =
            [&] {
                steps.push_back("main window");
                check(fs::exists(log));
            },
        .run_app =
            [&] {
                steps.push_back("run");
                check(app_version::build_label() == "standard build");
                check(SHOW_DIAGNOSTIC_PLOT_LINES());
                // Unlike the photocathode variable, this one keeps the user's text.
                check(std::string(std::getenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES")) == "yes");
                // The override is in the real environment, so a shell started by the program
                // inherits it.
                check(std::system("test \"$LAMINODE_ENABLE_PHOTOCATHODE\" = 0") == 0);
                return 3;
            },
    });
    const std::vector<std::string> expected = {"sweep engine", "sweep window", "figures of merit",
                                               "main window", "run"};
    return ok && steps == expected ? status : 100;
}

TEST_F(EntrySequence, RunsItsStepsInOrderWithTheExtensionOff) {
    setenv("LAMINODE_ENABLE_PHOTOCATHODE", "1", 1);
    setenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", "yes", 1);
    EXPECT_EXIT(std::exit(steps_in_order_with_the_extension_off()), ::testing::ExitedWithCode(3),
                "");
    unsetenv("LAMINODE_ENABLE_PHOTOCATHODE");
    unsetenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES");
}

TEST_F(EntrySequence, ExitStatusIsTheEventLoopsCode) {
    // The steps left out here are optional: the sequence runs through and returns what the run
    // step gives.
    EXPECT_EXIT(std::exit(main_public({.run_app = [] { return 0; }})), ::testing::ExitedWithCode(0),
                "");
}

TEST_F(EntrySequence, RemovesStaleTemporaryFilesOfThePerUserFolder) {
    const fs::path folder = sandbox_.dir("data") / "Laminode";
    fs::create_directories(folder);
    const char* const names[] = {".laminode-St4le0", ".laminode-fResh0", "materials.json"};
    for (const char* name : names) write_file(folder / name, "x");
    // Two files are dated back 7200 seconds, two hours; UTIME_OMIT leaves the access time alone.
    // Ageing "materials.json" as well shows that age is not enough for removal and the name has to
    // match too.
    for (const char* name : {".laminode-St4le0", "materials.json"}) {
        const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                   {.tv_sec = ::time(nullptr) - 7200, .tv_nsec = 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
    }
    EXPECT_EXIT(std::exit(main_public({.run_app = [] { return 0; }})), ::testing::ExitedWithCode(0),
                "");
    EXPECT_FALSE(fs::exists(folder / names[0]));
    EXPECT_TRUE(fs::exists(folder / names[1]));  // a running program's save, a moment old
    EXPECT_TRUE(fs::exists(folder / names[2]));
}

// The failure gives status 1 and goes to standard error. A 7 would mean that the run step was
// still reached, and 100 that a dialog box was shown.
TEST_F(EntrySequence, SweepModuleFailureIsNotLogged) {
    EXPECT_EXIT(
        {
            RecordingProvider dialogs;
            const int status = main_public({
                .init_sweep_window = [] { throw ValueError("sweep tables failed"); },
                .run_app = [] { return 7; },
            });
            std::exit(dialogs.boxes.empty() ? status : 100);
        },
        ::testing::ExitedWithCode(1), "ValueError: sweep tables failed");
    // Sweep modules start before logging, so not even the per-user folder has been made.
    EXPECT_FALSE(fs::exists(sandbox_.dir("data") / "Laminode"));
    EXPECT_FALSE(fs::exists(sandbox_.dir("home") / ".laminode"));
}

TEST_F(EntrySequence, MainWindowModuleFailureIsLoggedWithoutABox) {
    EXPECT_EXIT(
        {
            RecordingProvider dialogs;
            const int status = main_public({
                .init_main_window = [] { throw RuntimeError("main window module failed"); },
                .run_app = [] { return 7; },
            });
            std::exit(dialogs.boxes.empty() ? status : 100);
        },
        ::testing::ExitedWithCode(1), "");
    // The child wrote this log; the parent finds it because both use the same sandbox folder.
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find("[CRITICAL] laminode: Unhandled exception\n"), std::string::npos);
    EXPECT_NE(log.find("RuntimeError: main window module failed"), std::string::npos);
}

// A save beyond the file-size limit, as the application makes it once started: 4 when it
// failed with the file system's error and left nothing behind.
int oversized_save_in(const fs::path& dir) {
    fs::create_directories(dir);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, to 16 bytes, so the save of 4096 bytes must fail. The limit
    // holds for the calling process, here the child, and does not touch the parent's other tests.
    limit.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
        write_file_atomically(dir / "s.pjson", std::string(4096, 'x'));
    } catch (const OSError& e) {
        const bool named = std::string(e.what()).starts_with("[Errno 27] File too large");
        // An empty folder means that neither the target nor a temporary file remained. Code 101
        // stands for a wrong message or a leftover, and 100 below for a save that raised no
        // OSError.
        return named && fs::is_empty(dir) ? 4 : 101;
    }
    return 100;
}

// By default, writing past the limit raises SIGXFSZ, which ends the process. The save runs inside
// the run step, after start-up, and gets an ordinary error there.
TEST_F(EntrySequence, AWriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
    EXPECT_EXIT(std::exit(main_public(
                    {.run_app = [this] { return oversized_save_in(sandbox_.dir("files")); }})),
                ::testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace laminode
