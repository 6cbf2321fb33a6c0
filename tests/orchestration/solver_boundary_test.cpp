/*
 * Checks the path from a simulation input to a converged result, for surface boundaries and for
 * voltages applied at both contact faces. For the first, the input becomes an ordered set of
 * solver arguments, and solve_non_contact retries a failed solve by walking the bias or the
 * barrier. For the second, solve_contact_faces_mode gives each face a role, sets flat quasi-Fermi
 * levels and walks the terminal voltages, starting from an earlier solution when the structure
 * matches. ScriptedSolver and ContactSolver record the calls and number their outputs to make warm
 * starts traceable; two hard stacks also run on the real solver.
 */
#include "orchestration/solver_boundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"
#include "model/materials_file.h"
#include "orchestration_stacks.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

// Passing no layers selects a single 200 nm n-type GaAs layer, which keeps tests about the
// boundary free of stack details.
SimulationInput input_with(BoundaryConditions boundary, std::vector<LayerInput> layers = {},
                           SimulationInputFields fields = {}) {
    if (layers.empty()) layers.emplace_back("GaAs", 200.0, LayerInputFields{.Nd_cm3 = 1e17});
    return SimulationInput(std::move(layers), std::move(boundary), SimulationOptions{},
                           std::move(fields));
}

// ---- Layer records ----

TEST(LayerRecords, CarryEveryFieldOfAGradedLayerAndNothingElse) {
    // Start and end values differ for composition, acceptors and donors, and so do some of the
    // grading modes, so a mix-up between the two ends or between the two dopants cannot go
    // unnoticed.
    LayerInput graded("AlGaAs", 50.0,
                      {.alloy_fraction = 0.3,
                       .alloy_fraction_end = 0.1,
                       .alloy_grad_mode = "lin",
                       .Na_cm3 = 2e16,
                       .Na_cm3_end = 4e16,
                       .Na_grad_mode = "lin",
                       .Nd_cm3 = 1e17,
                       .Nd_cm3_end = 1e18,
                       .Nd_grad_mode = "ln",
                       .dopant_depth_eV = 0.02,
                       .Ef_eV = 1.5,
                       .mu_p_cm2Vs = 200.0,
                       .mu_n_cm2Vs = 3000.0,
                       .tau_mult = 2.0});
    LayerInput plain("GaAs", 100.0);
    const SimulationInput sim =
        input_with(BoundaryConditions(BoundaryType::OHMIC), {graded, plain, plain});
    const std::vector<LayerSpec> specs = layerspecs_from_sim(sim);
    ASSERT_EQ(specs.size(), 3u);
    // Whole records are compared, so a field that was filled by mistake fails the test as surely
    // as a lost one. The input's Ef_eV and tau_mult are not part of the expected record.
    EXPECT_EQ(specs[0], LayerSpec("AlGaAs", 50.0,
                                  {.x = 0.3,
                                   .x_end = 0.1,
                                   .x_grad_mode = "lin",
                                   .ND_cm3 = 1e17,
                                   .ND_cm3_end = 1e18,
                                   .ND_grad_mode = "ln",
                                   .NA_cm3 = 2e16,
                                   .NA_cm3_end = 4e16,
                                   .NA_grad_mode = "lin",
                                   .dopant_depth_eV = 0.02,
                                   .mu_n_cm2Vs = 3000.0,
                                   .mu_p_cm2Vs = 200.0}));
    // A layer given by material and thickness alone must leave the remaining fields at their
    // defaults.
    EXPECT_EQ(specs[1], LayerSpec("GaAs", 100.0));
    EXPECT_FALSE(specs[0].contact_V.has_value());
    EXPECT_TRUE(
        layerspecs_from_sim(input_with(BoundaryConditions(BoundaryType::OHMIC), {plain})).size() ==
        1);
}

TEST(LayerRecords, RearReservoirAndOpenRear) {
    struct Case {
        const char* name;
        std::optional<SubstrateInput> substrate;
        std::optional<LayerSpec> expected;
        bool open;
    };
    // The open rear carries an empty material name, so it must be recognised by its flag before a
    // record is built. The doped reservoir keeps composition and doping but loses its 0.4 V
    // contact voltage, and gets a thickness of 1.0.
    const std::vector<Case> cases = {
        {"no substrate row", std::nullopt, std::nullopt, false},
        {"open rear", SubstrateInput("", {.rear_open = true}), std::nullopt, true},
        {"doped reservoir",
         SubstrateInput("AlGaAs", {.alloy_fraction = 0.2,
                                   .Na_cm3 = 1e15,
                                   .Nd_cm3 = 3e18,
                                   .dopant_depth_eV = 0.01,
                                   .contact_voltage_V = 0.4}),
         LayerSpec("AlGaAs", 1.0,
                   {.x = 0.2, .ND_cm3 = 3e18, .NA_cm3 = 1e15, .dopant_depth_eV = 0.01}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim =
            input_with(BoundaryConditions(BoundaryType::OHMIC), {}, {.substrate = c.substrate});
        EXPECT_EQ(substrate_layerspec_from_sim(sim), c.expected);
        EXPECT_EQ(_rear_is_open(sim), c.open);
    }
}

// ---- Keyword sets ----

TEST(KeywordSets, KeysOfEachKindInOrder) {
    struct Case {
        BoundaryConditions boundary;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {BoundaryConditions(BoundaryType::SCHOTTKY,
                            {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
         {"materials_path", "layers", "cv_mode", "cv_high_frequency", "T", "schottky_Bn_eV",
          "contact_voltage_V", "freeze_minority", "pin_hole_qfl_to_metal",
          "pin_electron_qfl_to_metal", "surface_ns_cm2", "Delta_pin_eV", "dx_nm",
          "include_electrons", "include_holes", "fully_ionized", "tol", "substrate_layer"}},
        {BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}),
         {"materials_path", "layers", "T", "ohmic_contact", "contact_voltage_V", "freeze_minority",
          "schottky_Bn_eV", "surface_ns_cm2", "Delta_pin_eV", "dx_nm", "include_electrons",
          "include_holes", "fully_ionized", "tol", "substrate_layer"}},
        {BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = 0.1}),
         {"materials_path", "layers", "T", "schottky_Bn_eV", "ohmic_contact", "surface_ns_cm2",
          "Delta_pin_eV", "freeze_minority", "dx_nm", "include_electrons", "include_holes",
          "fully_ionized", "substrate_layer"}},
        {BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 1e12}),
         {"materials_path", "layers", "T", "schottky_Bn_eV", "ohmic_contact", "surface_ns_cm2",
          "Delta_pin_eV", "freeze_minority", "dx_nm", "include_electrons", "include_holes",
          "fully_ionized", "use_surface_sheet_bc", "substrate_layer"}},
        {BoundaryConditions(BoundaryType::PHOTO, {.surface_pinning_eV = 0.1}),
         {"materials_path", "layers", "T", "schottky_Bn_eV", "ohmic_contact", "contact_voltage_V",
          "Delta_pin_eV", "use_surface_sheet_bc", "surface_ns_cm2", "surface_Qs_Cpm2", "dx_nm",
          "include_electrons", "include_holes", "fully_ionized", "substrate_layer"}},
    };
    // The same input is used for the record list passed in and for the one compared below, so the
    // builder must hand the layers on unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(value_text(c.boundary.bc_type)));
        const SimulationInput sim = input_with(c.boundary);
        const SolveKwargs kw =
            build_solve_kwargs_non_contact(sim, "mats.json", layerspecs_from_sim(sim), 0.5);
        EXPECT_EQ(kw.keys, c.keys);
        EXPECT_EQ(kw.materials_path, "mats.json");
        EXPECT_EQ(kw.layers, layerspecs_from_sim(sim));
        EXPECT_EQ(kw.options.dx_nm, 0.5);
    }
}

