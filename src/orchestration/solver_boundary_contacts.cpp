/*
 * Solves a stack held between two terminals of given voltage, under the assumption that no current
 * flows. Doping and material at each end face decide a terminal role, and the two roles decide
 * whether flat quasi-Fermi profiles are handed to the solver. solve_contact_faces_mode tries the
 * target voltages directly, ramps towards them if that fails, and adds the terminal data to the
 * output. Successive solves share state through a ContactRunCache, whose key must match before its
 * potential is used as a start.
 */
#include "orchestration/solver_boundary_contacts.h"

#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "model/material_database.h"
#include "orchestration/solver_boundary_continuation.h"
#include "solver/output_keys.h"

namespace laminode {

// ---- Terminal roles and contact quasi-Fermi levels ----

bool has_terminal_bias(const SimulationInput& sim) {
    // Presence decides, not size: two terminals at 0 V still select the contact mode.
    return sim.top_contact_V.has_value() && sim.bottom_contact_V.has_value();
}

std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, std::string_view face) {
    // A missing end value means that density is constant through the layer, and each density is
    // resolved on its own. Any face text other than "bottom" is read as the top.
    if (face == "bottom")
        return {layer.ND_cm3_end.value_or(layer.ND_cm3), layer.NA_cm3_end.value_or(layer.NA_cm3)};
    return {layer.ND_cm3, layer.NA_cm3};
}

namespace {

// One n-type and one p-type terminal in either order; both the profiles and the resistor warning
// depend on this test.
bool np_pair(TerminalRole top, TerminalRole bottom) {
    using R = TerminalRole;
    return (top == R::N && bottom == R::P) || (top == R::P && bottom == R::N);
}

}  // namespace

std::string_view terminal_role_text(TerminalRole role) {
    // Intrinsic leaves the switch and shares the final return, so the function returns a text even
    // for a value outside the enumeration. The view refers to a string literal and stays valid.
    switch (role) {
        case TerminalRole::Gate:
            return "gate";
        case TerminalRole::N:
            return "n";
        case TerminalRole::P:
            return "p";
        case TerminalRole::Intrinsic:
            break;
    }
    return "intrinsic";
}

QuasiFermiProfiles flat_selective_qfl(TerminalRole top_role, TerminalRole bottom_role, double Vtop,
                                      double Vbot, std::size_t npts) {
    // For any other pair the profiles are left unset, as no terminal can be assigned to each
    // carrier.
    if (!np_pair(top_role, bottom_role)) return {};
    // Without current each quasi-Fermi level is flat at the level of the terminal that
    // supplies its carriers; a terminal at V puts it at -V eV.
    const double Vn = top_role == TerminalRole::N ? Vtop : Vbot;
    const double Vp = top_role == TerminalRole::P ? Vtop : Vbot;
    // A p-type top at 0.5 V over an n-type bottom at 0 V gives Vp = 0.5 and Vn = 0, so holes sit
    // at -0.5 eV and electrons at 0 eV on all npts nodes.
    return {std::vector<double>(npts, -Vn), std::vector<double>(npts, -Vp)};
}

TerminalRole _terminal_role(const LayerSpec& layer, std::string_view face, const MaterialDB& mats) {
    // Checked before doping, so dopants entered on an insulator do not make it a semiconductor
    // contact.
    if (is_insulator(mats.at(layer.material_name))) return TerminalRole::Gate;
    const auto [nd, na] = _endpoint_doping_cm3(layer, face);
    if (nd > na) return TerminalRole::N;
    if (na > nd) return TerminalRole::P;
    // Reached when both densities are equal, whether zero or fully compensated.
    return TerminalRole::Intrinsic;
}

std::pair<double, std::optional<std::string>> _contact_thickness_nm_debye(
    const MaterialDB& mats, const std::string& material_name,
    const ContactThicknessOptions& options) {
    const MaterialLike& mat = mats.at(material_name);
    const double eps_r = options.x ? mat.get("er", options.x) : mat.get("eps_r");
    // The density is floored at 1e10 cm⁻³ so that the Debye length stays finite for an undoped
    // neighbour, then converted to m⁻³.
    const double n_m3 = nan_max(options.majority_cm3, 1e10) * 1e6;
    const double L_D_nm = std::sqrt(eps0 * eps_r * kB * options.T_K / (q * q * n_m3)) * 1e9;
    double t = options.n_screen * L_D_nm;
    // The floor is the length covered by min_points nodes, and never less than one spacing: 4
    // points at 1 nm need 3 nm.
    const double t_min = nan_max((options.min_points - 1) * options.dx_nm, options.dx_nm);
    // The cap wins over the floor.
    t = nan_min(nan_max(t, t_min), options.tmax_nm);
    std::optional<std::string> warning;
    // A density of 5e15 gets the warning and 1e16 does not; the thickness is returned either way.
    if (options.majority_cm3 < 1e16) {
        warning = "Contact macro: adjacent layer majority density ≈ " +
                  format_e(options.majority_cm3, 2) +
                  " cm⁻3; contact may not be ohmic / may not fully flatten bands.";
    }
    return {t, warning};
}

