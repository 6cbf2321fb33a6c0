/*
 * Opens VurazezResultsDialog on a simulation input and its output and checks the pages, the text
 * report, the clipboard and the saved file. Most tests run the solver on a small stack and take
 * the expected rows from the same row functions the pages are compared with, so they check how
 * rows become widgets and not the physics. The test of the whole report uses fixed numbers and
 * literal text instead. _collect_text turns a page's layout into lines, _report_body joins the
 * pages, and build_report_text puts the title, provenance and layer list in front. The stored
 * window geometry is the state that could leak between tests.
 */
#include "ui/dialogs/vurazez_results_dialog.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <memory>
#include <regex>

#include "app/qt_test_support.h"
#include "common/test_dirs.h"
#include "orchestration/heterostructure_fixture.h"
#include "orchestration/orchestration_stacks.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

using testing::factory_materials;

QString qs(const std::string& text) { return QString::fromStdString(text); }

struct Solve {
    SimulationInput sim;
    ValueMap out;
};

// The solver has to run before sim is moved into the returned pair. Input and output travel
// together because the row functions and the dialog need both.
Solve solve(SimulationInput sim) {
    ValueMap out = run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 0.5});
    return {std::move(sim), std::move(out)};
}

// The application reference is declared before the dialog recorder, and members are built in that
// order, so the application exists before anything else here. The recorder hands out the queued
// file names and keeps the file dialogs asked for.
class ResultsDialog : public ::testing::Test {
  protected:
    // Drops the geometry an earlier test may have stored. Otherwise the 640 by 480 window of the
    // reopening test could turn up where the default 900 by 600 is expected.
    void SetUp() override { app_settings()->remove("vurazez_results_geometry"); }

    std::unique_ptr<VurazezResultsDialog> open(const Solve& s, TransportEstimate transport = {}) {
        return std::make_unique<VurazezResultsDialog>(s.sim, s.out, transport);
    }

    LaminodeApplication& app_ = test_app();
    RecordingProvider dialogs_;
};

// The page holds a form whose rows are the given ones, each value in a label of its own.
void expect_form_shows(QWidget* page, const std::vector<ResultRow>& rows) {
    auto* form = qobject_cast<QFormLayout*>(page->layout());
    ASSERT_NE(form, nullptr);
    // A failed assertion here leaves only this helper, not the calling test, which carries on with
    // its next statement.
    ASSERT_EQ(form->rowCount(), int(rows.size()));
    for (int i = 0; i < form->rowCount(); ++i) {
        const ResultRow& row = rows[std::size_t(i)];
        SCOPED_TRACE(row.label + " " + row.value);
        // itemAt gives null for a role with nothing in it. A spanning row keeps its value in the
        // spanning role and has no label; any other row has its value in the field role and its
        // label in the label role.
        const QLayoutItem* span = form->itemAt(i, QFormLayout::SpanningRole);
        const QLayoutItem* field =
            form->itemAt(i, row.spans ? QFormLayout::SpanningRole : QFormLayout::FieldRole);
        EXPECT_EQ(span != nullptr, row.spans);
        // A missing item becomes a null widget, which the cast passes through, so the assertion
        // below reports it before anything is read from it.
        auto* value = qobject_cast<QLabel*>(field ? field->widget() : nullptr);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), qs(row.value));
        EXPECT_EQ(value->wordWrap(), row.word_wrap);
        if (!row.spans) {
            auto* label = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), qs(row.label));
        }
    }
}

TEST_F(ResultsDialog, FrameTabsAndExportRow) {
    const Solve s = solve(testing::schottky_diode());
    const auto dlg = open(s);
    EXPECT_EQ(dlg->windowTitle(), "Model Results");
    EXPECT_EQ(dlg->size(), QSize(900, 600));
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->report_basename, "vurazez_results");
    EXPECT_EQ(dlg->geometry_settings_key, QString("vurazez_results_geometry"));
    // The later tests fetch pages by index and rely on this order: 0 for electrostatics, 1 for
    // boundary conditions, 2 for transport and 3 for derived values.
    ASSERT_EQ(dlg->tabs->count(), 4);
    QStringList titles;
    for (int i = 0; i < dlg->tabs->count(); ++i) titles << dlg->tabs->tabText(i);
    EXPECT_EQ(titles,
              (QStringList{"Electrostatics", "Boundary Conditions", "Layer Transport", "Derived"}));
    EXPECT_EQ(dlg->tabs->currentIndex(), 0);
    // The tabs above, the buttons below them at the right.
    auto* layout = qobject_cast<QVBoxLayout*>(dlg->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), dlg->tabs);
    auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(1)->layout());
    ASSERT_NE(row, nullptr);
    // The spacer comes first in the row and takes the free width, which pushes both buttons to the
    // right.
    EXPECT_NE(row->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(1)->widget(), dlg->btn_copy);
    EXPECT_EQ(row->itemAt(2)->widget(), dlg->btn_save);
    EXPECT_EQ(dlg->btn_save->text(), QString::fromUtf8("Save Results…"));
}