TEST(KeywordSets, ValuesOfEachKind) {
    // One boundary holds values for several kinds, and the builds below differ in the kind alone.
    // That makes it visible which values a kind reads, overrides or ignores.
    SimulationInput sim =
        input_with(BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.7,
                                                               .contact_voltage_V = 3.0,
                                                               .surface_ns_cm2 = 5e11,
                                                               .surface_pinning_eV = 0.2,
                                                               .cv_mode = false,
                                                               .cv_high_frequency = true,
                                                               .freeze_minority = true}),
                   {}, {.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e18})});
    sim.options.temperature_K = 77.0;
    sim.options.include_holes = false;
    sim.options.fully_ionized = false;
    // Captures sim by reference and overwrites its kind, so the order of the builds does not
    // matter but sim does not return to its first state.
    const auto build = [&](BoundaryType type) {
        sim.boundary.bc_type = type;
        return build_solve_kwargs_non_contact(sim, "m", layerspecs_from_sim(sim), 1.0).options;
    };

    const SolveOptions s = build(BoundaryType::SCHOTTKY);
    EXPECT_EQ(s.T, 77.0);
    EXPECT_EQ(s.schottky_Bn_eV, 0.7);
    EXPECT_EQ(s.contact_voltage_V, 3.0);
    EXPECT_TRUE(s.cv_high_frequency);
    EXPECT_TRUE(s.freeze_minority);
    // Density and pinning value are present in the input, so their absence here proves that the
    // Schottky build resets them.
    EXPECT_FALSE(s.surface_ns_cm2.has_value());
    EXPECT_EQ(s.Delta_pin_eV, 0.0);
    EXPECT_FALSE(s.include_holes);
    EXPECT_FALSE(s.fully_ionized);
    EXPECT_EQ(s.substrate_layer, substrate_layerspec_from_sim(sim));

    const SolveOptions o = build(BoundaryType::OHMIC);
    EXPECT_TRUE(o.ohmic_contact);
    EXPECT_EQ(o.contact_voltage_V, 3.0);
    // The 0.7 eV barrier in the input must not reach an ohmic solve, where it would compete with
    // the ohmic condition.
    EXPECT_FALSE(o.schottky_Bn_eV.has_value());
    EXPECT_FALSE(o.cv_mode);

    const SolveOptions p = build(BoundaryType::PINNED);
    EXPECT_EQ(p.Delta_pin_eV, 0.2);
    EXPECT_FALSE(p.ohmic_contact);
    EXPECT_FALSE(p.use_surface_sheet_bc);
    // The flag is passed through for a pinned surface; compare the photo build, which clears it.
    EXPECT_TRUE(p.freeze_minority);

    const SolveOptions q = build(BoundaryType::S_CHARGE);
    EXPECT_EQ(q.surface_ns_cm2, 5e11);
    EXPECT_EQ(q.Delta_pin_eV, 0.0);
    // The density alone is not enough: this flag selects the sheet-charge condition at the
    // surface.
    EXPECT_TRUE(q.use_surface_sheet_bc);

    const SolveOptions ph = build(BoundaryType::PHOTO);
    // The 3 V of the input is replaced by zero, so a photo build does not depend on the contact
    // voltage at all.
    EXPECT_EQ(ph.contact_voltage_V, 0.0);
    EXPECT_EQ(ph.Delta_pin_eV, 0.2);
    EXPECT_FALSE(ph.freeze_minority);
    EXPECT_FALSE(ph.surface_Qs_Cpm2.has_value());
}

// Pinning needs a nonzero bias, C-V mode switched off and a single doping type in the stack. With
// n-type regions alone the hole level follows the metal, with p-type regions alone the electron
// level does.
TEST(KeywordSets, MetalPinningFollowsBiasCvModeAndReservoirs) {
    const LayerInput n_layer("GaAs", 100.0, {.Nd_cm3 = 1e17});
    const LayerInput p_layer("GaAs", 100.0, {.Na_cm3 = 1e17});
    struct Case {
        const char* name;
        double bias;
        bool cv_mode;
        std::vector<LayerInput> layers;
        std::optional<SubstrateInput> substrate;
        bool pin_h, pin_e;
    };
    // The reservoir row is the n stack again with a p-type substrate, which is enough to release
    // the hole level. With an open rear there is no reservoir to count, so the result is that of
    // the bare n stack.
    const std::vector<Case> cases = {
        {"unbiased", 0.0, false, {n_layer}, std::nullopt, false, false},
        {"minus zero", -0.0, false, {n_layer}, std::nullopt, false, false},
        {"C-V point", 1.0, true, {n_layer}, std::nullopt, false, false},
        {"n stack", 1.0, false, {n_layer}, std::nullopt, true, false},
        {"n stack on p reservoir",
         -1.0,
         false,
         {n_layer},
         SubstrateInput("GaAs", {.Na_cm3 = 1e18}),
         false,
         false},
        {"n stack, open rear",
         1.0,
         false,
         {n_layer},
         SubstrateInput("", {.rear_open = true}),
         true,
         false},
        {"p stack", 0.5, false, {p_layer}, std::nullopt, false, true},
        {"pn stack", 0.5, false, {n_layer, p_layer}, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim = input_with(
            BoundaryConditions(
                BoundaryType::SCHOTTKY,
                {.barrier_height_eV = 0.8, .contact_voltage_V = c.bias, .cv_mode = c.cv_mode}),
            c.layers, {.substrate = c.substrate});
        const SolveOptions o =
            build_solve_kwargs_non_contact(sim, "m", layerspecs_from_sim(sim), 1.0).options;
        EXPECT_EQ(o.pin_hole_qfl_to_metal, c.pin_h);
        EXPECT_EQ(o.pin_electron_qfl_to_metal, c.pin_e);
        EXPECT_EQ(o.cv_mode, c.cv_mode);
    }
}

TEST(KeywordSets, MissingValuesAndUnknownKind) {
    struct Case {
        const char* name;
        BoundaryConditions boundary;
    };
    // Each entry lacks exactly one value that its kind requires, and the builder must raise an
    // error instead of solving with a made-up zero.
    const std::vector<Case> missing = {
        {"schottky without barrier",
         BoundaryConditions(BoundaryType::SCHOTTKY, {.contact_voltage_V = 0.0})},
        {"schottky without bias",
         BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8})},
        {"ohmic without bias", BoundaryConditions(BoundaryType::OHMIC)},
        {"pinned without value", BoundaryConditions(BoundaryType::PINNED)},
        {"surface charge without density", BoundaryConditions(BoundaryType::S_CHARGE)},
        {"photo without value", BoundaryConditions(BoundaryType::PHOTO)},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim = input_with(c.boundary);
        try {
            build_solve_kwargs_non_contact(sim, "m", layerspecs_from_sim(sim), 1.0);
            // Turns a build that returns normally into a failure, since the catch block would then
            // never run.
            ADD_FAILURE() << "no error";
        } catch (const TypeError& e) {
            EXPECT_STREQ(e.what(),
                         "float() argument must be a string or a real number, not 'NoneType'");
        }
    }
    // Values another kind would need are not read.
    const SimulationInput ohmic =
        input_with(BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.1}));
    // An ohmic build gets by with its bias; it must not ask for a barrier, a pinning value or a
    // density that are absent here.
    EXPECT_NO_THROW(build_solve_kwargs_non_contact(ohmic, "m", {}, 1.0));

    // A number outside the handled kinds can still reach the builder through a cast, and has to be
    // reported as an error.
    const SimulationInput bad = input_with(BoundaryConditions(static_cast<BoundaryType>(17)));
    try {
        build_solve_kwargs_non_contact(bad, "m", {}, 1.0);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown boundary condition");
    }
}

