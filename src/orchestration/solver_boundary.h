// The bridge from a simulation input to solver calls: solver layer records, the keyword set
// of each surface boundary kind, the non-contact solve with its bias and barrier walks, and the
// contact-bias mode between two terminal faces with the warm-start record a run keeps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "solver/layer_spec.h"
#include "solver/solve_options.h"

namespace laminode {

class MaterialDB;

// ---- Solver layer records from the input ----

// One solver record per meshed layer, surface first; the substrate row is never among them.
std::vector<LayerSpec> layerspecs_from_sim(const SimulationInput& sim);
// The rear reservoir record (nominal 1 nm), absent without a substrate row or for an open rear.
std::optional<LayerSpec> substrate_layerspec_from_sim(const SimulationInput& sim);
// Whether the input declares an open rear (a substrate row with `rear_open`).
bool _rear_is_open(const SimulationInput& sim);

// ---- Solver keyword set ----

// Tolerance of C-V solves, C/m^3.
inline constexpr double CV_SOLVE_TOL = 1e-6;

// The named parameters of one call of the solver entry: the materials name, the layers and
// the keyword arguments. `keys` lists the keys that were set, in the order they were first
// set; a key that is not set holds the solver entry's default in `options`.
struct SolveKwargs {
    std::string materials_path;
    std::vector<LayerSpec> layers;
    SolveOptions options;
    std::vector<std::string> keys;

    SolveKwargs(std::string materials_path, std::vector<LayerSpec> layers);

    bool contains(std::string_view key) const;
    // Sets one keyword; `key` is the name of `field`.
    template <class T>
    void set(std::string_view key, T SolveOptions::*field, std::type_identity_t<T> value) {
        options.*field = std::move(value);
        mark_set(key);
    }
    // Removes one keyword, so the solver entry's default applies again.
    template <class T>
    void erase(std::string_view key, T SolveOptions::*field) {
        options.*field = SolveOptions::entry_defaults().*field;
        mark_unset(key);
    }

  private:
    void mark_set(std::string_view key);
    void mark_unset(std::string_view key);
};

// The solver entry's shape: materials name, layers (surface first) and keyword arguments in,
// one solver output out.
using StackSolveFn =
    std::function<ValueMap(const std::string& materials_path, const std::vector<LayerSpec>& layers,
                           const SolveOptions& options)>;

// One call of `solve` with the keyword set as its arguments.
ValueMap solve_with_kwargs(const SolveKwargs& kwargs, const StackSolveFn& solve);

// The keyword set of the input's surface boundary kind for the non-contact road. TypeError
// for a value the kind needs that is absent, ValueError "Unknown boundary condition".
SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim,
                                           const std::string& materials_path,
                                           const std::vector<LayerSpec>& layers, double dx_nm);

// Whether a layer (at either face) or the substrate record is a reservoir of `kind`: "p"
// (acceptors exceed donors) or any other text for "n" (donors exceed acceptors).
bool _has_doped_reservoir(const std::vector<LayerSpec>& layers,
                          const std::optional<LayerSpec>& substrate_layer, std::string_view kind);
bool _has_p_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer);
bool _has_n_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer);

// ---- Non-contact solve with continuation ----

inline constexpr double BIAS_WALK_STEP_V = 0.25;
inline constexpr int BIAS_WALK_MAX_STEPS = 80;
inline constexpr double BARRIER_WALK_STEP_EV = 0.25;
inline constexpr int BARRIER_WALK_MAX_STEPS = 80;

// Whether a solver output says "converged" (a missing key counts as not converged).
bool output_converged(const ValueMap& out);

// The direct solve of the keyword set; when it does not converge, a bias walk and then a
// barrier walk, the first converged walk winning. A failed direct result comes back unchanged.
ValueMap solve_non_contact(const SolveKwargs& solve_kwargs, const StackSolveFn& solve);
// The applied bias walked from 0 to its target; absent when it does not apply or a step fails.
std::optional<ValueMap> _bias_continuation(const SolveKwargs& solve_kwargs,
                                           const ValueMap& out_direct, const StackSolveFn& solve);
// The Schottky barrier walked from the flat-band barrier of `out_direct` to its target;
// absent when it does not apply or a step fails.
std::optional<ValueMap> _barrier_continuation(const SolveKwargs& solve_kwargs,
                                              const ValueMap& out_direct,
                                              const StackSolveFn& solve);

// ---- Terminal roles and contact quasi-Fermi levels ----

