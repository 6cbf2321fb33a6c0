// The application as `cmake --install` lays it out, started on a virtual X display, closed
// at once or worked from the keyboard as a user works it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_dirs.h"
#include "model/materials_db.h"
#include "ui/main/run_fixture.h"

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

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One installation for the whole suite; every start gets a profile of its own.
class InstalledApplication : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const fs::path log = dir_->path() / "install.log";
        install_status_ = shell(std::string(LAMINODE_CMAKE_COMMAND) + " --install " +
                                quoted(LAMINODE_BINARY_DIR) + " --prefix " + quoted(prefix()) +
                                " > " + quoted(log) + " 2>&1");
        install_log_ = read_file(log);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override { ASSERT_EQ(install_status_, 0) << install_log_; }

    static fs::path prefix() { return dir_->path() / "prefix"; }
    static fs::path bin() { return prefix() / "bin"; }

    // Starts the installed program under the window probe on a fresh virtual display and a
    // fresh profile, plays the script (when given) and closes the main window; the probe's
    // exit status, with its output in `output`.
    int start(const TempDir& profile, const std::string& script, std::string& output) const {
        const fs::path home = profile.path() / "home";
        for (const char* sub : {"config", "data", "cache", "runtime"})
            fs::create_directories(home / sub);
        fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::string script_option;
        if (!script.empty()) {
            write_file(profile.path() / "script.txt", script);
            script_option = " --script " + quoted(profile.path() / "script.txt");
        }
        const fs::path log = profile.path() / "probe.log";
        // Display numbers spread by process, so parallel runs rarely have to search for one.
        const std::string display_from = std::to_string(100 + getpid() % 5000);
        const std::string command =
            "xvfb-run -a -n " + display_from +
            " -s '-screen 0 1280x1024x24' env -u APPDATA HOME=" + quoted(home) +
            " XDG_CONFIG_HOME=" + quoted(home / "config") +
            " XDG_DATA_HOME=" + quoted(home / "data") +
            " XDG_CACHE_HOME=" + quoted(home / "cache") +
            " XDG_RUNTIME_DIR=" + quoted(home / "runtime") + " QT_QPA_PLATFORM=xcb " +
            quoted(fs::path(LAMINODE_RUNTIME_DIR) / "laminode_window_probe") + " --timeout 60" +
            script_option + " -- " + quoted(bin() / "laminode") + " > " + quoted(log) + " 2>&1";
        const int status = shell(command);
        output = read_file(log);
        return status;
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline int install_status_ = -1;
    static inline std::string install_log_;
};

TEST_F(InstalledApplication, ShowsItsWindowAndEndsWithStatusZeroWhenClosed) {
    for (const char* file :
         {"laminode", "materials.json", "assets/laminode_icon_1024.png", "laminode.installed"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(bin() / file));
    }

    // A profile of its own, so that nothing of the user's or of other tests is read or written.
    const TempDir profile;
    std::string probe;
    ASSERT_EQ(start(profile, "", probe), 0) << probe;
    EXPECT_TRUE(contains(probe, "window \"Laminode - Untitled\" shown after")) << probe;
    EXPECT_TRUE(contains(probe, "icon: yes")) << probe;
    EXPECT_TRUE(contains(probe, "run 1: exit status 0")) << probe;

    // The factory materials file beside the executable was found (the log's header names its
    // revision), and the close handler stored the window's state.
    const fs::path home = profile.path() / "home";
    const std::string log = find_and_read(home / "data", "laminode.log");
    const std::int64_t revision =
        materials_revision(fs::path(LAMINODE_SOURCE_DIR) / "data" / "materials.json");
    ASSERT_GT(revision, 0);
    EXPECT_TRUE(contains(log, "materials revision " + std::to_string(revision))) << log;
    const std::string settings = find_and_read(home / "config", "Laminode.conf");
    EXPECT_TRUE(contains(settings, "main_window_pos=")) << settings;
    EXPECT_TRUE(contains(settings, "ui_defaults=")) << settings;
}

// Keys pressed on a main window in this process and written down as the probe's script, so
// that the installed program gets exactly the keys that did the job here. Focus moves only
// by the keyboard: Tab and Shift+Tab follow the same focus chain on every platform.
class KeyScript {
  public:
    void step(const std::string& line) { lines_.push_back(line); }
    void keys(const char* token, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        testing::press(key, modifiers);
        step(std::string("keys ") + token);
    }
    void type(const char* text) {
        testing::type_text(text);
        step(std::string("type ") + text);
    }
    // Tab or Shift+Tab until `target` has the focus.
    void move_focus_to(QWidget* target, bool backwards) {
        for (int presses = 0; QApplication::focusWidget() != target; ++presses) {
            ASSERT_LT(presses, 200)
                << "the keyboard does not reach " << target->objectName().toStdString();
            if (backwards)
                keys("S-Tab", Qt::Key_Backtab, Qt::ShiftModifier);
            else
                keys("Tab", Qt::Key_Tab);
        }
    }
    std::string text() const {
        std::string out;
        for (const std::string& line : lines_) out += line + "\n";
        return out;
    }

