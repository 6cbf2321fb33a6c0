// The delivered examples and the "Open Example" submenu: each example opens as a template,
// builds its simulation input, solves with the delivered materials file and shows what its
// name promises, checked against closed forms where there is one.
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <functional>

#include "analyses/schrodinger_rules.h"
#include "app/example_structures.h"
#include "common/arrays.h"
#include "common/physical_constants.h"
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

// Readings of a solver output at a depth, and of its electrons between two depths.
double at(const ValueMap& out, std::string_view key, double x_nm) {
    return interp(x_nm, out.get_array("x_nm"), out.get_array(key));
}

// Electrons per cm² strictly between two depths, so an interface node shared with the next
// layer, which holds that layer's density, is left out.
double electrons_cm2(const ValueMap& out, double from_nm, double to_nm) {
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& n = out.get_array("n_m3");
    double sheet_m2 = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] > from_nm && x[i] < to_nm)
            sheet_m2 += 0.5 * (n[i - 1] + n[i]) * (x[i] - x[i - 1]) * 1e-9;
    return sheet_m2 * 1e-4;
}

double thermal_voltage_V(const ValueMap& out) { return kB * out.get_double("temperature_K") / q; }

// A structure that holds its electrons in `channel_nm` (at least `min_cm2` of them) and next
// to none in its barriers: fewer than 5 % of the channel's, so no layer conducts beside it.
struct Confinement {
    std::pair<double, double> channel_nm;
    std::vector<std::pair<double, double>> barriers_nm;
    double min_cm2;
};

void expect_confined(const ValueMap& out, const Confinement& c) {
    const double channel = electrons_cm2(out, c.channel_nm.first, c.channel_nm.second);
    EXPECT_GT(channel, c.min_cm2);
    for (const auto& [from, to] : c.barriers_nm)
        EXPECT_LT(electrons_cm2(out, from, to), 0.05 * channel)
            << "electrons in the barrier " << from << "-" << to << " nm";
}

// A depleted n layer under a metal: depletion width and surface field of the depletion
// approximation with its thermal correction, W = sqrt(2 eps (Vbi - kT/q) / (q Nd)) and
// E_s = q Nd W / eps. Under depletion every donor is ionised, so Nd is the doping itself.
void expect_schottky_depletion(const ValueMap& out, double nd_cm3, double bulk_nm) {
    const double vbi_V = out.get_array("Ec_eV").front() - at(out, "Ec_eV", bulk_nm);
    const double eps = eps0 * at(out, "eps_r", bulk_nm);
    const double nd_m3 = nd_cm3 * 1e6;
    const double w_m = std::sqrt(2.0 * eps * (vbi_V - thermal_voltage_V(out)) / (q * nd_m3));
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& n = out.get_array("n_m3");
    const auto edge = std::find_if(n.begin(), n.end(), [&](double v) { return v >= nd_m3 / 2; });
    ASSERT_NE(edge, n.end());
    EXPECT_NEAR(x[std::size_t(edge - n.begin())], w_m * 1e9, 0.03 * w_m * 1e9);
    const double surface_field_Vpcm = q * nd_m3 * w_m / eps / 100.0;
    EXPECT_NEAR(std::fabs(out.get_array("Efield_Vpcm").front()), surface_field_Vpcm,
                0.02 * surface_field_Vpcm);
}

// The built-in potential between a p and an n bulk point from the bands of each side:
// q Vbi = Eg(p) - kT ln(Nv / NA⁻) - kT ln(Nc / ND⁺).
void expect_built_in_potential(const ValueMap& out, double p_nm, double n_nm) {
    const double kT = thermal_voltage_V(out);
    const double closed_V = at(out, "Eg_eV", p_nm) -
                            kT * std::log(at(out, "Nv_m3", p_nm) / at(out, "NA_ionized_m3", p_nm)) -
                            kT * std::log(at(out, "Nc_m3", n_nm) / at(out, "ND_ionized_m3", n_nm));
    const double solved_V = at(out, "Ec_eV", p_nm) - at(out, "Ec_eV", n_nm);
    EXPECT_NEAR(solved_V, closed_V, 5e-3);
    EXPECT_NEAR(at(out, "phi_V", n_nm) - at(out, "phi_V", p_nm), closed_V, 5e-3);
}

