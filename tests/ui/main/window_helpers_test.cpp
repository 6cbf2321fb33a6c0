/*
 * Checks the main window's small helpers on their own: message boxes, number recognition,
 * white-space folding, the conversion of C-V settings to a map and the line written to standard
 * output. The tests of the first and last kind open a window through the fixture, and the message
 * boxes are read back from dialogs_.boxes. The others call static functions, so they need no
 * window.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ui/main/main_window.h"
#include "ui/main/main_window_fixture.h"

namespace laminode {
namespace {

using MessageBoxes = MainWindowTest;

TEST_F(MessageBoxes, WarningAndCriticalBoxesWithOneOkButton) {
    auto w = make_window();
    MainWindow::warn(w.get(), "Bad value", "Row 2: thickness must be a number");
    MainWindow::err(w.get(), "Save failed", "disk full");
    // An assertion, not an expectation: the loop below indexes boxes 0 and 1, so the test must
    // stop here when fewer were recorded.
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    struct BoxCase {
        QMessageBox::Icon icon;
        const char* title;
        const char* text;
    };
    const BoxCase expected[] = {
        {QMessageBox::Warning, "Bad value", "Row 2: thickness must be a number"},
        {QMessageBox::Critical, "Save failed", "disk full"},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(dialogs_.boxes[i].icon, expected[i].icon);
        EXPECT_EQ(dialogs_.boxes[i].title.toStdString(), expected[i].title);
        EXPECT_EQ(dialogs_.boxes[i].text.toStdString(), expected[i].text);
        EXPECT_EQ(dialogs_.boxes[i].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

TEST(WindowHelpers, IsNumberTakesWhatAFloatConversionTakes) {
    struct NumberCase {
        const char* text;
        bool number;
    };
    // Surrounding blanks, signs and the names of the non-finite values pass; a decimal comma, a
    // bare exponent such as "1e", hexadecimal and two numbers in one text do not.
    const std::vector<NumberCase> cases = {
        {" 1.5e-3 ", true},  {"-2", true},  {"+.5", true},   {"nan", true},  {"inf", true},
        {"-Infinity", true}, {"NaN", true}, {"1,5", false},  {"", false},    {"   ", false},
        {"abc", false},      {"1e", false}, {"0x10", false}, {"1 2", false},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MainWindow::is_number(QString(c.text)), c.number);
    }
    EXPECT_TRUE(MainWindow::is_number(std::numeric_limits<double>::quiet_NaN()));
}

TEST(WindowHelpers, SimplifyCollapsesWhiteSpace) {
    struct SimplifyCase {
        const char* text;
        const char* simplified;
    };
    for (const SimplifyCase& c :
         {SimplifyCase{"  \t\n ", ""}, SimplifyCase{"two\nwords", "two words"},
          SimplifyCase{" a \t b  c ", "a b c"}, SimplifyCase{"plain", "plain"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MainWindow::simplify(c.text).toStdString(), c.simplified);
    }
}

TEST(WindowHelpers, CvSettingsToDict) {
    EXPECT_TRUE(MainWindow::cvsettings_to_dict(std::nullopt).empty());
    // A map comes back as it is, even with a single key; missing fields are not filled in with
    // defaults.
    const ValueMap only_method{{"cap_method", "fd"}};
    EXPECT_EQ(MainWindow::cvsettings_to_dict(only_method), only_method);

    CVSettings cv;
    cv.v_step = -0.05;
    cv.cv_high_frequency = false;
    const ValueMap fields = MainWindow::cvsettings_to_dict(cv);
    ASSERT_EQ(fields.size(), 20u);
    EXPECT_EQ(fields.keys(), cv.to_dict().keys());
    // Exact equality works because both sides come from the same double literal; a detour through
    // rounded text could break it.
    EXPECT_EQ(fields.get_double("v_step"), -0.05);
    // The record's own field, where to_dict always says true.
    EXPECT_FALSE(fields.get_bool("cv_high_frequency"));
}

TEST_F(MessageBoxes, MessageWritesALineToStandardOutput) {
    auto window = make_window();
    MainWindow& w = *window;
    ::testing::internal::CaptureStdout();
    w.message("solve done");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "solve done\n");
}

}  // namespace
}  // namespace laminode
