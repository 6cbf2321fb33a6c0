// An AlGaAs/GaAs modulation-doped heterostructure behind a Schottky gate: Si-doped
// Al0.3Ga0.7As supply layer, undoped spacer, nearly undoped GaAs channel. Its two-dimensional
// electron gas at the spacer/channel interface (45 nm deep) lies inside the default
// Schrödinger region.
#pragma once

#include <string>

#include "model/simulation_input.h"

namespace laminode::testing {

inline const std::string kFactoryMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

inline SimulationInput heterostructure_input(double start_nm = 40.0, double stop_nm = 140.0,
                                             bool self_consistent = true) {
    return SimulationInput({LayerInput("AlGaAs", 35.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                            LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                            LayerInput("GaAs", 300.0, {.Na_cm3 = 1e15})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           {.enable_schrodinger = true,
                            .schrodinger_start_nm = start_nm,
                            .schrodinger_stop_nm = stop_nm,
                            .schrodinger_mesh_nm = 0.1,
                            .quantum_self_consistent = self_consistent});
}

}  // namespace laminode::testing
