// Window geometry kept in the per-user settings store under a key each window chooses:
// restored when the window is built (moved onto the primary screen when its centre would be
// on no screen's usable area) and saved when it closes; and the result windows that live
// beside the window that made them, as top-level windows of their own.
#pragma once

#include <QByteArray>
#include <QCloseEvent>
#include <QHideEvent>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace laminode {

// A new settings object on the store of organisation and application "Laminode"; one per
// read or write, released right after.
std::unique_ptr<QSettings> app_settings();

// True when some screen's available area (less task bars) contains the point, edges
// included.
bool point_is_visible(const QPoint& point);
// True when the centre of the window's frame is visible.
bool _geometry_is_visible(const QWidget& widget);
// Applies the geometry stored under `key`; false when nothing usable is stored (see
// _geometry_bytes_usable). A restored window whose frame centre is on no usable area is
// centred on the primary screen.
bool restore_geometry(QWidget& widget, const QString& key);
// Stores the window's geometry bytes under `key`, in a store of its own or in `store`.
void save_geometry(const QWidget& widget, const QString& key);
void save_geometry(const QWidget& widget, const QString& key, QSettings& store);

// Whether stored geometry bytes describe a window that can be shown at a usable size: the
// layout QWidget::saveGeometry writes, complete, with rectangles of sane extent and a normal
// size not below `minimum` (the window's own minimum). A damaged store (a valid header with
// garbage behind it) fails here, so its window opens at its default size.
bool _geometry_bytes_usable(const QByteArray& bytes, QSize minimum);

// The screen tests behind the two functions above, on given available areas.
bool _point_in_any(const QPoint& point, const std::vector<QRect>& available_areas);
// Top-left corner that puts the centre of a window of frame-less rectangle `window_rect`
// on the centre of `primary_available`.
QPoint _recentred_position(const QRect& primary_available, const QRect& window_rect);

// What PersistentGeometryMixin holds, reachable without knowing the window's toolkit class.
class PersistentGeometry {
  public:
    virtual ~PersistentGeometry() = default;

    std::optional<QString> geometry_settings_key;

    bool has_key() const { return geometry_settings_key && !geometry_settings_key->isEmpty(); }
};

// Mixed into a result window ahead of its dialog class: PersistentGeometryMixin<QDialog>.
// The host assigns geometry_settings_key in its constructor, then calls
// restore_persistent_geometry and gives the window its default size when that is false.
template <class Base>
class PersistentGeometryMixin : public Base, public PersistentGeometry {
  public:
    using Base::Base;

    bool restore_persistent_geometry() {
        if (!has_key()) return false;
        return restore_geometry(*this, *geometry_settings_key);
    }

  protected:
    // Saves first, so the geometry is kept even when the dialog base then refuses the close.
    void closeEvent(QCloseEvent* event) override {
        if (has_key()) save_geometry(*this, *geometry_settings_key);
        Base::closeEvent(event);
    }

    // A dialog closed by Escape, accept or reject is hidden without a close event; a
    // spontaneous hide is the window system minimising it, which is no closing.
    void hideEvent(QHideEvent* event) override {
        if (has_key() && !event->spontaneous()) save_geometry(*this, *geometry_settings_key);
        Base::hideEvent(event);
    }
};

// Gives a PersistentGeometryMixin window its settings key, then restores the geometry stored
// under it, or sizes the window to `default_size` when nothing usable is stored.
template <class Window>
void restore_geometry_or_resize(Window& window, const QString& settings_key, QSize default_size) {
    window.geometry_settings_key = settings_key;
    if (!window.restore_persistent_geometry()) window.resize(default_size);
}

// The result windows of one owner. Each is a top-level window of its own, made without a
// parent, so that the owner's window can be raised above it (a window with a parent stays
// in front of it); it never keeps the program running, and it closes with its owner.
class OwnedWindows {
  public:
    OwnedWindows() = default;
    OwnedWindows(const OwnedWindows&) = delete;
    OwnedWindows& operator=(const OwnedWindows&) = delete;
    // Deletes the windows still alive.
    ~OwnedWindows();

    // Takes a window made without a parent and gives it the frame of a normal window.
    template <class Window>
    Window* adopt(Window* window) {
        add(window);
        return window;
    }
    // The windows alive (a window that deleted itself is gone), in the order adopted.
    std::vector<QWidget*> windows() const;
    // Deletes `window` without its own geometry save; its successor takes its geometry.
    void retire(QWidget* window);
    // Stores the geometry of each window that keeps one in `store`, in the order adopted (so
    // the newest of windows sharing a key wins), then deletes them all: closing the owner
    // costs one write of the store however many windows are open.
    void close_all(QSettings& store);

  private:
    void add(QWidget* window);

    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace laminode
