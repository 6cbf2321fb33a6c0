// Copy and cut of the structure table's selection as tab-separated text.
#include <QApplication>
#include <QClipboard>
#include <QSignalBlocker>
#include <set>

#include "ui/main/table_clipboard.h"

namespace laminode {

// Turns the selection into a rectangular text block and, for a cut, then clears its source. Copy
// walks the bounding box, leaves out hidden columns and writes unselected cells as empty text, so
// that the columns stay aligned. Without a selection, copy falls back to the current cell, while
// cut does nothing.
template <class Base>
void TableClipboardMixin<Base>::_table_copy() {
    const QTableWidget* table = _clipboard_table();
    int top, bottom;
    std::vector<int> cols;
    QList<QTableWidgetSelectionRange> ranges;
    if (const std::optional<TableSelectionBox> box = _tc_selected_bbox()) {
        top = box->top;
        bottom = box->bottom;
        for (int col : _tc_visible_cols())
            if (box->left <= col && col <= box->right) cols.push_back(col);
        // A selection that lies only in hidden columns leaves the clipboard as it was.
        if (cols.empty()) return;
        ranges = box->ranges;
    } else {
        top = bottom = table->currentRow();
        if (top < 0 || table->currentColumn() < 0) return;
        cols = {table->currentColumn()};
        // A range of one cell lets the loop below apply the same membership test to both cases.
        ranges = {QTableWidgetSelectionRange(top, cols.front(), top, cols.front())};
    }
    TextGrid grid;
    for (int row = top; row <= bottom; ++row) {
        std::vector<std::string>& line = grid.emplace_back();
        for (int col : cols) {
            const QTableWidgetItem* item = table->item(row, col);
            // With only (0, 0) and (1, 1) selected, the grid is two by two and its other two cells
            // are empty.
            line.push_back(item && _tc_in_ranges(row, col, ranges) ? item->text().toStdString()
                                                                   : std::string());
        }
    }
    QApplication::clipboard()->setText(QString::fromStdString(table_block_text(grid)));
}

template <class Base>
void TableClipboardMixin<Base>::_table_cut() {
    const std::optional<TableSelectionBox> box = _tc_selected_bbox();
    if (!box) return;
    // The copy must come first, because it reads the cells that are removed or emptied below.
    _table_copy();
    QTableWidget* table = _clipboard_table();
    {
        const QSignalBlocker blocker(table);
        if (_tc_selection_spans_full_rows()) {
            std::set<int> rows;
            for (const QTableWidgetSelectionRange& range : box->ranges)
                for (int row = range.topRow(); row <= range.bottomRow(); ++row) rows.insert(row);
            for (auto row = rows.rbegin(); row != rows.rend(); ++row) table->removeRow(*row);
        } else {
            for (int row = box->top; row <= box->bottom; ++row) {
                for (int col : _tc_visible_cols()) {
                    if (col < box->left || col > box->right) continue;
                    QTableWidgetItem* item = table->item(row, col);
                    // Hidden columns are skipped above, so their text survives a cut that only
                    // empties cells.
                    if (item && _tc_in_ranges(row, col, box->ranges)) item->setText(QString());
                }
            }
        }
    }
    _refresh_table_guidance();
}

// The bodies are visible only in this file, so the instantiations that other files link against
// must be made here.
template void TableClipboardMixin<QMainWindow>::_table_copy();
template void TableClipboardMixin<QMainWindow>::_table_cut();

}  // namespace laminode
