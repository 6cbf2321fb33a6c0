// The application as `cmake --install` lays it out, started on a virtual X display, closed
// at once or worked from the keyboard as a user works it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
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
        // A profile used before keeps what the earlier start stored.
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
    // Written down before they are pressed: a key may open a modal window whose own steps
    // come next.
    void keys(const char* token, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        step(std::string("keys ") + token);
        testing::press(key, modifiers);
    }
    void type(const char* text) {
        step(std::string("type ") + text);
        testing::type_text(text);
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

// The in-process twin of one start of the installed program: a main window on the settings
// the previous start left, shown and given the keyboard as the probe's "focus" step does.
class Start {
  public:
    Start() : window_(std::make_unique<MainWindow>()) {
        window_->show();
        testing::activate(window_.get());
        script.step("focus Laminode");
    }
    // Closed as the probe closes it, which stores the form for the next start.
    ~Start() { window_->close(); }

    MainWindow& window() { return *window_; }

    // Ctrl+O, the path typed into the file dialog, Return: the structure is opened.
    void open(const fs::path& structure) {
        boxes.open_names.push_back(QString::fromStdString(structure.string()));
        script.keys("C-o", Qt::Key_O, Qt::ControlModifier);
        script.step("wait Load structure");
        script.step("active Load structure");
        script.step("type " + structure.string());
        script.step("keys Return");
        // Without a window manager nothing gives the keyboard back once the dialog is gone.
        script.step("gone Load structure");
        script.step("focus Laminode");
    }

    // Ctrl+Shift+S, the path typed over the proposed name, Return: the structure is saved.
    void save_as(const fs::path& file) {
        boxes.save_names.push_back(QString::fromStdString(file.string()));
        script.keys("C-S-s", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        script.step("wait Save structure as");
        script.step("active Save structure as");
        script.step("keys C-a");
        script.step("type " + file.string());
        script.step("keys Return");
        script.step("gone Save structure as");
        script.step("focus Laminode");
    }

    RecordingProvider boxes;
    KeyScript script;

  private:
    std::unique_ptr<MainWindow> window_;
};

// The delivered Schottky diode opened, solved, then, after a restart, swept with C-V on:
// every key goes through the installed program's own window system, as from a keyboard.
// Keys only: a user who has typed into the table cannot leave it with Tab, so the stack
// comes from a file.
TEST_F(InstalledApplication, WorkedFromTheKeyboard) {
    test_app();
    app_settings()->clear();
    const fs::path diode =
        bin() / "structures" / "semiconductor_devices" / "gaas_schottky_diode.pjson";
    ASSERT_TRUE(fs::is_regular_file(diode));
    std::string first_script, second_script;
    const TempDir saved;  // where the second start saves the structure it changed
    {
        Start start;
        start.open(diode);
        ASSERT_EQ(start.window().ui.tableWidget->rowCount(), 3);
        start.script.move_focus_to(start.window().ui.runButton, true);
        start.script.keys("space", Qt::Key_Space);
        ASSERT_TRUE(start.window().plot_dlg && start.window()._results_dlg);
        EXPECT_TRUE(start.boxes.boxes.empty());
        for (const char* title : {"Band Diagram", "Model Results"})
            start.script.step(std::string("wait ") + title);
        first_script = start.script.text();
    }
    {
        Start start;
        start.open(diode);
        MainWindow& w = start.window();
        start.script.move_focus_to(w.ui.ionisedButton, true);
        start.script.keys("space", Qt::Key_Space);
        start.script.move_focus_to(w.ui.cvButton, true);
        start.script.keys("space", Qt::Key_Space);
        ASSERT_TRUE(w.ui.ionisedButton->isChecked());
        ASSERT_TRUE(w.ui.cvButton->isChecked());
        start.script.move_focus_to(w.ui.runButton, true);

        // The settings dialog: a short bias range typed over the fields, Return runs it.
        const testing::WhenModal<CVSettingsDialog> answer([&](CVSettingsDialog& dialog) {
            start.script.step("wait C-V Sweep Settings");
            start.script.step("active C-V Sweep Settings");
            EXPECT_EQ(dialog.focusWidget(), dialog.ui().le_vstart);
            for (const char* field : {"0", "-0.2", "-0.05"}) {
                start.script.keys("C-a", Qt::Key_A, Qt::ControlModifier);
                start.script.type(field);
                start.script.keys("Tab", Qt::Key_Tab);
            }
            start.script.keys("Return", Qt::Key_Return);
        });
        start.script.keys("space", Qt::Key_Space);
        ASSERT_TRUE(answer.seen);
        EXPECT_TRUE(start.boxes.boxes.empty());
        const auto results = testing::windows_of<CVResultsDialog>(w);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->_cv.V.size(), 5u);
        for (const char* title : {"CV Plot", "C–V Results"})
            start.script.step(std::string("wait ") + title);
        // Saved under a name of the user's: nothing is left for closing to ask about.
        w.windowHandle()->requestActivate();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }));
        start.script.step("focus Laminode");
        start.save_as(saved.path() / "diode.pjson");
        ASSERT_FALSE(w.isWindowModified());
        second_script = start.script.text();
    }
    app_settings()->clear();

    // The same keys to the installed program, started twice on one profile.
    const TempDir profile;
    const struct {
        const std::string& script;
        std::vector<const char*> windows;
    } starts[] = {
        {first_script, {"Load structure", "Band Diagram", "Model Results"}},
        {second_script, {"C-V Sweep Settings", "CV Plot", "C–V Results", "Save structure as"}},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.script);
        fs::remove(saved.path() / "diode.pjson");
        std::string probe;
        ASSERT_EQ(start(profile, s.script, probe), 0) << probe;
        for (const char* title : s.windows) {
            SCOPED_TRACE(title);
            EXPECT_TRUE(contains(probe, std::string("window \"") + title)) << probe;
        }
        EXPECT_TRUE(contains(probe, "run 1: exit status 0")) << probe;
    }

    // Nothing went wrong on the way, and the sweep's settings are the new defaults.
    const fs::path home = profile.path() / "home";
    const std::string log = find_and_read(home / "data", "laminode.log");
    EXPECT_FALSE(contains(log, "[CRITICAL]")) << log;
    const std::string settings = find_and_read(home / "config", "Laminode.conf");
    EXPECT_TRUE(contains(settings, "\\\"v_stop\\\": -0.2")) << settings;
    EXPECT_TRUE(fs::is_regular_file(saved.path() / "diode.pjson"));
}

}  // namespace
}  // namespace laminode
