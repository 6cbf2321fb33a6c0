// Paste of a tab-separated block into the structure table: whole-row blocks are inserted,
// narrower ones overwrite cells from the current cell on.
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <algorithm>

#include "ui/main/table_clipboard.h"

namespace laminode {
namespace {

// Places a clipboard block in the table, working with positions in the list of visible columns so
// that hidden ones are stepped over. This lookup gives such a position, or -1 for a column that is
// hidden or absent. The width of the block decides between inserting rows and overwriting cells;
// either way the cells are written with the table's signals blocked. The guidance refresh and the
// selection of the pasted area follow once the signals are released.
int position_in(const std::vector<int>& vis, int col) {
    const auto it = std::find(vis.begin(), vis.end(), col);
    return it == vis.end() ? -1 : static_cast<int>(it - vis.begin());
}

}  // namespace

template <class Base>
void TableClipboardMixin<Base>::_table_paste() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return;
    const TextGrid grid = parse_table_block_text(text.toStdString());
    const std::vector<int> vis = _tc_visible_cols();
    if (vis.empty()) return;
    QTableWidget* table = _clipboard_table();
    // Without a current row the block goes below the last row, in both modes.
    const int target_row = table->currentRow() < 0 ? table->rowCount() : table->currentRow();
    // With four visible columns, a block four or more wide is inserted as rows, and one three wide
    // overwrites cells.
    const bool whole_row = table_block_width(grid) >= vis.size();
    int left = vis.front();
    {
        const QSignalBlocker blocker(table);
        if (whole_row) {
            _tc_paste_insert(grid, target_row, vis);
        } else {
            // A current column that is hidden or unset gives -1, which is raised to 0, the first
            // visible column.
            const int start_idx = std::max(position_in(vis, table->currentColumn()), 0);
            _tc_paste_overwrite(grid, target_row, start_idx, vis);
            left = vis[static_cast<std::size_t>(start_idx)];
        }
    }
    _refresh_table_guidance();
    _tc_select_pasted(target_row, left, grid, vis, whole_row);
}

template <class Base>
void TableClipboardMixin<Base>::_tc_paste_insert(const TextGrid& grid, int target_row,
                                                 const std::vector<int>& vis) {
    QTableWidget* table = _clipboard_table();
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int row = target_row + static_cast<int>(i);
        // Each new row goes below the previous one, so the block keeps its order. Two lines pasted
        // at row 3 become rows 3 and 4, and the old row 3 becomes row 5.
        table->insertRow(row);
        for (std::size_t j = 0; j < grid[i].size() && j < vis.size(); ++j)
            _set_table_text(row, vis[j], QString::fromStdString(grid[i][j]));
    }
}

template <class Base>
void TableClipboardMixin<Base>::_tc_paste_overwrite(const TextGrid& grid, int start_row,
                                                    int start_idx, const std::vector<int>& vis) {
    QTableWidget* table = _clipboard_table();
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int row = start_row + static_cast<int>(i);
        // The start row is at most the row count and the table grows one row at a time, so an
        // insertion here is always directly below the last row.
        if (row >= table->rowCount()) table->insertRow(row);
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const std::size_t p = static_cast<std::size_t>(start_idx) + j;
            // Values past the last visible column are dropped, not wrapped. With visible columns
            // 0, 2, 3 and start position 1, three values fill columns 2 and 3 and the third is
            // lost.
            if (p >= vis.size()) break;
            _set_table_text(row, vis[p], QString::fromStdString(grid[i][j]));
        }
    }
}

template <class Base>
void TableClipboardMixin<Base>::_tc_select_pasted(int top, int left, const TextGrid& grid,
                                                  const std::vector<int>& vis, bool whole_row) {
    QTableWidget* table = _clipboard_table();
    const int height = static_cast<int>(grid.size());
    const int width = static_cast<int>(table_block_width(grid));
    int right = vis.back();
    if (!whole_row) {
        // The right edge is counted in visible positions and capped at the last one. With visible
        // columns 0, 2, 3, left column 2 and width 2, the position is 1 + 2 - 1 = 2, which is
        // column 3.
        const int q =
            std::min(position_in(vis, left) + width - 1, static_cast<int>(vis.size()) - 1);
        right = vis[static_cast<std::size_t>(q)];
    }
    table->clearSelection();
    table->setRangeSelected(QTableWidgetSelectionRange(top, left, top + height - 1, right), true);
    // NoUpdate moves the current cell to the block's corner without disturbing the selection just
    // made. A further paste then starts from the same place.
    table->selectionModel()->setCurrentIndex(table->model()->index(top, left),
                                             QItemSelectionModel::NoUpdate);
}

template void TableClipboardMixin<QMainWindow>::_table_paste();
template void TableClipboardMixin<QMainWindow>::_tc_paste_insert(const TextGrid&, int,
                                                                 const std::vector<int>&);
template void TableClipboardMixin<QMainWindow>::_tc_paste_overwrite(const TextGrid&, int, int,
                                                                    const std::vector<int>&);
template void TableClipboardMixin<QMainWindow>::_tc_select_pasted(int, int, const TextGrid&,
                                                                  const std::vector<int>&, bool);

}  // namespace laminode
