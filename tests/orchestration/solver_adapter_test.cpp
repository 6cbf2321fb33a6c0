/*
 * Runs whole solves through run_vurazez on small layer stacks and checks the returned maps:
 * surface values against simple physics, the order of the keys added after the solver's own, the
 * warnings, and the errors that reach the caller. The call takes its input by reference and
 * normalises doping gradients in place, so several tests solve a copy. Terminal voltages on the
 * input select the contact-bias mode; otherwise the boundary condition rules the surface.
 * Recorded, parallel and handed-down-database solves must match plain ones bit for bit, with bound
 * states compared by same_bound_states.
 */
#include "orchestration/solver_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/parallel_map.h"
#include "common/physical_constants.h"
#include "common/same_bits.h"
#include "common/test_helpers.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration_stacks.h"

namespace laminode {
namespace {

// kRun below is initialised from this string. Objects in one source file are initialised from top
// to bottom, so the two must keep their order.
const std::string kMaterials = testing::factory_materials();
const RunOptions kRun{.materials_path = kMaterials, .dx_nm = 1.0};

SimulationInput n_gaas(BoundaryConditions boundary, double Nd_cm3 = 1e17) {
    return SimulationInput({LayerInput("GaAs", 200.0, {.Nd_cm3 = Nd_cm3})}, std::move(boundary),
                           SimulationOptions{});
}

// Keys after the solver's own, in the order the orchestration adds them.
StringList keys_after(const ValueMap& out, std::string_view first) {
    const StringList keys = out.keys();
    // The returned list starts with the key itself and is empty when that key is absent.
    auto it = std::find(keys.begin(), keys.end(), first);
    return StringList(it, keys.end());
}

using testing::same_bits;

// Bound-state records by their levels, wave functions and densities.
bool same_bound_states(const Value& a, const Value& b) {
    // A record of another type makes the cast give null, and null counts as different. Channels
    // are paired by position, so their order matters too.
    const auto* ra = dynamic_cast<const SchrodingerRegionResult*>(a.as_record().get());
    const auto* rb = dynamic_cast<const SchrodingerRegionResult*>(b.as_record().get());
    if (!ra || !rb || ra->channels.size() != rb->channels.size()) return false;
    for (std::size_t k = 0; k < ra->channels.size(); ++k) {
        const SchrodingerChannelResult& ca = ra->channels[k].second;
        const SchrodingerChannelResult& cb = rb->channels[k].second;
        // Presence of the density is compared before its values, so the last term dereferences
        // both only when both are set.
        if (!same_bits(ca.E_levels_eV, cb.E_levels_eV) ||
            !same_bits(ca.psi.values, cb.psi.values) ||
            ca.density_m3_region.has_value() != cb.density_m3_region.has_value() ||
            (ca.density_m3_region && !same_bits(*ca.density_m3_region, *cb.density_m3_region)))
            return false;
    }
    return same_bits(ra->x_nm_region, rb->x_nm_region);
}

TEST(RunVurazez, EachBoundaryKindOnAnNTypeLayer) {
    // Each kind checked against what it fixes at the surface (energies in eV from the bulk
    // Fermi level, field in V/cm).
    const double gauss_1e11_Vpcm = q * 1e11 * 1e4 / (eps0 * 12.9) / 100.0;
    struct Case {
        const char* name;
        BoundaryConditions boundary;
        const char* key;
        bool magnitude;  // compare |value at node 0|
        double expected;
        double tolerance;
    };
    // A Schottky contact puts Ec at barrier minus voltage: 0.8 - (-1.0) = 1.8 eV in reverse bias.
    // A Fermi level pinned 0.3 eV above midgap puts midgap at -0.3 eV. For the sheet, 1e11 cm⁻² is
    // 1e15 m⁻², which Gauss's law turns into about 1.4e6 V/m, or 1.4e4 V/cm.
    const std::vector<Case> cases = {
        {"schottky",
         BoundaryConditions(BoundaryType::SCHOTTKY,
                            {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
         "Ec_eV", false, 0.8, 1e-6},
        {"schottky in reverse bias",
         BoundaryConditions(BoundaryType::SCHOTTKY,
                            {.barrier_height_eV = 0.8, .contact_voltage_V = -1.0}),
         "Ec_eV", false, 1.8, 1e-6},
        {"ohmic: flat bands", BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}),
         "Efield_Vpcm", true, 0.0, 1e-3},
        {"pinned 0.3 eV above midgap",
         BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = 0.3}), "Ei_eV", false,
         -0.3, 1e-6},
        {"surface charge: Gauss's law",
         BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 1e11}), "Efield_Vpcm", true,
         gauss_1e11_Vpcm, 1e-3 * gauss_1e11_Vpcm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = n_gaas(c.boundary);
        const ValueMap out = run_vurazez(sim, kRun);
        EXPECT_TRUE(output_converged(out));
        const double v = out.get_array(c.key).front();
        EXPECT_CLOSE_ABS(c.magnitude ? std::fabs(v) : v, c.expected, c.tolerance);
        // Comparing the whole tail also shows that no warning keys were added and that the field
        // comes last.
        EXPECT_EQ(keys_after(out, "temperature_K"), (StringList{"temperature_K", "Efield_Vpcm"}));
        EXPECT_EQ(out.get_array("Efield_Vpcm").size(), out.get_array("phi_V").size());
    }
}

