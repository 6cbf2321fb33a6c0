/*
 * Solves whole layer stacks and holds the results against semiconductor physics: surface
 * conditions, charge balance, depletion widths, carrier statistics and ionised dopants. Most cases
 * fill a SolveOptions, pass it with the layers to solve, and read the named arrays of the returned
 * ValueMap; a few keep a Vurazez1DSolver to look at its state after the solve. The remaining cases
 * fix the iteration's behaviour, the exact error messages and the set of output keys. Expected
 * widths come from the depletion approximation, so their tolerances are much wider than those of
 * exact identities.
 */
#include "solver/vurazez_multilayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/test_helpers.h"
#include "materials_fixture.h"

namespace laminode {
namespace {

using testing::factory_materials_path;

// Thermal voltage at 300 K, about 0.02585 V; it suits the cases that leave the temperature at its
// default.
const double kVT = kB * 300.0 / q;

// Options for a metal contact of barrier Bn in eV, with the other fields left at their defaults.
SolveOptions schottky(double Bn, double dx_nm = 1.0) {
    SolveOptions o;
    o.schottky_Bn_eV = Bn;
    o.dx_nm = dx_nm;
    return o;
}

// Goes through the entry function that takes a database path, with the factory materials.
ValueMap solve(const std::vector<LayerSpec>& layers, const SolveOptions& o) {
    return solve_stack_surface_bending(factory_materials_path(), layers, o);
}

// Integral of the space charge, C/m^2, as the discretisation sees it (one cell per node).
double sheet_charge(const ValueMap& out, double dx_m) {
    const auto& phi = out.get_array("phi_V");
    const auto& n = out.get_array("n_m3");
    const auto& p = out.get_array("p_m3");
    const auto& ND = out.get_array("ND_m3");
    const auto& NA = out.get_array("NA_m3");
    double Q = 0.0;
    // The two end nodes are left out because the boundary conditions govern them. Full doping is
    // used, not the ionised part, so the sum is meaningful for fully ionised solves. Writing i + 1
    // < size keeps the unsigned bound from wrapping on an empty array.
    for (std::size_t i = 1; i + 1 < phi.size(); ++i) Q += q * (p[i] - n[i] + ND[i] - NA[i]) * dx_m;
    return Q;
}

// The mesh is uniform, so the first interval stands for all of them; at least two nodes are
// needed.
double spacing_m(const ValueMap& out) {
    const auto& x = out.get_array("x_nm");
    return (x[1] - x[0]) * 1e-9;
}

TEST(SolveBoundaries, EachVariantConvergesWithItsPhysics) {
    const std::vector<LayerSpec> n_gaas = {LayerSpec("GaAs", 300.0, {.ND_cm3 = 1e17})};
    {
        SCOPED_TRACE("Schottky: Ec at the surface lies the barrier above the metal");
        for (double V : {0.0, 0.3, -0.2}) {
            auto o = schottky(0.8);
            o.contact_voltage_V = V;
            const auto out = solve(n_gaas, o);
            EXPECT_TRUE(out.get_bool("converged")) << V;
            // Energies are measured from the bulk Fermi level, and a voltage V lowers the metal's
            // level by V: the barrier of 0.8 eV puts Ec at 0.5 eV for V = 0.3 and at 1.0 eV for V
            // = -0.2.
            EXPECT_CLOSE_ABS(out.get_array("Ec_eV")[0], 0.8 - V, 1e-9);
        }
    }
    {
        SCOPED_TRACE("ohmic surface: neutral at the surface node, flat bands");
        SolveOptions o;
        o.ohmic_contact = true;
        const auto out = solve(n_gaas, o);
        EXPECT_TRUE(out.get_bool("converged"));
        // With uniform doping the neutral potential at the surface equals that of the bulk, which
        // is the zero, so nothing is left to bend the bands.
        for (double v : out.get_array("phi_V")) EXPECT_NEAR(v, 0.0, 1e-6);
        EXPECT_FALSE(out.get_bool("neutral_bracket_failed"));
    }
    {
        SCOPED_TRACE("pinned surface: the bulk Fermi level Delta above Ei at the surface");
        for (double delta : {0.0, -0.3}) {
            SolveOptions o;
            o.Delta_pin_eV = delta;
            const auto out = solve(n_gaas, o);
            EXPECT_TRUE(out.get_bool("converged"));
            // With the bulk Fermi level at zero, a Delta of -0.3 eV puts Ei 0.3 eV above it.
            EXPECT_CLOSE_ABS(out.get_array("Ei_eV")[0], -delta, 1e-9);
        }
    }
    {
        SCOPED_TRACE("open rear: zero field at the free deepest node");
        auto o = schottky(0.7);
        o.rear_neumann = true;
        const auto out = solve(n_gaas, o);
        EXPECT_TRUE(out.get_bool("converged"));
        const auto& phi = out.get_array("phi_V");
        // Zero field at the rear means no potential difference across the last interval.
        EXPECT_NEAR(phi[phi.size() - 1], phi[phi.size() - 2], 1e-9);
        // The surface is still a fixed potential, so the node holds phi0_V exactly.
        EXPECT_EQ(phi[0], out.get_double("phi0_V"));
    }
}

TEST(SolveBoundaries, SheetChargeSurfaceBalancesItsCharge) {
    // An electron sheet density ns is the sheet charge Qs = -q ns. The stack as a whole is
    // neutral: the space charge below carries -Qs. On n-GaAs a negative sheet repels the
    // electrons and leaves a depletion layer of ionised donors, W = ns / ND; a positive
    // sheet draws an accumulation layer.
    const struct {
        const char* name;
        double ns_cm2;
    } cases[] = {{"negative sheet depletes", 1e12}, {"positive sheet accumulates", -1e12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SolveOptions o;
        o.use_surface_sheet_bc = true;
        o.surface_ns_cm2 = c.ns_cm2;
        const auto out = solve({LayerSpec("GaAs", 500.0, {.ND_cm3 = 1e17})}, o);
        EXPECT_TRUE(out.get_bool("converged"));
        const double dx = spacing_m(out);
        // The factor 1e4 turns cm^-2 into m^-2: 1e12 becomes 1e16, and Qs is about -1.6e-3 C/m^2.
        const double Qs = -q * c.ns_cm2 * 1e4;
        const auto& phi = out.get_array("phi_V");
        // Gauss's law at the surface: permittivity times the potential gradient over the first
        // interval equals -Qs. The next check reaches the same charge by summing over the mesh, so
        // the boundary condition and the charge terms are tested separately.
        EXPECT_CLOSE(12.9 * eps0 * (phi[1] - phi[0]) / dx, -Qs, 1e-6);
        EXPECT_CLOSE(sheet_charge(out, dx), -Qs, 1e-3);
        const double Ec_surface = out.get_array("Ec_eV")[0];
        const double Ec_bulk = out.get_array("Ec_eV").back();
        if (c.ns_cm2 > 0) {
            // Depletion approximation: band bending q ns^2 / (2 eps ND).
            const double ns = c.ns_cm2 * 1e4, ND = 1e23;
            // With ns = 1e16 m^-2 and ND = 1e23 m^-3 the depletion layer is 100 nm wide, well
            // inside the 500 nm stack, and the bending is about 0.70 V. The approximation treats
            // the layer's edge as abrupt, hence the loose tolerance of 0.1.
            const double bend_V = q * ns * ns / (2.0 * 12.9 * eps0 * ND);
            EXPECT_CLOSE(Ec_surface - Ec_bulk, bend_V, 0.1);
        } else {
            EXPECT_LT(Ec_surface, 0.0);  // degenerate accumulation layer
        }
    }
    // Without a charge the surface stays flat and neutral.
    SolveOptions none;
    none.use_surface_sheet_bc = true;
    const auto flat = solve({LayerSpec("GaAs", 200.0, {.ND_cm3 = 1e17})}, none);
    EXPECT_TRUE(flat.get_bool("converged"));
    EXPECT_NEAR(flat.get_array("phi_V")[0], flat.get_array("phi_V")[1], 1e-9);
}

// The charge can be given as an electron density or directly as Qs; Qs takes precedence, and with
// neither the charge is zero. The solver object is used here because the resolved value is read
// from its member after the solve.
TEST(SolveBoundaries, SurfaceChargeSourcesAndBracketFailure) {
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 20.0, {.ND_cm3 = 1e17})};
    const struct {
        const char* name;
        std::optional<double> ns, Qs;
        double stored;
    } cases[] = {{"electron sheet density", 1e12, std::nullopt, -1.602176634e-3},
                 {"sheet charge wins", 1e12, 2e-3, 2e-3},
                 {"neither", std::nullopt, std::nullopt, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SolveOptions o;
        o.use_surface_sheet_bc = true;
        o.surface_ns_cm2 = c.ns;
        o.surface_Qs_Cpm2 = c.Qs;
        Vurazez1DSolver solver;
        solver.solve(factory_materials_path(), layers, o);
        EXPECT_CLOSE(solver.surface_Qs_Cpm2, c.stored, 1e-12);
    }
    // Electrons only in undoped GaAs: no potential makes the surface neutral. The solve
    // goes on from the search's centre and reports the failure.
    SolveOptions o;
    o.ohmic_contact = true;
    o.include_holes = false;
    const auto out = solve({LayerSpec("GaAs", 20.0)}, o);
    EXPECT_TRUE(out.get_bool("neutral_bracket_failed"));
    EXPECT_EQ(out.get_double("phi0_V"), 0.0);
}

TEST(SolvePhysics, SchottkyDepletionWidthAndNeutrality) {
    // The depleted layer is roughly 0.3 um wide at 1e16 and 0.1 um at 1e17, so 2000 nm leaves a
    // neutral bulk behind it, from which the last node gives Ec - Ef.
    for (double ND_cm3 : {1e16, 1e17}) {
        SCOPED_TRACE(ND_cm3);
        const double Bn = 0.8;
        const auto out = solve({LayerSpec("GaAs", 2000.0, {.ND_cm3 = ND_cm3})}, schottky(Bn));
        ASSERT_TRUE(out.get_bool("converged"));
        const double dx = spacing_m(out);
        const double eps = 12.9 * eps0;
        const double ND = ND_cm3 * 1e6;
        const double bulk_Ec = out.get_array("Ec_eV").back();  // Ec - Ef in the bulk
        const double Vbi = Bn - bulk_Ec;
        // Depletion approximation with the majority-carrier tail correction kT/q.
        const double W = std::sqrt(2.0 * eps * (Vbi - kVT) / (q * ND));
        const double Q = sheet_charge(out, dx);
        // The summed charge divided by q ND is the width a fully depleted layer of that charge
        // would have, which makes it comparable with W without having to locate an edge.
        EXPECT_CLOSE(Q / (q * ND), W, 0.02);
        // Gauss: the space charge ends the surface field.
        const auto& phi = out.get_array("phi_V");
        EXPECT_CLOSE(eps * (phi[1] - phi[0]) / dx, Q, 2e-3);
    }
}

TEST(SolvePhysics, CvModeFreezesTheMinorityCarriersOnlyWhenAsked) {
    // n-GaAs inverted at the surface by a high barrier: with the minority carriers frozen
    // no hole stays anywhere; otherwise the inversion layer holds them in equilibrium.
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 300.0, {.ND_cm3 = 1e16})};
    auto o = schottky(1.3);
    // Both solves run in cv_mode with the same barrier, and only cv_high_frequency changes between
    // them, so the difference in holes is due to that flag.
    o.cv_mode = true;
    o.cv_high_frequency = false;
    const auto equilibrium = solve(layers, o);
    ASSERT_TRUE(equilibrium.get_bool("converged"));
    const double ni2 = equilibrium.get_array("ni_m3")[0] * equilibrium.get_array("ni_m3")[0];
    const double n0 = equilibrium.get_array("n_m3")[0];
    // In equilibrium the product of n and p equals ni squared, however strongly the surface is
    // inverted.
    EXPECT_CLOSE(equilibrium.get_array("p_m3")[0] * n0, ni2, 0.05) << "mass action";
    // The doping is 1e16 cm^-3, or 1e22 m^-3: more holes than donors at the surface means strong
    // inversion.
    EXPECT_GT(equilibrium.get_array("p_m3")[0], 1e22);

