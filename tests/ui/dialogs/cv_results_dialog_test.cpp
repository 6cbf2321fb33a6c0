/*
 * Runs one real C–V sweep and checks the results window built on it: its four text pages, the
 * saved report, the texts shown when inputs are absent, and what closing does. The sweep is
 * computed on first use and shared by the tests, while each test builds its own dialogs. A dialog
 * on the stack has deletion on close turned off; the windows of the closing test keep it, so they
 * are allocated with new. The stored geometry outlives a window, so it is removed before each
 * test.
 */
#include "ui/dialogs/cv_results_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "analyses/cv_results_text.h"
#include "analyses/cv_sweeps.h"
#include "app/qt_test_support.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

// Must equal the key the dialog itself uses, since the tests clear and read the stored geometry
// directly.
const QString kGeometryKey = "cv_results_geometry";

class CVResultsDialogTest : public ::testing::Test {
  protected:
    // A size left by an earlier window would be restored and break the check for the default 900
    // by 600.
    void SetUp() override { app_settings()->remove(kGeometryKey); }

    // One real sweep for the whole suite: the Schottky diode on n-GaAs.
    static const testing::SchottkySweep& sweep() {
        // Initialised at the first call and reused afterwards, so the cost of the sweep is paid
        // once per test program.
        static const testing::SchottkySweep s;
        return s;
    }
    // Fills all four inputs. Their sources are static and so outlive the dialogs built from them.
    static CVResultsDialogInput sweep_input() {
        return {.cv = sweep().result,
                .settings = sweep().settings,
                .out0 = sweep().result.out0,
                .sim = sweep().sim};
    }
    // Deletes what closing scheduled for deletion.
    static void run_deferred_deletes() {
        // No event loop runs here to act on a deferred delete, so the events are delivered by
        // hand; the null receiver means those of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    LaminodeApplication& app_ = test_app();  // before any widget
    // Answers file dialogs with the names queued in save_names and records each request in
    // file_dialogs, so a test can click Save without a user.
    RecordingProvider dialogs_;
};

TEST_F(CVResultsDialogTest, ShowsTheCoreTextsOfARealSweepInFourTabs) {
    // Ends the test with the sweep's own reason before out0 is dereferenced below.
    ASSERT_TRUE(sweep().result.valid()) << sweep().result.abort_reason;
    CVResultsDialog dlg(nullptr, sweep_input());
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);  // lives on the stack here

    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("C–V Results"));
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(dlg.size(), QSize(900, 600)) << "nothing stored yet";
    ASSERT_EQ(dlg.tabs->count(), 4);
    const char* titles[] = {"Summary", "1/C² Analysis", "Depletion / Field", "Raw Data"};
    QTextEdit* tabs[] = {dlg.txt_summary, dlg.txt_analysis, dlg.txt_depl, dlg.txt_raw};
    // The expected texts come from the same builder inputs as the dialog's, so the pages are
    // compared with the core and not with fixed strings.
    const cv_results::CVResultsTexts texts = cv_results::build_cv_results_texts(
        sweep().result, sweep().settings.to_dict(), &*sweep().result.out0, &sweep().sim);
    const std::string* expected[] = {&texts.summary, &texts.analysis, &texts.depletion, &texts.raw};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(dlg.tabs->tabText(i), QString::fromUtf8(titles[i]));
        EXPECT_EQ(dlg.tabs->widget(i), tabs[i]);
        EXPECT_EQ(tabs[i]->toPlainText().toStdString(), *expected[i]);
        EXPECT_TRUE(tabs[i]->isReadOnly());
        // The depletion page's notes wrap; the other pages keep their columns.
        EXPECT_EQ(tabs[i]->lineWrapMode(),
                  tabs[i] == dlg.txt_depl ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        EXPECT_TRUE(tabs[i]->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    }
    EXPECT_EQ(dlg.tabs->currentIndex(), 0);
    // The notes are longer than the page is wide, and are read without scrolling sideways.
    dlg.show();
    dlg.resize(420, 600);
    dlg.tabs->setCurrentWidget(dlg.txt_depl);
    // Lets the resize and the layout take effect before widths and scroll ranges are read.
    QApplication::processEvents();
    const QFontMetrics metrics(dlg.txt_depl->font());
    // Shows that some line is wider than the page; without that, a scroll range of 0 would not
    // prove that the notes wrap.
    int longest_px = 0;
    for (const QString& line : QString::fromStdString(texts.depletion).split('\n'))
        longest_px = std::max(longest_px, metrics.horizontalAdvance(line));
    EXPECT_GT(longest_px, dlg.txt_depl->viewport()->width());
    EXPECT_EQ(dlg.txt_depl->horizontalScrollBar()->maximum(), 0);
    dlg.tabs->setCurrentIndex(0);
    dlg.resize(900, 600);
    EXPECT_TRUE(QFontInfo(dlg.txt_raw->font()).fixedPitch());
    EXPECT_EQ(dlg.txt_summary->font(), dlg.font()) << "only the raw data is fixed-width";
    EXPECT_NE(texts.analysis.find("Extracted doping concentration: 1.000e+17"), std::string::npos);

    EXPECT_EQ(dlg._report_body(),
              texts.summary + "\n" + texts.analysis + "\n" + texts.depletion + "\n" + texts.raw);
    EXPECT_EQ(dlg.btn_copy->text(), "Copy Report");
    EXPECT_EQ(dlg.btn_save->parentWidget(), &dlg);
}

