// The delivered examples and the "Open Example" submenu: each example opens as a template,
// builds its simulation input and solves with the delivered materials file.
#include <QMenu>

#include "app/example_structures.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_adapter.h"
#include "ui/main/document_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }

// The File menu's "Open Example" submenu.
QMenu* examples_menu(const MainWindow& w) {
    for (QAction* action : w.ui.menuFile->actions())
        if (action->menu() && action->text() == "Open &Example...") return action->menu();
    ADD_FAILURE() << "no Open Example submenu";
    return nullptr;
}

struct DeliveredExample {
    fs::path file;
    bool bound_states;            // the example asks for quantised states
    bool feedback;                // and feeds them back into the solution
    double min_sheet_cm2 = 1e10;  // bound electrons at least, when there are bound states
};

std::vector<DeliveredExample> delivered_examples() {
    const fs::path root = MainWindow::_bundled_structures_dir();
    return {
        {root / "semiconductor_devices" / "gaas_schottky_diode.pjson", false, false},
        {root / "semiconductor_devices" / "gaas_pn_junction.pjson", false, false},
        {root / "cv_devices" / "mos_capacitor.pjson", false, false},
        {root / "quantum_devices" / "algaas_gaas_2d_electron_gas.pjson", true, true},
        {root / "quantum_devices" / "gaas_quantum_well.pjson", true, false},
        {root / "quantum_devices" / "gaas_algaas_superlattice.pjson", true, false},
        // Undoped throughout: the polarisation charge alone forms its 2DEG, about 1.2e13.
        {root / "quantum_devices" / "algan_gan_hemt.pjson", true, true, 1e13},
    };
}

TEST_F(DocumentTest, EveryDeliveredExampleOpensAsATemplateAndSolves) {
    MainWindow& w = make_window();
    std::size_t listed = 0;
    for (const ExampleCategory& category : example_categories())
        listed +=
            list_examples(MainWindow::_bundled_structures_dir() / category.folder).files.size();
    EXPECT_EQ(listed, delivered_examples().size());

    for (const DeliveredExample& example : delivered_examples()) {
        SCOPED_TRACE(example.file.string());
        w.load_structure_from_path(example.file);
        ASSERT_TRUE(dialogs.boxes.empty()) << str(dialogs.boxes.front().text);
        EXPECT_EQ(str(shown_title(w)),
                  "Laminode - Untitled (from " + example.file.filename().string() + ")");
        std::optional<SimulationInput> sim = w.build_sim_input();
        ASSERT_TRUE(sim) << str(dialogs.titles().join(", "));
        const ValueMap out = run_vurazez(
            *sim, {.materials_path = "materials.json", .dx_nm = w._selected_mesh_dx_nm()});
        EXPECT_TRUE(out.get("converged").truthy());
        EXPECT_FALSE(out.contains("schrodinger_error"));
        const Value* states = out.find("schrodinger");
        ASSERT_EQ(states != nullptr, example.bound_states);
        if (states) {
            const auto region = states->record_as<SchrodingerRegionResult>();
            EXPECT_FALSE(region->E_levels_eV().empty());
            EXPECT_GT(region->n_sheet_m2().value_or(0.0), example.min_sheet_cm2 * 1e4);
        }
        if (example.feedback) {
            EXPECT_TRUE(out.get_map("quantum_feedback").get("converged").truthy());
        }
    }
    // Opening examples changed neither the recent files nor the last folder.
    EXPECT_TRUE(w._recent_files.empty());
    EXPECT_FALSE(app_settings()->contains(MainWindow::STRUCTURE_DIR_SETTINGS_KEY));
}

TEST_F(DocumentTest, TheCvExampleBringsItsCvSettings) {
    MainWindow& w = make_window();
    w.load_structure_from_path(MainWindow::_bundled_structures_dir() / "cv_devices" /
                               "mos_capacitor.pjson");
    EXPECT_TRUE(w.ui.cvButton->isChecked());
    ASSERT_TRUE(w._last_cv_settings);
    EXPECT_EQ(w._last_cv_settings->contact_type, "hf_mos_mis");
}

TEST_F(DocumentTest, TheExamplesMenuListsTheDeliveredCategoriesAndOpensTemplates) {
    MainWindow& w = make_window();
    QMenu* menu = examples_menu(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entry_texts(*menu),
              (QStringList{"Semiconductor devices >", "C-V devices >", "Quantum devices >"}));
    QMenu* quantum = entry(*menu, "Quantum devices")->menu();
    EXPECT_EQ(entry_texts(*quantum),
              (QStringList{"AlGaAs GaAs 2D Electron Gas", "AlGaN GaN HEMT",
                           "GaAs AlGaAs Superlattice", "GaAs Quantum Well"}));
    QAction* well = entry(*quantum, "GaAs Quantum Well");
    const fs::path file =
        MainWindow::_bundled_structures_dir() / "quantum_devices" / "gaas_quantum_well.pjson";
    EXPECT_EQ(well->toolTip(), Qt::convertFromPlainText(QString::fromStdString(file.string()),
                                                        Qt::WhiteSpaceNoWrap));
    well->trigger();
    EXPECT_EQ(str(shown_title(w)), "Laminode - Untitled (from gaas_quantum_well.pjson)");
    EXPECT_FALSE(w._current_structure_path);
}

TEST_F(DocumentTest, ExamplesMenuOfMissingEmptyAndNestedFolders) {
    MainWindow& w = make_window();
    TempDir dir;
    const fs::path root = dir.path() / "structures";
    const auto filled = [&] {
        QMenu menu;
        w._fill_examples_menu(&menu, root);
        QStringList out;
        for (const QAction* a : menu.actions())
            out << a->text() + (a->isEnabled() ? "" : " (off)") + (a->menu() ? " >" : "");
        return out;
    };
    EXPECT_EQ(filled(), QStringList{"(No bundled examples found) (off)"});
    fs::create_directories(root / "semiconductor_devices");
    EXPECT_EQ(filled(),
              (QStringList{"Semiconductor devices (off) >", "(No bundled examples found) (off)"}));
    fs::create_directories(root / "cv_devices" / "mos" / "only_deeper" / "deep");
    write_file(root / "cv_devices" / "mos" / "cv_SiO2_mis.pjson", "{}");
    write_file(root / "cv_devices" / "mos" / "only_deeper" / "deep" / "x.pjson", "{}");
    EXPECT_EQ(filled(), (QStringList{"Semiconductor devices (off) >", "C-V devices >"}));

    QMenu menu;
    w._populate_examples_menu(&menu, root / "cv_devices");
    ASSERT_EQ(entry_texts(menu), QStringList{"MOS >"});
    // A sub-folder holding only further sub-folders with examples does not appear.
    EXPECT_EQ(entry_texts(*menu.actions().front()->menu()), QStringList{"CV SiO2 MIS"});
}

}  // namespace
}  // namespace laminode::testing
