/*
 * Checks the band diagram dialog from bare construction to plots of solved devices. Most tests
 * hand a PlotBandsArgs to plot_bands and then read the outcome in places that must agree: the
 * table of line items, the lines on the energy, density and field axes, and the check boxes that
 * show or hide them. The dialog remembers the last arguments, so a display option can replot
 * without a new call. The settings store and the clipboard outlive a single dialog, so tests
 * preset or clear them. The diagnostic flag tests run in child processes of their own.
 */
#include "ui/plots/band_diagram_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analyses/band_outputs.h"
#include "app/crash_handler_qt.h"
#include "common/errors.h"
#include "ui/plots/band_diagram_fixture.h"

namespace laminode {
namespace {

using namespace laminode::testing;
namespace bl = band_labels;

// Pins the state of a dialog that has had no plot yet. The table pairs each button with its
// caption and starting state; the copy and show/hide buttons are listed as unchecked because they
// are plain push buttons.
TEST_F(BandDiagram, ConstructionTextsSizesAndDefaults) {
    PlotDialog d;
    EXPECT_EQ(d.windowTitle(), "Band Diagram");
    EXPECT_EQ(d.size(), QSize(1200, 750));
    EXPECT_EQ(*d.geometry_settings_key, "plot_geometry");
    const struct {
        QAbstractButton* button;
        const char* text;
        bool checked;
    } buttons[] = {
        {d.chk_schr_levels, "Show quantised levels", true},
        {d.chk_log_density, "Log scale: carriers", false},
        {d.chk_symlog_field, "Symlog scale: E-field", false},
        {d.chk_show_legend, "Show legend", true},
        {d.btn_copy, "Copy data", false},
        {d.btn_all_on, "Show all", false},
        {d.btn_all_off, "Hide all", false},
        {d.btn_fullscale, "Full scale", false},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text(), b.text);
        EXPECT_EQ(b.button->isChecked(), b.checked);
    }
    EXPECT_EQ(d.scroll_lines->minimumWidth(), 260);
    EXPECT_TRUE(d.scroll_lines->widgetResizable());
    EXPECT_EQ(d.lines_layout->contentsMargins(), QMargins(4, 4, 4, 4));
    EXPECT_EQ(d.lines_layout->spacing(), 2);
    EXPECT_EQ(d.lines_layout->count(), 1);  // the closing stretch
    EXPECT_EQ(d._ylabel_density, "Carrier density (cm⁻³)");
    EXPECT_EQ(d._ylabel_field, "Electric field (V/cm)");
    EXPECT_FALSE(d._last_plot_kwargs);
    EXPECT_EQ(d.axF->spine_offset_points(), 70.0);
    EXPECT_EQ(d.canvas->figure_margins(),
              (FigureMargins{.left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1}));
    // Before any plot the display options and the copy do nothing.
    QGuiApplication::clipboard()->setText("before");
    // Each box is moved away from its starting state, since setChecked with the state a box
    // already has emits no signal and would test nothing.
    d.chk_log_density->setChecked(true);
    d.chk_symlog_field->setChecked(true);
    d.chk_schr_levels->setChecked(false);
    d.btn_copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(d._line_items.empty());
}

TEST_F(BandDiagram, GeometryRestoredFromTheSettingsStore) {
    {
        // The first dialog lives in its own scope, so it is closed and destroyed before the second
        // is built. The second can then get 900 by 600 only from the store, as its own default is
        // 1200 by 750.
        PlotDialog d;
        d.show();
        d.resize(900, 600);
        d.move(40, 50);
        d.close();
    }
    PlotDialog again;
    EXPECT_EQ(again.size(), QSize(900, 600));
    // Removes the saved size so that a later dialog in this process starts from its default again.
    app_settings()->remove("plot_geometry");
}

TEST_F(BandDiagram, LineTableOrderLabelsAxesAndStyles) {
    dlg_.plot_bands(full_args());
    // "Fermi energy" is left out beside quasi-Fermi levels; the heavy holes have no levels.
    EXPECT_EQ(registry_labels(dlg_),
              (QStringList{"Conduction band", "Valence band", "Intrinsic level", "Quasi Fn",
                           "Quasi Fp", "CB (dark)", "VB (dark)", "Intrinsic (dark)", "Fermi (dark)",
                           q(bl::ELECTRON_DENSITY), q(bl::HOLE_DENSITY), q(bl::GENERATION),
                           "Electric field (V/cm)", "Electron levels", "Light hole levels"}));
    const struct {
        std::string_view label;
        BandAxis axis;
        QColor color;
        Qt::PenStyle style;
        double width_pt;
    } styles[] = {
        {bl::CONDUCTION_BAND, BandAxis::ENERGY, QColor("blue"), Qt::SolidLine, 1.5},
        {bl::VALENCE_BAND, BandAxis::ENERGY, QColor("red"), Qt::SolidLine, 1.5},
        {bl::QUASI_FN, BandAxis::ENERGY, QColor("purple"), Qt::CustomDashLine, 1.5},
        {bl::QUASI_FP, BandAxis::ENERGY, QColor("green"), Qt::CustomDashLine, 1.5},
        {bl::CB_DARK, BandAxis::ENERGY, QColor("blue"), Qt::CustomDashLine, 1.4},
        {bl::ELECTRON_DENSITY, BandAxis::DENSITY, QColor("blue"), Qt::CustomDashLine, 1.5},
        {bl::HOLE_DENSITY, BandAxis::DENSITY, QColor("red"), Qt::CustomDashLine, 1.5},
        {"Electron levels", BandAxis::ENERGY, QColor("#1f77b4"), Qt::CustomDashLine, 1.0},
        {"Light hole levels", BandAxis::ENERGY, QColor("#c97b00"), Qt::CustomDashLine, 1.0},
    };
    // Pen widths are held in pixels while the table gives points, so each expected width is scaled
    // by the canvas's own factor before it is compared.
    const double px = dlg_.canvas->points_to_pixels(1.0);
    for (const auto& s : styles) {
        SCOPED_TRACE(std::string(s.label));
        const LineItem* i = item(dlg_, s.label);
        // An ASSERT ends the test here, because the lines below read through the pointer.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->axis, s.axis);
        const QPen pen = i->line->pen();
        // rgb() reports the colour as opaque, so the translucent dark band compares equal to plain
        // blue here; its alpha is checked separately after the loop.
        EXPECT_EQ(pen.color().rgb(), s.color.rgb());
        EXPECT_EQ(pen.style(), s.style);
        EXPECT_NEAR(pen.widthF(), s.width_pt * px, 1e-9);
        // The drawn line and its registry entry must carry the same label.
        EXPECT_EQ(i->line->label(), i->label);
    }
    EXPECT_NEAR(item(dlg_, bl::CB_DARK)->line->pen().color().alphaF(), 0.9, 0.01);
    // Densities per cm³; the generation rate raised to 1e-60 (NaN stays a gap).
    EXPECT_EQ(item(dlg_, bl::ELECTRON_DENSITY)->line->ydata()[0], 1e16);
    EXPECT_EQ(item(dlg_, bl::GENERATION)->line->ydata()[0], 1e-60);
    // NaN compares unequal to itself, so the gap is tested with isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(item(dlg_, bl::GENERATION)->line->ydata()[3]));
    EXPECT_EQ(dlg_._ylabel_density, "Carriers / Generation");
    // Three electron levels: one entry whose siblings are the other two segments, each
    // spanning the region's first and last node depths.
    const LineItem* e = item(dlg_, "Electron levels");
    ASSERT_EQ(e->extra_lines.size(), 2u);
    // _item_lines yields the main line together with its siblings, so the loop covers all three
    // segments.
    for (PlotLine* seg : PlotDialog::_item_lines(*e)) {
        EXPECT_EQ(seg->xdata(), (std::vector<double>{10.0, 30.0}));
        // Only the main line of the group may have a public label; a sibling with one would count
        // as a separate named line.
        EXPECT_FALSE(is_public_label(seg->label()) && seg != e->line);
    }
    // With the main line held apart, index 1 of the siblings is the last of the three segments. A
    // level is flat, so both ends have the same energy, 0.7 eV.
    EXPECT_EQ(e->extra_lines[1]->ydata(), (std::vector<double>{0.7, 0.7}));
    // The field's zero line goes with the field: a sibling without a label of its own.
    ASSERT_EQ(dlg_.axF->lines().size(), 2u);
    const LineItem* field = item(dlg_, bl::ELECTRIC_FIELD);
    ASSERT_EQ(field->extra_lines.size(), 1u);
    // The sibling must be the very line object on the field axes, not an equal copy, or hiding the
    // field would leave its zero line on screen.
    EXPECT_EQ(field->extra_lines[0], dlg_.axF->lines()[1]);
    EXPECT_TRUE(field->extra_lines[0]->spans_axes_width());
    EXPECT_FALSE(is_public_label(field->extra_lines[0]->label()));
    EXPECT_TRUE(dlg_.chk_log_density->isEnabled());
    EXPECT_TRUE(dlg_.chk_symlog_field->isEnabled());
}

TEST_F(BandDiagram, OnlyTheBandEdgesGiven) {
    // The full plot comes first so that the minimal one has something to clear: lines on all three
    // axes, level groups and their check boxes must be gone afterwards.
    dlg_.plot_bands(full_args());
    dlg_.plot_bands(minimal_args());
    EXPECT_EQ(registry_labels(dlg_), (QStringList{"Conduction band", "Valence band"}));
    // The boxes follow the order of the registry, one for each line here because neither band edge
    // is diagnostic.
    EXPECT_EQ(box_texts(dlg_), registry_labels(dlg_));
    EXPECT_TRUE(dlg_.axD->lines().empty());
    EXPECT_TRUE(dlg_.axF->lines().empty());
    EXPECT_FALSE(dlg_.chk_log_density->isEnabled());
    // isHidden reports an explicit hide, whereas isVisible would also be false for a box whose
    // window has not been shown.
    EXPECT_TRUE(dlg_.chk_log_density->isHidden());
    EXPECT_FALSE(dlg_.chk_symlog_field->isEnabled());
    EXPECT_TRUE(dlg_.chk_symlog_field->isHidden());
    EXPECT_EQ(dlg_.lines_layout->count(), 3);  // two boxes above the stretch
    EXPECT_EQ(dlg_.axE->xlabel(), "Depth (nm)");
    EXPECT_EQ(dlg_.axE->ylabel(), "Energy (eV)");
    draw();
    ASSERT_TRUE(dlg_.axE->legend());
    EXPECT_EQ(dlg_.axE->legend()->texts(), (QStringList{"Conduction band", "Valence band"}));

    // The Fermi energy line: black, across the axes, shown in equilibrium.
    PlotBandsArgs a = minimal_args();
    // The Fermi energy is drawn here because these arguments have no quasi-Fermi levels; beside
    // those it is left out.
    a.levels["Ef_eV"] = 0.0;
    dlg_.plot_bands(a);
    const LineItem* ef = item(dlg_, bl::FERMI_ENERGY);
    ASSERT_NE(ef, nullptr);
    EXPECT_TRUE(ef->line->spans_axes_width());
    // A line across the axes needs just two points, whatever the number of depths in the mesh.
    EXPECT_EQ(ef->line->ydata(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(ef->line->pen().color(), QColor("black"));
    EXPECT_TRUE(ef->line->visible());
    EXPECT_TRUE(box(dlg_, bl::FERMI_ENERGY)->isChecked());
}

TEST_F(BandDiagram, DefaultVisibilityAndCheckBoxes) {
    dlg_.plot_bands(full_args());
    for (const LineItem& i : dlg_._line_items) {
        SCOPED_TRACE(i.label.toStdString());
        // The expected state comes from the shared visibility rule instead of a second table, so
        // this test checks that the dialog applies the rule to each line, not what the rule says.
        EXPECT_EQ(i.line->visible(), initial_line_visibility(i.label.toStdString(), false));
        // Siblings have no box of their own and must start in the same state as their main line.
        for (PlotLine* s : i.extra_lines) EXPECT_EQ(s->visible(), i.line->visible());
    }
    // The flag is off in this process: the diagnostic lines get no box.
    EXPECT_EQ(box(dlg_, bl::FERMI_DARK), nullptr);
    EXPECT_EQ(box(dlg_, bl::INTRINSIC_DARK), nullptr);
    // The two diagnostic lines stay registered without a box: the full arguments give 15 entries,
    // hence 13 boxes.
    EXPECT_EQ(dlg_._line_checkboxes.size(), dlg_._line_items.size() - 2);
    for (std::string_view hidden : {bl::ELECTRIC_FIELD, bl::INTRINSIC_LEVEL})
        EXPECT_FALSE(box(dlg_, hidden)->isChecked());
    EXPECT_TRUE(box(dlg_, "Electron levels")->isChecked());
}

// The flag is read once per process, so each state runs in a fresh one.
class DiagnosticFlag : public ::testing::Test {
  protected:
    // The threadsafe style starts the test binary afresh for the child, so the flag has not been
    // read there yet. A plain fork would inherit whatever value this process had already read.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // 0 when the diagnostic lines behave as the flag says; prints what differs.
    static int check(bool flag_on) {
        // Must come before the application and the dialog are created, because the first read of
        // the flag settles it for the process. The last argument overwrites a value inherited from
        // the environment.
        setenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", flag_on ? "yes" : "0", 1);
        testing::plot_test_app();
        PlotDialog d;
        d.plot_bands(full_args());
        int failures = 0;
        // Failed gtest expectations inside the child would not reach the parent's report. Failures
        // are therefore counted and passed back as the exit status, with the reason on stderr.
        auto expect = [&](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        for (std::string_view label : {bl::FERMI_DARK, bl::INTRINSIC_DARK}) {
            const LineItem* i = item(d, label);
            // The null test comes first, so a line that was never registered counts as a failure
            // instead of crashing the child.
            expect(i && i->diagnostic, "registered as diagnostic");
            expect(i && !i->line->visible(), "hidden at registration");
            QCheckBox* b = box(d, label);
            // Tests both directions: a missing box with the flag on fails, and so does a box
            // present with the flag off.
            expect((b != nullptr) == flag_on, "a box exactly when the flag is on");
            if (b) expect(!b->isChecked(), "its box unchecked");
        }
        // Calls the slot behind the bulk buttons directly. With the flag off, showing everything
        // must still leave the diagnostic lines hidden, since the user would have no box to hide
        // them again.
        d._set_all_lines(true);
        for (std::string_view label : {bl::FERMI_DARK, bl::INTRINSIC_DARK})
            expect(item(d, label)->line->visible() == flag_on, "Show all shows it only when on");
        d._set_all_lines(false);
        expect(!item(d, bl::FERMI_DARK)->line->visible(), "Hide all hides it");
        return failures;
    }
};

TEST_F(DiagnosticFlag, OnGivesCheckBoxes) {
    // check runs in the child, and its failure count becomes the exit code, so only a count of
    // zero passes.
    EXPECT_EXIT(std::exit(check(true)), ::testing::ExitedWithCode(0), "");
}

TEST_F(DiagnosticFlag, OffKeepsThemHidden) {
    EXPECT_EXIT(std::exit(check(false)), ::testing::ExitedWithCode(0), "");
}

// The region's end nodes index a mesh of four depths, so the last valid index is 3. Nodes 0 to 3
// are accepted; 2 to 2 has no width, -1 lies before the mesh and 4 lies past it. A rejected region
// leaves out the levels, but the bands are still plotted without an error.
TEST_F(BandDiagram, QuantisedLevelOverlayGuards) {
    const struct {
        const char* name;
        std::int64_t i0, i1;
        bool levels_drawn;
    } cases[] = {
        {"inside the mesh", 0, 3, true},
        {"i0 equal to i1", 2, 2, false},
        {"i0 below zero", -1, 2, false},
        {"i1 past the mesh", 1, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlotBandsArgs a = minimal_args();
        auto r = region(c.i0, c.i1);
        // Two channels are given so that the guard is seen to act on the whole region, not on one
        // channel.
        r->channels.emplace_back("electron", channel("electron", "Electron", {0.55}));
        r->channels.emplace_back("split_off", channel("split_off", "", {-0.9, -1.0}));
        a.schrodinger = r;
        dlg_.plot_bands(a);
        EXPECT_EQ(item(dlg_, "Electron levels") != nullptr, c.levels_drawn);
        // A channel record with an empty label keeps it: " levels".
        EXPECT_EQ(item(dlg_, " levels") != nullptr, c.levels_drawn);
    }
    // A result without channels stands for its electron channel, which has no levels.
    PlotBandsArgs a = minimal_args();
    a.schrodinger = region(0, 3);
    dlg_.plot_bands(a);
    EXPECT_EQ(registry_labels(dlg_), (QStringList{"Conduction band", "Valence band"}));
    // Switched off, the overlay draws nothing even with levels.
    a = full_args();
    // The box is cleared before the plot, so plot_bands itself has to respect it; setting it again
    // below then tests the other path, a replot from the remembered arguments.
    dlg_.chk_schr_levels->setChecked(false);
    dlg_.plot_bands(a);
    EXPECT_EQ(item(dlg_, "Electron levels"), nullptr);
    dlg_.chk_schr_levels->setChecked(true);  // replots with the levels
    ASSERT_NE(item(dlg_, "Electron levels"), nullptr);
    // One box hides and shows every segment of the group.
    QCheckBox* levels = box(dlg_, "Electron levels");
    // The item is looked up again after each change of the box, and all its segments are walked,
    // so a sibling left behind would show.
    levels->setChecked(false);
    for (PlotLine* seg : PlotDialog::_item_lines(*item(dlg_, "Electron levels")))
        EXPECT_FALSE(seg->visible());
    levels->setChecked(true);
    for (PlotLine* seg : PlotDialog::_item_lines(*item(dlg_, "Electron levels")))
        EXPECT_TRUE(seg->visible());
}

// The same bad input takes two paths. A direct call to plot_bands throws to its caller, while a
// replot started by a check box has no caller to catch the error and must not let it escape into
// Qt's signal handling, so it ends in the log.
TEST_F(BandDiagram, AReplotErrorIsLoggedAsAWarning) {
    PlotBandsArgs bad = minimal_args();
    // Two values against the four depths of the minimal arguments, which gives the counts expected
    // in the message below.
    bad.arrays["Ev_eV"] = arr({-0.4, -0.6});
    EXPECT_THROW(dlg_.plot_bands(bad), ValueError);
    ASSERT_TRUE(dlg_._last_plot_kwargs);      // remembered before anything could fail
    dlg_.chk_symlog_field->setChecked(true);  // replots, fails, and goes on
    std::ifstream in(log_file_path());
    std::stringstream text;
    text << in.rdbuf();
    // Searches for the message anywhere in the file, so entries logged by other tests do not
    // matter.
    EXPECT_NE(text.str().find("[WARNING] laminode: Band diagram replot failed: ValueError: "
                              "Ev_eV has 2 values for 4 depths"),
              std::string::npos);
    // Arguments without any bands are refused with the same error type.
    EXPECT_THROW(dlg_.plot_bands(PlotBandsArgs{}), ValueError);
}

TEST_F(BandDiagram, RealTwoDegAndSchottkyOutputs) {
    const ValueMap& two_deg = testing::two_deg_output();
    // Solver output goes through plot_bands_args, so this also covers the translation from result
    // keys to plot arguments.
    dlg_.plot_bands(plot_bands_args(two_deg));
    const auto sch = two_deg.at("schrodinger").record_as<SchrodingerRegionResult>();
    const SchrodingerChannelResult* e = sch->electron();
    ASSERT_NE(e, nullptr);
    ASSERT_GE(e->E_levels_abs_eV.size(), 1u);
    EXPECT_EQ(registry_labels(dlg_),
              (QStringList{"Conduction band", "Valence band", "Intrinsic level", "Fermi energy",
                           q(bl::ELECTRON_DENSITY), q(bl::HOLE_DENSITY), "Electric field (V/cm)",
                           "Electron levels"}));
    const LineItem* levels = item(dlg_, "Electron levels");
    // One main line plus its siblings must make up the number of solved levels; a single level
    // would leave no siblings.
    EXPECT_EQ(levels->extra_lines.size() + 1, e->E_levels_abs_eV.size());
    const DoubleArray& x = two_deg.get_array("x_nm");
    // The region includes both of its end nodes, so the segment runs from the depth at i0 to the
    // depth at i1.
    EXPECT_EQ(levels->line->xdata(),
              (std::vector<double>{x[std::size_t(sch->i0)], x[std::size_t(sch->i1)]}));
    // The ground state lies in the triangular well, a little above its bottom.
    const double well_bottom =
        *std::min_element(e->band_profile_eV_region.begin(), e->band_profile_eV_region.end());
    // A bound state has positive kinetic energy, so even the lowest one must lie above the minimum
    // of the band profile; the 0.2 eV cap catches a wrong energy reference.
    EXPECT_GT(e->E_levels_abs_eV[0], well_bottom);
    EXPECT_LT(e->E_levels_abs_eV[0], well_bottom + 0.2);
    // Everything is shown first because the intrinsic level starts hidden, and the header checked
    // below has a column for it.
    dlg_.btn_all_on->click();
    dlg_.btn_copy->click();
    const QString text = QGuiApplication::clipboard()->text();
    // One header and one row per depth, each closed by a newline: four depths would give five.
    EXPECT_EQ(text.count('\n'), qsizetype(x.size()) + 1);
    // Columns are grouped by axis, not taken in registry order: the electron levels come last in
    // the registry but follow the other energies here.
    EXPECT_TRUE(
        text.startsWith("x\tConduction band\tValence band\tIntrinsic level\tFermi energy\t"
                        "Electron levels\t"));

    dlg_.plot_bands(plot_bands_args(testing::schottky_output()));
    EXPECT_EQ(registry_labels(dlg_),
              (QStringList{"Conduction band", "Valence band", "Intrinsic level", "Fermi energy",
                           q(bl::ELECTRON_DENSITY), q(bl::HOLE_DENSITY), "Electric field (V/cm)"}));
    // The barrier of 0.8 eV at the surface, flat bands deep inside.
    EXPECT_NEAR(item(dlg_, bl::CONDUCTION_BAND)->line->ydata().front(), 0.8, 0.02);
}

// Under a bias the diagram draws the two quasi-Fermi levels the solve used, named in its
// legend, in place of the Fermi energy; a carrier the solve gave no level of its own followed
// the bulk Fermi level, which is then drawn as that carrier's level.
TEST_F(BandDiagram, BiasDrawsBothQuasiFermiLevelsTheSolveUsed) {
    const ValueMap& pn = testing::pn_contact_bias_output();
    // These two assertions make sure both branches below are exercised: the first output has both
    // levels, and the second has exactly one, since unequal booleans mean one true and one false.
    ASSERT_TRUE(pn.contains("Fn_eV") && pn.contains("Fp_eV"));
    const ValueMap& reverse = testing::reverse_schottky_output();
    ASSERT_NE(reverse.contains("Fn_eV"), reverse.contains("Fp_eV"));
    for (const ValueMap* out : {&pn, &reverse}) {
        dlg_.plot_bands(plot_bands_args(*out));
        draw();
        EXPECT_EQ(item(dlg_, bl::FERMI_ENERGY), nullptr);
        for (std::string_view label : {bl::QUASI_FN, bl::QUASI_FP}) {
            SCOPED_TRACE(std::string(label));
            const LineItem* level = item(dlg_, label);
            ASSERT_NE(level, nullptr);
            EXPECT_TRUE(level->line->visible());
            EXPECT_TRUE(dlg_.axE->legend()->texts().contains(q(label)));
            const char* key = label == bl::QUASI_FN ? "Fn_eV" : "Fp_eV";
            if (out->contains(key)) {
                EXPECT_EQ(level->line->ydata(), out->get_array(key));
            } else {
                // The missing level is drawn from the bulk Fermi level, which is the zero of the
                // energy scale.
                EXPECT_TRUE(level->line->spans_axes_width());
                EXPECT_EQ(level->line->ydata().front(), 0.0);
            }
        }
    }
    // Forward 0.3 V: the electron level lies 0.3 eV above the hole level at the junction.
    dlg_.plot_bands(plot_bands_args(pn));
    const std::vector<double>& fn = item(dlg_, bl::QUASI_FN)->line->ydata();
    const std::vector<double>& fp = item(dlg_, bl::QUASI_FP)->line->ydata();
    // The middle node stands for the junction. There the split between the levels equals the
    // applied voltage, so 0.3 V gives 0.3 eV.
    const std::size_t junction = fn.size() / 2;
    EXPECT_NEAR(fn[junction] - fp[junction], 0.3, 1e-6);
}

}  // namespace
}  // namespace laminode
