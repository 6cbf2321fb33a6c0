// Bound states of a depth region of a finished Vurazez solution: the effective-mass
// Schrödinger problem of the electron, heavy-hole and light-hole channels on a region mesh,
// their 2-D Fermi-Dirac occupation, and the feedback of the bound-state charge into the
// Vurazez solve until both agree.
//
// Energies named `_eV` that are not differences lie on the band-diagram scale of the solver
// output (relative to the bulk Fermi level, like "Ec_eV"); `E_levels_eV` are measured from
// the channel's band extremum into the band. Wave functions are in m^-1/2, densities in m^-3,
// sheet densities in m^-2, depths in nm from the surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/solver_boundary.h"
#include "solver/layer_spec.h"

namespace laminode {

// Tuning of the bound-state solver.

// Quantum feedback loop: largest number of iterations, weight of the new charge correction,
// and tolerance on the largest potential change of one iteration (V).
inline constexpr int QUANTUM_FB_MAX_ITER = 20;
inline constexpr double QUANTUM_FB_MIX = 0.35;
inline constexpr double QUANTUM_FB_TOL_PHI_V = 1e-4;
// Told after each quantum-feedback iteration: its number, the most there may be, and the
// largest potential change of the iteration (V). False stops the loop.
using FeedbackProgressFn =
    std::function<bool(int iteration, int max_iterations, double max_delta_phi_V)>;

// Reason recorded when bound states are solved in contact-bias mode.
inline constexpr std::string_view kContactBiasDensityReason =
    "Contact-bias mode: occupation and sheet density omitted; this is not a transport "
    "population model.";
// Reason recorded when densities were left out and no reason was handed in.
inline constexpr std::string_view kDefaultDensityOmittedReason =
    "Schrodinger occupation and sheet density were not calculated.";

// A dense row-major table of doubles (one row per bound state, one column per region node).
struct RowTable {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;  // rows * cols, row after row

    std::span<const double> row(std::size_t i) const {
        return std::span<const double>(values).subspan(i * cols, cols);
    }
    double at(std::size_t i, std::size_t j) const { return values[i * cols + j]; }
    bool operator==(const RowTable&) const = default;
};

// The bound states of one carrier channel, immutable once built.
struct SchrodingerChannelResult {
    std::string key;                     // "electron", "heavy_hole" or "light_hole"
    std::string label;                   // "Electron", "Heavy hole" or "Light hole"
    std::string band_kind;               // "conduction" or "valence"
    std::string band_label;              // "Ec", "Ec (Γ)" or "Ev"
    std::string reference_label;         // "relative to min(Ec)" or "relative to max(Ev)"
    double reference_abs_eV = 0.0;       // min (conduction) or max (valence) of the band profile
    double barrier_eV = 0.0;             // lower region end above the well bottom, solver scale
    DoubleArray E_levels_eV;             // levels from the reference into the band, ascending
    DoubleArray E_levels_abs_eV;         // the same levels on the band-diagram scale
    RowTable psi;                        // normalised wave functions, m^-1/2, zero at both ends
    DoubleArray band_profile_eV_region;  // band edge on the region mesh
    std::optional<DoubleArray> density_m3_region;          // bound carriers, m^-3
    std::optional<double> sheet_density_m2;                // m^-2
    std::optional<DoubleArray> sheet_density_by_level_m2;  // m^-2, one per level
    StringList warnings;  // the region's warnings, then the channel's own
};

// The bound states of a depth region. It rides in the solver output under "schrodinger".
struct SchrodingerRegionResult : ValueRecord {
    DoubleArray x_nm_region;  // region mesh depths, ascending
    std::int64_t i0 = 0;      // first Vurazez node of the region
    std::int64_t i1 = 0;      // last Vurazez node of the region (inclusive)
    // One entry per solved channel, in the order electron, heavy hole, light hole.
    std::vector<std::pair<std::string, SchrodingerChannelResult>> channels;
    StringList warnings;  // warnings of the region solve itself

