#include "ui/plots/sweep_plot.h"

#include <qcustomplot.h>

#include <QLineF>
#include <QMouseEvent>
#include <QObject>
#include <QVector>
#include <cmath>
#include <limits>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void set_log_scale(QCPAxis* axis, bool log) {
    if (log) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
        axis->setNumberFormat("eb");
        axis->setNumberPrecision(0);
    } else {
        axis->setScaleType(QCPAxis::stLinear);
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        axis->setNumberFormat("gb");
        axis->setNumberPrecision(6);
    }
}

// Widens an axis range by 5 % on each side (in decades on a logarithmic axis), so that the
// end markers are not cut by the frame.
void add_margins(QCPAxis* axis) {
    QCPRange r = axis->range();
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
        const double f = std::pow(r.upper / r.lower, 0.05);
        axis->setRange(r.lower / f, r.upper * f);
    } else {
        const double d = 0.05 * r.size();
        axis->setRange(r.lower - d, r.upper + d);
    }
}

void set_title(QCustomPlot& plot, const QString& title) {
    QCPLayoutGrid* layout = plot.plotLayout();
    for (int i = 0; i < layout->elementCount(); ++i) {
        if (auto* text = qobject_cast<QCPTextElement*>(layout->elementAt(i))) {
            text->setText(title);
            return;
        }
    }
    layout->insertRow(0);
    QFont font = plot.font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    layout->addElement(0, 0, new QCPTextElement(&plot, title, font));
}

void style_grid(QCPAxis* axis) {
    QColor grid(176, 176, 176);
    grid.setAlphaF(0.3);
    axis->grid()->setVisible(true);
    axis->grid()->setSubGridVisible(true);
    axis->grid()->setPen(QPen(grid, 1.0));
    axis->grid()->setSubGridPen(QPen(grid, 0.5));
}

bool segment_hits(const QPointF& a, const QPointF& b, const QRectF& r) {
    if (r.contains(a) || r.contains(b)) return true;
    const QLineF seg(a, b);
    const QLineF edges[] = {{r.topLeft(), r.topRight()},
                            {r.topRight(), r.bottomRight()},
                            {r.bottomRight(), r.bottomLeft()},
                            {r.bottomLeft(), r.topLeft()}};
    for (const QLineF& edge : edges)
        if (seg.intersects(edge, nullptr) == QLineF::BoundedIntersection) return true;
    return false;
}

// Places the legend where it covers the fewest points and segments of the curves, trying the
// positions in the order corner first, then edge centres, then the centre, until the user
// drags it somewhere; then it stays where it was dropped.
class LegendPlacer : public QObject {
  public:
    static constexpr const char* kName = "sweep_legend_placer";

    explicit LegendPlacer(QCustomPlot& plot) : QObject(&plot), plot_(plot) {
        setObjectName(kName);
        connect(&plot, &QCustomPlot::afterLayout, this, [this] { place_best(); });
        connect(&plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { start_drag(e); });
        connect(&plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { drag(e); });
        connect(&plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { end_drag(); });
    }

    static LegendPlacer& of(QCustomPlot& plot) {
        if (auto* placer = plot.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly))
            return *static_cast<LegendPlacer*>(placer);
        return *new LegendPlacer(plot);
    }

    // A new plot places its legend automatically again.
    void reset() {
        dropped_ = false;
        plot_.axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    }

  private:
    QRectF candidate(Qt::Alignment align, const QSizeF& size) const {
        const QRectF area = plot_.axisRect()->rect();
        double x = area.center().x() - size.width() / 2;
        double y = area.center().y() - size.height() / 2;
        if (align & Qt::AlignLeft) x = area.left();
        if (align & Qt::AlignRight) x = area.right() - size.width();
        if (align & Qt::AlignTop) y = area.top();
        if (align & Qt::AlignBottom) y = area.bottom() - size.height();
        return QRectF(QPointF(x, y), size);
    }

    int badness(const QRectF& rect) const {
        int hits = 0;
        for (int g = 0; g < plot_.graphCount(); ++g) {
            QCPGraph* graph = plot_.graph(g);
            std::vector<QPointF> points;
            bool previous_valid = false;
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
                const bool valid = std::isfinite(it->key) && std::isfinite(it->value);
                if (valid) {
                    const QPointF p(graph->keyAxis()->coordToPixel(it->key),
                                    graph->valueAxis()->coordToPixel(it->value));
                    if (rect.contains(p)) ++hits;
                    if (previous_valid && segment_hits(points.back(), p, rect)) ++hits;
                    points.push_back(p);
                }
                previous_valid = valid;
            }
        }
        return hits;
    }

    void place_best() {
        if (dropped_ || dragging_ || !plot_.legend->visible()) return;
        QCPLayoutInset* inset = plot_.axisRect()->insetLayout();
        const int index = inset->elements(false).indexOf(plot_.legend);
        if (index < 0) return;
        const QSizeF size = plot_.legend->outerRect().size();
        const Qt::Alignment positions[] = {
            Qt::AlignTop | Qt::AlignRight,       Qt::AlignTop | Qt::AlignLeft,
            Qt::AlignBottom | Qt::AlignLeft,     Qt::AlignBottom | Qt::AlignRight,
            Qt::AlignVCenter | Qt::AlignRight,   Qt::AlignVCenter | Qt::AlignLeft,
            Qt::AlignBottom | Qt::AlignHCenter,  Qt::AlignTop | Qt::AlignHCenter,
            Qt::AlignVCenter | Qt::AlignHCenter,
        };
        Qt::Alignment best = positions[0];
        int best_badness = std::numeric_limits<int>::max();
        for (Qt::Alignment align : positions) {
            const int b = badness(candidate(align, size));
            if (b < best_badness) {
                best = align;
                best_badness = b;
            }
        }
        if (inset->insetAlignment(index) == best) return;
        inset->setInsetAlignment(index, best);
        inset->update(QCPLayoutElement::upLayout);
    }

    void start_drag(QMouseEvent* e) {
        if (e->button() != Qt::LeftButton || !plot_.legend->visible()) return;
        if (!QRectF(plot_.legend->outerRect()).contains(e->position())) return;
        dragging_ = true;
        grab_offset_ = e->position() - plot_.legend->outerRect().topLeft();
        saved_interactions_ = plot_.interactions();
        plot_.setInteractions(saved_interactions_ & ~QCP::Interactions(QCP::iRangeDrag));
    }

    void drag(QMouseEvent* e) {
        if (!dragging_) return;
        QCPLayoutInset* inset = plot_.axisRect()->insetLayout();
        const int index = inset->elements(false).indexOf(plot_.legend);
        if (index < 0) return;
        const QRectF area = plot_.axisRect()->rect();
        const QSizeF size = plot_.legend->outerRect().size();
        const QPointF top_left = e->position() - grab_offset_;
        inset->setInsetPlacement(index, QCPLayoutInset::ipFree);
        inset->setInsetRect(
            index, QRectF((top_left.x() - area.left()) / area.width(),
                          (top_left.y() - area.top()) / area.height(), size.width() / area.width(),
                          size.height() / area.height()));
        dropped_ = true;
        plot_.replot(QCustomPlot::rpQueuedReplot);
    }

    void end_drag() {
        if (!dragging_) return;
        dragging_ = false;
        plot_.setInteractions(saved_interactions_);
    }

    QCustomPlot& plot_;
    bool dragging_ = false;
    bool dropped_ = false;
    QPointF grab_offset_;
    QCP::Interactions saved_interactions_;
};

}  // namespace

