/*
 * Checks the state a main window is in once its constructor has run: the layer table, the form's
 * texts and added switches, the layout, the menus and the settings taken up from the store. Each
 * test builds its own window through the fixture and reads its widgets and members directly. The
 * fixture empties the shared settings store before and after each test, so a window starts from
 * its defaults unless the test stores values before building it. Tests that compare pixel widths
 * show the window, size it and process events first, because the layout settles only then.
 */
#include "ui/main/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenuBar>
#include <QSpacerItem>
#include <QStyle>
#include <string>
#include <vector>

#include "app/settings_values.h"
#include "ui/main/main_window_fixture.h"

namespace laminode {
namespace {

// toStdString gives UTF-8, so texts with signs such as Γ or cm⁻³ compare byte for byte with the
// literals here, and gtest can print both sides readably when they differ.
std::string str(const QString& text) { return text.toStdString(); }

// Keeps the box's own order, so comparing the result with a literal list checks the order and the
// number of entries as well as their texts.
std::vector<std::string> items(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(str(box->itemText(i)));
    return out;
}

// Shared ending of the two doping tips. It must stay defined above kHeaders, whose strings are
// joined from it when the program starts.
const char* const kDefaultDoping =
    "Leave blank to use the material's default doping (when 'Use material default doping' is "
    "on).\nEnter 0 to force an undoped (intrinsic) layer, overriding any material default.";

// The tip is a std::string rather than a literal because two of the tips are joined from parts at
// run time.
struct HeaderCase {
    const char* label;
    std::string tool_tip;
};

// The position in this list is the table's column number. The header test indexes it without a
// bounds check for columns 0 to 7, so a change in the number or order of columns has to be made
// here as well.
const std::vector<HeaderCase> kHeaders = {
    {"Material",
     "Layer material name from materials.json.\nUse 'substrate: Material' for an optional rear "
     "reference reservoir."},
    {"Thickness\n(nm)", "Finite layer thickness in nm. A plain substrate row is not meshed."},
    {"Fraction\n(%)",
     "Alloy mole fraction x in percent.\nGradients may be entered as substrate/surface, e.g. "
     "20/35."},
    {"p-doping\n(cm⁻³)", std::string("Acceptor concentration in cm⁻³. Gradients may be entered "
                                     "as substrate/surface, e.g. 1e18/1e17.\n") +
                             kDefaultDoping},
    {"n-doping\n(cm⁻³)", std::string("Donor concentration in cm⁻³. Do not enter both p- and "
                                     "n-doping in the same layer.\n") +
                             kDefaultDoping},
    {"Dopant\ndepth (eV)",
     "Optional dopant binding energy/depth in eV.\nLeave blank for the material "
     "default/fully-ionised setting."},
    {"Mobility\n(cm²/Vs)",
     "Carrier mobility used by photoresponse/transport reporting where applicable.\nBlank uses "
     "the material model/default."},
    {"Contact\nVoltage (V)",
     "Electrical terminal voltage.\nFor pn structures, forward bias means the p-side "
     "contact\nis positive relative to the n-side contact."},
};

using MainWindowBuilt = MainWindowTest;

// Goes from the headers to the starting rows and then to widths measured on the shown window; the
// later steps rely on the window still being open from the earlier ones.
TEST_F(MainWindowBuilt, TableHasEightColumnsWithTheirHeadersTheMaterialsReadWhole) {
    auto w = make_window();
    QTableWidget* table = w->ui.tableWidget;
    ASSERT_EQ(table->columnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        const QTableWidgetItem* header = table->horizontalHeaderItem(c);
        // A column without a header item gives null; the assertion ends the test before the
        // pointer is used.
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(str(header->text()), kHeaders[static_cast<std::size_t>(c)].label);
        EXPECT_EQ(str(header->toolTip()), kHeaders[static_cast<std::size_t>(c)].tool_tip);
        // The material column follows its contents, and the seven others share what width is left.
        // The two width checks further down rest on this split.
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(c),
                  c == 0 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
    }
    EXPECT_EQ(table->minimumWidth(), 770);
    EXPECT_EQ(table->minimumHeight(), 350);
    EXPECT_EQ(w->minimumWidth(), 950);

    // The form's two rows: an empty layer row above the substrate row, the first cell current.
    ASSERT_EQ(table->rowCount(), 2);
    // A cell that was given no item returns null, which differs from an item with empty text. The
    // layer row must have a real, empty item in its first cell.
    ASSERT_NE(table->item(0, 0), nullptr);
    EXPECT_EQ(str(table->item(0, 0)->text()), "");
    EXPECT_EQ(str(table->item(1, 0)->text()), "substrate");
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->currentColumn(), 0);

