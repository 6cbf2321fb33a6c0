#include "ui/plots/band_diagram_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/crash_handler_qt.h"
#include "app/window_state_qt.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "ui/plots/band_diagram_rules.h"
#include "ui/plots/band_outputs.h"
#include "ui/plots/plot_test_support.h"

namespace laminode {
namespace {

namespace bl = band_labels;

std::shared_ptr<const DoubleArray> arr(std::vector<double> v) {
    return std::make_shared<const DoubleArray>(std::move(v));
}

SchrodingerChannelResult channel(const char* key, const char* label, std::vector<double> levels) {
    SchrodingerChannelResult c;
    c.key = key;
    c.label = label;
    c.E_levels_abs_eV = std::move(levels);
    return c;
}

std::shared_ptr<SchrodingerRegionResult> region(std::int64_t i0, std::int64_t i1) {
    auto r = std::make_shared<SchrodingerRegionResult>();
    r->i0 = i0;
    r->i1 = i1;
    return r;
}

// Four depths, every argument given.
PlotBandsArgs full_args() {
    PlotBandsArgs a;
    a.x_nm = arr({0, 10, 20, 30});
    a.Ec_eV = arr({1.0, 0.8, 0.6, 0.5});
    a.Ev_eV = arr({-0.4, -0.6, -0.8, -0.9});
    a.Ei_eV = arr({0.3, 0.1, -0.1, -0.2});
    a.Ef_eV = 0.0;
    a.Fn_eV = arr({0.01, 0.0, 0.0, 0.0});
    a.Fp_eV = arr({-0.01, 0.0, 0.0, 0.0});
    a.dark_Ec_eV = arr({1.1, 0.9, 0.7, 0.6});
    a.dark_Ev_eV = arr({-0.3, -0.5, -0.7, -0.8});
    a.dark_Ei_eV = arr({0.4, 0.2, 0.0, -0.1});
    a.dark_Ef_eV = 0.02;
    a.Efield_Vpcm = arr({-2e5, -1e5, 0.0, 1e5});
    a.n_m3 = arr({1e22, 1e23, 1e24, 1e24});
    a.p_m3 = arr({1e10, 1e9, 1e8, 1e8});
    a.G_cm3ps = arr({0.0, 1e20, 2e20, kNaN});
    auto r = region(1, 3);
    r->channels.emplace_back("light_hole", channel("light_hole", "Light hole", {-0.7}));
    r->channels.emplace_back("electron", channel("electron", "Electron", {0.55, 0.6, 0.7}));
    r->channels.emplace_back("heavy_hole", channel("heavy_hole", "Heavy hole", {}));
    a.schrodinger = r;
    return a;
}

PlotBandsArgs minimal_args() {
    PlotBandsArgs a;
    a.x_nm = arr({0, 10, 20, 30});
    a.Ec_eV = arr({1.0, 0.8, 0.6, 0.5});
    a.Ev_eV = arr({-0.4, -0.6, -0.8, -0.9});
    return a;
}

QStringList registry_labels(const PlotDialog& d) {
    QStringList out;
    for (const LineItem& item : d._line_items) out << item.label;
    return out;
}

QStringList box_texts(const PlotDialog& d) {
    QStringList out;
    for (QCheckBox* box : d._line_checkboxes) out << box->text();
    return out;
}

const LineItem* item(const PlotDialog& d, std::string_view label) {
    for (const LineItem& i : d._line_items)
        if (i.label == QString::fromUtf8(label.data(), qsizetype(label.size()))) return &i;
    return nullptr;
}

QCheckBox* box(const PlotDialog& d, std::string_view label) {
    for (QCheckBox* b : d._line_checkboxes)
        if (b->text() == QString::fromUtf8(label.data(), qsizetype(label.size()))) return b;
    return nullptr;
}

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

class BandDiagram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::plot_test_app(); }
    BandDiagram() {
        app_settings()->remove("plot_geometry");
        dlg_.resize(1200, 750);
        dlg_.canvas->resize(880, 680);
    }
    void draw() {
        dlg_.canvas->replot();
        QCoreApplication::processEvents();
    }
    PlotDialog dlg_;
};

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
    d.chk_log_density->setChecked(true);
    d.chk_symlog_field->setChecked(true);
    d.chk_schr_levels->setChecked(false);
    d.btn_copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(d._line_items.empty());
}

