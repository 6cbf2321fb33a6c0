// Structure files: Open, Save, Save As, loading by path, the template rule for the delivered
// examples, and the window title.
#include <QMessageBox>
#include <optional>

#include "app/dialog_seam_qt.h"
#include "app/example_structures.h"
#include "app/recent_files.h"
#include "common/file_io.h"
#include "ui/main/main_window.h"
#include "ui/main/path_text.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// Moves a structure between the window and the disk and tracks whether what is shown has changed
// since it was last clean. A load reads the file completely before it touches the window, and
// records the path or the template name only once the document has been applied. A save writes the
// document built from the window and records the path afterwards. Both then store a snapshot in
// _unmodified_doc, which later states are compared with. The open and new commands first ask
// _may_replace_structure, which may run a save itself; load_structure_from_path does not ask.
const char* const kSaveCaption = "Save structure as";
const char* const kDefaultFileName = "untitled.pjson";
// Filters end in "*": on Linux "*.*" would hide every file without a dot in its name.
const char* const kSaveFilter = "Laminode structure (*.pjson);;JSON (*.json);;All files (*)";
const char* const kOpenCaption = "Load structure";
const char* const kOpenFilter = "Laminode structure (*.pjson *.json);;All files (*)";
const char* const kUnsavedTitle = "Unsaved changes";
const char* const kUnsavedText = "The structure has been modified.";
const char* const kUnsavedQuestion = "Do you want to save your changes?";

// The error_code overload returns false on a failed check instead of throwing, so it can be used
// inside a catch handler. A path that cannot be examined counts as missing.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

void MainWindow::save_structure_current() {
    if (!_current_structure_path) {
        save_structure_dialog();
        return;
    }
    _write_structure(*_current_structure_path);
}

void MainWindow::save_structure_dialog() {
    const fs::path start = _current_structure_path ? *_current_structure_path
                                                   : _last_structure_dir() / kDefaultFileName;
    const QString chosen =
        dialog_provider().save_file_name(this, kSaveCaption, qt_text(start), kSaveFilter);
    // An empty name means the dialog was cancelled: nothing is written and the current path stays
    // as it was.
    if (chosen.isEmpty()) return;
    _write_structure(chosen.toStdString());
}

void MainWindow::load_structure_dialog() {
    if (!_may_replace_structure()) return;
    const QString chosen = dialog_provider().open_file_name(
        this, kOpenCaption, qt_text(_last_structure_dir()), kOpenFilter);
    if (chosen.isEmpty()) return;
    load_structure_from_path(chosen.toStdString());
}

void MainWindow::_write_structure(const fs::path& path) {
    const UIStructureDoc doc = build_ui_structure_doc();
    try {
        // A failed save returns before the path, title and snapshot change, so the structure still
        // counts as modified. _may_replace_structure relies on this.
        save_structure(path, doc);
    } catch (const std::exception& e) {
        critical(this, "Save failed", QString::fromStdString(e.what()), Qt::PlainText);
        return;
    }
    _current_structure_path = path;
    _update_window_title();
    _mark_unmodified();
    _remember_structure_dir(path);
    _remember_recent_file(path);
}

void MainWindow::load_structure_from_path(const fs::path& path) {
    const fs::path p = normalise_path(path);
    std::optional<UIStructureDoc> doc;
    try {
        doc = load_structure(p);
    } catch (const std::exception& e) {
        // Existence is tested only after the load has failed, to choose the reaction: a missing
        // file leaves the recent list, while one that exists but cannot be loaded stays on it and
        // shows its error.
        if (!path_exists(p)) {
            laminode::warn(this, "Recent file missing",
                           "The recent structure file could not be found:\n" + qt_text(p),
                           Qt::PlainText);
            _forget_recent_file(p);
        } else {
            critical(this, "Load failed", QString::fromStdString(e.what()), Qt::PlainText);
        }
        return;
    }
    // Whatever stops the application is a failed load as well, and the window goes back to
    // the structure it showed.
    const UIStructureDoc shown = build_ui_structure_doc();
    // The settings and their origin flag are kept beside the document and put back by hand after a
    // rollback, whatever either apply left in them.
    const std::optional<CVSettings> shown_cv = _last_cv_settings;
    const bool shown_cv_from_document = _cv_settings_from_document_;
    try {
        apply_ui_structure_doc(*doc);
    } catch (const std::exception& e) {
        // The rollback has its own try, so even if it throws, the settings are restored and the
        // user sees the first error, the one that stopped the load.
        try {
            apply_ui_structure_doc(shown);
        } catch (const std::exception&) {
        }
        _last_cv_settings = shown_cv;
        _cv_settings_from_document_ = shown_cv_from_document;
        critical(this, "Load failed", QString::fromStdString(e.what()), Qt::PlainText);
        return;
    }
    if (_is_bundled_example(p)) {
        // Without a current path, Save on an example goes to the Save As dialog instead of writing
        // over the delivered file. The example also stays out of the recent files.
        _current_structure_path.reset();
        _template_source_name = qt_text(p.filename());
    } else {
        _current_structure_path = p;
        _template_source_name.reset();
        _remember_structure_dir(p);
        _remember_recent_file(p);
    }
    _update_window_title();
    _mark_unmodified();
}

void MainWindow::open_structure_path(const fs::path& path) {
    if (_may_replace_structure()) load_structure_from_path(path);
}

void MainWindow::new_structure() {
    if (_may_replace_structure()) clear_all();
}

bool MainWindow::structure_modified() const {
    // Before the first snapshot nothing counts as modified. Afterwards whole documents are
    // compared, so typing a value and then restoring it makes the structure unmodified again.
    return _unmodified_doc && build_ui_structure_doc() != *_unmodified_doc;
}

void MainWindow::_mark_unmodified() {
    // The snapshot is built from the window, not taken from the file, so a value that changes form
    // while being applied is not mistaken for an edit.
    _unmodified_doc = build_ui_structure_doc();
    setWindowModified(false);
}

void MainWindow::_refresh_modified() { setWindowModified(structure_modified()); }

bool MainWindow::_may_replace_structure() {
    if (!structure_modified()) return true;
    QMessageBox box(QMessageBox::Warning, kUnsavedTitle, kUnsavedText,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(kUnsavedQuestion);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (dialog_provider().exec_box(box)) {
        // The save returns no result, so success is read from the snapshot: only a completed write
        // renews it.
        case QMessageBox::Save:
            save_structure_current();
            // A failed save has shown its box; a cancelled file dialog says nothing more.
            return !structure_modified();
        case QMessageBox::Discard:
            return true;
        default:
            // Cancel, or the box closed some other way: nothing is lost.
            return false;
    }
}

bool MainWindow::_is_bundled_example(const fs::path& path) {
    try {
        // If the examples folder cannot be determined, the file is treated as an ordinary one and
        // becomes the target of the next Save.
        return path_is_within(path, bundled_structures_dir());
    } catch (const std::exception&) {
        return false;
    }
}

void MainWindow::_update_window_title() {
    const QString app =
        QString::fromUtf8(APP_TITLE.data(), static_cast<qsizetype>(APP_TITLE.size()));
    // "[*]" is where the desktop shows the modified mark while windowModified is set.
    if (_current_structure_path)
        setWindowTitle(app + " - " +
                       QString::fromStdString(_current_structure_path->filename().string()) +
                       "[*]");
    else if (_template_source_name)
        setWindowTitle(app + " - Untitled (from " + *_template_source_name + ")[*]");
    else
        setWindowTitle(app + " - Untitled[*]");
}

}  // namespace laminode
