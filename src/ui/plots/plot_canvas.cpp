#include "ui/plots/plot_canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "common/errors.h"
#include "common/pyformat.h"
#include "ui/plots/plot_legend.h"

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

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ticks and tick labels for one axis from a scale, two locators and an optional label
// function. The axis works in axis coordinates (symmetric-log values mapped); locators and
// labels see data values.
class ScaleTicker : public QCPAxisTicker {
  public:
    ScaleTicker(Scale scale, TickLocator major, TickLocator minor, TickLabelFn label_fn)
        : scale_(scale),
          major_(std::move(major)),
          minor_(std::move(minor)),
          label_fn_(std::move(label_fn)) {}

    void generate(const QCPRange& range, const QLocale& locale, QChar format_char, int precision,
                  QVector<double>& ticks, QVector<double>* sub_ticks,
                  QVector<QString>* tick_labels) override {
        const double lo = from_axis(scale_, range.lower);
        const double hi = from_axis(scale_, range.upper);
        double step = 0.0;
        std::vector<double> major = locate(major_, lo, hi, &step);
        ticks = to_axis_in_range(major, range);
        if (sub_ticks) {
            sub_ticks->clear();
            if (minor_.kind == TickLocator::Kind::AUTO && step > 0.0) {
                const QVector<double> stepped =
                    createTickVector(step, QCPRange(range.lower - step, range.upper + step));
                *sub_ticks = createSubTickVector(getSubTickCount(step), stepped);
                trimTicks(range, *sub_ticks, false);
            } else {
                std::vector<double> minor = locate(minor_, lo, hi, nullptr);
                std::erase_if(minor, [&](double v) {
                    return std::find(major.begin(), major.end(), v) != major.end();
                });
                *sub_ticks = to_axis_in_range(minor, range);
            }
        }
        if (tick_labels) {
            tick_labels->clear();
            for (int i = 0; i < ticks.size(); ++i) {
                const double value = from_axis(scale_, ticks[i]);
                tick_labels->push_back(label_fn_
                                           ? label_fn_(value, i)
                                           : getTickLabel(value, locale, format_char, precision));
            }
        }
    }

  private:
    std::vector<double> locate(const TickLocator& locator, double lo, double hi, double* step) {
        if (!(std::isfinite(lo) && std::isfinite(hi)) || !(hi > lo)) return {};
        switch (locator.kind) {
            case TickLocator::Kind::AUTO: {
                const QCPRange data(lo, hi);
                const double s = getTickStep(data);
                if (!(s > 0.0) || (hi - lo) / s > 1000.0) return {};
                if (step) *step = scale_.kind == ScaleKind::LINEAR ? s : 0.0;
                const QVector<double> v = createTickVector(s, data);
                return std::vector<double>(v.begin(), v.end());
            }
            case TickLocator::Kind::LOG:
                return decade_ticks(locator.subs, lo, hi, step != nullptr);
            case TickLocator::Kind::FIXED:
                return locator.values;
            case TickLocator::Kind::NONE:
                break;
        }
        return {};
    }

    // Multiples `subs` of the powers of ten in [lo, hi] (both signs on a symmetric-log axis,
    // zero included there). Major decades are thinned so that about tickCount + 3 remain.
    std::vector<double> decade_ticks(const std::vector<double>& subs, double lo, double hi,
                                     bool major) const {
        std::vector<double> out;
        auto add_side = [&](double a, double b, double sign) {
            if (!(b > 0.0)) return;
            if (scale_.kind == ScaleKind::SYMLOG) a = std::max(a, scale_.linthresh);
            if (!(a > 0.0)) a = b * 1e-300;
            const int k0 = int(std::floor(std::log10(a))) - 1;
            const int k1 = int(std::ceil(std::log10(b))) + 1;
            const int stride = major ? std::max(1, (k1 - k0) / (mTickCount + 3) + 1) : 1;
            for (int k = k0; k <= k1; ++k) {
                if (major && k % stride != 0) continue;
                for (double s : subs) {
                    const double v = sign * s * std::pow(10.0, k);
                    if (std::isfinite(v) && v != 0.0) out.push_back(v);
                }
            }
        };
        if (scale_.kind == ScaleKind::SYMLOG) {
            add_side(std::max(lo, 0.0), hi, 1.0);
            add_side(std::max(-hi, 0.0), -lo, -1.0);
            if (major && lo <= 0.0 && hi >= 0.0) out.push_back(0.0);
        } else {
            add_side(lo, hi, 1.0);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    QVector<double> to_axis_in_range(const std::vector<double>& values,
                                     const QCPRange& range) const {
        QVector<double> out;
        const double tol = 1e-9 * range.size();
        for (double v : values) {
            const double c = to_axis(scale_, v);
            if (c >= range.lower - tol && c <= range.upper + tol) out.push_back(c);
        }
        return out;
    }

    Scale scale_;
    TickLocator major_, minor_;
    TickLabelFn label_fn_;
};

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
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0) * color.alphaF());
    return color;
}

