#include "ui/plots/band_diagram_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <exception>

#include "analyses/band_diagram_rules.h"
#include "analyses/schrodinger_channels.h"
#include "app/crash_handler.h"
#include "app/crash_handler_qt.h"
#include "app/feature_flags.h"
#include "common/errors.h"

namespace laminode {
namespace {

namespace bl = band_labels;

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::shared_ptr<const DoubleArray> array_of(const ValueMap& out, std::string_view key) {
    const Value* v = out.find(key);
    if (!v || v->is_none()) return nullptr;
    return v->array_ptr();
}

std::vector<double> copy_of(const std::shared_ptr<const DoubleArray>& a) { return *a; }

std::vector<double> scaled(const DoubleArray& a, double factor) {
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] * factor;
    return out;
}

void check_length(const std::shared_ptr<const DoubleArray>& a, std::size_t n, const char* name) {
    if (a && a->size() != n)
        throw ValueError(std::string(name) + " has " + std::to_string(a->size()) + " values for " +
                         std::to_string(n) + " depths");
}

}  // namespace

PlotBandsArgs plot_bands_args(const ValueMap& out) {
    PlotBandsArgs a;
    a.x_nm = array_of(out, "x_nm");
    a.Ec_eV = array_of(out, "Ec_eV");
    a.Ev_eV = array_of(out, "Ev_eV");
    a.Ei_eV = array_of(out, "Ei_eV");
    a.Ef_eV = 0.0;
    a.Fn_eV = array_of(out, "Fn_eV");
    a.Fp_eV = array_of(out, "Fp_eV");
    a.Efield_Vpcm = array_of(out, "Efield_Vpcm");
    a.n_m3 = array_of(out, "n_m3");
    a.p_m3 = array_of(out, "p_m3");
    if (const Value* v = out.find("schrodinger"); v && v->is_record())
        a.schrodinger = v->record_as<SchrodingerRegionResult>();
    return a;
}

PlotDialog::PlotDialog(QWidget* parent) : PersistentGeometryMixin<QDialog>(parent) {
    geometry_settings_key = QStringLiteral("plot_geometry");
    setWindowTitle("Band Diagram");
    if (!restore_persistent_geometry()) resize(1200, 750);

    canvas = new PlotCanvas(this);
    axE = &canvas->add_subplot();
    axD = &canvas->twinx(*axE);
    axF = &canvas->twinx(*axE);
    canvas->subplots_adjust({.left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1});
    axF->set_spine_offset_points(70.0);
    axF->set_spine_visible(true);

    toolbar = new NavToolbar(*canvas, this);

    chk_schr_levels = new QCheckBox("Show quantised levels");
    chk_schr_levels->setChecked(true);
    btn_copy = new QPushButton("Copy data");
    btn_all_on = new QPushButton("Show all");
    btn_all_off = new QPushButton("Hide all");
    chk_log_density =
        new QCheckBox(ENABLE_PHOTOCATHODE() ? "Log scale: carriers / G" : "Log scale: carriers");
    chk_log_density->setChecked(false);
    chk_symlog_field = new QCheckBox("Symlog scale: E-field");
    chk_symlog_field->setChecked(false);
    chk_show_legend = new QCheckBox("Show legend");
    chk_show_legend->setChecked(true);
    btn_fullscale = new QPushButton("Full scale");

    connect(chk_schr_levels, &QCheckBox::stateChanged, this, [this] { _replot_if_possible(); });
    connect(btn_copy, &QPushButton::clicked, this, [this] { copy_plot_data(); });
    connect(btn_all_on, &QPushButton::clicked, this, [this] { _set_all_lines(true); });
    connect(btn_all_off, &QPushButton::clicked, this, [this] { _set_all_lines(false); });
    connect(chk_log_density, &QCheckBox::stateChanged, this, [this] { _replot_if_possible(); });
    connect(chk_symlog_field, &QCheckBox::stateChanged, this, [this] { _replot_if_possible(); });
    connect(chk_show_legend, &QCheckBox::toggled, this, [this] { _rebuild_legend(); });
    connect(btn_fullscale, &QPushButton::clicked, this, [this] { fullscale_plot(); });

    lines_container = new QWidget;
    lines_layout = new QVBoxLayout(lines_container);
    lines_layout->setContentsMargins(4, 4, 4, 4);
    lines_layout->setSpacing(2);
    lines_layout->addStretch(1);
    scroll_lines = new QScrollArea;
    scroll_lines->setWidgetResizable(true);
    scroll_lines->setWidget(lines_container);
    scroll_lines->setMinimumWidth(260);

    auto* left = new QVBoxLayout;
    left->addWidget(toolbar);
    left->addWidget(canvas);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Lines"));
    auto* all_row = new QHBoxLayout;
    all_row->addWidget(btn_all_on);
    all_row->addWidget(btn_all_off);
    right->addLayout(all_row);
    right->addWidget(chk_schr_levels);
    right->addWidget(chk_log_density);
    right->addWidget(chk_symlog_field);
    right->addWidget(chk_show_legend);
    right->addWidget(btn_fullscale);
    right->addWidget(scroll_lines);
    right->addWidget(btn_copy);
    auto* main = new QHBoxLayout;
    main->addLayout(left, 1);
    main->addLayout(right, 0);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(main);

    _ylabel_density = "Carrier density (cm⁻³)";
    _ylabel_field = "Electric field (V/cm)";
}