TEST_F(BandDiagram, GeometryRestoredFromTheSettingsStore) {
    {
        PlotDialog d;
        d.show();
        d.resize(900, 600);
        d.move(40, 50);
        d.close();
    }
    PlotDialog again;
    EXPECT_EQ(again.size(), QSize(900, 600));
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
        const char* axis;
        QColor color;
        Qt::PenStyle style;
        double width_pt;
    } styles[] = {
        {bl::CONDUCTION_BAND, "energy", QColor("blue"), Qt::SolidLine, 1.5},
        {bl::VALENCE_BAND, "energy", QColor("red"), Qt::SolidLine, 1.5},
        {bl::QUASI_FN, "energy", QColor("purple"), Qt::CustomDashLine, 1.5},
        {bl::QUASI_FP, "energy", QColor("green"), Qt::CustomDashLine, 1.5},
        {bl::CB_DARK, "energy", QColor("blue"), Qt::CustomDashLine, 1.4},
        {bl::ELECTRON_DENSITY, "density", QColor("blue"), Qt::CustomDashLine, 1.5},
        {bl::HOLE_DENSITY, "density", QColor("red"), Qt::CustomDashLine, 1.5},
        {"Electron levels", "energy", QColor("#1f77b4"), Qt::CustomDashLine, 1.0},
        {"Light hole levels", "energy", QColor("#c97b00"), Qt::CustomDashLine, 1.0},
    };
    const double px = dlg_.canvas->points_to_pixels(1.0);
    for (const auto& s : styles) {
        SCOPED_TRACE(std::string(s.label));
        const LineItem* i = item(dlg_, s.label);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->axis, s.axis);
        const QPen pen = i->line->pen();
        EXPECT_EQ(pen.color().rgb(), s.color.rgb());
        EXPECT_EQ(pen.style(), s.style);
        EXPECT_NEAR(pen.widthF(), s.width_pt * px, 1e-9);
        EXPECT_EQ(i->line->label(), i->label);
    }
    EXPECT_NEAR(item(dlg_, bl::CB_DARK)->line->pen().color().alphaF(), 0.9, 0.01);
    // Densities per cm³; the generation rate raised to 1e-60 (NaN stays a gap).
    EXPECT_EQ(item(dlg_, bl::ELECTRON_DENSITY)->line->ydata()[0], 1e16);
    EXPECT_EQ(item(dlg_, bl::GENERATION)->line->ydata()[0], 1e-60);
    EXPECT_TRUE(std::isnan(item(dlg_, bl::GENERATION)->line->ydata()[3]));
    EXPECT_EQ(dlg_._ylabel_density, "Carriers / Generation");
    // Three electron levels: one entry whose siblings are the other two segments, each
    // spanning the region's first and last node depths.
    const LineItem* e = item(dlg_, "Electron levels");
    ASSERT_EQ(e->extra_lines.size(), 2u);
    for (PlotLine* seg : PlotDialog::_item_lines(*e)) {
        EXPECT_EQ(seg->xdata(), (std::vector<double>{10.0, 30.0}));
        EXPECT_FALSE(is_public_label(seg->label()) && seg != e->line);
    }
    EXPECT_EQ(e->extra_lines[1]->ydata(), (std::vector<double>{0.7, 0.7}));
    // The field's zero line is drawn but not registered.
    ASSERT_EQ(dlg_.axF->lines().size(), 2u);
    EXPECT_TRUE(dlg_.axF->lines()[1]->spans_axes_width());
    EXPECT_FALSE(is_public_label(dlg_.axF->lines()[1]->label()));
    EXPECT_TRUE(dlg_.chk_log_density->isEnabled());
    EXPECT_TRUE(dlg_.chk_symlog_field->isEnabled());
}