// Graph points for values on the given scales; a value the scale cannot show is a gap.
QVector<QCPGraphData> graph_points(const std::vector<double>& x, const std::vector<double>& y,
                                   const Scale& xs, const Scale& ys) {
    const std::size_t n = std::min(x.size(), y.size());
    QVector<QCPGraphData> points;
    points.reserve(qsizetype(n));
    double last_key = kNaN;
    for (std::size_t i = 0; i < n; ++i) {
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

bool keys_sorted(const QVector<QCPGraphData>& points) {
    return std::is_sorted(
        points.begin(), points.end(),
        [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
}

void style_axis(QCPAxis* axis, const PlotCanvas& canvas) {
    const double px = canvas.points_to_pixels(1.0);
    QPen pen(Qt::black, 0.8 * px);
    pen.setCapStyle(Qt::FlatCap);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(QPen(Qt::black, 0.6 * px));
    axis->setTickLength(0, qRound(3.5 * px));
    axis->setSubTickLength(0, qRound(2.0 * px));
    axis->setTickLabelPadding(qRound(3.5 * px));
    axis->setLabelPadding(qRound(4.0 * px));
    QFont font = canvas.font();
    font.setPointSizeF(10.0);
    axis->setTickLabelFont(font);
    axis->setLabelFont(font);
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->setOffset(0);
}

// The top and right edges of a plot area: a frame line without ticks or labels.
void style_frame_axis(QCPAxis* axis, const PlotCanvas& canvas) {
    style_axis(axis, canvas);
    axis->setVisible(true);
    axis->setTicks(false);
    axis->setSubTicks(false);
    axis->setTickLabels(false);
}

void apply_ticker(QCPAxis* axis, const Scale& scale, const TickLocator& major,
                  const TickLocator& minor, const TickLabelFn& fn) {
    axis->setScaleType(scale.kind == ScaleKind::LOG ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    auto ticker = QSharedPointer<ScaleTicker>::create(scale, major, minor, fn);
    const int old_count = axis->ticker() ? axis->ticker()->tickCount() : 5;
    ticker->setTickCount(old_count);
    axis->setTicker(ticker);
    // Labels from a function are shown as written; default labels write powers of ten
    // with raised exponents.
    if (fn) {
        axis->setNumberFormat("g");
        axis->setNumberPrecision(6);
    } else if (scale.kind == ScaleKind::LOG) {
        axis->setNumberFormat("eb");
        axis->setNumberPrecision(0);
    } else {
        axis->setNumberFormat("gb");
        axis->setNumberPrecision(6);
    }
}

TickLocator default_major(const Scale& scale) {
    return scale.kind == ScaleKind::LINEAR ? TickLocator::automatic() : TickLocator::log();
}

TickLocator default_minor(const Scale& scale) {
    switch (scale.kind) {
        case ScaleKind::LOG:
            return TickLocator::log({2, 3, 4, 5, 6, 7, 8, 9});
        case ScaleKind::SYMLOG:
            return TickLocator::log();
        case ScaleKind::LINEAR:
            break;
    }
    return TickLocator::none();
}

}  // namespace

QColor plot_color(std::string_view spec) {
    const QString text = QString::fromUtf8(spec.data(), qsizetype(spec.size())).trimmed();
    bool ok = false;
    const double grey = text.toDouble(&ok);
    if (ok) {
        if (!(grey >= 0.0 && grey <= 1.0)) return QColor();
        const int level = qRound(grey * 255.0);
        return QColor(level, level, level);
    }
    return QColor::fromString(text);
}

const std::vector<QColor>& default_color_cycle() {
    static const std::vector<QColor> cycle = {
        QColor("#1f77b4"), QColor("#ff7f0e"), QColor("#2ca02c"), QColor("#d62728"),
        QColor("#9467bd"), QColor("#8c564b"), QColor("#e377c2"), QColor("#7f7f7f"),
        QColor("#bcbd22"), QColor("#17becf")};
    return cycle;
}

bool is_public_label(const QString& label) {
    return !label.isEmpty() && !label.startsWith(QLatin1Char('_'));
}

// ---- PlotLine, PlotFill ----

PlotLine::PlotLine(PlotAxes& axes, Kind kind, QCPGraph* graph)
    : axes_(axes), kind_(kind), graph_(graph) {}

void PlotLine::set_label(const QString& label) {
    label_ = label;
    graph_->setName(label);
}

bool PlotLine::visible() const { return graph_->visible(); }

void PlotLine::set_visible(bool visible) { graph_->setVisible(visible); }

void PlotLine::set_data(std::vector<double> x, std::vector<double> y) {
    x_ = std::move(x);
    y_ = std::move(y);
    push_to_graph();
}

QPen PlotLine::pen() const { return graph_->pen(); }

void PlotLine::push_to_graph() {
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
    connections_.push_back(
        QObject::connect(y_axis_, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), &canvas_,
                         [this](const QCPRange& range) { on_y_range_changed(range); }));
    apply_ticker();
    apply_tick_params();
    apply_spine();
}

PlotAxes::~PlotAxes() {
    for (const auto& c : connections_) QObject::disconnect(c);
    remove_legend();
    for (const auto& line : lines_) {
        for (PlotAxes* other : canvas_.axes())
            if (auto lg = other->legend()) lg->forget_line(line.get());
        canvas_.removeGraph(line->graph());
    }
    for (const auto& fill : fills_) {
        canvas_.removeGraph(fill->curve_);
        canvas_.removeGraph(fill->base_);
    }
    if (title_) canvas_.removeItem(title_);
    if (is_twin()) rect_->removeAxis(y_axis_);
}

QCPAxis* PlotAxes::x_axis() const { return rect_->axis(QCPAxis::atBottom); }

QCPAxisRect* PlotAxes::axis_rect() const { return rect_; }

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
        color = cycle[next_color_++ % cycle.size()];
    }
    QPen pen(with_alpha(color, style.alpha),
             canvas_.points_to_pixels(style.width_pt.value_or(1.5)));
    const QVector<qreal> dashes = dash_pattern(style.dash);
    if (dashes.isEmpty()) {
        pen.setCapStyle(Qt::SquareCap);
    } else {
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
    line.set_data({0.0, 1.0}, {y, y});
    return line;
}

PlotFill& PlotAxes::fill_between(std::vector<double> x, double level, std::vector<double> y,
                                 const FillStyle& style) {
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

void PlotAxes::clear() {
    remove_legend();
    for (const auto& line : lines_) {
        for (PlotAxes* other : canvas_.axes())
            if (auto lg = other->legend()) lg->forget_line(line.get());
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
    if (!is_twin()) {
        x_axis()->setLabel(QString());
        x_axis()->grid()->setVisible(false);
        x_axis()->grid()->setSubGridVisible(false);
        canvas_.autoscale_x_ = true;
        canvas_.margin_x_ = 0.05;
    }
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
    title_->setVisible(!text.isEmpty());
}

QString PlotAxes::title() const { return title_ ? title_->text() : QString(); }

void PlotAxes::grid(bool on, bool minor, double alpha) {
    QColor color(176, 176, 176);
    color.setAlphaF(alpha);
    const double px = canvas_.points_to_pixels(1.0);
    std::vector<QCPAxis*> axes{y_axis_};
    if (!is_twin()) axes.push_back(x_axis());
    for (QCPAxis* axis : axes) {
        axis->grid()->setPen(QPen(color, 0.8 * px));
        axis->grid()->setSubGridPen(QPen(color, 0.6 * px));
        axis->grid()->setVisible(on);
        axis->grid()->setSubGridVisible(on && minor);
    }
    if (on && minor && minor_.kind == TickLocator::Kind::NONE && yscale_.kind == ScaleKind::LINEAR)
        set_minor_locator(TickLocator::automatic());
}

void PlotAxes::set_yscale(const Scale& scale) {
    yscale_ = scale;
    major_ = default_major(scale);
    minor_ = default_minor(scale);
    label_fn_ = nullptr;
    apply_ticker();
    refresh_lines();
    if (!autoscale_y_)
        set_y_range_silently(to_axis(scale, ylim_.first), to_axis(scale, ylim_.second));
}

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

void PlotAxes::set_ylim(double lo, double hi) {
    autoscale_y_ = false;
    ylim_ = {lo, hi};
    set_y_range_silently(to_axis(yscale_, lo), to_axis(yscale_, hi));
}

std::pair<double, double> PlotAxes::get_ylim() const {
    if (autoscale_y_) return view_limits(data_ylimits(), yscale_, margin_y_);
    return ylim_;
}

void PlotAxes::set_xlim(double lo, double hi) {
    canvas_.autoscale_x_ = false;
    canvas_.xlim_ = {lo, hi};
    canvas_.setting_x_range_ = true;
    for (PlotAxes* ax : canvas_.axes())
        if (!ax->is_twin()) ax->x_axis()->setRange(to_axis(xscale(), lo), to_axis(xscale(), hi));
    canvas_.setting_x_range_ = false;
}

std::pair<double, double> PlotAxes::get_xlim() const {
    if (!canvas_.autoscale_x_) return canvas_.xlim_;
    std::optional<std::pair<double, double>> data;
    for (PlotAxes* ax : canvas_.axes()) data = merge_limits(data, ax->data_xlimits());
    return view_limits(data, xscale(), canvas_.margin_x_);
}

void PlotAxes::autoscale_view() {
    autoscale_y_ = true;
    canvas_.autoscale_x_ = true;
    update_auto_limits();
}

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
        const double level = fill->level();
        out = merge_limits(out, finite_limits(std::span<const double>(&level, 1), yscale_));
    }
    return out;
}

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
    y_axis_->setBasePen(spine_visible_ ? pen : QPen(Qt::NoPen));
    y_axis_->setOffset(qRound(canvas_.points_to_pixels(spine_offset_pt_)));
}

void PlotAxes::set_y_range_silently(double lo, double hi) {
    // The toolkit refuses ranges it cannot draw (NaN ends, spans below 1e-280 or above
    // 1e250); the axes still report the limits they were given.
    if (!(std::isfinite(lo) && std::isfinite(hi))) return;
    setting_range_ = true;
    y_axis_->setRange(lo, hi);
    setting_range_ = false;
}

void PlotAxes::on_y_range_changed(const QCPRange& range) {
    if (setting_range_) return;
    // Panning and zooming set the view: automatic scaling ends as with set_ylim.
    autoscale_y_ = false;
    ylim_ = {from_axis(yscale_, range.lower), from_axis(yscale_, range.upper)};
}

// ---- PlotCanvas ----

PlotCanvas::PlotCanvas(QWidget* parent) : QCustomPlot(parent) {
    plotLayout()->clear();
    plotLayout()->setRowSpacing(0);
    setBackground(Qt::white);
    setAutoAddPlottableToLegend(false);
    setNoAntialiasingOnDrag(true);
    connect(this, &QCustomPlot::beforeReplot, this, [this] { prepare_draw(); });
    connect(this, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* e) { dispatch(CanvasEvent::BUTTON_PRESS, e); });
    connect(this, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* e) { dispatch(CanvasEvent::MOTION_NOTIFY, e); });
    connect(this, &QCustomPlot::mouseRelease, this,
            [this](QMouseEvent* e) { dispatch(CanvasEvent::BUTTON_RELEASE, e); });
}

