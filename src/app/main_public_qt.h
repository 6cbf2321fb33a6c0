// The program's entry sequence, in its fixed order: make writes beyond the file-size limit
// fail instead of ending the process, switch the photoresponse extension off,
// set up the parameter-sweep modules (the first read of the feature flags), install logging
// and the unhandled-error hooks, set up the main window module and run the application.
#pragma once

#include <functional>

namespace laminode {

// The start-up steps that belong to other modules. An empty step is skipped.
struct EntryModules {
    std::function<void()> init_sweep_engine;  // qe_sweep_core
    std::function<void()> init_sweep_window;  // sweep_dialog, whose command hint reads the flags
    std::function<void()> init_fom;           // fom_extract
    std::function<void()> init_main_window;   // main_window and what it uses
    std::function<int()> run_app;             // the event loop's exit code
};

// Runs the sequence and gives the process's exit status: run_app's exit code, or 1 when a
// step fails. A failure before the hooks are installed is written to standard error only;
// one after goes to the unhandled-error report (logged; a box where the application object
// exists).
int main_public(const EntryModules& modules);

}  // namespace laminode
