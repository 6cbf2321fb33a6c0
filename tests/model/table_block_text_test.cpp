/*
 * Pins how text with tabs and line breaks becomes a grid of rows and fields, and how a grid's
 * width and text are derived, ending in a round trip.
 */
#include "model/table_block_text.h"

#include <gtest/gtest.h>

namespace laminode {
namespace {

TEST(TableBlockText, ParsesLinesAndFieldsOfAnyShape) {
    struct Case {
        const char* name;
        std::string text;
        TextGrid want;
    };
    // Each row holds at least one field, so a blank line is {""} and not {}; two tabs give three
    // fields even when the last ones are empty.
    const Case cases[] = {
        {"tabs and line feeds", "a\tb\tc\nd\te\tf", {{"a", "b", "c"}, {"d", "e", "f"}}},
        {"spreadsheet CR LF with a final pair", "a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}},
        {"lone CR and mixed breaks", "a\rb\r\nc\n", {{"a"}, {"b"}, {"c"}}},
        {"CR CR LF is two breaks", "a\r\r\nb", {{"a"}, {""}, {"b"}}},
        {"only one final line feed is dropped", "a\n\n", {{"a"}, {""}}},
        {"a single line feed", "\n", {{""}}},
        {"ragged lines", "a\tb\tc\n\nd", {{"a", "b", "c"}, {""}, {"d"}}},
        {"blanks and empty fields kept", " a \t\t", {{" a ", "", ""}}},
        {"empty text", "", {{""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_table_block_text(c.text), c.want);
    }
}

TEST(TableBlockText, WidthAndTextOfABlock) {
    // The last row is two empty fields, written as a lone tab. The text therefore doesn't end in a
    // line feed, which parsing would drop, and the row survives the round trip.
    const TextGrid grid = {{"a", "b", "c"}, {"d"}, {"", ""}};
    EXPECT_EQ(table_block_width(grid), 3u);
    EXPECT_EQ(table_block_width({}), 0u);
    EXPECT_EQ(table_block_text(grid), "a\tb\tc\nd\n\t");
    EXPECT_EQ(parse_table_block_text(table_block_text(grid)), grid);
}

}  // namespace
}  // namespace laminode
