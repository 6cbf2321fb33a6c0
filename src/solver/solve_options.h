// The keyword arguments of one Vurazez solve. The member defaults are those of the solver
// entry `solve_stack_surface_bending` (tol 1e-6, max_iter 1000); the solver method's own set
// (tol 1e-8, max_iter 3000) comes from method_defaults().
#pragma once

#include <optional>
#include <vector>

#include "solver/layer_spec.h"

namespace laminode {

class StackReuse;

struct SolveOptions {
    double T = 300.0;                          // temperature, K
    std::optional<double> Delta_pin_eV = 0.0;  // pinned surface: Ef - Ei at node 0, eV
    std::optional<double> schottky_Bn_eV;      // Schottky barrier Ec - E_F,metal, eV
    bool ohmic_contact = false;
    std::optional<double> contact_voltage_V = 0.0;  // bias V_top - V_rear; absent reads 0
    bool cv_mode = false;
    bool cv_high_frequency = false;
    bool freeze_minority = false;
    bool pin_hole_qfl_to_metal = false;
    bool pin_electron_qfl_to_metal = false;
    std::optional<double> surface_ns_cm2;   // used only when surface_Qs_Cpm2 is absent
    std::optional<double> surface_Qs_Cpm2;  // surface sheet charge, C/m^2
    double dx_nm = 1.0;                     // mesh spacing, nm
    double tol = 1e-6;                      // residual tolerance, C/m^3
    int max_iter = 1000;
    bool include_electrons = true;
    bool include_holes = true;
    bool fully_ionized = true;
    std::optional<double> phi0_V;  // surface potential, V; overrides the boundary variant
    std::optional<double> phiL_V;  // rear potential, V; absent reads 0
    std::optional<std::vector<double>> phi_init_V;            // start potential per node, V
    std::optional<std::vector<double>> Fn_profile_eV;         // electron QFL per node, eV
    std::optional<std::vector<double>> Fp_profile_eV;         // hole QFL per node, eV
    std::optional<std::vector<double>> external_charge_Cpm3;  // fixed extra charge, C/m^3
    bool use_surface_sheet_bc = false;
    bool rear_neumann = false;                 // open (zero-field) rear
    std::optional<LayerSpec> substrate_layer;  // rear reservoir, not meshed
    bool polarization = true;                  // bound polarisation charge of wurtzite layers
    // The run's last prepared stack, for solves of one stack at many biases; null: the
    // solve prepares its stack afresh. It changes no result.
    StackReuse* stack_reuse = nullptr;

    // Defaults of solve_stack_surface_bending.
    static SolveOptions entry_defaults() { return {}; }
    // Defaults of Vurazez1DSolver::solve when called directly.
    static SolveOptions method_defaults() {
        SolveOptions o;
        o.tol = 1e-8;
        o.max_iter = 3000;
        return o;
    }

    bool operator==(const SolveOptions&) const = default;
};

}  // namespace laminode
