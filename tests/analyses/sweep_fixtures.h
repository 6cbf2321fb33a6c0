// Structures and a stand-in solve shared by the tests of the parameter sweep and the design map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "model/simulation_input.h"

namespace laminode::testing {

inline constexpr const char* kNoDatabase = "no-such-folder/materials.json";
inline const std::string kSweepMaterials = LAMINODE_RUNTIME_DIR "/materials.json";

// A graded p-type GaAs cap, a graded n-type AlGaAs layer and undoped GaAs on an n substrate.
inline SimulationInput three_layers() {
    return SimulationInput(
        {LayerInput("GaAs", 20, {.Na_cm3 = 1e17, .Na_cm3_end = 1e18}),
         LayerInput("AlGaAs", 30,
                    {.alloy_fraction = 0.3, .alloy_fraction_end = 0.1, .Nd_cm3 = 2e18}),
         LayerInput("GaAs", 50)},
        BoundaryConditions(BoundaryType::SCHOTTKY,
                           {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
        {}, {.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e16})});
}

// An n-type GaAs layer under a Schottky contact: its neutral part carries the electrons.
inline SimulationInput schottky_n_layer(double thickness_nm, double Nd_cm3) {
    return SimulationInput({LayerInput("GaAs", thickness_nm, {.Nd_cm3 = Nd_cm3})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           {});
}

// A stand-in for the solve entry that records every input it is handed and returns a small
// output on a 1 nm mesh of the copy's total thickness, with a field equal to the temperature.
// Safe on several threads; the tests that read the inputs in call order run on one.
struct FakeSolve {
    std::mutex mutex;
    std::vector<SimulationInput> inputs;
    std::vector<RunOptions> run_options;
    std::size_t fail_at = SIZE_MAX;

    SweepSolveFn fn() {
        return [this](SimulationInput& sim, const RunOptions& opts) {
            {
                const std::lock_guard lock(mutex);
                if (inputs.size() == fail_at) throw RuntimeError("solver blew up");
                inputs.push_back(sim);
                run_options.push_back(opts);
            }
            double total = 0.0;
            for (const LayerInput& l : sim.layers) total += l.thickness_nm;
            const auto nodes = static_cast<std::size_t>(total) + 1;
            return ValueMap{{"x_nm", linspace(0, total, nodes)},
                            {"n_m3", DoubleArray(nodes, 1e23)},
                            {"p_m3", DoubleArray(nodes, 0.0)},
                            {"Efield_Vpcm", DoubleArray(nodes, sim.options.temperature_K)},
                            {"converged", true}};
        };
    }
};

}  // namespace laminode::testing
