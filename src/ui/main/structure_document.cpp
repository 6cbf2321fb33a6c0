// The window as a structure document and back: every cell's text and the form's seventeen
// settings, with the C-V settings while C-V is on; the form's widgets as form values.
#include <QAbstractButton>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

#include "app/dialog_seam_qt.h"
#include "app/structure_form.h"
#include "app/structure_run.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

// The widget that holds the form setting `key`.
QWidget* form_widget(const MainWindow& w, std::string_view key) {
    const MainWindowUi& ui = w.ui;
    // The names must match the keys of structure_form_fields(), and each key there needs a row
    // here, because the callers use the result without a null test. The widget's class must also
    // fit the field's kind, which picks the static_cast: COMBO a QComboBox, TEXT a QPlainTextEdit,
    // CHECK a QAbstractButton.
    const std::pair<std::string_view, QWidget*> widgets[] = {
        {"barrierBox", ui.barrierBox},
        {"heightEdit", ui.heightEdit},
        {"contactEdit", ui.contactEdit},
        {"temperatureEdit", ui.temperatureEdit},
        {"carrierBox", ui.carrierBox},
        {"ionisedButton", ui.ionisedButton},
        {"materialDopingCheckbox", w.material_doping_checkbox},
        {"cvButton", ui.cvButton},
        {"schQuantBox", ui.schQuantBox},
        {"schFeedbackBox", ui.schFeedbackBox},
        {"directBox", ui.directBox},
        {"schStartEdit", ui.schStartEdit},
        {"schEndEdit", ui.schEndEdit},
        {"schMeshEdit", ui.schMeshEdit},
        {"schScaleBox", ui.schScaleBox},
        {"meshDxCombo", ui.meshDxCombo},
        {"polarizationCheckbox", w.polarization_checkbox},
    };
    for (const auto& [name, widget] : widgets)
        if (name == key) return widget;
    return nullptr;
}

std::string text_of(const QString& text) { return text.toStdString(); }

QString qtext(std::string_view text) {
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void MainWindow::_fill_form_combos() {
    for (const FormField& field : structure_form_fields()) {
        if (field.kind != FormFieldKind::COMBO) continue;
        auto* combo = static_cast<QComboBox*>(form_widget(*this, field.key));
        // The first item added to an empty combo box makes it current, which would otherwise
        // signal a change nobody made.
        const QSignalBlocker quiet(combo);
        for (std::string_view item : field.items)
            if (combo->findText(qtext(item)) < 0) combo->addItem(qtext(item));
    }
}

// Takes texts as typed, without parsing numbers, so an unfinished or invalid entry still reaches
// the document unchanged.
FormValues MainWindow::form_values() const {
    FormValues form;
    for (const FormField& field : structure_form_fields()) {
        QWidget* widget = form_widget(*this, field.key);
        switch (field.kind) {
            case FormFieldKind::COMBO:
                // field.text is a pointer to member: the field table says which string of
                // FormValues this widget fills, so this loop and _show_form_values share one
                // mapping.
                form.*field.text = text_of(static_cast<QComboBox*>(widget)->currentText());
                break;
            case FormFieldKind::TEXT:
                form.*field.text = text_of(static_cast<QPlainTextEdit*>(widget)->toPlainText());
                break;
            case FormFieldKind::CHECK:
                form.*field.check = static_cast<QAbstractButton*>(widget)->isChecked();
                break;
        }
    }
    return form;
}

void MainWindow::_show_form_values(const FormValues& form) {
    for (const FormField& field : structure_form_fields()) {
        QWidget* widget = form_widget(*this, field.key);
        switch (field.kind) {
            case FormFieldKind::COMBO: {
                auto* combo = static_cast<QComboBox*>(widget);
                // The boundary memory has taken the change already.
                const QSignalBlocker quiet(combo);
                // A text that is not among the items gives index -1, which leaves the combo box
                // with no selection.
                combo->setCurrentIndex(combo->findText(qtext(form.*field.text)));
                break;
            }
            case FormFieldKind::TEXT: {
                auto* edit = static_cast<QPlainTextEdit*>(widget);
                const QString text = qtext(form.*field.text);
                // setPlainText resets the cursor and the undo history and signals a change, so an
                // equal text is left alone.
                if (edit->toPlainText() != text) edit->setPlainText(text);
                break;
            }
            case FormFieldKind::CHECK:
                static_cast<QAbstractButton*>(widget)->setChecked(form.*field.check);
                break;
        }
    }
    // The combo boxes were set with their signals blocked, so the look that goes with the boundary
    // kind is applied here explicitly.
    _show_boundary_look(find_boundary_kind(form.boundary_text));
}

// Meant to be called once per window: a second call would connect everything again and run
// _refresh_modified twice per change.
void MainWindow::_watch_for_changes() {
    const auto refresh = [this] { _refresh_modified(); };
    QTableWidget* table = ui.tableWidget;
    connect(table, &QTableWidget::itemChanged, this, refresh);
    // Adding or removing an empty row changes no item, so itemChanged alone would miss it; the
    // model reports the rows.
    connect(table->model(), &QAbstractItemModel::rowsInserted, this, refresh);
    connect(table->model(), &QAbstractItemModel::rowsRemoved, this, refresh);
    for (const FormField& field : structure_form_fields()) {
        QWidget* widget = form_widget(*this, field.key);
        switch (field.kind) {
            case FormFieldKind::COMBO:
                connect(static_cast<QComboBox*>(widget), &QComboBox::currentTextChanged, this,
                        refresh);
                break;
            case FormFieldKind::TEXT:
                connect(static_cast<QPlainTextEdit*>(widget), &QPlainTextEdit::textChanged, this,
                        refresh);
                break;
            case FormFieldKind::CHECK:
                connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::toggled, this,
                        refresh);
                break;
        }
    }
}