    o.cv_high_frequency = true;
    const auto frozen = solve(layers, o);
    ASSERT_TRUE(frozen.get_bool("converged"));
    // Frozen means exactly zero and not merely small, so the comparison has no tolerance.
    for (double p : frozen.get_array("p_m3")) ASSERT_EQ(p, 0.0);
}

TEST(SolvePhysics, SymmetricPnJunctionDepletionWidth) {
    const double N_cm3 = 1e17, N = N_cm3 * 1e6;
    SolveOptions o;
    o.ohmic_contact = true;
    const auto out = solve(
        {LayerSpec("GaAs", 600.0, {.NA_cm3 = N_cm3}), LayerSpec("GaAs", 600.0, {.ND_cm3 = N_cm3})},
        o);
    ASSERT_TRUE(out.get_bool("converged"));
    const auto& phi = out.get_array("phi_V");
    // The p side comes first and the n side last, so the built-in potential is the rear value
    // minus the front one and is positive.
    const double Vbi = phi.back() - phi.front();
    const double eps = 12.9 * eps0;
    const double dx = spacing_m(out);
    const auto& n = out.get_array("n_m3");
    const auto& p = out.get_array("p_m3");
    const auto& ND = out.get_array("ND_m3");
    const auto& NA = out.get_array("NA_m3");
    double Qpos = 0.0;
    // Only the positive charge is summed, which is the donor side of the junction; adding both
    // signs would cancel to nearly zero.
    for (std::size_t i = 1; i + 1 < phi.size(); ++i) {
        const double r = q * (p[i] - n[i] + ND[i] - NA[i]);
        if (r > 0.0) Qpos += r * dx;
    }
    // Each side is Qpos / (q N) wide, and equal doping makes the two sides alike, hence the factor
    // 2.
    const double W_sim = 2.0 * Qpos / (q * N);
    // The factor 2 / N is 1/NA + 1/ND for equal dopings. Each edge of the depletion layer has a
    // carrier tail, so kT/q is subtracted twice, against once for the Schottky contact. The width
    // comes to about 0.2 um, well within the 1200 nm stack.
    const double W_dep = std::sqrt(2.0 * eps * (Vbi - 2.0 * kVT) * (2.0 / N) / q);
    EXPECT_CLOSE(W_sim, W_dep, 0.03);
    EXPECT_GT(Vbi, 1.2);
}

