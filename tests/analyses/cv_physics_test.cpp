// Whole sweeps through the solve entry against closed-form device physics: the depletion
// approximation of Schottky diodes and pn junctions of either orientation through the results
// texts, and the sheet resistance of a uniformly doped layer. MOS sweeps have their own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analyses/cv_results_text.h"
#include "analyses/cv_sweeps.h"
#include "analyses/cv_wrapper.h"
#include "analyses/transport_report.h"
#include "common/arrays.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"
#include "model/materials_db.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

using testing::factory_runner;
using testing::kMaterials;
using testing::reverse_sweep;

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

// The four texts of the results window for a sweep of `sim`.
cv_results::CVResultsTexts texts_of(const CVResult& r, const CVSettings& s,
                                    const SimulationInput& sim) {
    return cv_results::build_cv_results_texts(r, s.to_dict(), r.out0 ? &*r.out0 : nullptr, &sim);
}

// The number that follows `label` in `text`, as the results window printed it.
double number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no '" << label << "' in:\n" << text;
        return kNaN;
    }
    return std::stod(text.substr(at + label.size()));
}

// Effective densities of states (cm^-3) and band gap (eV) of a material at T, from the
// parabolic bands of its database masses; heavy and light holes add up.
struct Bands {
    double Nc_cm3, Nv_cm3, Eg_eV;

    double ni2_cm6(double T) const { return Nc_cm3 * Nv_cm3 * std::exp(-Eg_eV * q / (kB * T)); }
};

Bands bands_of(const std::string& material, double T) {
    const MaterialLike& m = load_materials_database(kMaterials)->at(material);
    const auto N_cm3 = [T](double mass) {
        return 2.0 * std::pow(2.0 * std::numbers::pi * mass * m0 * kB * T / (h * h), 1.5) * 1e-6;
    };
    const double m_dos_h =
        std::pow(std::pow(m.get("mh"), 1.5) + std::pow(m.get("mlh"), 1.5), 2.0 / 3.0);
    return {N_cm3(m.get("me")) * m.get("val"), N_cm3(m_dos_h), m.get("Eg_eV")};
}

TEST(CVAnalysisPhysics, SchottkyOnNGaAsGivesItsDopingAndBuiltInPotential) {
    const testing::SchottkySweep sweep;
    ASSERT_TRUE(sweep.result.valid()) << sweep.result.abort_reason;
    const std::string text = texts_of(sweep.result, sweep.settings, sweep.sim).analysis;

    const double Nd_cm3 = sweep.Nd_cm3, T = sweep.sim.options.temperature_K;
    EXPECT_CLOSE(number_after(text, "Extracted doping concentration: "), Nd_cm3, 0.01) << text;
    // Depletion approximation: V_bi = Phi_B - (Ec - Ef) of the neutral bulk, Ec - Ef =
    // kT ln(Nc / Nd) in the Boltzmann limit.
    const double VT = kB * T / q;
    const double Vbi = sweep.barrier_eV - VT * std::log(bands_of("GaAs", T).Nc_cm3 / Nd_cm3);
    EXPECT_NEAR(number_after(text, "Built-in potential: "), Vbi, 0.020) << text;
    EXPECT_NE(text.find("+ 1·kT/q)"), std::string::npos) << text;
}

TEST(CVAnalysisPhysics, PartiallyIonisedDonorsStillGiveTheDoping) {
    // The depletion edge sweeps through donors that are all ionised on its depleted side, so
    // the slope gives the doping. A charge that counted the bulk's un-ionised donors as well
    // would give Nd (ND+ / Nd)^2: the least bulk shortfall keeps every case one it gets wrong.
    const struct {
        const char* material;
        double Nd_cm3, T, min_shortfall;
    } cases[] = {{"GaAs", 1e17, 300.0, 0.04}, {"Si", 1e17, 300.0, 0.03}, {"Si", 1e17, 150.0, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.material) + " " + format_g(c.Nd_cm3) + " at " + format_g(c.T));
        const testing::SchottkySweep sweep({.material = c.material,
                                            .Nd_cm3 = c.Nd_cm3,
                                            .temperature_K = c.T,
                                            .fully_ionized = false});
        ASSERT_TRUE(sweep.result.valid()) << sweep.result.abort_reason;
        const ValueMap& out0 = *sweep.result.out0;
        const double bulk_ionised_cm3 = out0.get_array("ND_ionized_m3").back() * 1e-6;
        EXPECT_LT(bulk_ionised_cm3, (1.0 - c.min_shortfall) * c.Nd_cm3);

        const std::string text = texts_of(sweep.result, sweep.settings, sweep.sim).analysis;
        EXPECT_CLOSE(number_after(text, "Extracted doping concentration: "), c.Nd_cm3, 0.01)
            << text;
        // The band bending at zero bias, with the bulk Fermi level of the partly ionised bulk.
        const double Vbi = sweep.barrier_eV - out0.get_array("Ec_eV").back();
        EXPECT_NEAR(number_after(text, "Built-in potential: "), Vbi, 0.020) << text;
    }
}