TEST_F(ResultsDialog, OpensWhereTheLastOneWasClosed) {
    const Solve s = solve(testing::schottky_diode());
    {
        // The first dialog is closed and also destroyed before the second is built, so the size
        // can only come back through the stored settings.
        const auto first = open(s);
        first->show();
        first->resize(640, 480);
        first->close();
    }
    const auto second = open(s);
    EXPECT_EQ(second->size(), QSize(640, 480));
}

TEST_F(ResultsDialog, ElectrostaticsPageInContactBiasMode) {
    Solve s = solve(testing::pn_junction_contact_bias());
    // Added after the solve, so the notes reach the page through the input alone. The tags in the
    // first one would be drawn as bold text if the label were left to detect rich text.
    s.sim.extensions.set("material_notes", StringList{"GaAs: <b>nominal</b> gap.", "Second."});
    const auto dlg = open(s);
    expect_form_shows(dlg->tabs->widget(0), electrostatics_rows(s.sim, s.out));
    // Notes are shown as written, never as markup.
    auto* form = qobject_cast<QFormLayout*>(dlg->tabs->widget(0)->layout());
    // Row 4 holds the first note: the energy reference, temperature, convergence and iteration
    // count take rows 0 to 3.
    auto* note = qobject_cast<QLabel*>(form->itemAt(4, QFormLayout::FieldRole)->widget());
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
}

TEST_F(ResultsDialog, BoundaryPageOverAReservoir) {
    const Solve s = solve(testing::sheet_charge_surface());
    const auto dlg = open(s);
    expect_form_shows(dlg->tabs->widget(1), boundary_rows(s.sim, s.out));
}

TEST_F(ResultsDialog, DerivedPageOfATwoDimensionalElectronGas) {
    const Solve s = solve(testing::heterostructure_input());
    const auto dlg = open(s);
    expect_form_shows(dlg->tabs->widget(3), derived_rows(s.sim, s.out));
}

TEST_F(ResultsDialog, TransportPageOfAMosStack) {
    const Solve s = solve(testing::mos_stack());
    const TransportEstimate estimate = estimate_transport(s.sim, s.out, factory_materials());
    const auto dlg = open(s, estimate);
    auto* page = qobject_cast<QVBoxLayout*>(dlg->tabs->widget(2)->layout());
    ASSERT_NE(page, nullptr);
    // From top to bottom: a spacer, the total sheet resistance, another spacer and the table with
    // its cells.
    ASSERT_EQ(page->count(), 4);
    for (int i : {0, 2}) {
        ASSERT_NE(page->itemAt(i)->spacerItem(), nullptr);
        EXPECT_EQ(page->itemAt(i)->sizeHint().height(), 10);
    }
    // The expected strings come already formatted from transport_table, so the widgets must show
    // them unchanged.
    const TransportTable expected = transport_table(*estimate.result);
    auto* total = qobject_cast<QLabel*>(page->itemAt(1)->widget());
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(), qs(expected.sheet_resistance));
    EXPECT_TRUE(total->font().bold());
    auto* table = qobject_cast<QTableWidget*>(page->itemAt(3)->widget());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 10);
    ASSERT_EQ(table->rowCount(), 2);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), qs(expected.headers[std::size_t(c)]));
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::ResizeToContents);
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(table->item(r, c)->text(),
                      qs(expected.cells[std::size_t(r)][std::size_t(c)]));
    }
    EXPECT_EQ(table->horizontalHeader()->defaultAlignment(), Qt::AlignCenter);
}

