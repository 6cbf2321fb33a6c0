/*
 * Runs a layer stack through the dark solve and checks the state that comes back. The input is
 * checked against its ranges, turned into solver options, warmed up at 300 K if it is cold,
 * solved, and then given its temperature and, where asked for, a record of the quantum feedback.
 * The solver is handed in as a function, so a test can pass the real one, one that records its
 * options or one that throws on cue, and read the calls afterwards. The field helper and the bare
 * run are checked on their own. Several tests also fix the order of the output keys.
 */
#include "orchestration/solver_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"
#include "orchestration_stacks.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

// Must stay above kRun, which is built from it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const std::string kMaterials = testing::factory_materials();
const RunOptions kRun{.materials_path = kMaterials, .dx_nm = 1.0};

// A 200 nm n-type layer under a 0.8 eV barrier at zero bias, with no substrate. It comes back by
// value, so each test can change its own copy before solving.
SimulationInput schottky_on_n_gaas(double T_K = 300.0) {
    SimulationInput sim({LayerInput("GaAs", 200.0, {.Nd_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                        SimulationOptions{});
    sim.options.temperature_K = T_K;
    return sim;
}

// ---- Field ----

TEST(Efield, FromTheNodeDepthsOfTheSolvedMesh) {
    // The last case shows the cost of trusting the requested spacing. 0.4 nm on 3 nodes is 0.2 nm
    // a step, so dividing by the requested 1 nm would give a field five times too small.
    struct Case {
        const char* name;
        double thickness_nm;
        std::size_t nodes;
    };
    // 100.4 nm at a requested 1 nm: 101 nodes 1.004 nm apart.
    for (const Case& c : std::vector<Case>{{"whole multiple", 100.0, 101},
                                           {"not a multiple", 100.4, 101},
                                           {"clamped node count", 0.4, 3}}) {
        SCOPED_TRACE(c.name);
        ValueMap out;
        const std::vector<double> x = linspace(0.0, c.thickness_nm, c.nodes);
        std::vector<double> phi;
        // A straight line makes one-sided and central differences agree, so every node must show
        // the same field.
        for (double xi : x) phi.push_back(-xi / c.thickness_nm);  // falls by 1 V
        out.set("x_nm", x);
        out.set("phi_V", phi);
        add_efield(out, 1.0);
        const DoubleArray& E = out.get_array("Efield_Vpcm");
        ASSERT_EQ(E.size(), c.nodes);
        // 1e-7 turns nm into cm: 1 V over 100 nm is 1e5 V/cm. The field is minus the slope, hence
        // positive for a falling potential.
        for (double e : E) EXPECT_CLOSE(e, 1.0 / (c.thickness_nm * 1e-7), 1e-9);
    }
}

// Without x_nm the spacing passed in is used, here 2 nm or 2e-7 cm. The steps of 1 V and 2 V
// differ, so each difference formula gives its own value: 5e6 V/cm at the left end, 3 V over two
// steps or 7.5e6 in the middle, and 1e7 at the right end.
TEST(Efield, RequestedSpacingWithoutDepthsAndMissingPotential) {
    ValueMap out;
    out.set("phi_V", DoubleArray{0.0, -1.0, -3.0});
    add_efield(out, 2.0);
    // one-sided at the ends, central inside
    const DoubleArray expected = {1.0 / 2e-7, 3.0 / 4e-7, 2.0 / 2e-7};
    const DoubleArray& E = out.get_array("Efield_Vpcm");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_CLOSE(E[i], expected[i], 1e-12);
    ValueMap empty;
    // The potential has no fallback, unlike the depths: without phi_V there is nothing to
    // differentiate.
    EXPECT_THROW(add_efield(empty, 1.0), KeyError);
}

// ---- Dark solve ----

TEST(DarkSolve, NonContactRoadRecordsItsKeywordSet) {
    struct Case {
        const char* name;
        // An empty optional means no substrate at all, which must leave the rear condition as it
        // is without an open rear.
        std::optional<SubstrateInput> substrate;
        bool open;
    };
    for (const Case& c : std::vector<Case>{
             {"no substrate", std::nullopt, false},
             {"open rear", SubstrateInput("", {.rear_open = true}), true},
         }) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_on_n_gaas();
        sim.substrate = c.substrate;
        const CoreSolveState state = solve_dark_core(sim, kRun, call_stack_solver);
        EXPECT_FALSE(state.terminal_bias_mode);
        // Stops the test here if the options are missing, since the next line reads through the
        // optional.
        ASSERT_TRUE(state.solve_kwargs.has_value());
        EXPECT_EQ(state.solve_kwargs->options.rear_neumann, c.open);
        EXPECT_EQ(state.layers, layerspecs_from_sim(sim));
        EXPECT_TRUE(output_converged(state.out_dark));
        // The temperature is stamped on after the solver has returned, so it must be the last key
        // of the map.
        EXPECT_EQ(state.out_dark.keys().back(), "temperature_K");
        EXPECT_EQ(state.out_dark.get_double("temperature_K"), 300.0);
    }
}

// A solver stand-in that records the options of each call; converges unless `fail_warm`
// and the call is a 300 K one. Its potential is {T}, so the origin of a start can be traced.
struct RecordingSolver {
    // First member on purpose of the brace form used below: RecordingSolver{true} sets this flag
    // and leaves the call list empty.
    bool fail_warm = false;
    std::vector<SolveOptions> calls;

    // The returned function holds a pointer to this recorder, so the recorder must outlive it and
    // stay where it is. Functions from repeated calls append to the same list.
    StackSolveFn fn() {
        return [this](const MaterialDB&, const std::vector<LayerSpec>&, const SolveOptions& o) {
            calls.push_back(o);
            ValueMap out;
            out.set("phi_V", DoubleArray{o.T});
            // The comparison with 300.0 is exact, which works because the warm-up passes that very
            // number. A final solve at 77 K still converges with fail_warm set.
            out.set("converged", !(fail_warm && o.T == 300.0));
            return out;
        };
    }
};

// 1e308 is finite, so a test for infinity or NaN alone would let it through; the range itself has
// to refuse it.
TEST(DarkSolve, AnInputOutsideItsRangesIsRefusedBeforeAnySolve) {
    RecordingSolver solver;
    SimulationInput sim = schottky_on_n_gaas();
    sim.options.temperature_K = 1e308;
    try {
        solve_dark_core(sim, kRun, solver.fn());
        // Reached only if nothing was thrown; without it a solve that goes through would pass
        // unnoticed.
        ADD_FAILURE() << "solved";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "temperature_K must be between 1 and 2000 (got 1e+308).");
    }
    sim = schottky_on_n_gaas();
    sim.boundary.contact_voltage_V = -1e308;
    EXPECT_THROW(solve_dark_core(sim, kRun, solver.fn()), ValueError);
    // Both refusals share one recorder, so an empty list shows that neither input got as far as
    // the solver.
    EXPECT_TRUE(solver.calls.empty());
}

TEST(DarkSolve, DonorsFrozenOutAt1KConverge) {
    // Deep freeze-out drives the donor occupancy to its clip, where the slope once overflowed
    // and the iteration broke down.
    for (const double T_K : {1.0, 1.5, 4.0}) {
        SCOPED_TRACE(T_K);
        SimulationInput sim = schottky_on_n_gaas(T_K);
        // With full ionisation the occupancy is not evaluated, and there would be no freeze-out to
        // test.
        sim.options.fully_ionized = false;
        const CoreSolveState state = solve_dark_core(sim, kRun, call_stack_solver);
        EXPECT_TRUE(output_converged(state.out_dark));
    }
}

// The warm-up runs at 150 K and below, and only when the caller gave no starting potential. Its
// potential starts the final solve if it converged; otherwise the final solve starts without a
// guess. As the recorder returns its temperature as potential, a start of {300} must come from the
// warm solve and {-1} from the caller.
TEST(DarkSolve, ColdStartWarmUp) {
    struct Case {
        const char* name;
        double T_K;
        bool caller_guess;
        bool fail_warm;
        std::size_t solves;
        std::optional<std::vector<double>> start;  // of the final solve
    };
    const std::vector<Case> cases = {
        {"150 K is warmed", 150.0, false, false, 2, std::vector<double>{300.0}},
        {"77 K is warmed", 77.0, false, false, 2, std::vector<double>{300.0}},
        {"150.1 K is not", 150.1, false, false, 1, std::nullopt},
        {"a caller's guess rules it out", 77.0, true, false, 1, std::vector<double>{-1.0}},
        {"unconverged warm solve is dropped", 77.0, false, true, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_on_n_gaas(c.T_K);
        // Both C-V flags are set so that the checks below can tell the warm solve, which clears
        // them, from the final one, which keeps cv_mode.
        sim.boundary.cv_mode = true;
        sim.boundary.cv_high_frequency = true;
        if (c.caller_guess) sim._phi_init_V = std::vector<double>{-1.0};
        RecordingSolver solver{c.fail_warm};
        const CoreSolveState state = solve_dark_core(sim, kRun, solver.fn());
        // Has to stop the test on a mismatch, because back() and front() below need a non-empty
        // list.
        ASSERT_EQ(solver.calls.size(), c.solves);
        const SolveOptions& final_call = solver.calls.back();
        EXPECT_EQ(final_call.T, c.T_K);
        EXPECT_TRUE(final_call.cv_mode);
        EXPECT_EQ(final_call.phi_init_V, c.start);
        // The returned options must carry the start that was really used, so that a later solve
        // from them repeats this one.
        EXPECT_EQ(state.solve_kwargs->options.phi_init_V, c.start);
        if (c.solves == 2) {
            // The warm solve comes first and differs in temperature, C-V flags and start. Barrier
            // and tolerance carry over, so it still treats the same structure.
            const SolveOptions& warm = solver.calls.front();
            EXPECT_EQ(warm.T, 300.0);
            EXPECT_FALSE(warm.cv_mode);
            EXPECT_FALSE(warm.cv_high_frequency);
            EXPECT_FALSE(warm.phi_init_V.has_value());
            EXPECT_EQ(warm.schottky_Bn_eV, final_call.schottky_Bn_eV);
            EXPECT_EQ(warm.tol, final_call.tol);
        }
        EXPECT_EQ(state.out_dark.get_double("temperature_K"), c.T_K);
    }
}

// Calls the warm-up step directly on bare options. At the default temperature it must leave them
// untouched; once T is 20 K it runs one solve and stores the potential as the start.
TEST(DarkSolve, WarmUpOnlyForAColdSolve) {
    SolveKwargs kw(testing::no_materials(), {});  // the solver entry's 300 K
    RecordingSolver solver;
    _maybe_warm_start_cold_solve(kw, solver.fn());
    EXPECT_TRUE(solver.calls.empty());
    EXPECT_FALSE(kw.options.phi_init_V);
    kw.set(&SolveOptions::T, 20.0);
    _maybe_warm_start_cold_solve(kw, solver.fn());
    EXPECT_EQ(solver.calls.size(), 1u);
    EXPECT_TRUE(kw.options.phi_init_V);
}

TEST(DarkSolve, WarmUpCutsTheColdIterations) {
    SimulationInput sim = schottky_on_n_gaas(77.0);
    const CoreSolveState warmed = solve_dark_core(sim, kRun, call_stack_solver);
    // A copy of the options with the warm start taken out poses the same problem from the solver's
    // own start. Going through solve_non_contact instead of solve_dark_core keeps the warm-up from
    // being added again.
    SolveKwargs cold = *warmed.solve_kwargs;
    cold.erase(&SolveOptions::phi_init_V);
    const ValueMap unwarmed = solve_non_contact(cold, call_stack_solver);
    ASSERT_TRUE(output_converged(unwarmed));
    EXPECT_LT(warmed.out_dark.get_int("iterations"), unwarmed.get_int("iterations"));
    // Only the start changes: both reach the same solution.
    const DoubleArray& a = warmed.out_dark.get_array("phi_V");
    const DoubleArray& b = unwarmed.get_array("phi_V");
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_CLOSE_ABS(a[i], b[i], 1e-6);
}

// The three inputs all ask for the feedback, so its absence comes from the mode. C-V and
// photoresponse leave a disabled entry with a reason, while contact bias leaves no entry.
TEST(DarkSolve, QuantumFeedbackIsNotRunInPhotoCvOrContactBiasMode) {
    SimulationInput cv = schottky_on_n_gaas();
    cv.options.enable_schrodinger = true;
    cv.options.quantum_self_consistent = true;
    cv.options.schrodinger_stop_nm = 20.0;
    cv.boundary.cv_mode = true;
    const CoreSolveState cv_state = solve_dark_core(cv, kRun, call_stack_solver);
    EXPECT_EQ(cv_state.out_dark.get_map("quantum_feedback"),
              (ValueMap{{"enabled", false},
                        {"warning", "Quantum feedback is not applied in C-V mode."}}));

    // Replacing the boundary also resets its C-V flag, so the flag is set again. With both modes
    // on, the photoresponse warning is the one reported.
    SimulationInput photo = cv;
    photo.boundary = BoundaryConditions(BoundaryType::PHOTO, {.surface_pinning_eV = 0.0});
    photo.boundary.cv_mode = true;
    EXPECT_EQ(solve_dark_core(photo, kRun, call_stack_solver).out_dark.get_map("quantum_feedback"),
              (ValueMap{{"enabled", false},
                        {"warning", "Quantum feedback is not applied in photoresponse mode."}}));

    // Setting both contact voltages selects the contact-bias road, which returns no solver
    // options, even though cv_mode is still on from the copy.
    SimulationInput contact = cv;
    contact.top_contact_V = 0.0;
    contact.bottom_contact_V = 0.0;
    const CoreSolveState contact_state = solve_dark_core(contact, kRun, call_stack_solver);
    EXPECT_TRUE(contact_state.terminal_bias_mode);
    EXPECT_FALSE(contact_state.solve_kwargs.has_value());
    EXPECT_FALSE(contact_state.out_dark.contains("quantum_feedback"));
    EXPECT_EQ(contact_state.out_dark.keys().back(), "temperature_K");
}

// The well with the self-consistent feedback asked for.
SimulationInput fed_back_well() {
    SimulationInput sim = testing::doped_barrier_well();
    sim.options.quantum_self_consistent = true;
    return sim;
}

TEST(DarkSolve, QuantumFeedbackReplacesTheDarkOutput) {
    const CoreSolveState state = solve_dark_core(fed_back_well(), kRun, call_stack_solver);
    const ValueMap& feedback = state.out_dark.get_map("quantum_feedback");
    EXPECT_TRUE(feedback.get_bool("enabled"));
    EXPECT_TRUE(feedback.get_bool("converged"));
    EXPECT_TRUE(state.out_dark.contains("external_charge_Cpm3"));
    // Held in one local so that both iterators below belong to the same list.
    const StringList keys = state.out_dark.keys();
    // The order shows the sequence of steps: the feedback entries are written first and the
    // temperature after them.
    EXPECT_EQ(StringList(keys.end() - 3, keys.end()),
              (StringList{"quantum_feedback", "quantum_feedback_charge_Cpm3", "temperature_K"}));
}

TEST(DarkSolve, FailedQuantumFeedbackKeepsTheClassicalSolution) {
    // The classical solve succeeds; every re-solve of the loop is refused.
    int calls = 0;
    // Call 1 goes to the real solver and later ones throw. This counts on the classical solve
    // being the first call; a warm-up in front of it would take that place and the solve itself
    // would be refused.
    const StackSolveFn solve = [&calls](const MaterialDB& m, const std::vector<LayerSpec>& l,
                                        const SolveOptions& o) {
        if (++calls > 1) throw ValueError("re-solve refused");
        return call_stack_solver(m, l, o);
    };
    const CoreSolveState state = solve_dark_core(fed_back_well(), kRun, solve);
    // The exception is caught and becomes a warning with its type name in front. The entry stays
    // enabled because the feedback was tried, and converged tells that it failed.
    EXPECT_EQ(
        state.out_dark.get_map("quantum_feedback"),
        (ValueMap{
            {"enabled", true}, {"converged", false}, {"warning", "ValueError: re-solve refused"}}));
    // Neither charge array may be left behind, or the output would mix the classical potential
    // with a charge it was not solved with.
    EXPECT_FALSE(state.out_dark.contains("quantum_feedback_charge_Cpm3"));
    EXPECT_FALSE(state.out_dark.contains("external_charge_Cpm3"));
    EXPECT_TRUE(output_converged(state.out_dark));
}

// The bare run hands the input to the solver without the preparation of the orchestrated road, and
// adds the temperature and then the field to the result.
TEST(BareSolve, NeitherFixesGradingsNorRefusesPhoto) {
    SimulationInput photo({LayerInput("GaAs", 200.0, {.Nd_cm3 = 1e17})},
                          BoundaryConditions(BoundaryType::PHOTO, {.surface_pinning_eV = 0.0}),
                          SimulationOptions{});
    const ValueMap out = run_vurazez_core(photo, kRun);
    EXPECT_TRUE(output_converged(out));
    const StringList keys = out.keys();
    EXPECT_EQ(StringList(keys.end() - 2, keys.end()), (StringList{"temperature_K", "Efield_Vpcm"}));

    // An ill-posed logarithmic grading reaches the solver as it is, which refuses it.
    SimulationInput graded = photo;
    // Logarithmic grading needs the ratio of its two ends, and 1e18 over 0 has none.
    graded.layers[0].Nd_cm3 = 0.0;
    graded.layers[0].Nd_cm3_end = 1e18;
    graded.layers[0].Nd_grad_mode = "ln";
    EXPECT_THROW(run_vurazez_core(graded, kRun), ValueError);
    // The mode must still read as it was set: the run may not switch the caller's grading to
    // another one.
    EXPECT_EQ(graded.layers[0].Nd_grad_mode, "ln");
}

}  // namespace
}  // namespace laminode
