/*
 * Drives the sweep window the way a user does: a command is typed, Run is clicked, and the status
 * line, plot, table, saved files and stored result are then read back. A run takes its input from
 * the fixture's fake main window, while file names and message boxes go through the recording
 * provider. Good runs are compared with the engine called directly on the same input. Tests of
 * refused, cancelled or failed work first make one good run and take a snapshot, then provoke the
 * trouble and check that the snapshot still holds. Clicks return when the work is over, so what
 * happens during a sweep can be seen only from the action a ProgressWatch calls on its timer
 * ticks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "common/pyformat.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/dialogs/sweep_dialog_fixture.h"

namespace laminode {
namespace {

TEST_F(SweepDialogTest, TypedDopingSweepOfThe2degStackIsPlottedTabulatedAndSaved) {
    SweepDialog dlg(main_.source());
    // One point after the other: the window shows each point before it is solved.
    dlg.threads_box->setValue(1);
    // The layout gives the canvas its real size once the window is shown, and the PNG check at the
    // end of this test compares the image with that size.
    dlg.show();
    ProgressWatch watch(dlg);
    struct Seen {
        QString title;
        Qt::WindowModality modality;
        int maximum, minimum_duration;
        QString cancel_text;
    };
    // The action runs on every tick that finds exactly one dialog, also when the label has not
    // changed, so this list can grow longer than watch.labels. The checks below therefore read its
    // first entry and not its length.
    std::vector<Seen> seen;
    watch.on_tick = [&](QProgressDialog& p) {
        QPushButton* cancel = p.findChild<QPushButton*>();
        seen.push_back({p.windowTitle(), p.windowModality(), p.maximum(), p.minimumDuration(),
                        cancel ? cancel->text() : QString()});
    };
    // The click returns after the whole sweep. The watch still gets its ticks because the sweep
    // lets events through between points.
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 3e18 --num 3");

    EXPECT_EQ(dlg.status->text(), "Done.");
    // One call came before the run and one from the run itself, which reads the structure afresh.
    EXPECT_EQ(main_.calls, 2);
    // The exact list can be expected because one thread solves the points in turn. Three points
    // from 1e18 to 3e18 are 1e18 apart, which gives the values 1e18, 2e18 and 3e18.
    EXPECT_EQ(watch.labels, (std::vector<QString>{"Point 1 of 3:  doping = 1e+18",
                                                  "Point 2 of 3:  doping = 2e+18",
                                                  "Point 3 of 3:  doping = 3e+18"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().title, "Parameter Sweep");
    EXPECT_EQ(seen.front().modality, Qt::WindowModal);
    EXPECT_EQ(seen.front().maximum, 3);
    EXPECT_EQ(seen.front().minimum_duration, 0);
    EXPECT_EQ(seen.front().cancel_text, "Cancel");
    EXPECT_TRUE(dlg.findChildren<QProgressDialog*>().empty()) << "progress dialog not freed";
    EXPECT_FALSE(dlg._running);

    // The engine's own result for the input, layer, knob, values, mesh and database of the
    // command; the donors of the supply layer fill the channel.
    ASSERT_TRUE(dlg._result);
    // The command has no --dx, so the 1.0 nm here is also a check of the spacing the window uses
    // by default.
    const ValueMap expected =
        sweep_from_sim(testing::heterostructure_input(), 0, "doping", {1e18, 2e18, 3e18},
                       {.dx_nm = 1.0, .materials_path = "materials.json"});
    // The maps are compared whole and without a tolerance, so a different mesh, layer or material
    // file would show up even if it moved a figure only slightly.
    EXPECT_TRUE(*dlg._result == expected);
    const MapList& rows = dlg._result->at("rows").as_maps();
    ASSERT_EQ(rows.size(), 3u);
    // Starts at 1 to compare each row with the one before it. The comparisons are strict, so rows
    // that came out equal because the doping was not applied would fail as well.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(rows[i].get_double("nsheet_cm2"), rows[i - 1].get_double("nsheet_cm2"));
        EXPECT_LT(rows[i].get_double("Rsheet_ohm_sq"), rows[i - 1].get_double("Rsheet_ohm_sq"));
    }

    // Combo, plot and buttons.
    QStringList entries;
    for (int i = 0; i < dlg.fom_combo->count(); ++i) entries << dlg.fom_combo->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Sheet resistance", "Sheet electron density",
                                    "Sheet hole density", "Sheet electron density (swept layer)",
                                    "Sheet hole density (swept layer)", "Peak electric field",
                                    "Ionised fraction (swept layer)"}));
    // The text of a combo entry is for the reader, while its data holds the key of the figure in
    // the result rows. The same keys head the CSV columns below.
    EXPECT_EQ(dlg.fom_combo->currentData().toString(), "Rsheet_ohm_sq");
    EXPECT_TRUE(dlg.fom_combo->isEnabled());
    ASSERT_EQ(dlg.canvas->axes().size(), 1u);
    EXPECT_EQ(plot_title(dlg), "Sheet resistance vs doping");
    EXPECT_EQ(dlg.canvas->axes().front()->lines().front()->xdata(),
              (std::vector<double>{1e18, 2e18, 3e18}));
    for (QPushButton* b : {dlg.btn_table, dlg.btn_png, dlg.btn_csv}) EXPECT_TRUE(b->isEnabled());
    // The stem is made from the swept layer and knob. Both save dialogs below propose it with
    // their own extension added.
    EXPECT_EQ(dlg._default_stem(), "qe_sweep_L0_doping");

    // Data window.
    dlg.btn_table->click();
    ASSERT_NE(dlg._table_win, nullptr);
    EXPECT_TRUE(dlg._table_win->isVisible());
    EXPECT_EQ(dlg._table_win->windowTitle(), "Parameter Sweep - Data");
    EXPECT_GE(dlg._table_win->width(), 560);
    EXPECT_EQ(dlg._table_win->height(), 380);
    // Every column in sight at first opening, nothing to scroll sideways, unless the table
    // is wider than the screen, which the window then fills.
    QApplication::processEvents();
    // The longest line is measured in the view's own font, since the width a table needs depends
    // on the font and not on the number of characters alone.
    const QFontMetrics metrics(dlg._table_view->font());
    int longest_px = 0;
    for (const QString& line : dlg._table_view->toPlainText().split('\n'))
        longest_px = std::max(longest_px, metrics.horizontalAdvance(line));
    const int screen_px = dlg._table_win->screen()->availableGeometry().width();
    // Makes sure the scroll bar check below means something: a table of 500 px or less would fit a
    // 560 px window without any widening.
    EXPECT_GT(longest_px, 560 - 60);  // a table the old fixed width cut short
    // With a longest line of 700 px, 800 is less than a 1920 px screen, so nothing may be left to
    // scroll. On a 750 px screen the same table does not fit, and the window must be exactly as
    // wide as the screen.
    if (longest_px + 100 < screen_px)
        EXPECT_EQ(dlg._table_view->horizontalScrollBar()->maximum(), 0);
    else
        EXPECT_EQ(dlg._table_win->width(), screen_px);
    EXPECT_EQ(dlg._table_win->parentWidget(), nullptr);  // a window of its own
    EXPECT_FALSE(dlg._table_win->isModal());
    EXPECT_TRUE(dlg._table_view->isReadOnly());
    EXPECT_EQ(dlg._table_view->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(dlg._table_view->font(), dlg._mono);
    const std::string table = dlg._table_view->toPlainText().toStdString();
    EXPECT_EQ(table, format_table(expected));
    const std::vector<std::string> lines = split(table, "\n");
    // Five lines of heading and one line for each of the three points. A line break at the end of
    // the text would add an empty ninth part.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Layer  : 0 (AlGaAs)");
    EXPECT_EQ(lines[1], "Sweep  : " + expected.get_string("label"));
    // The swept value is set flush right in a column of 22 characters: 17 blanks and the 5 of
    // "1e+18".
    EXPECT_EQ(lines[5].substr(0, 22), std::string(17, ' ') + "1e+18");
    EXPECT_EQ(lines[7].substr(0, 22), std::string(17, ' ') + "3e+18");

    // CSV: the header, then per point the value and each figure of merit read back exactly.
    const auto csv_path = dir_.path() / "doping.csv";
    // The answer must be queued before the click, because the file dialog opens and is answered
    // within it. With no name queued the dialog counts as cancelled.
    dialogs_.save_names.push_back(QString::fromStdString(csv_path.string()));
    dlg.btn_csv->click();
    ASSERT_EQ(dialogs_.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs_.file_dialogs[0].parent, &dlg);
    EXPECT_EQ(dialogs_.file_dialogs[0].caption, "Save data");
    EXPECT_EQ(dialogs_.file_dialogs[0].dir, "qe_sweep_L0_doping.csv");
    EXPECT_EQ(dialogs_.file_dialogs[0].filter, "CSV (*.csv)");
    EXPECT_EQ(dlg.status->text(), "Saved data to " + QString::fromStdString(csv_path.string()));
    const std::vector<std::string> records = split(file_bytes(csv_path), "\r\n");
    // The header, three points and the empty part that split returns after the last CR LF.
    ASSERT_EQ(records.size(), 5u);
    // The first column is named after the swept quantity and its unit, so it changes with the
    // knob: a thickness sweep has thickness_nm here.
    EXPECT_EQ(records[0],
              "Nd_cm3,Rsheet_ohm_sq,nsheet_cm2,psheet_cm2,nsheet_swept_cm2,psheet_swept_cm2,"
              "peak_field_Vpcm,ionised_fraction_swept");
    EXPECT_EQ(records[4], "") << "every record ends with CR LF";
    const std::vector<std::string> keys = split(records[0], ",");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        const std::vector<std::string> fields = split(records[r + 1], ",");
        ASSERT_EQ(fields.size(), keys.size());
        // The swept value is compared as text, which fixes how it is written, while the figures
        // after it are compared as numbers.
        EXPECT_EQ(fields[0], split("1e+18 2e+18 3e+18", " ")[r]);
        // The header cell serves as the key into the result row, so a column under the wrong
        // heading fails. Exact equality also requires that enough digits were written to give back
        // the same double.
        for (std::size_t k = 1; k < keys.size(); ++k)
            EXPECT_EQ(parse_float(fields[k]), rows[r].get_double(keys[k])) << keys[k];
    }

    // PNG of the figure as laid out on screen, at 130 dpi.
    const auto png_path = dir_.path() / "doping.png";
    dialogs_.save_names.push_back(QString::fromStdString(png_path.string()));
    dlg.btn_png->click();
    ASSERT_EQ(dialogs_.file_dialogs.size(), 2u);
    EXPECT_EQ(dialogs_.file_dialogs[1].caption, "Save plot");
    EXPECT_EQ(dialogs_.file_dialogs[1].dir, "qe_sweep_L0_doping.png");
    EXPECT_EQ(dialogs_.file_dialogs[1].filter, "PNG image (*.png)");
    EXPECT_EQ(dlg.status->text(), "Saved plot to " + QString::fromStdString(png_path.string()));
    const QImage image(QString::fromStdString(png_path.string()));
    ASSERT_FALSE(image.isNull());
    // On a canvas of 96 dpi the scale is 130 / 96 = 1.354, so a width of 800 px becomes an image
    // 1083 px wide.
    const double scale = 130.0 / dlg.canvas->logicalDpiX();
    EXPECT_EQ(image.width(), qRound(dlg.canvas->width() * scale));
    EXPECT_EQ(image.height(), qRound(dlg.canvas->height() * scale));
    // The image stores whole dots per metre. 130 dpi is 5118.1, kept as 5118, which reads back as
    // 129.997, hence the tolerance.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 130.0, 0.5);
}

TEST_F(SweepDialogTest, FailedOrCancelledSavesKeepTheResult) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    const Shown before = shown(dlg);
    // The folder is not created, so a write to a path below it has to fail. The expected messages
    // quote the path and are therefore put together at run time.
    const std::string missing = (dir_.path() / "no-such-folder").string();

    const struct {
        const char* name;
        QPushButton* button;
        std::optional<std::string> path;  // none: the dialog is cancelled
        std::string status;
    } cases[] = {
        {"cancelled PNG", dlg.btn_png, std::nullopt, "Done."},
        {"cancelled CSV", dlg.btn_csv, std::nullopt, "Done."},
        {"PNG into a missing folder", dlg.btn_png, missing + "/plot.png",
         "Save error: could not write the plot image '" + missing + "/plot.png'"},
        {"CSV into a missing folder", dlg.btn_csv, missing + "/data.csv",
         "Save error: [Errno 2] No such file or directory: '" + missing + "/data.csv'"},
    };
    // The cases share one window and one result, so a save that damaged the result would also
    // spoil the cases after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path) dialogs_.save_names.push_back(QString::fromStdString(*c.path));
        c.button->click();
        EXPECT_EQ(dlg.status->text().toStdString(), c.status);
        // The 22 characters end with the dot, which leaves out the extension and lets one check
        // serve both PNG and CSV.
        EXPECT_EQ(dialogs_.file_dialogs.back().dir.left(22), "qe_sweep_L2_thickness.");
        expect_unchanged(dlg, before);
        // Puts back the text that the next case starts from. The cancelled cases expect "Done."
        // because a cancelled save must not write to the status line at all.
        dlg._status("Done.");
    }
    // Neither a cancelled nor a failed save may leave a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(SweepDialogTest, RefusedRunsReportInTheStatusLineAndKeepTheLastResult) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    // Opens the table so that the snapshot holds its text. Without it the table comparison would
    // set one empty string against another.
    dlg._show_table();
    const Shown before = shown(dlg);
    // A command that would run as it stands, so that a case which appends something is refused for
    // that addition alone. It already has --num 2, so the cases that append --num 1 or --num 10001
    // also rely on the later value winning.
    const QString good = "--layer 0 --param thickness --start 30 --stop 40 --num 2";
    using Mode = FakeMainWindow::Mode;

    // The cases follow the stages of a run: reading the command, reading the structure, checking
    // the range, sweeping. The two flags tell how far a run got. A bad --dx stops before the
    // structure is read, a log range from 0 stops after it but before the progress dialog, and
    // layer 3 of a three-layer stack is found out only by the sweep.
    const struct {
        const char* name;
        Mode mode;
        QString command;
        std::string status;
        bool reads_structure, shows_progress;
    } cases[] = {
        {"empty command", Mode::STACK, "", "Command error: empty command", false, false},
        {"blank command", Mode::STACK, " \t ", "Command error: empty command", false, false},
        {"unclosed quote", Mode::STACK, "--layer 0 --param 'doping",
         "Command error: could not parse command: No closing quotation", false, false},
        {"unknown flag", Mode::STACK, good + " --verbose",
         "Command error: unrecognised token: --verbose", false, false},
        {"markup as typed", Mode::STACK, good + " <b>bold</b>",
         "Command error: unrecognised token: <b>bold</b>", false, false},
        {"missing value", Mode::STACK, good + " --dx", "Command error: --dx needs a value", false,
         false},
        {"zero mesh spacing", Mode::STACK, good + " --dx 0", "Command error: --dx must be > 0",
         false, false},
        {"refused table", Mode::NONE, good, kNoStructureStatus, true, false},
        {"no layers", Mode::NO_LAYERS, good, kNoStructureStatus, true, false},
        {"builder throws", Mode::THROWS, good,
         "Could not read the structure: repeat block without an end row", true, false},
        {"log range through zero", Mode::STACK,
         "--layer 0 --param doping --start 0 --stop 1e18 --log",
         "Range error: log spacing needs positive start and stop", true, false},
        {"one point", Mode::STACK, good + " --num 1", "Range error: number of points must be >= 2",
         true, false},
        {"too many points", Mode::STACK, good + " --num 10001",
         "Range error: number of points must be <= 10000", true, false},
        {"layer beyond the stack", Mode::STACK,
         "--layer 3 --param thickness --start 10 --stop 20 --num 2",
         "Sweep error: layer 3 out of range: the structure has 3 layers (0..2).", true, true},
        {"negative layer", Mode::STACK, "--layer -1 --param thickness --start 10 --stop 20",
         "Sweep error: layer -1 out of range: the structure has 3 layers (0..2).", true, true},
        {"composition of a binary", Mode::STACK, "--layer 2 --param x --start 10 --stop 20",
         "Sweep error: layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a "
         "ternary alloy).",
         true, true},
        {"temperature through zero", Mode::STACK, "--param temperature --start 0 --stop 300",
         "Sweep error: temperature must be greater than zero (got 0 K)", true, true},
        {"doping of an undoped layer", Mode::STACK,
         "--layer 1 --param doping --start 1e17 --stop 1e18",
         "Sweep error: layer 'AlGaAs' is undoped; a doping sweep follows the layer's own type, "
         "so set a single dopant (Na or Nd) on it in the structure table first.",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder looks at the mode when it is called, so the change takes effect in the
        // window that is already open.
        main_.mode = c.mode;
        const int calls = main_.calls;
        // A new watch for each case starts its count of child widgets at zero, and its event
        // filter goes away with it at the end of the round.
        ProgressWatch watch(dlg);
        run(dlg, c.command);
        EXPECT_EQ(dlg.status->text().toStdString(), c.status);
        EXPECT_EQ(main_.calls, calls + (c.reads_structure ? 1 : 0));
        // Child widgets are counted here because Qt reports a new child at once. A sweep that
        // fails on its first check may end before a timer tick could see the dialog.
        EXPECT_EQ(watch.child_widgets, c.shows_progress ? 1 : 0);
        expect_unchanged(dlg, before);
    }
    // All these refusals belong in the status line alone, and none may open a message box.
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(SweepDialogTest, CancelBetweenPointsKeepsThePreviousResultAndRefusesReentry) {
    SweepDialog dlg(main_.source());
    // With one thread the points come one by one, so the tick action can tell by the label when to
    // press what.
    dlg.threads_box->setValue(1);
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    dlg._show_table();
    const Shown before = shown(dlg);
    const int calls = main_.calls;

    ProgressWatch watch(dlg);
    int reentries = 0;
    watch.on_tick = [&](QProgressDialog& progress) {
        // The blank after the number keeps "Point 1 " from matching a label such as "Point 10 ".
        // The counter lets the attempts through on the first such tick only, as several ticks may
        // see the same label.
        if (progress.labelText().startsWith("Point 1 ") && reentries++ == 0) {
            // Run and Return while a sweep runs do nothing.
            dlg.run_btn->click();
            emit dlg.cmd_edit->returnPressed();
            // This call goes past the widgets, so a disabled button would not be enough: the run
            // itself has to refuse while another is going on.
            dlg._run();
        } else if (progress.labelText().startsWith("Point 2 ")) {
            QPushButton* cancel = progress.findChild<QPushButton*>();
            // On failure the assertion leaves this action only, and the sweep and the test go on.
            ASSERT_NE(cancel, nullptr);
            cancel->click();
        }
    };
    // Five points over 2e18 are 5e17 apart, so the second one, where Cancel is pressed, is 1.5e18.
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 3e18 --num 5");

    EXPECT_EQ(dlg.status->text(), "Sweep cancelled.");
    EXPECT_EQ(watch.labels, (std::vector<QString>{"Point 1 of 5:  doping = 1e+18",
                                                  "Point 2 of 5:  doping = 1.5e+18"}))
        << "the sweep stops at the point where Cancel was seen";
    // A second run that got through would have asked the builder again and made this calls + 2.
    EXPECT_EQ(main_.calls, calls + 1);
    EXPECT_EQ(watch.most_dialogs, 1);
    EXPECT_EQ(watch.child_widgets, 1);
    expect_unchanged(dlg, before);
    EXPECT_EQ(plot_title(dlg), "Sheet resistance vs thickness");

    // Saves after the cancel write the earlier result under its own name.
    const auto path = dir_.path() / "after_cancel.csv";
    dialogs_.save_names.push_back(QString::fromStdString(path.string()));
    dlg.btn_csv->click();
    EXPECT_EQ(dialogs_.file_dialogs.back().dir, "qe_sweep_L2_thickness.csv");
    // The 13 characters are the first heading, "thickness_nm", and its comma. They show that the
    // file holds the earlier thickness sweep and not the cancelled doping sweep.
    EXPECT_EQ(file_bytes(path).substr(0, 13), "thickness_nm,");

    // A new run after the cancel works again.
    watch.on_tick = nullptr;
    // The tick action had to be cleared first, or it would cancel this run at its second point
    // too.
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    EXPECT_EQ(dlg.status->text(), "Done.");
    EXPECT_EQ(plot_title(dlg), "Sheet resistance vs doping");
}

// The progress labels a run showed, in the order it showed them: the first and the last
// point, and in between points in increasing order (a parallel run skips some).
void expect_labels_in_point_order(const std::vector<QString>& labels, int points) {
    // Stops here on an empty list, since front and back further down need at least one number. The
    // assertion ends this helper but not the test that called it.
    ASSERT_FALSE(labels.empty());
    std::vector<int> numbers;
    for (const QString& label : labels) {
        // "Point 3 of 12:  doping = 1e+18" gives "Point", "3", "of", "12:" and then an empty word
        // from the double blank. The checks use the first four.
        const QStringList words = label.split(' ');
        ASSERT_GE(words.size(), 4) << label.toStdString();
        EXPECT_EQ(words[0], "Point");
        EXPECT_EQ(words[2], "of");
        EXPECT_EQ(words[3], QString::number(points) + ":");
        numbers.push_back(words[1].toInt());
    }
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), points);
    // For 12 points the numbers 1, 5, 12 pass and 1, 5, 3, 12 fail.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
}

TEST_F(SweepDialogTest, ParallelSweepGivesTheSerialRowsAndShowsItsProgress) {
    SweepDialog dlg(main_.source());
    // Several threads may finish points out of order, so this test checks the order of the labels
    // and not an exact list of them.
    dlg.threads_box->setValue(4);
    dlg.show();
    ProgressWatch watch(dlg);
    int bar_max = 0;
    // Keeps the largest maximum seen, because the dialog is gone by the time the run returns.
    watch.on_tick = [&](QProgressDialog& p) { bar_max = std::max(bar_max, p.maximum()); };
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 3e18 --num 12");

    EXPECT_EQ(dlg.status->text(), "Done.");
    ASSERT_TRUE(dlg._result);
    // The reference is solved on one thread. Its values come from make_values because the step,
    // 2e18 / 11, is no round number, and values typed by hand could differ in the last digit and
    // break the exact comparison.
    const ValueMap serial = sweep_from_sim(
        testing::heterostructure_input(), 0, "doping", make_values(1e18, 3e18, 12, false),
        {.dx_nm = 1.0, .materials_path = "materials.json", .threads = 1});
    EXPECT_TRUE(*dlg._result == serial);
    expect_labels_in_point_order(watch.labels, 12);
    EXPECT_EQ(bar_max, 12);
    EXPECT_EQ(watch.most_dialogs, 1);
    EXPECT_TRUE(dlg.findChildren<QProgressDialog*>().empty()) << "progress dialog not freed";
    EXPECT_FALSE(dlg._running);
}

TEST_F(SweepDialogTest, CancelDuringAParallelSweepKeepsThePreviousResult) {
    SweepDialog dlg(main_.source());
    dlg.threads_box->setValue(3);
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    const Shown before = shown(dlg);

    ProgressWatch watch(dlg);
    watch.on_tick = [&](QProgressDialog& progress) {
        // Presses Cancel on the first tick that sees the dialog, whatever point it shows, since
        // the labels of a parallel run cannot be foreseen.
        if (QPushButton* cancel = progress.findChild<QPushButton*>()) cancel->click();
    };
    // With 200 points there is plenty of work left when the first tick comes, so the sweep cannot
    // simply finish before Cancel is noticed.
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 3e18 --num 200");
    EXPECT_EQ(dlg.status->text(), "Sweep cancelled.");
    expect_unchanged(dlg, before);
    ASSERT_FALSE(watch.labels.empty());
    // How many points were shown depends on timing, so the check is only that the last label is
    // not that of the final point.
    EXPECT_NE(watch.labels.back(), "Point 200 of 200:  doping = 3e+18")
        << "the sweep stopped long before its last point";

    watch.on_tick = nullptr;
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 3");
    EXPECT_EQ(dlg.status->text(), "Done.");
    // Three rows, where the first result had two, show that the new run replaced it.
    EXPECT_EQ(dlg._result->at("rows").as_maps().size(), 3u);
}

TEST_F(SweepDialogTest, FailedSolveGoesToTheErrorReportAndKeepsTheWindow) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    ASSERT_EQ(dlg.status->text(), "Done.");
    const Shown before = shown(dlg);

    // The builder hands out the stack as it is at the time of the call, so this change reaches the
    // next run. The same command succeeded just before, which leaves the unknown material as the
    // one cause of the failure.
    main_.stack.layers[0].material = "Unobtainium";
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");

    // Unlike the refused commands, which the status line reports, this failure comes up as a
    // single message box, with the name of the material in its details.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs_.boxes[0].text, "An unexpected error occurred.");
    EXPECT_TRUE(dialogs_.boxes[0].informative.contains("Unobtainium"));
    // The text is still the one from the first run, so the failed run must also take back anything
    // it wrote there while it was going on.
    EXPECT_EQ(dlg.status->text(), "Done.") << "the status line is not changed";
    expect_unchanged(dlg, before);
}

}  // namespace
}  // namespace laminode