TEST_F(ResultsDialog, AFailedTransportEstimateShowsInItsTabOnly) {
    const Solve s = solve(testing::open_rear_stack());
    // Reads the transport page with the walker that the report is tested with, so the lines carry
    // its two-space indent.
    const auto unavailable = [](VurazezResultsDialog& dlg) {
        QStringList lines;
        VurazezResultsDialog::_collect_text(dlg.tabs->widget(2)->layout(), lines);
        return lines;
    };
    // No file exists at that path. The failure does not throw here but travels inside the
    // estimate, and the dialog shows it as a second line under the general notice.
    const auto failed =
        open(s, estimate_transport(s.sim, s.out, "/nonexistent/laminode/materials.json"));
    const QStringList lines = unavailable(*failed);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "  Transport data not available.");
    EXPECT_TRUE(lines[1].startsWith("  FileNotFoundError: ")) << lines[1].toStdString();
    EXPECT_EQ(failed->tabs->count(), 4);
    // A failed estimate must leave the other pages as complete as they are after a successful one.
    expect_form_shows(failed->tabs->widget(3), derived_rows(s.sim, s.out));

    // The default estimate holds neither a result nor an error, so the notice stands alone with no
    // second line.
    const auto without = open(s);
    EXPECT_EQ(unavailable(*without), QStringList{"  Transport data not available."});
}

TEST_F(ResultsDialog, AnOutputWithoutArraysStillOpens) {
    // Only the convergence flag is given. Values that need the missing arrays must show a dash,
    // and neither the constructor nor the report may fail.
    const VurazezResultsDialog dlg(testing::mos_stack(), ValueMap{{"converged", true}});
    EXPECT_EQ(dlg.tabs->count(), 4);
    const std::string body = dlg._report_body();
    EXPECT_NE(body.find("  Surface band bending (eV): —\n"), std::string::npos) << body;
    EXPECT_NE(body.find("  Net space charge across structure (C/cm²): —\n"), std::string::npos);
}