// The photo boundary is refused only while it rules the surface. With both terminal voltages set,
// even to 0 V, the same boundary does not stop the solve.
TEST(RunVurazez, PhotoIsRefusedOnlyWithoutTerminalVoltages) {
    SimulationInput photo =
        n_gaas(BoundaryConditions(BoundaryType::PHOTO, {.surface_pinning_eV = 0.0}));
    // The log grading starts from a density of 0, which has no logarithm, so normalisation must
    // change it to linear. That change marks how far the call got before it threw.
    photo.layers[0].Nd_cm3_end = 1e18;
    photo.layers[0].Nd_grad_mode = "ln";
    photo.layers[0].Nd_cm3 = 0.0;
    try {
        run_vurazez(photo, kRun);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Photoresponse mode is not included in this build.");
    }
    // The grading was normalised before the refusal.
    EXPECT_EQ(photo.layers[0].Nd_grad_mode, "lin");

    SimulationInput contact = photo;
    contact.top_contact_V = 0.0;
    contact.bottom_contact_V = 0.0;
    const ValueMap out = run_vurazez(contact, kRun);
    EXPECT_EQ(out.get_string("contact_mode"), "layer_contact_faces");
}

// Warning keys exist only when there is something to warn about, so code that reads them has to
// ask contains first.
TEST(RunVurazez, GradientWarningsAndNoEmptyLists) {
    SimulationInput clean =
        n_gaas(BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}));
    const ValueMap plain = run_vurazez(clean, kRun);
    EXPECT_FALSE(plain.contains("gradient_warnings"));
    EXPECT_FALSE(plain.contains("bgn_warnings"));

    SimulationInput graded = clean;
    graded.layers[0].Nd_cm3 = 0.0;
    graded.layers[0].Nd_cm3_end = 1e18;
    graded.layers[0].Nd_grad_mode = "ln";
    const ValueMap out = run_vurazez(graded, kRun);
    EXPECT_EQ(graded.layers[0].Nd_grad_mode, "lin");
    EXPECT_EQ(out.get_strings("gradient_warnings"),
              (StringList{"Layer 1 (GaAs): the donor doping log gradient has a non-positive "
                          "endpoint (log grading needs both endpoints > 0); using a linear "
                          "gradient."}));
    EXPECT_EQ(out.keys().back(), "gradient_warnings");
    // The solve used the linear grading: donors rise linearly with depth.
    const DoubleArray& ND = out.get_array("ND_m3");
    // Node 100 lies at 100 of 200 nm, so the donors are halfway from 0 to 1e18 cm⁻³: 5e17 cm⁻³, or
    // 5e23 m⁻³.
    EXPECT_CLOSE(ND[100], 0.5 * 1e18 * 1e6, 0.02);
}

TEST(RunVurazez, BandGapNarrowingWarningsComeLast) {
    // InAs has no narrowing coefficients in the factory file.
    SimulationInput sim(
        {LayerInput("InAs", 50.0, {.Nd_cm3 = 1e19}),
         LayerInput("GaAs", 100.0, {.Nd_cm3 = 0.0, .Nd_cm3_end = 1e17, .Nd_grad_mode = "ln"})},
        BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}), SimulationOptions{});
    // One solve produces both kinds of warning: the first layer lacks coefficients and the second
    // has a log grading that starts from 0. Only such a stack can fix their order.
    const ValueMap out = run_vurazez(sim, kRun);
    EXPECT_EQ(keys_after(out, "temperature_K"),
              (StringList{"temperature_K", "Efield_Vpcm", "gradient_warnings", "bgn_warnings"}));
    EXPECT_EQ(out.get_strings("bgn_warnings"),
              (StringList{"Band-gap narrowing not modelled for InAs (doped to 1.0e+19 cm⁻³) — no "
                          "BGN entry in the materials file; its gap is held nominal."}));
}

