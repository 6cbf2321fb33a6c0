// The Vurazez solver of a one-dimensional layer stack: per-node arrays from the layers and
// the materials database, a local charge model with Fermi-Dirac carriers, partial ionisation
// and a Mott blend, the bulk Fermi level at the rear, and a damped Newton solve of
// d/dx(eps dphi/dx) + rho(phi) = 0 with its boundary variants, returning one output map.
// Inside the solver: lengths m, densities m^-3, charge densities C/m^3, potentials V,
// energies eV; an electron energy at node i is its zero-potential value minus phi[i].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/physical_constants.h"
#include "common/value_map.h"
#include "solver/band_gap.h"
#include "solver/band_gap_narrowing.h"
#include "solver/carrier_statistics.h"
#include "solver/layer_spec.h"
#include "solver/newton.h"
#include "solver/polarization.h"
#include "solver/prepared_stack.h"
#include "solver/solve_options.h"
#include "solver/stack_arrays.h"

namespace laminode {

// The four per-node results of the charge model.
struct ChargeDensities {
    std::vector<double> rho;   // charge density, C/m^3
    std::vector<double> drho;  // d rho[i] / d phi[i], C/(m^3 V)
    std::vector<double> n;     // electron density, m^-3
    std::vector<double> p;     // hole density, m^-3
};

// Arguments of the bulk Fermi level search (all energies on the result's scale, eV).
struct BulkEfArgs {
    double ND_L, NA_L;            // donor and acceptor densities, m^-3
    double Nc_L, Nv_L;            // effective densities of states, m^-3
    double EcL, EvL;              // band edges, eV
    double Ed_bind_L, Ea_bind_L;  // binding energies, eV; non-finite: level not modelled
    double Ed_ref_m3, Ea_ref_m3;  // Mott reference densities, m^-3
    double ioniz_c;               // Mott blend exponent
    bool fully_ionized;
    bool use_schenk = false;  // reciprocal degeneracy factors (1/2, 1/4)
};

// The solver object of one solve: the per-node state the charge model reads, and the solve.
// The state is filled by solve(); a caller that fills it by hand must set every array of
// the charge model's precondition to the mesh size before calling rho_and_drho.
class Vurazez1DSolver {
  public:
    static constexpr double RESIDUAL_FLOOR_SAFETY = 2.0;

    std::optional<double> Ef;                     // bulk Fermi level, eV, absolute scale
    std::optional<double> VT;                     // thermal voltage, V
    std::vector<double> Ec_base, Ev_base, Eg_eV;  // band edges at zero potential, gap, eV
    std::vector<double> Nc, Nv;                   // effective densities of states, m^-3
    std::vector<double> ND, NA;                   // dopant densities, m^-3
    std::vector<double> Ed_bind_eV, Ea_bind_eV;   // binding energies, eV
    std::vector<double> Ed_ref_m3, Ea_ref_m3;     // Mott reference densities, m^-3
    std::vector<double> ioniz_c;                  // Mott blend exponent
    std::vector<std::uint8_t> use_schenk;         // material's own ionisation parameters
    bool cv_high_frequency = false;
    bool cv_mode = false;
    bool freeze_minority = false;
    bool use_surface_sheet_bc = false;
    bool rear_open = false;
    double surface_Qs_Cpm2 = 0.0;               // C/m^2
    std::optional<std::vector<double>> Fn, Fp;  // quasi-Fermi levels, eV, absolute
    std::vector<std::uint8_t> is_insulator;     // insulator nodes carry no charge
    // Fixed extra charge, C/m^3: the caller's, plus the bound polarisation charge of
    // wurtzite layers that solve() adds.
    std::optional<std::vector<double>> external_charge_Cpm3;
    bool include_electrons = true;
    bool include_holes = true;
    bool fully_ionized = false;
    double ACC_X_CLAMP = 25.0;  // clamp of the acceptor occupancy exponent
    bool _neutral_bracket_failed = false;

