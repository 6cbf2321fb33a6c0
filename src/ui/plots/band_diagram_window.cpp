/*
 * Draws one solution on three axes that share the depth and keeps the picture in step with its
 * check boxes. plot_bands stores its arguments, clears the axes, draws and registers the curves,
 * then rebuilds the selector, the right-hand axes and the legend from that registry. Scale and
 * level options go back through _replot_if_possible and redraw from the stored arguments, while
 * per-curve boxes just change visibility. Lines are held by address, so the registry and selector
 * have to be rebuilt after each clearing of the axes.
 */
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
#include "solver/output_keys.h"

namespace laminode {
namespace {

namespace bl = band_labels;

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

LineDash line_dash(CurveDash dash) {
    switch (dash) {
        case CurveDash::DASHED:
            return LineDash::DASHED;
        case CurveDash::DOTTED:
            return LineDash::DOTTED;
        // SOLID leaves the switch and shares the final return, which also answers a value outside
        // the enum.
        case CurveDash::SOLID:
            break;
    }
    return LineDash::SOLID;
}

LineStyle line_style(const CurveLook& look) {
    LineStyle style{.dash = line_dash(look.dash), .alpha = look.alpha};
    // An empty colour or a width of zero or less means "not specified" and keeps the default of
    // LineStyle.
    if (!look.color.empty()) style.color = plot_color(look.color);
    if (look.width_pt > 0.0) style.width_pt = look.width_pt;
    return style;
}

}  // namespace

PlotDialog::PlotDialog(QWidget* parent) : PersistentGeometryMixin<QDialog>(parent) {
    geometry_settings_key = QStringLiteral("plot_geometry");
    setWindowTitle("Band Diagram");
    // The fixed size applies only when no earlier geometry could be restored.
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
    // The boxes get their first state before the signals are connected below, so building the
    // window starts no replot.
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
    // This stretch has to stay the last item: the selector inserts its boxes before it and stops
    // clearing when it alone is left.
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
        // A copy, because plot_bands assigns its argument to _last_plot_kwargs; a reference into
        // that member would have it read from the object it is overwriting.
        const PlotBandsArgs args = *_last_plot_kwargs;
        plot_bands(args);
    } catch (const std::exception& e) {
        // The window keeps what the interrupted plot left; the log keeps why.
        setup_logging().log(LogLevel::WARNING, "Band diagram replot failed: " + describe(e));
    }
}

void PlotDialog::plot_bands(const PlotBandsArgs& a) {
    _last_plot_kwargs = a;
    // The curves are computed before anything is cleared, so arguments that make this call throw
    // leave the old picture standing.
    std::vector<DrawnCurve> curves = band_diagram_curves(a);

    keep_legend_place();
    axE->clear();
    axD->clear();
    axF->clear();

    bool has_density = false, has_field = false;
    // The flags follow the curves that are really drawn. Hiding a scale box does not change its
    // check mark, so a log choice survives a plot without densities and applies again when they
    // return.
    for (const DrawnCurve& c : curves) {
        has_density = has_density || c.curve->axis == BandAxis::DENSITY;
        has_field = has_field || c.curve->axis == BandAxis::FIELD;
    }
    chk_log_density->setEnabled(has_density);
    chk_log_density->setVisible(has_density);
    chk_symlog_field->setEnabled(has_field);
    chk_symlog_field->setVisible(has_field);

    // Clearing the axes ended the old lines, so their entries go before draw_curve registers new
    // ones.
    _line_items.clear();
    for (DrawnCurve& c : curves) draw_curve(std::move(c), *a.x_nm);
    axE->set_xlabel("Depth (nm)");
    axE->set_ylabel("Energy (eV)");
    // Scales are set once the curves are on the axes and before the refresh at the end, which
    // picks ticks and density limits by the current scale.
    if (has_density) set_up_density_axis(a, chk_log_density->isChecked());
    if (has_field) set_up_field_axis(a);
    if (chk_schr_levels->isChecked() && a.schrodinger) {
        try {
            draw_level_overlay(a);
        } catch (const std::exception&) {
            // A broken bound-state result costs only the levels not yet drawn.
        }
    }
    axE->grid(true);
    // The selector comes after the level overlay, so each channel of levels gets its box too. The
    // refresh then reads the visibility that registration gave the lines.
    _rebuild_line_selector();
    _refresh_visibility_dependent_ui();
    canvas->draw();
}

void PlotDialog::draw_curve(DrawnCurve&& c, const std::vector<double>& x) {
    PlotAxes* axes = c.curve->axis == BandAxis::DENSITY ? axD
                     : c.curve->axis == BandAxis::FIELD ? axF
                                                        : axE;
    const LineStyle style = line_style(c.curve->look);
    // A curve with a level is a constant and becomes a horizontal line across the axes; any other
    // is plotted over depth and gives up its y data. The style and label are read through c.curve,
    // which the move leaves alone.
    PlotLine& line =
        c.level ? axes->axhline(*c.level, style) : axes->plot(x, std::move(c.y), style);
    std::vector<PlotLine*> siblings;
    if (c.curve->axis == BandAxis::FIELD) {
        // The zero of the field, shown with the field only: alone it reads as a Fermi level.
        siblings.push_back(&axF->axhline(
            0.0, {.color = plot_color("0.5"), .width_pt = 0.8, .dash = LineDash::DOTTED}));
    }
    _register_line(line, qtext(c.curve->label), c.curve->axis, siblings);
}

