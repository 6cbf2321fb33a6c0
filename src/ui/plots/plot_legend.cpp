/*
 * Builds a legend inside the plot area's inset layout, works out where it goes at each layout and
 * lets the mouse move it. add_legend fills a QCPLegend and hands the finished PlotLegend to the
 * axes; place() then turns loc_ and anchor_ into a position. A drag changes just those two values
 * and asks for a redraw, so the frame moves when place() next runs. The inset layout owns the
 * QCPLegend, and a null legend_ means detached, which the methods using it check first. Display
 * coordinates grow upwards, widget coordinates downwards, so bbox() flips y.
 */
#include "ui/plots/plot_legend.h"

#include <QLineF>
#include <cmath>
#include <limits>
#include <utility>

namespace laminode {
namespace {

// One legend entry: a short stretch of the line's pen (with its marker) and a text.
class LineLegendItem : public QCPAbstractLegendItem {
  public:
    LineLegendItem(QCPLegend* legend, QCPGraph* graph, QString text)
        : QCPAbstractLegendItem(legend), graph_(graph), text_(std::move(text)) {}

    const QString& text() const { return text_; }
    QCPGraph* graph() const { return graph_; }

  protected:
    // Text and icon share a row as high as the taller of the two: with text 20 px high and an icon
    // 10 px high, the icon starts 5 px lower. If the graph is gone nothing is drawn, though the
    // size hint still reserves the row.
    void draw(QCPPainter* painter) override {
        if (!graph_) return;
        painter->setFont(mFont);
        painter->setPen(QPen(mTextColor));
        const QSize icon = mParentLegend->iconSize();
        // The zero width is no limit: with TextDontClip the rectangle grows to the size of the
        // text.
        const QRect text_rect =
            painter->fontMetrics().boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, text_);
        const int row_height = std::max(text_rect.height(), icon.height());
        const QRectF icon_rect(mRect.x(), mRect.y() + (row_height - icon.height()) / 2.0,
                               icon.width(), icon.height());
        painter->drawText(mRect.x() + icon.width() + mParentLegend->iconTextPadding(), mRect.y(),
                          text_rect.width(), row_height, Qt::TextDontClip, text_);
        // The line's pen and the marker's pen and brush are undone by restore(), so they don't
        // leak into what is painted next.
        painter->save();
        painter->setPen(graph_->pen());
        const double y = icon_rect.center().y();
        painter->drawLine(QLineF(icon_rect.left(), y, icon_rect.right(), y));
        if (!graph_->scatterStyle().isNone()) {
            graph_->scatterStyle().applyTo(painter, graph_->pen());
            graph_->scatterStyle().drawShape(painter, icon_rect.center());
        }
        painter->restore();
    }

    // Must measure the text exactly as draw() does, or the entry would be given too little or too
    // much room. The margins are added because the layout asks for the outer size.
    QSize minimumOuterSizeHint() const override {
        const QSize icon = mParentLegend->iconSize();
        const QFontMetrics fm(mFont);
        const QRect text_rect = fm.boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, text_);
        return QSize(
            icon.width() + mParentLegend->iconTextPadding() + text_rect.width() + mMargins.left() +
                mMargins.right(),
            std::max(text_rect.height(), icon.height()) + mMargins.top() + mMargins.bottom());
    }

  private:
    // Turns null when the graph is deleted, so an entry that outlives its graph doesn't dangle.
    QPointer<QCPGraph> graph_;
    QString text_;
};

// The end points are tested first because a segment wholly inside crosses no edge. The edges then
// catch one that passes right through: for a rectangle from 0 to 10, (-5, 5) to (15, 5) has both
// ends outside but crosses the left edge.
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

}  // namespace

PlotLegend::PlotLegend(PlotAxes& axes, LegendOptions options)
    : axes_(axes), options_(options), loc_(options.loc), placed_(options.loc) {}

// The axes must still exist here unless detach() has already run, since the removal goes through
// axes_.
PlotLegend::~PlotLegend() { detach(); }

