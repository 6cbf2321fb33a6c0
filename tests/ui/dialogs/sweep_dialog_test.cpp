/*
 * Drives a SweepDialog over a fake main window and checks what its widgets show before and after a
 * sweep. The dialog gets its structure through main_.source(), and main_.calls counts those
 * requests, which is how the tests tell a fresh read from a redraw of stored data. run() carries a
 * command line through to a stored _result, and the plot choice, the plot and the data window are
 * then filled from that result. The thread count is kept in the application settings, so it
 * outlives any one dialog.
 */
#include "ui/dialogs/sweep_dialog.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QKeyEvent>
#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "app/feature_flags.h"
#include "common/parallel_map.h"
#include "ui/dialogs/sweep_dialog_fixture.h"
#include "ui/plots/sweep_plot.h"

namespace laminode {
namespace {

// The first dialog is destroyed at the end of the inner scope, so the 3 can reach the next dialog
// only through the stored settings.
TEST_F(SweepDialogTest, ThreadCountStartsAtOnePerProcessorAndIsRemembered) {
    {
        SweepDialog dlg(main_.source());
        EXPECT_EQ(dlg.threads_box->value(), machine_thread_count());
        EXPECT_EQ(dlg.threads_box->minimum(), 1);
        EXPECT_EQ(dlg.threads_box->maximum(), 1024);
        QLabel* label = nullptr;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (l->text() == "Threads:") label = l;
        // Stops the test when no label has that text, because buddy() is read through this pointer
        // next.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), dlg.threads_box);
        dlg.threads_box->setValue(3);
    }
    EXPECT_EQ(SweepDialog(main_.source()).threads_box->value(), 3);
    // A count typed into the settings file that no spin box can show is not taken.
    for (const char* stored : {"0", "5000", "many"}) {
        SCOPED_TRACE(stored);
        // 0 lies below the box's minimum of 1, 5000 above its maximum of 1024, and "many" is no
        // number. Plain clamping would give 1 or 1024, so expecting the processor count asks for
        // the stored value to be dropped, not pulled into range.
        app_settings()->setValue(SWEEP_THREADS_KEY, stored);
        EXPECT_EQ(SweepDialog(main_.source()).threads_box->value(), machine_thread_count());
    }
}

TEST_F(SweepDialogTest, NewWindowListsTheLayersAndHasNothingToSave) {
    // A precondition of the whole test: with the flag on it stops here, before any text is
    // compared.
    ASSERT_FALSE(ENABLE_PHOTOCATHODE());
    SweepDialog dlg(main_.source());

    // Building the dialog reads the structure exactly once, without a click on the refresh button.
    EXPECT_EQ(main_.calls, 1);
    EXPECT_EQ(dlg.windowTitle(), "Parameter Sweep");
    EXPECT_EQ(dlg.size(), QSize(840, 760));
    EXPECT_FALSE(dlg.isModal());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.canvas->size(), sweep_figure_size(*dlg.canvas)) << "until a layout sizes it";

