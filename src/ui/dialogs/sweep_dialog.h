// The parameter-sweep window: a one-line command sweeps a layer parameter or the temperature
// of the structure entered in the main window, with a cancellable progress dialog; the chosen
// figure of merit is plotted against the swept value, the numbers can be shown in a data
// window, and plot and data saved as PNG and CSV. The window owns no structure: it asks the
// main window for a fresh input whenever it needs one.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analyses/sweep_window_text.h"
#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "model/simulation_input.h"
#include "ui/plots/nav_toolbar.h"
#include "ui/plots/plot_canvas.h"

namespace laminode {

// The main window's input builder: a fresh input from its table and form, or none after it
// has shown its own box saying why it could not build one. Its errors pass through.
using SimInputSource = std::function<std::optional<SimulationInput>()>;

// The command line's initial text.
inline constexpr std::string_view EXAMPLE = SWEEP_EXAMPLE_COMMAND;
// The settings key of the window's thread count.
inline constexpr const char* SWEEP_THREADS_KEY = "sweep_threads";
// The flag summary under the top row, made once for the run of the program from the feature
// flags.
const QString& HINT();
// The window module's one-time set-up in the entry sequence: fixes the flag summary.
void init_sweep_window();

class SweepDialog : public QDialog {
    Q_OBJECT
  public:
    // Builds the window and fills the layer listing from `main_window` (called once here). It
    // does not show the window.
    explicit SweepDialog(SimInputSource main_window, QWidget* parent = nullptr);
    ~SweepDialog() override;

    // Replaces the status line's text.
    void _status(const QString& msg);
    // Refills the layer listing from a fresh input.
    void _refresh_layers();
    // The stem both saves propose: "qe_sweep", or "qe_sweep_L<layer>_<param>" after a sweep.
    std::string _default_stem() const;

    // Runs the typed sweep and shows its result; returns at once while a sweep runs.
    void _run();
    // Refills the "Plot:" combo from `result`, keeping the figure plotted so far when the
    // result has it, without redrawing.
    void _populate_fom_combo(const ValueMap& result);
    // Draws the selected figure of merit of the last result.
    void _replot();
    // Opens or raises the data window.
    void _show_table();
    // Puts the last result into the data window, shown or hidden, when it exists.
    void _update_table_window();
    // The data window's width, at least its default, fitted to the table it shows.
    void _fit_table_window();
    void _save_png();
    void _save_csv();

    SimInputSource main_window;
    std::optional<ValueMap> _result;  // the last sweep that finished
    bool _logx = false;               // that sweep's values were spaced logarithmically
    bool _decompose = false;
    bool _running = false;
    QFont _mono;
    QDialog* _table_win = nullptr;
    QPlainTextEdit* _table_view = nullptr;

    QPlainTextEdit* layer_box = nullptr;
    QComboBox* fom_combo = nullptr;
    QLineEdit* cmd_edit = nullptr;
    // Points solved at once, remembered under SWEEP_THREADS_KEY; 1 solves one after another.
    QSpinBox* threads_box = nullptr;
    QPushButton* run_btn = nullptr;
    QLabel* status = nullptr;
    // The figure and its canvas are one widget in this plot layer.
    PlotCanvas* canvas = nullptr;
    NavToolbar* toolbar = nullptr;
    QPushButton* btn_table = nullptr;
    QPushButton* btn_png = nullptr;
    QPushButton* btn_csv = nullptr;

  private:
    // Asks for a save path under the default stem and writes there; a failed write is
    // reported in the status line and keeps everything else.
    void save_file(const QString& caption, const QString& extension, const QString& filter,
                   const std::function<void(const QString& path)>& write,
                   const QString& done_prefix);

    // The data window, a top-level window of its own that closes with this one.
    OwnedWindows _own_windows;
};

}  // namespace laminode
