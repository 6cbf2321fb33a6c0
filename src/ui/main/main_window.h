// The application's main window: the generated form made into the working window, the state
// that the shell and the structure editor share, and the application start-up around it.
// The methods are defined by concern in the files named at each group below.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_version.h"
#include "app/structure_io.h"
#include "app/window_state_qt.h"
#include "common/value_map.h"
#include "model/boundary_kinds.h"
#include "model/simulation_input.h"
#include "model/structure_input.h"
#include "ui/form/main_window_form.h"
#include "ui/main/table_clipboard.h"

class QCloseEvent;
class QMenu;
class QAction;

namespace laminode {

class PlotDialog;
class SchrodingerDialog;
class SweepDialog;
class VurazezResultsDialog;

// The form with the widgets that the constructor adds to it, so that they are reached
// through `ui` like the form's own.
struct MainWindowUi : Ui_MainWindow {
    QWidget* schFeedbackCell = nullptr;
    QHBoxLayout* schFeedbackCellLayout = nullptr;
    QCheckBox* schFeedbackBox = nullptr;
};

class MainWindow : public TableClipboardMixin<QMainWindow> {
    Q_OBJECT

  public:
    static constexpr std::string_view APP_TITLE = app_version::APP_NAME;
    static constexpr int MAX_RECENT_FILES = 8;
    static constexpr const char* RECENT_FILES_SETTINGS_KEY = "recent_structure_files";
    static constexpr const char* STRUCTURE_DIR_SETTINGS_KEY = "last_structure_dir";
    static constexpr const char* MAIN_WINDOW_POS_SETTINGS_KEY = "main_window_pos";
    static constexpr const char* UI_DEFAULTS_SETTINGS_KEY = "ui_defaults";
    static constexpr const char* CV_DEFAULTS_SETTINGS_KEY = "cv_defaults";
    static constexpr const char* MATERIALS_REVISION_SETTINGS_KEY = "materials_revision";

    // Builds the whole window (hidden); may show the materials-file boxes on the way.
    MainWindow();
    ~MainWindow() override;

    MainWindowUi ui;
    std::optional<std::filesystem::path> _current_structure_path;
    std::optional<QString> _template_source_name;      // file name of the example shown
    std::vector<std::filesystem::path> _recent_files;  // newest first
    QMenu* _recent_menu = nullptr;
    std::optional<CVSettings> _last_cv_settings;
    QHBoxLayout* _bottom_frames_row = nullptr;
    QCheckBox* material_doping_checkbox = nullptr;
    QCheckBox* polarization_checkbox = nullptr;
    std::optional<ValueMap> _illum;  // photoresponse options: always absent
    BoundaryMemory _bc_memory;       // the value field per boundary kind, and the kind shown
    bool _loading_structure = false;
    std::optional<UIStructureDoc> _unmodified_doc;  // as opened, saved or started; none before
    QAction* action_new = nullptr;
    QAction* action_sweep = nullptr;
    // The windows of a single solve: the band diagram and the bound states are made once and
    // refilled, the results dialog is replaced on every run (result_windows.cpp). They and
    // the C-V and sweep windows are top-level windows of their own in _result_windows.
    QPointer<PlotDialog> plot_dlg;
    QPointer<SchrodingerDialog> schr_dlg;
    QPointer<VurazezResultsDialog> _results_dlg;
    QPointer<SweepDialog> _sweep_dialog;
    bool _suppress_contact_warnings = false;
    bool _suppress_bgn_warnings = false;
    bool _suppress_polarization_warnings = false;
    // True while _last_cv_settings came from an opened document: those settings serve the
    // next C-V run, but only a C-V run the user starts stores them as the defaults.
    mutable bool _cv_settings_from_document_ = false;

    // --- window position and closing (window_settings.cpp) ---
    void _restore_main_window_position();

    // --- settings store and form defaults (window_settings.cpp) ---
    void _save_cv_defaults() const;
    void _save_cv_defaults(QSettings& store) const;
    void _restore_ui_defaults();
    void _save_ui_defaults() const;
    void _save_ui_defaults(QSettings& store) const;

    // --- small helpers (window_helpers.cpp) ---
    // Texts joined by single line breaks (multi-line headers, tool tips and captions).
    static QString lines(std::initializer_list<const char*> parts);