TEST_F(ResultsDialog, ReportOfAWholeWindow) {
    // Nothing is solved in this test. Each input is a literal, so the report below can be compared
    // character by character.
    SimulationInput sim({LayerInput("AlGaAs", 20.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                         LayerInput("GaAs", 20.0)},
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 0.8, .contact_voltage_V = -0.25}),
                        SimulationOptions{},
                        {.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e18})});
    sim.extensions.set("material_notes", StringList{"AlGaAs: gap from the composition curve."});
    // Band bending is the last potential minus the first: 0.2 - (-0.5) = 0.7. For the net charge,
    // the trapezoid rule over the nodes gives 3e16 donors and 1.11e16 electrons per m², with
    // negligible holes. The difference of 1.89e16 times 1.602e-19 C is 3.028e-3 C/m², or 3.028e-7
    // C/cm².
    const ValueMap out{
        {"temperature_K", 300.0},
        {"converged", true},
        {"iterations", 14},
        {"max_iter", 3000},
        {"x_nm", DoubleArray{0, 10, 20, 30, 40}},
        {"phi_V", DoubleArray{-0.5, -0.2, 0.0, 0.1, 0.2}},
        {"Ec_eV", DoubleArray{0.65, 0.4, 0.2, 0.1, 0.05}},
        {"Ev_eV", DoubleArray{-0.774, -1.02, -1.22, -1.32, -1.37}},
        {"n_m3", DoubleArray{1e20, 1e22, 4e23, 2e23, 1e24}},
        {"p_m3", DoubleArray{1e10, 1e9, 1e8, 1e8, 1e7}},
        {"Efield_Vpcm", DoubleArray{-3e5, -2e5, -1e5, -5e4, 0}},
        {"ND_m3", DoubleArray{2e24, 2e24, 0, 0, 0}},
        {"NA_m3", DoubleArray{0, 0, 0, 0, 0}},
    };
    // The conductances add up to 1e-3 S, hence 1000 Ω/sq in total. The first layer carries 2.5e-4
    // / 1e-3 = 25 % at 1 / 2.5e-4 = 4000 Ω/sq, the second 75 % at 1333 Ω/sq. The source
    // "materials.json" is shown as Database and "user" as User.
    const TransportResult transport{1000.0,
                                    {{.thickness_nm = 20,
                                      .material = "AlGaAs",
                                      .x = 0.3,
                                      .ns_cm2 = 1.5e11,
                                      .ps_cm2 = 0,
                                      .mu_n_cm2Vs = 2300,
                                      .mu_p_cm2Vs = 145.6,
                                      .mu_n_src = "materials.json",
                                      .mu_p_src = "materials.json",
                                      .gs_S_per_sq = 2.5e-4},
                                     {.thickness_nm = 20,
                                      .material = "GaAs",
                                      .x = std::nullopt,
                                      .ns_cm2 = 5.5e11,
                                      .ps_cm2 = 2e-3,
                                      .mu_n_cm2Vs = 8500,
                                      .mu_p_cm2Vs = 400,
                                      .mu_n_src = "user",
                                      .mu_p_src = "materials.json",
                                      .gs_S_per_sq = 7.5e-4}}};
    const auto dlg = std::make_unique<VurazezResultsDialog>(sim, out, TransportEstimate{transport});

    std::string text = dlg->build_report_text();
    // The provenance line carries the time of the copy.
    const std::regex provenance("\n\nLaminode [^\n]+  ·  materials revision [^\n]+\n\n");
    EXPECT_TRUE(std::regex_search(text, provenance)) << text;
    // The pattern takes in the empty lines on both sides, so the replacement has to put them back
    // for the literal below to match.
    text = std::regex_replace(text, provenance, "\n\n(provenance)\n\n");
    EXPECT_EQ(text,
              "Model Results\n"
              "\n"
              "(provenance)\n"
              "\n"
              "Layer structure (surface → rear)\n"
              "   1  AlGaAs (x=0.3)                 20.0 nm   n-type 2e+18 cm⁻³\n"
              "   2  GaAs                           20.0 nm   undoped\n"
              "  Rear reference: GaAs, n-type 1e+18 cm⁻³ (semi-infinite; not meshed)\n"
              "\n"
              "== Electrostatics ==\n"
              "  All energies referenced to bulk Fermi level = 0 eV.\n"
              "  Lattice temperature (K): 300.0\n"
              "  Solution converged: Yes\n"
              "  Iterations (used / limit): 14 / 3000\n"
              "  Material note: AlGaAs: gap from the composition curve.\n"
              "  Applied bias, surface relative to rear (V): -0.25\n"
              "  Surface conduction band energy (eV): 0.65\n"
              "  Surface valence band energy (eV): -0.774\n"
              "  Surface band bending (eV): 0.7\n"
              "\n"
              "== Boundary Conditions ==\n"
              "  Surface boundary condition: Schottky contact\n"
              "  Rear reference: GaAs; semi-infinite reference reservoir. It sets the rear "
              "bulk/contact reference but is not a meshed layer.\n"
              "  Schottky barrier height (eV): 0.8\n"
              "\n"
              "== Layer Transport ==\n"
              "  Structure sheet resistance: 1000 Ω/sq\n"
              "  Material | Thickness (nm) | Electron sheet density (cm⁻²) | Hole sheet density "
              "(cm⁻²) | Electron mobility (cm²/V·s) | Hole mobility (cm²/V·s) | Current share (%) "
              "| Sheet resistance (Ω/sq) | Electron mobility source | Hole mobility source\n"
              "  AlGaAs (x=0.30) | 20 | 1.5e+11 | 0 | 2300 | 145.6 | 25.0 | 4000 | Database | "
              "Database\n"
              "  GaAs | 20 | 5.5e+11 | 0.002 | 8500 | 400 | 75.0 | 1333 | User | Database\n"
              "\n"
              "== Derived ==\n"
              // 1e24 m^-3 at the last node; holes peak at the surface; |E| largest there too
              "  Maximum electron concentration (cm⁻³): 1.000e+18  at 40.0 nm (GaAs)\n"
              "  Maximum hole concentration (cm⁻³): 1.000e+04  at 0.0 nm (AlGaAs (x=0.30))\n"
              "  Peak electric field (V/cm): 3.000e+05  at 0.0 nm (AlGaAs (x=0.30))\n"
              "  Net space charge across structure (C/cm²): 3.028e-07\n"
              "  Net ionised + free charge per unit area. Near zero for a globally neutral "
              "structure; for a depleted surface it equals the charge balanced at the contact.\n");

    dlg->btn_copy->click();
    // Copying may build the report anew with a later time, so the clipboard text gets the same
    // replacement before it is compared.
    EXPECT_EQ(std::regex_replace(QGuiApplication::clipboard()->text().toStdString(), provenance,
                                 "\n\n(provenance)\n\n"),
              text);
}

