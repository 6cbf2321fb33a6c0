/*
 * Checks that the monospace font sets its families, style hint and fixed pitch and leaves size,
 * weight and style at the application's defaults. The application object has to exist before any
 * font is made.
 */
#include "app/fonts_qt.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include "app/qt_test_support.h"

namespace laminode {
namespace {

TEST(MonospaceFont, FamiliesHintAndPitchOnly) {
    test_app();
    const QFont font = monospace_font();
    EXPECT_EQ(font.families(), QStringList({"Menlo", "Consolas", "DejaVu Sans Mono",
                                            "Liberation Mono", "Courier New"}));
    EXPECT_EQ(font.styleHint(), QFont::Monospace);
    EXPECT_EQ(font.styleStrategy(), QFont().styleStrategy());
    EXPECT_TRUE(font.fixedPitch());
    const QFont plain;
    EXPECT_EQ(font.pointSizeF(), plain.pointSizeF());
    EXPECT_EQ(font.weight(), plain.weight());
    EXPECT_EQ(font.style(), plain.style());
    // QFontInfo describes the font actually matched on this machine, so this fails where no
    // fixed-pitch font can be found.
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
}

TEST(MonospaceFont, EveryCallIsIndependent) {
    test_app();
    QFont changed = monospace_font();
    changed.setPointSize(31);
    changed.setFamilies({"Nothing"});
    // The changes above must not show up in a later call.
    const QFont fresh = monospace_font();
    EXPECT_NE(fresh.pointSize(), 31);
    EXPECT_EQ(fresh.families().front(), "Menlo");
}

}  // namespace
}  // namespace laminode
