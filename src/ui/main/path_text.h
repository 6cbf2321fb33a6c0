// A file path as the main window's boxes and menus show it.
#pragma once

#include <QString>
#include <filesystem>

namespace laminode {

inline QString qt_text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace laminode
