/*
 * Feeds the charge of bound quantum states back into the Vurazez solve until the potential stops
 * moving. An iteration solves the Schrödinger region on the current output, turns the bound
 * densities into a charge that replaces the classical carriers inside the region, mixes it with
 * the previous charge and solves the stack again from the last potential. All charges live on the
 * full mesh of the output, so its length must stay the same from one solve to the next.
 */
#include "orchestration/schrodinger_feedback.h"

#include <cmath>
#include <string>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "solver/output_keys.h"

namespace laminode {

bool _quantum_feedback_requested(const SimulationInput& sim) {
    const SimulationOptions& o = sim.options;
    return o.quantum_self_consistent && o.enable_schrodinger &&
           (o.include_electrons || o.include_holes);
}

std::pair<DoubleArray, std::vector<bool>> _interp_region_density_to_full(
    std::span<const double> x_full_nm, std::span<const double> x_region_nm,
    std::span<const double> density_region_m3) {
    DoubleArray density(x_full_nm.size(), 0.0);
    std::vector<bool> mask(x_full_nm.size(), false);
    for (std::size_t i = 0; i < x_full_nm.size(); ++i) {
        const double x = x_full_nm[i];
        // The ends are read with front() and back(), so the region mesh must be non-empty and
        // ascending.
        if (x >= x_region_nm.front() && x <= x_region_nm.back()) {
            mask[i] = true;
            density[i] = interp(x, x_region_nm, density_region_m3);
        }
    }
    return {std::move(density), std::move(mask)};
}

std::pair<DoubleArray, ValueMap> _quantum_charge_correction_Cpm3(
    const ValueMap& out, const SchrodingerRegionResult& sch) {
    const DoubleArray& x = out.get_array(out_key::x_nm);
    const std::span<const double> x_region = sch.x_nm_region;
    // An output without this carrier array counts as zero classical density, so the whole bound
    // density then enters the correction.
    auto classical = [&](std::string_view key) {
        const Value* v = out.find(key);
        return v ? v->as_array() : DoubleArray(x.size(), 0.0);
    };
    const DoubleArray n_cl = classical(out_key::n_m3);
    const DoubleArray p_cl = classical(out_key::p_m3);
    DoubleArray correction(x.size(), 0.0);
    StringList replaced;
    // Only channels that hold bound states replace their classical carriers, so a region
    // without a well for one carrier kind leaves that kind classical.
    auto bound_density = [](const SchrodingerChannelResult* ch) -> const DoubleArray* {
        if (!ch || !ch->density_m3_region || ch->E_levels_eV.empty()) return nullptr;
        return &*ch->density_m3_region;
    };

    if (const DoubleArray* n_region = bound_density(sch.get_channel("electron"))) {
        const auto [n_q, mask] = _interp_region_density_to_full(x, x_region, *n_region);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Electrons carry -q, so bound electrons in excess of the classical ones add negative
            // charge: 1e22 m^-3 more gives about -1602 C/m^3. Nodes outside the mask keep zero and
            // stay classical.
            if (mask[i]) correction[i] += -q * (n_q[i] - n_cl[i]);
        }
        replaced.push_back("electron");
    }
    // Both hole channels are summed before the classical density is taken off once below.
    // Subtracting it per channel would remove the same classical holes twice.
    DoubleArray p_q(x.size(), 0.0);
    std::vector<bool> p_mask(x.size(), false);
    for (const char* key : {"heavy_hole", "light_hole"}) {
        const DoubleArray* p_region = bound_density(sch.get_channel(key));
        if (!p_region) continue;
        const auto [p_channel, mask] = _interp_region_density_to_full(x, x_region, *p_region);
        for (std::size_t i = 0; i < x.size(); ++i) {
            p_q[i] += p_channel[i];
            p_mask[i] = p_mask[i] || mask[i];
        }
        replaced.push_back(key);
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (p_mask[i]) correction[i] += q * (p_q[i] - p_cl[i]);
    }
    ValueMap summary{{"replaced_channels", std::move(replaced)},
                     {"region_start_nm", x_region.front()},
                     {"region_stop_nm", x_region.back()}};
    return {std::move(correction), std::move(summary)};
}