TEST(SolveNewton, WarmStartAndNonConvergence) {
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 500.0, {.ND_cm3 = 1e17})};
    const auto cold = solve(layers, schottky(0.8, 0.5));
    ASSERT_TRUE(cold.get_bool("converged"));
    // Guards the comparison below: a cold start that was already this quick would tell nothing
    // about the warm one.
    EXPECT_GT(cold.get_int("iterations"), 3);
    auto warm = schottky(0.8, 0.5);
    warm.phi_init_V = cold.get_array("phi_V");
    const auto again = solve(layers, warm);
    EXPECT_TRUE(again.get_bool("converged"));
    EXPECT_LE(again.get_int("iterations"), 2);
    // The fixed ends of a warm start are overwritten by the boundary potentials.
    auto moved = cold.get_array("phi_V");
    // Only the two end values are disturbed, and by amounts far larger than the solution's
    // tolerance. With one iteration allowed, exact equality at the ends shows that they were set
    // from the boundary values and did not merely converge towards them.
    moved.front() += 0.3;
    moved.back() -= 0.2;
    warm.phi_init_V = moved;
    warm.max_iter = 1;
    const auto reset = solve(layers, warm);
    EXPECT_EQ(reset.get_array("phi_V").front(), cold.get_double("phi0_V"));
    EXPECT_EQ(reset.get_array("phi_V").back(), 0.0);

    // Running out of iterations is not an error: the result comes back with converged false, the
    // residual reached and arrays of full length. A caller therefore has to read the flag. The 500
    // nm at 0.5 nm make 1001 nodes.
    auto one = schottky(0.8, 0.5);
    one.max_iter = 1;
    const auto out = solve(layers, one);
    EXPECT_FALSE(out.get_bool("converged"));
    EXPECT_EQ(out.get_int("iterations"), 1);
    EXPECT_EQ(out.get_int("max_iter"), 1);
    EXPECT_GT(out.get_double("residual_max"), 1e-6);
    EXPECT_EQ(out.get_array("n_m3").size(), 1001u);
}