TEST_F(CVResultsDialogTest, SavesItsReportThroughTheExportService) {
    CVResultsDialog dlg(nullptr, sweep_input());
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    TempDir dir;
    // Queued without an extension, yet read back below as sweep.txt: saving adds the suffix.
    dialogs_.save_names.push_back(QString::fromStdString((dir.path() / "sweep").string()));
    dlg.btn_save->click();

    ASSERT_EQ(dialogs_.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs_.file_dialogs[0].dir, "cv_results.txt");
    // Binary mode keeps line endings as written, so the comparison is byte for byte.
    std::ifstream in(dir.path() / "sweep.txt", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(saved, dlg.build_report_text());
    // Searching backwards from position 0 can match only at the start, so this tests the report's
    // opening words.
    EXPECT_EQ(saved.rfind("C–V Results\n\nLaminode ", 0), 0u) << saved;
    EXPECT_NE(saved.find("Layer structure (surface → rear)\n   1  GaAs"), std::string::npos);
    EXPECT_NE(saved.find("\n\nC–V sweep summary\n"), std::string::npos);
}

TEST_F(CVResultsDialogTest, WithoutSettingsOutputOrInputTheTextsSayWhatIsMissing) {
    CVResultsDialog dlg(nullptr, {.cv = sweep().result});
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_NE(dlg.txt_summary->toPlainText().indexOf("Contact configuration: unknown"), -1);
    EXPECT_NE(dlg.txt_analysis->toPlainText().indexOf("Relative permittivity not available"), -1);
    EXPECT_EQ(dlg.build_report_text().find("Layer structure"), std::string::npos);
}

// Each way the user ends the window: the close button and Escape.
struct Ending {
    const char* name;
    void (*end)(CVResultsDialog&);
};

TEST_F(CVResultsDialogTest, EndingSavesTheGeometryThenFreesTheWindow) {
    const Ending endings[] = {
        {"close", [](CVResultsDialog& d) { d.close(); }},
        {"escape",
         [](CVResultsDialog& d) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &press);
         }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        // Keeps the second pass from succeeding on the geometry that the first one stored.
        app_settings()->remove(kGeometryKey);
        // QPointer turns null when the window is destroyed, so the deletion can be seen without
        // touching freed memory.
        QPointer<CVResultsDialog> dlg = new CVResultsDialog(nullptr, sweep_input());
        dlg->show();
        dlg->resize(640, 420);
        // Taken while the window still exists, as the value that ending it must store.
        const QByteArray geometry = dlg->saveGeometry();
        e.end(*dlg);
        EXPECT_EQ(app_settings()->value(kGeometryKey).toByteArray(), geometry);
        run_deferred_deletes();
        EXPECT_TRUE(dlg.isNull()) << "the window is deleted once closed";
        // Frees the window if the check above failed; otherwise the pointer is null and this does
        // nothing.
        delete dlg.data();
    }

    // The next window takes the saved size instead of the default one.
    CVResultsDialog next(nullptr, sweep_input());
    next.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(next.size(), QSize(640, 420));
}

}  // namespace
}  // namespace laminode