TEST(CVAnalysisPhysics, PTypeSchottkyDiodeGivesItsDopingAndBuiltInPotential) {
    // The mirror image of the n-type diode: reverse bias is positive on the metal, and 1/C²
    // rises with it.
    const double Na_cm3 = 1e17, barrier_eV = 0.8, T = 300.0;
    SimulationInput sim(
        {LayerInput("GaAs", 600.0, {.Na_cm3 = Na_cm3})},
        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = barrier_eV}),
        SimulationOptions{.temperature_K = T});
    CVSettings s = reverse_sweep(0.0, 2.0, 0.05, "schottky_ohmic");
    s.schottky_barrier_height_eV = barrier_eV;
    const CVResult r = factory_runner(0.5).run(sim, s);
    ASSERT_TRUE(r.valid()) << r.abort_reason;
    const std::string text = texts_of(r, s, sim).analysis;

    EXPECT_CLOSE(number_after(text, "Extracted doping concentration: "), Na_cm3, 0.01) << text;
    // The hole barrier is what is left of the gap; the bulk Fermi level lies kT ln(Nv / Na)
    // above the valence band.
    const Bands gaas = bands_of("GaAs", T);
    const double VT = kB * T / q;
    const double Vbi = (gaas.Eg_eV - barrier_eV) - VT * std::log(gaas.Nv_cm3 / Na_cm3);
    EXPECT_NEAR(number_after(text, "Built-in potential: "), Vbi, 0.020) << text;
    EXPECT_NE(text.find("+ 1·kT/q)"), std::string::npos) << text;
}

// An abrupt GaAs junction swept in reverse bias through ideal ohmic contacts.
struct JunctionCase {
    std::string name;
    double top_cm3, rear_cm3;  // net doping of the top and rear side, n-type positive
    double top_nm, rear_nm, dx_nm;
    std::string mode_words;  // how the text names the model
    double N_reported_cm3;   // what the slope stands for in that model
};

