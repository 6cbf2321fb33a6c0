// What the result windows share beyond their mixins: opening at the stored geometry or at
// their default size.
#pragma once

#include <QSize>
#include <QString>

namespace laminode {

// Gives a PersistentGeometryMixin window its settings key, then restores the geometry stored
// under it, or sizes the window to `default_size` when nothing usable is stored.
template <class Window>
void restore_geometry_or_resize(Window& window, const QString& settings_key, QSize default_size) {
    window.geometry_settings_key = settings_key;
    if (!window.restore_persistent_geometry()) window.resize(default_size);
}

}  // namespace laminode
