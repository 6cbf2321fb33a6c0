/*
 * Turns a simulation input into calls of the stack solver and rescues solves that do not converge.
 * The input becomes layer records, an optional substrate record and, per surface boundary kind, a
 * keyword set, which solve_non_contact solves directly first and then along a bias walk or a
 * barrier walk. With a voltage on both terminals, solve_contact_faces_mode builds its options
 * itself, ramps the voltages when the direct attempt fails and keeps the last converged potential
 * in a ContactRunCache for the next solve. The solver is passed in as a function, so the logic
 * here depends only on the output keys it reads.
 */
#include "orchestration/solver_boundary.h"

#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/materials_file.h"

namespace laminode {

namespace {

// float(v) of an optional input value: an absent one fails as float(None) does.
double real(const std::optional<double>& value) { return value ? *value : to_real(Value()); }

}  // namespace

// ---- Solver layer records from the input ----

std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim) {
    // Input order is kept because the contact solve reads the front record as the top face and the
    // back record as the bottom face. Doping end values stay absent when the input has none, and
    // readers fall back to the start value.
    std::vector<LayerSpec> specs;
    specs.reserve(sim.layers.size());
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
    // An absent substrate and an open rear both give no record, so the reservoir checks and the
    // solver options treat them alike. _rear_is_open tells the two apart.
    if (!sim.substrate || sim.substrate->rear_open) return std::nullopt;
    const SubstrateInput& sub = *sim.substrate;
    // The reservoir is not meshed, so its thickness is nominal.
    return LayerSpec(sub.material, 1.0,
                     {.x = sub.alloy_fraction,
                      .ND_cm3 = sub.Nd_cm3,
                      .NA_cm3 = sub.Na_cm3,
                      .dopant_depth_eV = sub.dopant_depth_eV});
}

// False for an absent substrate as well as for a closed one; the && also keeps the missing
// substrate from being dereferenced.
bool _rear_is_open(const SimulationInput& sim) { return sim.substrate && sim.substrate->rear_open; }

// ---- Solver keyword set ----

SolveKwargs::SolveKwargs(std::string materials_path, std::vector<LayerSpec> layers)
    : materials_path(std::move(materials_path)),
      layers(std::move(layers)),
      keys{"materials_path", "layers"} {}

