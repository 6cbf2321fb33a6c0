// The bias list of a C-V sweep and the per-bias copy of its input with the boundary of the
// contact model, with the flat-band barrier of an n-type Schottky contact.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "analyses/cv_wrapper.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/cv_contact.h"
#include "model/materials_file.h"

namespace laminode {
namespace {

// The settings' contact model; ValueError naming the text for one there is none of.
CVContact contact_of(const CVSettings& s) {
    if (auto contact = cv_contact_from_text(s.contact_type)) return *contact;
    throw ValueError("Unsupported CV contact type '" + lower(strip(s.contact_type)) + "'.");
}

bool is_contact_layer(const LayerInput& layer) { return lower(strip(layer.material)) == "contact"; }

// A layer's composition as a fraction; a value above 1 is a percentage.
double layer_composition(const LayerInput& layer) {
    const double x = layer.alloy_fraction.value_or(0.0);
    return x > 1.0 ? x * 0.01 : x;
}

}  // namespace

MosCurve mos_curve_of(const CVSettings& settings) {
    if (auto curve = mos_curve_from_text(settings.mos_curve_kind)) return *curve;
    throw ValueError("Unsupported MOS / MIS curve kind '" + lower(strip(settings.mos_curve_kind)) +
                     "'.");
}

std::vector<double> CVRunner::_build_voltage_list(const CVSettings& s) const {
    const double v_start = s.v_start, v_stop = s.v_stop, v_step = s.v_step;
    if (v_step == 0.0) throw ValueError("v_step must be non-zero.");
    if (std::fabs(v_stop - v_start) < 1e-15) return {v_start};
    const double dv = v_stop > v_start ? std::fabs(v_step) : -std::fabs(v_step);
    const double count = std::ceil((v_stop + dv / 2.0 - v_start) / dv);
    const bool finite_settings =
        std::isfinite(v_start) && std::isfinite(v_stop) && std::isfinite(v_step);
    if (finite_settings && count > static_cast<double>(MAX_CV_POINTS)) {
        throw ValueError("The bias list from " + format_g(v_start) + " V to " + format_g(v_stop) +
                         " V in steps of " + format_g(std::fabs(v_step)) + " V would hold " +
                         (std::isinf(count) ? "more than 1e+308" : format_g(count, 15)) +
                         " points; at most " + std::to_string(MAX_CV_POINTS) + " are allowed.");
    }
    if (std::fabs(v_step) < CV_MIN_STEP_V) {
        throw ValueError("v_step " + format_g(std::fabs(v_step)) +
                         " V is smaller than the solver can resolve; a C-V step needs at least " +
                         format_g(CV_MIN_STEP_V) + " V.");
    }
    // A NaN or infinite bound gives no count: ValueError or OverflowError, as int() would.
    const std::int64_t n = trunc_to_int(count);
    std::vector<double> biases(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < biases.size(); ++i) {
        biases[i] = v_start + static_cast<double>(i) * dv;
    }
    biases.back() = v_stop;
    return biases;
}

SimulationInput CVRunner::_with_cv_boundary(const SimulationInput& sim, double V,
                                            const CVSettings& settings) const {
    return cv_boundary(sim, V, settings, *load_materials_database(materials_path));
}

SimulationInput CVRunner::cv_boundary(const SimulationInput& sim, double V,
                                      const CVSettings& settings, const MaterialDB& mats) const {
    const CVContact contact = contact_of(settings);
    const BoundaryFields cv_fields{
        .contact_voltage_V = V, .cv_mode = true, .cv_high_frequency = true};

    if (contact == CVContact::MosMis) return mos_boundary(sim, V, settings, mats);
    if (contact == CVContact::SchottkyOhmic) {
        SimulationInput copy = copy_sim(sim);
        std::erase_if(copy.layers, is_contact_layer);
        const double barrier = settings.flatband_auto_barrier ? flatband_barrier_eV(copy, mats)
                                                              : settings.schottky_barrier_height_eV;
        BoundaryFields fields = cv_fields;
        fields.barrier_height_eV = barrier;
        copy.boundary = BoundaryConditions(BoundaryType::SCHOTTKY, fields);
        // With both terminal voltages the solve runs in contact-bias mode, where the
        // terminals carry the bias: the top one takes V and the rear stays at 0 V.
        if (copy.top_contact_V && copy.bottom_contact_V) {
            copy.top_contact_V = V;
            copy.bottom_contact_V = 0.0;
        }
        return copy;
    }
    SimulationInput copy = copy_sim(sim);
    copy.top_contact_V = V;
    copy.bottom_contact_V = 0.0;
    copy.boundary = BoundaryConditions(BoundaryType::OHMIC, cv_fields);
    return copy;
}

SimulationInput CVRunner::mos_boundary(const SimulationInput& sim, double V,
                                       const CVSettings& settings, const MaterialDB& mats) const {
    if (sim.layers.empty() || !is_insulator(mats.at(sim.layers.front().material))) {
        throw ValueError("MOS / MIS C-V requires the top layer in the stack to be an insulator.");
    }
    const MosCurve curve = mos_curve_of(settings);
    // The gate metal's Fermi level sits the barrier below the insulator's conduction band;
    // outside the insulator's gap the gate would not be insulated from the semiconductor.
    const LayerInput& gate_oxide = sim.layers.front();
    const double barrier_eV = settings.schottky_barrier_height_eV;
    const double gap_eV = mats.at(gate_oxide.material).get("Eg_eV", layer_composition(gate_oxide));
    if (!(barrier_eV > 0.0 && barrier_eV < gap_eV)) {
        throw ValueError("Schottky barrier Phi_Bn of " + format_g(barrier_eV) +
                         " eV puts the gate's Fermi level outside the gap of " +
                         gate_oxide.material + ": a MOS / MIS gate barrier lies between 0 and " +
                         format_g(gap_eV) + " eV below the insulator's conduction band.");
    }
    SimulationInput copy = copy_sim(sim);
    // The gate is the surface boundary of the solve, biased against the rear; terminal
    // voltages of the form would make it a contact-bias solve between two faces instead.
    copy.top_contact_V.reset();
    copy.bottom_contact_V.reset();
    copy.boundary = BoundaryConditions(BoundaryType::SCHOTTKY,
                                       {.barrier_height_eV = barrier_eV,
                                        .contact_voltage_V = V,
                                        .cv_mode = true,
                                        .cv_high_frequency = curve == MosCurve::DeepDepletion});
    return copy;
}

double CVRunner::_estimate_flatband_barrier_eV(const SimulationInput& sim) const {
    return flatband_barrier_eV(sim, *load_materials_database(materials_path));
}

double CVRunner::flatband_barrier_eV(const SimulationInput& sim, const MaterialDB& mats) const {
    const auto mobility = [](const MaterialLike& rec, std::string_view key, double x) {
        return rec.find(key, x).value_or(0.0);
    };
    for (const LayerInput& layer : sim.layers) {
        if (is_contact_layer(layer)) continue;
        const MaterialLike& rec = mats.at(layer.material);
        const double x = layer_composition(layer);
        if (!(mobility(rec, "mu_e", x) > 0.0 || mobility(rec, "mu_h", x) > 0.0)) continue;

        const double me = rec.get("me", x);
        const double val = std::max(1.0, rec.get("val", x));
        const double N_net = layer.Nd_cm3 - layer.Na_cm3;
        if (N_net <= 0.0) {
            throw ValueError(
                "Auto-set Schottky flat-band barrier currently supports n-type top semiconductors "
                "only (requires Nd > Na). The Schottky C-V helper uses the electron barrier "
                "Phi_Bn; for p-type Schottky structures, enter an explicit barrier or use a "
                "pn/MIS contact model.");
        }
        const double T = sim.options.temperature_K;
        // Effective conduction-band density of states per valley, m^-3.
        const double Nc_m3 =
            2.0 * std::pow(2.0 * std::numbers::pi * me * m0 * kB * T / (h * h), 1.5);
        const double Nc_cm3 = Nc_m3 * val / 1e6;
        const double VT_eV = kB / q * T;
        // Non-degenerate neutral bulk: Ec - Ef = kT ln(Nc / Nd).
        const double phi_bn = VT_eV * std::log(Nc_cm3 / std::max(N_net, 1.0));
        return std::max(phi_bn, 0.0);
    }
    return 0.0;
}

}  // namespace laminode