// The n side at -0.5 V against the p side at 0 V is forward bias. A contact moves its quasi-Fermi
// level by minus its voltage: -(-0.5) = 0.5 eV for electrons, and -0.0 for holes, which compares
// equal to 0.0.
TEST(RunVurazez, ContactBiasModeForAnNPPair) {
    SimulationInput sim(
        {LayerInput("GaAs", 150.0, {.Nd_cm3 = 1e17}), LayerInput("GaAs", 150.0, {.Na_cm3 = 1e17})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
        {.top_contact_V = -0.5, .bottom_contact_V = 0.0});
    const ValueMap out = run_vurazez(sim, kRun);
    ASSERT_TRUE(output_converged(out));
    EXPECT_EQ(out.get_string("contact_top_role"), "n");
    EXPECT_EQ(out.get_string("contact_bottom_role"), "p");
    EXPECT_EQ(out.get_double("Fn_contact_eV"), 0.5);
    EXPECT_EQ(out.get_double("Fp_contact_eV"), -0.0);
    EXPECT_FALSE(out.contains("contact_warnings"));
    // Forward bias of 0.5 V splits the quasi-Fermi levels by 0.5 eV across the junction.
    EXPECT_CLOSE_ABS(out.get_array("Fn_eV").front() - out.get_array("Fp_eV").front(), 0.5, 1e-12);
    EXPECT_EQ(keys_after(out, "contact_mode").back(), "Efield_Vpcm");
}

TEST(RunVurazez, ContactBiasModeOnAStackThinnerThanThreeSpacings) {
    // 1.2 nm at 1 nm spacing: the solver uses 3 nodes, and so do the quasi-Fermi profiles.
    SimulationInput sim(
        {LayerInput("GaAs", 0.6, {.Nd_cm3 = 1e18}), LayerInput("GaAs", 0.6, {.Na_cm3 = 1e18})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
        {.top_contact_V = 0.1, .bottom_contact_V = 0.0});
    const ValueMap out = run_vurazez(sim, kRun);
    EXPECT_EQ(out.get_array("x_nm").size(), 3u);
    EXPECT_EQ(out.get_array("Fn_eV").size(), 3u);
}

// The point at 3.02 V is first solved cold as the yardstick. The record is then filled at 3.00 V
// and used for the next step, which must take fewer than half the iterations; doubling the warm
// count avoids an integer division. The run options hold the address of the record, so the record
// has to outlive them.
TEST(RunVurazez, ContactBiasWarmStartCutsIterations) {
    // A reverse-biased micron-thick junction, the next point of a C-V sweep 20 mV further.
    SimulationInput sim({LayerInput("GaAs", 1000.0, {.Nd_cm3 = 1e17}),
                         LayerInput("GaAs", 1000.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
                        {.top_contact_V = 3.02, .bottom_contact_V = 0.0});
    const ValueMap cold = run_vurazez(sim, kRun);
    ContactRunCache record;
    RunOptions run = kRun;
    run.contact_warm_start = &record;
    sim.top_contact_V = 3.0;
    run_vurazez(sim, run);
    sim.top_contact_V = 3.02;
    const ValueMap warm = run_vurazez(sim, run);
    ASSERT_TRUE(output_converged(warm));
    EXPECT_LT(warm.get_int("iterations") * 2, cold.get_int("iterations"));
    // The same point again starts from its own solution.
    EXPECT_LE(run_vurazez(sim, run).get_int("iterations"), 2);
    // Without the record the point is solved as in a fresh process, whatever ran before.
    const ValueMap again = run_vurazez(sim, kRun);
    // Equal iteration counts and equal potentials show that nothing from the earlier solves is
    // kept outside the record; a hidden start value would change this solve.
    EXPECT_EQ(again.get_int("iterations"), cold.get_int("iterations"));
    EXPECT_EQ(again.get_array("phi_V"), cold.get_array("phi_V"));
}

// The solves of a run that keeps a record share their stack: prepared once, each result
// the one a fresh solve gives, bound states and quantum feedback included.
TEST(RunVurazez, ARunsSolvesPrepareTheirStackOnce) {
    SimulationInput feedback = testing::doped_barrier_well();
    feedback.options.quantum_self_consistent = true;
    const struct {
        const char* name;
        SimulationInput sim;
    } cases[] = {
        {"Schottky diode", testing::schottky_diode()},
        {"MOS stack", testing::mos_stack()},
        {"quantum well with bound states", testing::doped_barrier_well()},
        {"quantum well with feedback", feedback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is new for each case because it serves one stack: after three bias points its
        // counter must stand at one preparation.
        ContactRunCache record;
        RunOptions run = kRun;
        run.contact_warm_start = &record;
        for (const double V : {0.0, -0.2, -0.4}) {
            SCOPED_TRACE(V);
            SimulationInput with_record = c.sim;
            // Only the contact voltage changes between the solves of a case, and the prepared
            // stack must not depend on it. The second copy is taken before the first call, since
            // the call may write to its input.
            with_record.boundary.contact_voltage_V = V;
            SimulationInput fresh = with_record;
            const ValueMap kept = run_vurazez(with_record, run);
            ASSERT_TRUE(output_converged(kept));
            EXPECT_TRUE(same_bits(kept, run_vurazez(fresh, kRun), same_bound_states));
        }
        EXPECT_EQ(record.stack.preparations(), 1u);
    }
}

// Two contacts at 0 V already select the contact-bias mode: what counts is that the voltages are
// set, not their size. The levels are still solved, but the occupations are left out, and two keys
// placed before the record say so and why.
TEST(RunVurazez, BoundStatesWithoutOccupationsInContactBiasMode) {
    SimulationInput sim = testing::doped_barrier_well();
    SimulationInput contact = sim;
    contact.top_contact_V = 0.0;
    contact.bottom_contact_V = 0.0;

    const ValueMap out = run_vurazez(sim, kRun);
    EXPECT_EQ(keys_after(out, "temperature_K"),
              (StringList{"temperature_K", "schrodinger", "Efield_Vpcm"}));

    const ValueMap contact_out = run_vurazez(contact, kRun);
    EXPECT_EQ(keys_after(contact_out, "temperature_K"),
              (StringList{"temperature_K", "schrodinger_density_omitted",
                          "schrodinger_density_omitted_reason", "schrodinger", "Efield_Vpcm"}));
    EXPECT_TRUE(contact_out.get_bool("schrodinger_density_omitted"));
    EXPECT_EQ(contact_out.get_string("schrodinger_density_omitted_reason"),
              "Contact-bias mode: occupation and sheet density omitted; this is not a transport "
              "population model.");
}

// Layers far thicker than any device still give a usable result or none: never one reported
// as converged that holds a non-finite potential, density or field.
TEST(RunVurazez, ConvergedResultsHoldOnlyFiniteValues) {
    // Squaring 1e300 already overflows a double, and 1.7e308 cannot even be doubled.
    for (const double thickness_nm : {1e150, 1e300, 1.7e308}) {
        SCOPED_TRACE(thickness_nm);
        SimulationInput sim = n_gaas(BoundaryConditions(
            BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.7, .contact_voltage_V = 0.0}));
        sim.layers[0].thickness_nm = thickness_nm;
        const ValueMap out = run_vurazez(sim, kRun);
        // A solve that does not converge is an accepted answer here; the promise of finite values
        // covers only results reported as converged.
        if (!out.get_bool("converged")) continue;
        for (const char* key : {"phi_V", "n_m3", "p_m3", "Efield_Vpcm"}) {
            SCOPED_TRACE(key);
            const DoubleArray& values = out.get_array(key);
            EXPECT_EQ(std::count_if(values.begin(), values.end(),
                                    [](double v) { return !std::isfinite(v); }),
                      0);
        }
    }
}

TEST(RunVurazez, ErrorsReachTheCaller) {
    struct Case {
        const char* name;
        SimulationInput sim;
        RunOptions run;
        const char* type;
        const char* message;
    };
    SimulationInput no_barrier =
        n_gaas(BoundaryConditions(BoundaryType::SCHOTTKY, {.contact_voltage_V = 0.0}));
    // Both terminal voltages are set, so the solve takes the contact-face road and fails on its
    // own check for layers.
    SimulationInput empty_contact({}, BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
                                  {.top_contact_V = 0.0, .bottom_contact_V = 0.0});
    SimulationInput open_sheet =
        n_gaas(BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 1e11}));
    // A zero-field rear fixes a slope and so does a sheet charge at the surface, so neither end
    // would hold the potential at a value.
    open_sheet.substrate = SubstrateInput("", {.rear_open = true});
    SimulationInput pinned =
        n_gaas(BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = 0.0}));
    const std::vector<Case> cases = {
        {"missing barrier", no_barrier, kRun, "TypeError",
         "float() argument must be a string or a real number, not 'NoneType'"},
        {"unknown kind", n_gaas(BoundaryConditions(static_cast<BoundaryType>(9))), kRun,
         "ValueError", "Unknown boundary condition"},
        {"contact bias without layers", empty_contact, kRun, "ValueError",
         "Contact-face mode: no layers between the two contact layers."},
        {"open rear under a sheet charge", open_sheet, kRun, "ValueError",
         "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined with "
         "a sheet-charge (Neumann) surface."},
        {"zero spacing",
         pinned,
         {.materials_path = kMaterials, .dx_nm = 0.0},
         "ValueError",
         "dx_nm must be > 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = c.sim;
        try {
            run_vurazez(sim, c.run);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.type_name(), c.type);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The path names no file, so the first solve can succeed only through the database handed down.
// The last call uses the same path without a database and must fail, which proves that the path
// really cannot be read.
TEST(RunVurazez, ARunsDatabaseServesWithoutItsFile) {
    // The database a run hands down is used as it is: the path is not read again.
    SimulationInput by_path = testing::pn_junction_contact_bias();
    SimulationInput by_handle = by_path;
    const ValueMap expected = run_vurazez(by_path, kRun);
    const ValueMap out = run_vurazez(by_handle, {.materials_path = "no-such-folder/materials.json",
                                                 .dx_nm = 1.0,
                                                 .materials = testing::factory_database()});
    EXPECT_TRUE(same_bits(out, expected, same_bound_states));
    SimulationInput unread = by_path;
    EXPECT_THROW(run_vurazez(unread, {.materials_path = "no-such-folder/materials.json"}),
                 FileNotFoundError);
}

TEST(ParallelSolves, GiveTheOutputsOfSolvesOneAtATime) {
    // Every road of a solve at once on several threads: bound states with quantum feedback,
    // the contact-bias mode, a cold start below 150 K, a reservoir and a sheet surface.
    SimulationInput quantum = testing::doped_barrier_well();
    quantum.options.quantum_self_consistent = true;
    SimulationInput cold = testing::schottky_diode();
    cold.options.temperature_K = 77.0;
    const std::vector<SimulationInput> inputs = {quantum,
                                                 testing::pn_junction_contact_bias(),
                                                 cold,
                                                 testing::mos_stack(),
                                                 testing::sheet_charge_surface(),
                                                 testing::open_rear_stack()};
    std::vector<ValueMap> alone;
    // The loop variable is a copy, because the call may write to its input and the list is used
    // again below.
    for (SimulationInput sim : inputs) alone.push_back(run_vurazez(sim, kRun));

    // Six inputs in three rounds make 18 tasks, and task 7 is input 1 again. Equal inputs can thus
    // run beside each other as well as beside different ones, so state shared between solves has a
    // chance to show.
    constexpr std::size_t kRounds = 3;
    const std::vector<ValueMap> together =
        parallel_map<ValueMap>(inputs.size() * kRounds, 8, [&](std::size_t i) {
            // Each task solves its own copy; solving the list entries directly would let two
            // threads write to one object.
            SimulationInput sim = inputs[i % inputs.size()];
            return run_vurazez(sim, kRun);
        });
    for (std::size_t i = 0; i < together.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same_bits(together[i], alone[i % inputs.size()], same_bound_states));
    }
    // Two failed solves, or two without feedback, would also agree bit for bit. These lines make
    // sure that input 1, the contact-bias junction, converged and that input 0 really went through
    // the feedback loop.
    EXPECT_TRUE(output_converged(alone[1]));
    EXPECT_TRUE(alone[0].contains("quantum_feedback"));
}

}  // namespace
}  // namespace laminode