// A keyword counts as contained once it is recorded, even if its value is an absent optional. That
// separates "given as none" from "not given".
bool SolveKwargs::contains(std::string_view key) const {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Each key is stored once and keeps the position of its first setting, so setting a keyword again,
// as the walks do at every step, does not lengthen the list.
void SolveKwargs::mark_set(std::string_view key) {
    if (!contains(key)) keys.emplace_back(key);
}

// Removing a key that was never recorded changes nothing.
void SolveKwargs::mark_unset(std::string_view key) { std::erase(keys, key); }

// The key list itself is not handed over: the solver sees only the values in the options. A field
// written directly to the options, as polarization is, therefore takes effect without being a
// recorded key.
ValueMap solve_with_kwargs(const SolveKwargs& kwargs, const StackSolveFn& solve) {
    return solve(kwargs.materials_path, kwargs.layers, kwargs.options);
}

namespace {

using O = SolveOptions;

// Keywords that every boundary kind passes on in the same way. The carrier switches and the
// ionisation flag come from the input unchanged here, unlike in the contact-faces solve, which
// forces full ionisation.
void set_common_tail(SolveKwargs& kw, const SimulationInput& sim, double dx_nm) {
    kw.set("dx_nm", &O::dx_nm, dx_nm);
    kw.set("include_electrons", &O::include_electrons, sim.options.include_electrons);
    kw.set("include_holes", &O::include_holes, sim.options.include_holes);
    kw.set("fully_ionized", &O::fully_ionized, sim.options.fully_ionized);
    // The switch is no keyword of the solver entry's own set; it rides on the options.
    kw.options.polarization = sim.options.polarization;
}

}  // namespace

SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim,
                                           const std::string& materials_path,
                                           const std::vector<LayerSpec>& layers, double dx_nm) {
    // Each case reads only the inputs its kind needs, through real(), so a missing barrier or
    // voltage raises an error before the solver is called.
    const BoundaryConditions& b = sim.boundary;
    const std::optional<LayerSpec> substrate_layer = substrate_layerspec_from_sim(sim);
    const bool freeze = b.freeze_minority;
    const double T = sim.options.temperature_K;
    SolveKwargs kw(materials_path, layers);

    switch (b.bc_type) {
        case BoundaryType::SCHOTTKY: {
            // At exactly 0 V there is no bias to follow, and in C-V mode the pins stay off at any
            // voltage, so both quasi-Fermi pins need a non-zero voltage outside C-V mode.
            const bool biased = std::fabs(real(b.contact_voltage_V)) > 0.0;
            const bool active = biased && !b.cv_mode;
            // A carrier with a reservoir in the stack keeps the bulk Fermi level; only a
            // carrier without one follows the metal.
            const bool pin_h = active && !_has_p_type_reservoir(layers, substrate_layer);
            // With 0.5 V applied, no C-V mode, no substrate and one layer of ND 1e17 and NA 0, the
            // stack has an n-type reservoir only: pin_e is false and pin_h is true. An undoped
            // stack without a substrate has neither, so both carriers are pinned.
            const bool pin_e = active && !_has_n_type_reservoir(layers, substrate_layer);
            kw.set("cv_mode", &O::cv_mode, b.cv_mode);
            kw.set("cv_high_frequency", &O::cv_high_frequency, b.cv_high_frequency);
            kw.set("T", &O::T, T);
            kw.set("schottky_Bn_eV", &O::schottky_Bn_eV, real(b.barrier_height_eV));
            kw.set("contact_voltage_V", &O::contact_voltage_V, real(b.contact_voltage_V));
            kw.set("freeze_minority", &O::freeze_minority, freeze);
            kw.set("pin_hole_qfl_to_metal", &O::pin_hole_qfl_to_metal, pin_h);
            kw.set("pin_electron_qfl_to_metal", &O::pin_electron_qfl_to_metal, pin_e);
            kw.set("surface_ns_cm2", &O::surface_ns_cm2, std::nullopt);
            kw.set("Delta_pin_eV", &O::Delta_pin_eV, 0.0);
            set_common_tail(kw, sim, dx_nm);
            // C-V solves take their own tolerance here and in the ohmic case. The other kinds set
            // no tolerance and keep the default of the options.
            kw.set("tol", &O::tol, b.cv_mode ? CV_SOLVE_TOL : 1e-6);
            break;
        }
        case BoundaryType::OHMIC:
            kw.set("T", &O::T, T);
            kw.set("ohmic_contact", &O::ohmic_contact, true);
            kw.set("contact_voltage_V", &O::contact_voltage_V, real(b.contact_voltage_V));
            kw.set("freeze_minority", &O::freeze_minority, freeze);
            // With no barrier in the options, _barrier_continuation gives up at once, so only the
            // bias walk can help an ohmic solve that does not converge.
            kw.set("schottky_Bn_eV", &O::schottky_Bn_eV, std::nullopt);
            kw.set("surface_ns_cm2", &O::surface_ns_cm2, std::nullopt);
            kw.set("Delta_pin_eV", &O::Delta_pin_eV, 0.0);
            set_common_tail(kw, sim, dx_nm);
            kw.set("tol", &O::tol, b.cv_mode ? CV_SOLVE_TOL : 1e-6);
            break;
        case BoundaryType::PINNED:
        case BoundaryType::S_CHARGE: {
            // The two kinds share one keyword set and differ in the quantity they fix: a sheet
            // density, or a pinning energy. Only the chosen arm of each conditional runs, so a
            // pinned input may lack a sheet density and a sheet input may lack a pinning energy.
            const bool sheet = b.bc_type == BoundaryType::S_CHARGE;
            kw.set("T", &O::T, T);
            kw.set("schottky_Bn_eV", &O::schottky_Bn_eV, std::nullopt);
            kw.set("ohmic_contact", &O::ohmic_contact, false);
            kw.set("surface_ns_cm2", &O::surface_ns_cm2,
                   sheet ? std::optional<double>(real(b.surface_ns_cm2)) : std::nullopt);
            kw.set("Delta_pin_eV", &O::Delta_pin_eV, sheet ? 0.0 : real(b.surface_pinning_eV));
            kw.set("freeze_minority", &O::freeze_minority, freeze);
            set_common_tail(kw, sim, dx_nm);
            // For the pinned kind the key stays unrecorded instead of being recorded as false.
            if (sheet) kw.set("use_surface_sheet_bc", &O::use_surface_sheet_bc, true);
            break;
        }
        case BoundaryType::PHOTO:
            kw.set("T", &O::T, T);
            kw.set("schottky_Bn_eV", &O::schottky_Bn_eV, std::nullopt);
            kw.set("ohmic_contact", &O::ohmic_contact, false);
            // A voltage of 0.0 and an absent barrier rule out both walks, so for this kind
            // solve_non_contact returns the direct output even when it did not converge.
            kw.set("contact_voltage_V", &O::contact_voltage_V, 0.0);
            kw.set("Delta_pin_eV", &O::Delta_pin_eV, real(b.surface_pinning_eV));
            kw.set("use_surface_sheet_bc", &O::use_surface_sheet_bc, false);
            kw.set("surface_ns_cm2", &O::surface_ns_cm2, std::nullopt);
            kw.set("surface_Qs_Cpm2", &O::surface_Qs_Cpm2, std::nullopt);
            set_common_tail(kw, sim, dx_nm);
            break;
        // Catches a boundary value with no case above, so that no half-filled keyword set reaches
        // the solver.
        default:
            throw ValueError("Unknown boundary condition");
    }
    // Set after the switch so that every kind carries it; an absent record means the solver is
    // given no substrate reservoir.
    kw.set("substrate_layer", &O::substrate_layer, substrate_layer);
    return kw;
}

