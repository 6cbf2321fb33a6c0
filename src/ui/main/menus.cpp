// The finished File menu: New at its top, Parameter Sweep and Exit at its end, and the
// accelerators of the menu titles and of the form's actions.
#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "app/crash_handler_qt.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/main/main_window.h"

namespace laminode {

// Fills out the File menu and sets the accelerator letters of the menus. New goes in before Open,
// while the sweep entry and Exit are each appended behind a separator, so the order of the setup
// calls decides which of the two ends the menu. Each action runs its slot through
// reporting_errors. The sweep window is held in _sweep_dialog and brought back on later requests.
void MainWindow::_setup_sweep_tool_menu() {
    ui.menuFile->addSeparator();
    action_sweep = new QAction("&Parameter Sweep...", this);
    const QString tip =
        "Sweep a parameter (thickness, doping, Al, temperature) against a figure of merit "
        "(sheet resistance, sheet density)";
    action_sweep->setStatusTip(tip);
    action_sweep->setToolTip(tip);
    connect(action_sweep, &QAction::triggered, this,
            reporting_errors([this] { open_sweep_tool(); }));
    ui.menuFile->addAction(action_sweep);
}

void MainWindow::open_sweep_tool() {
    if (_sweep_dialog) {
        _sweep_dialog->show();
        _sweep_dialog->raise();
        _sweep_dialog->activateWindow();
        return;
    }
    // The dialog gets a function instead of a finished input, so it can ask for the form's input
    // at the time it needs it.
    _sweep_dialog = _result_windows.adopt(new SweepDialog([this] { return build_sim_input(); }));
    _sweep_dialog->show();
}

void MainWindow::_setup_new_action() {
    action_new = new QAction("&New", this);
    action_new->setShortcut(QKeySequence::New);
    action_new->setStatusTip("Start a new, empty structure");
    connect(action_new, &QAction::triggered, this, reporting_errors([this] { new_structure(); }));
    ui.menuFile->insertAction(ui.actionOpen, action_new);
}

void MainWindow::_setup_quit_action() {
    ui.menuFile->addSeparator();
    auto* quit = new QAction("E&xit", this);
    quit->setShortcut(QKeySequence::Quit);
    quit->setStatusTip("Exit the application");
    // close() sends the window a close event, which a handler can still refuse; quitting the
    // application directly would skip that.
    connect(quit, &QAction::triggered, this, reporting_errors([this] { close(); }));
    ui.menuFile->addAction(quit);
}

void MainWindow::_apply_menu_mnemonics() {
    // Letters must differ within a menu: N, O, R, S, A, P and X are taken in File.
    ui.menuFile->setTitle("&File");
    ui.menuHelp->setTitle("&Help");
    ui.actionOpen->setText("&Open");
    ui.actionSave->setText("&Save");
    ui.actionSaveAs->setText("Save &As...");
    ui.actionAbout->setText(
        "&About " + QString::fromUtf8(app_version::APP_NAME.data(), app_version::APP_NAME.size()));
}

void MainWindow::_update_sweep_action_enabled(bool) {}

}  // namespace laminode
