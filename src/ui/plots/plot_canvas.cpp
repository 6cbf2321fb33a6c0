#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/pyformat.h"
#include "ui/plots/plot_internal.h"
#include "ui/plots/plot_legend.h"

namespace laminode {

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

// ---- PlotCanvas ----

PlotCanvas::PlotCanvas(QWidget* parent) : QCustomPlot(parent) {
    plotLayout()->clear();
    plotLayout()->setRowSpacing(0);
    setBackground(Qt::white);
    setAutoAddPlottableToLegend(false);
    setNoAntialiasingOnDrag(true);
    // Long curves are drawn as one polyline rather than segment by segment, about three
    // times faster and alike to the eye.
    setPlottingHint(QCP::phFastPolylines, true);
    // The toolkit's label cache keys on the text alone, so "1e+18" drawn on a linear axis
    // would come back as 1·10¹⁸ on a log axis, where it reads 10¹⁸.
    setPlottingHint(QCP::phCacheLabels, false);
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

namespace {

// How far the label of the last tick of a horizontal axis reaches past the plot area's right
// edge. The plotting library leaves out any label the widget's edge would cut, so this much
// room keeps the last label drawn.
int right_label_overhang_px(QCPAxis* axis) {
    if (!axis->tickLabels() || !axis->ticker()) return 0;
    QVector<double> ticks;
    QVector<QString> labels;
    axis->ticker()->generate(axis->range(), axis->parentPlot()->locale(),
                             axis->numberFormat().at(0), axis->numberPrecision(), ticks, nullptr,
                             &labels);
    if (ticks.isEmpty() || labels.size() != ticks.size()) return 0;
    const QFontMetrics font(axis->tickLabelFont());
    const double half_width = 0.5 * font.horizontalAdvance(labels.back());
    const double past_edge =
        axis->coordToPixel(ticks.back()) + half_width - axis->axisRect()->rect().right();
    return past_edge > 0.0 ? qCeil(past_edge) + 2 : 0;
}

}  // namespace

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

void PlotCanvas::draw() {
    // A redraw now also answers every request for a later one.
    idle_draw_pending_ = false;
    replot(QCustomPlot::rpRefreshHint);
}

void PlotCanvas::draw_idle() {
    if (idle_draw_pending_) return;
    idle_draw_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (idle_draw_pending_) draw();
        },
        Qt::QueuedConnection);
}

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
    // A canvas that was never shown gets no resize events; its figure is its current size.
    if (viewport() != rect()) setViewport(rect());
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
    // Plot areas made since the last draw have no size yet, and the tick counts below read it.
    updateLayout();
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
            const QFontMetrics label_font(ax->x_axis()->tickLabelFont());
            set_tick_label_room(ax->x_axis(),
                                ax->rect_->width() / std::max(1, label_font.averageCharWidth()));
            int title_px = 0;
            if (ax->title_ && ax->title_->visible()) {
                const QFontMetrics fm(ax->title_->font());
                title_px = fm.height() + qRound(points_to_pixels(8.0));
            }
            ax->rect_->setMinimumMargins(
                QMargins(0, title_px, right_label_overhang_px(ax->x_axis()), 0));
        }
    }
}

}  // namespace laminode