TEST_F(ResultsDialog, SaveProposesTheWindowsFileName) {
    const Solve s = solve(testing::schottky_diode());
    const auto dlg = open(s, estimate_transport(s.sim, s.out, factory_materials()));
    TempDir dir;
    // The name has to be queued before the click that asks for it. It has no suffix, and the file
    // is read back as run.txt, so saving must add the ending.
    dialogs_.save_names.push_back(QString::fromStdString((dir.path() / "run").string()));
    dlg->btn_save->click();
    ASSERT_EQ(dialogs_.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs_.file_dialogs[0].dir, "vurazez_results.txt");
    const std::string saved = read_file(dir.path() / "run.txt");
    EXPECT_TRUE(saved.starts_with("Model Results\n\nLaminode ")) << saved;
    EXPECT_NE(saved.find("\n\n== Layer Transport ==\n  Structure sheet resistance: "),
              std::string::npos);
    // The report closes with the last row of the derived page and a single line break.
    EXPECT_TRUE(saved.ends_with("at the contact.\n"));
}

TEST_F(ResultsDialog, BodyHasOneBlockPerPage) {
    const Solve s = solve(testing::mos_stack());
    const auto dlg = open(s);
    // A page without a layout still gets its heading.
    dlg->tabs->addTab(new QWidget, "Extra");
    const std::string body = dlg->_report_body();
    EXPECT_TRUE(body.starts_with("== Electrostatics ==\n  All energies")) << body;
    // With no lines under it, the last heading ends the body, without even a line break.
    EXPECT_TRUE(body.ends_with("\n\n== Extra ==")) << body;
    // Blocks are one empty line apart and each opens with its page's heading.
    QStringList headings;
    // Splitting at empty lines works because no page has an empty line inside its own block. The
    // first line of each piece is then a heading.
    for (const QString& block : QString::fromStdString(body).split("\n\n"))
        headings << block.section('\n', 0, 0);
    EXPECT_EQ(headings, (QStringList{"== Electrostatics ==", "== Boundary Conditions ==",
                                     "== Layer Transport ==", "== Derived ==", "== Extra =="}));
}

TEST_F(ResultsDialog, LayoutWalk) {
    QWidget host;
    auto* outer = new QVBoxLayout(&host);
    auto* form = new QFormLayout;
    // In a form row the label and value become "label: value". An empty label leaves the value
    // alone, and a field that is not a QLabel, such as the line edit or the nested layout here,
    // leaves the value blank.
    form->addRow("Lattice temperature (K)", new QLabel("300.0"));
    form->addRow(new QLabel("spanning text"));
    form->addRow("", new QLabel("value without label"));
    form->addRow("Editable", new QLineEdit("not read"));
    auto* nested = new QVBoxLayout;
    nested->addWidget(new QLabel("nested layout"));
    form->addRow("Nested", nested);
    outer->addLayout(form);
    // Spacers and stretches yield no lines, nor does a line edit that stands outside a form.
    outer->addSpacing(10);
    outer->addStretch(1);
    outer->addWidget(new QLineEdit("ignored"));
    // A plain widget has no text of its own; the walk goes into its layout and picks up the label
    // there.
    auto* boxed = new QWidget;
    auto* boxed_layout = new QHBoxLayout(boxed);
    boxed_layout->addWidget(new QLabel("inside a widget"));
    outer->addWidget(boxed);
    auto* table = new QTableWidget(2, 3);
    // Line breaks in header labels become spaces, while those in cells are kept. Missing header or
    // cell items count as empty text, so the second row reads as separators only.
    table->setHorizontalHeaderItem(0, new QTableWidgetItem("Thickness\n(nm)"));
    table->setHorizontalHeaderItem(2, new QTableWidgetItem("Material"));
    table->setItem(0, 0, new QTableWidgetItem("20"));
    table->setItem(0, 2, new QTableWidgetItem("two\nlines"));
    outer->addWidget(table);
    // Even without rows a table gives one line for its header, here two empty labels around one
    // separator.
    outer->addWidget(new QTableWidget(0, 2));

    QStringList lines;
    VurazezResultsDialog::_collect_text(outer, lines);
    // A null layout must add nothing, which the unchanged list below confirms.
    VurazezResultsDialog::_collect_text(nullptr, lines);
    EXPECT_EQ(lines, (QStringList{"  Lattice temperature (K): 300.0", "  spanning text",
                                  "  value without label", "  Editable: ", "  Nested: ",
                                  "  inside a widget", "  Thickness (nm) |  | Material",
                                  "  20 |  | two\nlines", "   |  | ", "   | "}));
}

}  // namespace
}  // namespace laminode
