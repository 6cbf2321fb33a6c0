// Whole MOS/MIS sweeps of the delivered MOS capacitor (10 nm SiO2 on p-Si 1e17 cm⁻³, gate
// barrier 3.2 eV) against the textbook MOS capacitor: the oxide capacitance in accumulation,
// the flat-band voltage of the work-function difference, the threshold, the high-frequency
// minimum of the maximum depletion width, the quasi-static return in inversion and the
// deep-depletion fall; the gate charge of each point against the single solve at that bias;
// and the inputs a MOS sweep refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analyses/cv_results_text.h"
#include "analyses/cv_sweeps.h"
#include "analyses/cv_wrapper.h"
#include "app/structure_io.h"
#include "app/structure_run.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"
#include "model/materials_db.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

using testing::factory_runner;
using testing::kMaterials;

const std::string kExample =
    std::string(LAMINODE_SOURCE_DIR) + "/data/structures/cv_devices/mos_capacitor.pjson";

// The delivered example as Run builds it, and its C-V settings.
struct DeliveredMos {
    SimulationInput sim;
    CVSettings settings;
    double dx_nm;
};

DeliveredMos delivered_mos() {
    DocumentRun run = build_document_run(load_structure(kExample), {.materials_path = kMaterials});
    if (!run.input) throw ValueError("the delivered MOS capacitor does not build");
    run.cv_settings.max_sweep_seconds = 0.0;  // a slow machine must not cut a sweep short
    return {*run.input, run.cv_settings, run.choices.dx_nm};
}

// The closed forms of the ideal MOS capacitor for the example's materials.
struct Textbook {
    double C_ox;        // F/cm²
    double V_FB;        // V: the work-function difference
    double phi_F;       // V: kT/q ln(N_A/n_i)
    double V_T;         // V: V_FB + 2 phi_F + sqrt(4 eps_s q N_A phi_F) / C_ox
    double C_FB;        // F/cm²: C_ox in series with eps_s / L_D
    double C_min;       // F/cm²: C_ox in series with eps_s / W_max
    double eps_s_Fpcm;  // F/cm
};

Textbook textbook(const DeliveredMos& mos) {
    const auto db = load_materials_database(kMaterials);
    const MaterialLike& oxide = db->at("SiO2");
    const MaterialLike& si = db->at("Si");
    const double T = mos.sim.options.temperature_K, VT = kB * T / q;
    const double t_ox_cm = mos.sim.layers.at(0).thickness_nm * 1e-7;
    const double N_A = mos.sim.layers.at(1).Na_cm3;
    const double barrier_eV = mos.settings.schottky_barrier_height_eV;
    // Effective densities of states from the database masses; heavy and light holes add.
    const auto dos_cm3 = [T](double mass) {
        return 2.0 * std::pow(2.0 * std::numbers::pi * mass * m0 * kB * T / (h * h), 1.5) * 1e-6;
    };
    const double Nc = dos_cm3(si.get("me")) * si.get("val");
    const double m_h =
        std::pow(std::pow(si.get("mh"), 1.5) + std::pow(si.get("mlh"), 1.5), 2.0 / 3.0);
    const double Nv = dos_cm3(m_h);
    const double Eg = si.get("Eg_eV");
    const double n_i = std::sqrt(Nc * Nv) * std::exp(-Eg / (2.0 * VT));

    Textbook t{};
    t.eps_s_Fpcm = si.get("eps_r") * eps0_Fpcm;
    t.C_ox = oxide.get("eps_r") * eps0_Fpcm / t_ox_cm;
    // The gate's Fermi level sits the barrier below the oxide's conduction band; the bulk's
    // lies kT ln(Nv / N_A) above the valence band. Both on the materials' common scale.
    const double E_F_gate = oxide.get("dec_eV") - barrier_eV;
    const double E_F_bulk = si.get("dec_eV") - Eg + VT * std::log(Nv / N_A);
    t.V_FB = E_F_bulk - E_F_gate;
    t.phi_F = VT * std::log(N_A / n_i);
    t.V_T = t.V_FB + 2.0 * t.phi_F + std::sqrt(4.0 * t.eps_s_Fpcm * q * N_A * t.phi_F) / t.C_ox;
    const auto series = [](double a, double b) { return 1.0 / (1.0 / a + 1.0 / b); };
    const double L_D = std::sqrt(t.eps_s_Fpcm * VT / (q * N_A));
    t.C_FB = series(t.C_ox, t.eps_s_Fpcm / L_D);
    const double W_max = std::sqrt(4.0 * t.eps_s_Fpcm * t.phi_F / (q * N_A));
    t.C_min = series(t.C_ox, t.eps_s_Fpcm / W_max);
    return t;
}

