// Real C-V sweeps through the solve entry on the factory materials file, for the tests that
// need what the runner truly gives: the physics tests and the results window.
#pragma once

#include <string>
#include <utility>

#include "analyses/cv_wrapper.h"
#include "model/simulation_input.h"
#include "orchestration/solver_adapter.h"

namespace laminode::testing {

inline const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

inline CVRunner factory_runner(double dx_nm) {
    return CVRunner(run_vurazez, {.materials_path = kMaterials, .dx_nm = dx_nm});
}

// A sweep without time limit, so a slow machine cannot cut it short.
inline CVSettings reverse_sweep(double v_start, double v_stop, double v_step, std::string contact) {
    CVSettings s;
    s.v_start = v_start;
    s.v_stop = v_stop;
    s.v_step = v_step;
    s.contact_type = std::move(contact);
    s.max_sweep_seconds = 0.0;
    return s;
}

// A Schottky diode on 600 nm of n-GaAs and its sweep from 0 to -2 V.
struct SchottkySweep {
    static constexpr double Nd_cm3 = 1e17, barrier_eV = 0.8;
    SimulationInput sim{
        {LayerInput("GaAs", 600.0, {.Nd_cm3 = Nd_cm3})},
        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = barrier_eV}),
        SimulationOptions{}};
    CVSettings settings = [] {
        CVSettings s = reverse_sweep(0.0, -2.0, -0.05, "schottky_ohmic");
        s.schottky_barrier_height_eV = barrier_eV;
        return s;
    }();
    CVResult result = factory_runner(0.5).run(sim, settings);
};

}  // namespace laminode::testing