PlotCanvas::~PlotCanvas() { clear_figure(); }

PlotAxes& PlotCanvas::add_host(int row, int nrows) {
    auto* rect = new FigureAxisRect(this, row, nrows);
    plotLayout()->addElement(row, 0, rect);
    rect->setAutoMargins(margins_ ? QCP::msNone : QCP::msAll);
    style_frame_axis(rect->axis(QCPAxis::atTop), *this);
    style_frame_axis(rect->axis(QCPAxis::atRight), *this);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    style_axis(x, *this);
    laminode::apply_ticker(x, xscale_, default_major(xscale_), default_minor(xscale_), nullptr);
    connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this, x](const QCPRange& range) {
                if (setting_x_range_) return;
                autoscale_x_ = false;
                xlim_ = {from_axis(xscale_, range.lower), from_axis(xscale_, range.upper)};
                setting_x_range_ = true;
                for (PlotAxes* ax : axes())
                    if (!ax->is_twin() && ax->x_axis() != x) ax->x_axis()->setRange(range);
                setting_x_range_ = false;
            });
    axes_.push_back(
        std::unique_ptr<PlotAxes>(new PlotAxes(*this, rect, nullptr, rect->axis(QCPAxis::atLeft))));
    return *axes_.back();
}

PlotAxes& PlotCanvas::add_subplot() { return *add_subplots_column(1).front(); }