std::shared_ptr<PlotLegend> add_legend(PlotAxes& axes, const std::vector<PlotLine*>& lines,
                                       const QStringList& labels, const LegendOptions& options) {
    // The constructor is private, so make_shared could not call it; this function is a friend.
    std::shared_ptr<PlotLegend> legend(new PlotLegend(axes, options));
    PlotCanvas& canvas = axes.canvas();
    auto* qcp = new QCPLegend;
    // The layout takes ownership. The alignment given here holds only until place() switches the
    // inset to free placement.
    axes.axis_rect()->insetLayout()->addElement(qcp, Qt::AlignTop | Qt::AlignLeft);
    qcp->setLayer(QLatin1String("legend"));
    QFont font = canvas.font();
    font.setPointSizeF(options.fontsize_pt);
    qcp->setFont(font);
    // Spacings are given in font sizes and converted here. With an em of 14 px, the default
    // borderpad of 0.4 gives 5.6, rounded to 6 px, and the icon becomes 28 by 10 px.
    const double em = canvas.points_to_pixels(options.fontsize_pt);
    const int pad = qRound(options.borderpad * em);
    qcp->setMargins(QMargins(pad, pad, pad, pad));
    qcp->setRowSpacing(qRound(options.labelspacing * em));
    qcp->setIconSize(qRound(2.0 * em), qRound(0.7 * em));
    qcp->setIconTextPadding(qRound(0.8 * em));
    if (options.frameon) {
        qcp->setBorderPen(QPen(QColor(204, 204, 204), canvas.points_to_pixels(1.0)));
        QColor face(Qt::white);
        face.setAlphaF(options.framealpha);
        qcp->setBrush(face);
    } else {
        qcp->setBorderPen(Qt::NoPen);
        qcp->setBrush(Qt::NoBrush);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line beyond the end of the labels falls back to its own label, so a short list is
        // allowed; surplus labels are ignored.
        const QString text = i < std::size_t(labels.size()) ? labels[int(i)] : lines[i]->label();
        auto* item = new LineLegendItem(qcp, lines[i]->graph(), text);
        item->setFont(font);
        qcp->addItem(item);
    }
    legend->legend_ = qcp;
    legend->lines_ = lines;
    // Handed over last, when the frame and its lines are set, so the axes never receive a
    // half-built legend.
    axes.set_legend(legend);
    return legend;
}

QStringList PlotLegend::texts() const {
    QStringList out;
    if (!legend_) return out;
    for (int i = 0; i < legend_->itemCount(); ++i)
        if (auto* item = dynamic_cast<LineLegendItem*>(legend_->item(i))) out << item->text();
    return out;
}

// Flips y about the canvas height: on a canvas 400 px high, a frame at y = 30 and 50 px high gives
// y0 = 320 and y1 = 370. Width and height are added by hand because QRect::right() and bottom()
// fall one pixel short of the true edge.
DisplayBox PlotLegend::bbox() const {
    if (!legend_) return {};
    const QRect r = legend_->outerRect();
    const double h = canvas().height();
    return {double(r.x()), h - (r.y() + r.height()), double(r.x() + r.width()), h - r.y()};
}

bool PlotLegend::contains(const CanvasMouseEvent& event) const {
    if (!legend_ || !legend_->visible() || !event.x || !event.y) return false;
    const DisplayBox b = bbox();
    return *event.x >= b.x0 && *event.x <= b.x1 && *event.y >= b.y0 && *event.y <= b.y1;
}

// Switching on twice keeps the present dragger, and with it a drag under way. The legend must
// already be owned by a shared_ptr, as shared_from_this() needs one.
void PlotLegend::set_draggable(bool draggable) {
    if (!draggable) {
        dragger_.reset();
        return;
    }
    if (dragger_) return;
    // The dragger stores the legend as a weak_ptr, so the two don't keep each other alive.
    dragger_ = std::make_unique<DraggableLegend>(
        canvas(), shared_from_this(), DragOptions{.left_button_only = true, .exclusive = true});
}

// Call this while the line and its graph still exist: the entry is found by comparing graphs, and
// lines_ holds plain pointers that would otherwise dangle.
void PlotLegend::forget_line(PlotLine* line) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i] != line) continue;
        if (legend_) {
            for (int k = 0; k < legend_->itemCount(); ++k) {
                auto* item = dynamic_cast<LineLegendItem*>(legend_->item(k));
                if (item && item->graph() == line->graph()) {
                    legend_->removeItem(item);
                    break;
                }
            }
        }
        lines_.erase(lines_.begin() + std::ptrdiff_t(i));
        return;
    }
}

// The dragger goes first so that no mouse event reaches a legend being taken down. legend_ is
// cleared before remove(), which deletes the QCPLegend, so no pointer to a deleted object is left
// behind.
void PlotLegend::detach() {
    dragger_.reset();
    if (!legend_) return;
    QCPLegend* qcp = legend_;
    legend_ = nullptr;
    lines_.clear();
    axes_.axis_rect()->insetLayout()->remove(qcp);
}

