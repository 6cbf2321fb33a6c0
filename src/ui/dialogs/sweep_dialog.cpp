/*
 * Turns one typed command into a parameter sweep and keeps the finished result on screen as a
 * plot, a text table and saved files. A run goes from the command text through a fresh input and a
 * list of values to the solver; its result replaces _result, which the plot, the data window and
 * both saves read. The sweep call blocks _run, so the callbacks given to it repaint the progress
 * dialog, handle events and turn a cancel into SweepCancelled. They touch widgets and so must be
 * called on the window's own thread. A run that fails or is cancelled leaves _result as it was.
 */
#include "ui/dialogs/sweep_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "app/crash_handler.h"
#include "app/crash_handler_qt.h"
#include "app/dialog_seam_qt.h"
#include "app/feature_flags.h"
#include "app/settings_store_qt.h"
#include "app/window_state_qt.h"
#include "common/errors.h"
#include "common/parallel_map.h"
#include "common/pyformat.h"
#include "model/materials_location.h"
#include "ui/plots/sweep_plot.h"

namespace laminode {
namespace {

// Both the width the data window is created with and the floor in _fit_table_window, which only a
// narrower screen can undercut.
constexpr int kTableWindowWidth = 560;  // px

// The length goes along because a string_view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Every sweep solves with the factory database name; the mesh spacing is the command's.
const std::string kSweepMaterials{MATERIALS_FILENAME};

// Clears the running flag on every way out of a run.
struct RunningFlag {
    // Keeps a reference, so the flag must outlive the guard; being a destructor, the reset also
    // happens when an exception leaves the block.
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    bool& flag_;
};

// The button has no parent yet; it gets one when the row holding it is put into the window's root
// layout.
QPushButton* push_button(const QString& text, const QString& tool_tip = {}) {
    auto* button = new QPushButton(text);
    if (!tool_tip.isEmpty()) button->setToolTip(tool_tip);
    // Return in the command line runs the sweep; no button may take the key as well.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

// Built at the first call and kept until the program ends, so a flag changed later does not alter
// the text, and the returned reference stays valid.
const QString& HINT() {
    static const QString hint = qtext(sweep_hint_text(ENABLE_PHOTOCATHODE()));
    return hint;
}

void init_sweep_window() { HINT(); }

// The source is moved into main_window here, so the body must not call build_sim_input. The layer
// listing is filled last, when layer_box exists.
SweepDialog::SweepDialog(SimInputSource build_sim_input, QWidget* parent)
    : QDialog(parent), main_window(std::move(build_sim_input)) {
    setWindowTitle("Parameter Sweep");
    resize(840, 760);
    _mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    layer_box = new QPlainTextEdit;
    layer_box->setReadOnly(true);
    layer_box->setFont(_mono);
    layer_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    layer_box->setFixedHeight(120);

    auto* btn_refresh = push_button("Refresh from structure",
                                    "Re-read the layer table after editing the main window.");
    fom_combo = new QComboBox;
    fom_combo->setEnabled(false);
    fom_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* hint = new QLabel(HINT());
    hint->setWordWrap(true);

    cmd_edit = new QLineEdit(qtext(EXAMPLE));
    threads_box = new QSpinBox;
    threads_box->setRange(1, static_cast<int>(MAX_WORKER_THREADS));
    // The range is set before the value because a spin box clamps to it: a stored count above
    // MAX_WORKER_THREADS shows as that maximum.
    threads_box->setValue(
        stored_thread_count(value_from_variant(app_settings()->value(SWEEP_THREADS_KEY))));
    threads_box->setToolTip(
        "Points solved at the same time, one per thread; 1 solves them one after another.");
    run_btn = push_button("Run");

    status = new QLabel;
    status->setWordWrap(true);
    // Errors quote the command as typed; markup in it is shown, not rendered.
    status->setTextFormat(Qt::PlainText);

    canvas = new PlotCanvas;
    canvas->resize(sweep_figure_size(*canvas));
    toolbar = new NavToolbar(*canvas, this);

    btn_table = push_button("Data table...", "Show the sweep numbers in a separate window");
    btn_png = push_button("Save Plot (PNG)...");
    btn_csv = push_button("Save Data (CSV)...");
    // Nothing can be shown or saved before the first result. The first successful run enables
    // them, and they stay enabled because later failures keep the old result.
    for (QPushButton* b : {btn_table, btn_png, btn_csv}) b->setEnabled(false);
    auto* btn_close = push_button("Close");

    connect(btn_refresh, &QPushButton::clicked, this, [this] { _refresh_layers(); });
    connect(fom_combo, &QComboBox::currentIndexChanged, this, [this] { _replot(); });
    connect(cmd_edit, &QLineEdit::returnPressed, this, [this] { _run(); });
    connect(run_btn, &QPushButton::clicked, this, [this] { _run(); });
    // Connected after the stored count was loaded, so that loading does not write the setting
    // back. From here on each change is stored at once, whether or not a sweep is run.
    connect(threads_box, &QSpinBox::valueChanged, this,
            [](int threads) { app_settings()->setValue(SWEEP_THREADS_KEY, threads); });
    connect(btn_table, &QPushButton::clicked, this, [this] { _show_table(); });
    connect(btn_png, &QPushButton::clicked, this, [this] { _save_png(); });
    connect(btn_csv, &QPushButton::clicked, this, [this] { _save_csv(); });
    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);

    auto* top_row = new QHBoxLayout;
    top_row->addWidget(btn_refresh);
    top_row->addStretch(1);
    top_row->addWidget(new QLabel("Plot:"));
    top_row->addWidget(fom_combo);

    auto* cmd_row = new QHBoxLayout;
    cmd_row->addWidget(cmd_edit, 1);
    auto* threads_label = new QLabel("Threads:");
    threads_label->setBuddy(threads_box);
    cmd_row->addWidget(threads_label);
    cmd_row->addWidget(threads_box);
    cmd_row->addWidget(run_btn);

    auto* btn_row = new QHBoxLayout;
    btn_row->addWidget(btn_table);
    btn_row->addWidget(btn_png);
    btn_row->addWidget(btn_csv);
    btn_row->addStretch(1);
    btn_row->addWidget(btn_close);

    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel("Current structure (layer index is 0-based from the surface):"));
    root->addWidget(layer_box);
    root->addLayout(top_row);
    root->addWidget(hint);
    root->addLayout(cmd_row);
    root->addWidget(status);
    root->addWidget(toolbar);
    // The one stretch factor in this column: extra window height goes to the plot, while the layer
    // listing keeps its fixed height.
    root->addWidget(canvas, 1);
    root->addLayout(btn_row);