TEST(SolveErrors, Messages) {
    // The 10 nm layer has 11 nodes, so the arrays of 3 and 5 values below cannot match the mesh.
    const std::vector<LayerSpec> layers = {LayerSpec("GaAs", 10.0, {.ND_cm3 = 1e17})};
    const auto with = [](auto edit) {
        SolveOptions o;
        edit(o);
        return o;
    };
    const struct {
        const char* name;
        SolveOptions o;
        std::string message;
    } cases[] = {
        {"open rear with a sheet surface", with([](SolveOptions& o) {
             o.rear_neumann = true;
             o.use_surface_sheet_bc = true;
         }),
         "An open (zero-field) rear needs a Dirichlet-type surface; it cannot be combined with a "
         "sheet-charge (Neumann) surface."},
        {"external charge of the wrong length",
         with([](SolveOptions& o) { o.external_charge_Cpm3 = std::vector<double>(3, 0.0); }),
         "external_charge_Cpm3 must have shape (N,)."},
        {"no surface rule", with([](SolveOptions& o) { o.Delta_pin_eV = std::nullopt; }),
         "Delta_pin_eV is None, but boundary needs pinned-surface condition. Set the UI surface "
         "pinning value (surface_value), or use Schottky/Ohmic."},
        {"warm start of the wrong length",
         with([](SolveOptions& o) { o.phi_init_V = std::vector<double>(5, 0.0); }),
         "phi_init_V must have shape (N,)."},
        {"quasi-Fermi profile of the wrong length",
         with([](SolveOptions& o) { o.Fn_profile_eV = std::vector<double>(5, 0.0); }),
         "Fn_profile_eV must have shape (N,)."},
        {"no iteration allowed", with([](SolveOptions& o) { o.max_iter = 0; }),
         "max_iter must be at least 1, got 0"},
        {"mesh spacing", with([](SolveOptions& o) { o.dx_nm = 0.0; }), "dx_nm must be > 0"},
    };
    // Messages are compared in full, so a change of wording in the solver has to be repeated here.
    // An exception of another type is not caught and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            solve(layers, c.o);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The pinning message needs no other rule: a sheet surface solves without Delta_pin_eV.
    auto sheet = with([](SolveOptions& o) {
        o.Delta_pin_eV = std::nullopt;
        o.use_surface_sheet_bc = true;
    });
    EXPECT_NO_THROW(solve(layers, sheet));
}

