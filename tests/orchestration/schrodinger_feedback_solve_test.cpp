// Bound states and the quantum feedback loop on real Vurazez solutions of an AlGaAs/GaAs
// modulation-doped heterostructure (a two-dimensional electron gas at the interface), and
// through the solve entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"
#include "model/materials_file.h"
#include "orchestration/heterostructure_fixture.h"
#include "orchestration/schrodinger_feedback.h"
#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"
#include "orchestration/solver_core.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

using testing::heterostructure_input;
const std::string& kMaterials = testing::kFactoryMaterials;

// The factory database, read once.
const std::shared_ptr<const MaterialDB>& factory_db() {
    // The function-local static loads the file on the first call; later calls share the same
    // database through the returned reference.
    static const std::shared_ptr<const MaterialDB> db = load_materials_database(kMaterials);
    return db;
}

// Keeps a solution together with the exact inputs that produced it, because the feedback loop
// takes the output, the input, the layers and the solver arguments together and they must describe
// the same structure and mesh.
struct ClassicalSolve {
    SimulationInput sim;
    std::vector<LayerSpec> layers;
    SolveKwargs kwargs;
    ValueMap out;
};

// The layers come from the input, and the solver arguments from both, so the members are moved
// into the result only after the solve has used them. The input is taken by value, which leaves
// the caller's copy intact.
ClassicalSolve classical(SimulationInput sim, double dx_nm = 0.5) {
    std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    SolveKwargs kwargs = build_solve_kwargs_non_contact(sim, factory_db(), layers, dx_nm);
    ValueMap out = solve_with_kwargs(kwargs, call_stack_solver);
    return {std::move(sim), std::move(layers), std::move(kwargs), std::move(out)};
}

// Bound electrons per m^2 of the region result stored in an output.
double bound_sheet_m2(const ValueMap& out) {
    // Requires a stored region result whose density was computed; the optional is dereferenced
    // without a check.
    return *out.at("schrodinger").record_as<SchrodingerRegionResult>()->n_sheet_m2();
}

// Classical electrons per m^2 between two depths.
double classical_sheet_m2(const ValueMap& out, double start_nm, double stop_nm) {
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& n = out.get_array("n_m3");
    double sum = 0.0;
    // Trapezoidal rule, with 1e-9 turning the nm spacing into metres: a constant 1e24 per m^3 over
    // one 0.5 nm interval adds 5e14 per m^2. Starting at 1 keeps i - 1 valid, and fewer than two
    // nodes give zero.
    for (std::size_t i = 1; i < x.size(); ++i) {
        // An interval counts only when both of its ends lie in the range, so a bound that falls
        // between nodes drops the partial interval there.
        if (x[i - 1] >= start_nm && x[i] <= stop_nm) {
            sum += 0.5 * (n[i] + n[i - 1]) * (x[i] - x[i - 1]) * 1e-9;
        }
    }
    return sum;
}

TEST(QuantumFeedbackSolve, TwoDimensionalElectronGasIsBound) {
    ClassicalSolve c = classical(heterostructure_input());
    ASSERT_TRUE(c.out.get_bool("converged"));
    // The region solver is called directly here, so the temperature is set by hand to the same 300
    // K that the feedback loop writes into its own input.
    c.out.set("temperature_K", 300.0);
    // A 100 nm window at 0.1 nm spacing takes about 1001 points, well under the cap of 3000, so
    // the cap should not force a coarser mesh.
    const SchrodingerRegionResult r =
        solve_schrodinger_region(c.out, *factory_db(), c.layers, 40.0, 140.0,
                                 {.dy_nm = 0.1, .max_region_points = 3000, .n_eigs = 30});
    const SchrodingerChannelResult* e = r.electron();
    // These two checks abort the test on failure, since the lines after them dereference the
    // channel and read its first level.
    ASSERT_NE(e, nullptr);
    ASSERT_FALSE(e->E_levels_eV.empty());
    EXPECT_GT(e->barrier_eV, 0.1);
    // The ground state lies above the well bottom by tens of meV and the channel holds a
    // sheet density of the order of the classical one.
    EXPECT_GT(e->E_levels_eV[0], 0.01);
    EXPECT_LT(e->E_levels_eV[0], 0.2);
    const double classical_ns = classical_sheet_m2(c.out, 40.0, 140.0);
    // The bounds are wide on purpose: they test the order of magnitude, from a fifth to twice the
    // classical density, and not a precise value.
    EXPECT_GT(*e->sheet_density_m2, 0.2 * classical_ns);
    EXPECT_LT(*e->sheet_density_m2, 2.0 * classical_ns);
    // The band parameters come from the materials file on the solver's mesh.
    EXPECT_TRUE(r.warnings.empty());
}