UIStructureDoc MainWindow::build_ui_structure_doc() const {
    const QTableWidget* table = ui.tableWidget;
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::string>& cells = rows.emplace_back();
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            // A cell that was never filled has no item and is stored as an empty text, so each row
            // has columnCount() cells: three columns with just the middle one set to GaN give "",
            // "GaN", "".
            cells.push_back(item ? text_of(item->text()) : std::string());
        }
    }
    return UIStructureDoc(std::move(rows), document_form(form_values(), _last_cv_settings));
}

void MainWindow::apply_ui_structure_doc(const UIStructureDoc& doc) {
    // Clears the flag on leaving the scope, so an exception in the middle of loading can't leave
    // the window marked as loading.
    struct LoadingFlag {
        bool& flag;
        explicit LoadingFlag(bool& f) : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading(_loading_structure);

    // The document is read into a copy of the present form values; the widgets change in
    // _show_form_values, after the reading has succeeded.
    FormValues form = form_values();
    const FormReading reading = apply_document_form(doc.form, form, _bc_memory);
    _show_form_values(form);
    // A document without C-V settings leaves the remembered ones in place.
    if (reading.cv_settings) {
        _last_cv_settings = reading.cv_settings;
        _cv_settings_from_document_ = true;
    }

    QTableWidget* table = ui.tableWidget;
    {
        // The guidance is refreshed once below, not once per cell written.
        const QSignalBlocker blocker(table);
        const TableCells cells =
            document_cells(doc, static_cast<std::size_t>(table->columnCount()));
        // Changing the row count drops or adds rows at the end but keeps the texts of the rest.
        // Going from five rows to three, the three that stay would keep old text wherever the new
        // document writes none.
        table->clearContents();
        // The blocker silences the table, not its model, so the row signals connected in
        // _watch_for_changes still arrive here, while _loading_structure is set.
        table->setRowCount(static_cast<int>(cells.size()));
        for (std::size_t r = 0; r < cells.size(); ++r) {
            for (std::size_t c = 0; c < cells[r].size(); ++c)
                _set_table_text(static_cast<int>(r), static_cast<int>(c),
                                QString::fromStdString(cells[r][c]));
        }
        if (doc.table_rows.empty()) table->setCurrentCell(0, 0);
    }

    // Cleared early so that the guidance refresh and the warning box run with loading over. The
    // destructor clears it again, which changes nothing on this path.
    loading.flag = false;
    _refresh_table_guidance();
    // The warning comes last, so the document is already in the window when the user reads which
    // settings were not recognised.
    if (!reading.unrecognised.empty()) {
        laminode::warn(this, qtext(UNRECOGNISED_SETTINGS_TITLE),
                       QString::fromStdString(unrecognised_settings_text(reading.unrecognised)),
                       Qt::PlainText);
    }
}

}  // namespace laminode