bool _has_doped_reservoir(const std::vector<LayerSpec>& layers,
                          const std::optional<LayerSpec>& substrate_layer, std::string_view kind) {
    // Strict comparisons: equal densities are a reservoir of neither kind.
    const auto matches = [kind](double nd, double na) { return kind == "p" ? na > nd : nd > na; };
    // Both faces of a graded layer are tested, not the profile between them. With NA constant at
    // 1e16 and ND falling from 1e17 to 1e15, the start face is n-type and the end face p-type, so
    // the layer counts as a reservoir of both kinds.
    for (const LayerSpec& layer : layers) {
        if (matches(layer.ND_cm3, layer.NA_cm3) || matches(layer.ND_cm3_end.value_or(layer.ND_cm3),
                                                           layer.NA_cm3_end.value_or(layer.NA_cm3)))
            return true;
    }
    // The substrate is tested on one pair of densities because its record is built without end
    // values. An absent substrate contributes no reservoir.
    return substrate_layer && matches(substrate_layer->ND_cm3, substrate_layer->NA_cm3);
}

bool _has_p_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer) {
    return _has_doped_reservoir(layers, substrate_layer, "p");
}

bool _has_n_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer) {
    return _has_doped_reservoir(layers, substrate_layer, "n");
}

// ---- Non-contact solve with continuation ----

bool output_converged(const ValueMap& out) {
    // An output without the "converged" key counts as not converged, so a solver function has to
    // set it or every solve goes on to the walks.
    const Value* v = out.find("converged");
    return v != nullptr && v->truthy();
}

