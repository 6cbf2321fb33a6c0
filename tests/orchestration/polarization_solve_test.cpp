// The bound polarisation charge of nitride stacks through the solve entry: the AlGaN/GaN
// 2DEG against its closed form, Gauss's law across the stack in every boundary kind, the
// switch, and stacks without wurtzite layers left as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "common/physical_constants.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_adapter.h"
#include "orchestration_stacks.h"

namespace laminode {
namespace {

const std::string kMaterials = testing::factory_materials();

// Hand values from the factory file's parameters (see the solver's polarisation test).
constexpr double kSigmaAlGaN30_Cpm2 = 0.0229022;  // Al0.3Ga0.7N on relaxed GaN
constexpr double kBarrier_nm = 25.0;
constexpr double kGateBarrier_eV = 1.0;

// Undoped Al0.3Ga0.7N under a Schottky gate on an unintentionally doped GaN buffer.
SimulationInput hemt(bool polarization = true) {
    SimulationInput sim(
        {LayerInput("AlGaN", kBarrier_nm, {.alloy_fraction = 0.3}),
         LayerInput("GaN", 1000.0, {.Nd_cm3 = 1e16})},
        BoundaryConditions(BoundaryType::SCHOTTKY,
                           {.barrier_height_eV = kGateBarrier_eV, .contact_voltage_V = 0.0}),
        SimulationOptions{});
    sim.options.polarization = polarization;
    return sim;
}

ValueMap solve(SimulationInput sim, double dx_nm = 0.5, const std::string& mats = kMaterials) {
    return run_vurazez(sim, {.materials_path = mats, .dx_nm = dx_nm});
}

// Electrons per m^2 on the nodes between two depths (nm), each node holding its cell as the
// solver's balance counts it: the interface node's cell holds the sheet's electrons.
double electrons_m2(const ValueMap& out, double from_nm, double to_nm) {
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& n = out.get_array("n_m3");
    const double dx_m = (x[1] - x[0]) * 1e-9;
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] >= from_nm - 1e-9 && x[i] <= to_nm + 1e-9) sum += n[i] * dx_m;
    return sum;
}

// The first key whose value differs between two outputs, "" when they are equal bit for
// bit (a NaN equals itself here).
std::string first_difference(const ValueMap& a, const ValueMap& b) {
    if (a.keys() != b.keys()) return "the keys";
    for (const auto& [key, value] : a) {
        const Value& other = b.at(key);
        const bool same =
            value.is_array() && other.is_array()
                ? value.as_array().size() == other.as_array().size() &&
                      std::memcmp(value.as_array().data(), other.as_array().data(),
                                  value.as_array().size() * sizeof(double)) == 0
                : value == other;
        if (!same) return key;
    }
    return "";
}

std::size_t node_at(const ValueMap& out, double depth_nm) {
    const DoubleArray& x = out.get_array("x_nm");
    std::size_t i = 0;
    while (i + 1 < x.size() && x[i] < depth_nm - 1e-9) ++i;
    return i;
}

// n_s = sigma/q - eps_b/(q^2 d) (q phi_B + E_F - dEc), with E_F above the well's band edge
// from the triangular-well ground state and the 2-D density of states,
// E_F = E0 + pi hbar^2 n_s / m*, E0 = (9 pi hbar q^2 n_s / (8 eps0 eps_GaN sqrt(8 m*)))^(2/3),
// iterated to self-consistency (Ambacher et al., J. Appl. Phys. 85, 3222 (1999)).
double closed_form_sheet_m2() {
    const double x = 0.3;
    const double eps_b = 8.9 - 0.4 * x, eps_w = 8.9;  // the file's er curve
    const double dEc_eV = 1.218 * x + 0.7 * x * x;    // its dec curve, from GaN
    const double m = 0.2 * m0;                        // GaN electron mass
    const double d = kBarrier_nm * 1e-9;
    const double hbar = h / (2.0 * std::numbers::pi);
    double ns = kSigmaAlGaN30_Cpm2 / q;
    for (int it = 0; it < 200; ++it) {
        const double E0_J = std::pow(
            9.0 * std::numbers::pi * hbar * q * q * ns / (8.0 * eps0 * eps_w * std::sqrt(8.0 * m)),
            2.0 / 3.0);
        const double EF_eV = (E0_J + std::numbers::pi * hbar * hbar * ns / m) / q;
        const double next =
            kSigmaAlGaN30_Cpm2 / q - eps_b * eps0 / (q * d) * (kGateBarrier_eV + EF_eV - dEc_eV);
        ns = 0.5 * (ns + next);
    }
    return ns;
}

