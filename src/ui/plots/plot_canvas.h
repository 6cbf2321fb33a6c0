// The plot layer over QCustomPlot: a figure canvas whose plot areas keep their margins as
// fractions of the figure on every resize, axes with up to two right-hand twins sharing the
// depth axis, linear / log / symmetric-log scales, tick locators and tick-label functions,
// line handles, horizontal lines, fills, coalesced redraws and PNG export at a given dpi.
// Every plot window draws through these names; the legend is in plot_legend.h and the
// navigation toolbar in nav_toolbar.h.
//
// Coordinates: "display" points are canvas pixels with the origin at the lower-left corner
// and y growing upward; "figure fraction" runs from 0 to 1 over the canvas; lengths given in
// points (1/72 inch) are turned into pixels at the canvas's logical dpi.
#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <QPointF>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/plot_scale.h"

namespace laminode {

class PlotAxes;
class PlotCanvas;
class PlotLegend;
class FigureAxisRect;

// A colour from its usual spellings: names ("blue", "purple"), "#rrggbb" and grey levels
// written as a number from "0" (black) to "1" (white), such as "0.5". Invalid for others.
QColor plot_color(std::string_view spec);

// The ten colours that lines without a colour of their own take in turn, per axes.
const std::vector<QColor>& default_color_cycle();

enum class LineDash { SOLID, DASHED, DOTTED, DASH_DOT };
enum class Marker { NONE, CIRCLE };

struct LineStyle {
    std::optional<QColor> color;     // absent: the next colour of the axes' cycle
    std::optional<double> width_pt;  // absent: 1.5 pt
    LineDash dash = LineDash::SOLID;
    double alpha = 1.0;
    Marker marker = Marker::NONE;
    double marker_size_pt = 6.0;
    // Empty, or starting with "_": an internal line that no legend and no copy lists.
    QString label;
};

struct FillStyle {
    QColor color = Qt::gray;
    double alpha = 1.0;
    double outline_width_pt = 0.0;  // 0: no outline
};

// True for a label that legends and data copies show (non-empty, not starting with "_").
bool is_public_label(const QString& label);

// One drawn line. It keeps the values it was given; what the axis shows is derived from them
// for the axis's scale at every scale change (gaps where the scale cannot show a value).
class PlotLine {
  public:
    enum class Kind { DATA, HORIZONTAL };

    PlotAxes& axes() const { return axes_; }
    Kind kind() const { return kind_; }
    // A horizontal line across the whole width of its axes; its x data is {0, 1} in
    // fractions of the axes width, its y data the level twice.
    bool spans_axes_width() const { return kind_ == Kind::HORIZONTAL; }

    const QString& label() const { return label_; }
    void set_label(const QString& label);
    bool visible() const;
    void set_visible(bool visible);
    const std::vector<double>& xdata() const { return x_; }
    const std::vector<double>& ydata() const { return y_; }
    void set_data(std::vector<double> x, std::vector<double> y);
    QPen pen() const;
    QCPGraph* graph() const { return graph_; }

  private:
    friend class PlotAxes;
    friend class PlotCanvas;
    PlotLine(PlotAxes& axes, Kind kind, QCPGraph* graph);
    void push_to_graph();

    PlotAxes& axes_;
    Kind kind_;
    QCPGraph* graph_;
    QString label_;
    std::vector<double> x_, y_;
};

// A shaded area between a constant level and a curve.
class PlotFill {
  public:
    bool visible() const;
    void set_visible(bool visible);
    const std::vector<double>& xdata() const { return x_; }
    const std::vector<double>& ydata() const { return y_; }
    double level() const { return level_; }
    QCPGraph* curve_graph() const { return curve_; }

  private:
    friend class PlotAxes;
    PlotFill(PlotAxes& axes, QCPGraph* curve, QCPGraph* base)
        : axes_(axes), curve_(curve), base_(base) {}
    void push_to_graph();

    PlotAxes& axes_;
    QCPGraph* curve_;
    QCPGraph* base_;
    double level_ = 0.0;
    std::vector<double> x_, y_;
};

// Where ticks go. AUTO: evenly stepped round values; LOG: the powers of ten times each of
// `subs` (1 alone: the powers of ten); FIXED: exactly `values` (none for an empty list);
// NONE: no ticks.
struct TickLocator {
    enum class Kind { AUTO, LOG, FIXED, NONE };
    Kind kind = Kind::AUTO;
    std::vector<double> subs{1.0};
    std::vector<double> values;