// Gives the frame's corner in widget pixels. For an area starting at x = 50 and 400 px wide, a pad
// of 7 and a legend 100 px wide, right is 450 - 7 - 100 = 343. BEST has no position of its own and
// gets the upper right.
QPointF PlotLegend::top_left_for(LegendLoc loc, const QSizeF& size) const {
    const QRectF area = axes_.axis_rect()->rect();
    const double pad = options_.borderaxespad * canvas().points_to_pixels(options_.fontsize_pt);
    const double left = area.left() + pad, right = area.right() - pad - size.width();
    const double top = area.top() + pad, bottom = area.bottom() - pad - size.height();
    const double cx = area.center().x() - size.width() / 2;
    const double cy = area.center().y() - size.height() / 2;
    switch (loc) {
        case LegendLoc::UPPER_LEFT:
            return {left, top};
        case LegendLoc::LOWER_LEFT:
            return {left, bottom};
        case LegendLoc::LOWER_RIGHT:
            return {right, bottom};
        case LegendLoc::RIGHT:
        case LegendLoc::CENTER_RIGHT:
            return {right, cy};
        case LegendLoc::CENTER_LEFT:
            return {left, cy};
        case LegendLoc::LOWER_CENTER:
            return {cx, bottom};
        case LegendLoc::UPPER_CENTER:
            return {cx, top};
        case LegendLoc::CENTER:
            return {cx, cy};
        case LegendLoc::UPPER_RIGHT:
        case LegendLoc::BEST:
            break;
    }
    return {right, top};
}

std::vector<std::vector<QPointF>> PlotLegend::shown_paths() const {
    std::vector<std::vector<QPointF>> paths;
    PlotCanvas& plot = canvas();
    for (int g = 0; g < plot.graphCount(); ++g) {
        QCPGraph* graph = plot.graph(g);
        // Axis rects are compared, not axes, so curves drawn against other axes of the same plot
        // area count as well.
        if (!graph->visible() || graph->keyAxis()->axisRect() != axes_.axis_rect()) continue;
        std::vector<QPointF> path;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            if (!(std::isfinite(it->key) && std::isfinite(it->value))) {
                // A gap ends the polyline.
                if (!path.empty()) paths.push_back(std::exchange(path, {}));
                continue;
            }
            const QPointF p(graph->keyAxis()->coordToPixel(it->key),
                            graph->valueAxis()->coordToPixel(it->value));
            // Points within a pixel of the last kept one cover nothing new: a dense mesh costs
            // what its curve covers on screen, not what it holds.
            if (!path.empty() && std::fabs(p.x() - path.back().x()) < 1.0 &&
                std::fabs(p.y() - path.back().y()) < 1.0)
                continue;
            // Distance is taken from the last kept point, not the previous sample, so small steps
            // add up: at 0.4 px each, 0 is kept, 0.4 and 0.8 are skipped and 1.2 is kept.
            path.push_back(p);
        }
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

namespace {

// Points and segments of the paths that a frame at `rect` covers.
int badness(const std::vector<std::vector<QPointF>>& paths, const QRectF& rect) {
    // Points and segments both count, so a curve that goes outside, inside, outside scores 3: one
    // point and two segments. A segment passing through with no point inside still scores 1.
    int hits = 0;
    for (const std::vector<QPointF>& path : paths) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (rect.contains(path[i])) ++hits;
            if (i > 0 && segment_hits(path[i - 1], path[i], rect)) ++hits;
        }
    }
    return hits;
}

}  // namespace