TEST(QuantumFeedbackSolve, LoopConvergesAndLowersTheElectronSheetDensity) {
    ClassicalSolve c = classical(heterostructure_input());
    // The bound-state result goes into a copy, so c.out stays purely classical for the loop and
    // for the comparison at the end. The density found here is the value before any feedback.
    ValueMap first = c.out;
    first.set("temperature_K", 300.0);
    add_schrodinger_if_requested(first, c.sim, c.layers, *factory_db());
    const double ns_first = bound_sheet_m2(first);

    int solves = 0;
    // Forwards to the real solver while counting calls. It also checks that each re-solve is
    // handed both a starting potential and the fed-back charge.
    const StackSolveFn counting = [&](const MaterialDB& m, const std::vector<LayerSpec>& l,
                                      const SolveOptions& o) {
        ++solves;
        EXPECT_TRUE(o.phi_init_V && o.external_charge_Cpm3);
        return solve_stack_surface_bending(m, l, o);
    };
    // The loop writes to the map it is given, as the temperature check below shows, so it gets a
    // copy of the classical output.
    ValueMap out0 = c.out;
    ValueMap out = run_quantum_feedback_loop(out0, c.sim, c.layers, c.kwargs, counting);
    EXPECT_EQ(out0.get_double("temperature_K"), 300.0);
    // The fed-back charge must go into the loop's own copy of the options; left in the caller's,
    // it would leak into any later solve with the same arguments.
    EXPECT_FALSE(c.kwargs.options.external_charge_Cpm3.has_value());

    const ValueMap& s = out.get_map("quantum_feedback");
    // List equality compares position by position, so this fixes the order of the summary keys as
    // well as their names.
    EXPECT_EQ(s.keys(),
              (StringList{"enabled", "converged", "iterations", "mix", "tol_phi_V",
                          "replaced_channels", "region_start_nm", "region_stop_nm",
                          "max_delta_phi_V", "max_delta_charge_Cpm3", "max_charge_Cpm3"}));
    EXPECT_TRUE(s.get_bool("enabled"));
    EXPECT_TRUE(s.get_bool("converged"));
    // Each iteration makes exactly one solver call, so the reported count must equal the counter.
    EXPECT_EQ(s.get_int("iterations"), solves);
    EXPECT_GE(solves, 2);
    // Staying strictly below the limit shows that the loop stopped on its tolerance and did not
    // merely run out of iterations.
    EXPECT_LT(solves, QUANTUM_FB_MAX_ITER);
    EXPECT_LT(s.get_double("max_delta_phi_V"), QUANTUM_FB_TOL_PHI_V);
    // The valence band has no well here: the holes stay classical.
    EXPECT_EQ(s.get_strings("replaced_channels"), StringList{"electron"});
    EXPECT_DOUBLE_EQ(s.get_double("region_start_nm"), 40.0);
    EXPECT_DOUBLE_EQ(s.get_double("region_stop_nm"), 140.0);

    // The fed-back charge is zero outside the region and is what the output was solved with.
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& rho = out.get_array("quantum_feedback_charge_Cpm3");
    ASSERT_EQ(rho.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The 1e-9 nm slack exempts a node meant to sit on a region edge that rounding has put
        // just outside it.
        if (x[i] < 40.0 - 1e-9 || x[i] > 140.0 + 1e-9) {
            ASSERT_EQ(rho[i], 0.0) << x[i];
        }
    }
    EXPECT_DOUBLE_EQ(s.get_double("max_charge_Cpm3"), max_abs(rho));

    // Confinement lifts the electrons' lowest level above the band edge, so fewer electrons
    // gather than classically. The classical charge sits right at the interface and makes the
    // well too narrow, which overstates that lift on the first pass; once the bound charge
    // spreads into the channel the well widens and the sheet density rises, staying below
    // the classical one.
    ValueMap final_out = out;
    // The loop's output holds the converged bands, so the bound states are solved once more on
    // them. This gives a density computed the same way as the one before feedback.
    add_schrodinger_if_requested(final_out, c.sim, c.layers, *factory_db());
    const double ns_final = bound_sheet_m2(final_out);
    const double ns_classical = classical_sheet_m2(c.out, 40.0, 140.0);
    EXPECT_GT(ns_final, 1.05 * ns_first);
    EXPECT_LT(ns_final, 0.98 * ns_classical);
}

