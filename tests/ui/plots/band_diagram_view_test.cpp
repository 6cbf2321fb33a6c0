/*
 * Drives the band-diagram dialog as a user would and checks the axes, legend, curves and clipboard
 * text that result. plot_bands turns an argument set into registered lines with check boxes; the
 * boxes and option switches then decide what is visible, and the ranges, right-hand axes and
 * legend follow. Lines and boxes are found by label through item() and box(), afresh after a
 * replot. Where ticks or pixel positions are read, draw() has to come first. Densities go in per
 * m³ and are shown per cm³, which divides them by 1e6.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/crash_handler_qt.h"
#include "common/errors.h"
#include "ui/plots/band_diagram_fixture.h"
#include "ui/plots/band_diagram_window.h"

namespace laminode {
namespace {

using namespace laminode::testing;
namespace bl = band_labels;

TEST_F(BandDiagram, RightHandAxesAndMarginsFollowTheShownLines) {
    const struct {
        const char* name;
        std::vector<std::string_view> shown;  // after Hide all
        // Right edge of the plot area as a fraction of the canvas width: 0.92 with no right-hand
        // axis, 0.86 with one and 0.80 with two.
        double right;
        // Only when both axes are shown is the field axis moved outwards, past the density axis;
        // alone it sits on the edge of the plot area.
        double field_offset_pt;
        bool density_axis, field_axis, legend;
    } cases[] = {
        {"density and field",
         {bl::ELECTRON_DENSITY, bl::ELECTRIC_FIELD},
         0.80,
         65.0,
         true,
         true,
         true},
        {"density only", {bl::HOLE_DENSITY}, 0.86, 0.0, true, false, true},
        {"field only", {bl::ELECTRIC_FIELD}, 0.86, 0.0, false, true, true},
        {"energy lines only", {bl::CONDUCTION_BAND}, 0.92, 0.0, false, false, true},
        {"nothing", {}, 0.92, 0.0, false, false, false},
    };
    dlg_.plot_bands(full_args());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg_.btn_all_off->click();
        for (std::string_view label : c.shown) box(dlg_, label)->setChecked(true);
        draw();
        const QRectF area = dlg_.canvas->plot_area_fraction(*dlg_.axE);
        // Two pixels of slack, about 0.0023 of a width of 880, since a layout lands on whole
        // pixels.
        EXPECT_NEAR(area.right(), c.right, 2.0 / dlg_.canvas->width());
        EXPECT_NEAR(area.left(), 0.08, 2.0 / dlg_.canvas->width());
        // The fractions count downwards from the top, so the lower edge is 0.90 and the upper one
        // 0.10.
        EXPECT_NEAR(area.bottom(), 0.90, 2.0 / dlg_.canvas->height());
        EXPECT_NEAR(area.top(), 0.10, 2.0 / dlg_.canvas->height());
        EXPECT_EQ(dlg_.axF->spine_offset_points(), c.field_offset_pt);
        EXPECT_EQ(dlg_.axD->spine_visible(), c.density_axis);
        EXPECT_EQ(dlg_.axD->tick_params().major_labels, c.density_axis);
        EXPECT_EQ(dlg_.axD->tick_params().minor_ticks, c.density_axis);
        EXPECT_EQ(dlg_.axD->ylabel(), c.density_axis ? "Carriers / Generation" : "");
        EXPECT_EQ(dlg_.axF->spine_visible(), c.field_axis);
        EXPECT_EQ(dlg_.axF->tick_params().major_ticks, c.field_axis);
        EXPECT_EQ(dlg_.axF->ylabel(), c.field_axis ? "Electric field (V/cm)" : "");
        // With nothing shown there is neither a legend nor a drag handler; the two come and go
        // together.
        EXPECT_EQ(bool(dlg_.axE->legend()), c.legend);
        EXPECT_EQ(bool(dlg_._drag_leg), c.legend);
        if (c.legend) {
            EXPECT_EQ(dlg_.axE->legend()->texts().size(), qsizetype(c.shown.size()));
        }
    }
}

TEST_F(BandDiagram, DensityAxisRangesToTheShownLines) {
    PlotBandsArgs a = minimal_args();
    a.arrays["n_m3"] = arr({1e16, 1e20, 1e24, 1e24});  // 1e10 .. 1e18 per cm³
    a.arrays["p_m3"] = arr({0.0, 1e6, 1e8, kNaN});     // 0 .. 100 per cm³
    dlg_.chk_log_density->setChecked(true);
    dlg_.plot_bands(a);
    EXPECT_EQ(dlg_.axD->yscale().kind, ScaleKind::LOG);
    // The zero and the NaN are passed over. The smallest positive value, 1 per cm³, and the
    // largest, 1e18, each get one decade of room: 1e-1 to 1e19.
    EXPECT_NEAR(dlg_.axD->get_ylim().first, 1e-1, 1e-13);
    EXPECT_NEAR(dlg_.axD->get_ylim().second, 1e19, 1e6);
    box(dlg_, bl::HOLE_DENSITY)->setChecked(false);
    // Without the holes the smallest shown value is 1e10, so the lower limit rises to 1e9.
    EXPECT_EQ(dlg_.axD->get_ylim(), (std::pair{1e9, 1e19}));
    draw();
    // Major ticks on powers of ten, minor ones at 2..9 times them.
    for (const auto& [v, label] : dlg_.axD->y_ticks())
        EXPECT_NEAR(std::log10(v), std::round(std::log10(v)), 1e-12);
    // The factors apply to a power of ten: with 1e10 they give 2e9 to 9e9.
    EXPECT_EQ(dlg_.axD->minor_locator().subs,
              (std::vector<double>{0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));
    // All density lines hidden: the range stays.
    box(dlg_, bl::ELECTRON_DENSITY)->setChecked(false);
    EXPECT_EQ(dlg_.axD->get_ylim(), (std::pair{1e9, 1e19}));

    box(dlg_, bl::ELECTRON_DENSITY)->setChecked(true);
    box(dlg_, bl::HOLE_DENSITY)->setChecked(true);
    dlg_.chk_log_density->setChecked(false);  // replots on a linear axis
    EXPECT_EQ(dlg_.axD->yscale().kind, ScaleKind::LINEAR);
    // The linear range adds 5 % of the span at both ends: 0 to 1e18 becomes -5e16 to 1.05e18.
    EXPECT_NEAR(dlg_.axD->get_ylim().first, -0.05 * 1e18, 1e3);
    EXPECT_NEAR(dlg_.axD->get_ylim().second, 1.05e18, 1e3);
}

// At 77 K a depleted layer holds 1e-81 cm⁻³: the log axis goes no deeper than about twenty
// decades below the largest density shown.
TEST_F(BandDiagram, LogDensityAxisStaysWithinTwentyDecadesOfTheLargestDensity) {
    PlotBandsArgs a = minimal_args();
    a.arrays["n_m3"] = arr({1e-75, 1e10, 1e23, 1e24});  // 1e-81 .. 1e18 per cm³
    a.arrays["p_m3"] = arr({1e-60, 1e-70, 1e-75, 1e-75});
    dlg_.chk_log_density->setChecked(true);
    dlg_.plot_bands(a);
    const auto [lo, hi] = dlg_.axD->get_ylim();
    EXPECT_EQ(hi, 1e19);
    // Twenty decades below 1e18 is 1e-2; one more decade of room gives 1e-3. The limit may fall
    // between the two, far above the 1e-81 in the data.
    EXPECT_GE(lo, 1e-3);
    EXPECT_LE(lo, 1e-2);
    draw();
    const auto ticks = dlg_.axD->y_ticks();
    ASSERT_FALSE(ticks.empty());
    EXPECT_GE(ticks.front().first, lo * (1 - 1e-9));
}

TEST_F(BandDiagram, FieldLimitsAndScales) {
    const struct {
        const char* name;
        std::vector<double> field;
        bool symlog;
        std::optional<std::pair<double, double>> limits;  // absent: automatic
    } cases[] = {
        {"both signs", {-2e5, -1e5, 0.0, 1e5}, false, std::pair{-2.1e5, 2.1e5}},
        {"one sign", {1e3, 2e3, 3e4, 5e4}, false, std::nullopt},
        {"no finite value", {kNaN, kInf, kNaN, kNaN}, false, std::nullopt},
        {"symlog never sets limits", {-2e5, -1e5, 0.0, 1e5}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlotBandsArgs a = minimal_args();
        a.arrays["Efield_Vpcm"] = arr(c.field);
        // With signals on, a change of the switch would replot the previous case's data; blocked,
        // it is simply read by the next plot_bands.
        dlg_.chk_symlog_field->blockSignals(true);
        dlg_.chk_symlog_field->setChecked(c.symlog);
        dlg_.chk_symlog_field->blockSignals(false);
        dlg_.plot_bands(a);
        const Scale scale = dlg_.axF->yscale();
        EXPECT_EQ(scale.kind, c.symlog ? ScaleKind::SYMLOG : ScaleKind::LINEAR);
        if (c.symlog) {
            EXPECT_EQ(scale.linthresh, 100.0);
        }
        // Limits are set by hand only for a field of both signs on a linear axis: the largest
        // magnitude, 2e5, plus 5 % gives ±2.1e5, which keeps zero in the middle. In the other
        // cases automatic ranging stays on.
        EXPECT_EQ(dlg_.axF->autoscale_y(), !c.limits);
        if (c.limits) {
            EXPECT_EQ(dlg_.axF->get_ylim(), *c.limits);
        }
        EXPECT_TRUE(dlg_.axF->has_tick_label_function());
        EXPECT_EQ(dlg_.axF->major_locator().kind,
                  c.symlog ? TickLocator::Kind::LOG : TickLocator::Kind::AUTO);
        // The field line keeps the values as given, on either scale.
        const LineItem* f = item(dlg_, bl::ELECTRIC_FIELD);
        EXPECT_EQ(f->line->ydata().size(), c.field.size());
        EXPECT_EQ(std::isnan(f->line->ydata()[0]), std::isnan(c.field[0]));
        if (!std::isnan(c.field[0])) {
            EXPECT_EQ(f->line->ydata()[0], c.field[0]);
        }
    }
    // Shown, the field axis labels its ticks in the compact form.
    box(dlg_, bl::ELECTRIC_FIELD)->setChecked(true);
    // The dialog still holds the loop's last case, so these are ticks of the symlog scale.
    draw();
    const auto ticks = dlg_.axF->y_ticks();
    ASSERT_FALSE(ticks.empty());
    for (const auto& [v, label] : ticks) EXPECT_EQ(label.toStdString(), _sci_compact(v, 0));
}

// Zero and the decades on both sides, each tick labelled with its own value.
TEST_F(BandDiagram, SymlogFieldTicksAtZeroAndDecadesOfBothSigns) {
    PlotBandsArgs a = minimal_args();
    // The data reach well past the linear zone of ±100 on both sides, leaving room for several
    // decades of each sign.
    a.arrays["Efield_Vpcm"] = arr({-3e5, -2e3, 0.0, 4e4});
    dlg_.chk_symlog_field->setChecked(true);
    dlg_.plot_bands(a);
    box(dlg_, bl::ELECTRIC_FIELD)->setChecked(true);
    draw();
    std::vector<double> values;
    for (const auto& [v, label] : dlg_.axF->y_ticks()) {
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(label.toStdString(), _sci_compact(v, 0));
        values.push_back(v);
    }
    ASSERT_GE(values.size(), 5u);
    EXPECT_NE(std::find(values.begin(), values.end(), 0.0), values.end());
    int negative = 0, positive = 0;
    for (double v : values) {
        if (v == 0.0) continue;
        // A whole-number logarithm means a power of ten. Zero has been skipped, since its
        // logarithm is minus infinity.
        EXPECT_NEAR(std::log10(std::fabs(v)), std::round(std::log10(std::fabs(v))), 1e-9) << v;
        (v < 0 ? negative : positive) += 1;
    }
    EXPECT_GE(negative, 2);
    EXPECT_GE(positive, 2);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// Each change draws the picture once, also with the event loop run to its end: the deferred
// requests the legend and the right-hand axes make are answered by the redraw itself.
TEST_F(BandDiagram, EachChangeDrawsThePictureOnce) {
    dlg_.show();
    dlg_.plot_bands(full_args());
    // Empties the queue first, so that leftovers of the opening plot are not counted against the
    // first change.
    QCoreApplication::processEvents();
    const struct {
        const char* name;
        // The changes run in this order on one dialog, each starting from the state the last one
        // left; "Show all", for example, has something to show because "Hide all" came before.
        std::function<void()> change;
    } changes[] = {
        {"a new plot", [this] { dlg_.plot_bands(full_args()); }},
        {"the log scale", [this] { dlg_.chk_log_density->setChecked(true); }},
        {"the symlog scale", [this] { dlg_.chk_symlog_field->setChecked(true); }},
        {"one check box", [this] { box(dlg_, bl::HOLE_DENSITY)->setChecked(false); }},
        {"Hide all", [this] { dlg_.btn_all_off->click(); }},
        {"Show all", [this] { dlg_.btn_all_on->click(); }},
        {"the legend", [this] { dlg_.chk_show_legend->setChecked(false); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        testing::ReplotCounter redraws(*dlg_.canvas);
        c.change();
        // Several passes, because handling one event can post another that would cause a late
        // second redraw.
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
        EXPECT_EQ(redraws.count, 1);
    }
}

TEST_F(BandDiagram, ShowAllHideAllAndSingleToggles) {
    dlg_.plot_bands(full_args());
    int toggles = 0;
    for (QCheckBox* b : dlg_._line_checkboxes)
        QObject::connect(b, &QCheckBox::stateChanged, [&toggles] { ++toggles; });
    draw();
    testing::ReplotCounter redraws(*dlg_.canvas);
    dlg_.btn_all_off->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(toggles, 0);  // boxes set with their signals blocked
    EXPECT_EQ(redraws.count, 1);
    for (QCheckBox* b : dlg_._line_checkboxes) EXPECT_FALSE(b->isChecked());
    // One registered item can own several lines, as with the levels of a channel, so all of them
    // are checked and not just the main one.
    for (const LineItem& i : dlg_._line_items)
        for (PlotLine* l : PlotDialog::_item_lines(i)) EXPECT_FALSE(l->visible());
    EXPECT_FALSE(dlg_.axE->legend());
    EXPECT_FALSE(dlg_._drag_leg);

    dlg_.btn_all_on->click();
    EXPECT_EQ(toggles, 0);
    // Lines marked as diagnostic are the exception: "Show all" leaves them hidden.
    for (const LineItem& i : dlg_._line_items)
        EXPECT_EQ(i.line->visible(), !i.diagnostic) << i.label.toStdString();
    for (QCheckBox* b : dlg_._line_checkboxes) EXPECT_TRUE(b->isChecked());

    // A single box: its lines, the legend and the axes follow at once.
    box(dlg_, bl::ELECTRIC_FIELD)->setChecked(false);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(item(dlg_, bl::ELECTRIC_FIELD)->line->visible());
    EXPECT_FALSE(dlg_.axE->legend()->texts().contains("Electric field (V/cm)"));
    EXPECT_FALSE(dlg_.axF->spine_visible());

    // A replot keeps what the user chose, against the defaults both ways.
    box(dlg_, bl::CONDUCTION_BAND)->setChecked(false);
    dlg_.chk_symlog_field->setChecked(true);
    EXPECT_FALSE(box(dlg_, bl::ELECTRIC_FIELD)->isChecked());
    EXPECT_FALSE(item(dlg_, bl::CONDUCTION_BAND)->line->visible());
    EXPECT_FALSE(box(dlg_, bl::CONDUCTION_BAND)->isChecked());
    EXPECT_TRUE(item(dlg_, bl::INTRINSIC_LEVEL)->line->visible());  // shown by "Show all"
    EXPECT_TRUE(box(dlg_, bl::INTRINSIC_LEVEL)->isChecked());
    // One layout item more than there are boxes: the replot has taken the old boxes out instead of
    // adding new ones below them.
    EXPECT_EQ(dlg_.lines_layout->count(), int(dlg_._line_checkboxes.size()) + 1);
    // And so does the plot of the next run.
    dlg_.plot_bands(full_args());
    EXPECT_FALSE(item(dlg_, bl::CONDUCTION_BAND)->line->visible());
    EXPECT_TRUE(item(dlg_, bl::INTRINSIC_LEVEL)->line->visible());
}

TEST_F(BandDiagram, MainWindowResetOfTheLogBoxCausesNoReplot) {
    dlg_.chk_log_density->setChecked(true);
    dlg_.plot_bands(full_args());
    box(dlg_, bl::CONDUCTION_BAND)->setChecked(false);
    dlg_.chk_log_density->blockSignals(true);
    dlg_.chk_log_density->setChecked(false);
    dlg_.chk_log_density->blockSignals(false);
    EXPECT_FALSE(item(dlg_, bl::CONDUCTION_BAND)->line->visible());
    // A replot would have read the cleared box and gone back to a linear axis, so the logarithmic
    // one shows that none took place.
    EXPECT_EQ(dlg_.axD->yscale().kind, ScaleKind::LOG);
}

TEST_F(BandDiagram, LegendListsTheShownLinesAndDragsWithTheMouse) {
    dlg_.plot_bands(full_args());
    draw();
    auto legend = dlg_.axE->legend();
    ASSERT_TRUE(legend);
    EXPECT_EQ(legend->options().fontsize_pt, 8.0);
    EXPECT_EQ(legend->options().labelspacing, 0.3);
    // The electric field and the intrinsic level are in the data but hidden by default, so they
    // are not listed. A channel without levels, heavy holes here, gets no entry.
    EXPECT_EQ(legend->texts(),
              (QStringList{"Conduction band", "Valence band", "Quasi Fn", "Quasi Fp", "CB (dark)",
                           "VB (dark)", q(bl::ELECTRON_DENSITY), q(bl::HOLE_DENSITY),
                           q(bl::GENERATION), "Electron levels", "Light hole levels"}));
    // Drag it by its middle towards the lower right of the plot area.
    const DisplayBox b = legend->bbox();
    // The legend box is in display coordinates, while mouse events need widget ones, hence the
    // conversion.
    const QPointF grab = dlg_.canvas->display_to_widget({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    const QPointF drop = grab + QPointF(150, 120);
    testing::drag_mouse(*dlg_.canvas, grab, drop);
    draw();
    EXPECT_NEAR(legend->bbox().x0, b.x0 + 150, 1.5);
    // Display y grows upwards and widget y downwards, so a drop 120 pixels lower reduces y1 by
    // 120.
    EXPECT_NEAR(legend->bbox().y1, b.y1 - 120, 1.5);
    EXPECT_FALSE(dlg_._drag_leg->press());
    // The new legend of another set of lines, and of a replot, stays where it was dropped.
    box(dlg_, bl::HOLE_DENSITY)->setChecked(false);
    draw();
    EXPECT_NE(dlg_.axE->legend(), legend);
    EXPECT_NEAR(dlg_.axE->legend()->bbox().x0, b.x0 + 150, 1.5);
    EXPECT_NEAR(dlg_.axE->legend()->bbox().y1, b.y1 - 120, 1.5);
    dlg_.chk_log_density->setChecked(true);
    draw();
    EXPECT_NEAR(dlg_.axE->legend()->bbox().x0, b.x0 + 150, 1.5);
    // "Show legend" off: no legend and no drag handler; on again: one for the lines shown, in
    // its place.
    dlg_.chk_show_legend->setChecked(false);
    EXPECT_FALSE(dlg_.axE->legend());
    EXPECT_FALSE(dlg_._drag_leg);
    dlg_.chk_show_legend->setChecked(true);
    draw();
    EXPECT_FALSE(dlg_.axE->legend()->texts().contains(q(bl::HOLE_DENSITY)));
    EXPECT_NEAR(dlg_.axE->legend()->bbox().x0, b.x0 + 150, 1.5);
}

// Pixel positions of the shown points of the axes' curves that lie inside the legend frame.
int points_under_legend(const PlotDialog& d) {
    const DisplayBox b = d.axE->legend()->bbox();
    int inside = 0;
    for (PlotAxes* ax : {d.axE, d.axD, d.axF}) {
        for (PlotLine* line : ax->lines()) {
            // A hidden line cannot be covered, and one that spans the axes' width is left out of
            // the count.
            if (!line->visible() || line->spans_axes_width()) continue;
            QCPGraph* g = line->graph();
            for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
                // Each graph converts with its own axes, since the three share the canvas but not
                // their value scales; the result then moves to the legend's coordinates.
                const QPointF p = d.canvas->widget_to_display(
                    {g->keyAxis()->coordToPixel(it->key), g->valueAxis()->coordToPixel(it->value)});
                // The comparison adds 1 or 0. Points on the frame count as inside, and a NaN
                // coordinate fails the comparisons and counts as outside.
                inside += p.x() >= b.x0 && p.x() <= b.x1 && p.y() >= b.y0 && p.y() <= b.y1;
            }
        }
    }
    return inside;
}

// The legend starts where it covers no curve (the band edges fill the upper left and the
// lower right here), and once on screen keeps that place when the shown lines change.
TEST_F(BandDiagram, LegendStartsClearOfTheCurvesAndKeepsThatPlace) {
    std::vector<double> x, ec, ev;
    // Closely spaced nodes matter, because the count above looks at data points and not at the
    // segments between them.
    for (int i = 0; i <= 100; ++i) {
        x.push_back(i);
        ec.push_back(1.0 - 0.01 * i);
        ev.push_back(-0.2 - 0.01 * i);
    }
    PlotBandsArgs a;
    a.x_nm = arr(x);
    a.arrays["Ec_eV"] = arr(ec);
    a.arrays["Ev_eV"] = arr(ev);
    a.levels["Ef_eV"] = 0.0;
    dlg_.show();
    dlg_.plot_bands(a);
    draw();
    ASSERT_TRUE(dlg_.axE->legend());
    EXPECT_EQ(points_under_legend(dlg_), 0);
    const DisplayBox first = dlg_.axE->legend()->bbox();
    // The plot of other curves does not move it, though they run where it stands,
    std::reverse(ec.begin(), ec.end());
    std::reverse(ev.begin(), ev.end());
    a.arrays["Ec_eV"] = arr(ec);
    a.arrays["Ev_eV"] = arr(ev);
    dlg_.plot_bands(a);
    draw();
    EXPECT_NEAR(dlg_.axE->legend()->bbox().x0, first.x0, 1.5);
    EXPECT_NEAR(dlg_.axE->legend()->bbox().y1, first.y1, 1.5);
    // nor does a change of the lines shown.
    box(dlg_, bl::VALENCE_BAND)->setChecked(false);
    draw();
    EXPECT_NEAR(dlg_.axE->legend()->bbox().x0, first.x0, 1.5);
    EXPECT_NEAR(dlg_.axE->legend()->bbox().y1, first.y1, 1.5);
}

TEST_F(BandDiagram, CopyDataPutsTheShownCurvesOnTheClipboard) {
    PlotBandsArgs a;
    a.x_nm = arr({0, 10, 20});
    a.arrays["Ec_eV"] = arr({1234567.0, 0.5, kNaN});
    a.arrays["Ev_eV"] = arr({-1.0, -0.000123, 0.0});
    a.levels["Ef_eV"] = 0.25;
    a.arrays["n_m3"] = arr({1e22, 2e22, 3e22});
    a.arrays["Efield_Vpcm"] = arr({-1e5, 0.0, 1e5});
    auto r = region(1, 2);
    r->channels.emplace_back("electron", channel("electron", "Electron", {0.05, 0.1}));
    a.schrodinger = r;
    dlg_.plot_bands(a);
    QClipboard* clip = QGuiApplication::clipboard();

    // A marker text: with no curve shown, copying has to leave the clipboard as it was.
    clip->setText("kept");
    dlg_.btn_all_off->click();
    dlg_.btn_copy->click();
    EXPECT_EQ(clip->text(), "kept");

    dlg_.btn_all_on->click();
    box(dlg_, bl::VALENCE_BAND)->setChecked(false);
    dlg_.btn_copy->click();
    // Columns follow the drawing order and numbers have six significant digits, so 1234567 becomes
    // 1.23457e+06. The region covers nodes 1 and 2, which leaves nan in the first row, and its
    // column holds just the first of the two levels, 0.05. The density of 1e22 per m³ appears as
    // 1e+16.
    EXPECT_EQ(clip->text().toStdString(),
              "x\tConduction band\tFermi energy\tElectron levels\tElectron density (cm⁻³)\t"
              "Electric field (V/cm)\n"
              "0\t1.23457e+06\t0.25\tnan\t1e+16\t-100000\n"
              "10\t0.5\t0.25\t0.05\t2e+16\t0\n"
              "20\tnan\t0.25\t0.05\t3e+16\t100000\n");
    // Shown again, a curve takes its drawing place, not the end.
    box(dlg_, bl::VALENCE_BAND)->setChecked(true);
    for (std::string_view off : {bl::CONDUCTION_BAND, bl::FERMI_ENERGY, bl::ELECTRIC_FIELD})
        box(dlg_, off)->setChecked(false);
    box(dlg_, "Electron levels")->setChecked(false);
    dlg_.btn_copy->click();
    EXPECT_EQ(clip->text().toStdString(),
              "x\tValence band\tElectron density (cm⁻³)\n"
              "0\t-1\t1e+16\n"
              "10\t-0.000123\t2e+16\n"
              "20\t0\t3e+16\n");
}

TEST_F(BandDiagram, FullScaleCoversAllDataAndForgetsTheViews) {
    dlg_.plot_bands(full_args());
    draw();
    dlg_.toolbar->push_current();
    dlg_.axE->set_xlim(5, 6);
    dlg_.toolbar->push_current();
    box(dlg_, bl::HOLE_DENSITY)->setChecked(false);
    // Two stored views and a narrowed depth range are in place by now, so that the button has
    // something to discard and to widen.
    dlg_.btn_fullscale->click();
    EXPECT_TRUE(dlg_.toolbar->history().empty());
    EXPECT_FALSE(dlg_.toolbar->back_action()->isEnabled());
    draw();
    const auto [x0, x1] = dlg_.axE->get_xlim();
    EXPECT_NEAR(x0, -0.6, 1e-9);  // 2 % of the depth span
    EXPECT_NEAR(x1, 30.6, 1e-9);
    // The density range covers the hidden hole density (1e2 per cm³) too.
    EXPECT_LT(dlg_.axD->get_ylim().first, 0.0);
    EXPECT_TRUE(dlg_.axD->autoscale_y());
    // A field of both signs had fixed limits of ±2.1e5 after plot_bands, so full scale must have
    // returned this axis to automatic ranging.
    EXPECT_TRUE(dlg_.axF->autoscale_y());
}

TEST_F(BandDiagram, BadValuesDrawWhatIsFinite) {
    const struct {
        const char* name;
        std::vector<double> x, values;
    } cases[] = {
        {"NaN and infinities", {0, 1, 2, 3}, {kNaN, kInf, -kInf, 1.0}},
        {"zeros on a log axis", {0, 1, 2, 3}, {0.0, 0.0, -1.0, 0.0}},
        {"empty arrays", {}, {}},
        {"a single node", {5.0}, {1e22}},
    };
    dlg_.chk_log_density->setChecked(true);
    dlg_.chk_symlog_field->setChecked(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlotBandsArgs a;
        a.x_nm = arr(c.x);
        // The same values go in under each of these keys, so the bands, the field and the
        // densities all meet them.
        for (const char* key : {"Ec_eV", "Ev_eV", "Ei_eV", "Efield_Vpcm", "n_m3", "p_m3"})
            a.arrays[key] = arr(c.values);
        a.levels["Ef_eV"] = 0.0;
        dlg_.plot_bands(a);
        dlg_.btn_all_on->click();
        dlg_.btn_fullscale->click();
        draw();
        dlg_.btn_copy->click();
        // Only an infinity fails this test: NaN marks a gap, while infinite values must not reach
        // a graph.
        for (const LineItem& i : dlg_._line_items)
            for (auto it = i.line->graph()->data()->constBegin();
                 it != i.line->graph()->data()->constEnd(); ++it)
                EXPECT_TRUE(std::isnan(it->value) || std::isfinite(it->value));
        const auto [lo, hi] = dlg_.axD->get_ylim();
        // A log axis cannot hold zero or less, so the range must stay positive and finite even
        // when no density is positive or the arrays are empty.
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi) && lo > 0.0);
    }
}

}  // namespace
}  // namespace laminode
