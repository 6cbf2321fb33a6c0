// Row editing, the table guidance, writing cells, the form defaults and clearing.
#include <QTableWidget>
#include <QTableWidgetItem>
#include <algorithm>

#include "model/structure_grammar.h"
#include "model/structure_rows.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

QString substrate_note() { return QString::fromStdString(_substrate_reference_note()); }

void select_item(QComboBox* combo, const QString& text) {
    combo->setCurrentIndex(combo->findText(text));
}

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
    // The boundary kind first: its handler rewrites the two boundary fields set after it.
    select_item(ui.barrierBox, "schottky");
    ui.heightEdit->setPlainText("0.7");
    ui.contactEdit->setPlainText("0.0");
    ui.temperatureEdit->setPlainText("300");
    select_item(ui.carrierBox, "default");
    ui.ionisedButton->setChecked(false);
    material_doping_checkbox->setChecked(true);
    polarization_checkbox->setChecked(true);
    ui.cvButton->setChecked(false);
    ui.schQuantBox->setChecked(false);
    ui.schFeedbackBox->setChecked(false);
    ui.schStartEdit->setPlainText("0");
    ui.schEndEdit->setPlainText("0");
    ui.schMeshEdit->setPlainText("0");
    select_item(ui.schScaleBox, "Angstroms");
    ui.directBox->setChecked(false);
    select_item(ui.meshDxCombo, DEFAULT_MESH_DX_TEXT);
}

void MainWindow::clear_all() {
    _current_structure_path.reset();
    _template_source_name.reset();
    _update_window_title();
    ui.tableWidget->setRowCount(0);
    ui.tableWidget->insertRow(0);
    _set_table_text(0, 0, "substrate");
    ui.tableWidget->setCurrentCell(0, 0);
    _reset_form_to_defaults();
}

}  // namespace laminode
