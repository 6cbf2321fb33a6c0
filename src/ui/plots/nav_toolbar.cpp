/*
 * Moves the view of a plot canvas by mouse and keeps a history of views to step through. A press
 * in pan or zoom mode stores the start point and the axis ranges, motion pans the axes or
 * stretches a rubber band, and the release applies a zoom and records the result. Home, Back and
 * Forward move the history's position and hand the view found there to apply_view. A non-null
 * drag_rect_ marks a drag under way.
 */
#include "ui/plots/nav_toolbar.h"

#include <QMessageBox>
#include <cmath>
#include <exception>

#include "app/dialog_seam_qt.h"

namespace laminode {
namespace {

// Range of an axis after moving the pointer from `from` to `to` (pixels along the axis).
QCPRange panned(QCPAxis* axis, const QCPRange& start, double from, double to) {
    // Both pixels must be read on the starting range, as an earlier motion has already shifted the
    // axis. With 0 to 10 over 100 pixels, a drag from pixel 50 to 70 gives 5 - 7 = -2 and the
    // range -2 to 8, which puts the value 5 under the pointer.
    axis->setRange(start);
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
        // On a log axis equal distances are equal ratios, so the range is multiplied. With 1 to
        // 100 over 100 pixels, going from pixel 50 to 100 gives 10 / 100 = 0.1 and the range 0.1
        // to 10.
        const double f = axis->pixelToCoord(from) / axis->pixelToCoord(to);
        return QCPRange(start.lower * f, start.upper * f);
    }
    const double d = axis->pixelToCoord(from) - axis->pixelToCoord(to);
    return QCPRange(start.lower + d, start.upper + d);
}

// The range that puts the current one into [c, d] (zooming out), in log10 on a log axis.
QCPRange zoomed_out(QCPAxis* axis, double c, double d) {
    const bool log = axis->scaleType() == QCPAxis::stLogarithmic;
    auto fwd = [log](double v) { return log ? std::log10(v) : v; };
    auto inv = [log](double v) { return log ? std::pow(10.0, v) : v; };
    const double a = fwd(axis->range().lower), b = fwd(axis->range().upper);
    c = fwd(c);
    d = fwd(d);
    // The drag may run either way, and y pixels grow downwards; the formula below needs c < d.
    if (c > d) std::swap(c, d);
    const double span = b - a;
    // Example: with 0 to 10 shown and a band from 2 to 6, the result is -5 to 20, in which the old
    // range fills the part from 20 % to 60 %, just where the band was. c and d must differ.
    return QCPRange(inv(a - span * (c - a) / (d - c)), inv(b + span * (b - d) / (d - c)));
}

}  // namespace

NavToolbar::NavToolbar(PlotCanvas& canvas, QWidget* parent) : QToolBar(parent), canvas_(&canvas) {
    setMovable(false);
    home_ = addAction("Home", this, &NavToolbar::home);
    home_->setToolTip("Back to the first view");
    back_ = addAction("Back", this, &NavToolbar::back);
    back_->setToolTip("Back to the previous view");
    forward_ = addAction("Forward", this, &NavToolbar::forward);
    forward_->setToolTip("Forward to the next view");
    addSeparator();
    pan_ = addAction("Pan", this, &NavToolbar::pan);
    pan_->setCheckable(true);
    pan_->setToolTip("Drag with the left button to move the view");
    zoom_ = addAction("Zoom", this, &NavToolbar::zoom);
    zoom_->setCheckable(true);
    zoom_->setToolTip("Drag a rectangle: left button zooms in, right button zooms out");
    addSeparator();
    save_ = addAction("Save", this, &NavToolbar::save_figure);
    save_->setToolTip("Save the figure as a PNG image");
    // The callbacks capture this, so the ids are kept for the destructor to disconnect them. It
    // does so only while the QPointer shows that the canvas still exists.
    cids_ = {canvas.connect_event(CanvasEvent::BUTTON_PRESS,
                                  [this](const CanvasMouseEvent& e) { return on_press(e); }),
             canvas.connect_event(CanvasEvent::MOTION_NOTIFY,
                                  [this](const CanvasMouseEvent& e) { return on_motion(e); }),
             canvas.connect_event(CanvasEvent::BUTTON_RELEASE,
                                  [this](const CanvasMouseEvent& e) { return on_release(e); })};
    update_buttons();
}

