// The navigation toolbar of a plot canvas: Home, Back, Forward through a history of views,
// Pan (drag with the left button) and Zoom (left-drag a rectangle to zoom in, right-drag to
// zoom out), and Save (PNG at the canvas's resolution).
#pragma once

#include <QAction>
#include <QPointF>
#include <QPointer>
#include <QRubberBand>
#include <QToolBar>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ui/plots/plot_canvas.h"

namespace laminode {

// A history of views with a current position. Pushing drops the views ahead of the position;
// home pushes the first view again, so Back after Home returns to where the user was.
template <class View>
class ViewHistory {
  public:
    void push(View view) {
        if (!views_.empty()) views_.resize(pos_ + 1);
        views_.push_back(std::move(view));
        pos_ = views_.size() - 1;
    }
    const View* current() const { return views_.empty() ? nullptr : &views_[pos_]; }
    const View* back() {
        if (pos_ > 0) --pos_;
        return current();
    }
    const View* forward() {
        if (!views_.empty() && pos_ + 1 < views_.size()) ++pos_;
        return current();
    }
    const View* home() {
        if (views_.empty()) return nullptr;
        push(View(views_.front()));
        return current();
    }
    void clear() {
        views_.clear();
        pos_ = 0;
    }
    bool empty() const { return views_.empty(); }
    std::size_t size() const { return views_.size(); }
    bool can_go_back() const { return !views_.empty() && pos_ > 0; }
    bool can_go_forward() const { return !views_.empty() && pos_ + 1 < views_.size(); }

  private:
    std::vector<View> views_;
    std::size_t pos_ = 0;
};

// The ranges of every axes of a canvas in axis coordinates: per axes its depth range and its
// y range.
using CanvasView = std::vector<std::pair<QCPRange, QCPRange>>;

class NavToolbar : public QToolBar {
    Q_OBJECT
  public:
    enum class Mode { NONE, PAN, ZOOM };

    NavToolbar(PlotCanvas& canvas, QWidget* parent = nullptr);
    ~NavToolbar() override;

    Mode mode() const { return mode_; }
    // Toggle the pan or zoom mode (switching the other off).
    void pan();
    void zoom();
    void home();
    void back();
    void forward();
    // Asks for a file name and writes the figure there as PNG; a failure shows a box.
    void save_figure();
    // Forgets every recorded view; the next pan or zoom records the view it starts from.
    void reset_history();
    // Records the current view.
    void push_current();
    const ViewHistory<CanvasView>& history() const { return history_; }

    QAction* home_action() const { return home_; }
    QAction* back_action() const { return back_; }
    QAction* forward_action() const { return forward_; }
    QAction* pan_action() const { return pan_; }
    QAction* zoom_action() const { return zoom_; }
    QAction* save_action() const { return save_; }

  private:
    void set_mode(Mode mode);
    void apply_view(const CanvasView* view);
    void update_buttons();
    bool on_press(const CanvasMouseEvent& e);
    bool on_motion(const CanvasMouseEvent& e);
    bool on_release(const CanvasMouseEvent& e);
    QCPAxisRect* rect_at(const QPointF& widget_pos) const;
    std::vector<QCPAxis*> axes_of(QCPAxisRect* rect) const;

    QPointer<PlotCanvas> canvas_;
    QAction *home_, *back_, *forward_, *pan_, *zoom_, *save_;
    Mode mode_ = Mode::NONE;
    ViewHistory<CanvasView> history_;
    std::vector<int> cids_;

    // The drag under way.
    QCPAxisRect* drag_rect_ = nullptr;
    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPointF drag_start_;  // widget pixels
    std::vector<std::pair<QCPAxis*, QCPRange>> drag_ranges_;
    QRubberBand* band_ = nullptr;
};

}  // namespace laminode
