// The window as a structure document and back: every cell's text and the form's seventeen
// settings, with the C-V settings while C-V is on.
#include <QAbstractButton>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

#include "app/dialog_seam_qt.h"
#include "app/structure_form.h"
#include "common/json_read.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

// The widget that holds the form setting `key`.
QWidget* form_widget(const MainWindow& w, std::string_view key) {
    const MainWindowUi& ui = w.ui;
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

}  // namespace

UIStructureDoc MainWindow::build_ui_structure_doc() const {
    const QTableWidget* table = ui.tableWidget;
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::string>& cells = rows.emplace_back();
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            cells.push_back(item ? text_of(item->text()) : std::string());
        }
    }
    Json form = Json::object();
    for (const FormField& field : structure_form_fields()) {
        QWidget* widget = form_widget(*this, field.key);
        const std::string key(field.key);
        switch (field.kind) {
            case FormFieldKind::COMBO:
                form[key] = text_of(static_cast<QComboBox*>(widget)->currentText());
                break;
            case FormFieldKind::TEXT:
                form[key] = text_of(static_cast<QPlainTextEdit*>(widget)->toPlainText());
                break;
            case FormFieldKind::CHECK:
                form[key] = static_cast<QAbstractButton*>(widget)->isChecked();
                break;
        }
    }
    if (ui.cvButton->isChecked() && _last_cv_settings) {
        try {
            form[std::string(CV_SETTINGS_FORM_KEY)] = to_json(_last_cv_settings->to_dict());
        } catch (const std::exception&) {
        }
    }
    return UIStructureDoc(std::move(rows), std::move(form));
}

void MainWindow::apply_ui_structure_doc(const UIStructureDoc& doc) {
    struct LoadingFlag {
        bool& flag;
        explicit LoadingFlag(bool& f) : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading(_loading_structure);

    _reset_form_to_defaults();
    QTableWidget* table = ui.tableWidget;
    {
        // The guidance is refreshed once below, not once per cell written.
        const QSignalBlocker blocker(table);
        if (doc.table_rows.empty()) {
            // A structure without rows starts from the new structure's single substrate row;
            // keeping the previous rows would show them under the opened file's name.
            table->setRowCount(0);
            table->insertRow(0);
            _set_table_text(0, 0, "substrate");
            table->setCurrentCell(0, 0);
        } else {
            table->clearContents();
            table->setRowCount(static_cast<int>(doc.table_rows.size()));
            const int columns = table->columnCount();
            for (int r = 0; r < table->rowCount(); ++r) {
                const auto& cells = doc.table_rows[static_cast<std::size_t>(r)];
                for (int c = 0; c < columns && c < static_cast<int>(cells.size()); ++c)
                    _set_table_text(r, c,
                                    QString::fromStdString(cells[static_cast<std::size_t>(c)]));
            }
        }
    }

    static const Json kNoForm = Json::object();
    const Json& form = doc.form.is_object() ? doc.form : kNoForm;
    if (const auto cv = form.find(std::string(CV_SETTINGS_FORM_KEY));
        cv != form.end() && cv->is_object()) {
        try {
            _last_cv_settings = CVSettings::from_dict(map_from_json(*cv));
            _cv_settings_from_document_ = true;
        } catch (const std::exception&) {
        }
    }

    QStringList unknown;
    for (const FormField& field : structure_form_fields()) {
        const auto value = form.find(std::string(field.key));
        if (value == form.end()) continue;
        QWidget* widget = form_widget(*this, field.key);
        switch (field.kind) {
            case FormFieldKind::COMBO:
                _combo_set_or_report(static_cast<QComboBox*>(widget),
                                     Value(json_value_text(*value)),
                                     QString::fromUtf8(field.label.data(),
                                                       static_cast<qsizetype>(field.label.size())),
                                     unknown);
                break;
            case FormFieldKind::TEXT:
                static_cast<QPlainTextEdit*>(widget)->setPlainText(
                    QString::fromStdString(form_text_value(*value)));
                break;
            case FormFieldKind::CHECK:
                static_cast<QAbstractButton*>(widget)->setChecked(form_check_value(*value));
                break;
        }
    }
    loading.flag = false;
    _refresh_table_guidance();
    if (!unknown.isEmpty()) {
        std::vector<std::string> entries;
        for (const QString& entry : unknown) entries.push_back(entry.toStdString());
        laminode::warn(this, "Unrecognised settings in file",
                       QString::fromStdString(unrecognised_settings_text(entries)), Qt::PlainText);
    }
}

}  // namespace laminode