NavToolbar::~NavToolbar() {
    if (canvas_)
        for (int id : cids_) canvas_->disconnect_event(id);
}

// The check marks follow mode_, not the click. setChecked does not emit triggered, so pan() and
// zoom() are not entered again from here.
void NavToolbar::set_mode(Mode mode) {
    mode_ = mode;
    pan_->setChecked(mode == Mode::PAN);
    zoom_->setChecked(mode == Mode::ZOOM);
    if (canvas_) {
        if (mode == Mode::PAN)
            canvas_->setCursor(Qt::OpenHandCursor);
        else if (mode == Mode::ZOOM)
            canvas_->setCursor(Qt::CrossCursor);
        else
            canvas_->unsetCursor();
    }
}

void NavToolbar::pan() { set_mode(mode_ == Mode::PAN ? Mode::NONE : Mode::PAN); }

void NavToolbar::zoom() { set_mode(mode_ == Mode::ZOOM ? Mode::NONE : Mode::ZOOM); }

void NavToolbar::push_current() {
    if (!canvas_) return;
    CanvasView view;
    // A twin has the x axis of its host, so that range is stored once for each of them.
    for (PlotAxes* ax : canvas_->axes())
        view.emplace_back(ax->x_axis()->range(), ax->y_axis()->range());
    history_.push(std::move(view));
    update_buttons();
}

// The buttons are updated even without a view to apply, since the history may have moved. The
// ranges are set openly here, so PlotAxes takes a changed y range as a fixed limit and stops
// scaling it automatically.
void NavToolbar::apply_view(const CanvasView* view) {
    update_buttons();
    if (!view || !canvas_) return;
    const std::vector<PlotAxes*> axes = canvas_->axes();
    // Ranges are matched to axes by index, so a view recorded with another number of axes is
    // ignored.
    if (view->size() != axes.size()) return;
    for (std::size_t i = 0; i < axes.size(); ++i) {
        axes[i]->x_axis()->setRange((*view)[i].first);
        axes[i]->y_axis()->setRange((*view)[i].second);
    }
    canvas_->draw_idle();
}

void NavToolbar::home() { apply_view(history_.home()); }
void NavToolbar::back() { apply_view(history_.back()); }
void NavToolbar::forward() { apply_view(history_.forward()); }

void NavToolbar::reset_history() {
    history_.clear();
    update_buttons();
}

void NavToolbar::update_buttons() {
    back_->setEnabled(history_.can_go_back());
    forward_->setEnabled(history_.can_go_forward());
}

void NavToolbar::save_figure() {
    if (!canvas_) return;
    QString path = dialog_provider().save_file_name(this, "Save the figure", "image.png",
                                                    "Portable Network Graphics (*.png)");
    if (path.isEmpty()) return;
    // "plot" becomes "plot.png", while "plot.PNG" stays as it is.
    if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
    try {
        canvas_->save_png(path, canvas_->dpi());
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, "Error saving file", QString::fromUtf8(e.what()),
                        QMessageBox::Ok, this);
        dialog_provider().exec_box(box);
    }
}

// Twins are skipped because they lie on the same rectangle as their host.
QCPAxisRect* NavToolbar::rect_at(const QPointF& widget_pos) const {
    for (PlotAxes* ax : canvas_->axes())
        if (!ax->is_twin() && QRectF(ax->axis_rect()->rect()).contains(widget_pos))
            return ax->axis_rect();
    return nullptr;
}

std::vector<QCPAxis*> NavToolbar::axes_of(QCPAxisRect* rect) const {
    std::vector<QCPAxis*> out;
    for (PlotAxes* ax : canvas_->axes()) {
        if (ax->axis_rect() != rect) continue;
        // The shared x axis is listed once, through the host; otherwise a drag would treat it
        // twice.
        if (!ax->is_twin()) out.push_back(ax->x_axis());
        out.push_back(ax->y_axis());
    }
    return out;
}