    _refresh_layers();
}

SweepDialog::~SweepDialog() = default;

void SweepDialog::_status(const QString& msg) { status->setText(msg); }

// All three outcomes (error, no structure, table) are written into the listing itself and leave
// the status line alone. An input with no layers counts as no structure.
void SweepDialog::_refresh_layers() {
    std::optional<SimulationInput> sim;
    try {
        sim = main_window();
    } catch (const std::exception& e) {
        layer_box->setPlainText("(could not read the structure: " + error_text(e) + ")");
        return;
    }
    if (!sim || sim->layers.empty()) {
        layer_box->setPlainText(
            "(no structure loaded -- build a device in the main window, then press Refresh "
            "from structure)");
        return;
    }
    layer_box->setPlainText(qtext(layer_table_text(sim->layers)));
}

std::string SweepDialog::_default_stem() const {
    return sweep_file_stem(_result ? &*_result : nullptr);
}

// Command, structure and value range are checked in this order before the progress dialog is made,
// so a bad entry costs no more than a status message.
void SweepDialog::_run() {
    // Events are handled while a sweep runs, so this method can be entered again from inside
    // itself; the flag turns that second call away.
    if (_running) return;

    ValueMap settings;
    try {
        settings = parse_sweep_command(strip(cmd_edit->text().toStdString()));
    } catch (const SweepError& e) {
        _status("Command error: " + error_text(e));
        return;
    }

    // Read afresh from the main window: the sweep uses the structure as it is now, which may
    // differ from the listing if that was not refreshed.
    std::optional<SimulationInput> sim;
    try {
        sim = main_window();
    } catch (const std::exception& e) {
        _status("Could not read the structure: " + error_text(e));
        return;
    }
    if (!sim || sim->layers.empty()) {
        _status(
            "No structure loaded -- build a device in the main window first, then Refresh from "
            "structure.");
        return;
    }

    std::vector<double> values;
    try {
        values = make_values(settings.get_double("start"), settings.get_double("stop"),
                             settings.get_int("num"), settings.get_bool("log"));
    } catch (const SweepError& e) {
        _status("Range error: " + error_text(e));
        return;
    }
    // make_values bounds the count far below the progress bar's int range.
    const int total = static_cast<int>(values.size());

    // A new dialog per run, freed when the run ends; nothing uses it afterwards.
    auto progress = std::make_unique<QProgressDialog>("Running sweep...", "Cancel", 0, total, this);
    progress->setWindowTitle("Parameter Sweep");
    // Blocks this window's controls while events are handled during the run, so the command and
    // thread count cannot be edited under it; Cancel still works.
    progress->setWindowModality(Qt::WindowModal);
    // A QProgressDialog otherwise waits some seconds before it appears.
    progress->setMinimumDuration(0);
    progress->setValue(0);

    const std::string param = settings.get_string("param");
    // Read once, so the callbacks' test for one worker agrees with the count given to the solver.
    const int threads = threads_box->value();
    // With one worker the window shows every point before it is solved, as a serial run always
    // did; with more, it repaints at most every kRepaintGap, so that handing out points never
    // waits for a repaint. Ticks come during long points too, and keep the window alive.
    using Clock = std::chrono::steady_clock;
    constexpr auto kRepaintGap = std::chrono::milliseconds(25);
    QString label;
    std::size_t finished = 0;
    Clock::time_point shown_at{};
    // The exception is the only way a cancel leaves the callbacks; it ends in the SweepCancelled
    // handler below.
    const auto throw_if_cancelled = [&progress] {
        if (progress->wasCanceled()) throw SweepCancelled("");
    };
    // The click on Cancel arrives while events are handled, so the check comes after them and not
    // one point later. The time is taken after the repaint, so the gap runs from its end.
    const auto show = [&] {
        progress->setLabelText(label);
        progress->setValue(static_cast<int>(finished));
        QApplication::processEvents();
        shown_at = Clock::now();
        throw_if_cancelled();
    };
    // With several workers, a point handed out 10 ms after the last repaint only stores its label,
    // and the next tick shows it. With one worker, i = 2 puts the bar at 2, since points 0 and 1
    // are done.
    auto progress_cb = [&](std::size_t i, std::size_t n, double value) {
        throw_if_cancelled();
        label = qtext(sweep_progress_label(i, n, param, value));
        // One worker: the points before this one are done.
        if (threads == 1) finished = i;
        if (threads == 1 || Clock::now() - shown_at >= kRepaintGap) show();
    };
    // Makes the waiting message appear once, although each tick after a cancel comes through the
    // same branch and throws again.
    bool stopping = false;
    auto tick_cb = [&](std::size_t done, std::size_t) {
        if (progress->wasCanceled()) {
            // The points in flight still run: keep the window alive and say why it waits.
            if (!stopping) _status("Stopping after the points being solved...");
            stopping = true;
            QApplication::processEvents();
            throw SweepCancelled("");
        }
        // Takes the solver's own count of finished points, then repaints without regard to the gap
        // that progress_cb keeps.
        finished = done;
        show();
    };

    std::optional<ValueMap> result;
    // Held here instead of being reported in the handler, so that the running flag is cleared and
    // the progress dialog freed before the error report opens.
    std::exception_ptr unexpected;
    {
        // Covers the solve and the display of its result, and ends with this block.
        const RunningFlag running(_running);
        try {
            result = sweep_from_sim(*sim, settings.get_int("layer"), param, values,
                                    {.dx_nm = settings.get_double("dx"),
                                     .materials_path = kSweepMaterials,
                                     .progress_cb = progress_cb,
                                     .threads = threads,
                                     .tick_cb = tick_cb});
        } catch (const SweepCancelled&) {
            progress->close();
            _status("Sweep cancelled.");
        } catch (const SweepError& e) {
            progress->close();
            _status("Sweep error: " + error_text(e));
        } catch (...) {
            unexpected = std::current_exception();
        }
        // Reached on each outcome. At its maximum a QProgressDialog resets and hides itself by
        // default, so it is gone before the result is drawn.
        progress->setValue(total);

        if (result) {
            // The order matters: _replot reads _result, both flags and the combo's selection, so
            // all are set before it. After the move, read _result and no longer result.
            _result = std::move(result);
            _logx = settings.get_bool("log");
            _decompose = settings.get_bool("decompose");
            _populate_fom_combo(*_result);
            _replot();
            _update_table_window();
            _status(qtext(sweep_done_status(*_result)));
            for (QPushButton* b : {btn_table, btn_png, btn_csv}) b->setEnabled(true);
        }
    }
    progress.reset();
    // A failed solve is no user error: it goes to the program's error report, and the window
    // keeps what it showed before the run.
    if (unexpected) handle_unhandled_exception(unexpected, capture_stack());
}

void SweepDialog::_populate_fom_combo(const ValueMap& result) {
    // The key kept as item data, not the visible label, identifies the figure; the variant is
    // invalid while the combo is empty.
    const QVariant previous = fom_combo->currentData();
    // Clearing and refilling would otherwise fire currentIndexChanged and redraw half-way; the
    // caller redraws once afterwards.
    const QSignalBlocker blocker(fom_combo);
    fom_combo->clear();
    for (const std::string& key : fom_columns(result)) {
        const FomSpec* spec = find_fom_spec(key);
        fom_combo->addItem(spec ? qtext(spec->label) : qtext(key), qtext(key));
    }
    // The figure plotted before wins, then the result's default. If neither is listed, the combo
    // stays on the first entry it was given.
    int index = previous.isValid() ? fom_combo->findData(previous) : -1;
    if (index < 0) index = fom_combo->findData(qtext(default_fom(result)));
    if (index >= 0) fom_combo->setCurrentIndex(index);
    fom_combo->setEnabled(fom_combo->count() > 0);
}

void SweepDialog::_replot() {
    if (!_result) return;
    // Stays empty when the combo has no selection. _decompose is only combined with the choice and
    // not changed, so going back to QE_ext brings the decomposition back.
    std::optional<std::string> fom;
    if (fom_combo->currentIndex() >= 0) fom = fom_combo->currentData().toString().toStdString();
    // The decomposition belongs to a figure of merit of the photoresponse extension only.
    const bool decompose = _decompose && fom == "QE_ext";

    canvas->clear_figure();
    PlotAxes& ax = canvas->add_subplot();
    plot_result(ax, *_result, {.logx = _logx, .decompose = decompose, .fom = fom});
    canvas->tight_layout();
    // Views recorded on the previous plot mean nothing on this one.
    toolbar->reset_history();
    canvas->draw_idle();
}

// The window and its text view are made together on the first call and reused later, so testing
// the window covers both. The text goes in before the fit, which measures it.
void SweepDialog::_show_table() {
    if (!_result) return;
    if (!_table_win) {
        _table_win = _own_windows.adopt(new QDialog);
        _table_win->setWindowTitle("Parameter Sweep - Data");
        _table_win->resize(kTableWindowWidth, 380);
        auto* layout = new QVBoxLayout(_table_win);
        _table_view = new QPlainTextEdit;
        _table_view->setReadOnly(true);
        _table_view->setFont(_mono);
        _table_view->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(_table_view);
    }
    _update_table_window();
    _fit_table_window();
    _table_win->show();
    _table_win->raise();
    _table_win->activateWindow();
}

// Needs the data window to exist. Only the width changes, so a height chosen by the user is kept.
void SweepDialog::_fit_table_window() {
    // Wide enough for the longest line with no horizontal scrolling, within the screen.
    const QFontMetrics metrics(_table_view->font());
    int text_px = 0;
    for (const QString& line : _table_view->toPlainText().split('\n'))
        text_px = std::max(text_px, metrics.horizontalAdvance(line));
    const QMargins margins = _table_win->layout()->contentsMargins();
    // Everything beside the text: layout margins, the frame and document margin on both sides, the
    // vertical scroll bar and 4 px to spare.
    const int chrome_px = margins.left() + margins.right() + 2 * _table_view->frameWidth() +
                          2 * static_cast<int>(_table_view->document()->documentMargin()) +
                          _table_view->verticalScrollBar()->sizeHint().width() + 4;
    // With 60 px around the text, a 300 px line gives 360 and so 560, while a 700 px line gives
    // 760, cut to 720 on a screen that wide.
    int width = std::max(kTableWindowWidth, text_px + chrome_px);
    if (const QScreen* screen = _table_win->screen())
        width = std::min(width, screen->availableGeometry().width());
    _table_win->resize(width, _table_win->height());
}

// Does nothing until the window has been opened once; _show_table fills it then.
void SweepDialog::_update_table_window() {
    if (!_table_win || !_result) return;
    _table_view->setPlainText(qtext(format_table(*_result)));
}

// The extension is only part of the proposed name; the path that comes back is used as it is. The
// writer runs before this returns, so it may capture the window.
void SweepDialog::save_file(const QString& caption, const QString& extension, const QString& filter,
                            const std::function<void(const QString& path)>& write,
                            const QString& done_prefix) {
    if (!_result) return;
    const QString path =
        dialog_provider().save_file_name(this, caption, qtext(_default_stem()) + extension, filter);
    // An empty path counts as a dismissed dialog and leaves the status line as it was.
    if (path.isEmpty()) return;
    try {
        write(path);
    } catch (const std::exception& e) {
        _status("Save error: " + error_text(e));
        return;
    }
    _status(done_prefix + path);
}

// Writes the canvas itself instead of plotting anew, so the file holds the figure selected now.
void SweepDialog::_save_png() {
    save_file(
        "Save plot", ".png", "PNG image (*.png)",
        [this](const QString& path) { save_plot_png(*canvas, path); }, "Saved plot to ");
}

// The writer may dereference _result because save_file returns early without one.
void SweepDialog::_save_csv() {
    save_file(
        "Save data", ".csv", "CSV (*.csv)",
        [this](const QString& path) { write_csv(*_result, path.toStdString()); }, "Saved data to ");
}

}  // namespace laminode