TEST(PolarizationSolve, TwoDegOfAlGaNOnGaNMatchesItsClosedForm) {
    const double ns_closed = closed_form_sheet_m2();
    // About 1.2e13 cm^-2: the gate takes a tenth of the polarisation charge's electrons.
    EXPECT_NEAR(ns_closed / 1e4, 1.23e13, 0.02e13);

    const ValueMap classical = solve(hemt());
    ASSERT_TRUE(classical.get("converged").truthy());
    EXPECT_CLOSE(electrons_m2(classical, kBarrier_nm, kBarrier_nm + 100.0), ns_closed, 0.10);

    SimulationInput quantum = hemt();
    quantum.options.enable_schrodinger = true;
    quantum.options.quantum_self_consistent = true;
    quantum.options.schrodinger_start_nm = 15.0;
    quantum.options.schrodinger_stop_nm = 60.0;
    quantum.options.schrodinger_mesh_nm = 0.1;
    const ValueMap fed = solve(quantum);
    ASSERT_TRUE(fed.get("converged").truthy());
    ASSERT_TRUE(fed.get_map("quantum_feedback").get("converged").truthy());
    const auto region = fed.at("schrodinger").record_as<SchrodingerRegionResult>();
    ASSERT_TRUE(region->n_sheet_m2());
    EXPECT_CLOSE(*region->n_sheet_m2(), ns_closed, 0.10);

    // The band diagram: the gate barrier over the AlGaN, then a triangular well below the
    // Fermi level (0 eV) at the interface, its edge rising into the GaN.
    for (const ValueMap* out : {&classical, &fed}) {
        const DoubleArray& Ec = out->get_array("Ec_eV");
        const std::size_t k = node_at(*out, kBarrier_nm);
        EXPECT_NEAR(Ec[0], kGateBarrier_eV, 1e-9);
        EXPECT_GT(Ec[k - 1], 0.0);
        EXPECT_LT(Ec[k], -0.2);
        for (std::size_t i = k + 1; i < node_at(*out, kBarrier_nm + 20.0); ++i)
            EXPECT_GE(Ec[i], Ec[i - 1]);
        EXPECT_GT(Ec[node_at(*out, kBarrier_nm + 20.0)], Ec[k] + 0.2);
    }

    // Without the polarisation charge the undoped barrier forms no 2DEG at all.
    EXPECT_LT(electrons_m2(solve(hemt(false)), kBarrier_nm, kBarrier_nm + 100.0), 1e11 * 1e4);
}

// Gauss's law over the stack: the change of the displacement field from the first to the
// last mesh interval is the free charge between them plus the interior bound sheets. A
// boundary kind whose solve left the sheets out misses by about sigma.
TEST(PolarizationSolve, EveryBoundaryKindHoldsTheInterfaceSheet) {
    const auto stack = [](BoundaryConditions bc, SimulationInputFields fields = {}) {
        return SimulationInput(
            {LayerInput("AlGaN", kBarrier_nm, {.alloy_fraction = 0.3, .Nd_cm3 = 1e17}),
             LayerInput("GaN", 300.0, {.Nd_cm3 = 1e17})},
            std::move(bc), SimulationOptions{.fully_ionized = true}, std::move(fields));
    };
    const double ns_surface_cm2 = 1e12;
    struct Case {
        const char* name;
        SimulationInput sim;
        std::optional<double> surface_D_Cpm2;  // the sheet surface's own balance
    };
    SimulationInputFields open_rear;
    open_rear.substrate = SubstrateInput("", {.rear_open = true});
    const Case cases[] = {
        {"schottky",
         stack(BoundaryConditions(BoundaryType::SCHOTTKY,
                                  {.barrier_height_eV = 1.0, .contact_voltage_V = -1.0})),
         std::nullopt},
        {"ohmic", stack(BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0})),
         std::nullopt},
        {"pinned", stack(BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = 0.5})),
         std::nullopt},
        {"surface charge",
         stack(BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = ns_surface_cm2})),
         -q * ns_surface_cm2 * 1e4},
        {"contact bias",
         stack(BoundaryConditions(BoundaryType::OHMIC),
               {.top_contact_V = 0.0, .bottom_contact_V = 0.0}),
         std::nullopt},
        {"open rear",
         stack(BoundaryConditions(BoundaryType::SCHOTTKY,
                                  {.barrier_height_eV = 1.0, .contact_voltage_V = 0.0}),
               open_rear),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueMap out = solve(c.sim);
        ASSERT_TRUE(out.get("converged").truthy());
        const DoubleArray& x = out.get_array("x_nm");
        const DoubleArray& phi = out.get_array("phi_V");
        const DoubleArray& eps_r = out.get_array("eps_r");
        const DoubleArray& n = out.get_array("n_m3");
        const DoubleArray& p = out.get_array("p_m3");
        const DoubleArray& nd = out.get_array("ND_m3");
        const DoubleArray& na = out.get_array("NA_m3");
        const std::size_t N = x.size();
        const double dx = (x[1] - x[0]) * 1e-9;
        // Displacement along the depth on the face behind node k.
        const auto D = [&](std::size_t k) {
            const double e = 2.0 * eps_r[k] * eps_r[k + 1] / (eps_r[k] + eps_r[k + 1]) * eps0;
            return -e * (phi[k + 1] - phi[k]) / dx;
        };
        double free = 0.0;
        for (std::size_t i = 1; i + 1 < N; ++i) free += q * (p[i] - n[i] + nd[i] - na[i]) * dx;
        double sheets = 0.0, surface_sheet = 0.0;
        for (const ValueMap& s : out.get("polarization_sheets").as_maps()) {
            if (s.get_string("kind") == "interface") sheets += s.get_double("sigma_Cpm2");
            if (s.get_string("kind") == "surface") surface_sheet = s.get_double("sigma_Cpm2");
        }
        EXPECT_CLOSE(sheets, kSigmaAlGaN30_Cpm2, 1e-5);
        EXPECT_NEAR(D(N - 2) - D(0), free + sheets, 1e-4 * kSigmaAlGaN30_Cpm2);
        if (c.surface_D_Cpm2) {
            EXPECT_NEAR(D(0), *c.surface_D_Cpm2 + surface_sheet, 1e-4 * kSigmaAlGaN30_Cpm2);
        }
    }
}

