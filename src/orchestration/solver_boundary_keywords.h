// The keyword set of one solver call from a simulation input: the solver layer records and,
// per surface boundary kind, the named parameters of the solver entry.
#pragma once

#include <functional>
#include <memory>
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

// The named parameters of one call of the solver entry: the materials database, the layers
// and the keyword arguments; a keyword that is not set holds the solver entry's default.
struct SolveKwargs {
    std::shared_ptr<const MaterialDB> materials;  // the run's database, never null
    std::vector<LayerSpec> layers;
    SolveOptions options;

    SolveKwargs(std::shared_ptr<const MaterialDB> materials, std::vector<LayerSpec> layers);

    // Sets one keyword.
    template <class T>
    void set(T SolveOptions::*field, std::type_identity_t<T> value) {
        options.*field = std::move(value);
    }
    // Removes one keyword, so the solver entry's default applies again.
    template <class T>
    void erase(T SolveOptions::*field) {
        options.*field = SolveOptions::entry_defaults().*field;
    }
};

// The solver entry's shape: materials database, layers (surface first) and keyword arguments
// in, one solver output out.
using StackSolveFn =
    std::function<ValueMap(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                           const SolveOptions& options)>;

// One call of `solve` with the keyword set as its arguments.
ValueMap solve_with_kwargs(const SolveKwargs& kwargs, const StackSolveFn& solve);

// The keyword set of the input's surface boundary kind for the non-contact road. TypeError
// for a value the kind needs that is absent, ValueError "Unknown boundary condition".
SolveKwargs build_solve_kwargs_non_contact(const SimulationInput& sim,
                                           std::shared_ptr<const MaterialDB> materials,
                                           const std::vector<LayerSpec>& layers, double dx_nm);

// Whether a layer (at either face) or the substrate record is a reservoir of `kind`: "p"
// (acceptors exceed donors) or any other text for "n" (donors exceed acceptors).
bool _has_doped_reservoir(const std::vector<LayerSpec>& layers,
                          const std::optional<LayerSpec>& substrate_layer, std::string_view kind);
bool _has_p_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer);
bool _has_n_type_reservoir(const std::vector<LayerSpec>& layers,
                           const std::optional<LayerSpec>& substrate_layer);

}  // namespace laminode
