/*
 * Checks that padding to a width counts UTF-8 characters, and that text already as wide as the
 * column or wider comes back uncut.
 */
#include "common/text_align.h"

#include <gtest/gtest.h>

namespace laminode {
namespace {

TEST(TextAlign, CountsCharactersNotBytes) {
    const struct {
        const char* text;
        std::size_t width;
        const char* left;
        const char* right;
    } cases[] = {
        {"ab", 4, "ab  ", "  ab"},
        {"\xc2\xb5m", 4, "\xc2\xb5m  ", "  \xc2\xb5m"},
        {"x \xe2\x86\x92 y", 5, "x \xe2\x86\x92 y", "x \xe2\x86\x92 y"},
        {"longer", 3, "longer", "longer"},
        {"", 2, "  ", "  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(align_left(c.text, c.width), c.left);
        EXPECT_EQ(align_right(c.text, c.width), c.right);
    }
    // Five bytes, two characters: a four-byte sequence and the exclamation mark.
    EXPECT_EQ(text_width("\xf0\x9f\x98\x80!"), 2u);
}

}  // namespace
}  // namespace laminode
