// Paste of tab-separated text into the structure table: whole-row blocks are inserted above
// the current row, narrower blocks overwrite from the current cell on.
#include "ui/main/clipboard_fixture.h"

namespace laminode::testing {
namespace {

// Puts text on the clipboard, sets a current cell, pastes, and reads back the cells, the
// selection, the current cell and the update counters. Pasted fields are named with a leading p
// and table cells with a leading r, so a result shows where each cell came from. A successful
// paste selects the block it wrote, makes its top-left cell current and refreshes once; a paste
// with nothing to take changes nothing. The later tests build on this by cutting, pasting and
// pasting again without touching the selection in between.
std::string row_text(int r) {
    std::string out;
    // A tab goes before each field but the first, so the line has seven tabs and eight fields, the
    // full width of the table.
    for (int c = 0; c < 8; ++c)
        out += (c ? "\t" : "") + ("p" + std::to_string(r) + "c" + std::to_string(c));
    return out;
}

TEST_F(ClipboardTest, CarriageReturnsAndOneFinalLineFeedReadAsSpreadsheetsWriteThem) {
    const std::string lf = row_text(0) + "\n" + row_text(1);
    // Four spellings of the same two lines: a final line break ends the second line and does not
    // open a third.
    for (const std::string& text : {lf, lf + "\n", row_text(0) + "\r\n" + row_text(1) + "\r\n",
                                    row_text(0) + "\r" + row_text(1)}) {
        SCOPED_TRACE(text);
        numbered_rows(3);
        current(1, 0);
        clipboard()->setText(QString::fromStdString(text));
        w()._table_paste();
        EXPECT_EQ(first_cells(),
                  (std::vector<std::string>{"r0c0", "p0c0", "p1c0", "r1c0", "r2c0"}));
        // The last field of the last line is where a carriage return left in the text would show.
        EXPECT_EQ(cell_texts(table())[2][7], "p1c7");
    }
}

TEST_F(ClipboardTest, WholeRowBlocksAreInsertedAboveTheCurrentRow) {
    struct Case {
        const char* name;
        std::string text;
        int current_row;  // -1: no current cell
        std::vector<std::string> first_cells;
        TypedRows pasted;  // the inserted rows, all eight cells
        Range selection;
    };
    const auto cells = [](std::vector<std::string> start) {
        start.resize(8, "<none>");
        return start;
    };
    // In the case with two final line feeds the last one is dropped and the other leaves an empty
    // line. That line is one empty field, so row 2 starts with "" and the selection covers rows 1
    // and 2.
    const Case cases[] = {
        {"eight fields",
         row_text(0),
         1,
         {"r0c0", "p0c0", "r1c0", "r2c0"},
         {cells({"p0c0", "p0c1", "p0c2", "p0c3", "p0c4", "p0c5", "p0c6", "p0c7"})},
         {1, 0, 1, 7}},
        {"eight fields and three",
         row_text(0) + "\na\tb\tc",
         0,
         {"p0c0", "a", "r0c0", "r1c0", "r2c0"},
         {cells({"p0c0", "p0c1", "p0c2", "p0c3", "p0c4", "p0c5", "p0c6", "p0c7"}),
          cells({"a", "b", "c"})},
         {0, 0, 1, 7}},
        {"a ninth field is dropped",
         row_text(0) + "\tninth",
         2,
         {"r0c0", "r1c0", "p0c0", "r2c0"},
         {cells({"p0c0", "p0c1", "p0c2", "p0c3", "p0c4", "p0c5", "p0c6", "p0c7"})},
         {2, 0, 2, 7}},
        {"a second final line feed is one more row",
         row_text(0) + "\n\n",
         1,
         {"r0c0", "p0c0", "", "r1c0", "r2c0"},
         {cells({"p0c0", "p0c1", "p0c2", "p0c3", "p0c4", "p0c5", "p0c6", "p0c7"}), cells({""})},
         {1, 0, 2, 7}},
        {"no current cell: appended",
         row_text(0),
         -1,
         {"r0c0", "r1c0", "r2c0", "p0c0"},
         {cells({"p0c0", "p0c1", "p0c2", "p0c3", "p0c4", "p0c5", "p0c6", "p0c7"})},
         {3, 0, 3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_rows(3);
        // Column 3 is current on purpose: inserted rows start at column 0 whatever the current
        // column is. Without a current cell they go after the three rows, at row 3.
        if (c.current_row < 0)
            table().setCurrentCell(-1, -1);
        else
            current(c.current_row, 3);
        clipboard()->setText(QString::fromStdString(c.text));
        w()._table_paste();
        EXPECT_EQ(first_cells(), c.first_cells);
        const int top = c.selection.top;
        for (std::size_t i = 0; i < c.pasted.size(); ++i)
            EXPECT_EQ(cell_texts(table())[top + i], c.pasted[i]);
        // The selection covers all eight columns of the new rows, even where a line had only three
        // fields.
        EXPECT_EQ(selected(), (std::vector<Range>{c.selection}));
        EXPECT_EQ(table().currentRow(), top);
        EXPECT_EQ(table().currentColumn(), 0);
        EXPECT_EQ(w().refreshes, 1);
        EXPECT_EQ(w().item_changes, 0);
    }
}

TEST_F(ClipboardTest, NarrowerBlocksOverwriteFromTheCurrentCell) {
    struct Case {
        const char* name;
        std::string text;
        int row, col;  // the current cell; -1: none
        int rows_after;
        std::vector<std::pair<std::pair<int, int>, std::string>> cells;  // (row, col) -> text
        Range selection;
    };
    // Fields past the last column are dropped: at column 7 only "a" and "c" find room. Rows are
    // added instead: three lines from row 6 need rows 6 to 8, so seven rows become nine.
    const Case cases[] = {
        {"two by two at row 5, column 3",
         "a\tb\nc\td",
         5,
         3,
         7,
         {{{5, 3}, "a"},
          {{5, 4}, "b"},
          {{6, 3}, "c"},
          {{6, 4}, "d"},
          {{5, 2}, "r5c2"},
          {{5, 5}, "r5c5"}},
         {5, 3, 6, 4}},
        {"in the last column only the first fields fit",
         "a\tb\nc\td",
         5,
         7,
         7,
         {{{5, 7}, "a"}, {{6, 7}, "c"}, {{5, 6}, "r5c6"}},
         {5, 7, 6, 7}},
        {"from the last row the table grows one row per line",
         "a\nb\nc",
         6,
         1,
         9,
         {{{6, 1}, "a"}, {{7, 1}, "b"}, {{8, 1}, "c"}, {{6, 0}, "r6c0"}},
         {6, 1, 8, 1}},
        {"a single line feed empties the current cell",
         "\n",
         2,
         2,
         7,
         {{{2, 2}, ""}, {{2, 3}, "r2c3"}},
         {2, 2, 2, 2}},
        {"no current cell: new rows at the end from the first column",
         "a\tb",
         -1,
         -1,
         8,
         {{{7, 0}, "a"}, {{7, 1}, "b"}},
         {7, 0, 7, 1}},
        {"ragged lines",
         "a\n\tb\tc\nd",
         0,
         5,
         7,
         {{{0, 5}, "a"},
          {{0, 6}, "r0c6"},
          {{1, 5}, ""},
          {{1, 6}, "b"},
          {{1, 7}, "c"},
          {{2, 5}, "d"}},
         {0, 5, 2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_rows(7);
        if (c.row < 0)
            table().setCurrentCell(-1, -1);
        else
            current(c.row, c.col);
        clipboard()->setText(QString::fromStdString(c.text));
        w()._table_paste();
        EXPECT_EQ(table().rowCount(), c.rows_after);
        const TypedRows texts = cell_texts(table());
        // The lists also name neighbours that must keep their text, such as (5, 2) and (5, 5)
        // beside the two by two block. In the ragged case (0, 6) stays because its line has one
        // field, while (1, 5) is emptied by the leading tab.
        for (const auto& [at, text] : c.cells)
            EXPECT_EQ(texts[at.first][at.second], text) << at.first << "," << at.second;
        // The selection is the part that fitted, as wide as the longest line: the ragged block
        // with three fields at most gives columns 5 to 7.
        EXPECT_EQ(selected(), (std::vector<Range>{c.selection}));
        EXPECT_EQ(table().currentRow(), c.selection.top);
        EXPECT_EQ(table().currentColumn(), c.selection.left);
        EXPECT_EQ(w().refreshes, 1);
        EXPECT_EQ(w().item_changes, 0);
    }
}

TEST_F(ClipboardTest, AHiddenCurrentColumnStartsAtTheFirstVisibleOneAndHiddenColumnsGetNothing) {
    numbered_rows(2);
    table().setColumnHidden(1, true);
    // The start moves back to column 0, the first visible one of the table, not on to column 2.
    // The three fields then go to columns 0, 2 and 3.
    current(0, 1);
    clipboard()->setText("a\tb\tc");
    w()._table_paste();
    const TypedRows texts = cell_texts(table());
    EXPECT_EQ(texts[0][0], "a");
    EXPECT_EQ(texts[0][1], "r0c1");
    EXPECT_EQ(texts[0][2], "b");
    EXPECT_EQ(texts[0][3], "c");
    // One range that runs across the hidden column, although nothing was written there.
    EXPECT_EQ(selected(), (std::vector<Range>{Range{0, 0, 0, 3}}));
}

TEST_F(ClipboardTest, NothingToPasteChangesNothing) {
    numbered_rows(2);
    select({{0, 0, 0, 1}});
    clipboard()->clear();
    // Taken after the clipboard is emptied and used for both halves of the test, since neither
    // paste may change a cell.
    const TypedRows before = cell_texts(table());
    w()._table_paste();
    EXPECT_EQ(cell_texts(table()), before);
    EXPECT_EQ(selected(), (std::vector<Range>{Range{0, 0, 0, 1}}));
    EXPECT_EQ(w().refreshes, 0);
    // A table whose columns are all hidden takes nothing either.
    clipboard()->setText("a");
    for (int col = 0; col < 8; ++col) table().setColumnHidden(col, true);
    w()._table_paste();
    EXPECT_EQ(cell_texts(table()), before);
}

TEST_F(ClipboardTest, CutThenPasteMovesRowsAndPastingTwiceStacksTheCopies) {
    numbered_rows(5);
    select({{1, 0, 2, 7}});
    w()._table_cut();
    EXPECT_EQ(first_cells(), (std::vector<std::string>{"r0c0", "r3c0", "r4c0"}));
    // After the cut, row 2 is the one that starts with "r4c0", so the two rows go back in between
    // "r3c0" and "r4c0".
    current(2, 4);
    w()._table_paste();
    EXPECT_EQ(first_cells(), (std::vector<std::string>{"r0c0", "r3c0", "r1c0", "r2c0", "r4c0"}));
    // The pasted block is selected with its top-left current: a second paste goes above it.
    w()._table_paste();
    EXPECT_EQ(first_cells(),
              (std::vector<std::string>{"r0c0", "r3c0", "r1c0", "r2c0", "r1c0", "r2c0", "r4c0"}));
    // The substrate guidance follows rows that arrive by paste.
    clipboard()->setText("substrate: GaAs\t\t\t1e15\t\t\t\t");
    current(0, 0);
    w()._table_paste();
    EXPECT_FALSE(table().item(0, 3)->toolTip().isEmpty());
}

TEST_F(ClipboardTest, TextOfAnyShapePastesWhatFitsAndNeverFails) {
    // The last text is given with its length because it holds a zero byte, at which a plain C
    // string would end.
    const std::string shapes[] = {
        std::string(5000, '\t'),
        "\r\r\r\n\n\r",
        std::string(300, '\n'),
        "a\tb\r\nc\td\te\tf\tg\th\ti\tj\tk\nl",
        std::string("\xc3\xa9\t\xf0\x9f\x98\x80\x00x", 10),
    };
    for (const std::string& text : shapes) {
        numbered_rows(3);
        // The last row and the last column but one, so that blocks run over both the bottom and
        // the right edge.
        current(2, 6);
        clipboard()->setText(QString::fromStdString(text));
        w()._table_paste();
        // How many rows are added depends on the shape; what holds for each is that no row is lost
        // and no column is added.
        EXPECT_GE(table().rowCount(), 3);
        EXPECT_EQ(table().columnCount(), 8);
        // Signals left blocked would silence the table for every later edit.
        EXPECT_FALSE(table().signalsBlocked());
    }
}

}  // namespace
}  // namespace laminode::testing
