#include "app/window_state_qt.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

namespace laminode {

std::unique_ptr<QSettings> app_settings() {
    return std::make_unique<QSettings>("Laminode", "Laminode");
}

bool _point_in_any(const QPoint& point, const std::vector<QRect>& available_areas) {
    for (const QRect& area : available_areas)
        if (area.contains(point)) return true;
    return false;
}

QPoint _recentred_position(const QRect& primary_available, const QRect& window_rect) {
    return primary_available.center() - window_rect.center();
}

bool point_is_visible(const QPoint& point) {
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    return _point_in_any(point, areas);
}

bool _geometry_is_visible(const QWidget& widget) {
    return point_is_visible(widget.frameGeometry().center());
}

namespace {

constexpr QSize kSmallestSavedWindow(160, 120);

}  // namespace

bool _geometry_bytes_usable(const QByteArray& bytes, QSize minimum) {
    // The layout QWidget::saveGeometry writes: magic number, version, frame and normal
    // rectangles, screen number, two flags, screen width and, from version 3 on, the client
    // rectangle.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    in >> magic >> major >> minor >> frame >> normal;
    if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || major > 3)
        return false;
    std::vector<QRect> rects = {frame, normal};
    if (major >= 3) {
        qint32 screen = 0, screen_width = 0;
        quint8 maximized = 0, full_screen = 0;
        QRect client;
        in >> screen >> maximized >> full_screen >> screen_width >> client;
        if (in.status() != QDataStream::Ok) return false;
        rects.push_back(client);
    }
    // A window no screen could show, or one smaller than its own contents need, is what
    // garbage behind a valid header reads as; Qt would shrink the window to its minimum.
    constexpr int kLargest = 1 << 16;
    for (const QRect& r : rects) {
        if (!r.isValid() || r.width() > kLargest || r.height() > kLargest) return false;
        if (std::abs(r.left()) > kLargest || std::abs(r.top()) > kLargest) return false;
    }
    const QSize size = normal.size();
    return size.width() >= minimum.width() && size.height() >= minimum.height();
}

bool restore_geometry(QWidget& widget, const QString& key) {
    const QVariant stored = app_settings()->value(key);
    if (!stored.isValid()) return false;
    // Only geometry bytes are handed on: a text or a number under the key is no geometry.
    if (stored.typeId() != QMetaType::QByteArray) return false;
    // Windows restore before their contents exist, so their own minimum is often not known
    // yet; no window of ours was ever saved smaller than this.
    const QSize minimum = widget.minimumSizeHint()
                              .expandedTo(widget.minimumSize())
                              .expandedTo(kSmallestSavedWindow);
    if (!_geometry_bytes_usable(stored.toByteArray(), minimum)) return false;
    if (!widget.restoreGeometry(stored.toByteArray())) return false;
    if (!_geometry_is_visible(widget)) {
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            widget.move(_recentred_position(primary->availableGeometry(), widget.rect()));
    }
    return true;
}

void save_geometry(const QWidget& widget, const QString& key) {
    save_geometry(widget, key, *app_settings());
}

void save_geometry(const QWidget& widget, const QString& key, QSettings& store) {
    store.setValue(key, widget.saveGeometry());
}

namespace {

// Makes the window forget its key, so that nothing it does from now on writes its geometry.
void stop_saving(QWidget& window) {
    if (auto* persistent = dynamic_cast<PersistentGeometry*>(&window))
        persistent->geometry_settings_key.reset();
}

}  // namespace

OwnedWindows::~OwnedWindows() {
    for (const QPointer<QWidget>& window : windows_) delete window.data();
}

void OwnedWindows::add(QWidget* window) {
    Q_ASSERT(window && !window->parentWidget());
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    windows_.emplace_back(window);
}

std::vector<QWidget*> OwnedWindows::windows() const {
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& window : windows_)
        if (window) out.push_back(window.data());
    return out;
}

void OwnedWindows::retire(QWidget* window) {
    if (!window) return;
    stop_saving(*window);
    std::erase_if(windows_, [window](const QPointer<QWidget>& w) { return w == window; });
    delete window;
}

void OwnedWindows::close_all(QSettings& store) {
    const std::vector<QWidget*> open = windows();
    for (QWidget* window : open) {
        const auto* persistent = dynamic_cast<const PersistentGeometry*>(window);
        if (persistent && persistent->has_key())
            save_geometry(*window, *persistent->geometry_settings_key, store);
    }
    windows_.clear();
    for (QWidget* window : open) {
        stop_saving(*window);
        delete window;
    }
}

}  // namespace laminode
