/*
 * Brings errors that nobody caught to the log and to an error box. They arrive from
 * std::terminate, run_thread_body and LaminodeApplication::notify and meet in
 * handle_unhandled_exception, which logs first and then shows the box, queueing it when called
 * outside the GUI thread. One State object holds the logger, the chosen path and the flags.
 * install, log_file_path and setup_logging change it under a single mutex, and logging is set up
 * on first need, so an error before install can still be logged.
 */
#include "app/crash_handler_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>

#include "app/app_version.h"
#include "app/dialog_seam_qt.h"
#include "common/errors.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// The mutex is recursive because install calls log_file_path and setup_logging while holding it.
// reporting is atomic because show_one_box uses it without that mutex.
struct State {
    Logger log{std::string(LOG_NAME)};
    std::optional<fs::path> log_file_path;
    bool installed = false;
    std::atomic<bool> reporting{false};
    std::recursive_mutex setup;
};

// A function-local static is built on first use, by one thread, so an early error finds it ready.
State& state() {
    static State instance;
    return instance;
}

fs::path to_path(const QString& s) { return fs::path(s.toStdString()); }

std::string runtime_text() {
    // These macros are fixed at compile time; the Qt version is that of the headers built against,
    // not of the library loaded.
    return std::string("built with GCC ") + __VERSION__ + ", C++ " + std::to_string(__cplusplus) +
           ", Qt " + QT_VERSION_STR;
}

void log_header(Logger& log) {
    try {
        namespace v = app_version;
        log.log(LogLevel::INFO, std::string(v::APP_NAME) + " " + std::string(v::VERSION) + " | " +
                                    v::build_label() + " | materials revision " +
                                    v::materials_revision() + " | " + runtime_text());
    } catch (...) {
        // Stands in when the header text cannot be made or written. An error from this second
        // attempt reaches the caller of setup_logging.
        log.log(LogLevel::INFO, "Logging initialised (version unavailable)");
    }
}

bool on_gui_thread(const QCoreApplication* app) {
    return app != nullptr && QThread::currentThread() == app->thread();
}

void show_one_box(const std::exception_ptr& exc_value, const std::string& trace) {
    // exchange returns the previous value, so of two callers just one goes on. While a box is open
    // its event loop still delivers events, and an error in one of them ends here without a second
    // box.
    if (state().reporting.exchange(true)) return;
    try {
        _show_dialog(exc_value, trace);
    } catch (...) {
    }
    // Reached after a failed box too; otherwise no later error could be shown.
    state().reporting = false;
}

[[noreturn]] void on_terminate() {
    // Inside a terminate handler this is the uncaught exception. It is null when terminate was
    // called for another reason, such as destroying a joinable thread.
    std::exception_ptr error = std::current_exception();
    if (!error)
        error =
            std::make_exception_ptr(RuntimeError("terminate called without an active exception"));
    handle_unhandled_exception(error, capture_stack(1));
    // A terminate handler must not return.
    std::abort();
}

}  // namespace

std::vector<fs::path> _candidate_log_dirs() {
    std::vector<fs::path> dirs;
    try {
        // Qt builds the local data folder from these names, so they have to be set before the
        // location is asked for. Names the program has already set are kept.
        if (QCoreApplication::applicationName().isEmpty()) {
            QCoreApplication::setOrganizationName("Laminode");
            QCoreApplication::setApplicationName("Laminode");
        }
        const QString local =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (!local.isEmpty()) dirs.push_back(to_path(local) / "logs");
    } catch (...) {
    }
    dirs.push_back(to_path(QDir::homePath()) / ".laminode" / "logs");
    dirs.push_back(to_path(QDir::tempPath()) / "laminode-logs");
    return dirs;
}

fs::path _resolve_log_file_path() {
    return resolve_log_file_path(_candidate_log_dirs(), to_path(QDir::tempPath()));
}

