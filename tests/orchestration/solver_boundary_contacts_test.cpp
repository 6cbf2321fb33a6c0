/*
 * Exercises the contact-face solve and its helpers without real numerics: a scripted solver
 * records the options of each attempt and decides by call number whether it converges. Tests build
 * a layer stack with two terminal voltages, run it through the fixture, then check the recorded
 * options, the output map, the warnings and the warm-start record. The scripted potential equals
 * the number of the call that made it, so a later starting guess shows which solve it came from.
 * Order matters inside the warm-start tests, since each solve may replace the record the next one
 * reads. The remaining tests check terminal roles, contact thickness and cache keys directly.
 */
#include "orchestration/solver_boundary_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"
#include "model/materials_file.h"
#include "orchestration/solver_boundary_continuation.h"
#include "orchestration_stacks.h"

namespace laminode {
namespace {

// ---- Terminal roles and quasi-Fermi levels ----

TEST(TerminalRoles, BiasPresenceFacesAndFlatLevels) {
    // Terminal bias is about presence, not size: one voltage is not enough, and two voltages of 0
    // V already count as biased.
    SimulationInput sim({LayerInput("GaAs", 200.0, {.Nd_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
    EXPECT_FALSE(has_terminal_bias(sim));
    sim.top_contact_V = 0.0;
    EXPECT_FALSE(has_terminal_bias(sim));
    sim.bottom_contact_V = 0.0;
    EXPECT_TRUE(has_terminal_bias(sim));

    // Only the acceptors have an end value, so the donors stay at 1e17 on both faces. The end
    // value applies to "bottom" alone; an unknown face name such as "side" falls back to the start
    // values, as "top" does.
    const LayerSpec graded("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 0.0, .NA_cm3_end = 1e18});
    EXPECT_EQ(_endpoint_doping_cm3(graded, "top"), std::make_pair(1e17, 0.0));
    EXPECT_EQ(_endpoint_doping_cm3(graded, "bottom"), std::make_pair(1e17, 1e18));
    EXPECT_EQ(_endpoint_doping_cm3(graded, "side"), std::make_pair(1e17, 0.0));

    using R = TerminalRole;
    struct Case {
        TerminalRole top, bottom;
        bool split;
        // Expected levels in eV, compared only when split is true; the zeros in the unsplit rows
        // are fillers.
        double Fn, Fp;
    };
    // Levels split only for an n/p pair, and each carrier takes its level from the terminal of its
    // own type, as minus that voltage. With 0.3 V on top and 0 V below, P over N gives Fp = -0.3
    // and Fn = 0; swapping the roles swaps the two values.
    const std::vector<Case> cases = {
        {R::P, R::N, true, -0.0, -0.3},    {R::N, R::P, true, -0.3, -0.0},
        {R::N, R::N, false, 0, 0},         {R::Gate, R::P, false, 0, 0},
        {R::Intrinsic, R::N, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(terminal_role_text(c.top)) + "/" +
                     std::string(terminal_role_text(c.bottom)));
        const QuasiFermiProfiles q = flat_selective_qfl(c.top, c.bottom, 0.3, 0.0, 4);
        // Both levels must be present or absent together. The ASSERT also guards the dereferences
        // below, which would be undefined on an empty optional.
        ASSERT_EQ(q.Fn_eV.has_value(), c.split);
        ASSERT_EQ(q.Fp_eV.has_value(), c.split);
        if (!c.split) continue;
        EXPECT_EQ(*q.Fn_eV, std::vector<double>(4, c.Fn));
        EXPECT_EQ(*q.Fp_eV, std::vector<double>(4, c.Fp));
    }
}

// ---- Contact-faces solve, on a scripted solver and the factory materials file ----

const std::string kMaterials = testing::factory_materials();

// Records each attempt; converges when `accept` says so. Outputs carry the mesh of the call.
struct ContactSolver {
    // Receives the options and the 1-based call number, so a script such as "call > 1" fails the
    // direct attempt and lets the walk succeed.
    std::function<bool(const SolveOptions&, std::size_t call)> accept;
    std::vector<SolveOptions> calls;

    // The returned function captures this object by pointer, so the ContactSolver must outlive
    // every solve that uses it.
    StackSolveFn fn() {
        return
            [this](const MaterialDB&, const std::vector<LayerSpec>& layers, const SolveOptions& o) {
                // Recorded before anything else, so calls.size() is already the number of the
                // current call when it is used as the potential and passed to accept.
                calls.push_back(o);
                double total = 0.0;
                for (const LayerSpec& l : layers) total += l.thickness_nm;
                // Uses the production node count, so the scripted mesh has as many points as the
                // profiles and starting guesses it is handed.
                const std::size_t n = solver_node_count(total, o.dx_nm);
                ValueMap out;
                out.set("x_nm", linspace(0.0, total, n));
                // A constant potential equal to the call number: a guess of 2.0 V in a later call
                // can only come from the second attempt.
                out.set("phi_V", std::vector<double>(n, static_cast<double>(calls.size())));
                out.set("converged", accept(o, calls.size()));
                return out;
            };
    }
};

// Sets both terminal voltages; a test that needs one missing must reset it afterwards. The
// boundary type is PHOTO on purpose neutral here, since the contact solve asks for ohmic contacts
// itself.
SimulationInput contact_input(std::vector<LayerInput> layers, double Vtop, double Vbot,
                              std::optional<SubstrateInput> substrate = std::nullopt) {
    return SimulationInput(
        std::move(layers), BoundaryConditions(BoundaryType::PHOTO), SimulationOptions{},
        {.top_contact_V = Vtop, .bottom_contact_V = Vbot, .substrate = std::move(substrate)});
}

// The standard stack kN over kP is 200 nm thick, which at the default 1 nm spacing gives the 201
// nodes expected in many checks below.
const LayerInput kN("GaAs", 100.0, {.Nd_cm3 = 1e17});
const LayerInput kP("GaAs", 100.0, {.Na_cm3 = 1e17});

// Each test is one run: its solves share the fixture's warm-start record.
class ContactFaces : public ::testing::Test {
  protected:
    // Passes the fixture's record by address, so a solve can both read it and update it. Warnings
    // are appended to the caller's vector, which may be shared between solves.
    ValueMap solve_contact(const SimulationInput& sim, ContactSolver& solver,
                           std::vector<std::string>& warnings, double dx_nm = 1.0) {
        return solve_contact_faces_mode(sim, *testing::factory_database(), layerspecs_from_sim(sim),
                                        dx_nm, warnings, solver.fn(), &record);
    }

    // Empty at the start of each test, because the framework builds a new fixture object per test.
    // Loops within one test must clear it themselves when they need a cold start.
    ContactRunCache record;
};

TEST_F(ContactFaces, RolesKeysAndWarnings) {
    // The oxide is given donors so that the gate case shows the insulator deciding the role, not
    // the doping.
    const LayerInput oxide("SiO2", 10.0, {.Nd_cm3 = 1e17});
    const LayerInput undoped("GaAs", 100.0);
    struct Case {
        const char* name;
        SimulationInput sim;
        const char* top;
        const char* bottom;
        bool warned;
        // Empty when the terminals are not an n/p pair, in which case neither the output nor the
        // solver options may carry quasi-Fermi levels.
        std::optional<double> Fn, Fp;
    };
    // The cases separate role from bias. Two n terminals warn at 0.2 V apart but not at 1e-10 V
    // apart, which counts as no bias; gate and intrinsic structures stay silent even at 1 V. A
    // substrate decides the rear role only when it has its own contact voltage: the same p
    // substrate gives "p" with one and leaves the layer's "n" without.
    const std::vector<Case> cases = {
        {"n over p", contact_input({kN, kP}, 0.5, 0.0), "n", "p", false, -0.5, -0.0},
        {"p over n", contact_input({kP, kN}, 0.3, 0.0), "p", "n", false, -0.0, -0.3},
        {"two n terminals", contact_input({kN, kN}, 0.2, 0.0), "n", "n", true, {}, {}},
        {"two n terminals, no bias",
         contact_input({kN, kN}, 0.2, 0.2 + 1e-10),
         "n",
         "n",
         false,
         {},
         {}},
        {"gate", contact_input({oxide, kN}, 1.0, 0.0), "gate", "n", false, {}, {}},
        {"both intrinsic",
         contact_input({undoped}, 1.0, 0.0),
         "intrinsic",
         "intrinsic",
         false,
         {},
         {}},
        {"graded single layer",
         contact_input(
             {LayerInput("GaAs", 100.0, {.Na_cm3 = 0.0, .Na_cm3_end = 1e18, .Nd_cm3 = 1e17})}, 0.0,
             0.0),
         "n", "p", false, -0.0, -0.0},
        {"substrate carries the rear terminal",
         contact_input({kN}, 0.4, 0.0,
                       SubstrateInput("GaAs", {.Na_cm3 = 1e18, .contact_voltage_V = 0.0})),
         "n", "p", false, -0.4, -0.0},
        {"substrate without a terminal voltage",
         contact_input({kN}, 0.4, 0.0, SubstrateInput("GaAs", {.Na_cm3 = 1e18})),
         "n",
         "n",
         true,
         {},
         {}},
        {"open rear", contact_input({kN, kP}, 0.4, 0.0, SubstrateInput("", {.rear_open = true})),
         "n", "p", false, -0.4, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
        std::vector<std::string> warnings;
        const ValueMap out = solve_contact(c.sim, solver, warnings);
        EXPECT_EQ(out.get_string("contact_mode"), "layer_contact_faces");
        EXPECT_EQ(out.get_int("contact_layer_top_index"), 0);
        // The index refers to the device layers even when the substrate supplies the rear role, so
        // a one-layer stack on a contacted substrate still reports 0.
        EXPECT_EQ(out.get_int("contact_layer_bottom_index"),
                  static_cast<std::int64_t>(c.sim.layers.size()) - 1);
        EXPECT_EQ(out.get_double("V_top_V"), *c.sim.top_contact_V);
        EXPECT_EQ(out.get_double("V_bottom_V"), *c.sim.bottom_contact_V);
        EXPECT_EQ(out.get_string("contact_voltage_convention"), "electrical_terminal_voltage");
        EXPECT_EQ(out.get_string("contact_top_role"), c.top);
        EXPECT_EQ(out.get_string("contact_bottom_role"), c.bottom);
        EXPECT_EQ(out.contains("Fn_contact_eV"), c.Fn.has_value());
        if (c.Fn) {
            EXPECT_EQ(out.get_double("Fn_contact_eV"), *c.Fn);
            EXPECT_EQ(out.get_double("Fp_contact_eV"), *c.Fp);
            // The level reported in the output must be the one the solver was actually given. The
            // profile is flat, so its first node is enough.
            EXPECT_EQ(solver.calls[0].Fn_profile_eV->front(), *c.Fn);
            EXPECT_EQ(solver.calls[0].Fp_profile_eV->front(), *c.Fp);
        } else {
            EXPECT_FALSE(solver.calls[0].Fn_profile_eV.has_value());
        }
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
        EXPECT_EQ(out.contains("contact_warnings"), c.warned);
        if (c.warned) {
            EXPECT_EQ(out.get_strings("contact_warnings"), warnings);
            EXPECT_EQ(warnings[0],
                      "Biasing contacts that aren't an n-type/p-type pair, with mobile carriers "
                      "between them, makes a current-carrying resistor this zero-current model "
                      "cannot represent. Use an n-type and a p-type contact, or bias only an "
                      "undoped structure.");
        }
        // Key order is part of the contract. The first three keys are the scripted solver's own
        // x_nm, phi_V and converged; the eight contact keys must follow directly, before any
        // optional level or warning keys.
        const StringList keys = out.keys();
        EXPECT_EQ(
            StringList(keys.begin() + 3, keys.begin() + 11),
            (StringList{"contact_mode", "contact_layer_top_index", "contact_layer_bottom_index",
                        "V_top_V", "V_bottom_V", "contact_voltage_convention", "contact_top_role",
                        "contact_bottom_role"}));
    }
}

TEST_F(ContactFaces, SolverArgumentsOfAnAttempt) {
    SimulationInput sim =
        contact_input({kN, kP}, 0.5, -0.25, SubstrateInput("GaAs", {.Na_cm3 = 1e18}));
    // Options are set away from the values an attempt might use anyway, so that a setting which is
    // not forwarded shows up. Full ionization is the exception: it is requested off here and the
    // attempt must still turn it on.
    sim.options.fully_ionized = false;
    sim.options.temperature_K = 250.0;
    sim.options.include_holes = false;
    sim.boundary.cv_mode = true;
    sim.boundary.cv_high_frequency = false;
    ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
    std::vector<std::string> warnings;
    solve_contact(sim, solver, warnings, 0.5);
    ASSERT_EQ(solver.calls.size(), 1u);
    const SolveOptions& o = solver.calls[0];
    EXPECT_TRUE(o.fully_ionized);
    EXPECT_TRUE(o.ohmic_contact);
    EXPECT_TRUE(o.cv_mode);
    EXPECT_FALSE(o.cv_high_frequency);
    EXPECT_FALSE(o.include_holes);
    EXPECT_EQ(o.T, 250.0);
    EXPECT_EQ(o.dx_nm, 0.5);
    EXPECT_EQ(o.tol, CV_SOLVE_TOL);
    EXPECT_EQ(o.max_iter, 1000);
    // Terminal voltages reach the solver as boundary potentials with their sign unchanged, unlike
    // the quasi-Fermi levels, which are negated.
    EXPECT_EQ(o.phi0_V, 0.5);
    EXPECT_EQ(o.phiL_V, -0.25);
    EXPECT_FALSE(o.phi_init_V.has_value());
    EXPECT_EQ(o.substrate_layer, substrate_layerspec_from_sim(sim));
    // 200 nm at 0.5 nm spacing is 400 intervals, hence 401 nodes.
    EXPECT_EQ(o.Fn_profile_eV->size(), 401u);
}

TEST_F(ContactFaces, ProfilesHaveTheSolversNodeCount) {
    // 1.2 nm at 1 nm spacing rounds to 2 nodes; the solver never uses fewer than 3.
    struct Case {
        double thickness_nm, dx_nm;
        std::size_t nodes;
    };
    // The ratio is rounded to whole intervals, with halves going to the even number, then one node
    // is added. So 2.5 becomes 2 intervals and 3 nodes, while 3.5 becomes 4 intervals and 5 nodes.
    // A profile sized by another rounding rule would not match the solver's mesh.
    for (const Case& c : std::vector<Case>{
             {1.2, 1.0, 3}, {0.4, 1.0, 3}, {2.5, 1.0, 3}, {3.5, 1.0, 5}, {100.4, 1.0, 101}}) {
        SCOPED_TRACE(c.thickness_nm);
        record = {};
        const SimulationInput sim =
            contact_input({LayerInput("GaAs", c.thickness_nm / 2, {.Nd_cm3 = 1e18}),
                           LayerInput("GaAs", c.thickness_nm / 2, {.Na_cm3 = 1e18})},
                          0.1, 0.0);
        ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
        std::vector<std::string> warnings;
        solve_contact(sim, solver, warnings, c.dx_nm);
        EXPECT_EQ(solver.calls[0].Fn_profile_eV->size(), c.nodes);
        EXPECT_EQ(solver.calls[0].Fp_profile_eV->size(), c.nodes);
    }
    // The count is capped: 1e9 nm at 1e-3 nm would ask for about 1e12 nodes. The two lines after
    // it repeat the half-to-even rule at larger sizes, 100.5 to 100 intervals and 101.5 to 102.
    EXPECT_EQ(solver_node_count(1e9, 1e-3), 200000u);
    EXPECT_EQ(solver_node_count(100.5, 1.0), 101u);
    EXPECT_EQ(solver_node_count(101.5, 1.0), 103u);
}

TEST_F(ContactFaces, ColdWalkInTerminalVoltage) {
    struct Case {
        double Vtop;
        std::size_t steps;
        double first_step;
    };
    // From 0 V, 1 V is covered in 50 steps of 0.02 V, but 3 V in 60 steps of 0.05 V instead of 150
    // small ones. A change below 0.02 V takes a single step, and negative voltages walk downwards.
    for (const Case& c : std::vector<Case>{{1.0, 50, 0.02}, {3.0, 60, 0.05}, {-0.01, 1, -0.01}}) {
        SCOPED_TRACE(c.Vtop);
        // All cases share one structure, so without this reset the second would start from the
        // voltage and potential stored by the first.
        record = {};
        ContactSolver solver{[](const SolveOptions&, std::size_t call) { return call > 1; }};
        std::vector<std::string> warnings;
        const ValueMap out = solve_contact(contact_input({kN, kP}, c.Vtop, 0.0), solver, warnings);
        // One extra call for the direct attempt at the full voltage, which is tried before any
        // walking.
        ASSERT_EQ(solver.calls.size(), c.steps + 1);
        EXPECT_CLOSE(*solver.calls[1].phi0_V, c.first_step, 1e-12);
        // Exact comparison: the last step must land on the requested voltage itself, with no
        // rounding left over from adding up steps.
        EXPECT_EQ(*solver.calls.back().phi0_V, c.Vtop);
        EXPECT_EQ(*solver.calls.back().phiL_V, 0.0);
        // The failed direct attempt must not seed the walk. The step after it starts from the
        // potential of call 2, the first to converge, hence 2.0 below.
        EXPECT_FALSE(solver.calls[1].phi_init_V.has_value());
        if (c.steps > 1) {
            EXPECT_EQ(solver.calls[2].phi_init_V, std::vector<double>(201, 2.0));
        }
        // The profiles follow the walked voltages.
        EXPECT_CLOSE(solver.calls[1].Fn_profile_eV->front(), -c.first_step, 1e-12);
        EXPECT_TRUE(output_converged(out));
        EXPECT_EQ(record.Vtop, c.Vtop);
    }
}

TEST_F(ContactFaces, WarmStartRecord) {
    std::vector<std::string> warnings;
    ContactSolver first{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(contact_input({kN, kP}, 0.5, 0.0), first, warnings);
    ASSERT_TRUE(record.key.has_value());
    // Stored from the first call, whose potential is 1 V at every node.
    EXPECT_EQ(record.phi_V, std::vector<double>(201, 1.0));
    EXPECT_EQ(record.x_nm, linspace(0.0, 200.0, 201));

    // Same structure at another voltage: the direct attempt starts from the record.
    ContactSolver second{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(contact_input({kN, kP}, 0.75, 0.0), second, warnings);
    EXPECT_EQ(second.calls[0].phi_init_V, std::vector<double>(201, 1.0));
    EXPECT_EQ(record.Vtop, 0.75);

    // Direct failure at the cached voltages: one walk step, from the record.
    ContactSolver again{[](const SolveOptions&, std::size_t call) { return call > 1; }};
    solve_contact(contact_input({kN, kP}, 0.75, 0.0), again, warnings);
    ASSERT_EQ(again.calls.size(), 2u);
    EXPECT_EQ(again.calls[1].phi0_V, 0.75);
    EXPECT_EQ(again.calls[1].phi_init_V, std::vector<double>(201, 1.0));

    // Direct failure 0.25 V away from the record: 13 steps from the cached voltages.
    ContactSolver walk{[](const SolveOptions&, std::size_t call) { return call > 1; }};
    solve_contact(contact_input({kN, kP}, 0.5, 0.0), walk, warnings);
    ASSERT_EQ(walk.calls.size(), 14u);
    EXPECT_CLOSE(*walk.calls[1].phi0_V, 0.75 - 0.25 / 13, 1e-12);
    EXPECT_EQ(walk.calls[1].phi_init_V, std::vector<double>(201, 2.0));

    // A different structure does not use the record.
    ContactSolver other{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(contact_input({kN, kP, kP}, 0.5, 0.0), other, warnings);
    EXPECT_FALSE(other.calls[0].phi_init_V.has_value());

    // A solve handed no record neither reads nor fills one.
    const SimulationInput same = contact_input({kN, kP, kP}, 0.75, 0.0);
    const ContactRunCache kept = record;
    ContactSolver alone{[](const SolveOptions&, std::size_t call) { return call > 1; }};
    solve_contact_faces_mode(same, *testing::factory_database(), layerspecs_from_sim(same), 1.0,
                             warnings, alone.fn(), nullptr);
    EXPECT_FALSE(alone.calls[0].phi_init_V.has_value());
    EXPECT_CLOSE(*alone.calls[1].phi0_V, 0.75 / 38, 1e-12) << "the walk starts from 0 V";
    EXPECT_EQ(record.key, kept.key);
    EXPECT_EQ(record.Vtop, kept.Vtop);
}

TEST_F(ContactFaces, RecordResampledOnAnotherNodeCount) {
    std::vector<std::string> warnings;
    // Store a record of 3 nodes over 200 nm with potential 0, 1, 2 V.
    record.key.reset();
    ContactSolver first{[](const SolveOptions&, std::size_t) { return true; }};
    const SimulationInput sim = contact_input({kN, kP}, 0.5, 0.0);
    // Run first so that the record gets a valid key for this structure; only its potential and
    // depths are then replaced by hand.
    solve_contact(sim, first, warnings, 1.0);
    record.phi_V = std::vector<double>{0.0, 1.0, 2.0};
    record.x_nm = std::vector<double>{0.0, 100.0, 200.0};
    ContactSolver second{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(sim, second, warnings, 1.0);
    const std::vector<double>& phi = *second.calls[0].phi_init_V;
    ASSERT_EQ(phi.size(), 201u);
    // Resampling is linear in depth. Node 50 lies at 50 nm, halfway between the stored 0 V and 1
    // V, and node 150 halfway between 1 V and 2 V.
    EXPECT_CLOSE(phi[50], 0.5, 1e-12);
    EXPECT_CLOSE(phi[150], 1.5, 1e-12);
    // Without usable depths the record is dropped.
    record.phi_V = std::vector<double>{0.0, 1.0, 2.0};
    record.x_nm = std::vector<double>{0.0, 200.0};
    ContactSolver third{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(sim, third, warnings, 1.0);
    EXPECT_FALSE(third.calls[0].phi_init_V.has_value());
}

TEST_F(ContactFaces, FailedWalkKeepsTheRecordAndReportsTheRequestedVoltages) {
    std::vector<std::string> warnings;
    ContactSolver seed{[](const SolveOptions&, std::size_t) { return true; }};
    // Seeds the record at 0 V, so the later walk has a converged starting point that a failure
    // could wrongly overwrite.
    solve_contact(contact_input({kN, kP}, 0.0, 0.0), seed, warnings);
    const ContactRunCache before = record;

    // 0.2 V in 10 steps; the direct attempt and the third step fail.
    ContactSolver solver{
        [](const SolveOptions&, std::size_t call) { return call != 1 && call != 4; }};
    const ValueMap out = solve_contact(contact_input({kN, kP}, 0.2, 0.0), solver, warnings);
    ASSERT_EQ(solver.calls.size(), 4u);
    EXPECT_FALSE(output_converged(out));
    // The output is that of the failed fourth call, not the last converged step, but it is
    // labelled with the requested 0.2 V rather than the 0.06 V it reached.
    EXPECT_EQ(out.get_array("phi_V").front(), 4.0);
    EXPECT_CLOSE(*solver.calls[3].phi0_V, 0.06, 1e-12);
    EXPECT_EQ(out.get_double("V_top_V"), 0.2);
    // Steps 1 and 2 did converge, yet the record stays at the seed: it is updated only when the
    // requested voltages are reached.
    EXPECT_EQ(record.Vtop, before.Vtop);
    EXPECT_EQ(record.phi_V, before.phi_V);
}

TEST_F(ContactFaces, Errors) {
    struct Case {
        const char* name;
        SimulationInput sim;
        const char* message;
    };
    SimulationInput one_terminal = contact_input({kN}, 0.1, 0.0);
    one_terminal.bottom_contact_V.reset();
    const std::vector<Case> cases = {
        {"one terminal voltage", one_terminal,
         "solve_contact_faces_mode requires terminal voltages on both top and bottom layers."},
        {"no layers", contact_input({}, 0.1, 0.0),
         "Contact-face mode: no layers between the two contact layers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
        std::vector<std::string> warnings;
        // Caught by hand because the exact message is checked; ADD_FAILURE covers the case where
        // nothing is thrown.
        try {
            solve_contact(c.sim, solver, warnings);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Input is rejected before the solver is called at all.
        EXPECT_TRUE(solver.calls.empty());
    }
    ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
    std::vector<std::string> warnings;
    EXPECT_THROW(
        solve_contact(contact_input({LayerInput("Unobtainium", 10.0)}, 0.1, 0.0), solver, warnings),
        KeyError);
}

TEST(TerminalRoles, RoleOfAFace) {
    const std::shared_ptr<const MaterialDB> mats = load_materials_database(kMaterials);
    using R = TerminalRole;
    struct Case {
        const char* name;
        LayerSpec layer;
        const char* face;
        TerminalRole role;
        const char* text;  // as the solver output names it
    };
    // The role follows the sign of donors minus acceptors at the given face, with equal doping
    // counting as intrinsic. The graded layer has 1e17 donors throughout and acceptors rising from
    // 0 to 1e18, so it is n on top and p at the bottom. An insulator is a gate whatever its
    // doping.
    const std::vector<Case> cases = {
        {"donors", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17}), "top", R::N, "n"},
        {"acceptors", LayerSpec("GaAs", 10, {.NA_cm3 = 1e17}), "bottom", R::P, "p"},
        {"compensated", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 1e17}), "top",
         R::Intrinsic, "intrinsic"},
        {"undoped", LayerSpec("GaAs", 10), "top", R::Intrinsic, "intrinsic"},
        {"graded, top face", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3_end = 1e18}), "top",
         R::N, "n"},
        {"graded, bottom face", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3_end = 1e18}),
         "bottom", R::P, "p"},
        {"doped insulator", LayerSpec("SiO2", 10, {.ND_cm3 = 1e19}), "top", R::Gate, "gate"},
        {"ternary", LayerSpec("AlGaAs", 10, {.x = 0.3, .NA_cm3 = 1e16}), "top", R::P, "p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_terminal_role(c.layer, c.face, *mats), c.role);
        EXPECT_EQ(terminal_role_text(c.role), c.text);
    }
    EXPECT_THROW(_terminal_role(LayerSpec("Unobtainium", 10), "top", *mats), KeyError);
}

TEST(TerminalRoles, DebyeContactThickness) {
    const std::shared_ptr<const MaterialDB> mats = load_materials_database(kMaterials);
    struct Case {
        const char* name;
        std::string material;
        ContactThicknessOptions options;
        double thickness_nm;
        bool warned;
    };
    // GaAs (eps_r 12.9) at 300 K: L_D = 4.293 nm at 1e18 cm^-3.
    const std::vector<Case> cases = {
        {"five Debye lengths", "GaAs", {.majority_cm3 = 1e18, .dx_nm = 0.5}, 21.46501021, false},
        {"floor of five spacings", "GaAs", {.majority_cm3 = 1e20, .dx_nm = 1.0}, 5.0, false},
        {"floor never below one spacing",
         "GaAs",
         {.majority_cm3 = 1e20, .dx_nm = 1.0, .min_points = 1},
         2.146501021,
         false},
        {"cap", "GaAs", {.majority_cm3 = 1e15, .dx_nm = 1.0}, 50.0, true},
        {"cap wins over the floor", "GaAs", {.majority_cm3 = 1e20, .dx_nm = 20.0}, 50.0, false},
        {"ternary by composition",
         "AlGaAs",
         {.x = 0.0, .majority_cm3 = 1e18, .dx_nm = 0.5},
         21.46501021,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [t, warning] = _contact_thickness_nm_debye(*mats, c.material, c.options);
        EXPECT_CLOSE(t, c.thickness_nm, 1e-8);
        EXPECT_EQ(warning.has_value(), c.warned);
    }
    // The huge tmax_nm keeps the cap out of the way so the density floor shows. The floor affects
    // only the length; the warning still quotes the 1e5 that was passed in.
    const auto [t, warning] =
        _contact_thickness_nm_debye(*mats, "GaAs", {.majority_cm3 = 1e5, .tmax_nm = 1e9});
    // The density is floored at 1e10 cm^-3: L_D = 42.93 um.
    EXPECT_CLOSE(t, 5 * 42930.02042, 1e-8);
    EXPECT_EQ(warning,
              "Contact macro: adjacent layer majority density ≈ 1.00e+05 cm⁻3; contact may not "
              "be ohmic / may not fully flatten bands.");
}

TEST(CacheKey, RoundsToTwelveDecimals) {
    EXPECT_EQ(_cache_float(std::nullopt), std::nullopt);
    // In binary the sum is slightly above 0.3, so unrounded keys would treat equal structures as
    // different. Large densities must pass through the rounding unchanged.
    EXPECT_EQ(_cache_float(0.1 + 0.2), 0.3);
    EXPECT_EQ(_cache_float(1e17), 1e17);
    // The two thicknesses are different doubles, but the difference disappears at twelve decimals.
    EXPECT_EQ(_cache_layer_key(LayerSpec("GaAs", 100.0 + 1e-14, {.ND_cm3 = 1e17})),
              _cache_layer_key(LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17})));
    // The grading mode counts towards the key even when the layer has no doping to grade.
    EXPECT_NE(_cache_layer_key(LayerSpec("GaAs", 100.0, {.ND_grad_mode = "ln"})),
              _cache_layer_key(LayerSpec("GaAs", 100.0)));
    // Mobilities are no part of a structure's identity.
    EXPECT_EQ(_cache_layer_key(LayerSpec("GaAs", 100.0, {.mu_n_cm2Vs = 10.0})),
              _cache_layer_key(LayerSpec("GaAs", 100.0)));
}

}  // namespace
}  // namespace laminode