// The factory file with every nitride's polarisation and piezoelectric constants removed:
// what a solve of these stacks gave before the polarisation charge existed.
class NonPolarNitrides {
  public:
    NonPolarNitrides() {
        std::ifstream in(kMaterials);
        Json data = Json::parse(in);
        for (Json& m : data["materials"]) {
            if (m.value("family", "") != "GaN") continue;
            Json& params = m.contains("params") ? m["params"] : m["curves"];
            params["pol"] = m.contains("params")
                                ? Json(0.0)
                                : Json::parse(R"([{"x": [0, 1], "coeffs": [0, 0, 0]}])");
            for (const char* key : {"lattice_a_nm", "e31_Cpm2", "e33_Cpm2", "C13_GPa", "C33_GPa"})
                params.erase(key);
        }
        std::ofstream(path()) << dump_json(data);
    }
    std::string path() const { return (dir_.path() / "materials.json").string(); }

  private:
    TempDir dir_;
};

TEST(PolarizationSolve, TurnedOffANitrideStackSolvesAsWithoutPolarisation) {
    const NonPolarNitrides before;
    SimulationInput contact_bias(
        {LayerInput("AlGaN", kBarrier_nm, {.alloy_fraction = 0.3, .Nd_cm3 = 1e17}),
         LayerInput("GaN", 300.0, {.Nd_cm3 = 1e17})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
        {.top_contact_V = 0.0, .bottom_contact_V = 0.0});
    for (const SimulationInput& stack : {hemt(), contact_bias}) {
        SCOPED_TRACE(stack.top_contact_V ? "contact bias" : "schottky gate");
        SimulationInput on = stack, off = stack;
        on.options.polarization = true;
        off.options.polarization = false;
        const ValueMap off_out = solve(off);
        EXPECT_FALSE(off_out.contains("polarization_sheets"));
        EXPECT_FALSE(off_out.contains("polarization_warnings"));
        EXPECT_EQ(first_difference(off_out, solve(on, 0.5, before.path())), "");
        EXPECT_NE(off_out.get_array("phi_V"), solve(on).get_array("phi_V"));
    }
}

TEST(PolarizationSolve, StacksWithoutWurtziteLayersAreUntouchedByTheSwitch) {
    const std::vector<SimulationInput> stacks = {
        testing::schottky_diode(), testing::pn_junction_contact_bias(), testing::mos_stack()};
    for (const SimulationInput& stack : stacks) {
        SimulationInput on = stack, off = stack;
        on.options.polarization = true;
        off.options.polarization = false;
        const ValueMap out = solve(on);
        EXPECT_FALSE(out.contains("polarization_sheets"));
        EXPECT_EQ(first_difference(out, solve(off)), "");
    }
}

}  // namespace
}  // namespace laminode
