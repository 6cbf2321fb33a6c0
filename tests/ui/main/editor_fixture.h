// What the structure-editor tests share: a main window with every box answered and recorded,
// and tables typed into it cell by cell as the item editor does.
#pragma once

#include <gtest/gtest.h>

#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "model/input_description.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_fixture.h"

namespace laminode::testing {

// Rows of cell texts; an empty text leaves the cell without an item.
using TypedRows = std::vector<std::vector<std::string>>;

// Replaces the table by `rows`, each cell written through the model as the item editor does.
inline void type_rows(QTableWidget& table, const TypedRows& rows) {
    table.setRowCount(0);
    table.setRowCount(static_cast<int>(rows.size()));
    QAbstractItemModel* model = table.model();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& cells = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            const std::string& text = cells[static_cast<std::size_t>(c)];
            if (!text.empty()) model->setData(model->index(r, c), QString::fromStdString(text));
        }
    }
}

// Every cell's text, "<none>" for a cell without an item.
inline TypedRows cell_texts(const QTableWidget& table) {
    TypedRows out;
    for (int r = 0; r < table.rowCount(); ++r) {
        out.emplace_back();
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            out.back().push_back(item ? item->text().toStdString() : "<none>");
        }
    }
    return out;
}

// A fresh main window for each test, its form at the fixed defaults, every box recorded.
class EditorTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        window = make_window();
        window->_reset_form_to_defaults();
        dialogs_.boxes.clear();
    }
    void TearDown() override {
        window.reset();
        MainWindowTest::TearDown();
    }

    QTableWidget& table() { return *window->ui.tableWidget; }

    std::unique_ptr<MainWindow> window;
};

}  // namespace laminode::testing