    // The channel stored under `key`, or nullptr.
    const SchrodingerChannelResult* get_channel(std::string_view key) const;
    const SchrodingerChannelResult* electron() const { return get_channel("electron"); }
    // The electron channel's values; without one: NaN, empty arrays, a 0-row table with one
    // column per region node, and none.
    double barrier_eV() const;
    DoubleArray E_levels_eV() const;
    DoubleArray E_levels_abs_eV() const;
    RowTable psi() const;
    std::optional<DoubleArray> n_q_m3_region() const;
    std::optional<double> n_sheet_m2() const;
};

// The mesh of a region: Vurazez nodes (with their indices) or a uniform mesh between the
// depths of the two end nodes.
struct RegionMesh {
    std::int64_t i0 = 0;
    std::int64_t i1 = 0;
    DoubleArray x_nm_region;
    std::optional<std::vector<std::int64_t>> idx_full;  // absent for an interpolated mesh
};

// Per-node material names and alloy compositions (NaN for a binary) on `x_nm`.
std::pair<StringList, DoubleArray> _material_x_profile(const std::vector<LayerSpec>& layers,
                                                       std::span<const double> x_nm);

// First node at or beyond `start_nm` and last node at or before `stop_nm`, widened to at
// least three nodes inside the mesh.
std::pair<std::int64_t, std::int64_t> _pick_region_indices(std::span<const double> x_nm,
                                                           double start_nm, double stop_nm);

// The node indices i0..i1, thinned by a whole stride to at most `max_points` (+1 for i1).
std::vector<std::int64_t> _decimate_region(std::int64_t i0, std::int64_t i1,
                                           std::int64_t max_points);

struct RegionMeshOptions {
    double start_nm = 0.0;
    double stop_nm = 0.0;
    std::optional<double> dy_nm;  // spacing, nm; absent or <= 0 selects the Vurazez nodes
    std::int64_t max_region_points = 500;
};
RegionMesh _build_region_mesh(std::span<const double> x_nm, const RegionMeshOptions& options);

// Node values taken onto the region mesh (exact at nodes, linear in between).
DoubleArray _sample_on_region(std::span<const double> values, std::span<const double> x_nm,
                              const RegionMesh& mesh);

// "me", "val", "mh", "mlh" per Vurazez node (masses in m0), rebuilt from the materials.
ValueMap _build_band_parameter_arrays(const MaterialDB& materials,
                                      const std::vector<LayerSpec>& layers, double dx_nm);

// Γ-valley conduction-band offset of AlGaAs per node, eV (0 for every other material).
DoubleArray _build_direct_gamma_offset_full(const std::vector<LayerSpec>& layers,
                                            std::span<const double> x_nm);

// ln(1 + e^x) without overflow or loss of small values.
double _log1pexp(double x);

// Everything one channel solve needs; all region arrays have one value per region node.
struct ChannelSolveInput {
    std::string key;
    std::string label;
    std::string band_kind;  // "conduction"; anything else is a valence band
    std::string band_label;
    std::string reference_label;
    std::span<const double> x_nm_region;             // uniform, at least three points
    std::span<const double> band_profile_eV_region;  // band-diagram scale
    std::span<const double> potential_eV_region;     // solver scale (negated Ev for holes)
    std::span<const double> mass_m0_region;
    std::int64_t n_eigs = 30;
    double T_K = 300.0;
    double Ef_eV = 0.0;
    bool compute_density = true;
    std::optional<std::span<const double>> density_multiplier_region;  // absent: 1
    std::span<const std::string> global_warnings;
};
SchrodingerChannelResult _solve_channel(const ChannelSolveInput& in);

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

// Whether the input asks for the self-consistent quantum feedback.
bool _quantum_feedback_requested(const SimulationInput& sim);
// Whether the input's Schrödinger region is usable (stop > start and stop > 0).
bool _quantum_region_is_valid(const SimulationInput& sim);

// A region density on the Vurazez mesh (zero outside the region) and the mask of the nodes
// inside the region, both ends included.
std::pair<DoubleArray, std::vector<bool>> _interp_region_density_to_full(
    std::span<const double> x_full_nm, std::span<const double> x_region_nm,
    std::span<const double> density_region_m3);

// The charge (C/m^3 per Vurazez node) that replaces the classical free carriers by the bound
// ones in the channels that hold bound states, and a map with "replaced_channels",
// "region_start_nm", "region_stop_nm".
std::pair<DoubleArray, ValueMap> _quantum_charge_correction_Cpm3(
    const ValueMap& out, const SchrodingerRegionResult& sch);

// Iterates bound states and Vurazez re-solves (one direct `solve` of `solve_kwargs`,
// warm-started, with the mixed bound-state charge as external charge) until the potential
// settles. Writes "temperature_K" into the output it works on (first `out0`) and returns the
// output to use from now on: `out0` with the invalid-region summary, or the last re-solve with
// "quantum_feedback" and "quantum_feedback_charge_Cpm3". `solve_kwargs` is the keyword set
// that produced `out0`; it is not changed. `progress`, when set, is told after every
// iteration; its false ends the loop there, unconverged.
ValueMap run_quantum_feedback_loop(ValueMap& out0, const SimulationInput& sim,
                                   const std::vector<LayerSpec>& layers,
                                   const SolveKwargs& solve_kwargs, const StackSolveFn& solve,
                                   const FeedbackProgressFn& progress = {});

}  // namespace laminode