PlotDialog::~PlotDialog() {
    // The drag handler refers to the canvas's connections; it goes before the canvas does.
    _drag_leg.reset();
}

void PlotDialog::_replot_if_possible() {
    if (!_last_plot_kwargs) return;
    try {
        const PlotBandsArgs args = *_last_plot_kwargs;
        plot_bands(args);
    } catch (const std::exception& e) {
        // The window keeps what the interrupted plot left; the log keeps why.
        setup_logging().log(LogLevel::WARNING, "Band diagram replot failed: " + describe(e));
    }
}

void PlotDialog::plot_bands(const PlotBandsArgs& a) {
    _last_plot_kwargs = a;
    if (!a.x_nm) throw ValueError("plot_bands needs the depths x_nm");
    const std::size_t n = a.x_nm->size();
    check_length(a.Ec_eV, n, "Ec_eV");
    check_length(a.Ev_eV, n, "Ev_eV");
    check_length(a.Ei_eV, n, "Ei_eV");
    check_length(a.Fn_eV, n, "Fn_eV");
    check_length(a.Fp_eV, n, "Fp_eV");
    check_length(a.dark_Ec_eV, n, "dark_Ec_eV");
    check_length(a.dark_Ev_eV, n, "dark_Ev_eV");
    check_length(a.dark_Ei_eV, n, "dark_Ei_eV");
    check_length(a.Efield_Vpcm, n, "Efield_Vpcm");
    check_length(a.n_m3, n, "n_m3");
    check_length(a.p_m3, n, "p_m3");
    check_length(a.G_cm3ps, n, "G_cm3ps");

    axE->clear();
    axD->clear();
    axF->clear();

    const bool has_density = a.n_m3 || a.p_m3 || a.G_cm3ps;
    const bool has_field = bool(a.Efield_Vpcm);
    chk_log_density->setEnabled(has_density);
    chk_log_density->setVisible(has_density);
    const bool log_density = has_density && chk_log_density->isChecked();
    chk_symlog_field->setEnabled(has_field);
    chk_symlog_field->setVisible(has_field);

    _line_items.clear();
    draw_energy_lines(a);
    axE->set_xlabel("Depth (nm)");
    axE->set_ylabel("Energy (eV)");
    if (has_density) draw_density_lines(a, log_density);
    if (has_field) draw_field_lines(a);
    if (chk_schr_levels->isChecked() && a.schrodinger) {
        try {
            draw_level_overlay(a);
        } catch (const std::exception&) {
            // A broken bound-state result costs only the levels not yet drawn.
        }
    }
    axE->grid(true);
    _rebuild_line_selector();
    _refresh_visibility_dependent_ui();
    canvas->draw();
}

void PlotDialog::draw_energy_lines(const PlotBandsArgs& a) {
    const std::vector<double>& x = *a.x_nm;
    auto draw = [&](const std::shared_ptr<const DoubleArray>& y, std::string_view label,
                    LineStyle style) {
        if (!y) return;
        PlotLine& line = axE->plot(x, copy_of(y), style);
        _register_line(line, qtext(label), "energy");
    };
    const QColor blue = plot_color("blue"), red = plot_color("red");
    draw(a.Ec_eV, bl::CONDUCTION_BAND, {.color = blue});
    draw(a.Ev_eV, bl::VALENCE_BAND, {.color = red});
    const QColor grey = plot_color("#7f7f7f");
    draw(a.Ei_eV, bl::INTRINSIC_LEVEL, {.color = grey, .dash = LineDash::DASHED});
    if (a.Ef_eV && !a.Fn_eV && !a.Fp_eV) {
        PlotLine& line = axE->axhline(*a.Ef_eV, {.color = plot_color("black")});
        _register_line(line, qtext(bl::FERMI_ENERGY), "energy");
    }
    draw(a.Fn_eV, bl::QUASI_FN, {.color = plot_color("purple"), .dash = LineDash::DASHED});
    draw(a.Fp_eV, bl::QUASI_FP, {.color = plot_color("green"), .dash = LineDash::DASHED});
    draw(a.dark_Ec_eV, bl::CB_DARK,
         {.color = blue, .width_pt = 1.4, .dash = LineDash::DOTTED, .alpha = 0.9});
    draw(a.dark_Ev_eV, bl::VB_DARK,
         {.color = red, .width_pt = 1.4, .dash = LineDash::DOTTED, .alpha = 0.9});
    draw(a.dark_Ei_eV, bl::INTRINSIC_DARK,
         {.color = grey, .width_pt = 1.2, .dash = LineDash::DOTTED});
    if (a.dark_Ef_eV) {
        PlotLine& line = axE->axhline(*a.dark_Ef_eV, {.width_pt = 1.2, .dash = LineDash::DOTTED});
        _register_line(line, qtext(bl::FERMI_DARK), "energy");
    }
}