std::vector<PlotAxes*> PlotCanvas::add_subplots_column(int n) {
    clear_figure();
    std::vector<PlotAxes*> out;
    for (int row = 0; row < std::max(n, 1); ++row) out.push_back(&add_host(row, std::max(n, 1)));
    for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i]->x_axis()->setTickLabels(false);
    return out;
}

PlotAxes& PlotCanvas::twinx(PlotAxes& host) {
    PlotAxes& h = host.host();
    QCPAxis* y = h.rect_->addAxis(QCPAxis::atRight);
    axes_.push_back(std::unique_ptr<PlotAxes>(new PlotAxes(*this, h.rect_, &h, y)));
    return *axes_.back();
}

void PlotCanvas::clear_figure() {
    // Twins go first: their axes belong to their hosts' plot areas.
    while (!axes_.empty()) {
        std::unique_ptr<PlotAxes> last = std::move(axes_.back());
        axes_.pop_back();
        last.reset();
    }
    plotLayout()->clear();
    plotLayout()->simplify();
    xscale_ = Scale{};
    autoscale_x_ = true;
    margin_x_ = 0.05;
}

std::vector<PlotAxes*> PlotCanvas::axes() const {
    std::vector<PlotAxes*> out;
    for (const auto& ax : axes_) out.push_back(ax.get());
    return out;
}