namespace {

// Largest absolute difference of two arrays over one mesh (NaN if any difference is NaN).
double max_abs_change(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) {
        throw ValueError("operands could not be broadcast together with shapes (" +
                         std::to_string(a.size()) + ",) (" + std::to_string(b.size()) + ",)");
    }
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) m = nan_max(m, std::fabs(a[i] - b[i]));
    return m;
}

}  // namespace

ValueMap run_quantum_feedback_loop(ValueMap& out0, const SimulationInput& sim,
                                   const std::vector<LayerSpec>& layers,
                                   const SolveKwargs& solve_kwargs, const StackSolveFn& solve,
                                   const FeedbackProgressFn& progress) {
    // Starts at zero, so the first iteration applies only the mixed-in share of the raw charge. If
    // the raw charge stayed constant, the applied part would grow as 0.35, 0.5775, 0.725 and so
    // on.
    DoubleArray correction(out0.get_array(out_key::x_nm).size(), 0.0);
    ValueMap summary{{"enabled", true},
                     {"converged", false},
                     {"iterations", 0},
                     {"mix", QUANTUM_FB_MIX},
                     {"tol_phi_V", QUANTUM_FB_TOL_PHI_V},
                     {"replaced_channels", StringList{}}};
    if (!_quantum_region_is_valid(sim)) {
        // This early exit leaves `out0` with the summary alone: no re-solve is run and no feedback
        // charge is stored.
        summary.set("warning",
                    "Quantum feedback requested but the Schrödinger region is not valid.");
        out0.set(out_key::quantum_feedback, summary);
        return out0;
    }
    ValueMap latest;
    ValueMap* current = &out0;
    for (int iteration = 1; iteration <= QUANTUM_FB_MAX_ITER; ++iteration) {
        // The occupations of this iteration are those at the simulation temperature.
        current->set(out_key::temperature_K, sim.options.temperature_K);
        const SchrodingerRegionResult sch =
            solve_region_of_input(*current, sim, layers, *solve_kwargs.materials, true);
        auto [raw, raw_summary] = _quantum_charge_correction_Cpm3(*current, sch);

        // The charge is mixed, not the potential.
        DoubleArray next(correction.size());
        for (std::size_t i = 0; i < next.size(); ++i) {
            next[i] = (1.0 - QUANTUM_FB_MIX) * correction[i] + QUANTUM_FB_MIX * raw[i];
        }
        // This refers into the output `current` points at, which from the second iteration on is
        // `latest`. The re-solve therefore goes into `fresh`, and `latest` is overwritten only
        // after the potential change has been measured.
        const DoubleArray& phi = current->get_array(out_key::phi_V);
        // A fresh copy each time keeps the caller's keyword set unchanged while the start
        // potential and the charge are replaced.
        SolveKwargs kw = solve_kwargs;
        kw.set(&SolveOptions::phi_init_V, phi);
        kw.set(&SolveOptions::external_charge_Cpm3, next);
        ValueMap fresh = solve_with_kwargs(kw, solve);

        // A NaN in either potential makes this NaN, which fails the tolerance test below, so such
        // an iteration never counts as converged.
        const double delta_phi = max_abs_change(fresh.get_array(out_key::phi_V), phi);
        const double delta_charge = max_abs_change(next, correction);
        latest = std::move(fresh);
        current = &latest;
        correction = std::move(next);

        // Overwrites the empty channel list set at the start and adds the region ends, so the
        // summary describes the last iteration run.
        for (const auto& [key, value] : raw_summary) summary.set(key, value);
        summary.set("iterations", iteration);
        summary.set("max_delta_phi_V", delta_phi);
        summary.set("max_delta_charge_Cpm3", delta_charge);
        summary.set("max_charge_Cpm3", max_abs(correction));
        // A small potential change of a re-solve that did not itself converge says nothing
        // about self-consistency, so the loop goes on until both hold.
        const bool go_on = !progress || progress(iteration, QUANTUM_FB_MAX_ITER, delta_phi);
        // Convergence is tested before the answer of `progress`, so an iteration that meets both
        // conditions is marked converged even if `progress` returned false.
        if (delta_phi < QUANTUM_FB_TOL_PHI_V && output_converged(*current)) {
            summary.set("converged", true);
            break;
        }
        if (!go_on) break;
    }
    current->set(out_key::quantum_feedback, summary);
    // This is the mixed charge that the returned solve was given, not the raw charge of its bound
    // states.
    current->set(out_key::quantum_feedback_charge_Cpm3, correction);
    return *current;
}

}  // namespace laminode