// The order counts as well as the names, since the test compares this list with keys() directly. A
// new output key must be inserted at the position where the solver adds it, and the size expected
// further down changes too if that key is present by default.
const std::vector<std::string> kAllKeys = {"x_nm",
                                           "phi_V",
                                           "Ec_eV",
                                           "Ev_eV",
                                           "Ei_eV",
                                           "Ef_eV",
                                           "Fn_eV",
                                           "Fp_eV",
                                           "Fn_abs_eV",
                                           "Fp_abs_eV",
                                           "Ef_shift_eV",
                                           "Ef_abs_eV",
                                           "Ec_abs_eV",
                                           "Ev_abs_eV",
                                           "Ei_abs_eV",
                                           "Nc_m3",
                                           "Nv_m3",
                                           "me_m0",
                                           "valley_degeneracy",
                                           "n_m3",
                                           "p_m3",
                                           "ni_m3",
                                           "ND_m3",
                                           "NA_m3",
                                           "ND_ionized_m3",
                                           "NA_ionized_m3",
                                           "Eg_eV",
                                           "dEg_bgn_eV",
                                           "eps_r",
                                           "dec_eV",
                                           "iterations",
                                           "max_iter",
                                           "converged",
                                           "residual_max",
                                           "neutral_bracket_failed",
                                           "phi0_V",
                                           "phiL_V",
                                           "substrate_reservoir",
                                           "mu_n_cm2Vs",
                                           "mu_p_cm2Vs",
                                           "is_insulator",
                                           "external_charge_Cpm3"};