// Net doping is tested at both faces of a layer, which lets one graded layer supply both types:
// 1e17 net donors at the start and 1e18 net acceptors at the end.
TEST(KeywordSets, ReservoirTests) {
    struct Case {
        const char* name;
        std::vector<LayerSpec> layers;
        std::optional<LayerSpec> substrate;
        bool p, n;
    };
    // An absent end value falls back to the start value, so a layer with 1e17 donors and acceptors
    // rising to 1e16 remains n-type at both faces. The substrate row with an end value alone gives
    // neither type, because the end values of a substrate do not count.
    const std::vector<Case> cases = {
        {"compensated",
         {LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 1e17})},
         std::nullopt,
         false,
         false},
        {"undoped", {LayerSpec("GaAs", 10)}, std::nullopt, false, false},
        {"graded n to p",
         {LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .ND_cm3_end = 0.0, .NA_cm3_end = 1e18})},
         std::nullopt,
         true,
         true},
        {"end value absent reads the base",
         {LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 0.0, .NA_cm3_end = 1e16})},
         std::nullopt,
         false,
         true},
        {"substrate only",
         {LayerSpec("GaAs", 10)},
         LayerSpec("GaAs", 1.0, {.NA_cm3 = 1e18}),
         true,
         false},
        {"substrate end values ignored",
         {LayerSpec("GaAs", 10)},
         LayerSpec("GaAs", 1.0, {.ND_cm3_end = 1e18}),
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_has_p_type_reservoir(c.layers, c.substrate), c.p);
        EXPECT_EQ(_has_n_type_reservoir(c.layers, c.substrate), c.n);
    }
}

// ---- Continuation, on a scripted solver ----

// A solver stand-in that records each call and converges when `accept` says so. Each output's
// potential is {call number}, so warm starts can be traced.
struct ScriptedSolver {
    // Called after the current call was added to the record, so the direct solve is seen as call
    // 1.
    std::function<bool(const SolveOptions&)> accept;
    std::vector<SolveOptions> calls;
    // Copied into each output before the convergence flag is set. The barrier walk finds its
    // flat-band inputs here.
    ValueMap extra;

    // The function works through a pointer to this object; the object has to outlive it and must
    // not be moved in between.
    StackSolveFn fn() {
        return [this](const std::string&, const std::vector<LayerSpec>&, const SolveOptions& o) {
            calls.push_back(o);
            ValueMap out;
            out.set("phi_V", DoubleArray{static_cast<double>(calls.size())});
            for (const auto& [k, v] : extra) out.set(k, v);
            out.set("converged", accept(o));
            return out;
        };
    }
};

// Options without a value are neither set nor listed among the keys, which is how a test takes the
// bias or the barrier out of play.
SolveKwargs kwargs_with(std::optional<double> bias, std::optional<double> barrier) {
    SolveKwargs kw("m", {LayerSpec("GaAs", 100.0)});
    // The text key and the member pointer are given separately, so they have to name the same
    // option.
    if (barrier) kw.set("schottky_Bn_eV", &SolveOptions::schottky_Bn_eV, barrier);
    if (bias) kw.set("contact_voltage_V", &SolveOptions::contact_voltage_V, bias);
    return kw;
}

// Both a bias and a barrier are given, so both walks would be possible. A single call and two
// missing step counts show that neither is started after a converged solve.
TEST(Continuation, ConvergedDirectSolveIsReturnedAsItIs) {
    ScriptedSolver solver{[](const SolveOptions&) { return true; }};
    const ValueMap out = solve_non_contact(kwargs_with(1.0, 0.8), solver.fn());
    EXPECT_EQ(solver.calls.size(), 1u);
    EXPECT_FALSE(out.contains("bias_continuation_steps"));
    EXPECT_FALSE(out.contains("barrier_continuation_steps"));
}

// Steps are at most 0.25 V, and at most 80 are taken. So -0.5 V needs two steps in the negative
// direction, while 100 V would need 400 steps and instead gets 80 steps of 1.25 V.
TEST(Continuation, BiasWalkSteps) {
    struct Case {
        double bias;
        std::vector<double> steps;  // empty: only the first and last step are checked
        std::size_t nsteps;
    };
    const std::vector<Case> cases = {
        {0.25, {0.25}, 1}, {0.26, {0.13, 0.26}, 2}, {-0.5, {-0.25, -0.5}, 2},
        {20.0, {}, 80},    {100.0, {}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bias);
        // Only a walk step (marked by its start potential or its partial bias) converges.
        bool direct = true;
        // Fails once and passes from then on. A rule that always passed would end at the direct
        // solve and never reach the walk.
        ScriptedSolver solver{[&direct](const SolveOptions&) {
            const bool ok = !direct;
            direct = false;
            return ok;
        }};
        SolveKwargs kw = kwargs_with(c.bias, std::nullopt);
        // The guess of 42 V belongs to the direct solve. Its absence from the first walk step
        // shows that the walk drops a guess that has just failed to help.
        kw.set("phi_init_V", &SolveOptions::phi_init_V, std::vector<double>{42.0});
        const SolveKwargs before = kw;
        const ValueMap out = solve_non_contact(kw, solver.fn());
        // Ends the test on a wrong count, because the checks below index into the recorded calls.
        ASSERT_EQ(solver.calls.size(), c.nsteps + 1);
        EXPECT_EQ(out.get_int("bias_continuation_steps"), static_cast<std::int64_t>(c.nsteps));
        EXPECT_FALSE(out.contains("barrier_continuation_steps"));
        for (std::size_t k = 0; k < c.steps.size(); ++k)
            EXPECT_CLOSE(*solver.calls[k + 1].contact_voltage_V, c.steps[k], 1e-15);
        // Exact equality is intended: the last step has to be the requested problem itself.
        EXPECT_EQ(*solver.calls.back().contact_voltage_V, c.bias);
        if (c.nsteps == 80) {
            // The rows with 80 steps list no values, so their step size is checked here, 0.25 V
            // for 20 V and 1.25 V for 100 V.
            EXPECT_CLOSE(*solver.calls[1].contact_voltage_V, c.bias / 80, 1e-15);
        }
        // The walk starts from the solver's own guess, then from each step's potential.
        EXPECT_FALSE(solver.calls[1].phi_init_V.has_value());
        for (std::size_t k = 2; k < solver.calls.size(); ++k)
            EXPECT_EQ(solver.calls[k].phi_init_V, std::vector<double>{double(k)});
        // Both the bias and the guess were changed during the walk, but on a copy; the caller's
        // options stay as they were.
        EXPECT_EQ(kw.options, before.options);
    }
}

