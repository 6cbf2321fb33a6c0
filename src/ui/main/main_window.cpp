// The main window's construction, in its fixed order, and its close handler.
#include "ui/main/main_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QSpacerItem>
#include <QStringList>
#include <QTableWidgetItem>

#include "app/crash_handler_qt.h"
#include "app/settings_store_qt.h"
#include "app/settings_values.h"
#include "app/window_state_qt.h"
#include "ui/dialogs/vurazez_results_dialog.h"
#include "ui/plots/band_diagram_window.h"
#include "ui/plots/schrodinger_window.h"

namespace laminode {
namespace {

struct ColumnHeader {
    QString label;
    QString tool_tip;
};

// The position in this list is the table column: "Material" is column 0 and "Contact Voltage (V)"
// column 7. _adapt_table pairs headers with columns by index alone, so adding or moving an entry
// means changing the table's columns and the code that addresses them by number.
std::vector<ColumnHeader> column_headers() {
    const QString default_doping = MainWindow::lines(
        {"Leave blank to use the material's default doping (when 'Use material default "
         "doping' is on).",
         "Enter 0 to force an undoped (intrinsic) layer, overriding any material default."});
    return {
        {"Material", MainWindow::lines({"Layer material name from materials.json.",
                                        "Use 'substrate: Material' for an optional rear reference "
                                        "reservoir."})},
        {MainWindow::lines({"Thickness", "(nm)"}),
         "Finite layer thickness in nm. A plain substrate row is not meshed."},
        {MainWindow::lines({"Fraction", "(%)"}),
         MainWindow::lines({"Alloy mole fraction x in percent.",
                            "Gradients may be entered as substrate/surface, e.g. 20/35."})},
        {MainWindow::lines({"p-doping", "(cm⁻³)"}),
         "Acceptor concentration in cm⁻³. Gradients may be entered as substrate/surface, e.g. "
         "1e18/1e17.\n" +
             default_doping},
        {MainWindow::lines({"n-doping", "(cm⁻³)"}),
         "Donor concentration in cm⁻³. Do not enter both p- and n-doping in the same layer.\n" +
             default_doping},
        {MainWindow::lines({"Dopant", "depth (eV)"}),
         MainWindow::lines({"Optional dopant binding energy/depth in eV.",
                            "Leave blank for the material default/fully-ionised setting."})},
        {MainWindow::lines({"Mobility", "(cm²/Vs)"}),
         MainWindow::lines(
             {"Carrier mobility used by photoresponse/transport reporting where applicable.",
              "Blank uses the material model/default."})},
        {MainWindow::lines({"Contact", "Voltage (V)"}),
         MainWindow::lines({"Electrical terminal voltage.",
                            "For pn structures, forward bias means the p-side contact",
                            "is positive relative to the n-side contact."})},
    };
}

QString carrier_tool_tip() {
    return MainWindow::lines(
        {"Carrier-population mode for the solve:", "  default — both electrons and holes",
         "  no holes / no electrons — omit that carrier entirely",
         "  freeze minority — both carriers, but the minority carrier is",
         "    frozen in each doped layer (holes in n-type, electrons in",
         "    p-type): the high-frequency / isolated-region limit. Use when",
         "    a blocking barrier keeps a region from equilibrating with a",
         "    far reservoir (e.g. a hole gas that would otherwise fill from",
         "    a buried p-layer). It suppresses minority injection, so don't",
         "    use it where minority injection is real."});
}

// The column that belongs to the photoresponse extension.
constexpr int kLifetimeColumn = 8;

}  // namespace

// Builds the window in an order later steps rely on. The form's widgets come first, then the combo
// items, table and extra switches, then the materials file and menus. The first structure is shown
// once those widgets exist, and change tracking starts last. A step moved ahead of the widget or
// menu it uses would meet a null or unset pointer.
MainWindow::MainWindow() : TableClipboardMixin<QMainWindow>(nullptr) {
    // The form's widget pointers are unset until setupUi has run, so nothing that touches `ui` may
    // come before it.
    ui.setupUi(this);
    _fill_form_combos();
    _restore_main_window_position();
    _current_structure_path.reset();
    _template_source_name.reset();
    _recent_files = _load_recent_files();
    _recent_menu = nullptr;
    _last_cv_settings = load_cv_defaults();
    _update_window_title();
    _adapt_table();
    _adapt_bottom_row();
    _connect_form();
    _install_table_clipboard();

    ui.barrierBox->setToolTip("Select how the surface boundary condition is imposed.");

    ui.groupBox_4->setTitle("Schrödinger conditions");
    ui.schQuantBox->setText(MainWindow::lines({"Find quantised", "states"}));
    ui.schQuantBox->setToolTip(
        "Solve bound states in the selected depth range after the Vurazez solution.");
    ui.directBox->setText("Use Γ states");
    ui.directBox->setToolTip(lines(
        {"Use the Γ conduction-band profile for electron Schrödinger levels.",
         "Useful for optically active Γ-like states,", "including in indirect-gap compositions."}));
    // schFeedbackBox is null until this call, so it has to precede _show_new_structure, which sets
    // the form's values.
    _add_feedback_switch();

    connect(ui.actionSave, &QAction::triggered, this,
            reporting_errors([this] { save_structure_current(); }));
    connect(ui.actionSaveAs, &QAction::triggered, this,
            reporting_errors([this] { save_structure_dialog(); }));
    connect(ui.actionOpen, &QAction::triggered, this,
            reporting_errors([this] { load_structure_dialog(); }));
    connect(ui.actionAbout, &QAction::triggered, this, reporting_errors([this] { about_box(); }));

    // The per-user file is put in place before it is validated. Both steps come before the window
    // is shown, so a message box here can appear without the main window behind it.
    _ensure_user_materials();
    _validate_user_materials();

    _setup_examples_menu();
    _setup_recent_files_menu();
    _setup_materials_menu();
    _setup_sweep_tool_menu();
    _setup_new_action();
    _setup_quit_action();
    // Comes after the menu set-up calls so that the menus and actions they add are already there.
    _apply_menu_mnemonics();

    _add_default_doping_switch();
    _add_polarization_switch();
    ui.cvButton->setText("C-V sweep");
    ui.cvButton->setToolTip("Run a capacitance-voltage sweep using the current layer stack.");
    ui.carrierBox->setToolTip(carrier_tool_tip());
    _set_schrodinger_tool_tips();

    _illum.reset();
    ui.barrierBox->setMinimumWidth(130);
    // From here on a changed boundary kind runs on_bc_changed, whether the user or a program call
    // changed it, unless the combo box's signals are blocked.
    connect(ui.barrierBox, &QComboBox::currentTextChanged, this,
            reporting_errors([this](const QString& text) { on_bc_changed(text); }));
    _show_new_structure();

    connect(ui.setsButton, &QPushButton::clicked, this,
            reporting_errors([this] { sets_clicked(); }));
    ui.setsButton->hide();

    _suppress_contact_warnings = false;
    _suppress_bgn_warnings = false;
    _suppress_polarization_warnings = false;
    _refresh_table_guidance();
    // Watching starts after the first structure has been filled in, and that structure is then
    // taken as the unmodified one. A fresh window therefore carries no modified mark and can be
    // closed without a question about saving.
    _watch_for_changes();
    _mark_unmodified();
}

// Defined here rather than in the header, which just forward-declares the result-window classes;
// this file includes headers for them.
MainWindow::~MainWindow() = default;

// Labels the columns, drops the one this build does not use and sets how widths are shared out.
void MainWindow::_adapt_table() {
    QTableWidget* table = ui.tableWidget;
    const std::vector<ColumnHeader> headers = column_headers();
    QStringList labels;
    for (const ColumnHeader& h : headers) labels << h.label;
    table->setHorizontalHeaderLabels(labels);
    // A column without a header item gives null here, for example when the table has fewer columns
    // than there are headers, so it is skipped.
    for (int column = 0; column < static_cast<int>(headers.size()); ++column)
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
            item->setToolTip(headers[static_cast<std::size_t>(column)].tool_tip);
    // The eight headers cover columns 0 to 7, so removing column 8 leaves their positions
    // unchanged. Removing a lower index would shift the columns after it away from their headers.
    table->removeColumn(kLifetimeColumn);

    table->setMinimumWidth(770);
    setMinimumWidth(950);
    // This call sets the mode of all sections at once, so it must come before the one for column
    // 0, which it would otherwise overwrite.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A material such as "substrate: SIGaAs" is read whole, never cut short.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

// Moves the two group boxes out of their grid cells into a row of their own, where they share the
// width equally whatever the grid's column widths are.
void MainWindow::_adapt_bottom_row() {
    // removeWidget takes a box out of the layout but neither deletes it nor changes its parent, so
    // it can be added to the new row below.
    for (QWidget* box : {static_cast<QWidget*>(ui.groupBox_4), static_cast<QWidget*>(ui.groupBox)})
        ui.gridLayout_8->removeWidget(box);
    for (QWidget* box :
         {static_cast<QWidget*>(ui.groupBox_4), static_cast<QWidget*>(ui.groupBox)}) {
        // A maximum width set in the form would stop a box from growing into its share, so the
        // limit is lifted before the policy is made expanding.
        box->setMaximumWidth(QWIDGETSIZE_MAX);
        // sizePolicy returns a copy. Changing that copy and setting it back keeps the vertical
        // policy as the form has it.
        QSizePolicy policy = box->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        box->setSizePolicy(policy);
    }
    _bottom_frames_row = new QHBoxLayout();
    _bottom_frames_row->setObjectName("_bottom_frames_row");
    _bottom_frames_row->setSpacing(6);
    // Equal stretch factors split the row evenly: at 906 pixels, less the spacing of 6, each box
    // gets 450, provided its minimum width allows that.
    _bottom_frames_row->addWidget(ui.groupBox_4, 1);
    _bottom_frames_row->addWidget(ui.groupBox, 1);
    // The row goes into grid row 2 from column 0, one row high and three columns wide. The grid
    // takes ownership of it.
    ui.gridLayout_8->addLayout(_bottom_frames_row, 2, 0, 1, 3);
}

// Qt does not support exceptions passing through its signal delivery, so the handlers are wrapped
// in reporting_errors. A new connection should be wrapped in the same way.
void MainWindow::_connect_form() {
    connect(ui.addButton, &QPushButton::clicked, this, reporting_errors([this] { add_lines(); }));
    connect(ui.deleteButton, &QPushButton::clicked, this,
            reporting_errors([this] { delete_line(); }));
    connect(ui.insertButton, &QPushButton::clicked, this,
            reporting_errors([this] { insert_line(); }));
    connect(ui.runButton, &QPushButton::clicked, this,
            reporting_errors([this] { run_simulation(); }));
    connect(ui.clearButton, &QPushButton::clicked, this,
            reporting_errors([this] { new_structure(); }));
    // itemChanged also fires when code writes a cell, so filling the table refreshes the guidance
    // too. Code that edits many cells triggers it repeatedly unless it blocks the table's signals.
    connect(ui.tableWidget, &QTableWidget::itemChanged, this,
            reporting_errors([this] { _refresh_table_guidance(); }));
}

// Puts the check box in a container widget of its own, so that it can sit centred within an equal
// share of the row's stretch.
void MainWindow::_add_feedback_switch() {
    ui.schFeedbackCell = new QWidget(ui.groupBox_4);
    ui.schFeedbackCell->setObjectName("schFeedbackCell");
    // Constructing the layout on the widget installs it there, and the widget then owns it.
    ui.schFeedbackCellLayout = new QHBoxLayout(ui.schFeedbackCell);
    ui.schFeedbackCellLayout->setObjectName("schFeedbackCellLayout");
    ui.schFeedbackCellLayout->setContentsMargins(0, 0, 0, 0);
    ui.schFeedbackBox =
        new QCheckBox(MainWindow::lines({"Quantum", "feedback"}), ui.schFeedbackCell);
    ui.schFeedbackBox->setObjectName("schFeedbackBox");
    ui.schFeedbackBox->setToolTip(
        MainWindow::lines({"Iterate Vurazez self-consistently with the bound-state charge",
                           "from the selected Schrödinger region.",
                           "Use for equilibrium quantum wells and 2DEGs; ignored for",
                           "contact-bias transport mode."}));
    ui.schFeedbackBox->setChecked(false);
    ui.schFeedbackCellLayout->addWidget(ui.schFeedbackBox, 0, Qt::AlignCenter);
    ui.horizontalLayout_6->addWidget(ui.schFeedbackCell, 1);
}

// Sets up the ionisation switch and adds the default-doping one beside it, off and on
// respectively.
void MainWindow::_add_default_doping_switch() {
    ui.ionisedButton->setChecked(false);
    ui.ionisedButton->setText(MainWindow::lines({"Fully ionised", "dopants"}));
    ui.ionisedButton->setToolTip(
        "Treat dopants as fully ionised rather than using dopant binding energies.");
    // Created without a parent; addWidget below gives it to the widget that holds the layout,
    // which then deletes it.
    material_doping_checkbox = new QCheckBox(MainWindow::lines({"Use material", "default doping"}));
    material_doping_checkbox->setObjectName("material_doping_checkbox");
    material_doping_checkbox->setChecked(true);
    material_doping_checkbox->setToolTip(MainWindow::lines(
        {"When a layer's p- and n-doping cells are both blank, apply",
         "the material's built-in native doping (e.g. an as-grown", "p-type layer).",
         "An explicit entry — including 0 for a deliberately intrinsic",
         "layer — always overrides it."}));
    // The expanding spacer takes up spare width and so keeps the new check box apart from its
    // neighbour. The layout owns the spacer.
    ui.horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui.horizontalLayout_2->addWidget(material_doping_checkbox);
}

void MainWindow::_add_polarization_switch() {
    // Per structure and on by default: not among the remembered form defaults, so a nitride
    // stack never loses its 2DEG to a switch left off in an earlier session.
    polarization_checkbox = new QCheckBox(MainWindow::lines({"Polarisation", "charge"}));
    polarization_checkbox->setObjectName("polarization_checkbox");
    polarization_checkbox->setChecked(true);
    polarization_checkbox->setToolTip(MainWindow::lines(
        {"Spontaneous and piezoelectric polarisation of wurtzite (nitride) layers,",
         "as fixed sheet charges at their interfaces, the surface and the rear.",
         "Turn off to compare with the stack without them."}));
    // A second expanding spacer, equal to the one before the doping switch, shares the spare width
    // evenly between the gaps. The order of the two calls in the constructor decides which switch
    // stands further right.
    ui.horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui.horizontalLayout_2->addWidget(polarization_checkbox);
}

void MainWindow::_set_schrodinger_tool_tips() {
    ui.schScaleBox->setToolTip(MainWindow::lines({"Units for the Schrödinger mesh spacing only.",
                                                  "The Start and Stop depths are always in nm."}));
    ui.schStartEdit->setToolTip(
        "Start of the Schrödinger region, as a depth from the surface, in nm.");
    ui.schEndEdit->setToolTip("End of the Schrödinger region, as a depth from the surface, in nm.");
    ui.schMeshEdit->setToolTip(
        "Grid spacing for the Schrödinger solve, in the units chosen alongside.");
}

// Asks about unsaved work first, then stores the window's state and closes the result windows.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_may_replace_structure()) {
        // Returning here leaves the settings and result windows untouched, so a cancelled close
        // has no side effects beyond a save the user may have chosen.
        event->ignore();
        return;
    }
    // One store for everything kept at the end: every store written goes to the disk, which
    // takes its time on a busy one, and the result windows add their geometries to it.
    const std::unique_ptr<QSettings> store = app_settings();
    // The position is kept as text made from the window's x and y, under the key defined in the
    // header.
    store->setValue(MAIN_WINDOW_POS_SETTINGS_KEY,
                    QString::fromStdString(window_position_text(pos().x(), pos().y())));
    _save_ui_defaults(*store);
    // The result windows are top-level, so closing the main window would not close them, and one
    // left visible would keep the event loop running. They close while the store is still open
    // because they write to it.
    _result_windows.close_all(*store);
    QMainWindow::closeEvent(event);
}

}  // namespace laminode
