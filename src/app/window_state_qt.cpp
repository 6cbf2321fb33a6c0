#include "app/window_state_qt.h"

#include <QGuiApplication>
#include <QScreen>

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

bool restore_geometry(QWidget& widget, const QString& key) {
    const QVariant stored = app_settings()->value(key);
    if (!stored.isValid()) return false;
    // Only geometry bytes are handed on: a text or a number under the key is no geometry.
    if (stored.typeId() != QMetaType::QByteArray) return false;
    if (!widget.restoreGeometry(stored.toByteArray())) return false;
    if (!_geometry_is_visible(widget)) {
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            widget.move(_recentred_position(primary->availableGeometry(), widget.rect()));
    }
    return true;
}

void save_geometry(const QWidget& widget, const QString& key) {
    app_settings()->setValue(key, widget.saveGeometry());
}

}  // namespace laminode
