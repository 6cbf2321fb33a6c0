// Legends of the plot layer: a legend built from chosen lines with given texts, placed at a
// named location of its axes ("best" avoids the curves) or with its upper-left corner at an
// anchor point in figure fraction, and DraggableLegend, which moves a legend with the mouse.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/plots/plot_canvas.h"

namespace laminode {

enum class LegendLoc {
    BEST,
    UPPER_RIGHT,
    UPPER_LEFT,
    LOWER_LEFT,
    LOWER_RIGHT,
    RIGHT,
    CENTER_LEFT,
    CENTER_RIGHT,
    LOWER_CENTER,
    UPPER_CENTER,
    CENTER,
};

struct LegendOptions {
    LegendLoc loc = LegendLoc::BEST;
    double fontsize_pt = 10.0;
    bool frameon = true;
    double framealpha = 0.8;     // opacity of the frame's white face
    double borderpad = 0.4;      // frame to entries, in font sizes
    double labelspacing = 0.5;   // between entries, in font sizes
    double borderaxespad = 0.5;  // axes edge to frame, in font sizes
    // "best" is chosen at the first layout on screen only: the legend keeps the location it
    // chose there, however the curves change.
    bool keeps_first_place = false;
};

// A box in display pixels (origin at the lower-left corner of the canvas).
struct DisplayBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // left, bottom, right, top
};

class DraggableLegend;

class PlotLegend : public std::enable_shared_from_this<PlotLegend> {
  public:
    ~PlotLegend();
    PlotLegend(const PlotLegend&) = delete;
    PlotLegend& operator=(const PlotLegend&) = delete;

    PlotAxes& axes() const { return axes_; }
    PlotCanvas& canvas() const { return axes_.canvas(); }
    // The lines listed, in order, and their texts.
    const std::vector<PlotLine*>& lines() const { return lines_; }
    QStringList texts() const;
    const LegendOptions& options() const { return options_; }

    LegendLoc loc() const { return loc_; }
    void set_loc(LegendLoc loc) { loc_ = loc; }
    // Where "best" put the legend at the last layout (the location itself otherwise).
    LegendLoc placed_loc() const { return placed_; }
    // The point, in figure fraction, at which an "upper left" legend puts its upper-left
    // corner; absent: the upper-left corner of the axes.
    const std::optional<QPointF>& anchor() const { return anchor_; }
    void set_anchor(const QPointF& figure_fraction) { anchor_ = figure_fraction; }

    // The frame as laid out at the last draw, in display pixels.
    DisplayBox bbox() const;
    // Whether the event's pointer lies inside the frame (false without a position).
    bool contains(const CanvasMouseEvent& event) const;
    // Lets the user drag the legend with the left button; the press is the legend's alone,
    // so a pan or zoom of the toolbar does not start with it.
    void set_draggable(bool draggable);
    bool attached() const { return legend_ != nullptr; }

    QCPLegend* qcp_legend() const { return legend_; }
    // Drops a line that is being removed.
    void forget_line(PlotLine* line);
    // Called by the layout of its axes: puts the frame where loc and anchor say.
    void place();
    // Takes the legend off its axes; later calls do nothing.
    void detach();

  private:
    friend std::shared_ptr<PlotLegend> add_legend(PlotAxes&, const std::vector<PlotLine*>&,
                                                  const QStringList&, const LegendOptions&);
    PlotLegend(PlotAxes& axes, LegendOptions options);
    QPointF top_left_for(LegendLoc loc, const QSizeF& size) const;
    // The shown curves of the plot area as pixel polylines, one point per pixel they pass.
    std::vector<std::vector<QPointF>> shown_paths() const;

    PlotAxes& axes_;
    LegendOptions options_;
    QCPLegend* legend_ = nullptr;
    std::vector<PlotLine*> lines_;
    LegendLoc loc_;
    LegendLoc placed_;
    std::optional<QPointF> anchor_;
    std::unique_ptr<DraggableLegend> dragger_;
};

// Replaces the legend of `axes` by one listing `lines` with `labels` (one each, in order).
// The lines may belong to any axes of the same plot area.
std::shared_ptr<PlotLegend> add_legend(PlotAxes& axes, const std::vector<PlotLine*>& lines,
                                       const QStringList& labels,
                                       const LegendOptions& options = {});

struct DragOptions {
    bool left_button_only = false;
    // Keeps presses inside the legend, and the drag that follows, from other handlers.
    bool exclusive = false;
};

// Moves one legend with the mouse: a press inside the legend records the pointer's offset
// from the legend's upper-left corner, each motion puts that corner at the pointer less the
// offset (as an anchor in figure fraction) and asks for an idle redraw, a release ends the
// drag. The legend stays where its location puts it until the first drag. Any button starts
// a drag, and the toolbar may handle the same press. The object's three canvas connections
// end with it; a legend that has gone away is left alone.
class DraggableLegend {
  public:
    DraggableLegend(PlotCanvas& canvas, const std::shared_ptr<PlotLegend>& legend,
                    DragOptions options = {});
    ~DraggableLegend();
    DraggableLegend(const DraggableLegend&) = delete;
    DraggableLegend& operator=(const DraggableLegend&) = delete;

    bool on_press(const CanvasMouseEvent& event);
    bool on_motion(const CanvasMouseEvent& event);
    bool on_release(const CanvasMouseEvent& event);

    // (dx, dy) in display pixels from the legend's upper-left corner to the pointer at the
    // press; absent while no drag is under way.
    const std::optional<std::pair<double, double>>& press() const { return _press; }
    std::shared_ptr<PlotLegend> legend() const { return legend_.lock(); }

    int cid_press = 0;
    int cid_release = 0;
    int cid_motion = 0;

  private:
    QPointer<PlotCanvas> canvas_;
    std::weak_ptr<PlotLegend> legend_;
    DragOptions options_;
    std::optional<std::pair<double, double>> _press;
};

}  // namespace laminode