    EXPECT_EQ(dlg.layer_box->toPlainText().toStdString(), layer_table_text(main_.stack.layers));
    EXPECT_TRUE(dlg.layer_box->isReadOnly());
    EXPECT_EQ(dlg.layer_box->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(dlg.layer_box->minimumHeight(), 120);
    EXPECT_EQ(dlg.layer_box->maximumHeight(), 120);
    EXPECT_TRUE(QFontInfo(dlg.layer_box->font()).fixedPitch());
    EXPECT_EQ(dlg.layer_box->font(), dlg._mono);

    EXPECT_EQ(dlg.cmd_edit->text(), "--layer 0 --param temperature --start 77 --stop 400 --num 12");
    QStringList labels;
    for (QLabel* label : dlg.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("Current structure (layer index is 0-based from the surface):"));
    EXPECT_TRUE(labels.contains("Plot:"));
    EXPECT_TRUE(labels.contains(QString::fromStdString(sweep_hint_text(false))));
    EXPECT_EQ(dlg.status->text(), "");
    EXPECT_TRUE(dlg.status->wordWrap());
    EXPECT_EQ(dlg.status->textFormat(), Qt::PlainText);

    EXPECT_FALSE(dlg.fom_combo->isEnabled());
    EXPECT_EQ(dlg.fom_combo->count(), 0);
    EXPECT_EQ(dlg.fom_combo->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    for (QPushButton* b : {dlg.btn_table, dlg.btn_png, dlg.btn_csv}) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_EQ(dlg.btn_table->text(), "Data table...");
    EXPECT_EQ(dlg.btn_png->text(), "Save Plot (PNG)...");
    EXPECT_EQ(dlg.btn_csv->text(), "Save Data (CSV)...");
    EXPECT_EQ(dlg.run_btn->text(), "Run");
    for (const char* name : {"Refresh from structure", "Run", "Close"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(button_named(dlg, name), nullptr);
        EXPECT_TRUE(button_named(dlg, name)->isEnabled());
    }
    EXPECT_TRUE(dlg.cmd_edit->isEnabled());
    // Tool tips on these two buttons only.
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->text().toStdString());
        // The refresh button is picked by its text and the table button by its pointer. Any other
        // button, Run and Close included, must have an empty tip, so a tip added elsewhere fails
        // here.
        const QString expected = b->text() == "Refresh from structure"
                                     ? "Re-read the layer table after editing the main window."
                                 : b == dlg.btn_table
                                     ? "Show the sweep numbers in a separate window"
                                     : "";
        EXPECT_EQ(b->toolTip(), expected);
    }

    // The toolbar above the canvas, the canvas the one stretched item.
    auto* root = qobject_cast<QVBoxLayout*>(dlg.layout());
    ASSERT_NE(root, nullptr);
    const int toolbar_at = root->indexOf(dlg.toolbar), canvas_at = root->indexOf(dlg.canvas);
    EXPECT_EQ(toolbar_at + 1, canvas_at);
    // With stretch 1 on the canvas and 0 on the rest, spare height goes to the plot while the
    // other rows keep their own heights.
    for (int i = 0; i < root->count(); ++i) EXPECT_EQ(root->stretch(i), i == canvas_at ? 1 : 0);
    EXPECT_TRUE(dlg.canvas->axes().empty()) << "the figure starts blank";

    EXPECT_EQ(dlg._default_stem(), "qe_sweep");
    // The slots are called directly because a disabled button ignores clicks. Each must return by
    // itself when there is no result, opening neither the data window nor a file dialog.
    dlg._show_table();
    dlg._save_png();
    dlg._save_csv();
    EXPECT_EQ(dlg._table_win, nullptr);
    EXPECT_TRUE(dialogs_.file_dialogs.empty()) << "nothing to save before a sweep";
}

TEST_F(SweepDialogTest, LayerListingAsksTheMainWindowAtEveryRefresh) {
    // Set before the dialog is built, so that the listing made by the constructor is already the
    // one for a missing structure.
    main_.mode = FakeMainWindow::Mode::NONE;
    SweepDialog dlg(main_.source());
    EXPECT_EQ(dlg.layer_box->toPlainText(), kNoStructureListing);
    QPushButton* refresh = button_named(dlg, "Refresh from structure");
    ASSERT_NE(refresh, nullptr);

    // The order matters: each case expects a listing different from the one before it, starting
    // from the no-structure text above. A refresh that left the old text standing would therefore
    // fail in every case.
    const struct {
        const char* name;
        FakeMainWindow::Mode mode;
        std::string listing;
    } cases[] = {
        {"corrected table", FakeMainWindow::Mode::STACK, layer_table_text(main_.stack.layers)},
        {"no layers", FakeMainWindow::Mode::NO_LAYERS, kNoStructureListing},
        {"builder throws", FakeMainWindow::Mode::THROWS,
         "(could not read the structure: repeat block without an end row)"},
        {"refused table", FakeMainWindow::Mode::NONE, kNoStructureListing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main_.mode = c.mode;
        const int calls = main_.calls;
        refresh->click();
        EXPECT_EQ(main_.calls, calls + 1);
        EXPECT_EQ(dlg.layer_box->toPlainText().toStdString(), c.listing);
        EXPECT_EQ(dlg.status->text(), "") << "the listing writes nothing to the status line";
    }
}

TEST_F(SweepDialogTest, PlotChoiceSurvivesRerunsThatHaveIt) {
    SweepDialog dlg(main_.source());
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    // Taken after the sweep, since the sweep may itself ask the main window; only requests caused
    // by the new choice are counted.
    const int calls = main_.calls;

    dlg.fom_combo->setCurrentIndex(dlg.fom_combo->findData("peak_field_Vpcm"));
    EXPECT_EQ(plot_title(dlg), "Peak electric field vs doping");
    EXPECT_EQ(main_.calls, calls) << "a new choice redraws the stored result";

    // The new title ends in "thickness" while the quantity stays the same, so the sweep has
    // redrawn the plot without resetting the choice.
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    EXPECT_EQ(dlg.fom_combo->currentData().toString(), "peak_field_Vpcm");
    EXPECT_EQ(dlg.fom_combo->currentText(), "Peak electric field");
    EXPECT_EQ(plot_title(dlg), "Peak electric field vs thickness");

    // Refills from results of other keys: the choice, else the default, else the first entry.
    // A refill never redraws.
    const auto result_with = [](std::vector<std::string> keys) {
        // Each result has a single row: the swept "value" plus one number per key. Two keys must
        // give a count of 2 below, so "value" itself gets no entry in the combo box.
        ValueMap row{{"value", 1.0}};
        for (const std::string& key : keys) row.set(key, 2.0);
        return ValueMap{{"rows", MapList{row}}};
    };
    const struct {
        const char* name;
        ValueMap result;
        QString current_key, current_text;
        int count;
    } cases[] = {
        {"choice kept", result_with({"Rsheet_ohm_sq", "peak_field_Vpcm"}), "peak_field_Vpcm",
         "Peak electric field", 2},
        {"choice gone: the default", result_with({"nsheet_cm2", "Rsheet_ohm_sq"}), "Rsheet_ohm_sq",
         "Sheet resistance", 2},
        {"neither: the first entry", result_with({"nsheet_cm2", "extra_key"}), "nsheet_cm2",
         "Sheet electron density", 2},
        {"a key without a label", result_with({"extra_key"}), "extra_key", "extra_key", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.fom_combo->setCurrentIndex(dlg.fom_combo->findData("peak_field_Vpcm"));
        // Read after the choice is set, because choosing redraws the plot; from here on the title
        // must stand still.
        const QString title = plot_title(dlg);
        dlg._populate_fom_combo(c.result);
        EXPECT_EQ(dlg.fom_combo->currentData().toString(), c.current_key);
        EXPECT_EQ(dlg.fom_combo->currentText(), c.current_text);
        EXPECT_EQ(dlg.fom_combo->count(), c.count);
        EXPECT_TRUE(dlg.fom_combo->isEnabled());
        EXPECT_EQ(plot_title(dlg), title);
        // Puts the full list back for the next case. Without it, the list left by "choice gone"
        // would hold only two other keys, findData would return -1, and the next case would start
        // with nothing chosen.
        dlg._populate_fom_combo(*dlg._result);
    }
    // A result without rows offers no keys, so the box is emptied and disabled again.
    dlg._populate_fom_combo(ValueMap{{"rows", MapList{}}});
    EXPECT_EQ(dlg.fom_combo->count(), 0);
    EXPECT_FALSE(dlg.fom_combo->isEnabled());
}

TEST_F(SweepDialogTest, DataWindowFollowsEverySweepWhileHidden) {
    SweepDialog dlg(main_.source());
    dlg.show();
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    dlg.btn_table->click();
    QDialog* table_win = dlg._table_win;
    ASSERT_NE(table_win, nullptr);
    EXPECT_EQ(dlg._table_view->toPlainText().toStdString(), format_table(*dlg._result));
    table_win->close();
    EXPECT_FALSE(table_win->isVisible());

    // The second sweep runs while the data window is closed. Its text must be replaced all the
    // same, and the window must not pop up because of it.
    run(dlg, "--layer 2 --param thickness --start 200 --stop 300 --num 2");
    EXPECT_FALSE(table_win->isVisible());
    EXPECT_EQ(dlg._table_view->toPlainText().toStdString(), format_table(*dlg._result));
    EXPECT_NE(dlg._table_view->toPlainText().indexOf("Sweep  : thickness"), -1);

    dlg.btn_table->click();
    EXPECT_EQ(dlg._table_win, table_win) << "one data window for the life of the sweep window";
    EXPECT_TRUE(table_win->isVisible());
    int data_windows = 0;
    // Counting top-level windows by title also finds a second data window that _table_win does not
    // point to.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Parameter Sweep - Data") ++data_windows;
    EXPECT_EQ(data_windows, 1);
}

TEST_F(SweepDialogTest, CloseOnlyHidesTheWindowWithItsState) {
    SweepDialog dlg(main_.source());
    dlg.show();
    run(dlg, "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    // Not the entry a refill falls back to, which is Rsheet_ohm_sq, so a reset on reopening would
    // be noticed.
    dlg.fom_combo->setCurrentIndex(dlg.fom_combo->findData("nsheet_cm2"));
    const Shown before = shown(dlg);

    button_named(dlg, "Close")->click();
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    expect_unchanged(dlg, before);
    EXPECT_EQ(dlg.cmd_edit->text(), "--layer 0 --param doping --start 1e18 --stop 2e18 --num 2");
    EXPECT_EQ(dlg.status->text(), "Done.");
}

TEST_F(SweepDialogTest, ReturnInTheCommandLineRunsOnceAndPressesNoButton) {
    // Without a structure the run ends at a status message, which is enough to show that it was
    // started.
    main_.mode = FakeMainWindow::Mode::NONE;
    SweepDialog dlg(main_.source());
    dlg.show();
    dlg.activateWindow();
    dlg.cmd_edit->setFocus();
    const int calls = main_.calls;

    // QLineEdit passes Return on to its dialog after handling it, and a QDialog then presses its
    // default button. A button pressed that way could ask the main window a second time or hide
    // the window, which the last two checks would show.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(dlg.cmd_edit, &press);

    EXPECT_EQ(dlg.status->text(), kNoStructureStatus);
    EXPECT_EQ(main_.calls, calls + 1) << "the main window was asked once for the one Return";
    EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
}  // namespace laminode
