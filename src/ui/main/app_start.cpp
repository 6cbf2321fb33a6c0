// Application start-up: the application object, its icon, the main window and the event loop.
#include <pthread.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QStyleFactory>
#include <system_error>
#include <thread>

#include "app/crash_handler_qt.h"
#include "common/file_io.h"
#include "model/materials_location.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& file) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(file, ec), ec);
    return ec ? fs::absolute(file, ec) : full;
}

constexpr const char* kFontThreadName = "laminode-fonts";

const fs::path kIconName = fs::path("assets") / "laminode_icon_1024.png";

// The lookup that makes the toolkit enumerate the system's fonts and build its font cache.
void warm_default_font() {
    QFontDatabase::families();
    QFontInfo(QFont()).family();
}

}  // namespace

void _set_windows_app_id() {}

std::vector<fs::path> _app_icon_candidates(const fs::path& executable,
                                           const fs::path& module_folder) {
    std::vector<fs::path> candidates;
    if (!executable.empty()) candidates.push_back(resolved(executable).parent_path() / kIconName);
    candidates.push_back(module_folder / kIconName);
    return candidates;
}

std::optional<QIcon> _app_icon_from(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) continue;
        const QString path = QString::fromStdString(candidate.string());
        // The toolkit's icon takes any file and fails only when drawn; ask the image
        // reader whether the file is an image at all.
        if (!QImageReader(path).canRead()) continue;
        QIcon icon(path);
        if (!icon.isNull()) return icon;
    }
    return std::nullopt;
}

std::optional<QIcon> _app_icon() {
    return _app_icon_from(_app_icon_candidates(executable_path(), development_data_folder()));
}

void _warm_fonts(const std::function<void()>& lookup) {
    try {
        lookup();
    } catch (...) {
    }
}

void _prewarm_plot_fonts(std::function<void()> lookup) {
    std::thread([lookup = std::move(lookup)] {
        pthread_setname_np(pthread_self(), kFontThreadName);
        _warm_fonts(lookup);
    }).detach();
}

void _prewarm_plot_fonts() { _prewarm_plot_fonts(warm_default_font); }

int run_app(int& argc, char** argv) {
    return run_app(argc, argv, [] { return std::make_unique<MainWindow>(); });
}

int run_app(int& argc, char** argv, const std::function<std::unique_ptr<QWidget>()>& make_window) {
    _set_windows_app_id();
    LaminodeApplication app(argc, argv);
    try {
        QApplication::setApplicationName(
            QString::fromUtf8(app_version::APP_NAME.data(), app_version::APP_NAME.size()));
        QApplication::setOrganizationName("Laminode");
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        if (const std::optional<QIcon> icon = _app_icon()) QApplication::setWindowIcon(*icon);
        const std::unique_ptr<QWidget> window = make_window();
        window->show();
        _prewarm_plot_fonts();
        return app.exec();
    } catch (...) {
        // Reported here, before the application object goes: the box needs it.
        handle_unhandled_exception(std::current_exception(), capture_stack());
        return 1;
    }
}

}  // namespace laminode