TEST(SolveOutput, KeysReferenceAndProfiles) {
    const std::vector<LayerSpec> layers = {LayerSpec("SiO2", 4.0),
                                           LayerSpec("GaAs", 96.0, {.ND_cm3 = 1e17})};
    {
        SCOPED_TRACE("every key, in order");
        // Each optional part is switched on so that its keys appear: the two quasi-Fermi profiles,
        // the external charge, the reservoir and partial ionisation. The arrays have 101 values
        // because 4 nm and 96 nm at 1 nm spacing make 101 nodes.
        auto o = schottky(0.8);
        o.Fn_profile_eV = std::vector<double>(101, -0.03);
        o.Fp_profile_eV = std::vector<double>(101, -0.03);
        o.external_charge_Cpm3 = std::vector<double>(101, 0.0);
        o.substrate_layer = LayerSpec("GaAs", 1.0, {.ND_cm3 = 1e17});
        o.fully_ionized = false;
        const auto out = solve(layers, o);
        EXPECT_EQ(out.keys(), kAllKeys);
        // Given profiles fix the energy scale themselves, so nothing is shifted and the plain and
        // absolute energies are the same arrays.
        EXPECT_EQ(out.get_double("Ef_shift_eV"), 0.0);
        EXPECT_EQ(out.get_array("Ec_eV"), out.get_array("Ec_abs_eV"));
        EXPECT_EQ(out.get_array("Fn_eV"), out.get_array("Fn_abs_eV"));
        const auto& res = out.get_map("substrate_reservoir");
        EXPECT_EQ(res.keys(),
                  (std::vector<std::string>{"material", "x", "Eg_eV", "dec_eV", "ND_m3", "NA_m3",
                                            "Nc_m3", "Nv_m3", "Ed_bind_eV", "Ea_bind_eV",
                                            "Ed_ref_cm3", "Ea_ref_cm3", "ioniz_c", "use_schenk"}));
        EXPECT_EQ(res.get_string("material"), "GaAs");
        // The reservoir layer has no composition; the key is still present and holds none.
        EXPECT_TRUE(res.at("x").is_none());
        // Densities leave the solver in m^-3: 1e17 cm^-3 is 1e23.
        EXPECT_EQ(res.get_double("ND_m3"), 1e23);
        EXPECT_EQ(out.get_array("is_insulator")[0], 1.0);
        EXPECT_EQ(out.get_array("is_insulator")[100], 0.0);
    }
    {
        SCOPED_TRACE("without profiles the bulk Fermi level is the zero of energy");
        const auto out = solve(layers, schottky(0.8));
        EXPECT_EQ(out.get_double("Ef_eV"), 0.0);
        const double Ef = out.get_double("Ef_abs_eV");
        EXPECT_EQ(out.get_double("Ef_shift_eV"), Ef);
        for (std::size_t i = 0; i < 101; i += 10)
            EXPECT_EQ(out.get_array("Ec_eV")[i], out.get_array("Ec_abs_eV")[i] - Ef);
        // These eight keys depend on options that are off here, which leaves 34 of the 42 in
        // kAllKeys.
        for (const char* k : {"Fn_eV", "Fp_eV", "Fn_abs_eV", "Fp_abs_eV", "ND_ionized_m3",
                              "NA_ionized_m3", "substrate_reservoir", "external_charge_Cpm3"})
            EXPECT_FALSE(out.contains(k)) << k;
        EXPECT_EQ(out.size(), 34u);
    }
    {
        SCOPED_TRACE("hole quasi-Fermi level held at the metal under bias");
        const std::vector<LayerSpec> on_metal = {LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17})};
        auto o = schottky(0.8);
        o.contact_voltage_V = 0.5;
        // Applies at a nonzero contact voltage and with a semiconductor at the surface; the cases
        // below show that an insulator there or zero bias adds no hole level.
        o.pin_hole_qfl_to_metal = true;
        const auto out = solve(on_metal, o);
        const double Ef = out.get_double("Ef_abs_eV");
        EXPECT_EQ(out.get_double("Ef_shift_eV"), Ef);
        // The metal's level lies 0.5 eV below the bulk Fermi level at 0.5 V, at every node. The
        // shifted copy is allowed rounding, as it comes from a further subtraction.
        for (double v : out.get_array("Fp_abs_eV")) EXPECT_EQ(v, Ef - 0.5);
        for (double v : out.get_array("Fp_eV")) EXPECT_CLOSE_ABS(v, -0.5, 1e-15);
        EXPECT_FALSE(out.contains("Fn_eV"));
        // Across an insulator no carrier reaches the metal: a MOS gate holds none.
        EXPECT_FALSE(solve(layers, o).contains("Fp_eV"));
        o.contact_voltage_V = 0.0;
        EXPECT_FALSE(solve(on_metal, o).contains("Fp_eV"));
    }
}