bool NavToolbar::on_press(const CanvasMouseEvent& e) {
    if (mode_ == Mode::NONE || !canvas_ || !e.x || !e.y) return false;
    // The right button counts only in zoom mode, where it zooms out.
    if (e.button != Qt::LeftButton && !(mode_ == Mode::ZOOM && e.button == Qt::RightButton))
        return false;
    const QPointF pos = canvas_->display_to_widget(QPointF(*e.x, *e.y));
    QCPAxisRect* rect = rect_at(pos);
    if (!rect) return false;
    // The first drag records the view it starts from, so that Back has somewhere to return to.
    if (history_.empty()) push_current();
    drag_rect_ = rect;
    drag_button_ = e.button;
    drag_start_ = pos;
    drag_ranges_.clear();
    for (QCPAxis* axis : axes_of(rect)) drag_ranges_.emplace_back(axis, axis->range());
    if (mode_ == Mode::ZOOM) {
        // The canvas owns the band as its child; later zoom drags use it again.
        if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, canvas_);
        band_->setGeometry(QRect(pos.toPoint(), QSize()));
        band_->show();
    }
    return false;
}

bool NavToolbar::on_motion(const CanvasMouseEvent& e) {
    if (!drag_rect_ || !canvas_ || !e.x || !e.y) return false;
    const QPointF pos = canvas_->display_to_widget(QPointF(*e.x, *e.y));
    if (mode_ == Mode::PAN) {
        // Each motion starts from the stored ranges, not from the last step, so rounding does not
        // add up over a drag.
        for (const auto& [axis, start] : drag_ranges_) {
            const bool horizontal = axis->orientation() == Qt::Horizontal;
            const double from = horizontal ? drag_start_.x() : drag_start_.y();
            const double to = horizontal ? pos.x() : pos.y();
            axis->setRange(panned(axis, start, from, to));
        }
        canvas_->draw_idle();
    } else if (band_) {
        const QRectF area = drag_rect_->rect();
        const QPointF clipped(std::clamp(pos.x(), area.left(), area.right()),
                              std::clamp(pos.y(), area.top(), area.bottom()));
        band_->setGeometry(QRectF(drag_start_, clipped).normalized().toRect());
    }
    return false;
}

bool NavToolbar::on_release(const CanvasMouseEvent& e) {
    if (!drag_rect_ || !canvas_) return false;
    QCPAxisRect* rect = drag_rect_;
    // Cleared before the early return below, so a mere click also ends the drag.
    drag_rect_ = nullptr;
    if (mode_ == Mode::ZOOM && band_) {
        band_->hide();
        if (e.x && e.y) {
            const QPointF pos = canvas_->display_to_widget(QPointF(*e.x, *e.y));
            const QRectF area = rect->rect();
            const QPointF end(std::clamp(pos.x(), area.left(), area.right()),
                              std::clamp(pos.y(), area.top(), area.bottom()));
            const bool wide = std::fabs(end.x() - drag_start_.x()) >= 5.0;
            const bool tall = std::fabs(end.y() - drag_start_.y()) >= 5.0;
            // A drag of less than five pixels both ways is a click, not a zoom.
            if (!wide && !tall) return false;
            for (const auto& [axis, start] : drag_ranges_) {
                const bool horizontal = axis->orientation() == Qt::Horizontal;
                // A nearly straight drag zooms one direction only: 100 pixels across and 3 down
                // changes the x axis and leaves the y axes alone.
                if (horizontal ? !wide : !tall) continue;
                const double c = axis->pixelToCoord(horizontal ? drag_start_.x() : drag_start_.y());
                const double d = axis->pixelToCoord(horizontal ? end.x() : end.y());
                if (drag_button_ == Qt::RightButton)
                    axis->setRange(zoomed_out(axis, c, d));
                else
                    axis->setRange(std::min(c, d), std::max(c, d));
            }
            canvas_->draw_idle();
        }
    }
    // The view is recorded once, at the end of the drag, rather than at each motion.
    push_current();
    return false;
}

}  // namespace laminode