// The field of a charge-free oxide is uniform and, by Gauss's law, carries the depletion
// charge of the p semiconductor under it: eps_ox E_ox = sqrt(2 q eps_s NA (psi_s - kT/q)).
void expect_oxide_field(const ValueMap& out, double oxide_nm, double na_cm3, double bulk_nm) {
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& field = out.get_array("Efield_Vpcm");
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < x.size() && x[i] < oxide_nm - 0.5; ++i) {
        lo = std::min(lo, std::fabs(field[i]));
        hi = std::max(hi, std::fabs(field[i]));
    }
    EXPECT_LT(hi - lo, 1e-6 * hi) << "the oxide field is not uniform";
    const double psi_V = at(out, "Ec_eV", bulk_nm) - at(out, "Ec_eV", oxide_nm);
    const double charge = std::sqrt(2.0 * q * eps0 * at(out, "eps_r", bulk_nm) * na_cm3 * 1e6 *
                                    (psi_V - thermal_voltage_V(out)));
    const double closed_Vpcm = charge / (eps0 * at(out, "eps_r", oxide_nm / 2)) / 100.0;
    EXPECT_NEAR(hi, closed_Vpcm, 0.02 * closed_Vpcm);
}

struct DeliveredExample {
    fs::path file;
    bool bound_states;            // the example asks for quantised states
    bool feedback;                // and feeds them back into the solution
    double min_sheet_cm2 = 1e10;  // bound electrons at least, when there are bound states
    std::size_t min_bound = 0;    // electron levels the potential itself holds, at least
    std::function<void(const ValueMap&)> shows;  // what the example's name promises
};

std::vector<DeliveredExample> delivered_examples() {
    const fs::path root = bundled_structures_dir();
    return {
        {root / "semiconductor_devices" / "gaas_schottky_diode.pjson", false, false, 0, 0,
         [](const ValueMap& out) { expect_schottky_depletion(out, 2e16, 300.0); }},
        {root / "semiconductor_devices" / "gaas_pn_junction.pjson", false, false, 0, 0,
         [](const ValueMap& out) { expect_built_in_potential(out, 100.0, 700.0); }},
        {root / "cv_devices" / "mos_capacitor.pjson", false, false, 0, 0,
         [](const ValueMap& out) { expect_oxide_field(out, 10.0, 1e17, 500.0); }},
        // The channel is the GaAs under the 15 nm spacer.
        {root / "quantum_devices" / "algaas_gaas_2d_electron_gas.pjson", true, true, 1e10, 1,
         [](const ValueMap& out) {
             expect_confined(out, {{50, 450}, {{10, 50}}, 1e11});
         }},
        // A 10 nm well between AlGaAs, fed by a 10 nm doped slab 10 nm above it.
        {root / "quantum_devices" / "gaas_quantum_well.pjson", true, false, 1e11, 1,
         [](const ValueMap& out) {
             expect_confined(out, {{50, 60}, {{10, 50}, {60, 110}}, 1e11});
         }},
        // Ten doped wells between 20 nm claddings: one level of the miniband per well.
        {root / "quantum_devices" / "gaas_algaas_superlattice.pjson", true, false, 1e12, 10,
         [](const ValueMap& out) {
             expect_confined(out, {{40, 117}, {{20, 40}, {117, 137}}, 1e12});
         }},
        // Undoped throughout: the polarisation charge alone forms its 2DEG, about 1.2e13.
        {root / "quantum_devices" / "algan_gan_hemt.pjson", true, true, 1e13, 1,
         [](const ValueMap& out) {
             expect_confined(out, {{25, 325}, {{0, 25}}, 5e12});
         }},
    };
}

TEST_F(DocumentTest, EveryDeliveredExampleOpensAsATemplateAndSolves) {
    MainWindow& w = make_window();
    std::size_t listed = 0;
    for (const ExampleCategory& category : example_categories())
        listed += list_examples(bundled_structures_dir() / category.folder).files.size();
    EXPECT_EQ(listed, delivered_examples().size());

    for (const DeliveredExample& example : delivered_examples()) {
        SCOPED_TRACE(example.file.string());
        w.load_structure_from_path(example.file);
        ASSERT_TRUE(dialogs.boxes.empty()) << str(dialogs.titles().join(", "));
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
            for (const auto& [key, channel] : _iter_schrodinger_channels(region.get())) {
                if (key != "electron") continue;
                EXPECT_GE(_sch_level_counts(key, channel, out).bound, example.min_bound);
            }
        }
        if (example.feedback) {
            EXPECT_TRUE(out.get_map("quantum_feedback").get("converged").truthy());
        }
        example.shows(out);
    }
    // Opening examples changed neither the recent files nor the last folder.
    EXPECT_TRUE(w._recent_files.empty());
    EXPECT_FALSE(app_settings()->contains(MainWindow::STRUCTURE_DIR_SETTINGS_KEY));
}

TEST_F(DocumentTest, TheCvExampleBringsItsCvSettings) {
    MainWindow& w = make_window();
    w.load_structure_from_path(bundled_structures_dir() / "cv_devices" / "mos_capacitor.pjson");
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
    const fs::path file = bundled_structures_dir() / "quantum_devices" / "gaas_quantum_well.pjson";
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
