// Stacks shared by the orchestration tests.
#pragma once

#include <string>

#include "model/simulation_input.h"

namespace laminode::testing {

// The factory materials file beside the test executables.
inline std::string factory_materials() {
    return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
}

// A 15 nm GaAs well under an n-doped Al0.3GaAs barrier, bound states asked for from 20 to
// 60 nm.
inline SimulationInput doped_barrier_well() {
    SimulationInput sim(
        {LayerInput("AlGaAs", 30.0, {.alloy_fraction = 0.3, .Nd_cm3 = 1e18}),
         LayerInput("GaAs", 15.0), LayerInput("AlGaAs", 100.0, {.alloy_fraction = 0.3})},
        BoundaryConditions(BoundaryType::SCHOTTKY,
                           {.barrier_height_eV = 0.7, .contact_voltage_V = 0.0}),
        SimulationOptions{});
    sim.options.enable_schrodinger = true;
    sim.options.schrodinger_start_nm = 20.0;
    sim.options.schrodinger_stop_nm = 60.0;
    return sim;
}

}  // namespace laminode::testing
