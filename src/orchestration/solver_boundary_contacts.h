// The contact-bias mode: the whole stack between two ohmic terminal faces at their voltages,
// the terminal roles and flat quasi-Fermi levels of the faces, and the warm-start record a run
// keeps between its solves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/solver_boundary_keywords.h"
#include "solver/layer_spec.h"
#include "solver/prepared_stack.h"

namespace laminode {

class MaterialDB;

// ---- Terminal roles and contact quasi-Fermi levels ----

// Whether both terminal voltages are present (two zeros count).
bool has_terminal_bias(const SimulationInput& sim);
// (donors, acceptors) in cm^-3 at the contacted face "top" or "bottom" of a layer record.
std::pair<double, double> _endpoint_doping_cm3(const LayerSpec& layer, std::string_view face);
// What a terminal's face is to the contact-bias mode.
enum class TerminalRole {
    Gate,       // an insulator: no carrier crosses it
    N,          // donors exceed acceptors at the face
    P,          // acceptors exceed donors
    Intrinsic,  // neither
};
// "gate", "n", "p", "intrinsic": the role as the solver output names it.
std::string_view terminal_role_text(TerminalRole role);

// The gate for an insulator, else n, p or intrinsic by the doping at the face. KeyError for a
// material the database does not know.
TerminalRole _terminal_role(const LayerSpec& layer, std::string_view face, const MaterialDB& mats);

struct QuasiFermiProfiles {
    std::optional<std::vector<double>> Fn_eV;  // electrons, eV per node
    std::optional<std::vector<double>> Fp_eV;  // holes, eV per node
};
// Flat quasi-Fermi levels of an n/p terminal pair: each at minus its terminal's voltage (eV);
// both absent for any other pair.
QuasiFermiProfiles flat_selective_qfl(TerminalRole top_role, TerminalRole bottom_role, double Vtop,
                                      double Vbot, std::size_t npts);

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
    TerminalRole top_role = TerminalRole::Intrinsic;
    TerminalRole bottom_role = TerminalRole::Intrinsic;

    bool operator==(const ContactCacheKey&) const = default;
};

// The last converged contact-bias solve of one run: its structure key, potential (V), depths
// (nm) and terminal voltages (V); and the stack its solves share, prepared once. A run (a C-V
// sweep, say) owns one and hands it to each of its solves in turn; nothing in the process shares
// it, so parallel runs cannot see each other.
struct ContactRunCache {
    std::optional<ContactCacheKey> key;
    std::optional<std::vector<double>> phi_V;
    std::optional<std::vector<double>> x_nm;
    double Vtop = 0.0;
    double Vbot = 0.0;
    // The stack the run's last solve prepared, for the next solve of the same stack.
    StackReuse stack;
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
ValueMap solve_contact_faces_mode(const SimulationInput& sim, const MaterialDB& materials,
                                  const std::vector<LayerSpec>& layers, double dx_nm,
                                  std::vector<std::string>& contact_warnings,
                                  const StackSolveFn& solve, ContactRunCache* warm_start);

}  // namespace laminode