namespace {

// min(max(1, ceil(span / step)), max_steps); NaN and infinite spans fail as int() does.
int walk_steps(double span, double step, int max_steps) {
    // A span of 0.05 with a step of 0.02 gives ceil(2.5) = 3 steps, a span of 0 still gives 1, and
    // a span of 2 with a limit of 60 gives 60 steps larger than the requested size. The limit is
    // applied to the 64-bit count, before the narrowing to int.
    const std::int64_t n = trunc_to_int(std::ceil(span / step));
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(1, n), max_steps));
}

// Solves the target problem in `nsteps` steps of one keyword, each started from the potential
// of the step before (the first from the solver's own guess). Absent when a step fails.
template <class SetStep>
std::optional<ValueMap> walk(const SolveKwargs& solve_kwargs, int nsteps, SetStep set_step,
                             const StackSolveFn& solve) {
    // The walk changes a copy, so the caller's keyword set still describes the target when the
    // next continuation is tried.
    SolveKwargs walk_kwargs = solve_kwargs;
    // A starting potential given for the target would not suit the first, much easier step, so it
    // is dropped.
    walk_kwargs.erase("phi_init_V", &O::phi_init_V);
    std::optional<std::vector<double>> phi_walk;
    ValueMap out_walk;
    for (int k = 1; k <= nsteps; ++k) {
        // The division first, so the last step lands exactly on the target.
        set_step(walk_kwargs, static_cast<double>(k) / nsteps);
        // Still absent at k = 1, which leaves the first step to the solver's own guess; later
        // steps get the converged potential saved below.
        walk_kwargs.set("phi_init_V", &O::phi_init_V, phi_walk);
        out_walk = solve_with_kwargs(walk_kwargs, solve);
        // Later steps would start from a potential that is no solution, so the walk stops here and
        // its earlier results are dropped.
        if (!output_converged(out_walk)) return std::nullopt;
        phi_walk = out_walk.get_array("phi_V");
    }
    // walk_steps gives at least one step, so this is the output of the last step, solved at the
    // target value, and not the empty initial map.
    return out_walk;
}