    // --- structure editor (structure_table.cpp, boundary_form.cpp, table_editing.cpp) ---
    std::optional<SimulationInput> build_sim_input();
    // The form's settings as the widgets show them, and the widgets set to show `form`
    // (the boundary kind's look with it, the kind's handler not run) (structure_document.cpp).
    FormValues form_values() const;
    void _show_form_values(const FormValues& form);
    // Captions, hints and enabled fields of the boundary row for a kind (boundary_form.cpp).
    void _show_boundary_look(const BoundaryKindInfo* kind);
    double _selected_mesh_dx_nm() const;
    void on_bc_changed(const QString& text);
    void sets_clicked();
    void add_lines();
    void insert_line();
    void delete_line();
    void clear_all();
    void _refresh_table_guidance();
    // Cell readers (structure_table.cpp): the trimmed text of a cell ("" without an item),
    // and numbers of cells and form fields, none after their box or for an empty optional one.
    QString _cell_text(int row, int col) const;
    std::optional<double> _parse_float_cell(int row, int col, const QString& field, bool required);
    std::optional<double> _parse_optional_float_cell(int row, int col, const QString& field);
    std::optional<double> _parse_float_text(const QString& text, const QString& field,
                                            bool required = true,
                                            std::optional<double> default_value = std::nullopt);
    // The Run action's first step; it serves only the photoresponse extension, which this
    // build lacks, and so returns at once (table_editing.cpp).
    void autofill_tau_multipliers_if_needed();
    // Form defaults and cell writing (table_editing.cpp).
    void _reset_form_to_defaults();
    // The table and form of a new structure: an empty layer row above the substrate row, the
    // form at its defaults with the remembered ones over them, the boundary memory fresh.
    void _show_new_structure();
    void _set_table_text(int row, int col, const QString& text);
    // The items the form's combo boxes lack added after theirs (structure_document.cpp).
    void _fill_form_combos();

    // --- table clipboard: inherited from TableClipboardMixin (table_clipboard.h), which
    // reaches the table through _clipboard_table and edits it with _set_table_text,
    // _refresh_table_guidance and insert_line above ---

    // --- structure documents (structure_document.cpp) ---
    // The table's cell texts and the form's settings, with the C-V settings while C-V is on.
    UIStructureDoc build_ui_structure_doc() const;
    // The form back to its defaults, then the document's rows and settings; one warning box
    // lists the combo values that no item carries.
    void apply_ui_structure_doc(const UIStructureDoc& doc);

    // --- structure files and window title (structure_files.cpp) ---
    void save_structure_current();
    void save_structure_dialog();
    void load_structure_dialog();
    // Reads and applies a structure file; an example opens as a template.
    void load_structure_from_path(const std::filesystem::path& path);
    void _write_structure(const std::filesystem::path& path);
    static bool _is_bundled_example(const std::filesystem::path& path);
    void _update_window_title();
    // Whether the structure differs from what it was when last opened, saved or started.
    bool structure_modified() const;
    // Takes the structure shown as the unchanged one, and the title follows.
    void _mark_unmodified();
    // The title's modified mark brought in line with the structure (structure_document.cpp
    // connects it to every edit).
    void _refresh_modified();
    // Before the structure is replaced or the window closes: true when nothing unsaved would
    // be lost, else asks to save (Save / Discard / Cancel); true after Discard or a save that
    // wrote the file, false after Cancel or a save that failed or was cancelled.
    bool _may_replace_structure();
    // File > New and Clear Form: the structure a fresh start shows, after asking as above.
    void new_structure();
    // An example or a recent file chosen from the menus, after asking as above.
    void open_structure_path(const std::filesystem::path& path);

    // --- recent files and last folder (recent_files.cpp) ---
    std::vector<std::filesystem::path> _load_recent_files() const;
    void _save_recent_files() const;
    void _remember_recent_file(const std::filesystem::path& path);
    void _forget_recent_file(const std::filesystem::path& path);
    void clear_recent_files();
    void _setup_recent_files_menu();
    void _update_recent_files_menu();
    static QString _recent_file_label(int index, const std::filesystem::path& path);
    std::filesystem::path _last_structure_dir() const;
    void _remember_structure_dir(const std::filesystem::path& path) const;

