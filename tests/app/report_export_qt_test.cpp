/*
 * Checks the copy and save buttons that the export mixin gives a results window. A small dialog
 * supplies the report body, clicks are sent through the application, and a recording provider
 * answers the file dialogs and message boxes in place of the user. The outcome is then read from
 * the clipboard, the scratch folder and the recorded dialogs. Names for the save dialog must be
 * queued before the click; an empty queue acts as a cancel.
 */
#include "app/report_export_qt.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <regex>

#include "app/qt_test_support.h"
#include "app/window_state_qt.h"
#include "common/errors.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// The smallest window that can export: it sets a base name and a title, adds the button row and
// supplies the body. The title becomes the heading of the report and the base name the suggested
// file name, "vurazez_results.txt".
class ResultsHost : public ReportExportMixin<PersistentGeometryMixin<QDialog>> {
  public:
    ResultsHost() {
        report_basename = "vurazez_results";
        setWindowTitle("Vurazez results");
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(make_export_button_row());
        resize(400, 200);
    }
    // The spaces in front and the blank line at the end are there to be trimmed: the report ends
    // in the bare text and one line break.
    std::string body = "  sheet resistance 12 ohm/sq\n\n";
    // When set, the body throws, which lets a test make either button fail.
    bool body_fails = false;

    std::string _report_body() const override {
        if (body_fails) throw ValueError("no body today");
        return body;
    }
};

// A click as the user makes it, through the application's event dispatch.
void click(QPushButton* button) {
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Events sent this way are handled before the call returns, so the result of a click can be
    // checked on the next line.
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}

class ReportExportQt : public ::testing::Test {
  protected:
    void SetUp() override { host_.show(); }
    // Members are built in this order and destroyed in reverse. The window therefore goes first,
    // while the dialog provider is still installed.
    LaminodeApplication& app_ = test_app();  // before any widget
    RecordingProvider dialogs_;
    ResultsHost host_;
    TempDir dir_;
};

TEST_F(ReportExportQt, ButtonRowAndReportText) {
    EXPECT_EQ(host_.btn_copy->text(), "Copy Report");
    EXPECT_EQ(host_.btn_save->text(), QString::fromUtf8("Save Results\u2026"));
    EXPECT_EQ(host_.btn_copy->parentWidget(), &host_);
    // The stored simulation input supplies the layer table that the pattern below expects between
    // the version line and the body.
    host_._report_sim = SimulationInput({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
                                        BoundaryConditions(BoundaryType::SCHOTTKY), {});
    const std::string text = host_.build_report_text();
    EXPECT_TRUE(std::regex_match(
        text, std::regex("Vurazez results\n\nLaminode 1\\.0\\.0 [^\n]+\n\nLayer structure "
                         "[^\n]+\n   1  GaAs [^\n]+\n\nsheet resistance 12 ohm/sq\n")))
        << text;
    click(host_.btn_copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
}

TEST_F(ReportExportQt, SaveSettlesTheTxtName) {
    const struct {
        const char* name;
        const char* chosen;
        const char* written;
    } cases[] = {
        {"suffix added", "report", "report.txt"},
        {"suffix in capitals kept", "REPORT.TXT", "REPORT.TXT"},
        {"other suffix kept and extended", "report.csv", "report.csv.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.save_names.push_back(QString::fromStdString((dir_.path() / c.chosen).string()));
        click(host_.btn_save);
        EXPECT_EQ(read_file(dir_.path() / c.written), host_.build_report_text());
    }
    ASSERT_EQ(dialogs_.file_dialogs.size(), 3u);
    const RecordedFileDialog& d = dialogs_.file_dialogs[0];
    EXPECT_EQ(d.parent, &host_);
    EXPECT_EQ(d.caption, "Save Results");
    EXPECT_EQ(d.dir, "vurazez_results.txt");
    EXPECT_EQ(d.filter, "Text files (*.txt);;All files (*)");
    // None of the written names existed before, so no question about replacing was asked.
    EXPECT_TRUE(dialogs_.boxes.empty());
    // The name as chosen is not written beside the extended one.
    EXPECT_FALSE(fs::exists(dir_.path() / "report.csv"));
}

TEST_F(ReportExportQt, CancelWritesNothing) {
    // No name is queued, so the dialog returns an empty text.
    click(host_.btn_save);
    EXPECT_EQ(dialogs_.file_dialogs.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(ReportExportQt, AsksBeforeReplacingTheSuffixedFile) {
    const fs::path existing = dir_.path() / "notes.txt";
    // The chosen name "notes" does not exist, but "notes.txt" does. The question has to follow the
    // change of name, and it names the file that would be lost.
    for (const int answer : {QMessageBox::No, QMessageBox::Yes}) {
        // Written afresh in each round, so that the second answer also meets the old content.
        write_file(existing, "keep me");
        dialogs_.answer = answer;
        dialogs_.save_names.push_back(QString::fromStdString((dir_.path() / "notes").string()));
        click(host_.btn_save);
        ASSERT_FALSE(dialogs_.boxes.empty());
        const RecordedBox& box = dialogs_.boxes.back();
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.text, "notes.txt already exists.\nDo you want to replace it?");
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(read_file(existing),
                  answer == QMessageBox::Yes ? host_.build_report_text() : "keep me");
    }
    EXPECT_EQ(dialogs_.boxes.size(), 2u);
}

TEST_F(ReportExportQt, AFailingBodyEndsTheActionInTheErrorReport) {
    QGuiApplication::clipboard()->setText("before");
    host_.body_fails = true;
    click(host_.btn_copy);
    // The body fails before the clipboard is touched, so the earlier text stays.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    dialogs_.save_names.push_back(QString::fromStdString((dir_.path() / "r.txt").string()));
    click(host_.btn_save);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    // Each click ends in one box, and the exception does not reach the test.
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    for (const RecordedBox& box : dialogs_.boxes) {
        EXPECT_EQ(box.text, "An unexpected error occurred.");
        // The exception's own message comes first, followed by a blank line.
        EXPECT_TRUE(box.informative.startsWith("no body today\n\n"));
    }
}

}  // namespace
}  // namespace laminode
