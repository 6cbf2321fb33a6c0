/*
 * Draws a sweep result as one labelled line and gives the figure its screen size and PNG export.
 * plot_result copies the rows into x and y vectors, hands them to the axes, then sets scales,
 * titles and legend. The spec found for the figure of merit decides its label, unit and y scale.
 */
#include "ui/plots/sweep_plot.h"

#include <QWidget>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "ui/plots/plot_legend.h"

namespace laminode {
namespace {

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A sweep label as an axis shows it: units in the windows' notation (cm⁻³, not cm^-3), and
// a capital first letter when the label begins the axis title.
std::string axis_text(std::string text, bool begins_title) {
    for (const auto& [plain, shown] :
         {std::pair<std::string_view, std::string_view>{"cm^-3", "cm⁻³"}, {"cm^-2", "cm⁻²"}}) {
        // The search resumes behind the inserted text. Sizes are bytes: the 5 of "cm^-3" become 7
        // in UTF-8, so the step uses shown.size().
        for (std::size_t at = text.find(plain); at != std::string::npos;
             at = text.find(plain, at + shown.size()))
            text.replace(at, plain.size(), shown);
    }
    if (begins_title && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

void plot_result(PlotAxes& ax, const ValueMap& result, const PlotResultOptions& options) {
    const MapList& rows = result.at("rows").as_maps();
    // default_fom runs even when options.fom is set, because value_or evaluates its argument
    // first.
    const std::string fom = options.fom.value_or(default_fom(result));
    const std::string& param = result.get_string("param");
    const std::string& label = result.get_string("label");
    // The layer keys are read only for a parameter that is not global, so a global sweep can do
    // without them.
    const std::string xlabel = is_global_param(param)
                                   ? axis_text(label, true)
                                   : "Layer " + std::to_string(result.get_int("layer_index")) +
                                         " (" + result.get_string("layer_material") + ") " +
                                         axis_text(label, false);
    const std::string prefix = options.device.empty() ? "" : options.device + ": ";

    // A key without a spec still plots: the key itself is the label, without a unit, and the y
    // scale is left alone.
    const FomSpec* spec = find_fom_spec(fom);
    const std::string fom_label = spec ? std::string(spec->label) : fom;
    const std::string unit = spec ? std::string(spec->unit) : "";
    const bool log_y = spec && spec->scale == "log";

    std::vector<double> xs, ys;
    for (const ValueMap& row : rows) {
        xs.push_back(row.get_double("value"));
        // A missing figure of merit becomes NaN, which keeps xs and ys equally long and later
        // points at their own x.
        const Value* v = row.find(fom);
        ys.push_back(v ? v->as_double() : std::numeric_limits<double>::quiet_NaN());
    }

    // Points an axis cannot show (infinities, values <= 0 on a log axis) are gaps.
    PlotLine& line = ax.plot(
        std::move(xs), std::move(ys),
        {.color = QColor(qtext(BLUE)), .marker = Marker::CIRCLE, .label = qtext(fom_label)});
    if (log_y) ax.set_yscale({ScaleKind::LOG});
    if (options.logx) ax.set_xscale({ScaleKind::LOG});

    const std::string ylabel = unit.empty() ? fom_label : fom_label + " (" + unit + ")";
    ax.set_xlabel(qtext(xlabel));
    ax.set_ylabel(qtext(ylabel));
    ax.set_title(qtext(prefix + fom_label + " vs " + param));
    ax.grid(true, true, 0.3);

    auto legend = add_legend(ax, {&line}, {line.label()},
                             {.loc = LegendLoc::BEST, .fontsize_pt = 8.0, .framealpha = 0.85});
    legend->set_draggable(true);
}

// At 96 logical dots per inch this gives 672 x 422, as 4.4 * 96 = 422.4 is rounded.
QSize sweep_figure_size(const QWidget& widget) {
    return QSize(qRound(SWEEP_FIGURE_WIDTH_IN * widget.logicalDpiX()),
                 qRound(SWEEP_FIGURE_HEIGHT_IN * widget.logicalDpiY()));
}

void save_plot_png(PlotCanvas& plot, const QString& path) { plot.save_png(path, SWEEP_PNG_DPI); }

}  // namespace laminode
