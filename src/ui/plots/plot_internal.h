// What the parts of the plot layer share behind its public headers: the plot area that
// keeps fractional margins, the axis styling and the tick generation for a scale.
#pragma once

#include <qcustomplot.h>

#include "ui/plots/plot_canvas.h"

namespace laminode {

// A plot area whose margins follow the figure fractions of its canvas (or are fitted to its
// labels in tight layout), placed at every layout pass so that resizing and exporting keep
// them.
class FigureAxisRect : public QCPAxisRect {
  public:
    FigureAxisRect(PlotCanvas* canvas, int row, int nrows)
        : QCPAxisRect(canvas, true), canvas_(canvas), row_(row), nrows_(nrows) {
        setMinimumSize(1, 1);
    }

    void update(UpdatePhase phase) override {
        if (phase == upLayout) {
            if (const auto& m = canvas_->figure_margins()) setMargins(fraction_margins(*m));
            canvas_->_lay_out_axes(*this);
        }
        QCPAxisRect::update(phase);
    }

  private:
    QMargins fraction_margins(const FigureMargins& m) const {
        const QRect view = mParentPlot->viewport();
        const double w = view.width(), h = view.height();
        const double total = m.top - m.bottom;
        const double panel = total / (nrows_ + m.hspace * (nrows_ - 1));
        const double top_frac = m.top - row_ * panel * (1.0 + m.hspace);
        const double bottom_frac = top_frac - panel;
        const double left = view.x() + m.left * w, right = view.x() + m.right * w;
        const double top = view.y() + (1.0 - top_frac) * h;
        const double bottom = view.y() + (1.0 - bottom_frac) * h;
        const QRect outer = outerRect();
        return QMargins(qRound(left - outer.x()), qRound(top - outer.y()),
                        qRound(outer.x() + outer.width() - right),
                        qRound(outer.y() + outer.height() - bottom));
    }

    PlotCanvas* canvas_;
    int row_, nrows_;
};

// The look shared by every axis: black spine and outward ticks sized in points, 10 pt
// labels, no grid.
void style_axis(QCPAxis* axis, const PlotCanvas& canvas);
// The top and right edges of a plot area: a frame line without ticks or labels.
void style_frame_axis(QCPAxis* axis, const PlotCanvas& canvas);
// Installs the scale, the locators and the label function (default labels when empty).
void apply_ticker(QCPAxis* axis, const Scale& scale, const TickLocator& major,
                  const TickLocator& minor, const TickLabelFn& fn);
// Room along a horizontal axis for its tick labels, in characters: labels that would not fit
// side by side make the axis take fewer ticks.
void set_tick_label_room(QCPAxis* axis, int characters);
// The locators a scale starts with: round steps (linear) or powers of ten, and no minor ticks
// (linear), 2..9 times the powers (log) or the powers (symmetric log).
TickLocator default_major(const Scale& scale);
TickLocator default_minor(const Scale& scale);

}  // namespace laminode