CVResult sweep(const DeliveredMos& mos, const char* kind, double v_start, double v_stop,
               double v_step, bool keep_profiles = false) {
    CVSettings s = mos.settings;
    s.mos_curve_kind = kind;
    s.v_start = v_start;
    s.v_stop = v_stop;
    s.v_step = v_step;
    s.cv_only = !keep_profiles;
    return factory_runner(mos.dx_nm).run(mos.sim, s);
}

// The bias at which `y` first reaches `level` along the points, linearly between two.
double crossing(const std::vector<double>& V, const std::vector<double>& y, double level) {
    for (std::size_t i = 0; i + 1 < V.size(); ++i) {
        if ((y[i] - level) * (y[i + 1] - level) <= 0.0 && y[i] != y[i + 1]) {
            return V[i] + (V[i + 1] - V[i]) * (level - y[i]) / (y[i + 1] - y[i]);
        }
    }
    ADD_FAILURE() << "the curve never reaches " << level;
    return kNaN;
}

// The value of `y` at bias `v`, linearly between the points.
double at_bias(const std::vector<double>& V, const std::vector<double>& y, double v) {
    return interp(std::vector<double>{v}, V, y).front();
}

TEST(MosCapacitor, HighFrequencyCurveOfTheDeliveredExampleAgainstTheTextbook) {
    const DeliveredMos mos = delivered_mos();
    ASSERT_EQ(mos.settings.contact_type, "hf_mos_mis");
    const Textbook t = textbook(mos);
    // The example's own sweep, extended into accumulation; profiles kept for the surface.
    const CVResult r = sweep(mos, "high_frequency", -3.0, 1.0, 0.05, true);
    ASSERT_TRUE(r.valid()) << r.abort_reason;
    ASSERT_EQ(r.attempted_points, 81);
    for (std::size_t i = 0; i < r.V.size(); ++i) {
        ASSERT_TRUE(std::isfinite(r.C_Fpcm2[i])) << r.V[i] << " V: " << (*r.flags)[i];
        EXPECT_LE(r.C_Fpcm2[i], 1.001 * t.C_ox) << r.V[i] << " V";
    }

    // Accumulation: the oxide alone, 2 V below flat band.
    EXPECT_CLOSE(r.C_Fpcm2.front(), t.C_ox, 0.02);
    // Flat band: where the curve passes the flat-band capacitance.
    EXPECT_NEAR(crossing(r.V, r.C_Fpcm2, t.C_FB), t.V_FB, 0.020);
    // Threshold: where the surface band bending reaches 2 phi_F.
    std::vector<double> V, bending_V;
    for (const auto& [index, out] : *r.outs_kept) {
        const DoubleArray& ins = out.get_array("is_insulator");
        const DoubleArray& phi = out.get_array("phi_V");
        const auto semi =
            static_cast<std::size_t>(std::find(ins.begin(), ins.end(), 0.0) - ins.begin());
        V.push_back(r.V[static_cast<std::size_t>(index)]);
        bending_V.push_back(phi.at(semi) - phi.back());
    }
    EXPECT_NEAR(crossing(V, bending_V, 2.0 * t.phi_F), t.V_T, 0.050);
    // Past threshold the curve settles on the maximum-depletion minimum.
    const double C_min = *std::min_element(r.C_Fpcm2.begin(), r.C_Fpcm2.end());
    EXPECT_CLOSE(C_min, t.C_min, 0.03);
    EXPECT_GT(r.C_Fpcm2.back(), 0.98 * at_bias(r.V, r.C_Fpcm2, t.V_T + 0.3));
}

