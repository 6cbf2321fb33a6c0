// Row editing, the table guidance, writing cells, the form defaults and clearing.
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <algorithm>

#include "app/settings_store_qt.h"
#include "app/structure_form.h"
#include "model/structure_grammar.h"
#include "model/structure_rows.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

QString substrate_note() { return QString::fromStdString(_substrate_reference_note()); }

}  // namespace

void MainWindow::_refresh_table_guidance() {
    QTableWidget* table = ui.tableWidget;
    const QString note = substrate_note();
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* first = table->item(row, 0);
        if (!first || !is_substrate_row_text(first->text().toStdString())) continue;
        // Setting the tool tip an item already has notifies nobody, so the refresh that each
        // change sets off finds nothing more to do.
        for (int col = 0; col < table->columnCount(); ++col) {
            if (QTableWidgetItem* item = table->item(row, col)) item->setToolTip(note);
        }
    }
}

void MainWindow::_set_table_text(int row, int col, const QString& text) {
    QTableWidget* table = ui.tableWidget;
    if (row < 0 || col < 0 || row >= table->rowCount() || col >= table->columnCount()) return;
    QTableWidgetItem* item = table->item(row, col);
    if (!item) {
        item = new QTableWidgetItem();
        table->setItem(row, col, item);
    }
    item->setText(text);
    if (col == 0 && text.trimmed().toLower().startsWith("substrate"))
        item->setToolTip(substrate_note());
}

void MainWindow::add_lines() {
    ui.tableWidget->insertRow(0);
    ui.tableWidget->setCurrentCell(0, 0);
}

void MainWindow::insert_line() {
    const int row = std::max(ui.tableWidget->currentRow(), 0);
    ui.tableWidget->insertRow(row);
    ui.tableWidget->setCurrentCell(row, 0);
}

void MainWindow::delete_line() {
    const int row = ui.tableWidget->currentRow();
    if (row < 0) return;
    ui.tableWidget->removeRow(row);
}

void MainWindow::autofill_tau_multipliers_if_needed() {}

void MainWindow::_reset_form_to_defaults() {
    FormValues form = form_values();
    reset_form(form, _bc_memory);
    _show_form_values(form);
}

void MainWindow::_show_new_structure() {
    QTableWidget* table = ui.tableWidget;
    table->setRowCount(0);
    table->setRowCount(2);
    _set_table_text(0, 0, "");
    _set_table_text(1, 0, "substrate");
    table->setCurrentCell(0, 0);
    {
        // The boundary kind's reaction runs once below, as for the kind a fresh start shows.
        const QSignalBlocker quiet(ui.barrierBox);
        _bc_memory = {};
        _show_form_values(FormValues{});
        _restore_ui_defaults();
    }
    on_bc_changed(ui.barrierBox->currentText());
}

void MainWindow::clear_all() {
    _current_structure_path.reset();
    _template_source_name.reset();
    _update_window_title();
    _show_new_structure();
    // A settings set that an opened document brought goes with it.
    if (_cv_settings_from_document_) {
        _last_cv_settings = load_cv_defaults();
        _cv_settings_from_document_ = false;
    }
    _mark_unmodified();
}

}  // namespace laminode