void PlotCanvas::subplots_adjust(const FigureMargins& margins) {
    margins_ = margins;
    for (const auto& ax : axes_)
        if (!ax->is_twin()) ax->rect_->setAutoMargins(QCP::msNone);
}

void PlotCanvas::tight_layout() {
    margins_.reset();
    for (const auto& ax : axes_)
        if (!ax->is_twin()) ax->rect_->setAutoMargins(QCP::msAll);
}

QRectF PlotCanvas::plot_area_fraction(const PlotAxes& axes) const {
    const QRect r = axes.axis_rect()->rect();
    const double w = width(), h = height();
    return QRectF(QPointF(r.x() / w, 1.0 - (r.y() + r.height()) / h),
                  QPointF((r.x() + r.width()) / w, 1.0 - r.y() / h));
}

double PlotCanvas::dpi() const { return logicalDpiY(); }

double PlotCanvas::points_to_pixels(double points) const { return points * dpi() / 72.0; }

QPointF PlotCanvas::figure_to_display(const QPointF& f) const {
    return QPointF(f.x() * width(), f.y() * height());
}

QPointF PlotCanvas::display_to_figure(const QPointF& d) const {
    return QPointF(d.x() / width(), d.y() / height());
}

QPointF PlotCanvas::widget_to_display(const QPointF& w) const {
    return QPointF(w.x(), height() - w.y());
}