// A stand-in re-solve that hands back the classical solution itself, reporting it converged
// only from the given call on: the Schrödinger solve then sees the same bands every time, so
// the raw correction stays constant and the mixed one approaches it as 1 - 0.65^n.
TEST(QuantumFeedbackSolve, MixesTheChargeNotThePotential) {
    ClassicalSolve c = classical(heterostructure_input());
    ValueMap probe = c.out;
    probe.set("temperature_K", 300.0);
    add_schrodinger_if_requested(probe, c.sim, c.layers, *factory_db());
    const DoubleArray raw =
        _quantum_charge_correction_Cpm3(
            probe, *probe.at("schrodinger").record_as<SchrodingerRegionResult>())
            .first;
    // Without this check a zero correction would let the comparison below pass trivially, with
    // zeros on both sides and zero tolerance.
    ASSERT_GT(max_abs(raw), 0.0);

    for (int converged_from : {1, 3}) {
        SCOPED_TRACE(converged_from);
        int calls = 0;
        // Ignores its arguments, so the potential change between iterations is exactly zero and
        // only the converged flag decides when the loop ends.
        const StackSolveFn same_bands = [&](const MaterialDB&, const std::vector<LayerSpec>&,
                                            const SolveOptions&) {
            ValueMap out = c.out;
            // The counter is raised before the comparison: with converged_from at 3, the calls
            // report false, false, true.
            out.set("converged", ++calls >= converged_from);
            return out;
        };
        ValueMap out0 = c.out;
        const ValueMap out = run_quantum_feedback_loop(out0, c.sim, c.layers, c.kwargs, same_bands);
        const ValueMap& s = out.get_map("quantum_feedback");
        EXPECT_EQ(s.get_int("iterations"), converged_from);
        EXPECT_TRUE(s.get_bool("converged"));
        EXPECT_EQ(s.get_double("max_delta_phi_V"), 0.0);
        // Each pass closes 35 % of the remaining gap to the raw charge, starting from zero. One
        // pass gives a weight of 0.35; three give 1 - 0.65^3 = 0.725375. Had the potential been
        // mixed instead, the full raw charge would appear after the first pass.
        const double weight = 1.0 - std::pow(1.0 - QUANTUM_FB_MIX, converged_from);
        const DoubleArray& rho = out.get_array("quantum_feedback_charge_Cpm3");
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // The tolerance scales with the peak charge, because a tolerance relative to each node
            // would vanish where the correction is zero.
            ASSERT_NEAR(rho[i], weight * raw[i], 1e-9 * max_abs(raw)) << i;
        }
    }
}

TEST(QuantumFeedbackSolve, ConvergedOnlyWhenTheReSolvesConverge) {
    ClassicalSolve c = classical(heterostructure_input());
    // Solves for real, so the potential does settle, but overwrites the flag to say that the solve
    // failed.
    const StackSolveFn never_converged = [](const MaterialDB& m, const std::vector<LayerSpec>& l,
                                            const SolveOptions& o) {
        ValueMap out = solve_stack_surface_bending(m, l, o);
        out.set("converged", false);
        return out;
    };
    ValueMap out0 = c.out;
    const ValueMap out =
        run_quantum_feedback_loop(out0, c.sim, c.layers, c.kwargs, never_converged);
    const ValueMap& s = out.get_map("quantum_feedback");
    EXPECT_FALSE(s.get_bool("converged"));
    // The loop uses up its iterations although the last potential change is already within
    // tolerance: a small change alone does not count as convergence.
    EXPECT_EQ(s.get_int("iterations"), QUANTUM_FB_MAX_ITER);
    EXPECT_LT(s.get_double("max_delta_phi_V"), QUANTUM_FB_TOL_PHI_V);
}

