/*
 * Checks the text drawn for a progress bar: a bar of 24 cells filled by the share done, the count,
 * then the label cut to the width given.
 */
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace laminode::cli {
namespace {

TEST(ProgressBar, FillsByTheShareDoneAndFitsTheWidth) {
    const struct {
        // Width counts characters, not bytes: bar, brackets, count and gaps take 33 columns, so
        // width 38 leaves five for "V = −", whose minus sign is three bytes long.
        std::size_t done, total, width;
        const char* label;
        const char* text;
    } cases[] = {
        {0, 4, 80, "Point 1 of 4", "[------------------------]  0/4  Point 1 of 4"},
        {1, 4, 80, "a", "[######------------------]  1/4  a"},
        {4, 4, 80, "Done.", "[########################]  4/4  Done."},
        {7, 4, 80, "past the end", "[########################]  4/4  past the end"},
        {0, 0, 80, "nothing to do", "[########################]  0/0  nothing to do"},
        {2, 4, 32, "cut at the width", "[############------------]  2/4 "},
        // Cut between characters, never inside one.
        {2, 4, 34, "V = −1", "[############------------]  2/4  V"},
        {2, 4, 37, "V = −1", "[############------------]  2/4  V = "},
        {2, 4, 38, "V = −1", "[############------------]  2/4  V = −"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(progress_bar_text(c.done, c.total, c.label, c.width), c.text);
    }
}

}  // namespace
}  // namespace laminode::cli