    // Widening the window widens the number columns alike.
    w->show();
    for (int width : {1000, 1600}) {
        SCOPED_TRACE(width);
        w->resize(width, 700);
        // A resize only takes full effect on the header once the pending layout events have run,
        // so the section sizes are read after this.
        QCoreApplication::processEvents();
        // Column 1 is the yardstick for columns 2 to 7. A difference of one pixel is allowed
        // because the shared width need not divide evenly by seven.
        const int second = table->horizontalHeader()->sectionSize(1);
        for (int c = 2; c < 8; ++c)
            EXPECT_NEAR(table->horizontalHeader()->sectionSize(c), second, 1);
    }
    // Still at the loop's last width of 1600. Seven columns must fill more than 1200 pixels
    // together, so one has to be at least 172 wide (172 × 7 = 1204, while 171 × 7 = 1197).
    EXPECT_GT(table->horizontalHeader()->sectionSize(1) * 7, 1200);

    // A material is shown whole, however long, with the item's own margins around it.
    const int margins_px =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    // Back to the narrower window, where the material column has to take its room from the
    // stretched columns.
    w->resize(1000, 700);
    for (const char* material : {"substrate: SIGaAs", "substrate: Al0.3Ga0.7As reservoir"}) {
        SCOPED_TRACE(material);
        table->item(1, 0)->setText(material);
        QCoreApplication::processEvents();
        // The margins are taken off before comparing with the text. With a style margin of 2,
        // margins_px is 2 × (2 + 1) = 6, so a text 150 pixels wide needs a column of at least 156.
        EXPECT_GE(table->columnWidth(0) - margins_px,
                  table->fontMetrics().horizontalAdvance(material));
    }
}

// These strings are also what stored settings name a choice by, as the last test shows with
// "contact bias" and "2.0 nm", so rewording an entry affects more than its display.
TEST_F(MainWindowBuilt, ChoiceBoxesHoldTheFormsItemsAndTheAddedOnes) {
    auto w = make_window();
    EXPECT_EQ(items(w->ui.barrierBox),
              (std::vector<std::string>{"schottky", "ohmic", "pinned", "surface charge",
                                        "contact bias"}));
    EXPECT_EQ(str(w->ui.barrierBox->currentText()), "schottky");
    EXPECT_EQ(w->ui.barrierBox->minimumWidth(), 130);
    EXPECT_EQ(items(w->ui.carrierBox),
              (std::vector<std::string>{"default", "no holes", "no electrons", "freeze minority"}));
    EXPECT_EQ(str(w->ui.carrierBox->currentText()), "default");
    EXPECT_EQ(items(w->ui.meshDxCombo),
              (std::vector<std::string>{"0.05 nm", "0.1 nm", "0.25 nm", "0.5 nm", "1.0 nm",
                                        "2.0 nm", "4.0 nm"}));
    EXPECT_EQ(str(w->ui.meshDxCombo->currentText()), "0.5 nm");
    EXPECT_EQ(items(w->ui.schScaleBox), (std::vector<std::string>{"Angstroms", "Nanometers"}));
}

// Texts and tool tips that the constructor gives the form's widgets.
TEST_F(MainWindowBuilt, FormWidgetsCarryTheirStartUpTextsAndToolTips) {
    auto w = make_window();
    // A reference into the window, so it is valid only while w lives.
    const MainWindowUi& ui = w->ui;
    struct TextCase {
        const char* name;
        QString actual;
        std::string expected;
    };
    // The actual texts are copied when the list is built, before any check runs; the name is what
    // identifies the widget in a failure message.
    const std::vector<TextCase> cases = {
        {"Schrödinger box title", ui.groupBox_4->title(), "Schrödinger conditions"},
        {"quantised states", ui.schQuantBox->text(), "Find quantised\nstates"},
        {"quantised states tip", ui.schQuantBox->toolTip(),
         "Solve bound states in the selected depth range after the Vurazez solution."},
        {"gamma states", ui.directBox->text(), "Use Γ states"},
        {"gamma states tip", ui.directBox->toolTip(),
         "Use the Γ conduction-band profile for electron Schrödinger levels.\nUseful for "
         "optically active Γ-like states,\nincluding in indirect-gap compositions."},
        {"fully ionised", ui.ionisedButton->text(), "Fully ionised\ndopants"},
        {"fully ionised tip", ui.ionisedButton->toolTip(),
         "Treat dopants as fully ionised rather than using dopant binding energies."},
        {"C-V", ui.cvButton->text(), "C-V sweep"},
        {"C-V tip", ui.cvButton->toolTip(),
         "Run a capacitance-voltage sweep using the current layer stack."},
        {"boundary tip", ui.barrierBox->toolTip(),
         "Select how the surface boundary condition is imposed."},
        {"contact value", ui.contactEdit->toPlainText(), "0.0"},
        {"temperature", ui.temperatureEdit->toPlainText(), "300"},
        {"carrier tip", ui.carrierBox->toolTip(),
         "Carrier-population mode for the solve:\n"
         "  default — both electrons and holes\n"
         "  no holes / no electrons — omit that carrier entirely\n"
         "  freeze minority — both carriers, but the minority carrier is\n"
         "    frozen in each doped layer (holes in n-type, electrons in\n"
         "    p-type): the high-frequency / isolated-region limit. Use when\n"
         "    a blocking barrier keeps a region from equilibrating with a\n"
         "    far reservoir (e.g. a hole gas that would otherwise fill from\n"
         "    a buried p-layer). It suppresses minority injection, so don't\n"
         "    use it where minority injection is real."},
        {"scale tip", ui.schScaleBox->toolTip(),
         "Units for the Schrödinger mesh spacing only.\nThe Start and Stop depths are always in "
         "nm."},
        {"start tip", ui.schStartEdit->toolTip(),
         "Start of the Schrödinger region, as a depth from the surface, in nm."},
        {"stop tip", ui.schEndEdit->toolTip(),
         "End of the Schrödinger region, as a depth from the surface, in nm."},
        {"mesh tip", ui.schMeshEdit->toolTip(),
         "Grid spacing for the Schrödinger solve, in the units chosen alongside."},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(c.actual), c.expected);
    }
    // The form's toggles act as independent switches; only the default-doping one is on.
    for (const QAbstractButton* toggle : std::vector<QAbstractButton*>{
             ui.schQuantBox, ui.directBox, ui.cvButton, ui.ionisedButton}) {
        SCOPED_TRACE(str(toggle->objectName()));
        // Qt lets only one of several auto-exclusive buttons with the same parent be checked, so
        // with this property on, choosing one switch could turn another off.
        EXPECT_FALSE(toggle->autoExclusive());
        EXPECT_FALSE(toggle->isChecked());
    }
    // The window is not shown in this test, so isVisible would be false for any widget. isHidden
    // tells that the button itself is hidden and would stay so when the window appears.
    EXPECT_TRUE(ui.setsButton->isHidden());
}

