/*
 * Builds the C-V plot window and draws one sweep into it, capacitance or 1/C² on the left axis and
 * charge on its twin to the right. The check boxes do not edit the drawn curves: a change runs
 * plot_cv again on the sweep kept in _last, which clears both axes and rebuilds lines, labels and
 * legend.
 */
#include "ui/plots/cv_plot_window.h"

#include <QVBoxLayout>

#include "analyses/cv_plot_rules.h"
#include "app/crash_handler_qt.h"

namespace laminode {
namespace {

namespace cl = cv_plot_labels;

// The length goes along because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

CVPlotDialog::CVPlotDialog(QWidget* parent) : PersistentGeometryMixin<QDialog>(parent) {
    setWindowTitle("CV Plot");
    // Every sweep makes a new window; a closed one is not reused.
    setAttribute(Qt::WA_DeleteOnClose);
    restore_geometry_or_resize(*this, "cv_plot_geometry", QSize(900, 650));

    // Made without a parent; the layout below hands it to the dialog when it is added.
    canvas = new PlotCanvas;
    axC = &canvas->add_subplot();
    axQ = &canvas->twinx(*axC);
    canvas->subplots_adjust({.left = 0.1, .right = 0.84, .top = 0.92, .bottom = 0.12});
    toolbar = new NavToolbar(*canvas, this);

    // Both boxes get their first state before connect, so setting it triggers no redraw.
    chk_invC2 = new QCheckBox("Plot 1/C² vs V");
    chk_invC2->setChecked(false);
    connect(chk_invC2, &QCheckBox::stateChanged, this,
            reporting_errors([this] { _replot_if_possible(); }));
    chk_showQ = new QCheckBox("Top electrode free charge Q(V)");
    chk_showQ->setChecked(true);
    connect(chk_showQ, &QCheckBox::stateChanged, this,
            reporting_errors([this] { _replot_if_possible(); }));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(chk_invC2);
    layout->addWidget(chk_showQ);
    layout->addWidget(canvas);
}

CVPlotDialog::~CVPlotDialog() {
    // The drag handler refers to the canvas's connections; it goes before the canvas does.
    _drag_leg.reset();
}

void CVPlotDialog::_replot_if_possible() {
    if (!_last) return;
    // plot_cv assigns _last first, so it gets a copy rather than a reference into _last itself.
    const PlotCvArgs args = *_last;
    plot_cv(args);
}

void CVPlotDialog::plot_cv(const PlotCvArgs& args) {
    _last = args;
    const std::vector<double>& V = args.V;

    axC->clear();
    axQ->clear();
    canvas->subplots_adjust({.left = 0.11, .right = 0.84, .top = 0.92, .bottom = 0.12});
    axC->set_xlabel(qtext(cl::VOLTAGE_AXIS));
    axQ->set_spine_visible(true);

    std::vector<PlotLine*> handles;
    if (chk_invC2->isChecked()) {
        handles.push_back(&axC->plot(V, _inv_c2_curve(args.C_Fpcm2), {.label = qtext(cl::INV_C2)}));
        axC->set_ylabel(qtext(cl::INV_C2_AXIS));
    } else {
        handles.push_back(&axC->plot(V, args.C_Fpcm2, {.label = qtext(cl::CAPACITANCE)}));
        axC->set_ylabel(qtext(cl::CAPACITANCE_AXIS));
    }

    // Without charge data the box has no effect, and the legend gets no charge entry, since
    // handles holds only drawn lines.
    if (chk_showQ->isChecked() && args.Qtop_Cpcm2) {
        handles.push_back(&axQ->plot(V, *args.Qtop_Cpcm2,
                                     {.dash = LineDash::DASHED, .label = qtext(cl::CHARGE)}));
        axQ->set_ylabel(qtext(cl::CHARGE_AXIS));
    } else {
        // The right spine stays, without ticks or label.
        axQ->set_major_locator(TickLocator::fixed({}));
        axQ->set_minor_locator(TickLocator::none());
    }

    if (args.title && !args.title->empty()) axC->set_title(QString::fromStdString(*args.title));

    QStringList labels;
    for (const PlotLine* line : handles) labels << line->label();
    auto legend = add_legend(*axC, handles, labels, {.loc = LegendLoc::BEST});
    // clear() detached the previous legend, so each redraw needs a new drag handler.
    _drag_leg = std::make_unique<DraggableLegend>(*canvas, legend);
    canvas->draw_idle();
}

}  // namespace laminode