TEST(QuantumFeedbackSolve, InvalidRegionReturnsTheClassicalOutput) {
    struct Case {
        double start, stop;
    };
    // The three regions are empty, reversed, and entirely above the surface, ending exactly at
    // zero depth. The region is part of the input, so each case is solved anew.
    for (const Case rc : {Case{50.0, 50.0}, Case{60.0, 40.0}, Case{-20.0, 0.0}}) {
        SCOPED_TRACE(rc.start);
        ClassicalSolve c = classical(heterostructure_input(rc.start, rc.stop));
        int solves = 0;
        const StackSolveFn counting = [&](const MaterialDB& m, const std::vector<LayerSpec>& l,
                                          const SolveOptions& o) {
            ++solves;
            return solve_stack_surface_bending(m, l, o);
        };
        ValueMap out0 = c.out;
        const ValueMap out = run_quantum_feedback_loop(out0, c.sim, c.layers, c.kwargs, counting);
        EXPECT_EQ(solves, 0);
        // The returned map contains the summary, so equal keys mean the loop added it to out0 too.
        EXPECT_EQ(out.keys(), out0.keys());
        // Comparing pointers, not values, shows that the potential is the very same array. The
        // second check holds because copying a ValueMap shares its arrays instead of duplicating
        // them.
        EXPECT_EQ(out.at("phi_V").array_ptr(), out0.at("phi_V").array_ptr());
        EXPECT_EQ(out.at("phi_V").array_ptr(), c.out.at("phi_V").array_ptr());
        EXPECT_FALSE(out.contains("quantum_feedback_charge_Cpm3"));
        // The early exit reports no region limits or changes; a warning takes their place, and the
        // iteration count stays at zero.
        EXPECT_EQ(out.get_map("quantum_feedback"),
                  (ValueMap{{"enabled", true},
                            {"converged", false},
                            {"iterations", 0},
                            {"mix", 0.35},
                            {"tol_phi_V", 1e-4},
                            {"replaced_channels", StringList{}},
                            {"warning",
                             "Quantum feedback requested but the Schrödinger region is not "
                             "valid."}}));
    }
}

TEST(QuantumFeedbackSolve, WithoutAWellTheFirstIterationReSolvesTheClassicalProblem) {
    // A uniformly doped GaAs layer: flat bands deep inside, so no channel binds.
    SimulationInput sim({LayerInput("GaAs", 300.0, {.Nd_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}),
                        {.enable_schrodinger = true,
                         .schrodinger_start_nm = 150.0,
                         .schrodinger_stop_nm = 250.0,
                         .quantum_self_consistent = true});
    ClassicalSolve c = classical(sim);
    ValueMap out0 = c.out;
    const ValueMap out =
        run_quantum_feedback_loop(out0, c.sim, c.layers, c.kwargs, call_stack_solver);
    const ValueMap& s = out.get_map("quantum_feedback");
    // With no channel replaced, the correction is zero and the re-solve repeats the classical
    // problem. The potential barely moves, so one iteration is enough. Unlike the invalid region,
    // this case still stores a charge array, with a zero for each node.
    EXPECT_TRUE(s.get_strings("replaced_channels").empty());
    EXPECT_EQ(s.get_double("max_charge_Cpm3"), 0.0);
    EXPECT_EQ(s.get_int("iterations"), 1);
    EXPECT_TRUE(s.get_bool("converged"));
    EXPECT_EQ(out.get_array("quantum_feedback_charge_Cpm3"),
              DoubleArray(out.get_array("x_nm").size(), 0.0));
}

TEST(QuantumFeedbackSolve, BandParametersFollowTheSolverMesh) {
    const ClassicalSolve c = classical(heterostructure_input());
    const DoubleArray& x = c.out.get_array("x_nm");
    // Mean spacing, with one interval fewer than nodes: 601 nodes over 300 nm give 0.5 nm. The
    // band arrays are built from the layers and this spacing alone, so it has to reproduce the
    // solver's node count.
    const double dx = (x.back() - x.front()) / static_cast<double>(x.size() - 1);
    const ValueMap bands = _build_band_parameter_arrays(*factory_db(), c.layers, dx);
    EXPECT_EQ(bands.keys(), (StringList{"me", "val", "mh", "mlh"}));
    for (const auto& [key, values] : bands) {
        SCOPED_TRACE(key);
        // Aborts on a mismatch, because the checks below index these arrays with a position taken
        // from x.
        ASSERT_EQ(values.as_array().size(), x.size());
    }
    // Deep in the GaAs channel the arrays hold the GaAs record's values.
    const std::size_t deep = x.size() - 1;
    EXPECT_DOUBLE_EQ(bands.get_array("me")[deep], 0.067);
    EXPECT_DOUBLE_EQ(bands.get_array("val")[deep], 1.0);
    EXPECT_DOUBLE_EQ(bands.get_array("mh")[deep], 0.51);
    EXPECT_DOUBLE_EQ(bands.get_array("mlh")[deep], 0.082);
    // The first node lies in the AlGaAs barrier, where the electron mass is larger than in GaAs.
    // This shows that the arrays change with depth and are not filled from one material.
    EXPECT_GT(bands.get_array("me")[0], 0.067);

    // The electron-only form solves that channel alone.
    ValueMap out = c.out;
    out.set("temperature_K", 300.0);
    const SchrodingerRegionResult r =
        solve_schrodinger_region_electrons(out, *factory_db(), c.layers, 40.0, 140.0);
    // Must hold before the first channel is read on the next line.
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].first, "electron");
}

