/*
 * Turns a simulation input into the arguments of one solver call. The meshed layers and the
 * optional rear reservoir become layer records first. The builder for non-contact solves then
 * fills a keyword set according to the surface boundary kind, using the doping of those records to
 * decide which carriers follow the metal under bias. The finished set is a plain value: callers
 * add to it, copy it, change single keywords and pass it to the solver again, as the continuation
 * walks do.
 */
#include "orchestration/solver_boundary_keywords.h"

#include <algorithm>
#include <cmath>

#include "common/value_convert.h"

namespace laminode {

namespace {

// float(v) of an optional input value: an absent one fails as float(None) does.
double real(const std::optional<double>& value) { return value ? *value : to_real(Value()); }

}  // namespace

// ---- Solver layer records from the input ----

std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim) {
    std::vector<LayerSpec> specs;
    specs.reserve(sim.layers.size());
    // Input order is kept, so record i describes input layer i. The end values and grading modes
    // are passed on as they are, absent ones included.
    for (const LayerInput& layer : sim.layers) {
        specs.emplace_back(layer.material, layer.thickness_nm,
                           LayerSpecFields{.x = layer.alloy_fraction,
                                           .x_end = layer.alloy_fraction_end,
                                           .x_grad_mode = layer.alloy_grad_mode,
                                           .ND_cm3 = layer.Nd_cm3,
                                           .ND_cm3_end = layer.Nd_cm3_end,
                                           .ND_grad_mode = layer.Nd_grad_mode,
                                           .NA_cm3 = layer.Na_cm3,
                                           .NA_cm3_end = layer.Na_cm3_end,
                                           .NA_grad_mode = layer.Na_grad_mode,
                                           .dopant_depth_eV = layer.dopant_depth_eV,
                                           .mu_n_cm2Vs = layer.mu_n_cm2Vs,
                                           .mu_p_cm2Vs = layer.mu_p_cm2Vs});
    }
    return specs;
}

std::optional<LayerSpec> substrate_layerspec_from_sim(const SimulationInput& sim) {
    // An open rear gives no record even though the input has a substrate row. The caller tells
    // that case from a missing row through _rear_is_open, which sets the rear_neumann keyword.
    if (!sim.substrate || sim.substrate->rear_open) return std::nullopt;
    const SubstrateInput& sub = *sim.substrate;
    // The reservoir is not meshed, so its thickness is nominal.
    return LayerSpec(sub.material, 1.0,
                     {.x = sub.alloy_fraction,
                      .ND_cm3 = sub.Nd_cm3,
                      .NA_cm3 = sub.Na_cm3,
                      .dopant_depth_eV = sub.dopant_depth_eV});
}

bool _rear_is_open(const SimulationInput& sim) { return sim.substrate && sim.substrate->rear_open; }

// ---- Solver keyword set ----

SolveKwargs::SolveKwargs(std::shared_ptr<const MaterialDB> materials, std::vector<LayerSpec> layers)
    : materials(std::move(materials)), layers(std::move(layers)) {}

// The set is taken by const reference and left unchanged, so a walk can alter one keyword and call
// again with everything else the same.
ValueMap solve_with_kwargs(const SolveKwargs& kwargs, const StackSolveFn& solve) {
    return solve(*kwargs.materials, kwargs.layers, kwargs.options);
}

namespace {

using O = SolveOptions;

// Each boundary kind calls this for the settings that don't depend on the surface.
void set_common_tail(SolveKwargs& kw, const SimulationInput& sim, double dx_nm) {
    kw.set(&O::dx_nm, dx_nm);
    kw.set(&O::include_electrons, sim.options.include_electrons);
    kw.set(&O::include_holes, sim.options.include_holes);
    kw.set(&O::fully_ionized, sim.options.fully_ionized);
    // The switch is no keyword of the solver entry's own set; it rides on the options.
    kw.options.polarization = sim.options.polarization;
}

}  // namespace

SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim,
                                           std::shared_ptr<const MaterialDB> materials,
                                           const std::vector<LayerSpec>& layers, double dx_nm) {
    const BoundaryConditions& b = sim.boundary;
    // Needed before the switch: the Schottky case counts the substrate as a possible reservoir,
    // and the same record goes into the keyword set at the end.
    const std::optional<LayerSpec> substrate_layer = substrate_layerspec_from_sim(sim);
    const bool freeze = b.freeze_minority;
    const double T = sim.options.temperature_K;
    SolveKwargs kw(std::move(materials), layers);

    switch (b.bc_type) {
        case BoundaryType::SCHOTTKY: {
            // Either sign of voltage counts as bias. At exactly zero neither carrier is pinned to
            // the metal.
            const bool biased = std::fabs(real(b.contact_voltage_V)) > 0.0;
            const bool active = biased && !b.cv_mode;
            // A carrier with a reservoir in the stack keeps the bulk Fermi level; only a
            // carrier without one follows the metal.
            const bool pin_h = active && !_has_p_type_reservoir(layers, substrate_layer);
            // With donors only, say ND 1e17 and NA 0 throughout, and 0.5 V applied outside C-V
            // mode, pin_e is false and pin_h is true: electrons have a reservoir, holes have none.
            const bool pin_e = active && !_has_n_type_reservoir(layers, substrate_layer);
            kw.set(&O::cv_mode, b.cv_mode);
            kw.set(&O::cv_high_frequency, b.cv_high_frequency);
            kw.set(&O::T, T);
            // This is also the target of the barrier walk in _barrier_continuation, which runs
            // only when a barrier is set.
            kw.set(&O::schottky_Bn_eV, real(b.barrier_height_eV));
            kw.set(&O::contact_voltage_V, real(b.contact_voltage_V));
            kw.set(&O::freeze_minority, freeze);
            kw.set(&O::pin_hole_qfl_to_metal, pin_h);
            kw.set(&O::pin_electron_qfl_to_metal, pin_e);
            kw.set(&O::surface_ns_cm2, std::nullopt);
            kw.set(&O::Delta_pin_eV, 0.0);
            set_common_tail(kw, sim, dx_nm);
            kw.set(&O::tol, b.cv_mode ? CV_SOLVE_TOL : 1e-6);
            break;
        }
        case BoundaryType::OHMIC:
            kw.set(&O::T, T);
            kw.set(&O::ohmic_contact, true);
            kw.set(&O::contact_voltage_V, real(b.contact_voltage_V));
            kw.set(&O::freeze_minority, freeze);
            // Without a barrier _barrier_continuation returns at once, so only the bias walk can
            // follow a failed direct solve here.
            kw.set(&O::schottky_Bn_eV, std::nullopt);
            kw.set(&O::surface_ns_cm2, std::nullopt);
            kw.set(&O::Delta_pin_eV, 0.0);
            set_common_tail(kw, sim, dx_nm);
            kw.set(&O::tol, b.cv_mode ? CV_SOLVE_TOL : 1e-6);
            break;
        case BoundaryType::PINNED:
        case BoundaryType::S_CHARGE: {
            // Both kinds share one path and differ in which surface value they need. The
            // conditionals below read only that one, so a pinned input may lack a sheet density
            // and a sheet input may lack a pinning energy without raising an error.
            const bool sheet = b.bc_type == BoundaryType::S_CHARGE;
            kw.set(&O::T, T);
            kw.set(&O::schottky_Bn_eV, std::nullopt);
            kw.set(&O::ohmic_contact, false);
            kw.set(&O::surface_ns_cm2,
                   sheet ? std::optional<double>(real(b.surface_ns_cm2)) : std::nullopt);
            kw.set(&O::Delta_pin_eV, sheet ? 0.0 : real(b.surface_pinning_eV));
            kw.set(&O::freeze_minority, freeze);
            set_common_tail(kw, sim, dx_nm);
            if (sheet) kw.set(&O::use_surface_sheet_bc, true);
            break;
        }
        case BoundaryType::PHOTO:
            kw.set(&O::T, T);
            kw.set(&O::schottky_Bn_eV, std::nullopt);
            kw.set(&O::ohmic_contact, false);
            // The input's contact voltage is not read. With zero voltage and no barrier both
            // continuation walks decline, so a failed direct solve is returned as it is.
            kw.set(&O::contact_voltage_V, 0.0);
            kw.set(&O::Delta_pin_eV, real(b.surface_pinning_eV));
            kw.set(&O::use_surface_sheet_bc, false);
            kw.set(&O::surface_ns_cm2, std::nullopt);
            kw.set(&O::surface_Qs_Cpm2, std::nullopt);
            set_common_tail(kw, sim, dx_nm);
            break;
        default:
            throw ValueError("Unknown boundary condition");
    }
    // Set for each kind after the switch; an absent record is stored as absent.
    kw.set(&O::substrate_layer, substrate_layer);
    return kw;
}

bool _has_doped_reservoir(const std::vector<LayerSpec>& layers,
                          const std::optional<LayerSpec>& substrate_layer, std::string_view kind) {
    // Strict comparisons: equal densities are a reservoir of neither kind.
    const auto matches = [kind](double nd, double na) { return kind == "p" ? na > nd : nd > na; };
    for (const LayerSpec& layer : layers) {
        // The second test looks at the far face, where a missing end value falls back to the start
        // value. A layer with ND 1e16, NA 0 and an NA end value of 5e16 is n-type at its first
        // face and p-type at its far one, so it counts as a reservoir of both kinds.
        if (matches(layer.ND_cm3, layer.NA_cm3) || matches(layer.ND_cm3_end.value_or(layer.ND_cm3),
                                                           layer.NA_cm3_end.value_or(layer.NA_cm3)))
            return true;
    }
    return substrate_layer && matches(substrate_layer->ND_cm3, substrate_layer->NA_cm3);
}

bool _has_p_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer) {
    return _has_doped_reservoir(layers, substrate_layer, "p");
}

// This is not the opposite of the p-type test: an undoped stack answers false to both, and a p-n
// junction answers true to both.
bool _has_n_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer) {
    return _has_doped_reservoir(layers, substrate_layer, "n");
}

}  // namespace laminode
