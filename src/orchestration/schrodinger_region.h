// Bound states of a depth region of a finished Vurazez solution: the electron, heavy-hole and
// light-hole channels solved on the region mesh (schrodinger_mesh_channels), and the keys a
// solver output gains from them. The feedback of the bound-state charge into the Vurazez
// solve is in schrodinger_feedback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/schrodinger_mesh_channels.h"
#include "solver/layer_spec.h"

namespace laminode {

class MaterialDB;

// Reason recorded when bound states are solved in contact-bias mode.
inline constexpr std::string_view kContactBiasDensityReason =
    "Contact-bias mode: occupation and sheet density omitted; this is not a transport "
    "population model.";
// Reason recorded when densities were left out and no reason was handed in.
inline constexpr std::string_view kDefaultDensityOmittedReason =
    "Schrodinger occupation and sheet density were not calculated.";

// "me", "val", "mh", "mlh" per Vurazez node (masses in m0), rebuilt from the materials.
ValueMap _build_band_parameter_arrays(const MaterialDB& materials,
                                      const std::vector<LayerSpec>& layers, double dx_nm);

// Named parameters of the region solve after the four required ones.
struct SchrodingerRegionOptions {
    std::optional<double> dy_nm;  // region spacing, nm; absent or <= 0: the Vurazez nodes
    std::int64_t max_region_points = 500;
    std::int64_t n_eigs = 30;
    bool compute_density = true;
    bool use_direct_gap = false;  // electrons in the Γ valley
    bool include_electrons = true;
    bool include_heavy_holes = true;
    bool include_light_holes = true;
};

// Bound states of [start_nm, stop_nm] on a finished solution. Reads "x_nm", "Ec_eV",
// "Ev_eV", "phi_V", "Ef_eV" and, when present, "Ef_shift_eV", "T_K", "temperature_K".
SchrodingerRegionResult solve_schrodinger_region(const ValueMap& vurazez_out,
                                                 const MaterialDB& materials,
                                                 const std::vector<LayerSpec>& layers,
                                                 double start_nm, double stop_nm,
                                                 const SchrodingerRegionOptions& options = {});

// The electron channel only (the hole switches of `options` are ignored).
SchrodingerRegionResult solve_schrodinger_region_electrons(const ValueMap& vurazez_out,
                                                           const MaterialDB& materials,
                                                           const std::vector<LayerSpec>& layers,
                                                           double start_nm, double stop_nm,
                                                           SchrodingerRegionOptions options = {});

// The region solve with the band parameter map already built (as _build_band_parameter_arrays
// gives it for the output's mesh).
SchrodingerRegionResult solve_schrodinger_region_on_bands(
    const ValueMap& vurazez_out, const ValueMap& band_parameters,
    const std::vector<LayerSpec>& layers, double start_nm, double stop_nm,
    const SchrodingerRegionOptions& options = {});

// Adds the bound-state keys to a solver output when the input asks for them:
// "schrodinger_density_omitted" and "schrodinger_density_omitted_reason" (densities left out),
// then "schrodinger"; or "schrodinger_error" ("<type>: <message>") when the solve fails.
void add_schrodinger_if_requested(ValueMap& out, const SimulationInput& sim,
                                  const std::vector<LayerSpec>& layers, const MaterialDB& materials,
                                  bool compute_density = true,
                                  const std::optional<std::string>& density_omitted_reason = {});

// Whether the input's Schrödinger region is usable (stop > start and stop > 0).
bool _quantum_region_is_valid(const SimulationInput& sim);

// The region solve as the input's options configure it, with the callers' cap of 3000 region
// points and 30 levels.
SchrodingerRegionResult solve_region_of_input(const ValueMap& out, const SimulationInput& sim,
                                              const std::vector<LayerSpec>& layers,
                                              const MaterialDB& materials, bool compute_density);

}  // namespace laminode