TEST(MosCapacitor, QuasiStaticReturnsAndDeepDepletionKeepsFalling) {
    const DeliveredMos mos = delivered_mos();
    const Textbook t = textbook(mos);
    const CVResult qs = sweep(mos, "quasi_static", -2.0, t.V_T + 2.2, 0.05);
    ASSERT_TRUE(qs.valid()) << qs.abort_reason;
    // The inversion charge follows the sweep: back to the oxide in strong inversion.
    EXPECT_GT(at_bias(qs.V, qs.C_Fpcm2, t.V_T + 2.0), 0.8 * t.C_ox);
    const double qs_min = *std::min_element(qs.C_Fpcm2.begin(), qs.C_Fpcm2.end());
    EXPECT_LT(qs_min, 0.5 * t.C_ox);

    // Without an inversion layer the depletion widens on: below the high-frequency minimum
    // and still falling at 2 V past threshold.
    const CVResult dd = sweep(mos, "deep_depletion", -2.0, t.V_T + 2.0, 0.05);
    ASSERT_TRUE(dd.valid()) << dd.abort_reason;
    EXPECT_LT(dd.C_Fpcm2.back(), 0.8 * t.C_min);
    EXPECT_LT(dd.C_Fpcm2.back(), 0.97 * at_bias(dd.V, dd.C_Fpcm2, t.V_T + 1.5));
    EXPECT_EQ(*std::max_element(dd.Ns_total_cmpcm2->begin(), dd.Ns_total_cmpcm2->end()), 0.0);
}

TEST(MosCapacitor, EachPointHoldsTheGateChargeOfTheSingleSolveAtItsBias) {
    const DeliveredMos mos = delivered_mos();
    const CVResult r = sweep(mos, "high_frequency", -2.0, 2.0, 0.5);
    ASSERT_TRUE(r.valid()) << r.abort_reason;
    const CVRunner runner = factory_runner(mos.dx_nm);
    for (std::size_t i = 0; i < r.V.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << r.V[i] << " V");
        SimulationInput single = mos.sim;
        single.boundary.contact_voltage_V = r.V[i];
        const ValueMap out =
            run_vurazez(single, {.materials_path = kMaterials, .dx_nm = mos.dx_nm});
        ASSERT_TRUE(out.get_bool("converged"));
        const double Q = runner._extract_point(out, r.V[i], mos.settings).Qtop_Cpcm2;
        EXPECT_CLOSE(r.Qtop_Cpcm2[i], Q, 1e-6);
    }
}

TEST(MosCapacitor, ResultsTextsNameTheCurveKind) {
    const DeliveredMos mos = delivered_mos();
    for (const auto& [kind, words] : {std::pair{"high_frequency", "MOS / MIS (high frequency)"},
                                      std::pair{"quasi_static", "MOS / MIS (quasi-static)"},
                                      std::pair{"deep_depletion", "MOS / MIS (deep depletion)"}}) {
        SCOPED_TRACE(kind);
        CVSettings s = mos.settings;
        s.mos_curve_kind = kind;
        s.v_start = -1.0;
        s.v_stop = 0.0;
        s.v_step = 0.25;
        const CVResult r = factory_runner(mos.dx_nm).run(mos.sim, s);
        const auto texts = cv_results::build_cv_results_texts(r, s.to_dict(), &*r.out0, &mos.sim);
        EXPECT_NE(texts.summary.find(std::string("Contact configuration: ") + words),
                  std::string::npos)
            << texts.summary;
        EXPECT_NE(texts.analysis.find("Not applied to MOS / MIS structures."), std::string::npos);
    }
}

