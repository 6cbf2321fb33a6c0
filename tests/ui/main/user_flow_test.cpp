// The whole program as a user works it: the real main window on screen, the table typed
// cell by cell, buttons clicked, modal windows answered as they come up, and the texts and
// pictures of the windows that open read back.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "common/physical_constants.h"
#include "common/test_dirs.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/main/run_fixture.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

using testing::click;
using testing::ProgressWatcher;
using testing::type_field;
using testing::type_table;
using testing::TypedRows;
using testing::WhenModal;
using testing::windows_of;

// The number after `label` in `text`, NaN when it is not there.
double number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::vector<std::string> texts_of(const std::vector<QCheckBox*>& boxes) {
    std::vector<std::string> out;
    for (const QCheckBox* box : boxes) out.push_back(box->text().toStdString());
    return out;
}

// A fresh main window on screen, as the program starts it with an empty profile.
class UserFlow : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        window = make_window();
        window->show();
        testing::activate(window.get());
    }
    void TearDown() override {
        window.reset();
        MainWindowTest::TearDown();
    }

    QTableWidget& table() { return *window->ui.tableWidget; }

    // Add Layer until the table has `rows` rows, then the rows typed from the top.
    void enter_stack(const TypedRows& rows) {
        while (table().rowCount() < static_cast<int>(rows.size())) click(window->ui.addButton);
        type_table(table(), rows);
    }

    // Run with C-V on: the settings dialog answered with this bias range and barrier; false
    // when no dialog came.
    bool run_sweep(const char* v_stop, const char* v_step) {
        const WhenModal<CVSettingsDialog> answer([=](CVSettingsDialog& d) {
            type_field(d.ui().le_vstart, "0");
            type_field(d.ui().le_vstop, v_stop);
            type_field(d.ui().le_vstep, v_step);
            type_field(d.ui().le_schottky_Bn, "0.8");
            click(d.ui().btn_run);
        });
        click(window->ui.runButton);
        return answer.seen;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(UserFlow, TwoDegTypedIntoTheTableAndRun) {
    enter_stack({
        {"GaAs", "10", "", "", "3e18"},
        {"AlGaAs", "35", "30", "", "1.5e18"},
        {"AlGaAs", "15", "30"},
        {"GaAs", "400", "", "1e14"},
        {"substrate: GaAs", "", "", "1e14"},
    });
    type_field(window->ui.heightEdit, "0.75");
    click(window->ui.schQuantBox);
    click(window->ui.schFeedbackBox);
    type_field(window->ui.schStartEdit, "50");
    type_field(window->ui.schEndEdit, "105");
    type_field(window->ui.schMeshEdit, "1");
    click(window->ui.runButton);
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();

    // The band diagram: the depth of the whole stack, the Schottky barrier at the surface,
    // the curves of the run in its line list.
    ASSERT_TRUE(window->plot_dlg && window->plot_dlg->isVisible());
    const PlotDialog& plot = *window->plot_dlg;
    EXPECT_EQ(plot.windowTitle(), "Band Diagram");
    const PlotBandsArgs& bands = *plot._last_plot_kwargs;
    EXPECT_DOUBLE_EQ(bands.x_nm->back(), 460.0);
    EXPECT_NEAR(bands.array("Ec_eV")->front(), 0.75, 1e-9);
    EXPECT_EQ(
        texts_of(plot._line_checkboxes),
        (std::vector<std::string>{"Conduction band", "Valence band", "Intrinsic level",
                                  "Fermi energy", "Electron density (cm⁻³)", "Hole density (cm⁻³)",
                                  "Electric field (V/cm)", "Electron levels"}));

    // The bound states of the channel: three electron subbands, filled from the lowest.
    ASSERT_TRUE(window->schr_dlg && window->schr_dlg->isVisible());
    const SchrodingerDialog& states = *window->schr_dlg;
    const std::string summary = states.summary_label->text().toStdString();
    EXPECT_NE(summary.find("Region 50–105 nm · 551 points · T 300 K"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("States: Electron 3"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Feedback: converged"), std::string::npos) << summary;
    ASSERT_EQ(states.table->rowCount(), 3);
    double previous_density = INFINITY;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const double density = states.table->item(row, 4)->text().toDouble();
        EXPECT_GT(density, 0.0);
        EXPECT_LT(density, previous_density);
        previous_density = density;
    }

    // The results dialog, in front: converged at the typed temperature and barrier.
    ASSERT_TRUE(window->_results_dlg && window->_results_dlg->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window->_results_dlg));
    const std::string report = window->_results_dlg->_report_body();
    for (const char* line : {"  Lattice temperature (K): 300.0\n", "  Solution converged: Yes\n",
                             "  Surface conduction band energy (eV): 0.75\n",
                             "  Surface boundary condition: Schottky contact\n",
                             "  Schottky barrier height (eV): 0.75\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(report.find(line), std::string::npos) << report;
    }
    EXPECT_GT(number_after(report, "Structure sheet resistance: "), 0.0) << report;
}

TEST_F(UserFlow, SchottkyDiodeSweptStoppedAndSweptAgain) {
    enter_stack({{"GaAs", "1000", "", "", "1e17"}, {"substrate: GaAs", "", "", "", "1e17"}});
    click(window->ui.ionisedButton);
    click(window->ui.cvButton);

    ASSERT_TRUE(run_sweep("-1", "-0.1"));
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
    auto plots = windows_of<CVPlotDialog>(*window);
    auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(plots.size(), 1u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(plots[0]->_last->title, "CV sweep");
    EXPECT_EQ(plots[0]->_last->V.size(), 11u);
    EXPECT_EQ(results[0]->windowTitle(), "C–V Results");

    // Depletion of a uniformly doped layer: 1/C² gives back the typed doping, and the built-in
    // potential is the barrier less the depth of the conduction band below the Fermi level.
    const std::string summary = results[0]->txt_summary->toPlainText().toStdString();
    EXPECT_NE(summary.find("Number of points: 11"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Contact configuration: Schottky / Ohmic"), std::string::npos);
    const std::string analysis = results[0]->txt_analysis->toPlainText().toStdString();
    EXPECT_NEAR(number_after(analysis, "Extracted doping concentration: ") / 1e17, 1.0, 0.03)
        << analysis;
    const double kT_eV = kB * 300.0 / q;
    const double Nc_cm3 =
        2.0 * std::pow(2.0 * std::numbers::pi * 0.067 * m0 * kB * 300.0 / (h * h), 1.5) / 1e6;
    EXPECT_NEAR(number_after(analysis, "Built-in potential: "),
                0.8 - kT_eV * std::log(Nc_cm3 / 1e17), 0.01)
        << analysis;

    // The second sweep is stopped while its fourth point is solved; a click on Run during the
    // sweep reaches nothing, since the progress dialog holds the window.
    ProgressWatcher watcher(*window, "Done C-V point 4 ");
    bool second_dialog = false;
    watcher.during = [&] {
        const WhenModal<CVSettingsDialog> nested([](CVSettingsDialog& d) { d.reject(); });
        click(window->ui.runButton);
        second_dialog = nested.seen;
    };
    ASSERT_TRUE(run_sweep("-1", "-0.1"));
    EXPECT_FALSE(second_dialog);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].title, "C-V sweep stopped");
    EXPECT_EQ(dialogs_.boxes[0].text, "Stopped by user.\n\nCompleted 4 of 11 requested points.");
    plots = windows_of<CVPlotDialog>(*window);
    results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(plots.size(), 2u);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(plots[1]->_last->V.size(), 4u);
    EXPECT_NE(results[1]->txt_summary->toPlainText().indexOf(
                  "Status: stopped early (4 of 11 requested points)"),
              -1);

    // Closing the C-V windows frees them; the main window goes on as before.
    for (QWidget* w : {static_cast<QWidget*>(plots[0]), static_cast<QWidget*>(results[0])})
        w->close();
    testing::flush_deletions();
    EXPECT_EQ(windows_of<CVPlotDialog>(*window).size(), 1u);
    EXPECT_EQ(windows_of<CVResultsDialog>(*window).size(), 1u);
}

TEST_F(UserFlow, ATableErrorShowsOnlyItsBox) {
    enter_stack({{"GaAs", "1O0", "", "", "1e17"}, {"substrate"}});
    click(window->ui.runButton);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs_.boxes[0].title, "Bad value");
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith("Row 1")) << dialogs_.boxes[0].text.toStdString();
    EXPECT_TRUE(window->plot_dlg.isNull());
    EXPECT_TRUE(window->_results_dlg.isNull());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

// What a single run leaves to compare: the band edges drawn and the results dialog's report.
struct RunPicture {
    std::vector<double> x_nm, Ec_eV;
    std::string report;
    bool operator==(const RunPicture&) const = default;
};

RunPicture picture_of(const MainWindow& w) {
    const PlotBandsArgs& bands = *w.plot_dlg->_last_plot_kwargs;
    return {*bands.x_nm, *bands.array("Ec_eV"), w._results_dlg->_report_body()};
}

TEST_F(UserFlow, SavedStartedAnewReopenedAndRunAgainAlike) {
    enter_stack({{"GaAs", "150", "", "", "5e16"},
                 {"AlGaAs", "40", "25/0", "", "1e18/1e17"},
                 {"substrate: GaAs", "", "", "", "1e18"}});
    type_field(window->ui.heightEdit, "0.9");
    testing::choose(window->ui.meshDxCombo, "0.25 nm");
    click(window->ui.runButton);
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
    const RunPicture first = picture_of(*window);

    const TempDir dir;
    const fs::path file = dir.path() / "graded.pjson";
    dialogs_.save_names.push_back(QString::fromStdString(file.string()));
    testing::activate(window.get());
    testing::press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);  // Save As
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(shown_title(*window), "Laminode - graded.pjson");

    testing::press(Qt::Key_N, Qt::ControlModifier);  // New
    EXPECT_EQ(shown_title(*window), "Laminode - Untitled");
    EXPECT_EQ(table().rowCount(), 2);  // a layer row to fill above the substrate, as at start
    EXPECT_EQ(window->ui.heightEdit->toPlainText(), "0.7");

    dialogs_.open_names.push_back(QString::fromStdString(file.string()));
    testing::press(Qt::Key_O, Qt::ControlModifier);  // Open
    EXPECT_EQ(shown_title(*window), "Laminode - graded.pjson");
    click(window->ui.runButton);
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
    EXPECT_EQ(picture_of(*window), first);
}

// The actions of a menu and of its submenus, depth first.
std::vector<QAction*> leaf_actions(const QMenu& menu) {
    std::vector<QAction*> out;
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            const std::vector<QAction*> inner = leaf_actions(*action->menu());
            out.insert(out.end(), inner.begin(), inner.end());
        } else if (!action->isSeparator()) {
            out.push_back(action);
        }
    }
    return out;
}