// ---- Contact-faces solve ----

std::optional<double> _cache_float(std::optional<double> value) {
    if (!value) return std::nullopt;
    // round(v, 12) as decimal text, so nearly equal inputs compare equal.
    return parse_float(format_f(*value, 12));
}

std::optional<CacheLayerKey> _cache_layer_key(const std::optional<LayerSpec>& layer) {
    // An absent substrate stays absent in the key, which keeps it distinct from any real layer.
    if (!layer) return std::nullopt;
    return CacheLayerKey{layer->material_name,
                         _cache_float(layer->thickness_nm),
                         _cache_float(layer->x),
                         _cache_float(layer->x_end),
                         layer->x_grad_mode,
                         _cache_float(layer->ND_cm3),
                         _cache_float(layer->ND_cm3_end),
                         layer->ND_grad_mode,
                         _cache_float(layer->NA_cm3),
                         _cache_float(layer->NA_cm3_end),
                         layer->NA_grad_mode,
                         _cache_float(layer->dopant_depth_eV)};
}

namespace {

// The solver's largest node count.
constexpr double kSolverMaxPoints = 200000;

}  // namespace

std::size_t solver_node_count(double total_nm, double dx_nm) {
    // A 50 nm stack at 1 nm has 50 intervals and 51 nodes. A spacing of zero makes the ratio
    // non-finite and takes the fallback of 3.
    const double ratio = total_nm / dx_nm;
    // A spacing or thickness the solver refuses gives the smallest mesh here: the solver's own
    // mesh check then reports it before any per-node argument is read.
    const double wanted = std::isfinite(ratio) ? round_half_even(ratio) + 1.0 : 3.0;
    return static_cast<std::size_t>(std::clamp(wanted, 3.0, kSolverMaxPoints));
}