    // Charge density, its derivative and the carrier densities for the potentials phi (V).
    ChargeDensities rho_and_drho(std::span<const double> phi) const;
    // The same into caller-owned arrays of phi.size() elements (the solve's hot path).
    void rho_and_drho(std::span<const double> phi, std::span<double> rho, std::span<double> drho,
                      std::span<double> n, std::span<double> p) const;
    // The same for the nodes [begin, end): phi and the outputs hold end - begin elements.
    // ND_ionized and NA_ionized, when given, receive the ionised dopant densities (m^-3) that
    // entered rho, zero on insulator nodes.
    void rho_and_drho_range(std::size_t begin, std::size_t end, const double* phi, double* rho,
                            double* drho, double* n, double* p, double* ND_ionized = nullptr,
                            double* NA_ionized = nullptr) const;

    // Potential (V) that makes node idx neutral (negative idx counts from the deepest node),
    // by bracketing around phi_center_V and bisection to tol_Cm3 (an elementary-charge
    // density, cm^-3). Sets _neutral_bracket_failed and returns the centre without a bracket.
    double _phi_neutral_at_index(long idx, double phi_center_V = 0.0, double span_V = 2.0,
                                 int max_iter = 80, double tol_Cm3 = 1e6);

    // Fermi level (eV) of the neutral bulk of one material, by a clipped scalar Newton search.
    double _solve_bulk_Ef(const BulkEfArgs& a) const;

    // Convergence threshold, C/m^3: tol raised to the rounding floor of the residual.
    static double _converged_tol(double tol, std::span<const double> eps_face,
                                 std::span<const double> phi, double dx_m);

    // Solves the stack; the output map holds the mesh arrays, band edges, densities and
    // convergence data. Non-convergence is reported in the map ("converged" false).
    ValueMap solve(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                   const SolveOptions& options = SolveOptions::method_defaults());
    // The same on the database the file at `materials_path` holds.
    ValueMap solve(const std::string& materials_path, const std::vector<LayerSpec>& layers,
                   const SolveOptions& options = SolveOptions::method_defaults());
    // solve() for a solver that is discarded afterwards: the run's kept stack is lent to it
    // instead of copied, so the per-node state is gone again when this returns.
    ValueMap solve_once(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                        const SolveOptions& options);

  private:
    // The surface and rear potentials the boundary variant holds, V.
    struct EndPotentials {
        double phi0, phiL;
    };
    // What the Newton iteration leaves: the potential (V), the densities the charge model
    // gave there (m^-3; the ionised dopants only with partial ionisation) and its outcome.
    struct IterationResult {
        std::vector<double> phi, n, p, ND_ionized, NA_ionized;
        NewtonOutcome outcome;
    };

    void check_charge_state(std::size_t n_nodes) const;

    // The steps of solve(), in its order.
    void reset_for(const SolveOptions& o);
    void set_boundary_kind(const SolveOptions& o);
    // Whether a solve gives up its prepared stack or hands its arrays back afterwards.
    enum class StackUse { consume, lend };
    AfterMeshFn start_solve(const SolveOptions& o);
    ValueMap solve_prepared(PreparedStack& stack, StackUse use, const SolveOptions& o);
    void return_stack(PreparedStack& stack);
    void take_carrier_options(const SolveOptions& o, std::size_t N);
    EndPotentials end_potentials(const SolveOptions& o, double Ef_bulk, double Ei_base_0,
                                 double phiL);
    IterationResult iterate(const ResidualProblem& pb, const SolveOptions& o,
                            std::vector<double> phi);
    ValueMap output_map(PreparedStack& stack, StackUse use, IterationResult&& r,
                        const EndPotentials& ends, double Ef_shift, const SolveOptions& o) const;
    void add_polarization_charge(const StackPolarization& pol, double dx_m);
    static void add_polarization_output(ValueMap& m, const StackPolarization& pol);
};

// One solve through a fresh solver object, with the entry's defaults (tol 1e-6, 1000 steps).
ValueMap solve_stack_surface_bending(const MaterialDB& materials,
                                     const std::vector<LayerSpec>& layers,
                                     const SolveOptions& options = {});
// The same on the database the file at `materials_path` holds.
ValueMap solve_stack_surface_bending(const std::string& materials_path,
                                     const std::vector<LayerSpec>& layers,
                                     const SolveOptions& options = {});

}  // namespace laminode
