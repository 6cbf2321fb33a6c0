// Copy and cut of the structure table's selection as tab-separated text on the clipboard.
#include "ui/main/clipboard_fixture.h"

namespace laminode::testing {
namespace {

// Fills a table with cells named after their place, selects ranges, calls the window's copy or cut
// and compares the clipboard text and what is left in the table. Copy must leave the table alone,
// so it causes no refresh, while a cut that finds a selection causes exactly one. Both build their
// text from the bounding box of the selection, but only copy falls back on the current cell.
TEST_F(ClipboardTest, CopyPutsTheSelectedBlockOrTheCurrentCellOnTheClipboard) {
    struct Case {
        const char* name;
        std::vector<Range> ranges;  // none: the current cell (2, 1)
        std::string text;
    };
    // The last case has a box of rows 0 to 3 and columns 0 to 3. Every line therefore has three
    // tabs, and row 2, which no range touches, is tabs alone.
    const Case cases[] = {
        {"two rows of three", {{0, 0, 1, 2}}, "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2"},
        {"the current cell alone", {}, "r2c1"},
        {"a whole row", {{3, 0, 3, 7}}, "r3c0\tr3c1\tr3c2\tr3c3\tr3c4\tr3c5\tr3c6\tr3c7"},
        {"a cell without an item", {{4, 4, 4, 4}}, ""},
        {"two ranges give their bounding box, unselected fields empty",
         {{0, 0, 1, 1}, {3, 2, 3, 3}},
         "r0c0\tr0c1\t\t\nr1c0\tr1c1\t\t\n\t\t\t\n\t\tr3c2\tr3c3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_rows(4);
        // The inserted row has no items, which gives the case at (4, 4) its cell without one; it
        // copies as empty text.
        table().insertRow(4);
        // Set before the ranges, since moving the current cell afterwards would replace the
        // selection.
        current(2, 1);
        for (const Range& r : c.ranges)
            table().setRangeSelected(QTableWidgetSelectionRange(r.top, r.left, r.bottom, r.right),
                                     true);
        w()._table_copy();
        EXPECT_EQ(clip(), c.text);
        EXPECT_EQ(w().refreshes, 0);
    }
}

TEST_F(ClipboardTest, CopySkipsHiddenColumnsAndNeedsSomethingToCopy) {
    numbered_rows(2);
    table().setColumnHidden(1, true);
    select({{0, 0, 0, 2}});
    w()._table_copy();
    // A hidden column is left out with its tab, unlike an unselected cell in the box, which keeps
    // an empty field.
    EXPECT_EQ(clip(), "r0c0\tr0c2");

    // Only a hidden column in the box: nothing to copy.
    clipboard()->setText("untouched");
    select({{0, 1, 1, 1}});
    w()._table_copy();
    EXPECT_EQ(clip(), "untouched");
    // No selection and no current cell.
    table().setCurrentCell(-1, -1);
    table().clearSelection();
    w()._table_copy();
    EXPECT_EQ(clip(), "untouched");
}

TEST_F(ClipboardTest, CutRemovesWholeRowsOrEmptiesCells) {
    struct Case {
        const char* name;
        std::vector<Range> ranges;
        std::string text;
        TypedRows after;  // first two cells of each row left
    };
    // Seven tabs part eight empty fields: the line for a row that lies in the box but is not
    // selected, such as rows 3 and 4 between the two blocks.
    const std::string empty_row = "\t\t\t\t\t\t\t";
    // Ranges over all columns remove their rows, so cutting rows 1, 2, 5 and 6 leaves three of
    // seven. Any narrower selection only empties cells and keeps all seven rows.
    const Case cases[] = {
        {"one whole row",
         {{1, 0, 1, 7}},
         "r1c0\tr1c1\tr1c2\tr1c3\tr1c4\tr1c5\tr1c6\tr1c7",
         {{"r0c0", "r0c1"},
          {"r2c0", "r2c1"},
          {"r3c0", "r3c1"},
          {"r4c0", "r4c1"},
          {"r5c0", "r5c1"},
          {"r6c0", "r6c1"}}},
        {"two separate blocks of whole rows",
         {{1, 0, 2, 7}, {5, 0, 6, 7}},
         "r1c0\tr1c1\tr1c2\tr1c3\tr1c4\tr1c5\tr1c6\tr1c7\n"
         "r2c0\tr2c1\tr2c2\tr2c3\tr2c4\tr2c5\tr2c6\tr2c7\n" +
             empty_row + "\n" + empty_row + "\n" +
             "r5c0\tr5c1\tr5c2\tr5c3\tr5c4\tr5c5\tr5c6\tr5c7\n"
             "r6c0\tr6c1\tr6c2\tr6c3\tr6c4\tr6c5\tr6c6\tr6c7",
         {{"r0c0", "r0c1"}, {"r3c0", "r3c1"}, {"r4c0", "r4c1"}}},
        {"a partial block empties its cells only",
         {{0, 0, 0, 0}, {1, 1, 1, 1}},
         "r0c0\t\n\tr1c1",
         {{"", "r0c1"},
          {"r1c0", ""},
          {"r2c0", "r2c1"},
          {"r3c0", "r3c1"},
          {"r4c0", "r4c1"},
          {"r5c0", "r5c1"},
          {"r6c0", "r6c1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_rows(7);
        table().clearSelection();
        for (const Range& r : c.ranges)
            table().setRangeSelected(QTableWidgetSelectionRange(r.top, r.left, r.bottom, r.right),
                                     true);
        w()._table_cut();
        EXPECT_EQ(clip(), c.text);
        TypedRows left;
        // Two cells are enough to tell which rows are left and which cells the partial cut
        // emptied.
        for (const auto& row : cell_texts(table())) left.push_back({row[0], row[1]});
        EXPECT_EQ(left, c.after);
        EXPECT_EQ(w().refreshes, 1);
        EXPECT_EQ(w().item_changes, 0);
    }
}

TEST_F(ClipboardTest, CutKeepsCellsWithoutAnItemWithoutOne) {
    type_rows(table(), {{"GaAs", "", "30"}});
    select({{0, 0, 0, 2}});
    w()._table_cut();
    EXPECT_EQ(cell_texts(table()).front(),
              (std::vector<std::string>{"", "<none>", "", "<none>", "<none>", "<none>", "<none>",
                                        "<none>"}));
}

TEST_F(ClipboardTest, CutWithNothingSelectedChangesNothing) {
    numbered_rows(3);
    // Copy would take this current cell; cut needs a real selection and leaves even the clipboard
    // as it was.
    current(1, 1);
    const TypedRows before = cell_texts(table());
    w()._table_cut();
    EXPECT_EQ(cell_texts(table()), before);
    EXPECT_EQ(clip(), "untouched");
    EXPECT_EQ(w().refreshes, 0);
}

}  // namespace
}  // namespace laminode::testing
