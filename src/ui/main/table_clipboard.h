// Spreadsheet-style block operations of the structure table: the standard Copy, Cut and Paste
// keys and a context menu, selection helpers, row deletion, copy and cut of the selection and
// paste of a tab-separated block. Mixed in ahead of the window class it serves
// (TableClipboardMixin<QMainWindow>); it keeps no state and reaches the table and the row
// editing of its host through the four host operations at the end.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTableWidget>
#include <optional>
#include <vector>

#include "model/table_block_text.h"

namespace laminode {

// The bounding box of the selected ranges; cells inside it may lie in no range.
struct TableSelectionBox {
    int top = 0;
    int bottom = 0;
    int left = 0;   // may be a hidden column
    int right = 0;  // may be a hidden column
    QList<QTableWidgetSelectionRange> ranges;
};

template <class Base>
class TableClipboardMixin : public Base {
  public:
    using Base::Base;
    ~TableClipboardMixin() override = default;

    // The three key sequences as shortcuts of the table alone, and its context menu.
    void _install_table_clipboard();
    void _table_context_menu(const QPoint& pos);
    // Removes every row that holds a selected cell (the current row when none is selected).
    void _table_delete_selected_rows();

    // The columns the table does not hide, ascending.
    std::vector<int> _tc_visible_cols() const;
    // None when nothing is selected; the current cell is not consulted.
    std::optional<TableSelectionBox> _tc_selected_bbox() const;
    static bool _tc_in_ranges(int row, int col, const QList<QTableWidgetSelectionRange>& ranges);
    // True when every selected range spans all visible columns by itself.
    bool _tc_selection_spans_full_rows() const;

    // The selection's block (or the current cell alone) as tab-separated text on the clipboard.
    void _table_copy();
    // Copies, then removes selected whole rows or empties the selected cells.
    void _table_cut();
    // A block at least as wide as the visible columns is inserted as rows above the current
    // row; a narrower one overwrites cells from the current cell on.
    void _table_paste();
    void _tc_paste_insert(const TextGrid& grid, int target_row, const std::vector<int>& vis);
    void _tc_paste_overwrite(const TextGrid& grid, int start_row, int start_idx,
                             const std::vector<int>& vis);
    void _tc_select_pasted(int top, int left, const TextGrid& grid, const std::vector<int>& vis,
                           bool whole_row);

  protected:
    // The host: its structure table, its cell writer, its guidance refresh and its row insert.
    virtual QTableWidget* _clipboard_table() const = 0;
    virtual void _set_table_text(int row, int col, const QString& text) = 0;
    virtual void _refresh_table_guidance() = 0;
    virtual void insert_line() = 0;
};

// Instantiated once, for the main window, in table_clipboard.cpp.
extern template class TableClipboardMixin<QMainWindow>;

}  // namespace laminode