// float(v) of a stored value; absent when the key is missing or the value is no number.
std::optional<double> scalar_real(const Value* v) {
    // Unlike real(), a missing or non-numeric value is no error here: the barrier walk just finds
    // that it cannot be set up, and the direct output stands.
    if (v == nullptr) return std::nullopt;
    try {
        return to_real(*v);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The first element of a scalar or an array of reals; absent when there is none.
std::optional<double> first_real(const Value* v) {
    // For a profile the first element is the value at the top surface, where the barrier is
    // defined. An empty array counts as missing.
    if (v != nullptr && v->is_array()) {
        const DoubleArray& a = v->as_array();
        if (a.empty()) return std::nullopt;
        return a.front();
    }
    return scalar_real(v);
}

}  // namespace

std::optional<ValueMap> _bias_continuation(const SolveKwargs& solve_kwargs,
                                           const ValueMap& /*out_direct*/,
                                           const StackSolveFn& solve) {
    // An absent voltage counts as 0 V, and at 0 V there is nothing to ramp.
    const double Vapp = solve_kwargs.options.contact_voltage_V.value_or(0.0);
    if (Vapp == 0.0) return std::nullopt;
    const int nsteps = walk_steps(std::fabs(Vapp), BIAS_WALK_STEP_V, BIAS_WALK_MAX_STEPS);
    // Each step solves at a fraction of the applied voltage: with three steps to 0.3 V the solves
    // are at 0.1, 0.2 and 0.3 V. The sign of Vapp is kept, since only the step count uses its
    // magnitude. The direct output is not needed; the parameter gives both continuations the same
    // signature.
    std::optional<ValueMap> out = walk(
        solve_kwargs, nsteps,
        [Vapp](SolveKwargs& kw, double f) {
            kw.set("contact_voltage_V", &O::contact_voltage_V, Vapp * f);
        },
        solve);
    // Only a completed walk carries this key, so its presence shows that the output came from a
    // bias ramp and how many solves that took.
    if (out) out->set("bias_continuation_steps", nsteps);
    return out;
}

std::optional<ValueMap> _barrier_continuation(const SolveKwargs& solve_kwargs,
                                              const ValueMap& out_direct,
                                              const StackSolveFn& solve) {
    // Only the Schottky kind sets a barrier, so the other kinds leave here.
    if (!solve_kwargs.options.schottky_Bn_eV) return std::nullopt;
    const double B_target = *solve_kwargs.options.schottky_Bn_eV;
    const std::optional<double> Ec_abs0 = first_real(out_direct.find("Ec_abs_eV"));
    const std::optional<double> phi0 = scalar_real(out_direct.find("phi0_V"));
    const std::optional<double> Ef_bulk = first_real(out_direct.find("Ef_abs_eV"));
    // All three values come from the direct output, which did not converge but has to hold the
    // band edge, the surface potential and the Fermi level for a starting barrier to be formed.
    if (!Ec_abs0 || !phi0 || !Ef_bulk) return std::nullopt;
    // Flat-band barrier: the surface conduction-band edge without the surface potential,
    // measured from the bulk Fermi level.
    const double B_fb = (*Ec_abs0 + *phi0) - *Ef_bulk;
    // With a surface band edge of 0.5 eV, a surface potential of 0.3 V and a Fermi level of 0 eV,
    // the flat-band barrier is 0.8 eV. A target of 1.1 eV then gives delta = 0.3 eV and the walk
    // climbs from 0.8 eV; a target below 0.8 eV gives a negative delta and the walk descends.
    const double delta = B_target - B_fb;
    // A target already at the flat-band barrier would give a one-step walk that only solves the
    // target again.
    if (std::fabs(delta) < 1e-9) return std::nullopt;
    const int nsteps = walk_steps(std::fabs(delta), BARRIER_WALK_STEP_EV, BARRIER_WALK_MAX_STEPS);
    std::optional<ValueMap> out = walk(
        solve_kwargs, nsteps,
        [B_fb, delta](SolveKwargs& kw, double f) {
            kw.set("schottky_Bn_eV", &O::schottky_Bn_eV, B_fb + delta * f);
        },
        solve);
    // The count marks an output reached through the barrier walk, as the matching key does for the
    // bias walk.
    if (out) out->set("barrier_continuation_steps", nsteps);
    return out;
}

ValueMap solve_non_contact(const SolveKwargs& solve_kwargs, const StackSolveFn& solve) {
    // The direct solve comes first because it costs one solver call, while a walk costs one per
    // step.
    ValueMap out = solve_with_kwargs(solve_kwargs, solve);
    if (output_converged(out)) return out;
    // Bias is tried before barrier, and the first walk that converges ends the search. Both walks
    // begin from the original keywords, so a failed bias walk leaves nothing behind for the
    // barrier walk.
    for (auto* continuation : {&_bias_continuation, &_barrier_continuation}) {
        std::optional<ValueMap> walked = continuation(solve_kwargs, out, solve);
        if (walked && output_converged(*walked)) return *walked;
    }
    // Nothing is thrown when both walks fail: the caller receives the unconverged direct output
    // and has to check its "converged" value.
    return out;
}

// ---- Terminal roles and contact quasi-Fermi levels ----

bool has_terminal_bias(const SimulationInput& sim) {
    // Both voltages must be present. A terminal held at 0 V counts as present; a voltage on one
    // side alone does not select this mode.
    return sim.top_contact_V.has_value() && sim.bottom_contact_V.has_value();
}

std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, std::string_view face) {
    // The two densities fall back separately. With ND 1e18 without an end value and NA graded from
    // 1e15 to 1e19, the bottom face reads 1e18 and 1e19. Any other face text reads the start
    // values.
    if (face == "bottom")
        return {layer.ND_cm3_end.value_or(layer.ND_cm3), layer.NA_cm3_end.value_or(layer.NA_cm3)};
    return {layer.ND_cm3, layer.NA_cm3};
}

