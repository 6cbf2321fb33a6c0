#include "solver/prepared_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/same_bits.h"
#include "materials_fixture.h"
#include "model/materials_file.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

using testing::factory_materials_path;

std::shared_ptr<const MaterialDB> factory() {
    static const std::shared_ptr<const MaterialDB> db =
        load_materials_database(factory_materials_path());
    return db;
}

struct Structure {
    const char* name;
    std::vector<LayerSpec> layers;
    SolveOptions options;
};

SolveOptions with(const std::function<void(SolveOptions&)>& edit) {
    SolveOptions o;
    edit(o);
    return o;
}

// Structures that reach every part of a prepared stack: alloys, graded doping, partial
// ionisation, an insulator, a reservoir behind the rear, wurtzite polarisation, an open rear.
std::vector<Structure> structures() {
    return {
        {"Schottky diode", {LayerSpec("GaAs", 300.0, {.ND_cm3 = 1e17})}, with([](SolveOptions& o) {
             o.schottky_Bn_eV = 0.8;
         })},
        {"2DEG, graded doping, partial ionisation",
         {LayerSpec("GaAs", 5.0, {.ND_cm3 = 5e18}),
          LayerSpec("AlGaAs", 30.0, {.x = 0.3, .ND_cm3 = 2e18, .ND_cm3_end = 1e17}),
          LayerSpec("GaAs", 200.0, {.NA_cm3 = 1e15})},
         with([](SolveOptions& o) {
             o.schottky_Bn_eV = 0.8;
             o.fully_ionized = false;
             o.dx_nm = 0.5;
         })},
        {"MOS capacitor",
         {LayerSpec("SiO2", 10.0), LayerSpec("Si", 300.0, {.NA_cm3 = 1e17})},
         with([](SolveOptions& o) { o.schottky_Bn_eV = 0.3; })},
        {"AlGaN/GaN on a GaN reservoir",
         {LayerSpec("AlGaN", 25.0, {.x = 0.3}), LayerSpec("GaN", 200.0, {.ND_cm3 = 1e16})},
         with([](SolveOptions& o) {
             o.schottky_Bn_eV = 1.0;
             o.substrate_layer = LayerSpec("GaN", 1.0, {.ND_cm3 = 1e16});
         })},
        {"open rear", {LayerSpec("GaAs", 200.0, {.ND_cm3 = 1e17})}, with([](SolveOptions& o) {
             o.schottky_Bn_eV = 0.7;
             o.rear_neumann = true;
         })},
    };
}

SolveOptions at_bias(SolveOptions o, double V, StackReuse* reuse) {
    o.contact_voltage_V = V;
    o.stack_reuse = reuse;
    return o;
}

// A solve on a kept stack is the solve on a fresh one, to the last bit, and the stack is
// prepared once for all the biases.
TEST(StackReuse, AKeptStackGivesTheFreshSolveBitForBit) {
    for (const Structure& s : structures()) {
        SCOPED_TRACE(s.name);
        StackReuse reuse;
        reuse.hold_materials(factory());
        for (const double V : {0.0, -0.5, -1.0, 0.2}) {
            SCOPED_TRACE(V);
            const ValueMap kept =
                solve_stack_surface_bending(*factory(), s.layers, at_bias(s.options, V, &reuse));
            const ValueMap fresh =
                solve_stack_surface_bending(*factory(), s.layers, at_bias(s.options, V, nullptr));
            ASSERT_TRUE(kept.get_bool("converged"));
            EXPECT_TRUE(testing::same_bits(kept, fresh));
            // A solver object that stays is shown the kept stack rather than lent it.
            Vurazez1DSolver solver;
            EXPECT_TRUE(testing::same_bits(
                solver.solve(*factory(), s.layers, at_bias(s.options, V, &reuse)), fresh));
        }
        EXPECT_EQ(reuse.preparations(), 1u);
    }
}

