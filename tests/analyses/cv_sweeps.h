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

// The n-type layer of a Schottky diode, its temperature and whether its donors are taken as
// all ionised.
struct SchottkyLayer {
    std::string material = "GaAs";
    double Nd_cm3 = 1e17;
    double temperature_K = 300.0;
    bool fully_ionized = true;
};

// A Schottky diode on 600 nm of an n-type layer (n-GaAs by default) and its sweep from 0 to
// -2 V.
struct SchottkySweep {
    static constexpr double barrier_eV = 0.8;
    double Nd_cm3;
    SimulationInput sim;
    CVSettings settings;
    CVResult result;

    explicit SchottkySweep(const SchottkyLayer& layer = {})
        : Nd_cm3(layer.Nd_cm3),
          sim({LayerInput(layer.material, 600.0, {.Nd_cm3 = layer.Nd_cm3})},
              BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = barrier_eV}),
              SimulationOptions{.temperature_K = layer.temperature_K,
                                .fully_ionized = layer.fully_ionized}),
          settings([] {
              CVSettings s = reverse_sweep(0.0, -2.0, -0.05, "schottky_ohmic");
              s.schottky_barrier_height_eV = barrier_eV;
              return s;
          }()),
          result(factory_runner(0.5).run(sim, settings)) {}
};

}  // namespace laminode::testing