QuasiFermiProfiles flat_selective_qfl(std::string_view top_role, std::string_view bottom_role,
                                      double Vtop, double Vbot, std::size_t npts) {
    const bool np_pair =
        (top_role == "n" && bottom_role == "p") || (top_role == "p" && bottom_role == "n");
    // Other role pairs get no flat levels, because no single terminal can be named as the supplier
    // of each carrier.
    if (!np_pair) return {};
    // Without current each quasi-Fermi level is flat at the level of the terminal that
    // supplies its carriers; a terminal at V puts it at -V eV.
    const double Vn = top_role == "n" ? Vtop : Vbot;
    const double Vp = top_role == "p" ? Vtop : Vbot;
    // With an n-type top at 0 V and a p-type bottom at 0.7 V, the electron level is 0 eV and the
    // hole level -0.7 eV at every node, a splitting equal to the applied 0.7 V. The length must
    // equal the solver's node count.
    return {std::vector<double>(npts, -Vn), std::vector<double>(npts, -Vp)};
}

std::string _terminal_role(const LayerSpec& layer, std::string_view face, const MaterialDB& mats) {
    // The insulator test comes before doping, so an insulating layer is a gate whatever densities
    // it carries.
    if (is_insulator(mats.at(layer.material_name))) return "gate";
    const auto [nd, na] = _endpoint_doping_cm3(layer, face);
    // Equal densities, two zeros included, match neither comparison and fall through to intrinsic.
    if (nd > na) return "n";
    if (na > nd) return "p";
    return "intrinsic";
}

std::pair<double, std::optional<std::string>> _contact_thickness_nm_debye(
    const MaterialDB& mats, const std::string& material_name,
    const ContactThicknessOptions& options) {
    const MaterialLike& mat = mats.at(material_name);
    // A composition selects the composition-dependent permittivity; without one the material's
    // fixed value is read.
    const double eps_r = options.x ? mat.get("er", options.x) : mat.get("eps_r");
    // The floor of 1e10 keeps an undoped neighbour from dividing by zero below, and 1e6 converts
    // from cm⁻³ to m⁻³.
    const double n_m3 = nan_max(options.majority_cm3, 1e10) * 1e6;
    // Debye length in metres, scaled to nm. For a relative permittivity of 10, 300 K and 1e18 cm⁻³
    // it is about 3.8 nm, and it grows tenfold when the density drops a hundredfold.
    const double L_D_nm = std::sqrt(eps0 * eps_r * kB * options.T_K / (q * q * n_m3)) * 1e9;
    double t = options.n_screen * L_D_nm;
    // A run of min_points nodes spans one interval fewer: 5 points at 0.5 nm need 2 nm. The outer
    // maximum keeps at least one interval when min_points is 1.
    const double t_min = nan_max((options.min_points - 1) * options.dx_nm, options.dx_nm);
    // The cap wins over the floor.
    t = nan_min(nan_max(t, t_min), options.tmax_nm);
    std::optional<std::string> warning;
    // The test uses the density as given, not the floored one, and it does not change the
    // thickness returned.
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
    // An absent layer gives an absent key, so a stack without a substrate never matches one with a
    // substrate. Mobilities are not in the key: layers that differ only in them share a starting
    // potential.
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
    // A stack of 100 nm at 0.5 nm gives 200 intervals and 201 nodes. A ratio of 2.5 rounds to the
    // even 2 and gives 3.
    const double ratio = total_nm / dx_nm;
    // A spacing or thickness the solver refuses gives the smallest mesh here: the solver's own
    // mesh check then reports it before any per-node argument is read.
    const double wanted = std::isfinite(ratio) ? round_half_even(ratio) + 1.0 : 3.0;
    // The clamp precedes the conversion, so negative or huge values never reach the integer cast.
    return static_cast<std::size_t>(std::clamp(wanted, 3.0, kSolverMaxPoints));
}