    static TickLocator automatic() { return {}; }
    static TickLocator log(std::vector<double> subs = {1.0}) {
        return {Kind::LOG, std::move(subs), {}};
    }
    static TickLocator fixed(std::vector<double> values) {
        return {Kind::FIXED, {}, std::move(values)};
    }
    static TickLocator none() { return {Kind::NONE, {}, {}}; }
};

// Label of a tick from its value and its position among the ticks shown.
using TickLabelFn = std::function<QString(double value, int pos)>;

// Which of the y axis's tick marks and tick labels show, on the axis's own side.
struct TickParams {
    bool major_ticks = true;
    bool major_labels = true;
    bool minor_ticks = true;
};

// A set of axes: a y axis (on the left, or on the right for a twin) over the depth (x) axis
// that it shares with its twins. Lines, fills, labels, scale, limits and ticks of the y axis;
// the x axis is reached through any axes of the group and kept by the host.
class PlotAxes {
  public:
    ~PlotAxes();
    PlotAxes(const PlotAxes&) = delete;
    PlotAxes& operator=(const PlotAxes&) = delete;

    PlotCanvas& canvas() const { return canvas_; }
    bool is_twin() const { return host_ != this; }
    PlotAxes& host() const { return *host_; }
    QCPAxis* x_axis() const;
    QCPAxis* y_axis() const { return y_axis_; }
    QCPAxisRect* axis_rect() const;

    // Draws y over x (equal lengths; a NaN leaves a gap).
    PlotLine& plot(std::vector<double> x, std::vector<double> y, const LineStyle& style = {});
    // A horizontal line at `y` across the whole width of the axes.
    PlotLine& axhline(double y, const LineStyle& style = {});
    // Shades between the constant `level` and the curve y(x).
    PlotFill& fill_between(std::vector<double> x, double level, std::vector<double> y,
                           const FillStyle& style);
    // The lines in drawing order.
    std::vector<PlotLine*> lines() const;
    // Removes lines, fills, legend, labels and title, and returns scale, limits, ticks, tick
    // labels, grid, spine and colour cycle to their defaults.
    void clear();

    void set_xlabel(const QString& text);
    QString xlabel() const;
    void set_ylabel(const QString& text);
    QString ylabel() const;
    // A title centred above the plot area.
    void set_title(const QString& text, double fontsize_pt = 12.0);
    QString title() const;
    // Grid lines at the major (and, with `minor`, the minor) ticks of both axes.
    void grid(bool on, bool minor = false, double alpha = 1.0);

    void set_yscale(const Scale& scale);
    Scale yscale() const { return yscale_; }
    // The depth axis's scale (shared by the group).
    void set_xscale(const Scale& scale);
    Scale xscale() const;

    // Limits in data units; setting them ends automatic scaling of that axis.
    void set_ylim(double lo, double hi);
    std::pair<double, double> get_ylim() const;
    void set_xlim(double lo, double hi);
    std::pair<double, double> get_xlim() const;
    // Data limits from every line (hidden ones included), then view limits from them with
    // automatic scaling switched on again. `margins` pads each end by a fraction of the data
    // interval (0.05 by default).
    void autoscale_view();
    void set_margins(double x, double y);
    bool autoscale_y() const { return autoscale_y_; }

    void set_major_locator(const TickLocator& locator);
    void set_minor_locator(const TickLocator& locator);
    const TickLocator& major_locator() const { return major_; }
    const TickLocator& minor_locator() const { return minor_; }
    // Tick labels from a function, or from the scale's default format when empty.
    void set_tick_label_function(TickLabelFn fn);
    bool has_tick_label_function() const { return bool(label_fn_); }
    // Tick values and labels as the axis shows them now.
    std::vector<std::pair<double, QString>> y_ticks() const;

    // The y spine on the axes' own side, and its offset outward from the plot area.
    void set_spine_visible(bool visible);
    bool spine_visible() const { return spine_visible_; }
    void set_spine_offset_points(double points);
    double spine_offset_points() const { return spine_offset_pt_; }
    void set_tick_params(const TickParams& params);
    TickParams tick_params() const { return ticks_; }

    // The legend shown on these axes, if any (plot_legend.h).
    std::shared_ptr<PlotLegend> legend() const { return legend_; }
    void set_legend(std::shared_ptr<PlotLegend> legend);
    void remove_legend();

    // Brings lines and fills in line with a changed scale.
    void refresh_lines();
    // Data limits of all lines in the scale of the x or the y axis.
    std::optional<std::pair<double, double>> data_xlimits() const;
    std::optional<std::pair<double, double>> data_ylimits() const;
    // Applies pending automatic view limits (before a draw or a limit query).
    void update_auto_limits();

