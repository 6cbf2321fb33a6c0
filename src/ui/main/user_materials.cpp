// The per-user materials file of the installed application: created at the first start,
// offered the factory copy when a newer revision ships or when it does not load, and revealed
// or reset from the File menu.
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include "app/crash_handler_qt.h"
#include "app/dialog_seam_qt.h"
#include "app/settings_store_qt.h"
#include "common/value_convert.h"
#include "model/materials_db.h"
#include "ui/main/main_window.h"
#include "ui/main/path_text.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

const char* const kWarningTitle = "Materials database";

// A modal box over the window; paths and error texts in it are shown as written.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    // The box is run through dialog_provider, so whatever provider is installed decides how the
    // question is answered. The result comes back as the code of the pressed button, which the
    // cast turns into the enum the callers compare with.
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton leaves the choice of default to Qt, as the reset question and the closing
    // information box do.
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(dialog_provider().exec_box(box));
}

// Puts the lead on the first line and the error text on the next. Plain text matters here because
// an error may quote a path or file content with angle brackets, which rich text would swallow as
// tags.
void warn_failure(QWidget* parent, const QString& lead, const std::exception& error) {
    warn(parent, kWarningTitle, lead + "\n" + QString::fromStdString(error.what()), Qt::PlainText);
}

// The factory revision that the per-user copy was last taken from or declined; 0 when
// nothing usable is stored.
std::int64_t stored_revision() {
    // A stored value that does not convert is treated like a missing one, so a damaged setting
    // leads to one more question rather than to a failed start.
    try {
        return to_integer(value_from_variant(
            app_settings()->value(MainWindow::MATERIALS_REVISION_SETTINGS_KEY, 0)));
    } catch (const std::exception&) {
        return 0;
    }
}

void store_revision(std::int64_t revision) {
    // QVariant has a constructor for qlonglong, while std::int64_t may be plain long on some
    // platforms, where the call would not resolve without the cast.
    app_settings()->setValue(MainWindow::MATERIALS_REVISION_SETTINGS_KEY,
                             static_cast<qlonglong>(revision));
}

}  // namespace

// Seeds without overwriting first and compares revisions second. Three outcomes store the shipped
// revision: a fresh copy, an accepted update and a declined one. A declined revision is therefore
// not offered again until a higher one ships.
void MainWindow::_ensure_user_materials() {
    if (!is_frozen()) return;
    SeedResult seeded;
    try {
        seeded = seed_user_materials();
    } catch (const std::exception& e) {
        warn_failure(this, "Could not create a writable materials database:", e);
        return;
    }
    const std::int64_t shipped = materials_revision();
    // A file created just now already is the factory copy, so its revision is recorded and no
    // question is asked.
    if (seeded.action == "created") {
        store_revision(shipped);
        return;
    }
    // Equal counts as settled: with 5 stored, a shipped 5 asks nothing and a shipped 6 brings the
    // question. A shipped number below the stored one is quiet too.
    if (shipped <= stored_revision()) return;
    const QString question =
        "This version of Laminode ships an updated materials database.\n\n"
        "Replace your copy with the new one? Your current file will be kept alongside it as "
        "materials.json.bak.\n\n"
        "Keep yours if you have edited it; you can update later with File > Reset Materials to "
        "Defaults.";
    // No is the default, so a quick Enter keeps a file that may hold the user's edits.
    if (run_box(this, QMessageBox::Question, "Materials database updated", question,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
        try {
            seed_user_materials({.overwrite = true});
        } catch (const std::exception& e) {
            // The revision stays unstored, so the question comes again at the next start.
            warn_failure(this, "Could not update:", e);
            return;
        }
    }
    store_revision(shipped);
}

// An empty problem text stands for success. Both an exception and a file that loads without any
// materials must fill it, or the function returns without offering the restore.
void MainWindow::_validate_user_materials() {
    if (!is_frozen()) return;
    QString problem;
    try {
        if (load_materials_database(std::string(MATERIALS_FILENAME))->empty())
            problem = "The file contains no materials.";
    } catch (const std::exception& e) {
        problem = QString::fromStdString(describe(e));
    }
    if (problem.isEmpty()) return;
    const QString text =
        "Your materials database could not be loaded:\n\n" + qt_text(user_materials_path()) +
        "\n\n" + problem +
        "\n\nRestore the version shipped with Laminode? Your current file will be kept "
        "alongside it as materials.json.bak, so your edits are not lost.";
    // Yes is the default here, unlike in the update question, because the file cannot be used as
    // it is. Any other answer leaves it untouched and ends with a warning.
    if (run_box(this, QMessageBox::Warning, "Materials database could not be read", text,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        // Lookup inside a member function starts in the class and its bases; the qualifier goes
        // straight to the namespace function.
        laminode::warn(
            this, kWarningTitle,
            "Laminode will not be able to run until the materials database loads. Fix the "
            "file, or use File > Reset Materials to Defaults.",
            Qt::PlainText);
        return;
    }
    try {
        seed_user_materials({.overwrite = true});
        // The restored copy is of the shipped revision, so recording it keeps
        // _ensure_user_materials from offering the same update at the next start. A failed restore
        // jumps past this line.
        store_revision(materials_revision());
    } catch (const std::exception& e) {
        warn_failure(this, "Could not restore it:", e);
    }
}

void MainWindow::_setup_materials_menu() {
    if (!is_frozen()) return;
    ui.menuFile->addSeparator();
    auto* reveal = new QAction("Reveal &Materials File", this);
    // Qt does not support exceptions that leave a slot, so both actions run inside the
    // reporting_errors wrapper.
    connect(reveal, &QAction::triggered, this,
            reporting_errors([this] { reveal_materials_file(); }));
    ui.menuFile->addAction(reveal);
    auto* reset = new QAction("Reset Materials to &Defaults...", this);
    connect(reset, &QAction::triggered, this, reporting_errors([this] { reset_materials_file(); }));
    ui.menuFile->addAction(reset);
}

void MainWindow::reveal_materials_file() {
    const fs::path path = user_materials_path();
    // With an error code, exists does not throw; a failed check reads as "not there" and leads to
    // seeding without the overwrite option.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        try {
            seed_user_materials();
        } catch (const std::exception& e) {
            warn_failure(this, "Could not create it:", e);
            return;
        }
    }
    // Opens the folder that holds the file, not the file itself, so no editor is started.
    QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(path.parent_path())));
}

void MainWindow::reset_materials_file() {
    const QString question =
        "Replace your materials database with the version shipped with Laminode?\n\n"
        "Your current file will be kept alongside it as materials.json.bak.";
    if (run_box(this, QMessageBox::Question, "Reset materials to defaults", question,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    SeedResult seeded;
    try {
        seeded = seed_user_materials({.overwrite = true});
    } catch (const std::exception& e) {
        warn_failure(this, "Could not reset:", e);
        return;
    }
    // Reached only after a successful overwrite. Without it a reset copy could still be offered
    // the revision it already has.
    store_revision(materials_revision());
    run_box(this, QMessageBox::Information, "Materials reset",
            "Restored the shipped materials database.\n\n" + qt_text(seeded.path) +
                "\n\nRestart Laminode for the change to take effect.",
            QMessageBox::Ok, QMessageBox::NoButton);
}

}  // namespace laminode