TEST(CVAnalysisPhysics, PnJunctionsGiveDopingBuiltInPotentialAndTotalWidth) {
    const double T = 300.0, VT = kB * T / q;
    const auto effective = [](double a, double b) { return a * b / (a + b); };
    const std::vector<JunctionCase> cases = {
        {"symmetric p on n", -1e17, 1e17, 400.0, 400.0, 0.5, "(symmetric pn junction)", 1e17},
        {"symmetric n on p", 1e17, -1e17, 400.0, 400.0, 0.5, "(symmetric pn junction)", 1e17},
        {"one-sided p+n", -1e17, 1e16, 300.0, 1500.0, 1.0, "(one-sided depletion)",
         effective(1e17, 1e16)},
        {"p 1e17 on n 4e16", -1e17, 4e16, 300.0, 1000.0, 0.5,
         "(pn junction, neither symmetric nor one-sided)", effective(1e17, 4e16)},
    };
    const Bands gaas = bands_of("GaAs", T);
    for (const JunctionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layer = [](double thickness_nm, double net_cm3) {
            return net_cm3 > 0 ? LayerInput("GaAs", thickness_nm, {.Nd_cm3 = net_cm3})
                               : LayerInput("GaAs", thickness_nm, {.Na_cm3 = -net_cm3});
        };
        SimulationInput sim({layer(c.top_nm, c.top_cm3), layer(c.rear_nm, c.rear_cm3)},
                            BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
        // Reverse bias makes the top side more negative when it is p-type.
        const double V_stop = c.top_cm3 < 0 ? -2.0 : 2.0;
        const CVSettings s = reverse_sweep(0.0, V_stop, 0.05, "ideal_ohmic_ohmic");
        const CVResult r = factory_runner(c.dx_nm).run(sim, s);
        ASSERT_TRUE(r.valid()) << r.abort_reason;
        const cv_results::CVResultsTexts texts = texts_of(r, s, sim);
        const std::string& text = texts.analysis;
        EXPECT_NE(text.find(c.mode_words), std::string::npos) << text;

        EXPECT_CLOSE(number_after(text, "Extracted doping concentration: "), c.N_reported_cm3, 0.01)
            << text;
        // Both sides have majority-carrier tails, whatever the doping ratio: 2 kT/q.
        const double Na = std::fabs(std::min(c.top_cm3, c.rear_cm3));
        const double Nd = std::max(c.top_cm3, c.rear_cm3);
        const double Vbi = VT * std::log(Na * Nd / gaas.ni2_cm6(T));
        EXPECT_NEAR(number_after(text, "Built-in potential: "), Vbi, 0.020) << text;
        EXPECT_NE(text.find("+ 2·kT/q)"), std::string::npos) << text;

        // The parallel-plate width is the whole depleted region on both sides.
        const double eps_Fpcm = 12.9 * eps0 * 1e-2;
        const double W_nm =
            std::sqrt(2.0 * eps_Fpcm * (Vbi + 2.0 - 2.0 * VT) * (Na + Nd) / (q * Na * Nd)) * 1e7;
        const std::string at_reverse =
            "Estimated depletion width (@ " + format_f(V_stop, 2) + " V) ≈ ";
        EXPECT_CLOSE(number_after(texts.depletion, at_reverse), W_nm, 0.01) << texts.depletion;
    }
}

TEST(CVAnalysisPhysics, IsotypeStackUnderOhmicContactsCountsOneTail) {
    // An n/n+ stack has no pn junction, so its text neither adds 2·kT/q nor speaks of the two
    // sides of one.
    SimulationInput sim(
        {LayerInput("GaAs", 500.0, {.Nd_cm3 = 1e16}), LayerInput("GaAs", 300.0, {.Nd_cm3 = 1e18})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
    const CVSettings s = reverse_sweep(0.0, -2.0, -0.1, "ideal_ohmic_ohmic");
    const CVResult r = factory_runner(1.0).run(sim, s);
    ASSERT_TRUE(r.out0);
    const std::string text = texts_of(r, s, sim).analysis;
    EXPECT_NE(text.find("Junction model: no clear symmetric pn junction found"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  - The built-in potential is the intercept plus kT/q.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("2·kT/q"), std::string::npos) << text;
    EXPECT_EQ(text.find("both sides"), std::string::npos) << text;
}

// An undoped Al0.3Ga0.7N barrier of 10 nm on GaN: the polarisation charge at the interface,
// 0.0229 C/m^2 by hand from the materials file, holds a 2DEG under the gate. The gate then
// sees the barrier's capacitance, nearly eps_b/d, until the 2DEG is emptied at
// V_th = phi_B - dEc - sigma d / eps_b (Ambacher et al., J. Appl. Phys. 87, 334 (2000)).
TEST(CVPhysics, HemtPinchesOffAtThePolarisationThreshold) {
    const double barrier_eV = 1.0, d_nm = 10.0, x = 0.3, sigma_Cpm2 = 0.0229022;
    const double eps_b = 8.9 - 0.4 * x, dEc_eV = 1.218 * x + 0.7 * x * x;
    const double C_barrier_Fpcm2 = eps_b * eps0 / (d_nm * 1e-9) * 1e-4;
    const double V_th = barrier_eV - dEc_eV - sigma_Cpm2 * d_nm * 1e-9 / (eps_b * eps0);
    EXPECT_NEAR(V_th, -2.37, 0.01);
    const auto sweep = [&](bool polarization) {
        SimulationInput sim(
            {LayerInput("AlGaN", d_nm, {.alloy_fraction = x}),
             LayerInput("GaN", 500.0, {.Nd_cm3 = 1e16})},
            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = barrier_eV}),
            SimulationOptions{.polarization = polarization});
        // Beyond about -3.1 V the barrier's valence band reaches the gate's Fermi level.
        CVSettings s = reverse_sweep(0.0, -3.0, -0.1, "schottky_ohmic");
        s.schottky_barrier_height_eV = barrier_eV;
        return factory_runner(0.5).run(sim, s);
    };
    const CVResult r = sweep(true);
    ASSERT_TRUE(r.valid()) << r.abort_reason;
    // Points run from -3 V up to 0 V.
    ASSERT_EQ(r.V.size(), 31u);
    const double C0 = r.C_Fpcm2.back();
    EXPECT_GT(C0, 0.85 * C_barrier_Fpcm2);
    EXPECT_LT(C0, C_barrier_Fpcm2);
    // The bias where C falls to half its plateau.
    double V_half = kNaN;
    for (std::size_t i = r.V.size() - 1; i > 0; --i) {
        if (r.C_Fpcm2[i - 1] < 0.5 * C0 && r.C_Fpcm2[i] >= 0.5 * C0) {
            const double f = (0.5 * C0 - r.C_Fpcm2[i - 1]) / (r.C_Fpcm2[i] - r.C_Fpcm2[i - 1]);
            V_half = r.V[i - 1] + f * (r.V[i] - r.V[i - 1]);
            break;
        }
    }
    EXPECT_NEAR(V_half, V_th, 0.15);

    // Without it the barrier holds no electrons: the gate sees only the depleted buffer.
    const CVResult off = sweep(false);
    ASSERT_TRUE(off.valid()) << off.abort_reason;
    EXPECT_LT(off.C_Fpcm2.back(), 0.2 * C_barrier_Fpcm2);
}

TEST(CVPhysics, SheetResistanceOfAUniformLayer) {
    const double Nd_cm3 = 1e17, t_nm = 200.0;
    SimulationInput sim({LayerInput("GaAs", t_nm, {.Nd_cm3 = Nd_cm3})},
                        BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}),
                        SimulationOptions{});
    const ValueMap out = run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
    const TransportResult tr = compute_transport(sim, out, *load_materials_database(kMaterials));
    ASSERT_EQ(tr.rows.size(), 1u);
    const double mu = tr.rows[0].mu_n_cm2Vs;
    EXPECT_GT(mu, 0.0);
    EXPECT_CLOSE(tr.Rs_total_ohm_per_sq, 1.0 / (q * Nd_cm3 * mu * t_nm * 1e-7), 0.02);
}

}  // namespace
}  // namespace laminode