QMenu* submenu_titled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

TEST_F(UserFlow, EachDeliveredExampleOpensAndRuns) {
    const QMenu* examples = submenu_titled(*window->ui.menuFile, "Open &Example...");
    ASSERT_NE(examples, nullptr);
    const std::vector<QAction*> entries = leaf_actions(*examples);
    ASSERT_GE(entries.size(), 6u);
    for (QAction* entry : entries) {
        SCOPED_TRACE(entry->text().toStdString());
        ASSERT_TRUE(entry->isEnabled());
        dialogs_.boxes.clear();
        entry->trigger();
        ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
        EXPECT_TRUE(window->windowTitle().startsWith("Laminode - Untitled (from "))
            << window->windowTitle().toStdString();

        if (window->ui.cvButton->isChecked()) {
            // The example's own C-V settings, as they come.
            const std::size_t before = windows_of<CVResultsDialog>(*window).size();
            const WhenModal<CVSettingsDialog> accept(
                [](CVSettingsDialog& d) { click(d.ui().btn_run); });
            click(window->ui.runButton);
            ASSERT_TRUE(accept.seen);
            EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
            const auto results = windows_of<CVResultsDialog>(*window);
            ASSERT_EQ(results.size(), before + 1);
            EXPECT_FALSE(results.back()->_cv.aborted) << results.back()->_cv.abort_reason;
            EXPECT_GE(results.back()->_cv.V.size(), 10u);
            continue;
        }
        click(window->ui.runButton);
        EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
        ASSERT_TRUE(window->_results_dlg);
        const std::string report = window->_results_dlg->_report_body();
        EXPECT_NE(report.find("  Solution converged: Yes\n"), std::string::npos) << report;
        if (window->ui.schQuantBox->isChecked()) {
            ASSERT_TRUE(window->schr_dlg && window->schr_dlg->isVisible());
            EXPECT_GT(window->schr_dlg->table->rowCount(), 0);
        }
    }
}