// Ionised fraction of a donor or acceptor level at the bulk Fermi level, by the statistics
// with the Mott blend, from the reservoir's parameters: the bulk's own, independent of the
// per-node arrays.
double bulk_ionised_fraction(const ValueMap& res, bool donor, double Ec_abs_eV, double Ef_eV,
                             double T) {
    const double VT = kB * T / q;
    const bool schenk = res.get_bool("use_schenk");
    // The Mott reference densities are in cm^-3, so the doping is converted back: 1e23 m^-3
    // becomes 1e17.
    const double N_cm3 = res.get_double(donor ? "ND_m3" : "NA_m3") * 1e-6;
    const double E_bind = res.get_double(donor ? "Ed_bind_eV" : "Ea_bind_eV");
    double f;
    if (donor) {
        // The donor level lies E_bind below Ec. The factor before the exponential is 2, or 0.5
        // when use_schenk is set; more of it means fewer ionised donors at the same Fermi level.
        f = 1.0 / (1.0 + (schenk ? 0.5 : 2.0) * std::exp((Ef_eV - (Ec_abs_eV - E_bind)) / VT));
    } else {
        const double Ev_abs_eV = Ec_abs_eV - res.get_double("Eg_eV");
        // The acceptor's factor of 4 is carried as a logarithm inside the exponent; use_schenk
        // flips its sign, which makes the factor 1/4.
        const double lg = std::log(4.0) * (schenk ? -1.0 : 1.0);
        f = 1.0 / (1.0 + std::exp((Ev_abs_eV + E_bind - Ef_eV) / VT + lg));
    }
    const double SW =
        mott_applicability(E_bind) *
        mott_full_ionisation_weight(N_cm3, res.get_double(donor ? "Ed_ref_cm3" : "Ea_ref_cm3"),
                                    res.get_double("ioniz_c"));
    // The weight moves the fraction towards full ionisation: f = 0.8 with SW = 0.5 gives 0.9, and
    // SW = 1 gives 1 whatever f is.
    return f + (1.0 - f) * SW;
}