ValueMap solve_contact_faces_mode(const SimulationInput& sim, const MaterialDB& materials,
                                  const std::vector<LayerSpec>& layers, double dx_nm,
                                  std::vector<std::string>& contact_warnings,
                                  const StackSolveFn& solve, ContactRunCache* warm_start) {
    if (!sim.top_contact_V || !sim.bottom_contact_V)
        throw ValueError(
            "solve_contact_faces_mode requires terminal voltages on both top and bottom layers.");
    const double Vtop = *sim.top_contact_V;
    const double Vbot = *sim.bottom_contact_V;
    const std::optional<LayerSpec> substrate_layer = substrate_layerspec_from_sim(sim);
    // The bottom role comes from the substrate only if it forms a closed rear and has its own
    // contact voltage; otherwise the last layer is the terminal.
    const bool substrate_is_bottom =
        substrate_layer && sim.substrate && sim.substrate->contact_voltage_V.has_value();
    if (layers.empty())
        throw ValueError("Contact-face mode: no layers between the two contact layers.");
    const BoundaryConditions& bc = sim.boundary;
    const SimulationOptions& opt = sim.options;
    const double tol = bc.cv_mode ? CV_SOLVE_TOL : 1e-6;

    double total_nm = 0.0;
    for (const LayerSpec& layer : layers) total_nm += layer.thickness_nm;
    // Sizes the quasi-Fermi profiles and decides whether a cached potential fits, so it must
    // follow the solver's own mesh rule.
    const std::size_t npts = solver_node_count(total_nm, dx_nm);

    const TerminalRole top_role = _terminal_role(layers.front(), "top", materials);
    const TerminalRole bottom_role = substrate_is_bottom
                                         ? _terminal_role(*substrate_layer, "top", materials)
                                         : _terminal_role(layers.back(), "bottom", materials);

    using R = TerminalRole;
    const bool selective = np_pair(top_role, bottom_role);
    const bool has_gate = top_role == R::Gate || bottom_role == R::Gate;
    const bool both_intrinsic = top_role == R::Intrinsic && bottom_role == R::Intrinsic;
    const bool biased = std::fabs(Vtop - Vbot) > 1e-9;
    // Only a warning: an n-type and an intrinsic contact at different voltages are still solved,
    // and the caller finds the text in the output and in its own list.
    if (biased && !selective && !has_gate && !both_intrinsic) {
        contact_warnings.push_back(
            "Biasing contacts that aren't an n-type/p-type pair, with mobile carriers between "
            "them, makes a current-carrying resistor this zero-current model cannot represent. "
            "Use an n-type and a p-type contact, or bias only an undoped structure.");
    }

    // Holds what defines the structure and the mode but not the terminal voltages, so the points
    // of a voltage sweep match one another.
    ContactCacheKey key;
    for (const LayerSpec& layer : layers) key.layers.push_back(*_cache_layer_key(layer));
    key.substrate = _cache_layer_key(substrate_layer);
    key.dx_nm = _cache_float(dx_nm);
    key.temperature_K = _cache_float(opt.temperature_K);
    key.include_electrons = opt.include_electrons;
    key.include_holes = opt.include_holes;
    key.fully_ionized = true;
    key.cv_mode = bc.cv_mode;
    key.cv_high_frequency = bc.cv_high_frequency;
    key.top_role = top_role;
    key.bottom_role = bottom_role;

    // A solve without a record of its own starts as the first solve of a run does.
    ContactRunCache fresh;
    // A null warm_start makes the function work on a local record that ends with the call.
    ContactRunCache& cache = warm_start ? *warm_start : fresh;
    const bool key_match = cache.key && *cache.key == key;
    std::optional<std::vector<double>> phi_start;
    if (key_match && cache.phi_V) {
        phi_start = *cache.phi_V;
        if (phi_start->size() != npts) {
            // Same structure on another node count: resample the cached potential.
            if (cache.x_nm && cache.x_nm->size() == cache.phi_V->size()) {
                // The new mesh runs evenly from 0 to the stack thickness, and the cached potential
                // is interpolated onto it by position.
                phi_start = interp(linspace(0.0, total_nm, npts), *cache.x_nm, *cache.phi_V);
            } else {
                phi_start.reset();
            }
        }
    }

    // Solves at one voltage pair, with profiles rebuilt to match it; the ramp changes only the
    // voltages and the starting potential between calls.
    const auto attempt = [&](double Vt, double Vb, const std::optional<std::vector<double>>& phi) {
        QuasiFermiProfiles qfl = flat_selective_qfl(top_role, bottom_role, Vt, Vb, npts);
        SolveOptions o;
        o.cv_mode = bc.cv_mode;
        o.cv_high_frequency = bc.cv_high_frequency;
        o.T = opt.temperature_K;
        o.dx_nm = dx_nm;
        o.include_electrons = opt.include_electrons;
        o.include_holes = opt.include_holes;
        // Fully ionised whatever the options say: the faces are set up as ideal contacts.
        o.fully_ionized = true;
        o.tol = tol;
        o.ohmic_contact = true;
        o.phi0_V = Vt;
        o.phiL_V = Vb;
        o.phi_init_V = phi;
        o.Fn_profile_eV = std::move(qfl.Fn_eV);
        o.Fp_profile_eV = std::move(qfl.Fp_eV);
        o.substrate_layer = substrate_layer;
        o.polarization = opt.polarization;
        return solve(materials, layers, o);
    };

    ValueMap result = attempt(Vtop, Vbot, phi_start);
    if (!output_converged(result)) {
        // Starts from the voltages of the cached solution, or from 0 V on both terminals when the
        // key differs.
        const double start_top = key_match ? cache.Vtop : 0.0;
        const double start_bot = key_match ? cache.Vbot : 0.0;
        const double dV = nan_max(std::fabs(Vtop - start_top), std::fabs(Vbot - start_bot));
        const int n = walk_steps(dV, 0.02, 60);
        std::optional<std::vector<double>> phi_walk = phi_start;
        for (int k = 1; k <= n; ++k) {
            const double f = static_cast<double>(k) / n;
            // Both terminals move together in equal fractions. At the last step f is 1, the start
            // terms vanish and the voltages are the targets themselves.
            result = attempt((1.0 - f) * start_top + f * Vtop, (1.0 - f) * start_bot + f * Vbot,
                             phi_walk);
            // Going on from an unconverged potential would not help, so the ramp ends and its
            // failed output is what the caller gets.
            if (!output_converged(result)) break;
            phi_walk = result.get_array(out_key::phi_V);
        }
    }

    // The record changes only after success and as a whole, so its potential, mesh and voltages
    // belong to the same solution.
    if (output_converged(result)) {
        cache.phi_V = result.get_array(out_key::phi_V);
        cache.x_nm = result.get_array(out_key::x_nm);
        cache.Vtop = Vtop;
        cache.Vbot = Vbot;
        cache.key = std::move(key);
    }

    // Added whether or not the solve converged; callers judge success by the converged entry.
    result.set(out_key::contact_mode, "layer_contact_faces");
    result.set(out_key::contact_layer_top_index, 0);
    result.set(out_key::contact_layer_bottom_index, static_cast<std::int64_t>(layers.size()) - 1);
    result.set(out_key::V_top_V, Vtop);
    result.set(out_key::V_bottom_V, Vbot);
    result.set(out_key::contact_voltage_convention, "electrical_terminal_voltage");
    result.set(out_key::contact_top_role, std::string(terminal_role_text(top_role)));
    result.set(out_key::contact_bottom_role, std::string(terminal_role_text(bottom_role)));
    // Single contact levels exist only for an n-type/p-type pair, so for other pairs these two
    // keys are not added here.
    if (selective) {
        result.set(out_key::Fn_contact_eV, -(top_role == R::N ? Vtop : Vbot));
        result.set(out_key::Fp_contact_eV, -(top_role == R::P ? Vtop : Vbot));
    }
    if (!contact_warnings.empty()) result.set(out_key::contact_warnings, contact_warnings);
    return result;
}

}  // namespace laminode