TEST_F(UserFlow, AParameterSweepFromTheFileMenu) {
    enter_stack({{"GaAs", "200", "", "", "1e17"}, {"substrate: GaAs", "", "", "", "1e18"}});
    QAction* sweep_entry = nullptr;
    for (QAction* action : window->ui.menuFile->actions())
        if (action->text() == "&Parameter Sweep...") sweep_entry = action;
    ASSERT_NE(sweep_entry, nullptr);
    sweep_entry->trigger();
    ASSERT_TRUE(window->_sweep_dialog && window->_sweep_dialog->isVisible());
    SweepDialog& sweep = *window->_sweep_dialog;
    testing::activate(&sweep);
    EXPECT_NE(sweep.layer_box->toPlainText().indexOf("GaAs"), -1)
        << sweep.layer_box->toPlainText().toStdString();

    type_field(sweep.cmd_edit, "--layer 0 --param thickness --start 100 --stop 300 --num 3");
    click(sweep.run_btn);
    EXPECT_EQ(sweep.status->text(), "Done.");
    ASSERT_TRUE(sweep._result);
    EXPECT_EQ(sweep._result->at("rows").as_maps().size(), 3u);
    EXPECT_TRUE(dialogs_.boxes.empty());

    // The window stays for the session: the menu brings the same one back.
    sweep.close();
    sweep_entry->trigger();
    EXPECT_EQ(window->_sweep_dialog.data(), &sweep);
    EXPECT_TRUE(sweep.isVisible());
}

}  // namespace
}  // namespace laminode
