// The table clipboard's set-up: keys, context menu, the selection helpers and the deletion
// of selected rows.
#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include "ui/main/clipboard_fixture.h"

namespace laminode::testing {
namespace {

// Drives the clipboard helpers of a MainWindow on a table whose cells are named after their place,
// so that "r1c2" is row 1, column 2. The tests start with the pure questions about the selection,
// go on to deletion, and end with the shortcuts and the context menu that lead to the same
// operations. A selection made in a test stays until it is cleared or replaced, so the order of
// current cell, clearing and selecting matters. The window's refreshes and item_changes counters
// show how often an operation updated the rest.
TEST_F(ClipboardTest, BoundingBoxAndMembershipOfSeparateRanges) {
    numbered_rows(6);
    current(3, 3);
    // A current cell alone is no selection, so there is no box and no full row.
    EXPECT_FALSE(w()._tc_selected_bbox());
    EXPECT_FALSE(w()._tc_selection_spans_full_rows());

    select({{1, 0, 2, 1}, {4, 5, 4, 5}});
    const auto box = w()._tc_selected_bbox();
    ASSERT_TRUE(box);
    // The box takes the outermost edges of both ranges: rows 1 to 4 and columns 0 to 5, 24 cells
    // of which only five are selected.
    EXPECT_EQ((std::vector<int>{box->top, box->bottom, box->left, box->right}),
              (std::vector<int>{1, 4, 0, 5}));
    EXPECT_EQ(box->ranges.size(), 2);
    // Cell (3, 0) lies inside the box but in neither range, which is why the box keeps its ranges
    // for the membership test.
    EXPECT_FALSE(MainWindow::_tc_in_ranges(3, 0, box->ranges));
    EXPECT_TRUE(MainWindow::_tc_in_ranges(4, 5, box->ranges));
    EXPECT_TRUE(MainWindow::_tc_in_ranges(2, 1, box->ranges));
    EXPECT_FALSE(MainWindow::_tc_in_ranges(0, 0, {}));
}

TEST_F(ClipboardTest, FullRowsMeanEveryRangeSpansTheVisibleColumns) {
    numbered_rows(8);
    struct Case {
        const char* name;
        std::vector<Range> ranges;
        int hidden_extra;  // columns added after column 7 and hidden
        bool full;
    };
    // Range values run top, left, bottom, right. Each range is judged by itself: columns 0 to 3
    // and 4 to 7 cover row 2 between them, yet neither spans it, so the answer is false.
    const Case cases[] = {
        {"rows 2 to 3, columns 0 to 7", {{2, 0, 3, 7}}, 0, true},
        {"two separate row blocks", {{0, 0, 1, 7}, {5, 0, 6, 7}}, 0, true},
        {"columns 0 to 6", {{2, 0, 3, 6}}, 0, false},
        {"columns 0 to 3 and 4 to 7 as two ranges", {{2, 0, 2, 3}, {2, 4, 2, 7}}, 0, false},
        {"hidden columns left out", {{2, 0, 2, 7}}, 2, true},
        {"hidden columns included", {{2, 0, 2, 9}}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table().setColumnCount(8 + c.hidden_extra);
        for (int col = 8; col < 8 + c.hidden_extra; ++col) table().setColumnHidden(col, true);
        // setRangeSelected adds to the selection, so ranges of the case before would otherwise
        // count here too.
        table().clearSelection();
        for (const Range& r : c.ranges)
            table().setRangeSelected(QTableWidgetSelectionRange(r.top, r.left, r.bottom, r.right),
                                     true);
        EXPECT_EQ(w()._tc_selection_spans_full_rows(), c.full);
        EXPECT_EQ(w()._tc_visible_cols(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    // With every column hidden nothing is visible and nothing spans.
    for (int col = 0; col < table().columnCount(); ++col) table().setColumnHidden(col, true);
    // The last case left ten columns, so 0 to 9 covers them all and only their being hidden makes
    // the answer false.
    select({{0, 0, 1, 9}});
    EXPECT_TRUE(w()._tc_visible_cols().empty());
    EXPECT_FALSE(w()._tc_selection_spans_full_rows());
}

TEST_F(ClipboardTest, DeleteRowsRemovesEveryRowWithASelectedCell) {
    struct Case {
        const char* name;
        std::vector<Range> ranges;
        int current_row;
        std::vector<std::string> rows_left;
    };
    // One selected cell is enough to take its row: cells (2, 3) and (5, 0) remove rows 2 and 5 and
    // leave four of six.
    const Case cases[] = {
        {"one cell in rows 2 and 5",
         {{2, 3, 2, 3}, {5, 0, 5, 0}},
         0,
         {"r0c0", "r1c0", "r3c0", "r4c0"}},
        {"no selection: the current row", {}, 3, {"r0c0", "r1c0", "r2c0", "r4c0", "r5c0"}},
        {"no selection and no current cell",
         {},
         -1,
         {"r0c0", "r1c0", "r2c0", "r3c0", "r4c0", "r5c0"}},
        {"every row, the substrate row included", {{0, 0, 5, 2}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_rows(6);
        table().item(5, 0)->setText("substrate");
        // Zeroed after the set-up edits, so that the counts below belong to the deletion.
        w().refreshes = w().item_changes = 0;
        if (c.current_row < 0)
            table().setCurrentCell(-1, -1);
        else
            current(c.current_row, 1);
        // Clears the selection but keeps the current cell, which the case without ranges falls
        // back on.
        table().clearSelection();
        for (const Range& r : c.ranges)
            table().setRangeSelected(QTableWidgetSelectionRange(r.top, r.left, r.bottom, r.right),
                                     true);
        w()._table_delete_selected_rows();
        // The cases list the numbered names; the last row was renamed above, so its name is
        // swapped before comparing.
        std::vector<std::string> want = c.rows_left;
        for (std::string& cell : want)
            if (cell == "r5c0") cell = "substrate";
        EXPECT_EQ(first_cells(), want);
        // One refresh for each call, however many rows go, and also when there is no row to
        // delete.
        EXPECT_EQ(w().refreshes, 1);
        EXPECT_EQ(w().item_changes, 0);
    }
}

// The shortcut of the table for a standard key.
QShortcut* shortcut_for(QTableWidget& table, QKeySequence::StandardKey key) {
    // Direct children only: shortcuts of widgets nested deeper in the table do not count.
    for (QShortcut* shortcut : table.findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (shortcut->key() == QKeySequence(key)) return shortcut;
    return nullptr;
}

TEST_F(ClipboardTest, TheStandardKeysActOnTheTableAlone) {
    numbered_rows(3);
    const QKeySequence::StandardKey keys[] = {QKeySequence::Copy, QKeySequence::Cut,
                                              QKeySequence::Paste};
    // Exactly three: a second shortcut on the same key would make it ambiguous, and Qt would then
    // not emit activated.
    EXPECT_EQ(table().findChildren<QShortcut*>(Qt::FindDirectChildrenOnly).size(), 3);
    for (const QKeySequence::StandardKey key : keys) {
        QShortcut* shortcut = shortcut_for(table(), key);
        // Stops the test on a missing shortcut, since the lines below use the results without a
        // check.
        ASSERT_NE(shortcut, nullptr);
        // While a cell editor has the focus the keys stay with the editor.
        EXPECT_EQ(shortcut->context(), Qt::WidgetShortcut);
    }
    EXPECT_EQ(table().contextMenuPolicy(), Qt::CustomContextMenu);

    select({{1, 1, 1, 2}});
    // Emitting the signal runs the connected action without keyboard focus, so the context is
    // checked separately above.
    emit shortcut_for(table(), QKeySequence::Copy)->activated();
    EXPECT_EQ(clip(), "r1c1\tr1c2");
    // Copy leaves the selection in place, so Cut takes the same two cells. Pasted at (0, 0), their
    // second field "r1c2" lands in (0, 1).
    emit shortcut_for(table(), QKeySequence::Cut)->activated();
    EXPECT_EQ(table().item(1, 1)->text(), "");
    current(0, 0);
    emit shortcut_for(table(), QKeySequence::Paste)->activated();
    EXPECT_EQ(table().item(0, 1)->text(), "r1c2");
}

// Opens the table's context menu, notes its entries and chooses `choice` (none: dismissed).
QStringList use_context_menu(MainWindow& w, const QString& choice) {
    QStringList seen;
    // Queued before the menu opens, because the call below waits until the menu closes; the timer
    // fires in the menu's own event loop.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                seen << "---";
                continue;
            }
            seen << action->text() + (action->isEnabled() ? "" : " (off)");
            if (action->text() == choice) chosen = action;
        }
        // An open menu would keep the caller waiting, so it is closed when no entry matches, as
        // with an empty choice.
        if (chosen == nullptr) {
            menu->close();
            return;
        }
        // Return on the active entry chooses it through the menu's own key handling, which also
        // closes the menu.
        menu->setActiveAction(chosen);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    w._table_context_menu(QPoint(5, 5));
    return seen;
}

TEST_F(ClipboardTest, TheContextMenuOffersWhatTheStateAllowsAndDoesWhatIsChosen) {
    numbered_rows(4);
    w().show();
    clipboard()->clear();
    current(2, 0);
    // Copy and Cut need a selection, not just a current cell, and Paste needs text. Deleting stays
    // on because it can use the current row.
    EXPECT_EQ(use_context_menu(w(), ""), (QStringList{"Copy (off)", "Cut (off)", "Paste (off)",
                                                      "---", "Insert row above", "Delete row(s)"}));

    clipboard()->setText("x");
    select({{1, 0, 1, 0}});
    EXPECT_EQ(use_context_menu(w(), "Copy"),
              (QStringList{"Copy", "Cut", "Paste", "---", "Insert row above", "Delete row(s)"}));
    EXPECT_EQ(clip(), "r1c0");

    select({{3, 2, 3, 2}});
    use_context_menu(w(), "Delete row(s)");
    EXPECT_EQ(first_cells(), (std::vector<std::string>{"r0c0", "r1c0", "r2c0"}));
    current(1, 0);
    use_context_menu(w(), "Insert row above");
    EXPECT_EQ(first_cells(), (std::vector<std::string>{"r0c0", "<none>", "r1c0", "r2c0"}));
}

}  // namespace
}  // namespace laminode::testing
