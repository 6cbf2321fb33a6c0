// The structure table and the form read into a simulation input; the cell readers.
#include <QTableWidget>
#include <QTableWidgetItem>

#include "app/dialog_seam_qt.h"
#include "common/errors.h"
#include "model/structure_input.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

// Every cell text as typed, "" for a cell without an item.
TableCells table_cells(const QTableWidget& table) {
    TableCells cells(static_cast<std::size_t>(table.rowCount()));
    for (int row = 0; row < table.rowCount(); ++row) {
        auto& texts = cells[static_cast<std::size_t>(row)];
        texts.resize(static_cast<std::size_t>(table.columnCount()));
        for (int col = 0; col < table.columnCount(); ++col) {
            if (const QTableWidgetItem* item = table.item(row, col))
                texts[static_cast<std::size_t>(col)] = item->text().toStdString();
        }
    }
    return cells;
}

// The edits of a reading, made like a user's: each notifies the table's listeners.
void apply_cell_edits(QTableWidget& table, const std::vector<CellEdit>& edits) {
    for (const CellEdit& edit : edits) {
        QTableWidgetItem* item = table.item(edit.row, edit.col);
        if (!item) continue;  // edits only touch cells that were read, which have items
        if (edit.kind == CellEdit::Kind::TEXT) {
            item->setText(QString::fromStdString(edit.value));
        } else {
            item->setToolTip(QString::fromStdString(edit.value));
        }
    }
}

// A box over the window; its text quotes what the user typed, so it is never markup.
void show_problem(QWidget* parent, const InputProblem& problem) {
    warn(parent, QString::fromStdString(problem.title), QString::fromStdString(problem.text),
         Qt::PlainText);
}

std::optional<double> shown_reading(QWidget* parent, const NumberReading& reading) {
    if (reading.problem) show_problem(parent, *reading.problem);
    return reading.value;
}

}  // namespace

QString MainWindow::_cell_text(int row, int col) const {
    const QTableWidgetItem* item = ui.tableWidget->item(row, col);
    return item ? item->text().trimmed() : QString();
}

std::optional<double> MainWindow::_parse_float_cell(int row, int col, const QString& field,
                                                    bool required) {
    return shown_reading(this, read_cell_number(_cell_text(row, col).toStdString(), row,
                                                field.toStdString(), required));
}

std::optional<double> MainWindow::_parse_optional_float_cell(int row, int col,
                                                             const QString& field) {
    return _parse_float_cell(row, col, field, false);
}

std::optional<double> MainWindow::_parse_float_text(const QString& text, const QString& field,
                                                    bool required,
                                                    std::optional<double> default_value) {
    return shown_reading(
        this, read_field_number(text.toStdString(), field.toStdString(), required, default_value));
}

std::optional<SimulationInput> MainWindow::build_sim_input() {
    // The reading of the table reads the materials file: one that cannot be read, or that
    // holds a value no solve can use, is the user's to mend, not a fault of the program.
    const auto refused = [this](const std::exception& e) {
        laminode::warn(this, "Simulation error", QString::fromStdString(e.what()), Qt::PlainText);
        return std::optional<SimulationInput>();
    };
    InputBuild build;
    try {
        build = build_simulation_input(table_cells(*ui.tableWidget), form_values());
    } catch (const ValueError& e) {
        return refused(e);
    } catch (const OSError& e) {
        return refused(e);
    }
    apply_cell_edits(*ui.tableWidget, build.edits);
    if (build.problem) {
        show_problem(this, *build.problem);
        return std::nullopt;
    }
    return std::move(build.input);
}

}  // namespace laminode