ValueMap solve_contact_faces_mode(const SimulationInput& sim, const std::string& materials_path,
                                  const std::vector<LayerSpec>& layers, double dx_nm,
                                  std::vector<std::string>& contact_warnings,
                                  const StackSolveFn& solve, ContactRunCache* warm_start) {
    if (!sim.top_contact_V || !sim.bottom_contact_V)
        throw ValueError(
            "solve_contact_faces_mode requires terminal voltages on both top and bottom layers.");
    const double Vtop = *sim.top_contact_V;
    const double Vbot = *sim.bottom_contact_V;
    const std::optional<LayerSpec> substrate_layer = substrate_layerspec_from_sim(sim);
    // The substrate is the bottom terminal only if it has a record and a contact voltage of its
    // own; only the presence of that voltage is tested, and the value applied is bottom_contact_V.
    const bool substrate_is_bottom =
        substrate_layer && sim.substrate && sim.substrate->contact_voltage_V.has_value();
    if (layers.empty())
        throw ValueError("Contact-face mode: no layers between the two contact layers.");
    const BoundaryConditions& bc = sim.boundary;
    const SimulationOptions& opt = sim.options;
    const double tol = bc.cv_mode ? CV_SOLVE_TOL : 1e-6;

    // The node count has to agree with the solver's mesh, since the quasi-Fermi profiles and the
    // starting potential hold one value per node.
    double total_nm = 0.0;
    for (const LayerSpec& layer : layers) total_nm += layer.thickness_nm;
    const std::size_t npts = solver_node_count(total_nm, dx_nm);

    // The roles need the material data here, while the solver is still given the path.
    const std::shared_ptr<const MaterialDB> mats = load_materials_database(materials_path);
    const std::string top_role = _terminal_role(layers.front(), "top", *mats);
    // For a substrate terminal the face towards the stack decides the role; otherwise it is the
    // lower face of the last layer.
    const std::string bottom_role = substrate_is_bottom
                                        ? _terminal_role(*substrate_layer, "top", *mats)
                                        : _terminal_role(layers.back(), "bottom", *mats);

    const bool np_pair =
        (top_role == "n" && bottom_role == "p") || (top_role == "p" && bottom_role == "n");
    const bool has_gate = top_role == "gate" || bottom_role == "gate";
    const bool both_intrinsic = top_role == "intrinsic" && bottom_role == "intrinsic";
    const bool biased = std::fabs(Vtop - Vbot) > 1e-9;
    // Two n-type contacts at different voltages are reported, while a gate on one side, an n/p
    // pair or two intrinsic contacts are not. The solve goes on in every case.
    if (biased && !np_pair && !has_gate && !both_intrinsic) {
        contact_warnings.push_back(
            "Biasing contacts that aren't an n-type/p-type pair, with mobile carriers between "
            "them, makes a current-carrying resistor this zero-current model cannot represent. "
            "Use an n-type and a p-type contact, or bias only an undoped structure.");
    }

    // The terminal voltages are left out of the key on purpose of matching: points of a voltage
    // sweep share a key, and each can start from the potential of the one before.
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
    // Roles also depend on the material data, which the layer keys do not hold, so a material that
    // turns into an insulator changes the key.
    key.top_role = top_role;
    key.bottom_role = bottom_role;

    // A solve without a record of its own starts as the first solve of a run does.
    ContactRunCache fresh;
    // Without a caller's record the reference binds to the local one, so the update at the end is
    // discarded on return.
    ContactRunCache& cache = warm_start ? *warm_start : fresh;
    const bool key_match = cache.key && *cache.key == key;
    std::optional<std::vector<double>> phi_start;
    if (key_match && cache.phi_V) {
        phi_start = *cache.phi_V;
        if (phi_start->size() != npts) {
            // Same structure on another node count: resample the cached potential.
            if (cache.x_nm && cache.x_nm->size() == cache.phi_V->size()) {
                phi_start = interp(linspace(0.0, total_nm, npts), *cache.x_nm, *cache.phi_V);
            } else {
                // Without a matching position array the potential cannot be placed on the new
                // mesh, so the solve starts without a guess.
                phi_start.reset();
            }
        }
    }

    // One solver call at the given pair of voltages. The quasi-Fermi profiles are rebuilt on each
    // call because they follow the voltages, while everything else stays the same along the ramp.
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
        // The terminal voltages fix the potential at the two ends of the stack, top first.
        o.phi0_V = Vt;
        o.phiL_V = Vb;
        o.phi_init_V = phi;
        o.Fn_profile_eV = std::move(qfl.Fn_eV);
        o.Fp_profile_eV = std::move(qfl.Fp_eV);
        o.substrate_layer = substrate_layer;
        o.polarization = opt.polarization;
        return solve(materials_path, layers, o);
    };

    ValueMap result = attempt(Vtop, Vbot, phi_start);
    if (!output_converged(result)) {
        // The ramp begins at the voltages the cached potential belongs to, or at 0 V on both sides
        // without a match, so the first step stays close to its starting potential.
        const double start_top = key_match ? cache.Vtop : 0.0;
        const double start_bot = key_match ? cache.Vbot : 0.0;
        const double dV = nan_max(std::fabs(Vtop - start_top), std::fabs(Vbot - start_bot));
        // The larger of the two voltage changes sets the count: 0.05 V gives 3 steps, and 1.5 V
        // would need 75 but is held to 60 steps of 0.025 V.
        const int n = walk_steps(dV, 0.02, 60);
        std::optional<std::vector<double>> phi_walk = phi_start;
        for (int k = 1; k <= n; ++k) {
            const double f = static_cast<double>(k) / n;
            result = attempt((1.0 - f) * start_top + f * Vtop, (1.0 - f) * start_bot + f * Vbot,
                             phi_walk);
            // The failed step's output stays in result, so the convergence test below leaves the
            // cache alone.
            if (!output_converged(result)) break;
            phi_walk = result.get_array("phi_V");
        }
    }

    // Only a converged solve updates the record, so one failed point of a sweep does not spoil the
    // start of the next. Potential, positions, voltages and key change together because a later
    // solve reads them as one state.
    if (output_converged(result)) {
        cache.phi_V = result.get_array("phi_V");
        cache.x_nm = result.get_array("x_nm");
        cache.Vtop = Vtop;
        cache.Vbot = Vbot;
        cache.key = std::move(key);
    }

    // These entries are written for unconverged outputs too, so they say nothing about success.
    result.set("contact_mode", "layer_contact_faces");
    result.set("contact_layer_top_index", 0);
    result.set("contact_layer_bottom_index", static_cast<std::int64_t>(layers.size()) - 1);
    result.set("V_top_V", Vtop);
    result.set("V_bottom_V", Vbot);
    result.set("contact_voltage_convention", "electrical_terminal_voltage");
    result.set("contact_top_role", top_role);
    result.set("contact_bottom_role", bottom_role);
    if (np_pair) {
        // The same levels flat_selective_qfl puts in the profiles at the full terminal voltages,
        // given as single numbers for readers of the output.
        result.set("Fn_contact_eV", -(top_role == "n" ? Vtop : Vbot));
        result.set("Fp_contact_eV", -(top_role == "p" ? Vtop : Vbot));
    }
    // The list belongs to the caller and may hold earlier entries, which are attached along with
    // the one added here.
    if (!contact_warnings.empty()) result.set("contact_warnings", contact_warnings);
    return result;
}

}  // namespace laminode