    // --- examples (examples_menu.cpp) ---
    static QString _example_label(const std::filesystem::path& path);
    void _setup_examples_menu();
    // The categories of the examples folder `root` as submenus of `menu`, or the placeholder
    // entry when none holds an example.
    void _fill_examples_menu(QMenu* menu, const std::filesystem::path& root);
    void _populate_examples_menu(QMenu* menu, const std::filesystem::path& folder);

    // --- per-user materials file (user_materials.cpp) ---
    void _ensure_user_materials();
    void _validate_user_materials();
    void _setup_materials_menu();
    void reveal_materials_file();
    void reset_materials_file();

    // --- menus, New, Parameter Sweep, Exit (menus.cpp) ---
    void _setup_sweep_tool_menu();
    void open_sweep_tool();
    void _setup_new_action();
    void _setup_quit_action();
    void _apply_menu_mnemonics();
    void _update_sweep_action_enabled(bool is_photo);

    // --- About and licence boxes (about_box.cpp) ---
    void about_box();
    void licence_box();

    // --- run control (run_control.cpp) ---
    // The Run button: the input from table and form, then one solve or a C-V sweep.
    void run_simulation();
    // The boxes of the solver's contact-bias and band-gap-narrowing warnings, each with its
    // "Don't show this again for this session" check box; nothing for an empty list.
    void _show_contact_warnings(const std::vector<std::string>& warnings);
    void _show_bgn_warnings(const std::vector<std::string>& warnings);
    void _show_polarization_warnings(const std::vector<std::string>& warnings);
    // The C-V path of a run: settings dialog, sweep under the progress dialog, new windows.
    void _run_cv_sweep(const SimulationInput& sim_input, double dx_nm);

    // --- showing results (result_windows.cpp) ---
    // The band diagram of a solver output, its density axis linear unless asked otherwise.
    void show_plot(const ValueMap& out, bool log_density_default = false);
    // The bound states of the output, or the box of a failed Schrödinger solve.
    void show_schrodinger(const SimulationInput& sim, const ValueMap& out);
    // A new results dialog with the transport estimate, in place of the previous one.
    void show_output(const SimulationInput& sim_input, const ValueMap& out);
    // The result windows open now (hidden ones included), oldest first.
    std::vector<QWidget*> result_windows() const { return _result_windows.windows(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    QTableWidget* _clipboard_table() const override { return ui.tableWidget; }

  private:
    void _adapt_table();
    void _adapt_bottom_row();
    void _add_feedback_switch();
    void _add_default_doping_switch();
    void _add_polarization_switch();
    void _set_schrodinger_tool_tips();
    void _connect_form();
    void _watch_for_changes();

    // Last, so that the windows go before anything they might reach.
    OwnedWindows _result_windows;
};

// --- application start-up (app_start.cpp) ---

// Creates the application object on the process's arguments, shows the main window and runs
// the event loop; gives the loop's exit code. An error while the window is built or shown is
// reported with the application object still there, so that the report shows its box; the
// result is then 1 and the loop never runs.
int run_app(int& argc, char** argv);
// The same with the main window made by `make_window`.
int run_app(int& argc, char** argv, const std::function<std::unique_ptr<QWidget>()>& make_window);
// The taskbar identity of the process; nothing off Windows. Never fails.
void _set_windows_app_id();
// The icon files looked for, in order: beside the executable (when its path is known), then
// in the delivered data folder of the tree the program was built from.
std::vector<std::filesystem::path> _app_icon_candidates(const std::filesystem::path& executable,
                                                        const std::filesystem::path& module_folder);
// The first candidate that is a regular file and gives a usable icon.
std::optional<QIcon> _app_icon_from(const std::vector<std::filesystem::path>& candidates);
std::optional<QIcon> _app_icon();
// Starts the detached thread that looks up the default font once, so that the font cache is
// built before the first plot needs it. Errors of the lookup are dropped.
void _prewarm_plot_fonts();
// The same with the lookup given; the thread is named "laminode-fonts".
void _prewarm_plot_fonts(std::function<void()> lookup);
// The thread's task: runs the lookup and drops whatever it throws.
void _warm_fonts(const std::function<void()>& lookup);

}  // namespace laminode