void plot_result(QCustomPlot& ax, const ValueMap& result, const PlotResultOptions& options) {
    const MapList& rows = result.at("rows").as_maps();
    const std::string fom = options.fom.value_or(default_fom(result));
    const std::string& param = result.get_string("param");
    const std::string& label = result.get_string("label");
    const std::string xlabel = is_global_param(param)
                                   ? label
                                   : "Layer " + std::to_string(result.get_int("layer_index")) +
                                         " (" + result.get_string("layer_material") + ") " + label;
    const std::string prefix = options.device.empty() ? "" : options.device + ": ";

    const FomSpec* spec = find_fom_spec(fom);
    const std::string fom_label = spec ? std::string(spec->label) : fom;
    const std::string unit = spec ? std::string(spec->unit) : "";
    const bool log_y = spec && spec->scale == "log";

    // Points that an axis cannot show (infinities, non-positive values on a logarithmic axis)
    // become gaps, as NaN values are.
    auto drawable = [](double v, bool log) {
        return std::isfinite(v) && (!log || v > 0.0) ? v : std::numeric_limits<double>::quiet_NaN();
    };
    QVector<double> xs, ys;
    for (const ValueMap& row : rows) {
        xs.push_back(drawable(row.get_double("value"), options.logx));
        const Value* v = row.find(fom);
        ys.push_back(
            drawable(v ? v->as_double() : std::numeric_limits<double>::quiet_NaN(), log_y));
    }

    QCPGraph* graph = ax.addGraph(ax.xAxis, ax.yAxis);
    const QColor blue(qtext(BLUE));
    graph->setPen(QPen(blue, 1.5));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, blue, blue, 6));
    graph->setName(qtext(fom_label));
    graph->setData(xs, ys);

    set_log_scale(ax.yAxis, log_y);
    set_log_scale(ax.xAxis, options.logx);
    graph->rescaleAxes();
    add_margins(ax.xAxis);
    add_margins(ax.yAxis);

    const std::string ylabel = unit.empty() ? fom_label : fom_label + " (" + unit + ")";
    ax.xAxis->setLabel(qtext(xlabel));
    ax.yAxis->setLabel(qtext(ylabel));
    set_title(ax, qtext(prefix + fom_label + " vs " + param));

    style_grid(ax.xAxis);
    style_grid(ax.yAxis);

    QFont legend_font = ax.font();
    legend_font.setPointSizeF(8);
    ax.legend->setFont(legend_font);
    QColor frame_fill(Qt::white);
    frame_fill.setAlphaF(0.85);
    ax.legend->setBrush(frame_fill);
    ax.legend->setBorderPen(QPen(QColor(204, 204, 204)));
    ax.legend->setVisible(true);
    LegendPlacer::of(ax).reset();
}

QSize sweep_figure_size(const QWidget& widget) {
    return QSize(qRound(SWEEP_FIGURE_WIDTH_IN * widget.logicalDpiX()),
                 qRound(SWEEP_FIGURE_HEIGHT_IN * widget.logicalDpiY()));
}

void save_plot_png(QCustomPlot& plot, const QString& path) {
    // Rendering at a scale of export over screen resolution keeps the on-screen layout, with
    // fonts and lines grown to the export's dots per inch.
    const double scale = double(SWEEP_PNG_DPI) / plot.logicalDpiX();
    if (!plot.savePng(path, plot.width(), plot.height(), scale, -1, SWEEP_PNG_DPI,
                      QCP::ruDotsPerInch))
        throw OSError("could not write the plot image " + repr_string(path.toStdString()));
}

}  // namespace laminode