TEST_F(MainWindowBuilt, AddedSwitchesSitInTheirRowsUnderTheirMemberNames) {
    auto w = make_window();
    const MainWindowUi& ui = w->ui;

    ASSERT_NE(ui.schFeedbackBox, nullptr);
    EXPECT_EQ(str(ui.schFeedbackCell->objectName()), "schFeedbackCell");
    EXPECT_EQ(str(ui.schFeedbackCellLayout->objectName()), "schFeedbackCellLayout");
    EXPECT_EQ(str(ui.schFeedbackBox->objectName()), "schFeedbackBox");
    EXPECT_EQ(str(ui.schFeedbackBox->text()), "Quantum\nfeedback");
    EXPECT_EQ(str(ui.schFeedbackBox->toolTip()),
              "Iterate Vurazez self-consistently with the bound-state charge\nfrom the selected "
              "Schrödinger region.\nUse for equilibrium quantum wells and 2DEGs; ignored "
              "for\ncontact-bias transport mode.");
    EXPECT_FALSE(ui.schFeedbackBox->isChecked());
    // The nesting is group box, then cell, then check box. The parents are checked separately from
    // the layouts because in Qt it is the parent that owns a widget and decides where it is shown.
    EXPECT_EQ(ui.schFeedbackBox->parentWidget(), ui.schFeedbackCell);
    EXPECT_EQ(ui.schFeedbackCell->parentWidget(), ui.groupBox_4);
    EXPECT_EQ(ui.schFeedbackCell->layout(), ui.schFeedbackCellLayout);
    EXPECT_EQ(ui.schFeedbackCellLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(ui.schFeedbackCellLayout->count(), 1);
    // The alignment belongs to the layout item, not to the check box: it keeps the box centred at
    // its own size instead of stretched over the cell.
    EXPECT_EQ(ui.schFeedbackCellLayout->itemAt(0)->alignment(), Qt::AlignCenter);
    // Counted from the row's end, so the check holds however many widgets the form puts before the
    // cell.
    const int row6 = ui.horizontalLayout_6->count();
    EXPECT_EQ(ui.horizontalLayout_6->itemAt(row6 - 1)->widget(), ui.schFeedbackCell);
    EXPECT_EQ(ui.horizontalLayout_6->stretch(row6 - 1), 1);

    QCheckBox* doping = w->material_doping_checkbox;
    ASSERT_NE(doping, nullptr);
    EXPECT_EQ(str(doping->objectName()), "material_doping_checkbox");
    EXPECT_EQ(str(doping->text()), "Use material\ndefault doping");
    EXPECT_EQ(str(doping->toolTip()),
              "When a layer's p- and n-doping cells are both blank, apply\nthe material's "
              "built-in native doping (e.g. an as-grown\np-type layer).\nAn explicit entry — "
              "including 0 for a deliberately intrinsic\nlayer — always overrides it.");
    EXPECT_TRUE(doping->isChecked());
    EXPECT_EQ(doping->parentWidget(), ui.groupBox);

    QCheckBox* polarization = w->polarization_checkbox;
    ASSERT_NE(polarization, nullptr);
    EXPECT_EQ(str(polarization->objectName()), "polarization_checkbox");
    EXPECT_EQ(str(polarization->text()), "Polarisation\ncharge");
    EXPECT_TRUE(polarization->isChecked());
    EXPECT_EQ(polarization->parentWidget(), ui.groupBox);

    // Each added switch sits at the row's end behind a spacer: doping, then polarisation.
    const int row2 = ui.horizontalLayout_2->count();
    // With ten items in the row, the doping switch is at 7 and polarisation at 9, with their
    // spacers at 6 and 8.
    EXPECT_EQ(ui.horizontalLayout_2->itemAt(row2 - 3)->widget(), doping);
    EXPECT_EQ(ui.horizontalLayout_2->itemAt(row2 - 1)->widget(), polarization);
    for (int before : {row2 - 4, row2 - 2}) {
        SCOPED_TRACE(before);
        QSpacerItem* spacer = ui.horizontalLayout_2->itemAt(before)->spacerItem();
        // spacerItem returns null when the item holds a widget or a layout, so a wrong order in
        // the row fails here instead of crashing below.
        ASSERT_NE(spacer, nullptr);
        EXPECT_EQ(spacer->sizeHint(), QSize(40, 20));
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
}

TEST_F(MainWindowBuilt, BottomBoxesShareTheThirdRowInHalves) {
    auto w = make_window();
    const MainWindowUi& ui = w->ui;
    QHBoxLayout* row = w->_bottom_frames_row;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(str(row->objectName()), "_bottom_frames_row");
    EXPECT_EQ(row->spacing(), 6);
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), ui.groupBox_4);
    EXPECT_EQ(row->itemAt(1)->widget(), ui.groupBox);
    // Equal stretch factors give the two boxes equal shares of the row; the widths measured at the
    // end of the test show the effect.
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->stretch(1), 1);

    const int index = ui.gridLayout_8->indexOf(row);
    // indexOf gives -1 for a layout that is not directly in the grid, and the position below can
    // only be asked for a valid index.
    ASSERT_GE(index, 0);
    int r = -1, c = -1, rows = 0, columns = 0;
    ui.gridLayout_8->getItemPosition(index, &r, &c, &rows, &columns);
    // Row index 2 is the third row; the item starts in column 0 and spans one row and three
    // columns. The variables start with values that cannot match this, so a position left unfilled
    // would fail.
    EXPECT_EQ(std::vector<int>({r, c, rows, columns}), std::vector<int>({2, 0, 1, 3}));
    // Neither box is left in the grid itself.
    EXPECT_EQ(ui.gridLayout_8->indexOf(ui.groupBox_4), -1);
    EXPECT_EQ(ui.gridLayout_8->indexOf(ui.groupBox), -1);

    for (QWidget* box : std::vector<QWidget*>{ui.groupBox_4, ui.groupBox}) {
        SCOPED_TRACE(str(box->objectName()));
        // QWIDGETSIZE_MAX is Qt's value for no limit. A narrower maximum on either box would break
        // the equal halves in a wide window.
        EXPECT_EQ(box->maximumWidth(), QWIDGETSIZE_MAX);
        EXPECT_EQ(box->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(box->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    }
    w->resize(1400, 700);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_NEAR(ui.groupBox_4->width(), ui.groupBox->width(), 1);
    // Of the 1400 pixels, fewer than 100 may go to margins and spacing, so the boxes must fill the
    // row and not merely be equal.
    EXPECT_GT(ui.groupBox_4->width() + ui.groupBox->width(), 1300);
}

TEST_F(MainWindowBuilt, TitleAndTheFormsMenuEntries) {
    auto w = make_window();
    EXPECT_EQ(str(shown_title(*w)), "Laminode - Untitled");

    const QList<QAction*> bar = w->ui.menuBar->actions();
    ASSERT_GE(bar.size(), 2);
    // Help must come directly after File: with File at 0, Help is at 1. Further menus may stand
    // elsewhere in the bar.
    EXPECT_EQ(bar.indexOf(w->ui.menuFile->menuAction()) + 1,
              bar.indexOf(w->ui.menuHelp->menuAction()));

    const QList<QAction*> file = w->ui.menuFile->actions();
    const qsizetype open = file.indexOf(w->ui.actionOpen), save = file.indexOf(w->ui.actionSave),
                    save_as = file.indexOf(w->ui.actionSaveAs);
    // A missing entry has index -1, so this check and the two strict comparisons after it prove
    // together that the three entries exist and stand in this order.
    EXPECT_GE(open, 0);
    EXPECT_LT(open, save);
    EXPECT_LT(save, save_as);
    EXPECT_TRUE(w->ui.menuHelp->actions().contains(w->ui.actionAbout));

    struct ShortcutCase {
        QAction* action;
        const char* keys;
    };
    for (const ShortcutCase& c :
         {ShortcutCase{w->ui.actionOpen, "Ctrl+O"}, ShortcutCase{w->ui.actionSave, "Ctrl+S"},
          ShortcutCase{w->ui.actionSaveAs, "Ctrl+Shift+S"}, ShortcutCase{w->ui.actionAbout, ""}}) {
        SCOPED_TRACE(c.keys);
        // PortableText spells the keys alike on every platform, where the native form may use
        // symbols. The empty string means that About has no shortcut.
        EXPECT_EQ(str(c.action->shortcut().toString(QKeySequence::PortableText)), c.keys);
    }
}

// Relies on the fixture having cleared the settings store, which stands in for a user's first
// start.
TEST_F(MainWindowBuilt, FirstStartLeavesTheSharedStateEmpty) {
    auto w = make_window();
    EXPECT_FALSE(w->_current_structure_path);
    EXPECT_FALSE(w->_template_source_name);
    EXPECT_TRUE(w->_recent_files.empty());
    EXPECT_FALSE(w->_last_cv_settings);
    EXPECT_FALSE(w->_illum);
    EXPECT_EQ(w->_bc_memory.values, (BoundaryMemory{}.values));
    EXPECT_EQ(w->_bc_memory.current, "schottky");
    EXPECT_FALSE(w->_loading_structure);
    EXPECT_TRUE(w->plot_dlg.isNull());
    EXPECT_TRUE(w->schr_dlg.isNull());
    EXPECT_TRUE(w->_results_dlg.isNull());
    EXPECT_TRUE(w->_sweep_dialog.isNull());
    EXPECT_FALSE(w->_suppress_contact_warnings);
    EXPECT_FALSE(w->_suppress_bgn_warnings);
    // Construction must leave showing the window to the caller.
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(MainWindowBuilt, StoredStateIsTakenUpOnConstruction) {
    // The settings go through the program's own to_dict and settings_json_text, and the comparison
    // further down covers the whole object, so a field lost on the way in or out is noticed too.
    CVSettings cv;
    cv.v_stop = -2.5;
    cv.contact_type = "ideal_ohmic_ohmic";
    store("cv_defaults", QString::fromStdString(settings_json_text(cv.to_dict())));
    // Written before the window is built, because the test is about what construction reads. The
    // feedback value is the text "yes" rather than a JSON true, and still has to check its box.
    store("ui_defaults", R"({"boundary": "contact bias", "mesh_dx": "2.0 nm",
                             "carrier": "freeze minority", "quantum_feedback": "yes"})");
    auto w = make_window();
    ASSERT_TRUE(w->_last_cv_settings);
    EXPECT_EQ(*w->_last_cv_settings, cv);
    EXPECT_EQ(str(w->ui.barrierBox->currentText()), "contact bias");
    EXPECT_EQ(str(w->ui.meshDxCombo->currentText()), "2.0 nm");
    EXPECT_EQ(str(w->ui.carrierBox->currentText()), "freeze minority");
    EXPECT_TRUE(w->ui.schFeedbackBox->isChecked());
    // The stored text has no entry for this switch, so it must keep its start-up state: a partial
    // set of defaults is accepted, and without a message box.
    EXPECT_FALSE(w->ui.ionisedButton->isChecked());
    EXPECT_TRUE(dialogs_.boxes.empty());
}

}  // namespace
}  // namespace laminode