  private:
    friend class PlotCanvas;
    PlotAxes(PlotCanvas& canvas, FigureAxisRect* rect, PlotAxes* host, QCPAxis* y_axis);
    void apply_ticker();
    void apply_tick_params();
    void apply_spine();
    void set_y_range_silently(double lo, double hi);
    void on_y_range_changed(const QCPRange& range);
    QPen line_pen(const LineStyle& style);
    QCPGraph* new_graph();

    PlotCanvas& canvas_;
    FigureAxisRect* rect_;
    PlotAxes* host_;
    QCPAxis* y_axis_;
    std::vector<std::unique_ptr<PlotLine>> lines_;
    std::vector<std::unique_ptr<PlotFill>> fills_;
    std::shared_ptr<PlotLegend> legend_;
    QCPItemText* title_ = nullptr;
    std::size_t next_color_ = 0;

    Scale yscale_;
    TickLocator major_, minor_;
    TickLabelFn label_fn_;
    TickParams ticks_;
    bool spine_visible_ = true;
    double spine_offset_pt_ = 0.0;
    bool autoscale_y_ = true;
    double margin_y_ = 0.05;
    std::pair<double, double> ylim_{0.0, 1.0};
    bool setting_range_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

// Plot-area edges as fractions of the figure (0 at the left and bottom edges), and the gap
// between panels of a column as a fraction of the mean panel height.
struct FigureMargins {
    double left = 0.125;
    double right = 0.9;
    double top = 0.88;
    double bottom = 0.11;
    double hspace = 0.2;
    friend bool operator==(const FigureMargins&, const FigureMargins&) = default;
};

enum class CanvasEvent { BUTTON_PRESS, BUTTON_RELEASE, MOTION_NOTIFY };

// A mouse event of the canvas in display coordinates (absent when the event has no
// position).
struct CanvasMouseEvent {
    std::optional<double> x, y;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
};

// Handles one event; true keeps it from the handlers of lower priority.
using CanvasEventHandler = std::function<bool(const CanvasMouseEvent&)>;

// The figure and its canvas widget.
class PlotCanvas : public QCustomPlot {
    Q_OBJECT
  public:
    explicit PlotCanvas(QWidget* parent = nullptr);
    ~PlotCanvas() override;

    // One set of axes filling the plot area.
    PlotAxes& add_subplot();
    // `n` sets of axes in one column, top first, sharing the depth axis; only the bottom one
    // labels it.
    std::vector<PlotAxes*> add_subplots_column(int n);
    // A twin of `host` with its y axis on the right, sharing the host's depth axis.
    PlotAxes& twinx(PlotAxes& host);
    // Removes every axes.
    void clear_figure();
    std::vector<PlotAxes*> axes() const;

    // Plot-area edges as fractions of the figure, kept on every resize and export.
    void subplots_adjust(const FigureMargins& margins);
    // Margins that just fit the axes' labels and titles, recomputed at every layout.
    void tight_layout();
    const std::optional<FigureMargins>& figure_margins() const { return margins_; }
    // The plot area of `axes` as figure fractions (left, bottom, right, top) at the last
    // layout.
    QRectF plot_area_fraction(const PlotAxes& axes) const;

    double dpi() const;
    double points_to_pixels(double points) const;
    QPointF figure_to_display(const QPointF& fraction) const;
    QPointF display_to_figure(const QPointF& display) const;
    QPointF widget_to_display(const QPointF& widget) const;
    QPointF display_to_widget(const QPointF& display) const;

    // Redraws at once.
    void draw();
    // Redraws once at the next turn of the event loop, however many requests come before;
    // nothing when draw() has run in between.
    void draw_idle();
    // Writes the figure as laid out on screen to a PNG at `dpi` dots per inch (fonts and
    // lines grow with it). OSError naming the path when it cannot be written.
    void save_png(const QString& path, double dpi);

    int connect_event(CanvasEvent event, CanvasEventHandler handler, int priority = 0);
    void disconnect_event(int id);

    // Called by the layout of each plot area.
    void _lay_out_axes(FigureAxisRect& rect);

  private:
    void prepare_draw();
    void dispatch(CanvasEvent event, QMouseEvent* qt_event);
    PlotAxes& add_host(int row, int nrows);

    std::vector<std::unique_ptr<PlotAxes>> axes_;
    std::optional<FigureMargins> margins_ = FigureMargins{};
    struct Connection {
        CanvasEvent event;
        int priority;
        CanvasEventHandler handler;
    };
    std::map<int, Connection> connections_;
    int next_connection_ = 1;
    bool idle_draw_pending_ = false;

    // The depth axis shared by every axes of the figure.
    Scale xscale_;
    bool autoscale_x_ = true;
    double margin_x_ = 0.05;
    std::pair<double, double> xlim_{0.0, 1.0};
    bool setting_x_range_ = false;
    friend class PlotAxes;
};

}  // namespace laminode
