/*
 * Runs typed layer stacks through the main window, as single solves and as C-V sweeps, and checks
 * which message boxes and result windows follow, in what order and with what contents. A test
 * fills the table and form through run() or run_cv(), or repeats a run with press_run(); dialogs_
 * records the boxes and supplies their answers. Single-solve windows are found through the
 * window's guarded pointers, which are null until a window opens, and C-V windows through
 * windows_of(). Tests that need a failing solve put a changed materials file in place, which must
 * stay alive for the whole run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QObject>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store_qt.h"
#include "common/json_read.h"
#include "common/test_dirs.h"
#include "model/materials_location.h"
#include "ui/main/run_fixture.h"

namespace laminode {
namespace {

using testing::answer_cv_settings;
using testing::CVAnswer;
using ::testing::DoubleNear;
using testing::flush_deletions;
using testing::kSchottkyRows;
using testing::kTwoDegRows;
using ::testing::Pointwise;
using testing::ProgressState;
using testing::ProgressWatcher;
using testing::RunTest;
using testing::set_two_deg_form;
using testing::TypedRows;
using testing::windows_of;

// The order in which top-level windows are first shown.
class ShowOrder : public QObject {
  public:
    // A filter on the application object sees the events of all objects in its thread, so windows
    // that do not exist yet are covered too.
    ShowOrder() { qApp->installEventFilter(this); }
    ~ShowOrder() override { qApp->removeEventFilter(this); }
    // The pointers serve for comparison and are not followed, so an entry may outlive its window.
    std::vector<QWidget*> shown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Child widgets receive show events too and are left out by isWindow(). A window shown
            // again keeps its first place in the list.
            if (widget && widget->isWindow() &&
                std::find(shown.begin(), shown.end(), widget) == shown.end())
                shown.push_back(widget);
        }
        // False lets the event travel on; true would swallow it and disturb the very showing that
        // is recorded.
        return false;
    }
};

// The factory materials file with one material changed, read in its place while this lives.
class ChangedMaterials {
  public:
    // The factory file is read before the override is set, since the override changes where the
    // resource is looked up. A name that matches no material leaves the copy unchanged, so a test
    // then runs on factory data.
    ChangedMaterials(const char* name, const std::function<void(Json&)>& change) {
        Json data = parse_json(read_file(_resolve_resource_path("materials.json")));
        for (Json& m : data["materials"])
            if (m["name"] == name) change(m);
        write_file(dir_.path() / "materials.json", data.dump());
        _override_bundled_folders(std::vector<std::filesystem::path>{dir_.path()});
    }
    // The override is lifted here, before the member dir_ is destroyed, so lookups do not point to
    // a removed folder. It is cleared and not set back to an earlier one, so two of these objects
    // must not overlap.
    ~ChangedMaterials() { _override_bundled_folders(std::nullopt); }

  private:
    TempDir dir_;
};

using RunControl = RunTest;

TEST_F(RunControl, ATableErrorShowsOnlyItsBoxAndSolvesNothing) {
    run({{"Unobtainium", "100", "", "", "1e17"}, {"substrate"}});
    // Asserted, because the next line indexes the list.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].title, "Unknown material");
    // The single-solve windows are made on demand, so a null pointer means that the run did not
    // get as far as opening one.
    EXPECT_TRUE(window->plot_dlg.isNull());
    EXPECT_TRUE(window->schr_dlg.isNull());
    EXPECT_TRUE(window->_results_dlg.isNull());
}

TEST_F(RunControl, ASolveShowsBandDiagramBoundStatesAndResultsInThatOrder) {
    // Must exist before the run, or the first windows would be missed.
    ShowOrder order;
    run(kTwoDegRows, set_two_deg_form);
    EXPECT_TRUE(dialogs_.boxes.empty());
    ASSERT_TRUE(window->plot_dlg);
    ASSERT_TRUE(window->schr_dlg);
    ASSERT_TRUE(window->_results_dlg);
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(window->plot_dlg.data()),
                       static_cast<QWidget*>(window->schr_dlg.data()),
                       static_cast<QWidget*>(window->_results_dlg.data())}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        EXPECT_TRUE(w->isVisible());
    }
    // Comparing whole lists also rules out any further top-level window shown during the run.
    EXPECT_EQ(order.shown,
              (std::vector<QWidget*>{window->plot_dlg, window->schr_dlg, window->_results_dlg}));
    EXPECT_FALSE(window->_results_dlg->isModal());

    // Each window holds this run's solve.
    const PlotBandsArgs& plotted = *window->plot_dlg->_last_plot_kwargs;
    // The plot and the bound-state window keep their own data, so equal positions show that both
    // were filled from one solve.
    const ValueMap& out = *window->schr_dlg->_last_out;
    EXPECT_EQ(*plotted.x_nm, out.get_array("x_nm"));
    ASSERT_TRUE(plotted.schrodinger);
    EXPECT_EQ(window->_results_dlg->_report_sim->layers.size(), 4u);
    EXPECT_EQ(window->_results_dlg->_report_materials_path,
              _resolve_resource_path("materials.json"));
}

TEST_F(RunControl, LaterRunsRefillTheWindowsAndReplaceTheResultsDialog) {
    run(kTwoDegRows, set_two_deg_form);
    // Guarded pointers turn null when their window is deleted, which tells a window that was
    // refilled from one that was replaced.
    const QPointer<PlotDialog> plot = window->plot_dlg;
    const QPointer<SchrodingerDialog> states = window->schr_dlg;
    QPointer<VurazezResultsDialog> first_results = window->_results_dlg;
    // Copied as a number, since the next run overwrites the arguments that the plot holds.
    const std::size_t nodes = plot->_last_plot_kwargs->x_nm->size();
    // The user closes the band diagram and asks for log carrier densities in it.
    plot->chk_log_density->setChecked(true);
    plot->close();
    // The results dialog moved by the user: its successor opens in its place, and a run
    // writes nothing of it to the store.
    first_results->setGeometry(120, 90, 640, 420);
    // Cleared after the move, so that a geometry found in the store later can only come from the
    // run.
    app_settings()->clear();

    // A coarser mesh than that of the first run. The lower node count below then proves that the
    // plot was refilled and not just shown again.
    window->ui.meshDxCombo->setCurrentText("1.0 nm");
    press_run();
    EXPECT_EQ(window->plot_dlg, plot);
    EXPECT_EQ(window->schr_dlg, states);
    EXPECT_TRUE(plot->isVisible());
    EXPECT_LT(plot->_last_plot_kwargs->x_nm->size(), nodes);
    // A run puts the density axis back to linear, both in the check box and on the axis itself.
    EXPECT_FALSE(plot->chk_log_density->isChecked());
    EXPECT_EQ(plot->axD->yscale().kind, ScaleKind::LINEAR);

    ASSERT_TRUE(window->_results_dlg);
    // Compared before the pending deletions are carried out, while the old dialog's pointer can
    // still be set.
    EXPECT_NE(window->_results_dlg, first_results);
    EXPECT_EQ(window->_results_dlg->geometry(), QRect(120, 90, 640, 420));
    EXPECT_FALSE(stored("vurazez_results_geometry").isValid());
    // Qt's deferred deletion waits for the event loop. Without this flush the old dialog could
    // still exist and be counted as a second one below.
    flush_deletions();
    EXPECT_TRUE(first_results.isNull());
    EXPECT_EQ(windows_of<VurazezResultsDialog>(*window).size(), 1u);
    EXPECT_EQ(windows_of<PlotDialog>(*window).size(), 1u);
    EXPECT_EQ(windows_of<SchrodingerDialog>(*window).size(), 1u);
}

// Every result window is a window of its own, which the main window can be raised above; all
// of them close with the main window, which stores their geometries as it closes.
TEST_F(RunControl, ResultWindowsLiveBesideTheMainWindowAndCloseWithIt) {
    // The single solve opens three windows, the C-V run two and the sweep tool one, which makes
    // the six asserted below.
    run(kTwoDegRows, set_two_deg_form);
    run_cv(kSchottkyRows);
    window->open_sweep_tool();
    window->ui.cvButton->setChecked(false);
    const std::vector<QWidget*> windows = window->result_windows();
    ASSERT_EQ(windows.size(), 6u);
    std::vector<QPointer<QWidget>> alive;
    std::map<QString, QRect> places;  // geometry key -> where the window is
    int left = 10;
    for (QWidget* w : windows) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->parentWidget(), nullptr);
        ASSERT_NE(w->windowHandle(), nullptr);
        // Window systems keep a transient window above its parent, so the native window is checked
        // as well as the missing Qt parent.
        EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
        EXPECT_EQ(w->windowType(), Qt::Window);
        // With this attribute set, a result window left open would count when Qt decides whether
        // the last window has closed.
        EXPECT_FALSE(w->testAttribute(Qt::WA_QuitOnClose));
        // The windows get different left edges, from 30 to 130 in steps of 20, so a geometry
        // stored under the wrong key would show.
        w->move(left += 20, 40);
        alive.emplace_back(w);
        // A window without this base stores no geometry and is left out of the map. Five of the
        // six have it, as checked after the close.
        if (const auto* kept = dynamic_cast<const PersistentGeometry*>(w))
            places[*kept->geometry_settings_key] = w->geometry();
    }
    // The band diagram hidden by the user keeps its place in the store all the same.
    window->plot_dlg->hide();
    // What is read back further down must then have been written by the close.
    app_settings()->clear();

    dialogs_.answer = QMessageBox::Discard;  // the runs left an unsaved structure
    window->close();
    // No flush_deletions() comes before this, so the windows have to be gone by the time close()
    // returns.
    for (const QPointer<QWidget>& w : alive) EXPECT_TRUE(w.isNull());
    EXPECT_EQ(places.size(), 5u);
    for (const auto& [key, place] : places) {
        SCOPED_TRACE(key.toStdString());
        // A plain widget restored from the key shows what the store holds, without opening the
        // real window again.
        QWidget probe;
        ASSERT_TRUE(restore_geometry(probe, key));
        EXPECT_EQ(probe.geometry().topLeft(), place.topLeft());
    }
}

TEST_F(RunControl, ARunWithoutBoundStatesLeavesTheBoundStateWindowAsItWas) {
    run(kTwoDegRows, set_two_deg_form);
    const QPointer<SchrodingerDialog> states = window->schr_dlg;
    // A copy, since the window's own data is what the second run might change.
    const ValueMap earlier = *states->_last_out;
    // Hidden first, so that a run that brought the window up again would be noticed.
    states->hide();

    window->ui.schQuantBox->setChecked(false);
    press_run();
    EXPECT_EQ(window->schr_dlg, states);
    EXPECT_FALSE(states->isVisible());
    EXPECT_EQ(states->_last_out->get_array("x_nm"), earlier.get_array("x_nm"));
    EXPECT_TRUE(window->plot_dlg->isVisible());
    // The plot is refilled without bound states, although the other window still holds the earlier
    // ones.
    EXPECT_FALSE(window->plot_dlg->_last_plot_kwargs->schrodinger);
    EXPECT_TRUE(window->_results_dlg->isVisible());
}

TEST_F(RunControl, AFailedSchrodingerSolveShowsItsBoxBesideTheOtherWindows) {
    // GaAs light holes without a mass: the Vurazez solve needs none, the bound states do.
    const ChangedMaterials massless("GaAs", [](Json& m) { m["params"]["mlh"] = 0.0; });
    run(kTwoDegRows, [](MainWindow& w) {
        set_two_deg_form(w);
        // Switched off after the preset has been applied, which could otherwise set it again.
        // Without feedback the main solve does not depend on the bound states, so its windows can
        // still open.
        w.ui.schFeedbackBox->setChecked(false);
    });
    const std::vector<std::string> titles = box_titles();
    // The last box is the one that counts; other boxes may come before it.
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "Schrödinger error");
    EXPECT_EQ(dialogs_.boxes.back().text,
              "ValueError: Effective mass of the light hole channel must be positive and finite "
              "in the Schrödinger region.");
    EXPECT_TRUE(window->schr_dlg.isNull());
    EXPECT_TRUE(window->plot_dlg && window->plot_dlg->isVisible());
    EXPECT_TRUE(window->_results_dlg && window->_results_dlg->isVisible());
}

TEST_F(RunControl, AnInputTheSolveRefusesShowsSimulationErrorAndNoWindow) {
    // A sheet-charge surface over an open rear leaves the potential without a reference.
    run({{"GaAs", "200", "", "", "1e17"}, {"substrate: open"}}, [](MainWindow& w) {
        w.ui.barrierBox->setCurrentText("surface charge");
        w.ui.contactEdit->setPlainText("1e12");
    });
    // The refusal is the sole box, so no warning precedes it and no second error follows it.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    const RecordedBox& box = dialogs_.boxes[0];
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, "Simulation error");
    EXPECT_TRUE(box.text.startsWith("An open (zero-field) rear needs a Dirichlet-type surface"))
        << box.text.toStdString();
    EXPECT_TRUE(window->plot_dlg.isNull());
    EXPECT_TRUE(window->_results_dlg.isNull());
}

TEST_F(RunControl, OtherSolveErrorsReachTheUnhandledErrorReport) {
    // An alloy without its permittivity curve fails the solve's lookup.
    TypedRows alloy = {{"AlGaAs", "200", "30", "", "1e17"}, {"substrate"}};
    // A GaAs whose electron mass no density of states can hold: the iteration breaks down.
    TypedRows gaas = {{"GaAs", "1000", "", "", "1e17"}, {"substrate"}};
    // Each case damages one material in a way that passes the input checks and fails inside the
    // solve. The lambdas capture nothing, which lets them convert to plain function pointers.
    const struct {
        const char* name;
        TypedRows* rows;
        const char* material;
        void (*change)(Json&);
        const char* message_start;
    } cases[] = {
        {"a materials lookup", &alloy, "AlGaAs", [](Json& m) { m["curves"].erase("er"); },
         "Parameter 'er' not found"},
        {"a solve that breaks down", &gaas, "GaAs", [](Json& m) { m["params"]["me"] = 1e250; },
         "Newton step is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.boxes.clear();
        // Lives to the end of this pass, so the run below reads the damaged file and the next case
        // starts from the factory one again.
        const ChangedMaterials broken(c.material, c.change);
        run(*c.rows, [&](MainWindow& w) {
            w.ui.temperatureEdit->setPlainText("300");
            w.ui.heightEdit->setPlainText("0.7");
        });
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        const RecordedBox& box = dialogs_.boxes[0];
        // An expected refusal is a warning with its own title. This report has the critical icon
        // and a general text, and puts the real message into the informative part.
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.title, "Laminode");
        EXPECT_EQ(box.text, "An unexpected error occurred.");
        EXPECT_TRUE(box.informative.startsWith(c.message_start)) << box.informative.toStdString();
        EXPECT_TRUE(window->plot_dlg.isNull());
        EXPECT_TRUE(window->_results_dlg.isNull());
    }

    // The window goes on: the next run of a sound stack shows its windows.
    dialogs_.boxes.clear();
    // The last damaged file went out of scope with the loop, so this run reads factory data in the
    // same window that reported the errors.
    run(kSchottkyRows, [](MainWindow& w) {
        w.ui.temperatureEdit->setPlainText("300");
        w.ui.heightEdit->setPlainText("0.7");
    });
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_TRUE(window->plot_dlg && window->_results_dlg);
}

// Values the form takes that the solve cannot: each is refused before the solve by a box that
// names the field or the file, never by the unexpected-error report.
TEST_F(RunControl, ValuesOutsideWhatASolveCanTakeAreRefusedByName) {
    // 1e308 is still a finite double, so a plain number check would let it through and the range
    // has to stop it. An empty text marks the case whose message is compared by its ending.
    const struct {
        const char* name;
        const char* temperature_K;
        const char* barrier_eV;
        const char* bias_V;
        bool nan_permittivity;
        const char* title;
        const char* text;
    } cases[] = {
        {"0.001 K", "0.001", "0.8", "0", false, "Bad value",
         "Temperature (K) must be between 1 and 2000 (got 0.001)."},
        {"1e308 K", "1e308", "0.8", "0", false, "Bad value",
         "Temperature (K) must be between 1 and 2000 (got 1e+308)."},
        {"barrier", "300", "1e308", "0", false, "Bad value",
         "Schottky barrier Phi_Bn (eV) must be between -10 and 10 (got 1e+308)."},
        {"bias", "300", "0.8", "1e308", false, "Bad value",
         "Schottky bias Vtop-Vrear (V) must be between -100 and 100 (got 1e+308)."},
        {"a materials file with a NaN", "300", "0.8", "0", true, "Simulation error", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.boxes.clear();
        // Empty for the cases about form values, which then run on the factory file. When filled
        // it lives until the end of the pass, and so through the run.
        std::optional<ChangedMaterials> broken;
        // JSON has no NaN number, so the value is written as the text "nan", which the message
        // below reports as not finite.
        if (c.nan_permittivity)
            broken.emplace("GaAs", [](Json& m) { m["params"]["eps_r"] = "nan"; });
        run(kSchottkyRows, [&](MainWindow& w) {
            w.ui.barrierBox->setCurrentText("schottky");
            w.ui.temperatureEdit->setPlainText(c.temperature_K);
            w.ui.heightEdit->setPlainText(c.barrier_eV);
            w.ui.contactEdit->setPlainText(c.bias_V);
        });
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        const RecordedBox& box = dialogs_.boxes[0];
        EXPECT_EQ(box.title, c.title);
        // The materials message is checked from its end, where it names the material, the
        // parameter and the value.
        if (*c.text != '\0') {
            EXPECT_EQ(box.text, c.text);
        } else {
            EXPECT_TRUE(box.text.endsWith("GaAs: params 'eps_r' is not a finite number (nan)"))
                << box.text.toStdString();
        }
        EXPECT_TRUE(window->plot_dlg.isNull());
    }
}

TEST_F(RunControl, ADiodeAt1KSolves) {
    // The donors are frozen out almost completely, which once overflowed the charge model.
    run(kSchottkyRows, [](MainWindow& w) {
        w.ui.barrierBox->setCurrentText("schottky");
        w.ui.temperatureEdit->setPlainText("1");
        w.ui.heightEdit->setPlainText("0.8");
        w.ui.contactEdit->setPlainText("0");
    });
    // Comparing the list of titles, rather than its size, makes a failure print the boxes that
    // came up.
    EXPECT_EQ(box_titles(), std::vector<std::string>{});
    EXPECT_TRUE(window->plot_dlg && window->plot_dlg->isVisible());
    EXPECT_TRUE(window->_results_dlg && window->_results_dlg->isVisible());
}

// Pointers to members let one test body drive three similar methods and their flags. The field
// other is a flag that has to stay false when this box is silenced.
struct WarningCase {
    const char* name;
    void (MainWindow::*show)(const std::vector<std::string>&);
    bool MainWindow::*suppressed;
    bool MainWindow::*other;
    QMessageBox::Icon icon;
    const char* title;
};

TEST_F(RunControl, EachWarningBoxJoinsItsLinesAndCanBeSilencedAlone) {
    const WarningCase cases[] = {
        {"contacts", &MainWindow::_show_contact_warnings, &MainWindow::_suppress_contact_warnings,
         &MainWindow::_suppress_bgn_warnings, QMessageBox::Warning,
         "Biased contacts need a junction"},
        {"band-gap narrowing", &MainWindow::_show_bgn_warnings, &MainWindow::_suppress_bgn_warnings,
         &MainWindow::_suppress_contact_warnings, QMessageBox::Information,
         "Band-gap narrowing not modelled"},
        {"polarisation", &MainWindow::_show_polarization_warnings,
         &MainWindow::_suppress_polarization_warnings, &MainWindow::_suppress_bgn_warnings,
         QMessageBox::Warning, "Polarisation charge"},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one window, and each leaves its own flag set, so the flags are cleared
        // before the next.
        window->_suppress_contact_warnings = window->_suppress_bgn_warnings = false;
        window->_suppress_polarization_warnings = false;
        dialogs_.boxes.clear();
        MainWindow& w = *window;

        (w.*c.show)({});
        // An empty list means there is nothing to warn about, so no box opens.
        EXPECT_TRUE(dialogs_.boxes.empty());

        (w.*c.show)({"first <b>line</b>", "second"});
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        EXPECT_EQ(dialogs_.boxes[0].icon, c.icon);
        EXPECT_EQ(dialogs_.boxes[0].title, c.title);
        // Messages are joined by a blank line. The tags come through as typed because the box
        // shows plain text; as rich text they would turn into formatting.
        EXPECT_EQ(dialogs_.boxes[0].text, "first <b>line</b>\n\nsecond");
        EXPECT_EQ(dialogs_.boxes[0].text_format, Qt::PlainText);
        EXPECT_EQ(dialogs_.boxes[0].check_box, "Don't show this again for this session");
        EXPECT_EQ(dialogs_.boxes[0].buttons, QMessageBox::Ok);
        EXPECT_FALSE(w.*c.suppressed);  // closed without the tick

        // Ticks the box while it is open, as a user would before pressing OK. The tick is read
        // after the box closes.
        dialogs_.answer_box = [](QMessageBox& box) {
            box.checkBox()->setChecked(true);
            return int(QMessageBox::Ok);
        };
        (w.*c.show)({"again"});
        // Taken back at once, so that a later box is answered in the usual way and is not ticked.
        dialogs_.answer_box = nullptr;
        EXPECT_EQ(dialogs_.boxes.size(), 2u);
        EXPECT_TRUE(w.*c.suppressed);
        EXPECT_FALSE(w.*c.other);

        (w.*c.show)({"silenced"});
        // The count stays at two, one box from before the tick and one with it.
        EXPECT_EQ(dialogs_.boxes.size(), 2u);
        // Starting a new structure does not bring the box back.
        w.clear_all();
        (w.*c.show)({"still silenced"});
        EXPECT_EQ(dialogs_.boxes.size(), 2u);
    }
}

TEST_F(RunControl, TheSolversWarningsComeBeforeTheWindowsOfTheirRun) {
    // One stack for each warning. The table gives the boundary kind as well, since the first
    // warning needs contacts with voltages of their own, 0.2 and 0 here.
    const struct {
        const char* name;
        TypedRows rows;
        const char* boundary;
        const char* title;
        const char* text_start;
        bool MainWindow::*suppressed;
    } cases[] = {
        {"two biased n-type contacts",
         {{"GaAs", "200", "", "", "1e17", "", "", "0.2"},
          {"GaAs", "200", "", "", "1e17", "", "", "0"},
          {"substrate"}},
         "contact bias",
         "Biased contacts need a junction",
         "Biasing contacts that aren't an n-type/p-type pair",
         &MainWindow::_suppress_contact_warnings},
        {"heavily doped InP, which has no narrowing data",
         {{"InP", "200", "", "", "1e19"}, {"substrate"}},
         "schottky",
         "Band-gap narrowing not modelled",
         "Band-gap narrowing not modelled for InP (doped to 1.0e+19 cm⁻³)",
         &MainWindow::_suppress_bgn_warnings},
        {"a GaN buffer on a silicon substrate, whose strain the stack does not give",
         {{"AlGaN", "25", "30"}, {"GaN", "300", "", "", "1e16"}, {"substrate: Si"}},
         "schottky",
         "Polarisation charge",
         "Layer 2 (GaN): a wurtzite layer on the substrate (Si), which is not wurtzite",
         &MainWindow::_suppress_polarization_warnings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, because the silencing flags and the band diagram belong to
        // the window. A diagram left from the case before would spoil the check made while the box
        // is open.
        window = make_window();
        // Keeps form values remembered from the previous case out of this one.
        window->_reset_form_to_defaults();
        dialogs_.boxes.clear();
        std::vector<bool> windows_when_boxed;
        // Called while a box is open, so it notes whether the band diagram already existed at that
        // moment.
        dialogs_.while_open = [&] { windows_when_boxed.push_back(!window->plot_dlg.isNull()); };
        run(c.rows, [&](MainWindow& w) { w.ui.barrierBox->setCurrentText(c.boundary); });
        // The callback refers to a local of this pass and must not outlive it.
        dialogs_.while_open = nullptr;
        ASSERT_EQ(box_titles(), std::vector<std::string>{c.title});
        EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(QString::fromUtf8(c.text_start)))
            << dialogs_.boxes[0].text.toStdString();
        // One entry, false: a single box was opened, and no band diagram had been made by then.
        EXPECT_EQ(windows_when_boxed, std::vector<bool>{false});
        EXPECT_TRUE(window->plot_dlg && window->plot_dlg->isVisible());
        EXPECT_TRUE(window->_results_dlg && window->_results_dlg->isVisible());

        // Silenced, the next run shows its windows without the box.
        (*window).*c.suppressed = true;
        press_run();
        // The list was not cleared after the first run, so one box in total means that the second
        // run added none.
        EXPECT_EQ(dialogs_.boxes.size(), 1u);
    }
}

// --- C-V runs ---

TEST_F(RunControl, ACancelledSettingsDialogSolvesAndStoresNothing) {
    // Emptied first, so that settings kept in spite of the cancel would show.
    window->_last_cv_settings.reset();
    run_cv(kSchottkyRows, {.cancel = true});
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_FALSE(window->_last_cv_settings);
    // Neither the copy in memory nor the one in the store may be written.
    EXPECT_FALSE(stored("cv_defaults").isValid());
    EXPECT_TRUE(windows_of<CVPlotDialog>(*window).empty());
    EXPECT_TRUE(windows_of<CVResultsDialog>(*window).empty());
    EXPECT_TRUE(window->plot_dlg.isNull());
}

TEST_F(RunControl, ASweepStoresItsSettingsAndOpensTwoNewWindowsPerRun) {
    // Made before the sweep, since it has to catch a progress dialog that is gone when run_cv()
    // returns.
    ProgressWatcher watcher(*window);
    run_cv(kSchottkyRows, {.v_start = "0", .v_stop = "-0.2", .v_step = "-0.05"});
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
    ASSERT_TRUE(window->_last_cv_settings);
    EXPECT_EQ(window->_last_cv_settings->v_stop, -0.2);
    EXPECT_EQ(window->_last_cv_settings->v_step, -0.05);
    // The accepted settings go to two places, the window and the store, and have to agree.
    EXPECT_EQ(load_cv_defaults(), window->_last_cv_settings);

    auto plots = windows_of<CVPlotDialog>(*window);
    auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(plots.size(), 1u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(plots[0]->isVisible());
    EXPECT_TRUE(results[0]->isVisible());
    const CVResult& cv = results[0]->_cv;
    // The sweep runs downwards from 0 to -0.2, but the result is kept in ascending order. The
    // tolerance covers rounding in the steps of 0.05.
    EXPECT_THAT(cv.V, Pointwise(DoubleNear(1e-12), {-0.2, -0.15, -0.1, -0.05, 0.0}));
    EXPECT_FALSE(cv.aborted);
    ASSERT_TRUE(results[0]->_out0);
    EXPECT_EQ(results[0]->_report_sim->layers.size(), 1u);
    ASSERT_TRUE(plots[0]->_last);
    const PlotCvArgs& plotted = *plots[0]->_last;
    // Exact equality is right here, because the plot and the results dialog show the same numbers
    // and neither computes its own.
    EXPECT_EQ(plotted.V, cv.V);
    EXPECT_EQ(plotted.C_Fpcm2, cv.C_Fpcm2);
    EXPECT_EQ(plotted.Qtop_Cpcm2, cv.Qtop_Cpcm2);
    EXPECT_EQ(plotted.title, "CV sweep");
    // Nothing of a single solve: no band diagram, bound states, results dialog or boxes.
    EXPECT_TRUE(window->plot_dlg.isNull());
    EXPECT_TRUE(window->schr_dlg.isNull());
    EXPECT_TRUE(window->_results_dlg.isNull());
    // The progress dialog is gone with its sweep.
    EXPECT_TRUE(window->findChildren<QProgressDialog*>().empty());
    EXPECT_EQ(watcher.window_title, "C-V Sweep");
    // Window modality blocks the main window while the sweep runs, yet leaves separate result
    // windows usable.
    EXPECT_EQ(watcher.modality, Qt::WindowModal);
    EXPECT_EQ(watcher.cancel_text, "Stop");

    // The next dialog opens with these settings; its sweep adds a second pair of windows.
    QString shown_stop;
    run_cv(
        kSchottkyRows,
        {.v_start = "0", .v_stop = "-0.1", .v_step = "-0.05", .inspect = [&](CVSettingsDialog& d) {
             shown_stop = d.ui().le_vstop->text();
         }});
    // The dialog is inspected before the new answers are entered: it still shows the stop of the
    // first sweep, -0.2, although this one asks for -0.1.
    EXPECT_EQ(shown_stop.toDouble(), -0.2);
    EXPECT_EQ(windows_of<CVPlotDialog>(*window).size(), 2u);
    EXPECT_EQ(windows_of<CVResultsDialog>(*window).size(), 2u);
}

TEST_F(RunControl, TheProgressDialogCountsThePoints) {
    ProgressWatcher watcher(*window);
    run_cv(kSchottkyRows, {.v_start = "0", .v_stop = "-0.1", .v_step = "-0.05"});
    // Each point reports twice, first with the number of points finished so far and then with one
    // more. From 0 to -0.1 in steps of -0.05 there are three points, so six states.
    const std::vector<ProgressState> expected = {
        {"Solving C-V point 1 of 3 at V = 0 V", 0, 3},
        {"Done C-V point 1 of 3 at V = 0 V", 1, 3},
        {"Solving C-V point 2 of 3 at V = -0.05 V", 1, 3},
        {"Done C-V point 2 of 3 at V = -0.05 V", 2, 3},
        {"Solving C-V point 3 of 3 at V = -0.1 V", 2, 3},
        // The bar's last step resets a dialog whose value reaches its maximum.
        {"Done C-V point 3 of 3 at V = -0.1 V", -1, 3},
    };
    // Asserted, because the loop indexes both lists by the expected length.
    ASSERT_EQ(watcher.states.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(watcher.states[i].label, expected[i].label);
        EXPECT_EQ(watcher.states[i].maximum, expected[i].maximum);
        // A negative value marks the state whose bar position is not compared.
        if (expected[i].value >= 0) {
            EXPECT_EQ(watcher.states[i].value, expected[i].value);
        }
    }
}

TEST_F(RunControl, StopBeforeTheFirstPointReportsAndOpensNothing) {
    // The space after the digit keeps the text from also matching point 10 and above. Stop is
    // pressed while the first point is announced, before a result exists.
    ProgressWatcher watcher(*window, "Solving C-V point 1 ");
    run_cv(kSchottkyRows);
    EXPECT_TRUE(watcher.stopped);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs_.boxes[0].title, "C-V sweep stopped");
    EXPECT_EQ(dialogs_.boxes[0].text, "Stopped by user.\n\nCompleted 0 of 5 requested points.");
    // With no finished point there is nothing to plot or list.
    EXPECT_TRUE(windows_of<CVPlotDialog>(*window).empty());
    EXPECT_TRUE(windows_of<CVResultsDialog>(*window).empty());
    // The accepted settings are kept whatever became of the sweep.
    EXPECT_TRUE(stored("cv_defaults").isValid());
}

TEST_F(RunControl, StopDuringAPointKeepsThatPointAndShowsWhatWasObtained) {
    // Pressed while point 2 is solved, the press is read once that point is done.
    ProgressWatcher watcher(*window, "Done C-V point 2 ");
    // The settings are left at their defaults, which give a sweep of five points.
    run_cv(kSchottkyRows);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, "Stopped by user.\n\nCompleted 2 of 5 requested points.");
    auto plots = windows_of<CVPlotDialog>(*window);
    auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(plots.size(), 1u);
    ASSERT_EQ(results.size(), 1u);
    // The finished points are 0 and -0.05 V, again in ascending order. The result is marked as
    // aborted but is still shown.
    EXPECT_THAT(results[0]->_cv.V, Pointwise(DoubleNear(1e-12), {-0.05, 0.0}));
    EXPECT_TRUE(results[0]->_cv.aborted);
}

TEST_F(RunControl, ASweepThatCannotStartShowsCvError) {
    // The MOS contact model needs an insulator on top; the diode has none.
    run_cv(kSchottkyRows, {.contact_type = "hf_mos_mis"});
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs_.boxes[0].title, "CV error");
    EXPECT_EQ(dialogs_.boxes[0].text,
              "MOS / MIS C-V requires the top layer in the stack to be an insulator.");
    // A sweep that fails at its start must not leave a progress dialog over the main window.
    EXPECT_TRUE(window->findChildren<QProgressDialog*>().empty());
    EXPECT_TRUE(windows_of<CVPlotDialog>(*window).empty());
    // The settings were accepted before the sweep failed, and stay.
    ASSERT_TRUE(window->_last_cv_settings);
    EXPECT_EQ(window->_last_cv_settings->contact_type, "hf_mos_mis");
}

TEST_F(RunControl, StoredSettingsThatDoNotFitTheStackOpenWithOneThatDoes) {
    // The doping stands in different columns for the two layers, which makes the stack a junction.
    // The substrate is doped like the lower layer.
    const TypedRows pn_rows = {{"GaAs", "400", "", "1e17"},
                               {"GaAs", "400", "", "", "1e17"},
                               {"substrate: GaAs", "", "", "", "1e17"}};
    // The rows are held by reference, so they have to outlive the table, as the constant and the
    // local above do. The stored type is what the dialog is given, the chosen one what it has to
    // open with.
    const struct {
        std::string name;
        const TypedRows& rows;
        std::string stored, chosen, note;
    } cases[] = {
        {"MOS settings on a Schottky diode", kSchottkyRows, "hf_mos_mis", "schottky_ohmic",
         "The stored contact type MOS / MIS needs an insulator on top of the stack, which this "
         "stack has not; Schottky–Ohmic is selected instead."},
        {"a Schottky model on a pn stack", pn_rows, "schottky_ohmic", "ideal_ohmic_ohmic",
         "The stored contact type Schottky–Ohmic does not fit a stack with a pn junction; Ideal "
         "Ohmic–Ohmic is selected instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // C-V windows add up from run to run, so those of the previous case are closed, or the
        // single result expected below would not be the only one.
        for (QWidget* w : window->result_windows()) w->close();
        flush_deletions();
        dialogs_.boxes.clear();
        CVSettings stored;
        stored.contact_type = c.stored;
        // Put straight into the window's memory, as if an earlier sweep on another stack had left
        // it there.
        window->_last_cv_settings = stored;
        QString contact, note;
        bool note_shown = false;
        // The dialog is gone when run_cv() returns, so its contents are copied out while it is
        // open.
        run_cv(c.rows, {.inspect = [&](CVSettingsDialog& d) {
                   contact = d.ui().combo_contact->currentData().toString();
                   note = d.ui().lbl_fit_note->text();
                   note_shown = !d.ui().lbl_fit_note->isHidden();
               }});
        EXPECT_EQ(contact.toStdString(), c.chosen);
        EXPECT_TRUE(note_shown);
        EXPECT_TRUE(note.startsWith(QString::fromStdString(c.note))) << note.toStdString();
        // Run is not refused: the sweep of the fitting model runs to its end.
        EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
        // The replacement, and not the unsuitable type, is what is remembered. The second run
        // below starts from it.
        EXPECT_EQ(window->_last_cv_settings->contact_type, c.chosen);
        const auto results = windows_of<CVResultsDialog>(*window);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->_cv.V.size(), 5u);
        EXPECT_TRUE(results[0]->_cv.valid()) << results[0]->_cv.abort_reason;

        // Settings that fit open as they were, without a note.
        run_cv(c.rows, {.inspect = [&](CVSettingsDialog& d) {
                   contact = d.ui().combo_contact->currentData().toString();
                   note_shown = !d.ui().lbl_fit_note->isHidden();
               }});
        EXPECT_FALSE(note_shown);
        EXPECT_EQ(contact.toStdString(), c.chosen);
    }
}

TEST_F(RunControl, TheFormAndTheSweepShareOneBarrier) {
    // The form's barrier is the one the dialog shows and the sweep uses.
    QString shown;
    // The form is filled by the last argument before the run, so the dialog opens with 0.72
    // already in place.
    run_cv(kSchottkyRows,
           {.inspect = [&](CVSettingsDialog& d) { shown = d.ui().le_schottky_Bn->text(); }},
           [](MainWindow& w) { w.ui.heightEdit->setPlainText("0.72"); });
    EXPECT_EQ(shown, "0.72");
    ASSERT_TRUE(window->_last_cv_settings);
    EXPECT_EQ(window->_last_cv_settings->schottky_barrier_height_eV, 0.72);
    EXPECT_EQ(window->ui.heightEdit->toPlainText(), "0.72");

    // A barrier changed in the dialog is the form's from then on.
    run_cv(kSchottkyRows, {.barrier = "0.65"});
    EXPECT_EQ(window->_last_cv_settings->schottky_barrier_height_eV, 0.65);
    // The dialog's value is written back to the form, which held 0.72 until then. Otherwise the
    // next single solve would use another barrier than the sweep.
    EXPECT_EQ(window->ui.heightEdit->toPlainText(), "0.65");
    const auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(results.size(), 2u);
    // The second sweep's window comes second in the list, and its settings carry the barrier that
    // was really used.
    EXPECT_EQ(results[1]->_settings->schottky_barrier_height_eV, 0.65);
}

TEST_F(RunControl, AMosSweepNamesItsCurveKind) {
    const TypedRows mos_rows = {
        {"SiO2", "10"}, {"Si", "300", "", "1e17"}, {"substrate: Si", "", "", "1e17"}};
    // From -1.5 to 0.5 V in steps of 0.1 V, which makes 21 points.
    run_cv(mos_rows, {.v_start = "-1.5", .v_stop = "0.5", .v_step = "0.1"},
           [](MainWindow& w) { w.ui.heightEdit->setPlainText("3.2"); });
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
    // The test names no contact type; this one comes from the insulator on top of the stack.
    EXPECT_EQ(window->_last_cv_settings->contact_type, "hf_mos_mis");
    const auto plots = windows_of<CVPlotDialog>(*window);
    const auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(plots.size(), 1u);
    ASSERT_EQ(results.size(), 1u);
    // A Schottky sweep is titled just "CV sweep". Here the kind is added, since a MOS curve
    // depends on the frequency it is meant for.
    EXPECT_EQ(plots[0]->_last->title, "CV sweep (MOS / MIS, high frequency)");
    EXPECT_NE(results[0]->txt_summary->toPlainText().indexOf(
                  "Contact configuration: MOS / MIS (high frequency)"),
              -1);
    for (double c : results[0]->_cv.C_Fpcm2) EXPECT_TRUE(std::isfinite(c));
}

TEST_F(RunControl, ASweepFailingAtEveryPointStopsAtItsLimitAndShowsThePoints) {
    // Every solve of the alloy fails its materials lookup; the sweep gives up after the
    // dialog's three consecutive failures.
    const ChangedMaterials broken("AlGaAs", [](Json& m) { m["curves"].erase("er"); });
    run_cv({{"AlGaAs", "200", "30", "", "1e17"}, {"substrate"}});
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].title, "C-V sweep stopped");
    const QString text = dialogs_.boxes[0].text;
    // The start and the end are compared, and the error text between them is left open.
    EXPECT_TRUE(
        text.startsWith("Stopped after 3 consecutive failed CV points. Last failure: "
                        "[ERROR KeyError: "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nCompleted 3 of 5 requested points.")) << text.toStdString();
    const auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(windows_of<CVPlotDialog>(*window).size(), 1u);
    // Failed points count as completed and stay in the result, with NaN for their charge, so three
    // of five are shown.
    EXPECT_EQ(results[0]->_cv.V.size(), 3u);
    for (double q : results[0]->_cv.Qtop_Cpcm2) EXPECT_TRUE(std::isnan(q));
}

TEST_F(RunControl, WindowsClosedDuringASweepAreNoneOfItsBusiness) {
    // Opens the windows of a single solve and of a sweep, which are then closed in the middle of
    // the next sweep.
    run(kSchottkyRows);
    run_cv(kSchottkyRows);
    ASSERT_EQ(windows_of<CVResultsDialog>(*window).size(), 1u);
    dialogs_.boxes.clear();

    ProgressWatcher watcher(*window);
    // Runs while the sweep is under way, so the sweep must not hold on to windows that the user
    // can close meanwhile.
    watcher.during = [&] {
        window->plot_dlg->close();
        window->_results_dlg->close();
        for (CVResultsDialog* earlier : windows_of<CVResultsDialog>(*window)) earlier->close();
        for (CVPlotDialog* earlier : windows_of<CVPlotDialog>(*window)) earlier->close();
    };
    run_cv(kSchottkyRows);
    flush_deletions();
    EXPECT_TRUE(dialogs_.boxes.empty());
    const auto results = windows_of<CVResultsDialog>(*window);
    // The earlier pair was deleted on closing, which leaves the pair that this sweep opened.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]->isVisible());
    EXPECT_EQ(results[0]->_cv.V.size(), 5u);
    EXPECT_EQ(windows_of<CVPlotDialog>(*window).size(), 1u);
    // The single solve's windows were only hidden and come back with the next run.
    ASSERT_TRUE(window->plot_dlg);
    // Back from C-V to a single solve, the kind of run that fills the band diagram.
    window->ui.cvButton->setChecked(false);
    press_run();
    EXPECT_TRUE(window->plot_dlg->isVisible());
}

TEST_F(RunControl, AContactBiasSweepMovesTheTopTerminal) {
    // An n-on-p junction whose table biases the top contact by 0.3 V.
    const TypedRows pn = {
        {"GaAs", "200", "", "", "1e17", "", "", "0.3"},
        {"GaAs", "200", "", "1e17", "", "", "", "0"},
        {"substrate"},
    };
    // From 0 to -0.3 V in steps of -0.1 V gives four points, none of them at the table's 0.3 V.
    run_cv(pn, {.v_start = "0", .v_stop = "-0.3", .v_step = "-0.1"},
           [](MainWindow& w) { w.ui.barrierBox->setCurrentText("contact bias"); });
    EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes[0].text.toStdString();
    auto results = windows_of<CVResultsDialog>(*window);
    ASSERT_EQ(results.size(), 1u);
    const CVResult& cv = results[0]->_cv;
    EXPECT_THAT(cv.V, Pointwise(DoubleNear(1e-12), {-0.3, -0.2, -0.1, 0.0}));
    ASSERT_TRUE(results[0]->_out0);
    EXPECT_EQ(results[0]->_out0->get_double("V_top_V"), 0.0);  // the first bias, not 0.3 V
    // Each bias gives its own charge: the sweep is not frozen at the table's voltages.
    for (std::size_t i = 1; i < cv.Qtop_Cpcm2.size(); ++i) {
        // Names the pair that failed, where i is the higher bias of two neighbours.
        SCOPED_TRACE(i);
        EXPECT_NE(cv.Qtop_Cpcm2[i], cv.Qtop_Cpcm2[i - 1]);
    }
    // The finite test comes first, and the value is printed because a range loop gives no index to
    // look it up by.
    for (double c : cv.C_Fpcm2) EXPECT_TRUE(std::isfinite(c) && c > 0.0) << c;
}

}  // namespace
}  // namespace laminode
