// What the table clipboard tests share: a main window that counts its guidance refreshes and
// the table's item-change notifications, selections made range by range, and the real
// clipboard of the test application.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>

#include "ui/main/document_fixture.h"
#include "ui/main/editor_fixture.h"

namespace laminode::testing {

class CountingWindow : public MainWindow {
  public:
    CountingWindow() {
        QObject::connect(ui.tableWidget, &QTableWidget::itemChanged, ui.tableWidget,
                         [this] { ++item_changes; });
    }
    void _refresh_table_guidance() override {
        ++refreshes;
        MainWindow::_refresh_table_guidance();
    }
    int refreshes = 0;
    int item_changes = 0;
};

struct Range {
    int top, left, bottom, right;
};

class ClipboardTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        window = std::make_unique<CountingWindow>();
        clipboard()->setText("untouched");
    }
    CountingWindow& w() { return static_cast<CountingWindow&>(*window); }
    static QClipboard* clipboard() { return QApplication::clipboard(); }
    static std::string clip() { return clipboard()->text().toStdString(); }

    // Replaces the selection by these ranges, leaving the current cell where it is.
    void select(std::initializer_list<Range> ranges) {
        table().clearSelection();
        for (const Range& r : ranges)
            table().setRangeSelected(QTableWidgetSelectionRange(r.top, r.left, r.bottom, r.right),
                                     true);
    }
    // Current cell without a selection.
    void current(int row, int col) {
        table().setCurrentCell(row, col, QItemSelectionModel::NoUpdate);
        table().clearSelection();
    }
    // Rows "r0c0" ... one per row, eight cells each.
    void numbered_rows(int rows) {
        TypedRows typed;
        for (int r = 0; r < rows; ++r) {
            typed.emplace_back();
            for (int c = 0; c < 8; ++c)
                typed.back().push_back("r" + std::to_string(r) + "c" + std::to_string(c));
        }
        type_rows(table(), typed);
        w().refreshes = w().item_changes = 0;
    }
    // The first cell's text of every row, "<none>" for a cell without an item.
    std::vector<std::string> first_cells() {
        std::vector<std::string> out;
        for (const auto& row : cell_texts(table())) out.push_back(row[0]);
        return out;
    }
    std::vector<Range> selected() {
        std::vector<Range> out;
        for (const auto& r : table().selectedRanges())
            out.push_back({r.topRow(), r.leftColumn(), r.bottomRow(), r.rightColumn()});
        return out;
    }
};

inline bool operator==(const Range& a, const Range& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
inline void PrintTo(const Range& r, std::ostream* os) {
    *os << "(" << r.top << "," << r.left << ")-(" << r.bottom << "," << r.right << ")";
}

}  // namespace laminode::testing
