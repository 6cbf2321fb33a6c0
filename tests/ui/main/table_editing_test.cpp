#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "model/structure_grammar.h"
#include "ui/main/editor_fixture.h"

namespace laminode {
namespace {

using testing::cell_texts;
using testing::EditorTest;
using testing::type_rows;
using testing::TypedRows;

std::string str(const QString& text) { return text.toStdString(); }

const QString kNote = QString::fromStdString(_substrate_reference_note());

// Material cells of the table, "<none>" for a cell without an item.
std::vector<std::string> materials(const QTableWidget& table) {
    std::vector<std::string> out;
    for (const auto& row : cell_texts(table)) out.push_back(row[0]);
    return out;
}

TEST_F(EditorTest, RowButtonsAddInsertAndDeleteRows) {
    struct Case {
        const char* name;
        void (MainWindow::*action)();
        int current_row;  // -1: no current cell
        std::vector<std::string> materials;
        int row_after;
    };
    const Case cases[] = {
        {"add goes on top", &MainWindow::add_lines, 3, {"<none>", "A", "B", "C", "D"}, 0},
        {"insert goes above the current row",
         &MainWindow::insert_line,
         3,
         {"A", "B", "C", "<none>", "D"},
         3},
        {"insert without a current cell goes on top",
         &MainWindow::insert_line,
         -1,
         {"<none>", "A", "B", "C", "D"},
         0},
        {"delete removes the current row", &MainWindow::delete_line, 1, {"A", "C", "D"}, -2},
        {"delete without a current cell does nothing",
         &MainWindow::delete_line,
         -1,
         {"A", "B", "C", "D"},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type_rows(table(), {{"A"}, {"B"}, {"C"}, {"D"}});
        table().setCurrentCell(c.current_row, c.current_row < 0 ? -1 : 2);
        (window.get()->*c.action)();
        EXPECT_EQ(materials(table()), c.materials);
        if (c.row_after >= -1) {
            EXPECT_EQ(table().currentRow(), c.row_after);
            if (c.row_after >= 0) {
                EXPECT_EQ(table().currentColumn(), 0);
            }
        }
    }
    // The last row can go, and rows can come back into an empty table.
    type_rows(table(), {{"A"}});
    table().setCurrentCell(0, 0);
    window->delete_line();
    EXPECT_EQ(table().rowCount(), 0);
    window->insert_line();
    EXPECT_EQ(table().rowCount(), 1);
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(EditorTest, ClearingOverSchottkyStillWritesTheBoundaryDefaults) {
    window->ui.heightEdit->setPlainText("0.5");
    window->ui.contactEdit->setPlainText("0.3");
    window->clear_all();
    EXPECT_EQ(str(window->ui.heightEdit->toPlainText()), "0.7");
    EXPECT_EQ(str(window->ui.contactEdit->toPlainText()), "0.0");
}

TEST_F(EditorTest, SubstrateRowsCarryTheirNote) {
    type_rows(table(), {{"Substrate : GaAs", "", "", "1e18"},
                        {"substrate"},
                        {"substrate GaAs", "1"},
                        {"GaAs", "10"}});
    const auto tip = [&](int row, int col) { return table().item(row, col)->toolTip(); };
    EXPECT_EQ(tip(0, 0), kNote);
    EXPECT_EQ(tip(0, 3), kNote);
    EXPECT_EQ(tip(1, 0), kNote);
    EXPECT_TRUE(tip(2, 0).isEmpty());  // no colon: not a substrate row
    EXPECT_TRUE(tip(3, 0).isEmpty());

    // A cell filled later gets the note; a row that stops being a substrate row keeps it.
    table().model()->setData(table().model()->index(0, 7), "0.5");
    EXPECT_EQ(tip(0, 7), kNote);
    table().item(1, 0)->setText("GaAs");
    EXPECT_EQ(tip(1, 0), kNote);

    // Written by program, the looser test puts the note on the material cell alone.
    window->_set_table_text(3, 0, " Substrate GaAs");
    window->_set_table_text(3, 1, "substrate");
    EXPECT_EQ(tip(3, 0), kNote);
    EXPECT_TRUE(tip(3, 1).isEmpty());
    EXPECT_EQ(str(table().item(3, 0)->text()), " Substrate GaAs");

    // A new item for an empty cell; nothing outside the table.
    window->_set_table_text(2, 5, "0.03");
    EXPECT_EQ(str(table().item(2, 5)->text()), "0.03");
    const TypedRows before = cell_texts(table());
    window->_set_table_text(4, 0, "GaAs");
    window->_set_table_text(0, 8, "x");
    window->_set_table_text(-1, 0, "x");
    EXPECT_EQ(cell_texts(table()), before);
}

}  // namespace
}  // namespace laminode