TEST(SolveOutput, IonisedDopantsOfPartialIonisation) {
    const struct {
        const char* name;
        std::vector<LayerSpec> layers;  // the last one is also the reservoir
        double Bn_eV, T;
        bool donor;
        double max_bulk_fraction;  // the bulk is at most this far ionised
    } cases[] = {
        {"n-GaAs", {LayerSpec("GaAs", 600.0, {.ND_cm3 = 1e17})}, 0.8, 300.0, true, 0.96},
        {"n-Si at 150 K", {LayerSpec("Si", 600.0, {.ND_cm3 = 1e17})}, 0.8, 150.0, true, 0.8},
        {"p-Si", {LayerSpec("Si", 600.0, {.NA_cm3 = 1e17})}, 0.2, 300.0, false, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SolveOptions o = schottky(c.Bn_eV);
        o.T = c.T;
        o.fully_ionized = false;
        // Making the reservoir the same material and doping as the deepest layer keeps the rear
        // flat and neutral, which the checks at the last node rely on.
        o.substrate_layer = c.layers.back();
        // The object is kept because the charge is evaluated on it again below, with the stack and
        // options this solve left in it.
        Vurazez1DSolver solver;
        const auto out = solver.solve(factory_materials_path(), c.layers, o);
        ASSERT_TRUE(out.get_bool("converged"));
        const auto& x = out.get_array("x_nm");
        const auto& ND = out.get_array("ND_m3");
        const auto& NA = out.get_array("NA_m3");
        const auto& ND_ion = out.get_array("ND_ionized_m3");
        const auto& NA_ion = out.get_array("NA_ionized_m3");
        const auto& Ec = out.get_array("Ec_eV");
        const auto& Ev = out.get_array("Ev_eV");
        const std::size_t N = x.size();
        ASSERT_EQ(ND_ion.size(), N);
        ASSERT_EQ(NA_ion.size(), N);
        {
            // The densities of the charge at the final potential, not of a rejected trial.
            const auto& phi = out.get_array("phi_V");
            std::vector<double> rho(N), drho(N), n(N), p(N), ND_at(N), NA_at(N);
            // Recomputes the charge over all nodes at the returned potential. Exact equality is
            // required of the ionised densities: output taken from an earlier step of the
            // iteration would differ in the last digits at least.
            solver.rho_and_drho_range(0, N, phi.data(), rho.data(), drho.data(), n.data(), p.data(),
                                      ND_at.data(), NA_at.data());
            EXPECT_EQ(ND_ion, ND_at);
            EXPECT_EQ(NA_ion, NA_at);
        }
        // From here the majority dopant is selected by type, so one set of checks serves donors
        // and acceptors.
        const auto& doping = c.donor ? ND : NA;
        const auto& ionised = c.donor ? ND_ion : NA_ion;
        std::size_t depleted = 0;
        for (std::size_t i = 0; i < N; ++i) {
            // The majority band edge 0.5 eV from the Fermi level: all but 1e-6 are ionised.
            if ((c.donor ? Ec[i] : -Ev[i]) > 0.5) {
                EXPECT_CLOSE(ionised[i], doping[i], 1e-6) << i;
                ++depleted;
            }
            // Each stack is doped with one type only, so the other ionised density must be exactly
            // zero.
            EXPECT_EQ((c.donor ? NA_ion : ND_ion)[i], 0.0) << i;
        }
        // Without enough depleted nodes the comparison in the loop would pass without having
        // tested anything.
        EXPECT_GT(depleted, 20u);

        // The neutral rear: the ionised dopants balance the carriers there, and they are the
        // bulk's share at its Fermi level.
        const auto& n = out.get_array("n_m3");
        const auto& p = out.get_array("p_m3");
        const std::size_t L = N - 1;
        // Neutrality at the rear: net ionised doping equals electrons minus holes, for either
        // type.
        EXPECT_CLOSE(ND_ion[L] - NA_ion[L], n[L] - p[L], 1e-6);
        const double expected =
            bulk_ionised_fraction(out.get_map("substrate_reservoir"), c.donor,
                                  out.get_array("Ec_abs_eV")[L], out.get_double("Ef_abs_eV"), c.T);
        EXPECT_CLOSE(ionised[L] / doping[L], expected, 1e-9);
        // Shows that the ionisation is truly partial; a solve that ignored the option would give a
        // fraction of 1.
        EXPECT_LT(ionised[L] / doping[L], c.max_bulk_fraction);
    }
}

TEST(SolveOutput, ValleyDegeneracyReservoirAndRepeatability) {
    const testing::MaterialsFixtureFile fixture;
    const std::string path = fixture.path();
    const auto half = solve_stack_surface_bending(path, {LayerSpec("HalfValley", 20.0)}, {});
    const auto one = solve_stack_surface_bending(path, {LayerSpec("GaAs", 20.0)}, {});
    EXPECT_EQ(half.get_array("valley_degeneracy")[0], 0.5);
    // The degeneracy of 0.5 is reported as it stands, while the density of states must equal that
    // of GaAs at every node.
    EXPECT_EQ(half.get_array("Nc_m3"), one.get_array("Nc_m3"));
    // The bulk reference comes from the reservoir, whatever the deepest meshed layer is.
    SolveOptions o;
    o.substrate_layer = LayerSpec("GaAs", 1.0, {.NA_cm3 = 1e17});
    const auto p_bulk =
        solve_stack_surface_bending(path, {LayerSpec("GaAs", 50.0, {.ND_cm3 = 1e17})}, o);
    // The meshed layer is n-type and alone would put the Fermi level near the conduction band. A
    // level this low, close to the far side of the 1.424 eV gap, can come only from the p-type
    // reservoir.
    EXPECT_LT(p_bulk.get_double("Ef_abs_eV"), -1.2);
    // No state survives between entry calls; the method uses its own defaults.
    const auto again = solve_stack_surface_bending(path, {LayerSpec("GaAs", 20.0)}, {});
    // The same stack was solved before with another material's solve and a reservoir solve around
    // it, so equality to the last bit shows that neither left anything behind.
    EXPECT_EQ(again.keys(), one.keys());
    for (const char* k : {"phi_V", "n_m3", "p_m3", "Ec_eV", "Nc_m3"})
        EXPECT_EQ(again.get_array(k), one.get_array(k)) << k;
    EXPECT_EQ(again.get_double("Ef_abs_eV"), one.get_double("Ef_abs_eV"));
    Vurazez1DSolver solver;
    const auto direct = solver.solve(path, {LayerSpec("GaAs", 20.0)});
    // The two entry points have different iteration limits when no options are given: 3000 for the
    // method and 1000 for the free function. Moving a caller from one to the other therefore
    // changes when it gives up.
    EXPECT_EQ(direct.get_int("max_iter"), 3000);
    EXPECT_EQ(one.get_int("max_iter"), 1000);
}

}  // namespace
}  // namespace laminode