TEST(Continuation, WalksThatDoNotApplyLeaveTheDirectResult) {
    struct Case {
        const char* name;
        std::optional<double> bias, barrier;
    };
    // With zero bias there is no distance to walk, and without a barrier there is no target for
    // the barrier walk, so the failed direct output is all there is.
    const std::vector<Case> cases = {
        {"no bias key, no barrier", std::nullopt, std::nullopt},
        {"zero bias, no barrier", 0.0, std::nullopt},
        {"absent bias, absent barrier", std::optional<double>(), std::optional<double>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSolver solver{[](const SolveOptions&) { return false; }};
        solver.extra.set("residual_max", 3.5);
        const ValueMap out = solve_non_contact(kwargs_with(c.bias, c.barrier), solver.fn());
        EXPECT_EQ(solver.calls.size(), 1u);
        EXPECT_FALSE(output_converged(out));
        EXPECT_EQ(out.get_double("residual_max"), 3.5);
        // Potential 1 is the mark of the first call, so this is the output of the direct solve and
        // not of a retry.
        EXPECT_EQ(out.get_array("phi_V"), DoubleArray{1.0});
    }
}

TEST(Continuation, BarrierWalkFromTheFlatBandBarrier) {
    // Band edge and Fermi level are held as general values, so that arrays, single numbers, text
    // and a missing entry can share one table.
    struct Case {
        const char* name;
        Value Ec_abs, Ef_abs;
        double target;
        std::size_t nsteps;  // 0: the walk does not run
    };
    // Flat band: Ec_abs[0] + phi0 - Ef = 4.0 + 0.25 - 3.75 = 0.5 eV.
    const std::vector<Case> cases = {
        {"array Fermi level", DoubleArray{4.0, 4.1}, DoubleArray{3.75, 3.9}, 1.0, 2},
        {"scalar Fermi level", DoubleArray{4.0}, 3.75, 0.0, 2},
        {"target at flat band", DoubleArray{4.0}, 3.75, 0.5 + 1e-10, 0},
        {"empty band edge", DoubleArray{}, 3.75, 1.0, 0},
        {"band edge missing", Value(), 3.75, 1.0, 0},
        {"Fermi level is text", DoubleArray{4.0}, "abc", 1.0, 0},
        {"large span", DoubleArray{4.0}, 3.75, 40.5, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double B_fb = 0.5;
        // The direct solve uses the target barrier and must fail, but the last walk step uses the
        // same barrier and must pass; the call count tells the two apart. The lambda reads solver,
        // which is fine because it runs only after solver has been built.
        ScriptedSolver solver{[&](const SolveOptions& o) {
            return *o.schottky_Bn_eV != c.target || solver.calls.size() > 1;
        }};
        // Leaving the key out differs from storing an empty array, and both have to stop the walk
        // from starting.
        if (!c.Ec_abs.is_none()) solver.extra.set("Ec_abs_eV", c.Ec_abs);
        solver.extra.set("phi0_V", 0.25);
        solver.extra.set("Ef_abs_eV", c.Ef_abs);
        const ValueMap out = solve_non_contact(kwargs_with(std::nullopt, c.target), solver.fn());
        ASSERT_EQ(solver.calls.size(), c.nsteps + 1);
        // No start barrier can be formed, or the target already lies within 1e-10 eV of it. In
        // both situations the failed direct output is returned without a step count.
        if (c.nsteps == 0) {
            EXPECT_FALSE(output_converged(out));
            continue;
        }
        EXPECT_EQ(out.get_int("barrier_continuation_steps"), static_cast<std::int64_t>(c.nsteps));
        // The expected start is built from the first array elements. Using the second Fermi level,
        // 3.9, would give 0.35 eV and a different first step.
        EXPECT_CLOSE(*solver.calls[1].schottky_Bn_eV, B_fb + (c.target - B_fb) / c.nsteps, 1e-12);
        // The last barrier is start plus full span, which rounding may place a hair away from the
        // target, so the same sum is used for comparison.
        EXPECT_EQ(*solver.calls.back().schottky_Bn_eV, B_fb + (c.target - B_fb));
    }
}

TEST(Continuation, FailedBiasWalkFallsBackToTheBarrierWalkAtFullBias) {
    // Direct solve and the bias walk's second step fail; the barrier walk succeeds.
    int call = 0;
    ScriptedSolver solver{[&call](const SolveOptions&) {
        ++call;
        // Call 1 is the direct solve and call 3 the second bias step at 0.5 V. Call 2 passes, so
        // the bias walk fails partway and not at its start.
        return call != 1 && call != 3;
    }};
    solver.extra.set("Ec_abs_eV", DoubleArray{4.0});
    solver.extra.set("phi0_V", 0.0);
    solver.extra.set("Ef_abs_eV", 4.0);
    const ValueMap out = solve_non_contact(kwargs_with(0.5, 0.5), solver.fn());
    // direct, 2 bias steps (second fails), 2 barrier steps
    ASSERT_EQ(solver.calls.size(), 5u);
    // A count from the abandoned bias walk must not remain in a result that the barrier walk
    // produced.
    EXPECT_FALSE(out.contains("bias_continuation_steps"));
    EXPECT_EQ(out.get_int("barrier_continuation_steps"), 2);
    EXPECT_EQ(solver.calls[3].contact_voltage_V, 0.5);
    // The flat-band barrier is 0 eV here, so the first of two steps lies at 0.25 eV, while the
    // bias already stands at its full 0.5 V.
    EXPECT_EQ(solver.calls[3].schottky_Bn_eV, 0.25);
    EXPECT_FALSE(solver.calls[3].phi_init_V.has_value());
    // Call 4 returned potential 4, so the second barrier step starts from the first one.
    EXPECT_EQ(solver.calls[4].phi_init_V, std::vector<double>{4.0});
}

// Each walk ends at its first failure, because later steps would have no converged potential to
// start from. The direct output is returned, not that of the last attempt.
TEST(Continuation, EveryWalkFailing) {
    ScriptedSolver solver{[](const SolveOptions&) { return false; }};
    solver.extra.set("Ec_abs_eV", DoubleArray{4.0});
    solver.extra.set("phi0_V", 0.0);
    solver.extra.set("Ef_abs_eV", 4.0);
    const ValueMap out = solve_non_contact(kwargs_with(0.5, 0.5), solver.fn());
    // direct, first bias step, first barrier step
    EXPECT_EQ(solver.calls.size(), 3u);
    EXPECT_EQ(out.get_array("phi_V"), DoubleArray{1.0});
    EXPECT_FALSE(out.contains("barrier_continuation_steps"));
}

// ---- Continuation, on the solver ----

struct HardCase {
    const char* name;
    LayerInput layer;
    double T_K, barrier_eV, bias_V;
    // Names the step count that must be in the output, and so states which of the two walks is
    // expected to succeed.
    const char* walk_key;
    // For the cold diode this is 15 V / 0.25 V = 60. The second stack has no bias, so its count
    // belongs to the barrier walk.
    std::int64_t steps;
};

// Stacks whose direct solve runs out of Newton iterations from the solver's own guess: a
// 15 V reverse bias on a cold micron of n-GaAs, and a very high barrier on a degenerate layer.
const HardCase kHardCases[] = {
    {"cold diode at 15 V reverse bias", LayerInput("GaAs", 1000.0, {.Nd_cm3 = 1e17}), 30.0, 0.8,
     -15.0, "bias_continuation_steps", 60},
    {"3 eV barrier on degenerate n-GaAs", LayerInput("GaAs", 200.0, {.Nd_cm3 = 1e19}), 30.0, 3.0,
     0.0, "barrier_continuation_steps", 8},
};

TEST(ContinuationOnTheSolver, DirectSolveFailsAndTheWalkSucceeds) {
    for (const HardCase& c : kHardCases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim(
            {c.layer},
            BoundaryConditions(BoundaryType::SCHOTTKY,
                               {.barrier_height_eV = c.barrier_eV, .contact_voltage_V = c.bias_V}),
            SimulationOptions{.temperature_K = c.T_K});
        const SolveKwargs kw = build_solve_kwargs_non_contact(sim, testing::factory_materials(),
                                                              layerspecs_from_sim(sim), 1.0);
        // The same arguments are solved once without a walk. This keeps the test meaningful: a
        // stack that converges directly would no longer exercise the continuation.
        const ValueMap direct = solve_with_kwargs(kw, solve_stack_surface_bending);
        EXPECT_FALSE(output_converged(direct));
        const ValueMap out = solve_non_contact(kw, solve_stack_surface_bending);
        ASSERT_TRUE(output_converged(out));
        EXPECT_EQ(out.get_int(c.walk_key), c.steps);
        // The walk's last step is the target problem: the surface conduction-band edge sits
        // at barrier minus bias above the bulk Fermi level.
        EXPECT_CLOSE_ABS(out.get_array("Ec_eV").front(), c.barrier_eV - c.bias_V, 1e-6);
    }
}

// ---- Terminal roles and quasi-Fermi levels ----

TEST(TerminalRoles, BiasPresenceFacesAndFlatLevels) {
    // A bias counts as present when both contact voltages are set, whatever their value; zero
    // volts is a valid terminal voltage and not a missing one.
    SimulationInput sim = input_with(BoundaryConditions(BoundaryType::OHMIC));
    EXPECT_FALSE(has_terminal_bias(sim));
    sim.top_contact_V = 0.0;
    EXPECT_FALSE(has_terminal_bias(sim));
    sim.bottom_contact_V = 0.0;
    EXPECT_TRUE(has_terminal_bias(sim));

    // The pair holds donors first and then acceptors. At the bottom the acceptors take their end
    // value of 1e18, while the donors have no end value and keep 1e17. A face name other than
    // bottom gives the start values.
    const LayerSpec graded("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 0.0, .NA_cm3_end = 1e18});
    EXPECT_EQ(_endpoint_doping_cm3(graded, "top"), std::make_pair(1e17, 0.0));
    EXPECT_EQ(_endpoint_doping_cm3(graded, "bottom"), std::make_pair(1e17, 1e18));
    EXPECT_EQ(_endpoint_doping_cm3(graded, "side"), std::make_pair(1e17, 0.0));

    struct Case {
        const char* top;
        const char* bottom;
        bool split;
        double Fn, Fp;
    };
    // Top is at 0.3 V and bottom at 0 V. The electron level is minus the voltage of the n terminal
    // and the hole level minus that of the p terminal, so p over n gives 0 and -0.3 eV. Pairs
    // other than n and p get no split levels.
    const std::vector<Case> cases = {
        {"p", "n", true, -0.0, -0.3}, {"n", "p", true, -0.3, -0.0},    {"n", "n", false, 0, 0},
        {"gate", "p", false, 0, 0},   {"intrinsic", "n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.top) + "/" + c.bottom);
        const QuasiFermiProfiles q = flat_selective_qfl(c.top, c.bottom, 0.3, 0.0, 4);
        ASSERT_EQ(q.Fn_eV.has_value(), c.split);
        ASSERT_EQ(q.Fp_eV.has_value(), c.split);
        // Without a split both optionals are empty, and reading them below would be undefined.
        if (!c.split) continue;
        // Both profiles are flat, with one equal value per node. Zero and minus zero compare
        // equal, so the sign of a zero level is not tested.
        EXPECT_EQ(*q.Fn_eV, std::vector<double>(4, c.Fn));
        EXPECT_EQ(*q.Fp_eV, std::vector<double>(4, c.Fp));
    }
}

// ---- Contact-faces solve, on a scripted solver and the factory materials file ----

const std::string kMaterials = testing::factory_materials();

// Records each attempt; converges when `accept` says so. Outputs carry the mesh of the call.
struct ContactSolver {
    // The second argument is the number of the call, counted from 1, so a rule can fail a chosen
    // attempt without keeping a counter of its own.
    std::function<bool(const SolveOptions&, std::size_t call)> accept;
    std::vector<SolveOptions> calls;

    StackSolveFn fn() {
        return [this](const std::string&, const std::vector<LayerSpec>& layers,
                      const SolveOptions& o) {
            calls.push_back(o);
            double total = 0.0;
            for (const LayerSpec& l : layers) total += l.thickness_nm;
            // The mesh is sized from the layer thicknesses and the spacing of the call, with the
            // same helper that the tests check. That way the stored potential and the level
            // profiles can be compared node by node.
            const std::size_t n = solver_node_count(total, o.dx_nm);
            ValueMap out;
            out.set("x_nm", linspace(0.0, total, n));
            // The potential is the call number at each node. A start potential of all twos
            // therefore comes from the second call of some solver.
            out.set("phi_V", std::vector<double>(n, static_cast<double>(calls.size())));
            out.set("converged", accept(o, calls.size()));
            return out;
        };
    }
};

// The photo boundary has no pinning value. The keyword builder for surface boundaries would reject
// that, so these inputs also show that the contact-face solve does not depend on it.
SimulationInput contact_input(std::vector<LayerInput> layers, double Vtop, double Vbot,
                              std::optional<SubstrateInput> substrate = std::nullopt) {
    return SimulationInput(
        std::move(layers), BoundaryConditions(BoundaryType::PHOTO), SimulationOptions{},
        {.top_contact_V = Vtop, .bottom_contact_V = Vbot, .substrate = std::move(substrate)});
}

const LayerInput kN("GaAs", 100.0, {.Nd_cm3 = 1e17});
const LayerInput kP("GaAs", 100.0, {.Na_cm3 = 1e17});

// Each test is one run: its solves share the fixture's warm-start record.
class ContactFaces : public ::testing::Test {
  protected:
    // Passes the fixture's record by pointer, so solves within one test can build on each other.
    // GoogleTest creates a new fixture object per test, which keeps records from crossing between
    // tests.
    ValueMap solve_contact(const SimulationInput& sim, ContactSolver& solver,
                           std::vector<std::string>& warnings, double dx_nm = 1.0) {
        return solve_contact_faces_mode(sim, kMaterials, layerspecs_from_sim(sim), dx_nm, warnings,
                                        solver.fn(), &record);
    }

    // Holds structure key, terminal voltages, depths and potential of the last converged solve.
    // Tests that loop over unrelated cases clear it themselves.
    ContactRunCache record;
};

TEST_F(ContactFaces, RolesKeysAndWarnings) {
    // The donors in the oxide are deliberate: an insulator must be treated as a gate even when a
    // doping value is entered for it.
    const LayerInput oxide("SiO2", 10.0, {.Nd_cm3 = 1e17});
    const LayerInput undoped("GaAs", 100.0);
    struct Case {
        const char* name;
        SimulationInput sim;
        const char* top;
        const char* bottom;
        bool warned;
        std::optional<double> Fn, Fp;
    };
    // The rear role comes from the substrate when that has a contact voltage, otherwise from the
    // last layer. This is why the same p-type substrate turns kN into an n/p pair in one row and
    // leaves two n terminals in the next. In the graded layer the net doping goes from 1e17 donors
    // to 9e17 acceptors, so a single layer can supply both roles.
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
        // A new list for each row, since the warning count is checked and old entries would add
        // up.
        std::vector<std::string> warnings;
        const ValueMap out = solve_contact(c.sim, solver, warnings);
        EXPECT_EQ(out.get_string("contact_mode"), "layer_contact_faces");
        EXPECT_EQ(out.get_int("contact_layer_top_index"), 0);
        // The index points at the last layer of the stack, even when the substrate carries the
        // rear terminal.
        EXPECT_EQ(out.get_int("contact_layer_bottom_index"),
                  static_cast<std::int64_t>(c.sim.layers.size()) - 1);
        EXPECT_EQ(out.get_double("V_top_V"), *c.sim.top_contact_V);
        EXPECT_EQ(out.get_double("V_bottom_V"), *c.sim.bottom_contact_V);
        EXPECT_EQ(out.get_string("contact_voltage_convention"), "electrical_terminal_voltage");
        EXPECT_EQ(out.get_string("contact_top_role"), c.top);
        EXPECT_EQ(out.get_string("contact_bottom_role"), c.bottom);
        // The contact levels are reported only for an n/p pair; for other pairs the keys are left
        // out rather than set to zero.
        EXPECT_EQ(out.contains("Fn_contact_eV"), c.Fn.has_value());
        if (c.Fn) {
            EXPECT_EQ(out.get_double("Fn_contact_eV"), *c.Fn);
            EXPECT_EQ(out.get_double("Fp_contact_eV"), *c.Fp);
            // The reported levels must also be those the solver received. With n over p at 0.5 V
            // the electron profile starts at -0.5 eV.
            EXPECT_EQ(solver.calls[0].Fn_profile_eV->front(), *c.Fn);
            EXPECT_EQ(solver.calls[0].Fp_profile_eV->front(), *c.Fp);
        } else {
            EXPECT_FALSE(solver.calls[0].Fn_profile_eV.has_value());
        }
        // The warning needs a pair of like doped terminals and a real voltage difference. A
        // difference of 1e-10 V counts as none, and gate or undoped contacts stay silent even at 1
        // V.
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
        const StringList keys = out.keys();
        // The first three keys are those set by ContactSolver: depth, potential and convergence.
        // The eight contact entries follow directly, and keys that depend on the case must come
        // after them.
        EXPECT_EQ(
            StringList(keys.begin() + 3, keys.begin() + 11),
            (StringList{"contact_mode", "contact_layer_top_index", "contact_layer_bottom_index",
                        "V_top_V", "V_bottom_V", "contact_voltage_convention", "contact_top_role",
                        "contact_bottom_role"}));
    }
}

TEST_F(ContactFaces, SolverArgumentsOfAnAttempt) {
    // The options are set against what the mode would choose, so the checks separate the values it
    // forces from those it passes on.
    SimulationInput sim =
        contact_input({kN, kP}, 0.5, -0.25, SubstrateInput("GaAs", {.Na_cm3 = 1e18}));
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
    // Forced on although the input asks for partial ionisation, whereas temperature, hole setting
    // and C-V flags are taken from the input.
    EXPECT_TRUE(o.fully_ionized);
    EXPECT_TRUE(o.ohmic_contact);
    EXPECT_TRUE(o.cv_mode);
    EXPECT_FALSE(o.cv_high_frequency);
    EXPECT_FALSE(o.include_holes);
    EXPECT_EQ(o.T, 250.0);
    EXPECT_EQ(o.dx_nm, 0.5);
    EXPECT_EQ(o.tol, CV_SOLVE_TOL);
    EXPECT_EQ(o.max_iter, 1000);
    // The terminal voltages go to the two ends of the potential with their signs kept, top first.
    EXPECT_EQ(o.phi0_V, 0.5);
    EXPECT_EQ(o.phiL_V, -0.25);
    // The record is still empty in a new fixture, so the direct attempt has no start potential.
    EXPECT_FALSE(o.phi_init_V.has_value());
    EXPECT_EQ(o.substrate_layer, substrate_layerspec_from_sim(sim));
    // 200 nm at 0.5 nm gives 400 intervals and 401 nodes. The substrate adds no nodes, although it
    // is passed to the solver.
    EXPECT_EQ(o.Fn_profile_eV->size(), 401u);
}

TEST_F(ContactFaces, ProfilesHaveTheSolversNodeCount) {
    // 1.2 nm at 1 nm spacing rounds to 2 nodes; the solver never uses fewer than 3.
    struct Case {
        double thickness_nm, dx_nm;
        std::size_t nodes;
    };
    for (const Case& c : std::vector<Case>{
             {1.2, 1.0, 3}, {0.4, 1.0, 3}, {2.5, 1.0, 3}, {3.5, 1.0, 5}, {100.4, 1.0, 101}}) {
        SCOPED_TRACE(c.thickness_nm);
        // Cleared so that one thickness does not start from the solution of the one before.
        record = {};
        const SimulationInput sim =
            contact_input({LayerInput("GaAs", c.thickness_nm / 2, {.Nd_cm3 = 1e18}),
                           LayerInput("GaAs", c.thickness_nm / 2, {.Na_cm3 = 1e18})},
                          0.1, 0.0);
        ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
        std::vector<std::string> warnings;
        solve_contact(sim, solver, warnings, c.dx_nm);
        // A profile of another length could not be matched to the solver's nodes. The rule is
        // thickness over spacing, rounded, plus one, with a minimum of 3: 2.5 nm rounds to 2 and
        // gives 3 nodes, 3.5 nm rounds to 4 and gives 5.
        EXPECT_EQ(solver.calls[0].Fn_profile_eV->size(), c.nodes);
        EXPECT_EQ(solver.calls[0].Fp_profile_eV->size(), c.nodes);
    }
    // The plain count would be about 1e12 nodes, so the upper limit of 200000 applies.
    EXPECT_EQ(solver_node_count(1e9, 1e-3), 200000u);
    // Halves round to the even neighbour: 100.5 becomes 100 and gives 101 nodes, while 101.5
    // becomes 102 and gives 103. Rounding halves upwards would give 102 in the first case.
    EXPECT_EQ(solver_node_count(100.5, 1.0), 101u);
    EXPECT_EQ(solver_node_count(101.5, 1.0), 103u);
}

// Without a record the walk starts at 0 V and takes steps of at most 0.02 V, limited to 60. So 1 V
// takes 50 steps, 3 V would need 150 and gets 60 steps of 0.05 V, and -0.01 V is covered in one.
TEST_F(ContactFaces, ColdWalkInTerminalVoltage) {
    struct Case {
        double Vtop;
        std::size_t steps;
        double first_step;
    };
    for (const Case& c : std::vector<Case>{{1.0, 50, 0.02}, {3.0, 60, 0.05}, {-0.01, 1, -0.01}}) {
        SCOPED_TRACE(c.Vtop);
        // A record from the previous row would move the start of the walk away from 0 V and change
        // the step count.
        record = {};
        ContactSolver solver{[](const SolveOptions&, std::size_t call) { return call > 1; }};
        std::vector<std::string> warnings;
        const ValueMap out = solve_contact(contact_input({kN, kP}, c.Vtop, 0.0), solver, warnings);
        ASSERT_EQ(solver.calls.size(), c.steps + 1);
        EXPECT_CLOSE(*solver.calls[1].phi0_V, c.first_step, 1e-12);
        EXPECT_EQ(*solver.calls.back().phi0_V, c.Vtop);
        EXPECT_EQ(*solver.calls.back().phiL_V, 0.0);
        // The first step starts without a potential; the output of the failed direct attempt must
        // not be used as a guess.
        EXPECT_FALSE(solver.calls[1].phi_init_V.has_value());
        if (c.steps > 1) {
            // The first walk step is call 2, so its potential of 2 at all 201 nodes has to seed
            // the next one.
            EXPECT_EQ(solver.calls[2].phi_init_V, std::vector<double>(201, 2.0));
        }
        // The profiles follow the walked voltages.
        EXPECT_CLOSE(solver.calls[1].Fn_profile_eV->front(), -c.first_step, 1e-12);
        EXPECT_TRUE(output_converged(out));
        // After a successful walk the record stands at the requested voltage, ready for the next
        // solve.
        EXPECT_EQ(record.Vtop, c.Vtop);
    }
}

// The solves below depend on their order, because each converged one replaces the record that the
// next one reads. All use the same n over p stack until the structure changes.
TEST_F(ContactFaces, WarmStartRecord) {
    std::vector<std::string> warnings;
    ContactSolver first{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(contact_input({kN, kP}, 0.5, 0.0), first, warnings);
    ASSERT_TRUE(record.key.has_value());
    // The first solver converged in its first call, hence a potential of 1 on the 201 nodes of the
    // 200 nm stack.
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
    // There is no voltage distance left to cover, yet one step is still taken. It repeats the
    // target voltages, starting from the stored potential.
    EXPECT_EQ(again.calls[1].phi0_V, 0.75);
    EXPECT_EQ(again.calls[1].phi_init_V, std::vector<double>(201, 1.0));

    // Direct failure 0.25 V away from the record: 13 steps from the cached voltages.
    ContactSolver walk{[](const SolveOptions&, std::size_t call) { return call > 1; }};
    solve_contact(contact_input({kN, kP}, 0.5, 0.0), walk, warnings);
    ASSERT_EQ(walk.calls.size(), 14u);
    // 0.25 V / 0.02 V is 12.5 and is rounded up to 13 steps. The walk goes down from the stored
    // 0.75 V, so its first step lies near 0.731 V.
    EXPECT_CLOSE(*walk.calls[1].phi0_V, 0.75 - 0.25 / 13, 1e-12);
    // The twos come from the second call of the solver named again, which converged and replaced
    // the record.
    EXPECT_EQ(walk.calls[1].phi_init_V, std::vector<double>(201, 2.0));

    // A different structure does not use the record.
    ContactSolver other{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(contact_input({kN, kP, kP}, 0.5, 0.0), other, warnings);
    EXPECT_FALSE(other.calls[0].phi_init_V.has_value());

    // A solve handed no record neither reads nor fills one.
    const SimulationInput same = contact_input({kN, kP, kP}, 0.75, 0.0);
    // The previous solve stored this very structure at 0.5 V, so the record would match if it were
    // consulted. The copy is used to show that it stays untouched.
    const ContactRunCache kept = record;
    ContactSolver alone{[](const SolveOptions&, std::size_t call) { return call > 1; }};
    solve_contact_faces_mode(same, kMaterials, layerspecs_from_sim(same), 1.0, warnings, alone.fn(),
                             nullptr);
    EXPECT_FALSE(alone.calls[0].phi_init_V.has_value());
    // 0.75 V / 0.02 V is 37.5, so 38 steps from zero. With the record the walk would have started
    // at 0.5 V.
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
    // This solve provides a key that fits the structure. The potential and depths are replaced
    // afterwards, so the next solve accepts the record but finds another node count.
    solve_contact(sim, first, warnings, 1.0);
    record.phi_V = std::vector<double>{0.0, 1.0, 2.0};
    record.x_nm = std::vector<double>{0.0, 100.0, 200.0};
    ContactSolver second{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(sim, second, warnings, 1.0);
    const std::vector<double>& phi = *second.calls[0].phi_init_V;
    ASSERT_EQ(phi.size(), 201u);
    // The potential is interpolated linearly over depth: node 50 lies at 50 nm, halfway between 0
    // V at the surface and 1 V at 100 nm.
    EXPECT_CLOSE(phi[50], 0.5, 1e-12);
    EXPECT_CLOSE(phi[150], 1.5, 1e-12);
    // Without usable depths the record is dropped.
    record.phi_V = std::vector<double>{0.0, 1.0, 2.0};
    // Three potentials with two depths cannot be paired up, so interpolation is impossible and the
    // solve has to start cold. Both arrays are set again because the second solve stored its own.
    record.x_nm = std::vector<double>{0.0, 200.0};
    ContactSolver third{[](const SolveOptions&, std::size_t) { return true; }};
    solve_contact(sim, third, warnings, 1.0);
    EXPECT_FALSE(third.calls[0].phi_init_V.has_value());
}

TEST_F(ContactFaces, FailedWalkKeepsTheRecordAndReportsTheRequestedVoltages) {
    std::vector<std::string> warnings;
    ContactSolver seed{[](const SolveOptions&, std::size_t) { return true; }};
    // Puts a converged solution at 0 V on both terminals into the record, which becomes the start
    // of the walk below.
    solve_contact(contact_input({kN, kP}, 0.0, 0.0), seed, warnings);
    const ContactRunCache before = record;

    // 0.2 V in 10 steps; the direct attempt and the third step fail.
    ContactSolver solver{
        [](const SolveOptions&, std::size_t call) { return call != 1 && call != 4; }};
    const ValueMap out = solve_contact(contact_input({kN, kP}, 0.2, 0.0), solver, warnings);
    ASSERT_EQ(solver.calls.size(), 4u);
    EXPECT_FALSE(output_converged(out));
    // The output is that of the failing step, call 4. This differs from solve_non_contact, which
    // returns the direct result when its walks fail.
    EXPECT_EQ(out.get_array("phi_V").front(), 4.0);
    // The walk steps are calls 2, 3 and 4 at 0.02, 0.04 and 0.06 V, so the failure happens at 0.06
    // V.
    EXPECT_CLOSE(*solver.calls[3].phi0_V, 0.06, 1e-12);
    // The requested voltage is reported, not the 0.06 V at which the walk stopped, so the
    // convergence flag has to be read along with it.
    EXPECT_EQ(out.get_double("V_top_V"), 0.2);
    // Neither the failed step nor the converged ones before it may change the record; it keeps
    // pairing its voltages with a potential that belongs to them.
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
    // Terminal voltages are optional, and removing one leaves an input that the mode has to
    // refuse.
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
        try {
            solve_contact(c.sim, solver, warnings);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The input is rejected before an attempt is made, so no solver time is spent on it.
        EXPECT_TRUE(solver.calls.empty());
    }
    ContactSolver solver{[](const SolveOptions&, std::size_t) { return true; }};
    std::vector<std::string> warnings;
    // An unknown material raises a different error type, which is why it stands outside the table.
    EXPECT_THROW(
        solve_contact(contact_input({LayerInput("Unobtainium", 10.0)}, 0.1, 0.0), solver, warnings),
        KeyError);
}

TEST(TerminalRoles, RoleOfAFace) {
    const std::shared_ptr<const MaterialDB> mats = load_materials_database(kMaterials);
    struct Case {
        const char* name;
        LayerSpec layer;
        const char* face;
        const char* role;
    };
    // The role follows the sign of donors minus acceptors at the given face. With 1e17 donors and
    // acceptors ending at 1e18, the top face is n-type and the bottom face has a net of 9e17
    // acceptors. Equal doping cancels to intrinsic, and an insulator is a gate before doping is
    // considered.
    const std::vector<Case> cases = {
        {"donors", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17}), "top", "n"},
        {"acceptors", LayerSpec("GaAs", 10, {.NA_cm3 = 1e17}), "bottom", "p"},
        {"compensated", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 1e17}), "top",
         "intrinsic"},
        {"undoped", LayerSpec("GaAs", 10), "top", "intrinsic"},
        {"graded, top face", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3_end = 1e18}), "top",
         "n"},
        {"graded, bottom face", LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3_end = 1e18}),
         "bottom", "p"},
        {"doped insulator", LayerSpec("SiO2", 10, {.ND_cm3 = 1e19}), "top", "gate"},
        {"ternary", LayerSpec("AlGaAs", 10, {.x = 0.3, .NA_cm3 = 1e16}), "top", "p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_terminal_role(c.layer, c.face, *mats), c.role);
    }
    // A layer without doping would be intrinsic, so the error shows that the material is looked up
    // in each case.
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
        // The maximum is applied last: spacings of 20 nm ask for 100 nm but yield 50 nm. That row
        // has no warning, since a high density makes a good contact; the warning goes with a low
        // density and not with reaching the limit.
        const auto [t, warning] = _contact_thickness_nm_debye(*mats, c.material, c.options);
        EXPECT_CLOSE(t, c.thickness_nm, 1e-8);
        EXPECT_EQ(warning.has_value(), c.warned);
    }
    // The raised maximum keeps the limit out of the way, so the effect of the density floor can be
    // seen.
    const auto [t, warning] =
        _contact_thickness_nm_debye(*mats, "GaAs", {.majority_cm3 = 1e5, .tmax_nm = 1e9});
    // The density is floored at 1e10 cm^-3: L_D = 42.93 um.
    EXPECT_CLOSE(t, 5 * 42930.02042, 1e-8);
    // The warning quotes the density that was passed in, 1e5, and not the floored value used for
    // the length.
    EXPECT_EQ(warning,
              "Contact macro: adjacent layer majority density ≈ 1.00e+05 cm⁻3; contact may not "
              "be ohmic / may not fully flatten bands.");
}