void PlotDialog::set_up_density_axis(const PlotBandsArgs& a, bool log_density) {
    // The presence of the G_cm3ps array decides the label. It is kept in a member because the
    // refresh blanks the axis label when no density curve is visible and needs the text to put it
    // back.
    _ylabel_density =
        a.array(out_key::G_cm3ps) ? "Carriers / Generation" : "Carrier density (cm⁻³)";
    axD->set_ylabel(_ylabel_density);
    axD->set_yscale(log_density ? Scale{ScaleKind::LOG} : Scale{});
    _apply_density_axis_ticks();
}

void PlotDialog::set_up_field_axis(const PlotBandsArgs& a) {
    axF->set_ylabel(_ylabel_field);
    const bool symlog = chk_symlog_field->isChecked();
    // The scale is set before the ticks, as apply_field_ticks chooses its locators by asking the
    // axis for its scale.
    axF->set_yscale(symlog ? Scale{ScaleKind::SYMLOG, 100.0} : Scale{});
    apply_field_ticks();
    // Only the linear scale gets the symmetric limits. The array is dereferenced without a test,
    // so this function may be called only when a field curve was drawn.
    if (!symlog)
        if (const auto lim = symmetric_field_limits(*a.array(out_key::Efield_Vpcm)))
            axF->set_ylim(lim->first, lim->second);
}

void PlotDialog::apply_field_ticks() {
    if (axF->yscale().kind == ScaleKind::SYMLOG) {
        // Zero and the decades on both sides, each labelled with its own value.
        axF->set_major_locator(TickLocator::log());
        axF->set_minor_locator(TickLocator::log({2, 3, 4, 5, 6, 7, 8, 9}));
    } else {
        axF->set_major_locator(TickLocator::automatic());
    }
    // Set for both scales, so field labels have the same compact form either way.
    axF->set_tick_label_function(
        [](double v, int pos) { return QString::fromStdString(_sci_compact(v, pos)); });
}

// Draws the levels of each channel as dashed segments over the depth range of the bound-state
// solution, not over the full width. Each channel becomes one registered item on the energy axis.
void PlotDialog::draw_level_overlay(const PlotBandsArgs& a) {
    const auto& x = *a.x_nm;
    const std::int64_t i0 = a.schrodinger->i0, i1 = a.schrodinger->i1;
    // i1 is itself used as an index, so it must be below the size: with 100 depth points, 10 to 99
    // is drawn and 10 to 100 is not. An empty or reversed range draws nothing.
    if (!(0 <= i0 && i0 < i1 && i1 < std::int64_t(x.size()))) return;
    const double x0 = x[std::size_t(i0)], x1 = x[std::size_t(i1)];
    ValueMap out;
    out.set(out_key::x_nm, Value(a.x_nm));
    for (std::string_view key : {out_key::Ec_eV, out_key::Ev_eV}) {
        const auto it = a.arrays.find(key);
        // A missing or null band edge is passed on as a null value under its key, so the key is
        // present in either case.
        out.set(key, it != a.arrays.end() && it->second ? Value(it->second) : Value());
    }
    out.set(out_key::schrodinger, Value(std::shared_ptr<const ValueRecord>(a.schrodinger)));
    for (const auto& [key, channel] : _iter_schrodinger_channels(a.schrodinger.get())) {
        const DoubleArray levels = _sch_channel_abs_levels(key, channel, out);
        if (levels.empty()) continue;
        const QColor color = plot_color(_sch_channel_color(key));
        const QString label = QString::fromStdString(_sch_channel_label(key, channel));
        PlotLine* primary = nullptr;
        std::vector<PlotLine*> siblings;
        // The first level becomes the primary line and the others its siblings: three levels give
        // one check box, one primary and two siblings. The test for empty levels above guarantees
        // that primary is set when it is dereferenced.
        for (double level : levels) {
            PlotLine& seg = axE->plot(
                {x0, x1}, {level, level},
                {.color = color, .width_pt = 1.0, .dash = LineDash::DASHED, .alpha = 0.9});
            if (!primary)
                primary = &seg;
            else
                siblings.push_back(&seg);
        }
        _register_line(*primary, label + qtext(bl::LEVELS_SUFFIX), BandAxis::ENERGY, siblings);
    }
}

void PlotDialog::copy_plot_data() {
    std::vector<CopyColumn> columns;
    for (PlotAxes* ax : {axE, axD, axF}) {
        if (!ax) continue;
        for (PlotLine* line : ax->lines()) {
            // Takes visible lines with a public label, axis by axis: energy, density, field.
            // Registration labels just the primary line, so the siblings of a level group get no
            // label there.
            if (!line->visible() || !is_public_label(line->label())) continue;
            columns.push_back({line->label().toStdString(), line->xdata(), line->ydata(),
                               line->spans_axes_width()});
        }
    }
    // With nothing to copy the clipboard keeps its content instead of being emptied.
    if (columns.empty() || !_last_plot_kwargs || !_last_plot_kwargs->x_nm) return;
    const std::string text = plot_data_table(*_last_plot_kwargs->x_nm, columns);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace laminode
