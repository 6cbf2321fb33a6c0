// The process entry of the laminode executable.
#include "app/main_public_qt.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/main/main_window.h"

int main(int argc, char** argv) {
    return laminode::main_public({
        .init_sweep_window = laminode::init_sweep_window,
        .run_app = [&] { return laminode::run_app(argc, argv); },
    });
}