void PlotDialog::draw_density_lines(const PlotBandsArgs& a, bool log_density) {
    const std::vector<double>& x = *a.x_nm;
    // The arrays arrive per m³ and are drawn per cm³.
    if (a.n_m3) {
        PlotLine& line = axD->plot(x, scaled(*a.n_m3, 1e-6),
                                   {.color = plot_color("blue"), .dash = LineDash::DASHED});
        _register_line(line, qtext(bl::ELECTRON_DENSITY), "density");
    }
    if (a.p_m3) {
        PlotLine& line = axD->plot(x, scaled(*a.p_m3, 1e-6),
                                   {.color = plot_color("red"), .dash = LineDash::DASHED});
        _register_line(line, qtext(bl::HOLE_DENSITY), "density");
    }
    if (a.G_cm3ps) {
        std::vector<double> g = *a.G_cm3ps;
        // Raised to 1e-60 on either scale; NaN stays NaN.
        for (double& v : g) v = v < 1e-60 ? 1e-60 : v;
        PlotLine& line = axD->plot(x, std::move(g), {.dash = LineDash::DOTTED});
        _register_line(line, qtext(bl::GENERATION), "density");
    }
    _ylabel_density = a.G_cm3ps ? "Carriers / Generation" : "Carrier density (cm⁻³)";
    axD->set_ylabel(_ylabel_density);
    axD->set_yscale(log_density ? Scale{ScaleKind::LOG} : Scale{});
    _apply_density_axis_ticks();
}

void PlotDialog::draw_field_lines(const PlotBandsArgs& a) {
    const std::vector<double>& x = *a.x_nm;
    // Orange keeps the field apart from the blue band edge and electron density.
    PlotLine& line = axF->plot(x, copy_of(a.Efield_Vpcm), {.color = plot_color("#ff7f0e")});
    _register_line(line, qtext(bl::ELECTRIC_FIELD), "field");
    axF->axhline(0.0, {.color = plot_color("0.5"), .width_pt = 0.8, .dash = LineDash::DOTTED});
    axF->set_ylabel("Electric field (V/cm)");
    const bool symlog = chk_symlog_field->isChecked();
    axF->set_yscale(symlog ? Scale{ScaleKind::SYMLOG, 100.0} : Scale{});
    axF->set_major_locator(TickLocator::automatic());
    axF->set_tick_label_function(
        [](double v, int pos) { return QString::fromStdString(_sci_compact(v, pos)); });
    if (!symlog)
        if (const auto lim = symmetric_field_limits(*a.Efield_Vpcm))
            axF->set_ylim(lim->first, lim->second);
}

void PlotDialog::draw_level_overlay(const PlotBandsArgs& a) {
    const auto& x = *a.x_nm;
    const std::int64_t i0 = a.schrodinger->i0, i1 = a.schrodinger->i1;
    if (!(0 <= i0 && i0 < i1 && i1 < std::int64_t(x.size()))) return;
    const double x0 = x[std::size_t(i0)], x1 = x[std::size_t(i1)];
    ValueMap out;
    out.set("x_nm", Value(a.x_nm));
    out.set("Ec_eV", a.Ec_eV ? Value(a.Ec_eV) : Value());
    out.set("Ev_eV", a.Ev_eV ? Value(a.Ev_eV) : Value());
    out.set("schrodinger", Value(std::shared_ptr<const ValueRecord>(a.schrodinger)));
    for (const auto& [key, channel] : _iter_schrodinger_channels(a.schrodinger.get())) {
        const DoubleArray levels = _sch_channel_abs_levels(key, channel, out);
        if (levels.empty()) continue;
        const QColor color = plot_color(_sch_channel_color(key));
        const QString label = QString::fromStdString(_sch_channel_label(key, channel));
        PlotLine* primary = nullptr;
        std::vector<PlotLine*> siblings;
        for (double level : levels) {
            PlotLine& seg = axE->plot(
                {x0, x1}, {level, level},
                {.color = color, .width_pt = 1.0, .dash = LineDash::DASHED, .alpha = 0.9});
            if (!primary)
                primary = &seg;
            else
                siblings.push_back(&seg);
        }
        _register_line(*primary, label + qtext(bl::LEVELS_SUFFIX), "energy", siblings);
    }
}

void PlotDialog::copy_plot_data() {
    std::vector<CopyColumn> columns;
    for (PlotAxes* ax : {axE, axD, axF}) {
        if (!ax) continue;
        for (PlotLine* line : ax->lines()) {
            if (!line->visible() || !is_public_label(line->label())) continue;
            columns.push_back({line->label().toStdString(), line->xdata(), line->ydata(),
                               line->spans_axes_width()});
        }
    }
    if (columns.empty() || !_last_plot_kwargs || !_last_plot_kwargs->x_nm) return;
    const std::string text = plot_data_table(*_last_plot_kwargs->x_nm, columns);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace laminode
