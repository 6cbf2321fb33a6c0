/*
 * Checks program start-up: where the window icon is looked for and which candidate wins, how fonts
 * are warmed in the background, and what exit status and error report a whole run gives. The icon
 * and font tests run in the test process itself. The runs of run_app go into child processes
 * through EXPECT_EXIT, so what a child finds reaches the parent as its exit code or through the
 * log file. Where a main window comes up, the run is driven by an action stored before run_app
 * starts and called from its event loop.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app/crash_handler_qt.h"
#include "app/main_public_qt.h"
#include "app/qt_test_support.h"
#include "common/errors.h"
#include "common/test_dirs.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

const fs::path kIcon = fs::path("assets") / "laminode_icon_1024.png";

TEST(AppIconCandidates, BesideTheExecutableThenInTheModuleFolder) {
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    write_file(bin / "laminode", "");
    fs::create_symlink(bin / "laminode", dir.path() / "link");

    // No icon is written under bin, so candidates are listed without asking whether they exist;
    // the order alone decides which is tried first.
    EXPECT_EQ(_app_icon_candidates(bin / "laminode", "/src/data"),
              (std::vector<fs::path>{bin / kIcon, fs::path("/src/data") / kIcon}));
    // A link is followed to the executable's own folder.
    EXPECT_EQ(_app_icon_candidates(dir.path() / "link", "/src/data").front(), bin / kIcon);
    EXPECT_EQ(_app_icon_candidates({}, "/src/data"), (std::vector<fs::path>{"/src/data" / kIcon}));
}

class AppIcon : public ::testing::Test {
  protected:
    void SetUp() override { test_app(); }

    fs::path image(const char* name, QColor colour) {
        const fs::path path = dir_.path() / name;
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }
    static QRgb colour_of(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8); }

    TempDir dir_;
};

TEST_F(AppIcon, FirstUsableCandidateWins) {
    const fs::path red = image("red.png", Qt::red);
    const fs::path blue = image("blue.png", Qt::blue);
    const fs::path broken = dir_.path() / "broken.png";
    write_file(broken, "not an image");
    const fs::path folder = dir_.path() / "folder.png";
    // A folder with an image's name exists on disk, so a mere existence check would wrongly pick
    // it.
    fs::create_directories(folder);
    const fs::path missing = dir_.path() / "missing.png";

    struct IconCase {
        const char* name;
        std::vector<fs::path> candidates;
        std::optional<QRgb> colour;
    };
    const std::vector<IconCase> cases = {
        {"first usable", {red, blue}, qRgb(255, 0, 0)},
        {"missing file passed over", {missing, blue}, qRgb(0, 0, 255)},
        {"unreadable image passed over", {broken, red}, qRgb(255, 0, 0)},
        {"folder passed over", {folder, blue}, qRgb(0, 0, 255)},
        {"same file twice", {red, red}, qRgb(255, 0, 0)},
        {"nothing usable", {missing, broken, folder}, std::nullopt},
        {"no candidates", {}, std::nullopt},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QIcon> icon = _app_icon_from(c.candidates);
        ASSERT_EQ(icon.has_value(), c.colour.has_value());
        if (icon) {
            EXPECT_EQ(colour_of(*icon), *c.colour);
        }
    }
}

TEST_F(AppIcon, TheDeliveredIconIsFoundBesideTheBuiltPrograms) {
    ASSERT_TRUE(fs::is_regular_file(fs::path(LAMINODE_RUNTIME_DIR) / kIcon));
    const std::optional<QIcon> icon = _app_icon();
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->pixmap(64, 64).isNull());
}

TEST(FontWarming, RunsOnItsOwnNamedThread) {
    std::promise<std::pair<std::thread::id, std::string>> seen;
    _prewarm_plot_fonts([&seen] {
        // Linux limits thread names to 15 characters plus the terminator; laminode-fonts has 14,
        // so it arrives whole.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen.set_value({std::this_thread::get_id(), name});
    });
    // Blocks until the callable has delivered its value, so seen, captured by reference, is still
    // alive when the thread fills it.
    const auto [id, name] = seen.get_future().get();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(name, "laminode-fonts");
}

TEST(FontWarming, ErrorsOfTheLookupAreDropped) {
    test_app();
    RecordingProvider dialogs;
    install();
    const std::string log_before = read_file(log_file_path());
    EXPECT_NO_THROW(_warm_fonts([] { throw ValueError("no fonts"); }));
    // An int is not a std::exception, so only a catch-all handler can stop it.
    EXPECT_NO_THROW(_warm_fonts([] { throw 42; }));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(read_file(log_file_path()), log_before);
}

// run_app owns the application object, so each run is a process of its own.
class RunApp : public ::testing::Test {
  protected:
    // The threadsafe style starts the test binary afresh for each child instead of only forking,
    // so an application object made by an earlier test is not carried over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    Sandbox sandbox_;
};

// Holds the action in a static because qAddPreRoutine takes a plain function pointer, which cannot
// carry captures.
std::function<void(MainWindow&)>& once_shown() {
    static std::function<void(MainWindow&)> action;
    return action;
}

// Runs once the event loop is entered.
void queue_once_shown() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<MainWindow*>(top)) return once_shown()(*window);
        // No main window was found: end the loop with a status that no test here expects.
        QCoreApplication::exit(90);
    });
}

int run_app_then(std::function<void(MainWindow&)> action) {
    once_shown() = std::move(action);
    // Must come before run_app: Qt calls the routine from the application's constructor, and the
    // zero timer then waits for the event loop. The action is stored first, since the timer reads
    // it.
    qAddPreRoutine(queue_once_shown);
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "laminode";
    static char* argv[] = {name, nullptr};
    return run_app(argc, argv);
}

int closed_by_the_user() {
    bool as_expected = false;
    const int status = run_app_then([&as_expected](MainWindow& window) {
        // Checked while the loop runs, because the application object is gone once run_app
        // returns.
        as_expected = window.isVisible() && QApplication::applicationName() == "Laminode" &&
                      QApplication::organizationName() == "Laminode" &&
                      QApplication::style()->name() == "fusion" &&
                      !QApplication::windowIcon().isNull() && !window.windowIcon().isNull() &&
                      dynamic_cast<LaminodeApplication*>(QCoreApplication::instance()) != nullptr;
        window.close();
    });
    // A failed check shifts the status: 0 becomes 100, and 90 from a run without a main window
    // becomes 190, so neither passes for success.
    return as_expected ? status : 100 + status;
}

TEST_F(RunApp, ClosingTheMainWindowEndsTheLoopWithStatusZero) {
    EXPECT_EXIT(std::exit(closed_by_the_user()), ::testing::ExitedWithCode(0), "");
}

int loop_ended_with_seven() {
    // Leaves the window open, so the 7 comes from the exit call and not from a close.
    return run_app_then([](MainWindow&) { QCoreApplication::exit(7); });
}

TEST_F(RunApp, TheLoopsExitCodeIsPassedOnUnchanged) {
    EXPECT_EXIT(std::exit(loop_ended_with_seven()), ::testing::ExitedWithCode(7), "");
}

// The entry sequence with the real start-up, each scenario in a process of its own: the
// application object is made once per process.
class StartUp : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    fs::path log_path() const {
        return sandbox_.dir("data") / "Laminode" / "Laminode" / "logs" / "laminode.log";
    }
    Sandbox sandbox_;
};

// 0 when the start-up reported the error in one critical box naming it and gave status 1.
int start_with_a_failing_window() {
    // Exists before the start-up so that the crash box is recorded. The recorded boxes vanish with
    // the child process, hence they are checked here and not in the parent.
    RecordingProvider dialogs;
    int argc = 1;
    char name[] = "laminode";
    char* argv[] = {name, nullptr};
    const int status = main_public({.run_app = [&] {
        return run_app(argc, argv, []() -> std::unique_ptr<QWidget> {
            throw RuntimeError("window construction failed");
        });
    }});
    const bool reported = dialogs.boxes.size() == 1 &&
                          dialogs.boxes[0].icon == QMessageBox::Critical &&
                          dialogs.boxes[0].informative.contains("window construction failed");
    return reported && status == 1 ? 0 : 100;
}

TEST_F(StartUp, AnErrorWhileTheMainWindowIsBuiltShowsTheCrashBox) {
    EXPECT_EXIT(std::exit(start_with_a_failing_window()), ::testing::ExitedWithCode(0), "");
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find("[CRITICAL] laminode: Unhandled exception\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RuntimeError: window construction failed"), std::string::npos) << log;
}

}  // namespace
}  // namespace laminode