  private:
    std::vector<std::string> lines_;
};

// A Schottky diode typed into the table, solved, then swept with C-V on: every key goes
// through the installed program's own window system, as from a keyboard.
TEST_F(InstalledApplication, WorkedFromTheKeyboard) {
    test_app();
    app_settings()->clear();
    RecordingProvider boxes;
    MainWindow window;
    window.show();
    testing::activate(&window);
    KeyScript script;
    script.step("focus Laminode");

    // The stack, cell by cell; Tab moves on and commits what was typed.
    QTableWidget& table = *window.ui.tableWidget;
    script.move_focus_to(&table, true);
    script.keys("C-Home", Qt::Key_Home, Qt::ControlModifier);
    script.type("GaAs");
    for (const char* cell : {"300", "", "", "1e17", "", "", ""}) {
        script.keys("Tab", Qt::Key_Tab);
        if (*cell) script.type(cell);
    }
    script.keys("Tab", Qt::Key_Tab);
    script.type("substrate: GaAs");
    for (int col = 1; col < 4; ++col) script.keys("Tab", Qt::Key_Tab);
    script.keys("Tab", Qt::Key_Tab);
    script.type("1e18");
    script.keys("Return", Qt::Key_Return);
    EXPECT_EQ(testing::cell_texts(table),
              (testing::TypedRows{
                  {"GaAs", "300", "<none>", "<none>", "1e17", "<none>", "<none>", "<none>"},
                  {"substrate: GaAs", "<none>", "<none>", "<none>", "1e18", "<none>", "<none>",
                   "<none>"}}));

    // Run: the band diagram, then the results dialog in front.
    script.move_focus_to(window.ui.runButton, false);
    script.keys("space", Qt::Key_Space);
    ASSERT_TRUE(window.plot_dlg && window._results_dlg);
    EXPECT_TRUE(boxes.boxes.empty());
    for (const char* title : {"Band Diagram", "Model Results"})
        script.step(std::string("wait ") + title);
    script.step("active Model Results");

    // Back in the main window: fully ionised dopants and C-V on, then Run again.
    testing::activate(&window);
    script.step("focus Laminode");
    script.move_focus_to(window.ui.ionisedButton, true);
    script.keys("space", Qt::Key_Space);
    script.move_focus_to(window.ui.cvButton, true);
    script.keys("space", Qt::Key_Space);
    ASSERT_TRUE(window.ui.ionisedButton->isChecked());
    ASSERT_TRUE(window.ui.cvButton->isChecked());
    script.move_focus_to(window.ui.runButton, true);

    // The settings dialog: a short bias range typed over the fields, Return runs the sweep.
    bool answered = false;
    testing::when_modal<CVSettingsDialog>(
        [&](CVSettingsDialog& dialog) {
            script.step("wait C-V Sweep Settings");
            script.step("active C-V Sweep Settings");
            EXPECT_EQ(QApplication::focusWidget(), dialog.ui().le_vstart);
            for (const char* field : {"0", "-0.2", "-0.05"}) {
                script.keys("C-a", Qt::Key_A, Qt::ControlModifier);
                script.type(field);
                script.keys("Tab", Qt::Key_Tab);
            }
            script.keys("Return", Qt::Key_Return);
        },
        answered);
    script.keys("space", Qt::Key_Space);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(boxes.boxes.empty());
    const auto results = testing::windows_of<CVResultsDialog>(window);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->_cv.V.size(), 5u);
    for (const char* title : {"CV Plot", "C–V Results"}) script.step(std::string("wait ") + title);

    const TempDir profile;
    std::string probe;
    ASSERT_EQ(start(profile, script.text(), probe), 0) << probe << "\nscript:\n" << script.text();
    for (const char* title :
         {"Band Diagram", "Model Results", "C-V Sweep Settings", "CV Plot", "C–V Results"}) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(contains(probe, std::string("window \"") + title + "\" shown")) << probe;
    }
    EXPECT_TRUE(contains(probe, "run 1: exit status 0")) << probe;

    // Nothing went wrong on the way, and the sweep's settings are the new defaults.
    const fs::path home = profile.path() / "home";
    const std::string log = find_and_read(home / "data", "laminode.log");
    EXPECT_FALSE(contains(log, "[CRITICAL]")) << log;
    const std::string settings = find_and_read(home / "config", "Laminode.conf");
    EXPECT_TRUE(contains(settings, "cv_defaults=")) << settings;
    EXPECT_TRUE(contains(settings, "\\\"v_stop\\\": -0.2")) << settings;
    app_settings()->clear();
}

}  // namespace
}  // namespace laminode
