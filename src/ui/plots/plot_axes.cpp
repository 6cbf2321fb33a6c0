/*
 * Maps lines, fills, limits, ticks and titles of one plot axes onto QCustomPlot objects. Data
 * stays in its own units and goes through to_axis when push_to_graph fills the graphs, so a change
 * of scale has to push everything again through refresh_lines. The x scale, x limits and x margin
 * live in the canvas and are shared by its axes, while each axes keeps its own for y. Limits are
 * either automatic, taken from the data, or fixed by a call or by the user's panning and zooming;
 * the flags around range changes keep the class's own updates from passing as the user's.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/plots/plot_internal.h"
#include "ui/plots/plot_legend.h"

namespace laminode {
namespace {

// As a point's value it makes QCustomPlot break the line there.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Dash and gap lengths in units of the pen width, as Qt expects: at 2 pixels, DASHED is 7.4 on and
// 3.2 off. An empty pattern stands for a solid line, which line_pen tests for.
QVector<qreal> dash_pattern(LineDash dash) {
    switch (dash) {
        case LineDash::DASHED:
            return {3.7, 1.6};
        case LineDash::DOTTED:
            return {1.0, 1.65};
        case LineDash::DASH_DOT:
            return {6.4, 1.6, 1.0, 1.6};
        case LineDash::SOLID:
            break;
    }
    return {};
}

QColor with_alpha(QColor color, double alpha) {
    // The alpha multiplies the colour's own: 0.5 on a colour of alpha 0.4 gives 0.2.
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0) * color.alphaF());
    return color;
}

// Graph points for values on the given scales; a value the scale cannot show is a gap.
QVector<QCPGraphData> graph_points(const std::vector<double>& x, const std::vector<double>& y,
                                   const Scale& xs, const Scale& ys) {
    // Surplus values of the longer vector are dropped.
    const std::size_t n = std::min(x.size(), y.size());
    QVector<QCPGraphData> points;
    points.reserve(qsizetype(n));
    double last_key = kNaN;
    for (std::size_t i = 0; i < n; ++i) {
        // Keys 1, NaN, 3 become the points (1, y0), (1, NaN), (3, y2), so no line joins 1 and 3.
        // Repeating the last key keeps the points in order, and NaN keys before the first valid
        // one are skipped, as there is nothing to break yet.
        double key = to_axis(xs, x[i]);
        double value = to_axis(ys, y[i]);
        if (std::isnan(key)) {
            // A point without a place on the depth axis still breaks the line.
            if (std::isnan(last_key)) continue;
            key = last_key;
            value = kNaN;
        }
        last_key = key;
        points.push_back(QCPGraphData(key, value));
    }
    return points;
}

// Equal keys count as sorted. The result goes to the QCustomPlot container, which sorts the points
// itself when told false; a wrong true would break its searches by key.
bool keys_sorted(const QVector<QCPGraphData>& points) {
    return std::is_sorted(
        points.begin(), points.end(),
        [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
}

}  // namespace

// ---- PlotLine, PlotFill ----

PlotLine::PlotLine(PlotAxes& axes, Kind kind, QCPGraph* graph)
    : axes_(axes), kind_(kind), graph_(graph) {}

void PlotLine::set_label(const QString& label) {
    label_ = label;
    graph_->setName(label);
}

bool PlotLine::visible() const { return graph_->visible(); }

void PlotLine::set_visible(bool visible) { graph_->setVisible(visible); }

// Replaces the points only; limits are not recomputed here.
void PlotLine::set_data(std::vector<double> x, std::vector<double> y) {
    x_ = std::move(x);
    y_ = std::move(y);
    push_to_graph();
}

QPen PlotLine::pen() const { return graph_->pen(); }

void PlotLine::push_to_graph() {
    // Only the first y value is used. The ends come from the x range at this moment, so the line
    // must be pushed again after that range changes. Without a y value the level is NaN and
    // nothing is drawn.
    if (kind_ == Kind::HORIZONTAL) {
        const QCPRange r = axes_.x_axis()->range();
        const double level = y_.empty() ? kNaN : to_axis(axes_.yscale(), y_.front());
        QVector<QCPGraphData> points{QCPGraphData(r.lower, level), QCPGraphData(r.upper, level)};
        graph_->data()->set(points, true);
        return;
    }
    const QVector<QCPGraphData> points = graph_points(x_, y_, axes_.xscale(), axes_.yscale());
    graph_->data()->set(points, keys_sorted(points));
}

bool PlotFill::visible() const { return curve_->visible(); }

void PlotFill::set_visible(bool visible) {
    curve_->setVisible(visible);
    base_->setVisible(visible);
}

// The base line repeats the curve's keys at the fill level and keeps its NaN points, so both break
// at the same places. With the same keys, one sorted flag holds for both.
void PlotFill::push_to_graph() {
    const QVector<QCPGraphData> points = graph_points(x_, y_, axes_.xscale(), axes_.yscale());
    const bool sorted = keys_sorted(points);
    curve_->data()->set(points, sorted);
    QVector<QCPGraphData> base = points;
    const double level = to_axis(axes_.yscale(), level_);
    for (QCPGraphData& p : base)
        if (!std::isnan(p.value)) p.value = level;
    base_->data()->set(base, sorted);
}

// ---- PlotAxes ----

PlotAxes::PlotAxes(PlotCanvas& canvas, FigureAxisRect* rect, PlotAxes* host, QCPAxis* y_axis)
    : canvas_(canvas),
      rect_(rect),
      host_(host ? host : this),
      y_axis_(y_axis),
      major_(TickLocator::automatic()),
      minor_(TickLocator::none()) {
    style_axis(y_axis_, canvas_);
    // The context object is the canvas, so Qt does not cut this connection when the axes object
    // goes. It is kept for the destructor, since the lambda holds this.
    connections_.push_back(
        QObject::connect(y_axis_, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), &canvas_,
                         [this](const QCPRange& range) { on_y_range_changed(range); }));
    apply_ticker();
    apply_tick_params();
    apply_spine();
}

PlotAxes::~PlotAxes() {
    // Comes first, so that no range change during the teardown calls back into this object.
    for (const auto& c : connections_) QObject::disconnect(c);
    remove_legend();
    for (const auto& line : lines_) {
        // A line may stand in the legend of another axes, as the charge line of the C-V plot does
        // in its host's, so each legend has to drop its pointer before the line dies.
        for (PlotAxes* other : canvas_.axes())
            if (auto lg = other->legend()) lg->forget_line(line.get());
        canvas_.removeGraph(line->graph());
    }
    for (const auto& fill : fills_) {
        canvas_.removeGraph(fill->curve_);
        canvas_.removeGraph(fill->base_);
    }
    if (title_) canvas_.removeItem(title_);
    // Only a twin's y axis is taken out of the rectangle; a host leaves its own in place.
    if (is_twin()) rect_->removeAxis(y_axis_);
}

QCPAxis* PlotAxes::x_axis() const { return rect_->axis(QCPAxis::atBottom); }

QCPAxisRect* PlotAxes::axis_rect() const { return rect_; }

// The canvas owns the graph. PlotLine and PlotFill only point to it, so it has to be removed
// through removeGraph.
QCPGraph* PlotAxes::new_graph() {
    QCPGraph* graph = canvas_.addGraph(x_axis(), y_axis_);
    graph->setLineStyle(QCPGraph::lsLine);
    return graph;
}

QPen PlotAxes::line_pen(const LineStyle& style) {
    QColor color;
    if (style.color) {
        color = *style.color;
    } else {
        const auto& cycle = default_color_cycle();
        // Only a style without a colour moves the cycle on, and the cycle starts over at its end.
        color = cycle[next_color_++ % cycle.size()];
    }
    QPen pen(with_alpha(color, style.alpha),
             canvas_.points_to_pixels(style.width_pt.value_or(1.5)));
    const QVector<qreal> dashes = dash_pattern(style.dash);
    if (dashes.isEmpty()) {
        pen.setCapStyle(Qt::SquareCap);
    } else {
        // A square cap would lengthen each dash by half a pen width at both ends: the 1.65 gap of
        // DOTTED would shrink to 0.65.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(dashes);
    }
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

PlotLine& PlotAxes::plot(std::vector<double> x, std::vector<double> y, const LineStyle& style) {
    QCPGraph* graph = new_graph();
    const QPen pen = line_pen(style);
    graph->setPen(pen);
    if (style.marker == Marker::CIRCLE)
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, pen.color(), pen.color(),
                                               canvas_.points_to_pixels(style.marker_size_pt)));
    // Lines are held by pointer, so the returned reference stays good while the vector grows,
    // until clear() or the destructor.
    lines_.push_back(std::unique_ptr<PlotLine>(new PlotLine(*this, PlotLine::Kind::DATA, graph)));
    PlotLine& line = *lines_.back();
    line.set_label(style.label);
    line.set_data(std::move(x), std::move(y));
    return line;
}

PlotLine& PlotAxes::axhline(double y, const LineStyle& style) {
    QCPGraph* graph = new_graph();
    // A line across the axes takes the first colour of the cycle without advancing it.
    LineStyle s = style;
    if (!s.color) s.color = default_color_cycle().front();
    graph->setPen(line_pen(s));
    lines_.push_back(
        std::unique_ptr<PlotLine>(new PlotLine(*this, PlotLine::Kind::HORIZONTAL, graph)));
    PlotLine& line = *lines_.back();
    line.set_label(style.label);
    // The x values do not place the line, as push_to_graph takes its ends from the axis. The y
    // value does count in data_ylimits, so automatic scaling keeps the line in view.
    line.set_data({0.0, 1.0}, {y, y});
    return line;
}

PlotFill& PlotAxes::fill_between(std::vector<double> x, double level, std::vector<double> y,
                                 const FillStyle& style) {
    // A fill is two graphs: the curve carries the brush and fills towards the base, which is never
    // outlined.
    QCPGraph* base = new_graph();
    base->setPen(Qt::NoPen);
    QCPGraph* curve = new_graph();
    if (style.outline_width_pt > 0.0)
        curve->setPen(QPen(style.color, canvas_.points_to_pixels(style.outline_width_pt)));
    else
        curve->setPen(Qt::NoPen);
    curve->setBrush(with_alpha(style.color, style.alpha));
    curve->setChannelFillGraph(base);
    fills_.push_back(std::unique_ptr<PlotFill>(new PlotFill(*this, curve, base)));
    PlotFill& fill = *fills_.back();
    fill.x_ = std::move(x);
    fill.y_ = std::move(y);
    fill.level_ = level;
    fill.push_to_graph();
    return fill;
}

std::vector<PlotLine*> PlotAxes::lines() const {
    std::vector<PlotLine*> out;
    for (const auto& line : lines_) out.push_back(line.get());
    return out;
}

// Returns the axes to an empty state. References from plot(), axhline() and fill_between() are
// invalid afterwards, and fixed limits, locators and label functions have to be set anew.
void PlotAxes::clear() {
    remove_legend();
    for (const auto& line : lines_) {
        for (PlotAxes* other : canvas_.axes())
            if (auto lg = other->legend()) lg->forget_line(line.get());
        // The graph is reached through its PlotLine, so this must precede lines_.clear().
        canvas_.removeGraph(line->graph());
    }
    lines_.clear();
    for (const auto& fill : fills_) {
        canvas_.removeGraph(fill->curve_);
        canvas_.removeGraph(fill->base_);
    }
    fills_.clear();
    if (title_) {
        canvas_.removeItem(title_);
        title_ = nullptr;
    }
    next_color_ = 0;
    y_axis_->setLabel(QString());
    // The scale is reset first because the default locators are derived from it.
    yscale_ = Scale{};
    major_ = default_major(yscale_);
    minor_ = default_minor(yscale_);
    label_fn_ = nullptr;
    ticks_ = TickParams{};
    spine_visible_ = true;
    spine_offset_pt_ = 0.0;
    autoscale_y_ = true;
    margin_y_ = 0.05;
    y_axis_->grid()->setVisible(false);
    y_axis_->grid()->setSubGridVisible(false);
    // The x axis and its settings are shared, so clearing a twin leaves them to the host.
    if (!is_twin()) {
        x_axis()->setLabel(QString());
        x_axis()->grid()->setVisible(false);
        x_axis()->grid()->setSubGridVisible(false);
        canvas_.autoscale_x_ = true;
        canvas_.margin_x_ = 0.05;
    }
    // These read the fields above, so they run once all of them are reset.
    apply_ticker();
    apply_tick_params();
    apply_spine();
}

void PlotAxes::set_xlabel(const QString& text) { x_axis()->setLabel(text); }
QString PlotAxes::xlabel() const { return x_axis()->label(); }
void PlotAxes::set_ylabel(const QString& text) { y_axis_->setLabel(text); }
QString PlotAxes::ylabel() const { return y_axis_->label(); }

void PlotAxes::set_title(const QString& text, double fontsize_pt) {
    if (!title_) {
        title_ = new QCPItemText(&canvas_);
        // The title stands outside the axis rectangle and would be cut off with clipping on. Its
        // bottom edge is tied to the middle of the rectangle's top, the ratio (0.5, 0).
        title_->setClipToAxisRect(false);
        title_->position->setType(QCPItemPosition::ptAxisRectRatio);
        title_->position->setAxisRect(rect_);
        title_->position->setCoords(0.5, 0.0);
        title_->setPositionAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    }
    QFont font = canvas_.font();
    font.setPointSizeF(fontsize_pt);
    title_->setFont(font);
    title_->setPadding(QMargins(0, 0, 0, qRound(canvas_.points_to_pixels(6.0))));
    title_->setText(text);
    // An empty text hides the item but keeps it for the next title.
    title_->setVisible(!text.isEmpty());
}

QString PlotAxes::title() const { return title_ ? title_->text() : QString(); }

void PlotAxes::grid(bool on, bool minor, double alpha) {
    QColor color(176, 176, 176);
    color.setAlphaF(alpha);
    const double px = canvas_.points_to_pixels(1.0);
    std::vector<QCPAxis*> axes{y_axis_};
    // A twin leaves the grid of the shared x axis to its host.
    if (!is_twin()) axes.push_back(x_axis());
    for (QCPAxis* axis : axes) {
        axis->grid()->setPen(QPen(color, 0.8 * px));
        axis->grid()->setSubGridPen(QPen(color, 0.6 * px));
        axis->grid()->setVisible(on);
        axis->grid()->setSubGridVisible(on && minor);
    }
    // Minor grid lines are drawn at minor ticks, and a locator of kind NONE supplies no places for
    // them.
    if (on && minor && minor_.kind == TickLocator::Kind::NONE && yscale_.kind == ScaleKind::LINEAR)
        set_minor_locator(TickLocator::automatic());
}

// Replaces custom locators and the label function with the scale's defaults, so those have to be
// set after the scale.
void PlotAxes::set_yscale(const Scale& scale) {
    yscale_ = scale;
    major_ = default_major(scale);
    minor_ = default_minor(scale);
    label_fn_ = nullptr;
    apply_ticker();
    // The graphs still hold coordinates of the old scale. Fixed limits are stored in data units
    // and are converted anew below for the same reason.
    refresh_lines();
    if (!autoscale_y_)
        set_y_range_silently(to_axis(scale, ylim_.first), to_axis(scale, ylim_.second));
}

// Acts on the whole canvas: each host's x axis gets the new ticks, and the lines of all axes,
// twins included, are converted again.
void PlotAxes::set_xscale(const Scale& scale) {
    canvas_.xscale_ = scale;
    canvas_.setting_x_range_ = true;
    for (PlotAxes* ax : canvas_.axes())
        if (!ax->is_twin())
            laminode::apply_ticker(ax->x_axis(), scale, default_major(scale), default_minor(scale),
                                   nullptr);
    canvas_.setting_x_range_ = false;
    for (PlotAxes* ax : canvas_.axes()) ax->refresh_lines();
    if (!canvas_.autoscale_x_) set_xlim(canvas_.xlim_.first, canvas_.xlim_.second);
}

Scale PlotAxes::xscale() const { return canvas_.xscale_; }

// The limits are stored as given, in data units, even if the range cannot be applied.
void PlotAxes::set_ylim(double lo, double hi) {
    autoscale_y_ = false;
    ylim_ = {lo, hi};
    set_y_range_silently(to_axis(yscale_, lo), to_axis(yscale_, hi));
}

std::pair<double, double> PlotAxes::get_ylim() const {
    // Computed from the present data, so the result can be ahead of the drawn range until
    // update_auto_limits runs.
    if (autoscale_y_) return view_limits(data_ylimits(), yscale_, margin_y_);
    return ylim_;
}

void PlotAxes::set_xlim(double lo, double hi) {
    canvas_.autoscale_x_ = false;
    canvas_.xlim_ = {lo, hi};
    canvas_.setting_x_range_ = true;
    // Each host's x axis gets the range, which keeps the axes of the canvas aligned; twins follow
    // through the axis they share.
    for (PlotAxes* ax : canvas_.axes())
        if (!ax->is_twin()) ax->x_axis()->setRange(to_axis(xscale(), lo), to_axis(xscale(), hi));
    canvas_.setting_x_range_ = false;
}

std::pair<double, double> PlotAxes::get_xlim() const {
    if (!canvas_.autoscale_x_) return canvas_.xlim_;
    std::optional<std::pair<double, double>> data;
    // Twins count too, so a curve on the right-hand axis can widen the shared x range.
    for (PlotAxes* ax : canvas_.axes()) data = merge_limits(data, ax->data_xlimits());
    return view_limits(data, xscale(), canvas_.margin_x_);
}

// For x this only sets the flag, since update_auto_limits moves the y range alone.
void PlotAxes::autoscale_view() {
    autoscale_y_ = true;
    canvas_.autoscale_x_ = true;
    update_auto_limits();
}

// Takes effect when limits are next computed; the present ranges stay. The x margin applies to the
// whole canvas.
void PlotAxes::set_margins(double x, double y) {
    canvas_.margin_x_ = x;
    margin_y_ = y;
}

void PlotAxes::set_major_locator(const TickLocator& locator) {
    major_ = locator;
    apply_ticker();
}

void PlotAxes::set_minor_locator(const TickLocator& locator) {
    minor_ = locator;
    apply_ticker();
}

void PlotAxes::set_tick_label_function(TickLabelFn fn) {
    label_fn_ = std::move(fn);
    apply_ticker();
}

// Positions come back in data units. A tick without a matching label gets an empty string.
std::vector<std::pair<double, QString>> PlotAxes::y_ticks() const {
    const QVector<double> ticks = y_axis_->tickVector();
    const QVector<QString> labels = y_axis_->tickVectorLabels();
    std::vector<std::pair<double, QString>> out;
    for (int i = 0; i < ticks.size(); ++i)
        out.emplace_back(from_axis(yscale_, ticks[i]), i < labels.size() ? labels[i] : QString());
    return out;
}

void PlotAxes::set_spine_visible(bool visible) {
    spine_visible_ = visible;
    apply_spine();
}

void PlotAxes::set_spine_offset_points(double points) {
    spine_offset_pt_ = points;
    apply_spine();
}

void PlotAxes::set_tick_params(const TickParams& params) {
    ticks_ = params;
    apply_tick_params();
}

void PlotAxes::set_legend(std::shared_ptr<PlotLegend> legend) {
    remove_legend();
    legend_ = std::move(legend);
}

void PlotAxes::remove_legend() {
    if (!legend_) return;
    // The member is emptied before detach(), so a call back into this method finds no legend and
    // returns. The local pointer keeps the old legend alive until detach() is done.
    std::shared_ptr<PlotLegend> old = std::move(legend_);
    legend_.reset();
    old->detach();
}

void PlotAxes::refresh_lines() {
    for (const auto& line : lines_) line->push_to_graph();
    for (const auto& fill : fills_) fill->push_to_graph();
}

std::optional<std::pair<double, double>> PlotAxes::data_xlimits() const {
    std::optional<std::pair<double, double>> out;
    for (const auto& line : lines_)
        if (!line->spans_axes_width())
            out = merge_limits(out, finite_limits(line->xdata(), xscale()));
    for (const auto& fill : fills_) out = merge_limits(out, finite_limits(fill->xdata(), xscale()));
    return out;
}

std::optional<std::pair<double, double>> PlotAxes::data_ylimits() const {
    std::optional<std::pair<double, double>> out;
    for (const auto& line : lines_) out = merge_limits(out, finite_limits(line->ydata(), yscale_));
    for (const auto& fill : fills_) {
        out = merge_limits(out, finite_limits(fill->ydata(), yscale_));
        // The fill level counts as a data value, so automatic limits keep the base of the fill in
        // view.
        const double level = fill->level();
        out = merge_limits(out, finite_limits(std::span<const double>(&level, 1), yscale_));
    }
    return out;
}

// Leaves limits set by a call or by the user alone. Otherwise it stores the new limits as well as
// drawing them, so ylim_ stays current.
void PlotAxes::update_auto_limits() {
    if (!autoscale_y_) return;
    ylim_ = view_limits(data_ylimits(), yscale_, margin_y_);
    set_y_range_silently(to_axis(yscale_, ylim_.first), to_axis(yscale_, ylim_.second));
}

void PlotAxes::apply_ticker() {
    // A change of scale type clamps the range; that is no view set by the user.
    setting_range_ = true;
    laminode::apply_ticker(y_axis_, yscale_, major_, minor_, label_fn_);
    setting_range_ = false;
}

void PlotAxes::apply_tick_params() {
    y_axis_->setTicks(ticks_.major_ticks);
    y_axis_->setTickLabels(ticks_.major_labels);
    y_axis_->setSubTicks(ticks_.minor_ticks);
}

void PlotAxes::apply_spine() {
    QPen pen = y_axis_->tickPen();
    // Only the axis line is hidden; ticks and labels stay. Its pen is taken from the tick pen, so
    // the line comes back in the same style.
    y_axis_->setBasePen(spine_visible_ ? pen : QPen(Qt::NoPen));
    y_axis_->setOffset(qRound(canvas_.points_to_pixels(spine_offset_pt_)));
}

void PlotAxes::set_y_range_silently(double lo, double hi) {
    // The toolkit refuses ranges it cannot draw (NaN ends, spans below 1e-280 or above
    // 1e250); the axes still report the limits they were given.
    if (!(std::isfinite(lo) && std::isfinite(hi))) return;
    // setRange emits rangeChanged at once; with the flag up, on_y_range_changed ignores it and
    // automatic scaling stays on.
    setting_range_ = true;
    y_axis_->setRange(lo, hi);
    setting_range_ = false;
}

void PlotAxes::on_y_range_changed(const QCPRange& range) {
    if (setting_range_) return;
    // Panning and zooming set the view: automatic scaling ends as with set_ylim.
    autoscale_y_ = false;
    // Converted back to data units, so that a later set_yscale can place the same view on the new
    // scale.
    ylim_ = {from_axis(yscale_, range.lower), from_axis(yscale_, range.upper)};
}

}  // namespace laminode