TEST(MosCapacitor, DeepDepletionWidthIsTheChargeOverTheDoping) {
    // Without minority carriers the gate charge is held by ionised acceptors alone, so the
    // de-embedded width at the depletion end is W = Q / (q N_A).
    const DeliveredMos mos = delivered_mos();
    CVSettings s = mos.settings;
    s.mos_curve_kind = "deep_depletion";
    s.v_start = -1.0;
    s.v_stop = 3.0;
    s.v_step = 0.2;
    const CVResult r = factory_runner(mos.dx_nm).run(mos.sim, s);
    ASSERT_TRUE(r.valid()) << r.abort_reason;
    const auto texts = cv_results::build_cv_results_texts(r, s.to_dict(), &*r.out0, &mos.sim);
    const auto series = cv_results::_mos_surface_series(&*r.out0);
    ASSERT_TRUE(series);
    EXPECT_CLOSE(series->C_ox_Fpcm2, textbook(mos).C_ox, 1e-9);
    ASSERT_GT(r.Qtop_Cpcm2.back(), 0.0);
    const double W_nm = r.Qtop_Cpcm2.back() / (q * mos.sim.layers.at(1).Na_cm3) * 1e7;
    const std::string label = "Estimated depletion width (@ 3.00 V) ≈ ";
    const std::size_t at = texts.depletion.find(label);
    ASSERT_NE(at, std::string::npos) << texts.depletion;
    EXPECT_CLOSE(std::stod(texts.depletion.substr(at + label.size())), W_nm, 0.02)
        << texts.depletion;
}

TEST(MosCapacitor, RefusesWhatItCannotSweepWithAMessageNamingTheSetting) {
    const DeliveredMos mos = delivered_mos();
    struct BadCase {
        std::string name;
        std::function<void(SimulationInput&, CVSettings&)> edit;
        std::string message;
    };
    const std::vector<BadCase> cases = {
        {"a gate barrier above the oxide gap",
         [](auto&, CVSettings& s) { s.schottky_barrier_height_eV = 9.5; },
         "Schottky barrier Phi_Bn of 9.5 eV puts the gate's Fermi level outside the gap of SiO2: "
         "a MOS / MIS gate barrier lies between 0 and 9 eV below the insulator's conduction "
         "band."},
        {"a negative gate barrier",
         [](auto&, CVSettings& s) { s.schottky_barrier_height_eV = -1.0; },
         "Schottky barrier Phi_Bn of -1 eV puts the gate's Fermi level outside the gap of SiO2: a "
         "MOS / MIS gate barrier lies between 0 and 9 eV below the insulator's conduction band."},
        {"a bias step below the solver's resolution",
         [](auto&, CVSettings& s) {
             s.v_start = 0.0;
             s.v_stop = 1e-5;
             s.v_step = 1e-8;
         },
         "v_step 1e-08 V is smaller than the solver can resolve; a C-V step needs at least 1e-06 "
         "V."},
        {"an inversion layer that cannot form within the mesh",
         [](SimulationInput& sim, auto&) {
             sim.layers.at(1).thickness_nm = 60.0;
             sim.substrate.reset();
         },
         "The inversion layer cannot form within the mesh: at threshold the depletion reaches "
         "about 106 nm below the insulator, but the mesh ends 60 nm below it. Make the "
         "semiconductor under the insulator thicker than that, or choose the curve kind \"Deep "
         "depletion\"."},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = mos.sim;
        CVSettings s = mos.settings;
        s.v_start = 0.0;
        s.v_stop = 1.0;
        s.v_step = 0.1;
        c.edit(sim, s);
        try {
            const CVResult r = factory_runner(mos.dx_nm).run(sim, s);
            ADD_FAILURE() << "accepted, " << r.attempted_points << " points";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Deep depletion needs no inversion layer: the thin layer sweeps.
    SimulationInput thin = mos.sim;
    thin.layers.at(1).thickness_nm = 60.0;
    thin.substrate.reset();
    CVSettings s = mos.settings;
    s.mos_curve_kind = "deep_depletion";
    s.v_start = 0.0;
    s.v_stop = 1.0;
    s.v_step = 0.1;
    EXPECT_TRUE(factory_runner(mos.dx_nm).run(thin, s).valid());
}

}  // namespace
}  // namespace laminode
