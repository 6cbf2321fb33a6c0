// Real solver outputs with bound states for the bound-state window's tests, each solved once
// per process through the solve entry on the factory materials file.
#pragma once

#include <limits>

#include "analyses/band_outputs.h"
#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/solver_adapter.h"

namespace laminode::testing {

// Si-doped Al0.3GaAs supply layer, undoped spacer and GaAs channel behind a Schottky gate:
// electron states only, from 40 to 140 nm.
inline SimulationInput two_deg_input(bool feedback) {
    SimulationInput sim({LayerInput("AlGaAs", 35.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                         LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                         LayerInput("GaAs", 300.0, {.Na_cm3 = 1e15})},
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                        {.include_holes = false,
                         .enable_schrodinger = true,
                         .schrodinger_start_nm = 40.0,
                         .schrodinger_stop_nm = 140.0,
                         .schrodinger_mesh_nm = 0.1,
                         .quantum_self_consistent = feedback});
    return sim;
}

// An undoped 8 nm GaAs well between Al0.3GaAs barriers under a pinned surface: electron,
// heavy-hole and light-hole channels, from 30 to 58 nm.
inline SimulationInput quantum_well_input() {
    return SimulationInput(
        {LayerInput("AlGaAs", 40.0, {.alloy_fraction = 0.3}), LayerInput("GaAs", 8.0),
         LayerInput("AlGaAs", 60.0, {.alloy_fraction = 0.3})},
        BoundaryConditions(BoundaryType::PINNED, {.surface_value = 0.7}),
        {.enable_schrodinger = true,
         .schrodinger_start_nm = 30.0,
         .schrodinger_stop_nm = 58.0,
         .schrodinger_mesh_nm = 0.1});
}

inline ValueMap solve(SimulationInput sim, double dx_nm = 0.5) {
    return run_vurazez(sim, {.materials_path = factory_materials_file(), .dx_nm = dx_nm});
}

inline const ValueMap& two_deg_electrons_output() {
    static const ValueMap out = solve(two_deg_input(false));
    return out;
}

inline const ValueMap& two_deg_feedback_output() {
    static const ValueMap out = solve(two_deg_input(true));
    return out;
}

inline const ValueMap& quantum_well_output() {
    static const ValueMap out = solve(quantum_well_input());
    return out;
}

// The 2DEG between a top and a rear terminal at 0 V: occupations are omitted.
inline const ValueMap& contact_bias_output() {
    static const ValueMap out = [] {
        SimulationInput sim = two_deg_input(false);
        sim.top_contact_V = 0.0;
        sim.bottom_contact_V = 0.0;
        return solve(sim);
    }();
    return out;
}

// Electrons asked for in the depletion region of a Schottky diode on n-GaAs: no well.
inline const ValueMap& no_bound_states_output() {
    static const ValueMap out = [] {
        SimulationInput sim({LayerInput("GaAs", 300.0, {.Nd_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                        .contact_voltage_V = 0.0}),
                            {.include_holes = false,
                             .enable_schrodinger = true,
                             .schrodinger_start_nm = 5.0,
                             .schrodinger_stop_nm = 60.0});
        return solve(sim);
    }();
    return out;
}

// A region spacing that is no number: the bound-state solve fails and says why.
inline const ValueMap& failed_region_output() {
    static const ValueMap out = [] {
        SimulationInput sim = two_deg_input(false);
        sim.options.schrodinger_mesh_nm = std::numeric_limits<double>::quiet_NaN();
        return solve(sim);
    }();
    return out;
}

}  // namespace laminode::testing