QPointF PlotCanvas::display_to_widget(const QPointF& d) const {
    return QPointF(d.x(), height() - d.y());
}

void PlotCanvas::draw() { replot(QCustomPlot::rpRefreshHint); }

void PlotCanvas::draw_idle() { replot(QCustomPlot::rpQueuedReplot); }

void PlotCanvas::save_png(const QString& path, double dpi) {
    prepare_draw();
    // Rendering at a scale of export over screen resolution keeps the on-screen layout, with
    // fonts and lines grown to the export's dots per inch.
    const double scale = dpi / logicalDpiX();
    if (!savePng(path, width(), height(), scale, -1, qRound(dpi), QCP::ruDotsPerInch))
        throw OSError("could not write the plot image " + repr_string(path.toStdString()));
}

int PlotCanvas::connect_event(CanvasEvent event, CanvasEventHandler handler, int priority) {
    const int id = next_connection_++;
    connections_.emplace(id, Connection{event, priority, std::move(handler)});
    return id;
}

void PlotCanvas::disconnect_event(int id) { connections_.erase(id); }

void PlotCanvas::dispatch(CanvasEvent event, QMouseEvent* qt_event) {
    const QPointF d = widget_to_display(qt_event->position());
    const CanvasMouseEvent e{d.x(), d.y(), qt_event->button(), qt_event->buttons()};
    std::vector<std::pair<int, int>> order;  // (priority, id)
    for (const auto& [id, c] : connections_)
        if (c.event == event) order.emplace_back(c.priority, id);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [priority, id] : order) {
        // A handler may end other connections; those are no longer called.
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        const CanvasEventHandler handler = it->second.handler;
        if (handler(e)) break;
    }
}

void PlotCanvas::_lay_out_axes(FigureAxisRect& rect) {
    for (const auto& ax : axes_)
        if (ax->rect_ == &rect && ax->legend_) ax->legend_->place();
}

void PlotCanvas::prepare_draw() {
    if (autoscale_x_ && !axes_.empty()) {
        std::optional<std::pair<double, double>> data;
        for (const auto& ax : axes_) data = merge_limits(data, ax->data_xlimits());
        xlim_ = view_limits(data, xscale_, margin_x_);
        const double lo = to_axis(xscale_, xlim_.first), hi = to_axis(xscale_, xlim_.second);
        if (std::isfinite(lo) && std::isfinite(hi)) {
            setting_x_range_ = true;
            for (const auto& ax : axes_)
                if (!ax->is_twin()) ax->x_axis()->setRange(lo, hi);
            setting_x_range_ = false;
        }
    }
    for (const auto& ax : axes_) {
        ax->update_auto_limits();
        for (const auto& line : ax->lines_)
            if (line->spans_axes_width()) line->push_to_graph();
        // About one major tick per 60 pixels of axis, as an automatic locator would choose.
        const int count = std::clamp(ax->rect_->height() / qRound(points_to_pixels(45.0)), 3, 9);
        ax->y_axis_->ticker()->setTickCount(count);
        if (!ax->is_twin()) {
            const int xcount =
                std::clamp(ax->rect_->width() / qRound(points_to_pixels(60.0)), 3, 10);
            ax->x_axis()->ticker()->setTickCount(xcount);
            int title_px = 0;
            if (ax->title_ && ax->title_->visible()) {
                const QFontMetrics fm(ax->title_->font());
                title_px = fm.height() + qRound(points_to_pixels(8.0));
            }
            ax->rect_->setMinimumMargins(QMargins(0, title_px, 0, 0));
        }
    }
}

}  // namespace laminode