TEST(QuantumFeedbackSolve, ChannelSwitchesFollowTheCarrierOptions) {
    struct Case {
        bool electrons, holes;
        StringList channels;
    };
    // The electron switch governs one channel, while the hole switch governs two, with heavy holes
    // listed before light ones.
    const Case cases[] = {{true, false, {"electron"}}, {false, true, {"heavy_hole", "light_hole"}}};
    for (const Case& k : cases) {
        SimulationInput sim = heterostructure_input();
        sim.options.include_electrons = k.electrons;
        sim.options.include_holes = k.holes;
        ClassicalSolve c = classical(sim);
        add_schrodinger_if_requested(c.out, c.sim, c.layers, *factory_db());
        const auto r = c.out.at("schrodinger").record_as<SchrodingerRegionResult>();
        StringList names;
        for (const auto& [key, ch] : r->channels) names.push_back(key);
        EXPECT_EQ(names, k.channels);
    }
}

// Runs the bound-state step on one classical solution with varying options and checks exactly
// which keys it appends. A switched-off request, no carriers, or a region of zero width adds
// nothing at all, not even an error.
TEST(BoundStateBlock, KeysOfTheOutput) {
    const ClassicalSolve base = classical(heterostructure_input());
    struct Case {
        const char* name;
        SimulationOptions options;
        bool compute_density;
        // Left unset when densities are computed. An empty string means that no reason was given,
        // and the default text is then expected in the output.
        std::optional<std::string> reason;
        StringList added;
        std::string reason_text;
    };
    SimulationOptions on = base.sim.options;
    SimulationOptions off = on;
    off.enable_schrodinger = false;
    SimulationOptions no_carriers = on;
    no_carriers.include_electrons = no_carriers.include_holes = false;
    SimulationOptions empty_region = on;
    empty_region.schrodinger_start_nm = empty_region.schrodinger_stop_nm = 10.0;
    SimulationOptions zero_region = on;
    zero_region.schrodinger_start_nm = zero_region.schrodinger_stop_nm = 0.0;
    SimulationOptions above_surface = on;
    // Only the start lies above the surface here, so the region is still solved, and its first
    // node index is expected to be 0.
    above_surface.schrodinger_start_nm = -5.0;
    above_surface.schrodinger_stop_nm = 20.0;
    const Case cases[] = {
        {"not requested", off, true, std::nullopt, {}, ""},
        {"no carriers", no_carriers, true, std::nullopt, {}, ""},
        {"empty region", empty_region, true, std::nullopt, {}, ""},
        {"zero region", zero_region, true, std::nullopt, {}, ""},
        {"requested", on, true, std::nullopt, {"schrodinger"}, ""},
        {"region above the surface", above_surface, true, std::nullopt, {"schrodinger"}, ""},
        {"densities left out, no reason",
         on,
         false,
         std::string(),
         {"schrodinger_density_omitted", "schrodinger_density_omitted_reason", "schrodinger"},
         std::string(kDefaultDensityOmittedReason)},
        {"contact-bias reason",
         on,
         false,
         std::string(kContactBiasDensityReason),
         {"schrodinger_density_omitted", "schrodinger_density_omitted_reason", "schrodinger"},
         std::string(kContactBiasDensityReason)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the options change from case to case; the layers and the solution are reused, so
        // the classical problem is solved just once.
        SimulationInput sim = base.sim;
        sim.options = c.options;
        ValueMap out = base.out;
        add_schrodinger_if_requested(out, sim, base.layers, *factory_db(), c.compute_density,
                                     c.reason);
        const StringList keys = out.keys();
        // New keys are appended after the existing ones, so whatever follows the original size is
        // what the call added.
        const StringList added(keys.begin() + static_cast<std::ptrdiff_t>(base.out.size()),
                               keys.end());
        EXPECT_EQ(added, c.added);
        if (!c.reason_text.empty()) {
            EXPECT_TRUE(out.get_bool("schrodinger_density_omitted"));
            EXPECT_EQ(out.get_string("schrodinger_density_omitted_reason"), c.reason_text);
            const auto r = out.at("schrodinger").record_as<SchrodingerRegionResult>();
            // Leaving densities out still stores a region result; only its sheet density is empty.
            EXPECT_FALSE(r->n_sheet_m2().has_value());
        }
        // Wrapping the name in std::string compares the text; two bare char pointers would be
        // compared by address.
        if (std::string(c.name) == "region above the surface") {
            EXPECT_EQ(out.at("schrodinger").record_as<SchrodingerRegionResult>()->i0, 0);
        }
    }
}

// Errors inside the bound-state step must end up as text in the output and not escape as
// exceptions, so that the classical solution survives them.
TEST(BoundStateBlock, FailuresAreRecorded) {
    const ClassicalSolve base = classical(heterostructure_input());
    struct Case {
        const char* name;
        ValueMap out;
        const char* error;
    };
    ValueMap no_edge = base.out;
    no_edge.erase("Ec_eV");
    // Nodes without spacing leave the band-parameter build no mesh spacing.
    ValueMap collapsed = base.out;
    // The array keeps its length but every node sits at zero, so the mean spacing works out as 0
    // and is rejected.
    collapsed.set("x_nm", DoubleArray(base.out.get_array("x_nm").size(), 0.0));
    const Case cases[] = {{"missing band edge", no_edge, "KeyError: 'Ec_eV'"},
                          {"mesh without spacing", collapsed, "ValueError: dx_nm must be > 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out = c.out;
        // Densities are switched off on purpose: a successful run would then add the omission
        // keys, so their absence below shows that a failure leaves only the error.
        add_schrodinger_if_requested(out, base.sim, base.layers, *factory_db(), false);
        EXPECT_EQ(out.get_string("schrodinger_error"), c.error);
        EXPECT_FALSE(out.contains("schrodinger"));
        EXPECT_FALSE(out.contains("schrodinger_density_omitted"));
    }
}

TEST(QuantumEntry, FeedbackRaisesTheBoundSheetDensityAndConverges) {
    // The last argument turns the feedback off while the bound states are still solved, which
    // gives a density to compare against.
    SimulationInput classical = heterostructure_input(40.0, 140.0, false);
    const ValueMap plain = run_vurazez(classical, {.materials_path = kMaterials, .dx_nm = 0.5});
    EXPECT_FALSE(plain.contains("quantum_feedback"));

    SimulationInput quantum = heterostructure_input();
    const ValueMap fed = run_vurazez(quantum, {.materials_path = kMaterials, .dx_nm = 0.5});
    const ValueMap& summary = fed.get_map("quantum_feedback");
    EXPECT_TRUE(summary.get_bool("converged"));
    EXPECT_GT(summary.get_int("iterations"), 1);
    EXPECT_TRUE(fed.get_bool("converged"));

    // The output's keys from the feedback on come in this order.
    const StringList keys = fed.keys();
    // A key that is not found gets the position keys.size(), so the strict comparisons below fail
    // for a missing key as well as for a misplaced one.
    const auto at = [&](const char* key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    EXPECT_LT(at("quantum_feedback"), at("quantum_feedback_charge_Cpm3"));
    EXPECT_LT(at("quantum_feedback_charge_Cpm3"), at("temperature_K"));
    EXPECT_LT(at("temperature_K"), at("schrodinger"));
    EXPECT_LT(at("schrodinger"), at("Efield_Vpcm"));
    EXPECT_LT(at("Efield_Vpcm"), static_cast<std::ptrdiff_t>(keys.size()));

    // The classical well is too narrow; self-consistency widens it and more electrons bind.
    EXPECT_GT(bound_sheet_m2(fed), 1.05 * bound_sheet_m2(plain));
}

}  // namespace
}  // namespace laminode
