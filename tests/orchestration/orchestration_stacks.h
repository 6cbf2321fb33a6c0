// Stacks shared by the orchestration tests.
#pragma once

#include <memory>
#include <string>

#include "model/materials_file.h"
#include "model/simulation_input.h"

namespace laminode::testing {

// The factory materials file beside the test executables.
inline std::string factory_materials() {
    return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
}

// Its database, read once.
inline const std::shared_ptr<const MaterialDB>& factory_database() {
    static const std::shared_ptr<const MaterialDB> db =
        load_materials_database(factory_materials());
    return db;
}

// A database without records, for keyword sets that are never solved.
inline std::shared_ptr<const MaterialDB> no_materials() {
    return std::make_shared<const MaterialDB>();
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

// A Schottky diode: 0.8 eV barrier on 300 nm of n-GaAs, the gate 0.5 V in reverse.
inline SimulationInput schottky_diode() {
    return SimulationInput({LayerInput("GaAs", 300.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                       .contact_voltage_V = -0.5}),
                           SimulationOptions{});
}

// A GaAs pn junction between two contacts, 0.3 V forward bias on the n-type top terminal
// (the rear terminal at 0 V).
inline SimulationInput pn_junction_contact_bias() {
    return SimulationInput(
        {LayerInput("GaAs", 150.0, {.Nd_cm3 = 1e17}), LayerInput("GaAs", 150.0, {.Na_cm3 = 1e17})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
        {.top_contact_V = -0.3, .bottom_contact_V = 0.0});
}

// A 10 nm SiO2 gate oxide on p-type Si behind a 4.1 eV gate barrier.
inline SimulationInput mos_stack() {
    return SimulationInput({LayerInput("SiO2", 10.0), LayerInput("Si", 200.0, {.Na_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 4.1, .contact_voltage_V = 0.0}),
                           SimulationOptions{});
}

// n-GaAs whose surface holds a fixed electron sheet of 1e12 cm^-2, over an n+ GaAs reservoir.
inline SimulationInput sheet_charge_surface() {
    return SimulationInput({LayerInput("GaAs", 200.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 1e12}),
                           SimulationOptions{},
                           {.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e18})});
}

// An Al0.25GaAs barrier on undoped GaAs pinned at the surface, ending in an open rear.
inline SimulationInput open_rear_stack() {
    return SimulationInput({LayerInput("AlGaAs", 50.0, {.alloy_fraction = 0.25, .Nd_cm3 = 1e18}),
                            LayerInput("GaAs", 100.0)},
                           BoundaryConditions(BoundaryType::PINNED, {.surface_value = 0.3}),
                           SimulationOptions{},
                           {.substrate = SubstrateInput("", {.rear_open = true})});
}

}  // namespace laminode::testing