TEST_F(BandDiagram, OnlyTheBandEdgesGiven) {
    dlg_.plot_bands(full_args());
    dlg_.plot_bands(minimal_args());
    EXPECT_EQ(registry_labels(dlg_), (QStringList{"Conduction band", "Valence band"}));
    EXPECT_EQ(box_texts(dlg_), registry_labels(dlg_));
    EXPECT_TRUE(dlg_.axD->lines().empty());
    EXPECT_TRUE(dlg_.axF->lines().empty());
    EXPECT_FALSE(dlg_.chk_log_density->isEnabled());
    EXPECT_TRUE(dlg_.chk_log_density->isHidden());
    EXPECT_FALSE(dlg_.chk_symlog_field->isEnabled());
    EXPECT_TRUE(dlg_.chk_symlog_field->isHidden());
    EXPECT_EQ(dlg_.lines_layout->count(), 3);  // two boxes above the stretch
    EXPECT_EQ(dlg_.axE->xlabel(), "Depth (nm)");
    EXPECT_EQ(dlg_.axE->ylabel(), "Energy (eV)");
    draw();
    ASSERT_TRUE(dlg_.axE->legend());
    EXPECT_EQ(dlg_.axE->legend()->texts(), (QStringList{"Conduction band", "Valence band"}));

    // The Fermi energy line: black, across the axes, hidden until switched on.
    PlotBandsArgs a = minimal_args();
    a.Ef_eV = 0.0;
    dlg_.plot_bands(a);
    const LineItem* ef = item(dlg_, bl::FERMI_ENERGY);
    ASSERT_NE(ef, nullptr);
    EXPECT_TRUE(ef->line->spans_axes_width());
    EXPECT_EQ(ef->line->ydata(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(ef->line->pen().color(), QColor("black"));
    EXPECT_FALSE(ef->line->visible());
    EXPECT_FALSE(box(dlg_, bl::FERMI_ENERGY)->isChecked());
}

TEST_F(BandDiagram, DefaultVisibilityAndCheckBoxes) {
    dlg_.plot_bands(full_args());
    for (const LineItem& i : dlg_._line_items) {
        SCOPED_TRACE(i.label.toStdString());
        EXPECT_EQ(i.line->visible(), initial_line_visibility(i.label.toStdString(), false));
        for (PlotLine* s : i.extra_lines) EXPECT_EQ(s->visible(), i.line->visible());
    }
    // The flag is off in this process: the diagnostic lines get no box.
    EXPECT_EQ(box(dlg_, bl::FERMI_DARK), nullptr);
    EXPECT_EQ(box(dlg_, bl::INTRINSIC_DARK), nullptr);
    EXPECT_EQ(dlg_._line_checkboxes.size(), dlg_._line_items.size() - 2);
    for (std::string_view hidden : {bl::ELECTRIC_FIELD, bl::INTRINSIC_LEVEL})
        EXPECT_FALSE(box(dlg_, hidden)->isChecked());
    EXPECT_TRUE(box(dlg_, "Electron levels")->isChecked());
}

// The flag is read once per process, so each state runs in a fresh one.
class DiagnosticFlag : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // 0 when the diagnostic lines behave as the flag says; prints what differs.
    static int check(bool flag_on) {
        setenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", flag_on ? "yes" : "0", 1);
        testing::plot_test_app();
        PlotDialog d;
        d.plot_bands(full_args());
        int failures = 0;
        auto expect = [&](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        for (std::string_view label : {bl::FERMI_DARK, bl::INTRINSIC_DARK}) {
            const LineItem* i = item(d, label);
            expect(i && i->diagnostic, "registered as diagnostic");
            expect(i && !i->line->visible(), "hidden at registration");
            QCheckBox* b = box(d, label);
            expect((b != nullptr) == flag_on, "a box exactly when the flag is on");
            if (b) expect(!b->isChecked(), "its box unchecked");
        }
        d._set_all_lines(true);
        for (std::string_view label : {bl::FERMI_DARK, bl::INTRINSIC_DARK})
            expect(item(d, label)->line->visible() == flag_on, "Show all shows it only when on");
        d._set_all_lines(false);
        expect(!item(d, bl::FERMI_DARK)->line->visible(), "Hide all hides it");
        return failures;
    }
};

TEST_F(DiagnosticFlag, OnGivesCheckBoxes) {
    EXPECT_EXIT(std::exit(check(true)), ::testing::ExitedWithCode(0), "");
}

TEST_F(DiagnosticFlag, OffKeepsThemHidden) {
    EXPECT_EXIT(std::exit(check(false)), ::testing::ExitedWithCode(0), "");
}

TEST_F(BandDiagram, RightHandAxesAndMarginsFollowTheShownLines) {
    const struct {
        const char* name;
        std::vector<std::string_view> shown;  // after Hide all
        double right;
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
        EXPECT_NEAR(area.right(), c.right, 2.0 / dlg_.canvas->width());
        EXPECT_NEAR(area.left(), 0.08, 2.0 / dlg_.canvas->width());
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
        EXPECT_EQ(bool(dlg_.axE->legend()), c.legend);
        EXPECT_EQ(bool(dlg_._drag_leg), c.legend);
        if (c.legend) EXPECT_EQ(dlg_.axE->legend()->texts().size(), qsizetype(c.shown.size()));
    }
}

TEST_F(BandDiagram, DensityAxisRangesToTheShownLines) {
    PlotBandsArgs a = minimal_args();
    a.n_m3 = arr({1e16, 1e20, 1e24, 1e24});  // 1e10 .. 1e18 per cm³
    a.p_m3 = arr({0.0, 1e6, 1e8, kNaN});     // 0 .. 100 per cm³
    dlg_.chk_log_density->setChecked(true);
    dlg_.plot_bands(a);
    EXPECT_EQ(dlg_.axD->yscale().kind, ScaleKind::LOG);
    EXPECT_NEAR(dlg_.axD->get_ylim().first, 1e-1, 1e-13);
    EXPECT_NEAR(dlg_.axD->get_ylim().second, 1e19, 1e6);
    box(dlg_, bl::HOLE_DENSITY)->setChecked(false);
    EXPECT_EQ(dlg_.axD->get_ylim(), (std::pair{1e9, 1e19}));
    draw();
    // Major ticks on powers of ten, minor ones at 2..9 times them.
    for (const auto& [v, label] : dlg_.axD->y_ticks())
        EXPECT_NEAR(std::log10(v), std::round(std::log10(v)), 1e-12);
    EXPECT_EQ(dlg_.axD->minor_locator().subs,
              (std::vector<double>{0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));
    // All density lines hidden: the range stays.
    box(dlg_, bl::ELECTRON_DENSITY)->setChecked(false);
    EXPECT_EQ(dlg_.axD->get_ylim(), (std::pair{1e9, 1e19}));

    dlg_.chk_log_density->setChecked(false);  // replots on a linear axis
    EXPECT_EQ(dlg_.axD->yscale().kind, ScaleKind::LINEAR);
    EXPECT_NEAR(dlg_.axD->get_ylim().first, -0.05 * 1e18, 1e3);
    EXPECT_NEAR(dlg_.axD->get_ylim().second, 1.05e18, 1e3);
    EXPECT_TRUE(box(dlg_, bl::HOLE_DENSITY)->isChecked());  // defaults again after a replot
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
        a.Efield_Vpcm = arr(c.field);
        dlg_.chk_symlog_field->blockSignals(true);
        dlg_.chk_symlog_field->setChecked(c.symlog);
        dlg_.chk_symlog_field->blockSignals(false);
        dlg_.plot_bands(a);
        const Scale scale = dlg_.axF->yscale();
        EXPECT_EQ(scale.kind, c.symlog ? ScaleKind::SYMLOG : ScaleKind::LINEAR);
        if (c.symlog) EXPECT_EQ(scale.linthresh, 100.0);
        EXPECT_EQ(dlg_.axF->autoscale_y(), !c.limits);
        if (c.limits) EXPECT_EQ(dlg_.axF->get_ylim(), *c.limits);
        EXPECT_TRUE(dlg_.axF->has_tick_label_function());
        EXPECT_EQ(dlg_.axF->major_locator().kind, TickLocator::Kind::AUTO);
        // The field line keeps the values as given, on either scale.
        const LineItem* f = item(dlg_, bl::ELECTRIC_FIELD);
        EXPECT_EQ(f->line->ydata().size(), c.field.size());
        EXPECT_EQ(std::isnan(f->line->ydata()[0]), std::isnan(c.field[0]));
        if (!std::isnan(c.field[0])) EXPECT_EQ(f->line->ydata()[0], c.field[0]);
    }
    // Shown, the field axis labels its ticks in the compact form.
    box(dlg_, bl::ELECTRIC_FIELD)->setChecked(true);
    draw();
    const auto ticks = dlg_.axF->y_ticks();
    ASSERT_FALSE(ticks.empty());
    for (const auto& [v, label] : ticks) EXPECT_EQ(label.toStdString(), _sci_compact(v, 0));
}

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
    dlg_.chk_schr_levels->setChecked(false);
    dlg_.plot_bands(a);
    EXPECT_EQ(item(dlg_, "Electron levels"), nullptr);
    dlg_.chk_schr_levels->setChecked(true);  // replots with the levels
    ASSERT_NE(item(dlg_, "Electron levels"), nullptr);
    // One box hides and shows every segment of the group.
    QCheckBox* levels = box(dlg_, "Electron levels");
    levels->setChecked(false);
    for (PlotLine* seg : PlotDialog::_item_lines(*item(dlg_, "Electron levels")))
        EXPECT_FALSE(seg->visible());
    levels->setChecked(true);
    for (PlotLine* seg : PlotDialog::_item_lines(*item(dlg_, "Electron levels")))
        EXPECT_TRUE(seg->visible());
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
    for (const LineItem& i : dlg_._line_items)
        for (PlotLine* l : PlotDialog::_item_lines(i)) EXPECT_FALSE(l->visible());
    EXPECT_FALSE(dlg_.axE->legend());
    EXPECT_FALSE(dlg_._drag_leg);

    dlg_.btn_all_on->click();
    EXPECT_EQ(toggles, 0);
    for (const LineItem& i : dlg_._line_items)
        EXPECT_EQ(i.line->visible(), !i.diagnostic) << i.label.toStdString();
    for (QCheckBox* b : dlg_._line_checkboxes) EXPECT_TRUE(b->isChecked());

    // A single box: its lines, the legend and the axes follow at once.
    box(dlg_, bl::ELECTRIC_FIELD)->setChecked(false);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(item(dlg_, bl::ELECTRIC_FIELD)->line->visible());
    EXPECT_FALSE(dlg_.axE->legend()->texts().contains("Electric field (V/cm)"));
    EXPECT_FALSE(dlg_.axF->spine_visible());

    // A replot brings every line back to its default, boxes included.
    dlg_.chk_symlog_field->setChecked(true);
    EXPECT_FALSE(box(dlg_, bl::ELECTRIC_FIELD)->isChecked());
    EXPECT_TRUE(box(dlg_, bl::CONDUCTION_BAND)->isChecked());
    EXPECT_EQ(dlg_.lines_layout->count(), int(dlg_._line_checkboxes.size()) + 1);
}

TEST_F(BandDiagram, MainWindowResetOfTheLogBoxCausesNoReplot) {
    dlg_.chk_log_density->setChecked(true);
    dlg_.plot_bands(full_args());
    box(dlg_, bl::CONDUCTION_BAND)->setChecked(false);
    dlg_.chk_log_density->blockSignals(true);
    dlg_.chk_log_density->setChecked(false);
    dlg_.chk_log_density->blockSignals(false);
    EXPECT_FALSE(item(dlg_, bl::CONDUCTION_BAND)->line->visible());
    EXPECT_EQ(dlg_.axD->yscale().kind, ScaleKind::LOG);
}

TEST_F(BandDiagram, LegendListsTheShownLinesAndDragsWithTheMouse) {
    dlg_.plot_bands(full_args());
    draw();
    auto legend = dlg_.axE->legend();
    ASSERT_TRUE(legend);
    EXPECT_EQ(legend->loc(), LegendLoc::UPPER_LEFT);
    EXPECT_EQ(legend->options().fontsize_pt, 8.0);
    EXPECT_EQ(legend->options().labelspacing, 0.3);
    EXPECT_EQ(legend->texts(),
              (QStringList{"Conduction band", "Valence band", "Quasi Fn", "Quasi Fp", "CB (dark)",
                           "VB (dark)", q(bl::ELECTRON_DENSITY), q(bl::HOLE_DENSITY),
                           q(bl::GENERATION), "Electron levels", "Light hole levels"}));
    // Drag it by its middle to the lower right of the plot area.
    const DisplayBox b = legend->bbox();
    const QPointF grab = dlg_.canvas->display_to_widget({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    const QPointF drop = grab + QPointF(300, 250);
    testing::drag_mouse(*dlg_.canvas, grab, drop);
    draw();
    EXPECT_NEAR(legend->bbox().x0, b.x0 + 300, 1.5);
    EXPECT_NEAR(legend->bbox().y1, b.y1 - 250, 1.5);
    EXPECT_FALSE(dlg_._drag_leg->press());
    // Any change of the shown lines builds a new legend in the upper-left corner.
    box(dlg_, bl::HOLE_DENSITY)->setChecked(false);
    draw();
    EXPECT_NEAR(dlg_.axE->legend()->bbox().x0, b.x0, 1.5);
    EXPECT_NE(dlg_.axE->legend(), legend);
    // "Show legend" off: no legend and no drag handler; on again: one for the lines shown.
    dlg_.chk_show_legend->setChecked(false);
    EXPECT_FALSE(dlg_.axE->legend());
    EXPECT_FALSE(dlg_._drag_leg);
    dlg_.chk_show_legend->setChecked(true);
    EXPECT_FALSE(dlg_.axE->legend()->texts().contains(q(bl::HOLE_DENSITY)));
}

TEST_F(BandDiagram, CopyDataPutsTheShownCurvesOnTheClipboard) {
    PlotBandsArgs a;
    a.x_nm = arr({0, 10, 20});
    a.Ec_eV = arr({1234567.0, 0.5, kNaN});
    a.Ev_eV = arr({-1.0, -0.000123, 0.0});
    a.Ef_eV = 0.25;
    a.n_m3 = arr({1e22, 2e22, 3e22});
    a.Efield_Vpcm = arr({-1e5, 0.0, 1e5});
    auto r = region(1, 2);
    r->channels.emplace_back("electron", channel("electron", "Electron", {0.05, 0.1}));
    a.schrodinger = r;
    dlg_.plot_bands(a);
    QClipboard* clip = QGuiApplication::clipboard();

    clip->setText("kept");
    dlg_.btn_all_off->click();
    dlg_.btn_copy->click();
    EXPECT_EQ(clip->text(), "kept");

    dlg_.btn_all_on->click();
    box(dlg_, bl::VALENCE_BAND)->setChecked(false);
    dlg_.btn_copy->click();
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
    EXPECT_TRUE(dlg_.axF->autoscale_y());
}

TEST_F(BandDiagram, AReplotErrorIsLoggedAsAWarning) {
    PlotBandsArgs bad = minimal_args();
    bad.Ev_eV = arr({-0.4, -0.6});
    EXPECT_THROW(dlg_.plot_bands(bad), ValueError);
    ASSERT_TRUE(dlg_._last_plot_kwargs);      // remembered before anything could fail
    dlg_.chk_symlog_field->setChecked(true);  // replots, fails, and goes on
    std::ifstream in(log_file_path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[WARNING] laminode: Band diagram replot failed: ValueError: "
                              "Ev_eV has 2 values for 4 depths"),
              std::string::npos);
    EXPECT_THROW(dlg_.plot_bands(PlotBandsArgs{}), ValueError);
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
        for (auto* field : {&a.Ec_eV, &a.Ev_eV, &a.Ei_eV, &a.Efield_Vpcm, &a.n_m3, &a.p_m3})
            *field = arr(c.values);
        a.Ef_eV = 0.0;
        dlg_.plot_bands(a);
        dlg_.btn_all_on->click();
        dlg_.btn_fullscale->click();
        draw();
        dlg_.btn_copy->click();
        for (const LineItem& i : dlg_._line_items)
            for (auto it = i.line->graph()->data()->constBegin();
                 it != i.line->graph()->data()->constEnd(); ++it)
                EXPECT_TRUE(std::isnan(it->value) || std::isfinite(it->value));
        const auto [lo, hi] = dlg_.axD->get_ylim();
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi) && lo > 0.0);
    }
}

TEST_F(BandDiagram, RealTwoDegAndSchottkyOutputs) {
    const ValueMap& two_deg = testing::two_deg_output();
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
    EXPECT_EQ(levels->extra_lines.size() + 1, e->E_levels_abs_eV.size());
    const DoubleArray& x = two_deg.get_array("x_nm");
    EXPECT_EQ(levels->line->xdata(),
              (std::vector<double>{x[std::size_t(sch->i0)], x[std::size_t(sch->i1)]}));
    // The ground state lies in the triangular well, a little above its bottom.
    const double well_bottom =
        *std::min_element(e->band_profile_eV_region.begin(), e->band_profile_eV_region.end());
    EXPECT_GT(e->E_levels_abs_eV[0], well_bottom);
    EXPECT_LT(e->E_levels_abs_eV[0], well_bottom + 0.2);
    dlg_.btn_all_on->click();
    dlg_.btn_copy->click();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text.count('\n'), qsizetype(x.size()) + 1);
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

}  // namespace
}  // namespace laminode
