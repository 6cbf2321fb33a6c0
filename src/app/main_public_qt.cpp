#include "app/main_public_qt.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/crash_handler_qt.h"
#include "app/feature_flags.h"
#include "common/file_io.h"
#include "model/materials_location.h"

namespace laminode {
namespace {

void run_step(const std::function<void()>& step) {
    if (step) step();
}

// What an error gets before the error report exists: its trace on standard error.
void default_report(const std::exception_ptr& error, const std::vector<std::string>& frames) {
    std::fprintf(stderr, "%s\n", format_trace(error, frames).c_str());
}

}  // namespace

int main_public(const EntryModules& modules) {
    bool hooks_installed = false;
    try {
        // A save that passes the file-size limit then fails like one on a full disk.
        ignore_file_size_signal();
        // A save of a per-user file that a crash cut short may have left its temporary file.
        remove_stale_temporaries(user_materials_dir());
        switch_extension_off();

        run_step(modules.init_sweep_engine);
        run_step(modules.init_sweep_window);
        run_step(modules.init_fom);

        install();
        hooks_installed = true;

        run_step(modules.init_main_window);
        return modules.run_app ? modules.run_app() : 0;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const std::vector<std::string> frames = capture_stack();
        if (hooks_installed)
            handle_unhandled_exception(error, frames);
        else
            default_report(error, frames);
        return 1;
    }
}

}  // namespace laminode
