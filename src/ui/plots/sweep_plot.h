// The plot of a parameter sweep: one figure of merit against the swept value, and its export
// as a PNG image at the resolution of the sweep window's saves.
#pragma once

#include <QSize>
#include <QString>
#include <optional>
#include <string>

#include "common/value_map.h"
#include "ui/plots/plot_canvas.h"

class QWidget;

namespace laminode {

// The sweep figure is 7.0 x 4.4 inches; its PNG is written at 130 dots per inch.
inline constexpr double SWEEP_FIGURE_WIDTH_IN = 7.0;
inline constexpr double SWEEP_FIGURE_HEIGHT_IN = 4.4;
inline constexpr int SWEEP_PNG_DPI = 130;

struct PlotResultOptions {
    std::string device;  // put in front of the title when not empty
    bool logx = false;   // logarithmic x axis
    // Only views of figures of merit this program does not produce would use it.
    bool decompose = false;
    std::optional<std::string> fom;  // absent: default_fom of the result
};

// Draws the figure of merit of every row of a sweep result against the row's "value" on
// `ax`, with axis labels, title, grid and a legend placed where it covers the fewest points
// that the user can drag elsewhere. It does not clear the axes first. KeyError for a result
// without "rows" or a row without "value".
void plot_result(PlotAxes& ax, const ValueMap& result, const PlotResultOptions& options = {});

// Logical pixel size of the sweep figure on the screen of `widget`.
QSize sweep_figure_size(const QWidget& widget);

// Writes the plot as it is laid out on screen to a PNG image at SWEEP_PNG_DPI, so that a plot
// of sweep_figure_size gives 910 x 572 pixels. OSError naming the path when it fails.
void save_plot_png(PlotCanvas& plot, const QString& path);

}  // namespace laminode
