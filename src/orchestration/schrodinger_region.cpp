/*
 * Turns the band edges and potential of a finished solver output into bound states for up to three
 * carrier channels, and writes the outcome back into that output. Control normally enters at
 * add_schrodinger_if_requested, passes through solve_region_of_input and solve_schrodinger_region,
 * which rebuilds the band parameters, and ends in solve_schrodinger_region_on_bands, which samples
 * everything onto one region mesh and calls _solve_channel once per enabled channel. Callers that
 * already hold the band parameter map can start at that last step. The solver output is only read
 * during the solve, and new keys are set after it has finished or thrown.
 */
#include "orchestration/schrodinger_region.h"

#include <cmath>
#include <memory>
#include <string>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/value_convert.h"
#include "model/material_database.h"
#include "solver/output_keys.h"
#include "solver/stack_arrays.h"

namespace laminode {

namespace {

// What the region solve reads of a solver output, with the temperature fallback.
struct RegionInputs {
    // These four pointers borrow arrays held by the solver output, so that map must outlive the
    // struct and must not have these entries replaced while it is in use.
    const DoubleArray* x_nm;
    const DoubleArray* Ec_eV;
    const DoubleArray* Ev_eV;
    const DoubleArray* phi_V;
    double Ef_eV;
    double Ef_shift_eV;
    double T_K;
    StringList warnings;
};

RegionInputs read_region_inputs(const ValueMap& out) {
    // The four arrays and the Fermi level are requested without a fallback, while a missing Fermi
    // shift counts as 0 and so leaves the Γ edge unshifted.
    RegionInputs in{.x_nm = &out.get_array(out_key::x_nm),
                    .Ec_eV = &out.get_array(out_key::Ec_eV),
                    .Ev_eV = &out.get_array(out_key::Ev_eV),
                    .phi_V = &out.get_array(out_key::phi_V),
                    .Ef_eV = to_real(out.at(out_key::Ef_eV)),
                    .Ef_shift_eV = to_real(out.get(out_key::Ef_shift_eV, 0.0)),
                    .T_K = 0.0,
                    .warnings = {}};
    // T_K wins over temperature_K whenever it is present, even if its value is not finite; in that
    // case the 300 K fallback applies and the second key is not tried.
    const Value* t = out.find(out_key::T_K);
    if (!t) t = out.find(out_key::temperature_K);
    // A missing temperature becomes NaN, so absent and non-finite values share the fallback below.
    in.T_K = t ? to_real(*t) : kNaN;
    if (!std::isfinite(in.T_K)) {
        in.T_K = 300.0;
        in.warnings.push_back(
            "Vurazez output did not include temperature; assuming 300 K for Schrödinger "
            "occupations.");
    }
    return in;
}

}  // namespace

// Each profile must have one value per node of x_nm, including the band parameters, because all of
// them are sampled with the same node depths.
SchrodingerRegionResult solve_schrodinger_region_on_bands(const ValueMap& vurazez_out,
                                                          const ValueMap& band_parameters,
                                                          const std::vector<LayerSpec>& layers,
                                                          double start_nm, double stop_nm,
                                                          const SchrodingerRegionOptions& options) {
    const RegionInputs in = read_region_inputs(vurazez_out);
    const DoubleArray& x = *in.x_nm;
    const RegionMesh mesh = _build_region_mesh(x, {.start_nm = start_nm,
                                                   .stop_nm = stop_nm,
                                                   .dy_nm = options.dy_nm,
                                                   .max_region_points = options.max_region_points});
    // Sampling everything through this one helper keeps the arrays equal in length and aligned
    // node by node, which the index loops below and _solve_channel rely on.
    auto sample = [&](const DoubleArray& node_values) {
        return _sample_on_region(node_values, x, mesh);
    };
    const DoubleArray ec = sample(*in.Ec_eV);
    const DoubleArray ev = sample(*in.Ev_eV);
    const DoubleArray phi = sample(*in.phi_V);
    const DoubleArray me = sample(band_parameters.get_array("me"));
    const DoubleArray val = sample(band_parameters.get_array("val"));
    const DoubleArray mh = sample(band_parameters.get_array("mh"));
    const DoubleArray mlh = sample(band_parameters.get_array("mlh"));

    SchrodingerRegionResult result;
    result.x_nm_region = mesh.x_nm_region;
    result.i0 = mesh.i0;
    result.i1 = mesh.i1;
    // Copied rather than moved, because the channel inputs below still view the same list and put
    // these warnings ahead of their own.
    result.warnings = in.warnings;
    // Fields shared by all channels. The spans point into mesh and in, which live until the
    // function returns; each channel works on its own copy, so settings such as the electron
    // density multiplier do not leak into the hole channels.
    ChannelSolveInput common{.x_nm_region = mesh.x_nm_region,
                             .n_eigs = options.n_eigs,
                             .T_K = in.T_K,
                             .Ef_eV = in.Ef_eV,
                             .compute_density = options.compute_density,
                             .global_warnings = in.warnings};

    if (options.include_electrons) {
        // Starts as the sampled Ec; in the direct-gap case only its length is kept and every value
        // is overwritten.
        DoubleArray edge = ec;
        DoubleArray multiplier = val;
        std::string band_label = "Ec";
        if (options.use_direct_gap) {
            const DoubleArray gamma = sample(_build_direct_gamma_offset_full(layers, x));
            for (std::size_t i = 0; i < edge.size(); ++i) {
                // The Γ edge is built from the potential instead of Ec: with an offset of 0.30 eV,
                // phi of 0.10 V and a shift of 0.05 eV, the edge lies at 0.30 - 0.10 - 0.05 = 0.15
                // eV.
                edge[i] = gamma[i] - phi[i] - in.Ef_shift_eV;
            }
            // The val weights belong to the Ec band, so the Γ valley counts once at every node.
            multiplier.assign(edge.size(), 1.0);
            band_label = "Ec (Γ)";
        }
        ChannelSolveInput ch = common;
        ch.key = "electron";
        ch.label = "Electron";
        ch.band_kind = "conduction";
        ch.band_label = band_label;
        ch.reference_label = "relative to min(Ec)";
        // For electrons the reported band edge and the potential being solved are the same array.
        // The spans view edge and multiplier, which are local to this block, so the solve has to
        // happen before it closes.
        ch.band_profile_eV_region = edge;
        ch.potential_eV_region = edge;
        ch.mass_m0_region = me;
        ch.density_multiplier_region = std::span<const double>(multiplier);
        result.channels.emplace_back("electron", _solve_channel(ch));
    }
    // Holes collect where Ev is highest, so the sign is flipped to turn that maximum into a well
    // bottom: Ev values of -1.2 and -1.0 eV become 1.2 and 1.0, and the minimum sits at the former
    // maximum.
    DoubleArray minus_ev(ev.size());
    for (std::size_t i = 0; i < ev.size(); ++i) minus_ev[i] = -ev[i];
    struct HoleChannel {
        const char* key;
        const char* label;
        bool include;
        // Refers to the sampled mass array above without copying it.
        const DoubleArray& mass;
    };
    // Heavy before light keeps the channel order that the result type promises.
    const HoleChannel holes[] = {{"heavy_hole", "Heavy hole", options.include_heavy_holes, mh},
                                 {"light_hole", "Light hole", options.include_light_holes, mlh}};
    for (const HoleChannel& hole : holes) {
        if (!hole.include) continue;
        ChannelSolveInput ch = common;
        ch.key = hole.key;
        ch.label = hole.label;
        ch.band_kind = "valence";
        ch.band_label = "Ev";
        ch.reference_label = "relative to max(Ev)";
        // The result reports the true Ev, while the solve runs on the negated copy; swapping the
        // two would put the reference energy and the levels on the wrong scale.
        ch.band_profile_eV_region = ev;
        ch.potential_eV_region = minus_ev;
        ch.mass_m0_region = hole.mass;
        result.channels.emplace_back(hole.key, _solve_channel(ch));
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Band parameters and the region solve on a finished solution

ValueMap _build_band_parameter_arrays(const MaterialDB& materials,
                                      const std::vector<LayerSpec>& layers, double dx_nm) {
    // The arrays match the solver output node for node only if layers and dx_nm are those that
    // produced its mesh.
    const StackArrays a = build_stack_arrays(materials, layers, dx_nm);
    return ValueMap{{"me", a.me}, {"val", a.val}, {"mh", a.mh}, {"mlh", a.mlh}};
}

SchrodingerRegionResult solve_schrodinger_region(const ValueMap& vurazez_out,
                                                 const MaterialDB& materials,
                                                 const std::vector<LayerSpec>& layers,
                                                 double start_nm, double stop_nm,
                                                 const SchrodingerRegionOptions& options) {
    // Needed here only for the node depths; the solve below reads the output again and gathers its
    // own warnings, so a temperature warning is not reported twice.
    const RegionInputs in = read_region_inputs(vurazez_out);
    const DoubleArray& x = *in.x_nm;
    // Mean spacing of the Vurazez mesh, so that the rebuilt arrays have its nodes.
    double sum_steps = 0.0;
    // The steps telescope to last minus first depth: nodes at 0, 0.5, 1.0 and 1.5 nm sum to 1.5
    // over three steps, giving 0.5 nm.
    for (std::size_t i = 1; i < x.size(); ++i) sum_steps += x[i] - x[i - 1];
    const double dx_nm = sum_steps / static_cast<double>(x.size() - 1);
    const ValueMap bands = _build_band_parameter_arrays(materials, layers, dx_nm);
    return solve_schrodinger_region_on_bands(vurazez_out, bands, layers, start_nm, stop_nm,
                                             options);
}

SchrodingerRegionResult solve_schrodinger_region_electrons(const ValueMap& vurazez_out,
                                                           const MaterialDB& materials,
                                                           const std::vector<LayerSpec>& layers,
                                                           double start_nm, double stop_nm,
                                                           SchrodingerRegionOptions options) {
    // options is passed by value, so overriding the switches does not touch the caller's copy.
    options.include_electrons = true;
    options.include_heavy_holes = false;
    options.include_light_holes = false;
    return solve_schrodinger_region(vurazez_out, materials, layers, start_nm, stop_nm, options);
}

// ---------------------------------------------------------------------------------------
// The region an input asks for

bool _quantum_region_is_valid(const SimulationInput& sim) {
    const double start = sim.options.schrodinger_start_nm;
    const double stop = sim.options.schrodinger_stop_nm;
    // A region may start above the surface as long as it ends below it: -5 to 10 nm passes, -5 to
    // 0 nm does not. A NaN bound fails the comparisons and counts as unusable.
    return stop > start && stop > 0.0;
}

SchrodingerRegionResult solve_region_of_input(const ValueMap& out, const SimulationInput& sim,
                                              const std::vector<LayerSpec>& layers,
                                              const MaterialDB& materials, bool compute_density) {
    const SimulationOptions& o = sim.options;
    // The single include_holes switch of the input turns both hole channels on or off together.
    return solve_schrodinger_region(out, materials, layers, o.schrodinger_start_nm,
                                    o.schrodinger_stop_nm,
                                    {.dy_nm = o.schrodinger_mesh_nm,
                                     .max_region_points = 3000,
                                     .n_eigs = 30,
                                     .compute_density = compute_density,
                                     .use_direct_gap = o.use_direct_gap,
                                     .include_electrons = o.include_electrons,
                                     .include_heavy_holes = o.include_holes,
                                     .include_light_holes = o.include_holes});
}

void add_schrodinger_if_requested(ValueMap& out, const SimulationInput& sim,
                                  const std::vector<LayerSpec>& layers, const MaterialDB& materials,
                                  bool compute_density,
                                  const std::optional<std::string>& density_omitted_reason) {
    const SimulationOptions& o = sim.options;
    // Without a request, a carrier type or a usable region, the function returns with out
    // unchanged, so no error key is written either.
    if (!o.enable_schrodinger || !(o.include_electrons || o.include_holes)) return;
    if (!_quantum_region_is_valid(sim)) return;
    // A failed bound-state solve must not cost the user the Vurazez solution: it is recorded.
    try {
        // The solve completes before the first key is set. This matters because it reads arrays
        // inside out, and because a throw here leaves only the error key behind.
        auto result = std::make_shared<const SchrodingerRegionResult>(
            solve_region_of_input(out, sim, layers, materials, compute_density));
        if (!compute_density) {
            out.set(out_key::schrodinger_density_omitted, true);
            // An absent reason and an empty one both select the default text.
            out.set(out_key::schrodinger_density_omitted_reason,
                    density_omitted_reason && !density_omitted_reason->empty()
                        ? *density_omitted_reason
                        : std::string(kDefaultDensityOmittedReason));
        }
        // Stored as a shared pointer to const, so copies of the pointer share one result that
        // cannot be changed through it.
        out.set(out_key::schrodinger, std::shared_ptr<const ValueRecord>(std::move(result)));
    } catch (const std::exception& e) {
        out.set(out_key::schrodinger_error, describe(e));
    }
}

}  // namespace laminode