Logger& setup_logging() {
    State& s = state();
    std::lock_guard lock(s.setup);
    // The handler, not the path, marks logging as set up: if opening the file throws, no handler
    // is set and the next call tries again.
    if (s.log.has_handler()) return s.log;
    s.log_file_path = _resolve_log_file_path();
    s.log.set_handler(std::make_unique<RotatingLogFile>(*s.log_file_path));
    // Comes after set_handler, because a logger without a handler drops its records.
    log_header(s.log);
    return s.log;
}

fs::path log_file_path() {
    State& s = state();
    std::lock_guard lock(s.setup);
    // Takes the same mutex again on this thread.
    if (!s.log_file_path) setup_logging();
    return s.log_file_path ? *s.log_file_path : _resolve_log_file_path();
}

fs::path install() {
    State& s = state();
    std::lock_guard lock(s.setup);
    const fs::path path = log_file_path();
    if (s.installed) return path;
    // A path may be on record from an earlier attempt whose file could not be opened. This call
    // opens it now, or throws before the terminate handler is replaced.
    setup_logging();
    // Errors escaping a thread body end in std::terminate unless run_thread_body caught them;
    // either way they reach the handlers here. The platform has no hook for errors that
    // cannot be passed on: code that swallows one calls handle_unraisable_exception itself.
    std::set_terminate(on_terminate);
    s.installed = true;
    return path;
}

void handle_unhandled_exception(std::exception_ptr exc_value,
                                const std::vector<std::string>& exc_traceback) {
    // Declared outside the try so that a trace already formatted still reaches the box when
    // logging fails.
    std::string trace;
    try {
        trace = format_trace(exc_value, exc_traceback);
        setup_logging().log(LogLevel::CRITICAL, "Unhandled exception", trace);
    } catch (...) {
    }
    try {
        // Without an application object the call goes on to show_one_box, where _show_dialog
        // returns without a box. The queued lambda holds its own copies, since this function may
        // have returned long before it runs.
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr && !on_gui_thread(app)) {
            // Widgets live on the GUI thread only; the box waits there for the event loop.
            QMetaObject::invokeMethod(
                app, [exc_value, trace] { show_one_box(exc_value, trace); }, Qt::QueuedConnection);
            return;
        }
    } catch (...) {
        // When the hand-over fails there is no box, as this may not be the GUI thread.
        return;
    }
    show_one_box(exc_value, trace);
}

void handle_thread_exception(const ThreadExceptionArgs& args) {
    handle_unhandled_exception(args.exc_value, args.exc_traceback);
}

void handle_unraisable_exception(const UnraisableArgs& unraisable) {
    try {
        setup_logging().log(LogLevel::ERROR, "Unraisable exception in " + unraisable.object,
                            format_trace(unraisable.exc_value, unraisable.exc_traceback));
    } catch (...) {
    }
}

void run_thread_body(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        // The stack is taken after unwinding, so it shows the calls that led to this catch, not
        // the place of the throw. The thread's body ends here while the process goes on.
        handle_thread_exception({std::current_exception(), capture_stack()});
    }
}

void _show_dialog(const std::exception_ptr& exc_value, const std::string& trace) {
    try {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // The cast gives null for a plain QCoreApplication, under which no widget may be created.
        if (app == nullptr || !on_gui_thread(app)) return;
        QMessageBox box;
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle("Laminode");
        box.setText("An unexpected error occurred.");
        box.setInformativeText(
            QString::fromStdString(summarize_error(exc_value).message) +
            "\n\nThe simulation may be in an inconsistent state; save your work to a new file "
            "rather than overwriting.\n\nDetails logged to:\n" +
            QDir::toNativeSeparators(QString::fromStdString(log_file_path().string())));
        box.setDetailedText(QString::fromStdString(trace) + "\n");
        box.setStandardButtons(QMessageBox::Ok);
        dialog_provider().exec_box(box);
    } catch (...) {
    }
}

bool LaminodeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handle_unhandled_exception(std::current_exception(), capture_stack());
        // Tells Qt that the event was not handled.
        return false;
    }
}

}  // namespace laminode