// Whether both terminal voltages are present (two zeros count).
bool has_terminal_bias(const SimulationInput& sim);
// (donors, acceptors) in cm^-3 at the contacted face "top" or "bottom" of a layer record.
std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, std::string_view face);
// "gate" for an insulator, else "n", "p" or "intrinsic" by the doping at the face. KeyError
// for a material the database does not know.
std::string _terminal_role(const LayerSpec& layer, std::string_view face, const MaterialDB& mats);

struct QuasiFermiProfiles {
    std::optional<std::vector<double>> Fn_eV;  // electrons, eV per node
    std::optional<std::vector<double>> Fp_eV;  // holes, eV per node
};
// Flat quasi-Fermi levels of an n/p terminal pair: each at minus its terminal's voltage (eV);
// both absent for any other pair.
QuasiFermiProfiles flat_selective_qfl(std::string_view top_role, std::string_view bottom_role,
                                      double Vtop, double Vbot, std::size_t npts);

struct ContactThicknessOptions {
    std::optional<double> x;    // composition, absent for a binary
    double T_K = 300.0;         // K
    double majority_cm3 = 0.0;  // majority density of the adjacent layer, cm^-3
    double dx_nm = 1.0;         // mesh spacing, nm
    double n_screen = 5.0;      // Debye lengths per contact
    int min_points = 6;         // nodes the contact spans at least
    double tmax_nm = 50.0;      // cap, nm
};
// Contact thickness (nm) of a few Debye lengths, with a warning for a weakly doped neighbour.
std::pair<double, std::optional<std::string>> _contact_thickness_nm_debye(
    const MaterialDB& mats, const std::string& material_name,
    const ContactThicknessOptions& options);

// ---- Contact-faces solve ----

// Identity of one layer record in the warm-start key: values rounded to 12 decimals.
struct CacheLayerKey {
    std::string material_name;
    std::optional<double> thickness_nm, x, x_end;
    std::optional<std::string> x_grad_mode;
    std::optional<double> ND_cm3, ND_cm3_end;
    std::optional<std::string> ND_grad_mode;
    std::optional<double> NA_cm3, NA_cm3_end;
    std::optional<std::string> NA_grad_mode;
    std::optional<double> dopant_depth_eV;

    bool operator==(const CacheLayerKey&) const = default;
};

// Identity of a structure in the contact-bias warm-start record; the terminal voltages, the
// materials database and the mobilities are not part of it.
struct ContactCacheKey {
    std::vector<CacheLayerKey> layers;
    std::optional<CacheLayerKey> substrate;
    std::optional<double> dx_nm;
    std::optional<double> temperature_K;
    bool include_electrons = true;
    bool include_holes = true;
    bool fully_ionized = true;
    bool cv_mode = false;
    bool cv_high_frequency = false;
    std::string top_role;
    std::string bottom_role;

    bool operator==(const ContactCacheKey&) const = default;
};

// The last converged contact-bias solve of one run: its structure key, potential (V), depths
// (nm) and terminal voltages (V). A run (a C-V sweep, say) owns one and hands it to each of its
// solves in turn; nothing in the process shares it, so parallel runs cannot see each other.
struct ContactRunCache {
    std::optional<ContactCacheKey> key;
    std::optional<std::vector<double>> phi_V;
    std::optional<std::vector<double>> x_nm;
    double Vtop = 0.0;
    double Vbot = 0.0;
};

std::optional<double> _cache_float(std::optional<double> value);
std::optional<CacheLayerKey> _cache_layer_key(const std::optional<LayerSpec>& layer);

// The node count the solver puts on `total_nm` at spacing `dx_nm`: the nearest integer of
// their ratio (ties to even) plus one, within [3, 200000].
std::size_t solver_node_count(double total_nm, double dx_nm);

// Solves the whole stack between two ohmic faces at the input's terminal voltages, warm-started
// from `warm_start` when it holds the same structure, and walked in terminal voltage when the
// direct solve fails. A converged solve is recorded in `warm_start`; without one the solve
// starts from the solver's own guess and records nothing. May append one warning to
// `contact_warnings` and stores the list in the output when it is non-empty.
ValueMap solve_contact_faces_mode(const SimulationInput& sim, const std::string& materials_path,
                                  const std::vector<LayerSpec>& layers, double dx_nm,
                                  std::vector<std::string>& contact_warnings,
                                  const StackSolveFn& solve, ContactRunCache* warm_start);

}  // namespace laminode
