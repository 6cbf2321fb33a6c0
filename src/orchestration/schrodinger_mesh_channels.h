// The bound-state records and the pieces of a region solve below the solver output: the
// region mesh, the material profile and Γ-valley offset on it, and the effective-mass
// Schrödinger problem of one carrier channel with its 2-D Fermi-Dirac occupation.
//
// Energies named `_eV` that are not differences lie on the band-diagram scale of the solver
// output (relative to the bulk Fermi level, like "Ec_eV"); `E_levels_eV` are measured from
// the channel's band extremum into the band. Wave functions are in m^-1/2, densities in m^-3,
// sheet densities in m^-2, depths in nm from the surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "solver/layer_spec.h"

namespace laminode {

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

}  // namespace laminode
