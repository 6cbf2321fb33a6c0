// Whole sweeps through the solve entry against closed-form device physics: the depletion
// approximation of a Schottky diode, the oxide capacitance of a MOS stack, and the sheet
// resistance of a uniformly doped layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "analyses/transport_report.h"
#include "common/test_helpers.h"
#include "orchestration/solver_adapter.h"
#include "solver/physical_constants.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

CVRunner factory_runner(double dx_nm) {
    return CVRunner(run_vurazez, {.materials_path = kMaterials, .dx_nm = dx_nm});
}

CVSettings reverse_sweep(double v_start, double v_stop, double v_step, std::string contact) {
    CVSettings s;
    s.v_start = v_start;
    s.v_stop = v_stop;
    s.v_step = v_step;
    s.contact_type = std::move(contact);
    s.max_sweep_seconds = 0.0;
    return s;
}

// Least-squares line y = a + b x.
std::pair<double, double> fit_line(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {(sy - b * sx) / n, b};
}

TEST(CVPhysics, SchottkyMottSchottkyLineGivesDopingAndBuiltInPotential) {
    const double Nd_cm3 = 1e17, barrier_eV = 0.8, T = 300.0;
    SimulationInput sim(
        {LayerInput("GaAs", 600.0, {.Nd_cm3 = Nd_cm3})},
        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = barrier_eV}),
        SimulationOptions{.temperature_K = T});
    CVSettings s = reverse_sweep(0.0, -2.0, -0.1, "schottky_ohmic");
    s.schottky_barrier_height_eV = barrier_eV;
    const CVResult r = factory_runner(0.5).run(sim, s);
    ASSERT_TRUE(r.valid()) << r.abort_reason;
    ASSERT_EQ(r.attempted_points, 21);

    // 1/C^2 = 2 (Vbi - kT/q - V) / (q eps Nd) in the depletion approximation.
    std::vector<double> V, inv_C2;
    for (std::size_t i = 0; i < r.V.size(); ++i) {
        ASSERT_TRUE(std::isfinite(r.C_Fpcm2[i])) << (*r.flags)[i];
        V.push_back(r.V[i]);
        inv_C2.push_back(1.0 / (r.C_Fpcm2[i] * r.C_Fpcm2[i]));
    }
    const auto [a, b] = fit_line(V, inv_C2);
    const double eps_Fpcm = r.out0->get_array("eps_r")[10] * eps0 * 1e-2;
    const double Nd_fit = -2.0 / (q * eps_Fpcm * b);
    EXPECT_CLOSE(Nd_fit, Nd_cm3, 0.02);

    const double VT = kB * T / q;
    // The bulk Fermi level below the band edge, read from the solution's neutral rear.
    const double Ec_bulk_eV = r.out0->get_array("Ec_eV").back();
    const double Vbi = barrier_eV - Ec_bulk_eV;
    const double Vbi_fit = -a / b + VT;
    EXPECT_NEAR(Vbi_fit, Vbi, 0.05);
}

TEST(CVPhysics, MosCapacitanceApproachesTheOxideInAccumulationAndDipsInDepletion) {
    const double t_ox_nm = 10.0;
    SimulationInput sim({LayerInput("SiO2", t_ox_nm), LayerInput("Si", 400.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
    const CVResult r = factory_runner(0.5).run(sim, reverse_sweep(-3.0, 3.0, 0.2, "hf_mos_mis"));
    ASSERT_FALSE(r.aborted) << r.abort_reason;
    const double eps_ox = r.out0->get_array("eps_r")[0];
    const double C_ox = eps_ox * eps0 * 1e-2 / (t_ox_nm * 1e-7);

    // p-type bulk: negative gate bias accumulates holes at the interface.
    EXPECT_GT(r.C_Fpcm2.front(), 0.95 * C_ox);
    EXPECT_LE(r.C_Fpcm2.front(), 1.001 * C_ox);
    const auto min_it = std::min_element(r.C_Fpcm2.begin(), r.C_Fpcm2.end());
    EXPECT_LT(*min_it, 0.5 * C_ox);
    EXPECT_GT(r.V[static_cast<std::size_t>(min_it - r.C_Fpcm2.begin())], -1.0)
        << "the minimum lies in depletion or inversion, not in accumulation";
    for (double c : r.C_Fpcm2) EXPECT_LE(c, 1.001 * C_ox);
}

TEST(CVPhysics, SheetResistanceOfAUniformLayer) {
    const double Nd_cm3 = 1e17, t_nm = 200.0;
    SimulationInput sim({LayerInput("GaAs", t_nm, {.Nd_cm3 = Nd_cm3})},
                        BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}),
                        SimulationOptions{});
    const ValueMap out = run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
    const TransportResult tr = compute_transport(sim, out, kMaterials);
    ASSERT_EQ(tr.rows.size(), 1u);
    const double mu = tr.rows[0].mu_n_cm2Vs;
    EXPECT_GT(mu, 0.0);
    EXPECT_CLOSE(tr.Rs_total_ohm_per_sq, 1.0 / (q * Nd_cm3 * mu * t_nm * 1e-7), 0.02);
}

}  // namespace
}  // namespace laminode
