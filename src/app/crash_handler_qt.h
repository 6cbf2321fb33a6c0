// The process's one error report: installs the log (crash_handler.h) and the handlers of
// errors that no caller handled. An unhandled error is logged at the critical level with its
// trace and shown in a critical box, one box at a time and only on the GUI thread; an error
// that cannot be passed on is only logged. Reporting itself never throws.
#pragma once

#include <QApplication>
#include <concepts>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/crash_handler.h"

namespace laminode {

// An error that ended a thread other than the main one.
struct ThreadExceptionArgs {
    std::exception_ptr exc_value;
    std::vector<std::string> exc_traceback;  // call chain, most recent call first
};

// An error that arose where no caller could receive it (during clean-up, for instance).
struct UnraisableArgs {
    std::string object;  // printable representation of the object concerned
    std::exception_ptr exc_value;
    std::vector<std::string> exc_traceback;
};

// Sets up logging and makes this module's handlers the process's: std::terminate, thread
// bodies run through run_thread_body, and the application object's notify. Idempotent;
// gives the log file's path. Throws when the log file cannot be opened.
std::filesystem::path install();
// The logger "laminode", set up (folder, file handler, header line) whenever it has no
// handler yet.
Logger& setup_logging();
// The log file's path, setting up logging first when none is recorded yet.
std::filesystem::path log_file_path();

// Logs "Unhandled exception" (critical) with the trace and shows the error box. From another
// thread the box is handed to the GUI thread. Never throws.
void handle_unhandled_exception(std::exception_ptr exc_value,
                                const std::vector<std::string>& exc_traceback);
void handle_thread_exception(const ThreadExceptionArgs& args);
// Logs "Unraisable exception in <object>" (error) with the trace; no box. Never throws.
void handle_unraisable_exception(const UnraisableArgs& unraisable);

// Runs a thread's body; an error escaping it goes to handle_thread_exception.
void run_thread_body(const std::function<void()>& body);

// Per-user local data folder + "logs" (setting the organisation and application names to
// "Laminode" while no application name is set), ~/.laminode/logs, <temp>/laminode-logs.
std::vector<std::filesystem::path> _candidate_log_dirs();
std::filesystem::path _resolve_log_file_path();
// The critical box of an unhandled error, on the GUI thread of an existing application
// object only; any failure ends it silently.
void _show_dialog(const std::exception_ptr& exc_value, const std::string& trace);

// `slot` made safe to connect: an error it throws is reported (handle_unhandled_exception)
// instead of unwinding through the toolkit's frames, and the program goes on with the next
// event. Takes the signal's arguments that `slot` accepts, none when it accepts none.
template <class Slot>
auto reporting_errors(Slot slot) {
    return [slot = std::move(slot)]<class... Args>(
        Args && ... args) requires std::invocable<const Slot&, Args...> {
        try {
            std::invoke(slot, std::forward<Args>(args)...);
        } catch (...) {
            handle_unhandled_exception(std::current_exception(), capture_stack());
        }
    };
}

// The application object: an error that escapes the handling of an event (a slot, an event
// handler) ends that action, reaches handle_unhandled_exception, and the program goes on.
class LaminodeApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace laminode