TEST(CacheKey, RoundsToTwelveDecimals) {
    // An absent value stays absent, so it cannot be confused with a stored zero.
    EXPECT_EQ(_cache_float(std::nullopt), std::nullopt);
    // In binary arithmetic the sum is 0.30000000000000004. Rounding makes it equal to 0.3, so
    // values that differ by calculation noise lead to the same key.
    EXPECT_EQ(_cache_float(0.1 + 0.2), 0.3);
    // Doping densities are far above the rounding range and have to come through unchanged.
    EXPECT_EQ(_cache_float(1e17), 1e17);
    // The first thickness is the next representable number above 100, so an exact comparison would
    // treat the two layers as different structures.
    EXPECT_EQ(_cache_layer_key(LayerSpec("GaAs", 100.0 + 1e-14, {.ND_cm3 = 1e17})),
              _cache_layer_key(LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17})));
    // The grading mode counts even when the layer has no end value, so these two layers do not
    // share a key.
    EXPECT_NE(_cache_layer_key(LayerSpec("GaAs", 100.0, {.ND_grad_mode = "ln"})),
              _cache_layer_key(LayerSpec("GaAs", 100.0)));
    // Mobilities are no part of a structure's identity.
    EXPECT_EQ(_cache_layer_key(LayerSpec("GaAs", 100.0, {.mu_n_cm2Vs = 10.0})),
              _cache_layer_key(LayerSpec("GaAs", 100.0)));
}

}  // namespace
}  // namespace laminode
