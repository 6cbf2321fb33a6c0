// The table clipboard's set-up: its keys and context menu, the selection helpers that copy,
// cut and paste share, and the deletion of selected rows.
#include "ui/main/table_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>
#include <set>

#include "app/crash_handler_qt.h"

namespace laminode {

// Connects the keys and the context menu to the table operations, and turns the selection into the
// shapes that copy and cut work with. Both entry routes end in the same member functions, wrapped
// so that errors are reported. The selection helpers read the table afresh on each call, so a
// caller that changes rows must fetch what it needs beforehand. Row deletion works with the
// table's signals blocked and refreshes the guidance once at the end.
template <class Base>
void TableClipboardMixin<Base>::_install_table_clipboard() {
    QTableWidget* table = _clipboard_table();
    const std::pair<QKeySequence::StandardKey, void (TableClipboardMixin::*)()> keys[] = {
        {QKeySequence::Copy, &TableClipboardMixin::_table_copy},
        {QKeySequence::Cut, &TableClipboardMixin::_table_cut},
        {QKeySequence::Paste, &TableClipboardMixin::_table_paste},
    };
    for (const auto& entry : keys) {
        // Copied out of the array because the lambda outlives this function, while keys does not.
        const auto operation = entry.second;
        auto* shortcut = new QShortcut(QKeySequence(entry.first), table);
        // Only while the table itself has the focus: an open cell editor keeps the keys.
        shortcut->setContext(Qt::WidgetShortcut);
        // The table is the context object, so the connection ends when the table is destroyed.
        QObject::connect(shortcut, &QShortcut::activated, table,
                         reporting_errors([this, operation] { (this->*operation)(); }));
    }
    // Under this policy the table emits customContextMenuRequested instead of handling the menu
    // event itself.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table,
                     reporting_errors([this](const QPoint& pos) { _table_context_menu(pos); }));
}

template <class Base>
void TableClipboardMixin<Base>::_table_context_menu(const QPoint& pos) {
    QTableWidget* table = _clipboard_table();
    QMenu menu(table);
    const bool has_sel = !table->selectedRanges().isEmpty();
    const bool has_clip = !QApplication::clipboard()->text().isEmpty();
    QAction* copy = menu.addAction("Copy");
    QAction* cut = menu.addAction("Cut");
    QAction* paste = menu.addAction("Paste");
    menu.addSeparator();
    QAction* insert = menu.addAction("Insert row above");
    QAction* remove = menu.addAction("Delete row(s)");
    copy->setEnabled(has_sel);
    cut->setEnabled(has_sel);
    paste->setEnabled(has_clip);
    // The position arrives in viewport coordinates, hence the mapping through the viewport. A
    // dismissed menu returns null, which matches none of the actions below.
    QAction* chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    if (chosen == copy)
        _table_copy();
    else if (chosen == cut)
        _table_cut();
    else if (chosen == paste)
        _table_paste();
    else if (chosen == insert)
        insert_line();
    else if (chosen == remove)
        _table_delete_selected_rows();
}

template <class Base>
void TableClipboardMixin<Base>::_table_delete_selected_rows() {
    QTableWidget* table = _clipboard_table();
    // A set, because several ranges can touch the same row and each row must be removed once; it
    // also keeps the rows sorted.
    std::set<int> rows;
    for (const QTableWidgetSelectionRange& range : table->selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row) rows.insert(row);
    if (rows.empty() && table->currentRow() >= 0) rows.insert(table->currentRow());
    {
        const QSignalBlocker blocker(table);
        // Removal runs from the bottom up so that the remaining numbers stay valid: with rows 1
        // and 3, removing 1 first would move row 3 to 2.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) table->removeRow(*row);
    }
    _refresh_table_guidance();
}

template <class Base>
std::vector<int> TableClipboardMixin<Base>::_tc_visible_cols() const {
    const QTableWidget* table = _clipboard_table();
    std::vector<int> out;
    for (int col = 0; col < table->columnCount(); ++col)
        if (!table->isColumnHidden(col)) out.push_back(col);
    return out;
}

// Grows the box from the first range over all the others. Ranges at rows 1-2, columns 0-1 and at
// row 5, column 3 give rows 1-5, columns 0-3. Cell (3, 2) then lies in the box without being
// selected, which is why the ranges travel with it.
template <class Base>
std::optional<TableSelectionBox> TableClipboardMixin<Base>::_tc_selected_bbox() const {
    const QList<QTableWidgetSelectionRange> ranges = _clipboard_table()->selectedRanges();
    if (ranges.isEmpty()) return std::nullopt;
    TableSelectionBox box{ranges.front().topRow(), ranges.front().bottomRow(),
                          ranges.front().leftColumn(), ranges.front().rightColumn(), ranges};
    for (const QTableWidgetSelectionRange& range : ranges) {
        box.top = std::min(box.top, range.topRow());
        box.bottom = std::max(box.bottom, range.bottomRow());
        box.left = std::min(box.left, range.leftColumn());
        box.right = std::max(box.right, range.rightColumn());
    }
    return box;
}

// Both ends of a range are inclusive, so a single cell is a range whose top equals its bottom and
// whose left equals its right.
template <class Base>
bool TableClipboardMixin<Base>::_tc_in_ranges(int row, int col,
                                              const QList<QTableWidgetSelectionRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const QTableWidgetSelectionRange& r) {
        return r.topRow() <= row && row <= r.bottomRow() && r.leftColumn() <= col &&
               col <= r.rightColumn();
    });
}

// Decides whether a cut removes rows or only empties cells. With visible columns 0, 2 and 3, one
// range over 0-3 qualifies, but separate ranges over 0 and 2-3 do not, although together they
// cover the row. Hidden columns at the edges do not matter, since only the first and last visible
// columns are compared.
template <class Base>
bool TableClipboardMixin<Base>::_tc_selection_spans_full_rows() const {
    const std::optional<TableSelectionBox> box = _tc_selected_bbox();
    if (!box) return false;
    const std::vector<int> vis = _tc_visible_cols();
    if (vis.empty()) return false;
    return std::all_of(box->ranges.begin(), box->ranges.end(),
                       [&](const QTableWidgetSelectionRange& r) {
                           return r.leftColumn() <= vis.front() && r.rightColumn() >= vis.back();
                       });
}

// This instantiates only the members whose bodies are visible here; copy, cut and paste are
// instantiated in the files that define them.
template class TableClipboardMixin<QMainWindow>;

}  // namespace laminode
