// What the Qt tests of the application services share: per-user folders redirected into a
// scratch folder, the one application object, and a dialog provider that answers boxes and
// file dialogs and records what they showed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/crash_handler_qt.h"
#include "app/dialog_seam_qt.h"

// Failed comparisons of texts print the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace laminode {

// HOME, the XDG data and configuration folders and TMPDIR inside one scratch folder. A
// shared one is handed to child processes of death tests through LAMINODE_TEST_CASE_DIR, so
// a test body that runs again in a child process finds the same folder.
class Sandbox {
  public:
    enum class Scope { SHARED_WITH_CHILDREN, PROCESS };

    explicit Sandbox(Scope scope = Scope::SHARED_WITH_CHILDREN) {
        const char* inherited = std::getenv("LAMINODE_TEST_CASE_DIR");
        if (inherited && scope == Scope::SHARED_WITH_CHILDREN) {
            root_ = inherited;
        } else {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "laminode-qt-XXXXXX").string();
            root_ = mkdtemp(pattern.data());
            owner_ = true;
            if (scope == Scope::SHARED_WITH_CHILDREN)
                setenv("LAMINODE_TEST_CASE_DIR", root_.c_str(), 1);
        }
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
            const char* old = std::getenv(var);
            saved_.push_back({var, old ? std::optional<std::string>(old) : std::nullopt});
        }
        redirect("HOME", "home");
        redirect("XDG_DATA_HOME", "data");
        redirect("XDG_CONFIG_HOME", "config");
        redirect("TMPDIR", "tmp");
    }
    ~Sandbox() {
        if (!owner_) return;
        for (const auto& [var, old] : saved_) {
            if (old)
                setenv(var.c_str(), old->c_str(), 1);
            else
                unsetenv(var.c_str());
        }
        unsetenv("LAMINODE_TEST_CASE_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::filesystem::path dir(const char* name) const { return root_ / name; }

  private:
    void redirect(const char* var, const char* name) {
        std::filesystem::create_directories(root_ / name);
        setenv(var, (root_ / name).c_str(), 1);
    }

    std::filesystem::path root_;
    bool owner_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The application object of the test process, created on first use inside a sandbox that
// lives as long as the process (or inside the sandbox of the death test that created it).
inline LaminodeApplication& test_app() {
    static Sandbox sandbox(std::getenv("LAMINODE_TEST_CASE_DIR")
                               ? Sandbox::Scope::SHARED_WITH_CHILDREN
                               : Sandbox::Scope::PROCESS);
    static int argc = 1;
    static char name[] = "app_qt_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new LaminodeApplication(argc, argv);
    return *app;
}

// The title as the desktop shows it: the "[*]" placeholder as "*" while the window is marked
// modified, as nothing otherwise.
inline QString shown_title(const QWidget& window) {
    QString title = window.windowTitle();
    return title.replace("[*]", window.isWindowModified() ? "*" : "");
}

struct RecordedBox {
    QMessageBox::Icon icon;
    QString title, text, informative, detailed;
    QMessageBox::StandardButtons buttons;
    bool on_gui_thread;
    Qt::TextFormat text_format = Qt::AutoText;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QStringList button_texts;  // every button, standard or added
    QString check_box;         // the text of the box's check box, empty without one
};

struct RecordedFileDialog {
    QWidget* parent;
    QString caption, dir, filter;
};

// Installed while it lives. Boxes return `answer_box(box)` when it is set (which may also
// click a button of the box), else `answer`; save and open dialogs return `save_names` and
// `open_names` in turn (empty, as a cancel, once they run out).
class RecordingProvider : public DialogProvider {
  public:
    RecordingProvider() : previous_(set_dialog_provider(this)) {}
    ~RecordingProvider() override { set_dialog_provider(previous_); }

    std::vector<RecordedBox> boxes;
    std::vector<RecordedFileDialog> file_dialogs;
    std::deque<QString> save_names, open_names;
    int answer = QMessageBox::Ok;
    std::function<int(QMessageBox&)> answer_box;
    std::function<void()> while_open;

    int exec_box(QMessageBox& box) override {
        QStringList button_texts;
        for (const QAbstractButton* button : box.buttons()) button_texts << button->text();
        QPushButton* default_button = box.defaultButton();
        boxes.push_back(
            {box.icon(), box.windowTitle(), box.text(), box.informativeText(), box.detailedText(),
             box.standardButtons(),
             QCoreApplication::instance() &&
                 QThread::currentThread() == QCoreApplication::instance()->thread(),
             box.textFormat(),
             default_button ? box.standardButton(default_button) : QMessageBox::NoButton,
             button_texts, box.checkBox() ? box.checkBox()->text() : QString()});
        if (while_open) while_open();
        return answer_box ? answer_box(box) : answer;
    }
    QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        return next_name(save_names, {parent, caption, dir, filter});
    }
    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        return next_name(open_names, {parent, caption, dir, filter});
    }

    // The titles of the boxes shown so far, in order.
    QStringList titles() const {
        QStringList out;
        for (const RecordedBox& box : boxes) out << box.title;
        return out;
    }

  private:
    QString next_name(std::deque<QString>& names, const RecordedFileDialog& dialog) {
        file_dialogs.push_back(dialog);
        if (names.empty()) return {};
        QString name = names.front();
        names.pop_front();
        return name;
    }

    DialogProvider* previous_;
};

}  // namespace laminode