void PlotLegend::place() {
    if (!legend_) return;
    QCPLayoutInset* inset = axes_.axis_rect()->insetLayout();
    // Not recursive, because the index must match the one the inset layout uses for its direct
    // elements.
    const int index = inset->elements(false).indexOf(legend_);
    if (index < 0) return;
    const QSizeF size = legend_->minimumOuterSizeHint();
    QPointF top_left;
    // The anchor counts for the upper left only; under another location it is kept but ignored.
    if (anchor_ && loc_ == LegendLoc::UPPER_LEFT) {
        top_left = canvas().display_to_widget(canvas().figure_to_display(*anchor_));
        placed_ = loc_;
    } else if (loc_ == LegendLoc::BEST) {
        // Tried in this order; the first with the fewest covered points wins.
        const LegendLoc order[] = {
            LegendLoc::UPPER_RIGHT,  LegendLoc::UPPER_LEFT,   LegendLoc::LOWER_LEFT,
            LegendLoc::LOWER_RIGHT,  LegendLoc::RIGHT,        LegendLoc::CENTER_LEFT,
            LegendLoc::LOWER_CENTER, LegendLoc::UPPER_CENTER, LegendLoc::CENTER};
        const std::vector<std::vector<QPointF>> paths = shown_paths();
        int best = std::numeric_limits<int>::max();
        for (LegendLoc candidate : order) {
            const QPointF p = top_left_for(candidate, size);
            const int b = badness(paths, QRectF(p, size));
            // Strictly less, so a tie keeps the earlier candidate; with no curves shown the upper
            // right wins with 0. The first candidate always beats the starting maximum, so
            // top_left is set.
            if (b < best) {
                best = b;
                placed_ = candidate;
                top_left = p;
            }
        }
        // A canvas not yet on screen has no size of its own to choose by.
        if (options_.keeps_first_place && canvas().isVisible()) loc_ = placed_;
    } else {
        top_left = top_left_for(loc_, size);
        placed_ = loc_;
    }
    const QRectF area = axes_.axis_rect()->rect();
    inset->setInsetPlacement(index, QCPLayoutInset::ipFree);
    // A free inset is placed in fractions of the plot area: a corner at x = 343 in an area
    // starting at 50 and 400 px wide becomes 0.7325. The zero size is raised by the layout to the
    // legend's minimum.
    inset->setInsetRect(index, QRectF((top_left.x() - area.left()) / area.width(),
                                      (top_left.y() - area.top()) / area.height(), 0.0, 0.0));
}

DraggableLegend::DraggableLegend(PlotCanvas& canvas, const std::shared_ptr<PlotLegend>& legend,
                                 DragOptions options)
    : canvas_(&canvas), legend_(legend), options_(options) {
    // Exclusive handlers register at a priority of their own and also return true for the events
    // they claim; both belong to keeping a drag from other handlers.
    const int priority = options.exclusive ? 10 : 0;
    cid_press = canvas.connect_event(
        CanvasEvent::BUTTON_PRESS, [this](const CanvasMouseEvent& e) { return on_press(e); },
        priority);
    cid_release = canvas.connect_event(
        CanvasEvent::BUTTON_RELEASE, [this](const CanvasMouseEvent& e) { return on_release(e); },
        priority);
    cid_motion = canvas.connect_event(
        CanvasEvent::MOTION_NOTIFY, [this](const CanvasMouseEvent& e) { return on_motion(e); },
        priority);
}

// The handlers capture this, so they must be disconnected before the object goes. A canvas already
// destroyed has nothing left to disconnect.
DraggableLegend::~DraggableLegend() {
    if (!canvas_) return;
    canvas_->disconnect_event(cid_press);
    canvas_->disconnect_event(cid_release);
    canvas_->disconnect_event(cid_motion);
}

bool DraggableLegend::on_press(const CanvasMouseEvent& event) {
    if (!event.x || !event.y) return false;
    if (options_.left_button_only && event.button != Qt::LeftButton) return false;
    const auto legend = legend_.lock();
    if (!legend || !legend->contains(event)) return false;
    const DisplayBox box = legend->bbox();
    // Measured from the upper-left corner (x0, y1). A press at (110, 360) on a frame with x0 = 100
    // and y1 = 370 stores (10, -10); a move to (210, 300) then puts the corner at (200, 310).
    _press = std::pair{*event.x - box.x0, *event.y - box.y1};
    return options_.exclusive;
}

bool DraggableLegend::on_motion(const CanvasMouseEvent& event) {
    if (!_press) return false;
    // A motion without a position moves nothing but still belongs to the drag, so it is claimed as
    // usual.
    if (!event.x || !event.y) return options_.exclusive;
    const auto legend = legend_.lock();
    if (!legend || !legend->attached() || !canvas_) return false;
    const auto [dx, dy] = *_press;
    const QPointF corner(*event.x - dx, *event.y - dy);
    legend->set_anchor(canvas_->display_to_figure(corner));
    // Needed along with the anchor, which place() ignores for other locations. It also ends any
    // "best" placement.
    legend->set_loc(LegendLoc::UPPER_LEFT);
    canvas_->draw_idle();
    return options_.exclusive;
}

bool DraggableLegend::on_release(const CanvasMouseEvent&) {
    // Read before the reset, so that only a release that ends a drag is claimed.
    const bool dragging = _press.has_value();
    _press.reset();
    return dragging && options_.exclusive;
}

}  // namespace laminode