// Whatever the stack was prepared for, a change of it prepares it again.
TEST(StackReuse, AnyChangeOfTheStackPreparesItAgain) {
    const std::vector<LayerSpec> base = {LayerSpec("AlGaAs", 20.0, {.x = 0.3}),
                                         LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17})};
    const SolveOptions options = with([](SolveOptions& o) { o.schottky_Bn_eV = 0.8; });
    const struct {
        const char* name;
        std::function<void(std::vector<LayerSpec>&, SolveOptions&)> edit;
    } changes[] = {
        {"doping", [](auto& l, auto&) { l[1].ND_cm3 = 2e17; }},
        {"composition", [](auto& l, auto&) { l[0].x = 0.25; }},
        {"thickness", [](auto& l, auto&) { l[1].thickness_nm = 120.0; }},
        {"material", [](auto& l, auto&) { l[1].material_name = "AlAs"; }},
        {"temperature", [](auto&, auto& o) { o.T = 250.0; }},
        {"spacing", [](auto&, auto& o) { o.dx_nm = 0.5; }},
        {"reservoir", [](auto&, auto& o) { o.substrate_layer = LayerSpec("GaAs", 1.0); }},
        {"polarisation switch", [](auto&, auto& o) { o.polarization = false; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        StackReuse reuse;
        reuse.hold_materials(factory());
        solve_stack_surface_bending(*factory(), base, at_bias(options, 0.0, &reuse));
        std::vector<LayerSpec> layers = base;
        SolveOptions changed = options;
        c.edit(layers, changed);
        const ValueMap kept =
            solve_stack_surface_bending(*factory(), layers, at_bias(changed, -0.3, &reuse));
        const ValueMap fresh =
            solve_stack_surface_bending(*factory(), layers, at_bias(changed, -0.3, nullptr));
        EXPECT_EQ(reuse.preparations(), 2u);
        EXPECT_TRUE(testing::same_bits(kept, fresh));
    }
}

// Only the held database's stacks are kept: one read from another file, even of the same
// contents, is prepared at every solve, as is any when no database is held.
TEST(StackReuse, OnlyTheHeldDatabaseIsKept) {
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17})};
    const SolveOptions options = with([](SolveOptions& o) { o.schottky_Bn_eV = 0.8; });
    const testing::MaterialsFixtureFile other_file;
    const std::shared_ptr<const MaterialDB> other = load_materials_database(other_file.path());

    StackReuse reuse;
    reuse.hold_materials(factory());
    for (int k = 0; k < 3; ++k)
        solve_stack_surface_bending(*other, layers, at_bias(options, -0.1 * k, &reuse));
    EXPECT_EQ(reuse.preparations(), 3u);

    StackReuse unheld;
    for (int k = 0; k < 2; ++k)
        solve_stack_surface_bending(*factory(), layers, at_bias(options, -0.1 * k, &unheld));
    EXPECT_EQ(unheld.preparations(), 2u);

    // Holding another database drops the kept stack.
    StackReuse switched;
    switched.hold_materials(factory());
    solve_stack_surface_bending(*factory(), layers, at_bias(options, 0.0, &switched));
    switched.hold_materials(other);
    solve_stack_surface_bending(*other, layers, at_bias(options, 0.0, &switched));
    solve_stack_surface_bending(*other, layers, at_bias(options, -0.2, &switched));
    EXPECT_EQ(switched.preparations(), 2u);
}

// A solve that fails on a lent stack takes it with it: the next one prepares its stack
// again and is right.
TEST(StackReuse, ASolveFailingOnALentStackLeavesNoneKept) {
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17})};
    const SolveOptions good = with([](SolveOptions& o) { o.schottky_Bn_eV = 0.8; });
    StackReuse reuse;
    reuse.hold_materials(factory());
    solve_stack_surface_bending(*factory(), layers, at_bias(good, 0.0, &reuse));
    // The quasi-Fermi profile is checked after the stack's arrays have gone to the solver.
    SolveOptions bad = at_bias(good, -0.1, &reuse);
    bad.Fn_profile_eV = std::vector<double>(5, 0.0);
    EXPECT_THROW(solve_stack_surface_bending(*factory(), layers, bad), ValueError);
    const ValueMap after =
        solve_stack_surface_bending(*factory(), layers, at_bias(good, -0.2, &reuse));
    EXPECT_EQ(reuse.preparations(), 2u);
    EXPECT_TRUE(testing::same_bits(
        after, solve_stack_surface_bending(*factory(), layers, at_bias(good, -0.2, nullptr))));
}

// A solve's own option errors still come first and name the option, kept stack or not.
TEST(StackReuse, OptionErrorsOnAKeptStack) {
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 10.0, {.ND_cm3 = 1e17})};
    StackReuse reuse;
    reuse.hold_materials(factory());
    const SolveOptions good = with([](SolveOptions& o) { o.schottky_Bn_eV = 0.8; });
    solve_stack_surface_bending(*factory(), layers, at_bias(good, 0.0, &reuse));
    SolveOptions bad = at_bias(good, 0.0, &reuse);
    bad.external_charge_Cpm3 = std::vector<double>(3, 0.0);
    try {
        solve_stack_surface_bending(*factory(), layers, bad);
        ADD_FAILURE() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "external_charge_Cpm3 must have shape (N,).");
    }
    EXPECT_EQ(reuse.preparations(), 1u);
}

}  // namespace
}  // namespace laminode
