// Real solver outputs for the band-diagram tests: a modulation-doped AlGaAs/GaAs 2DEG with
// its bound states, and a Schottky diode on n-GaAs. Each is solved once per process.
#pragma once

#include <string>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/solver_adapter.h"

namespace laminode::testing {

inline std::string factory_materials_file() {
    return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
}

// Si-doped Al0.3GaAs supply layer, undoped spacer and GaAs channel behind a Schottky gate;
// electron states asked for from 40 to 140 nm.
inline const ValueMap& two_deg_output() {
    static const ValueMap out = [] {
        SimulationInput sim({LayerInput("AlGaAs", 35.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                             LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                             LayerInput("GaAs", 300.0, {.Na_cm3 = 1e15})},
                            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                        .contact_voltage_V = 0.0}),
                            {.enable_schrodinger = true,
                             .schrodinger_start_nm = 40.0,
                             .schrodinger_stop_nm = 140.0,
                             .schrodinger_mesh_nm = 0.1});
        return run_vurazez(sim, {.materials_path = factory_materials_file(), .dx_nm = 0.5});
    }();
    return out;
}

// n-GaAs 1e17 cm⁻³, 600 nm, under a 0.8 eV barrier.
inline const ValueMap& schottky_output() {
    static const ValueMap out = [] {
        SimulationInput sim({LayerInput("GaAs", 600.0, {.Nd_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                        .contact_voltage_V = 0.0}),
                            SimulationOptions{});
        return run_vurazez(sim, {.materials_path = factory_materials_file(), .dx_nm = 1.0});
    }();
    return out;
}

// A GaAs pn junction between two contacts, 0.3 V forward on the n-type top terminal: the
// solve returns both quasi-Fermi levels.
inline const ValueMap& pn_contact_bias_output() {
    static const ValueMap out = [] {
        SimulationInput sim({LayerInput("GaAs", 150.0, {.Nd_cm3 = 1e17}),
                             LayerInput("GaAs", 150.0, {.Na_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
                            {.top_contact_V = -0.3, .bottom_contact_V = 0.0});
        return run_vurazez(sim, {.materials_path = factory_materials_file(), .dx_nm = 1.0});
    }();
    return out;
}

// The Schottky diode 0.5 V in reverse: one carrier follows the metal, the other the bulk.
inline const ValueMap& reverse_schottky_output() {
    static const ValueMap out = [] {
        SimulationInput sim({LayerInput("GaAs", 600.0, {.Nd_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                        .contact_voltage_V = -0.5}),
                            SimulationOptions{});
        return run_vurazez(sim, {.materials_path = factory_materials_file(), .dx_nm = 1.0});
    }();
    return out;
}

}  // namespace laminode::testing
