// What the tests of the C-V runner's parts share: a hand-made solver output on a uniform
// mesh, and a Schottky stack and a reverse sweep over it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode::testing {

// A solver output on a uniform mesh of `nodes` nodes, 1 nm apart, with the given densities
// (m^-3), a converged-looking residual and a potential that marks the call it came from.
inline ValueMap mesh_output(std::size_t nodes, double n_m3 = 0.0, double p_m3 = 0.0,
                            double ND_m3 = 1e23, double NA_m3 = 0.0) {
    std::vector<double> x(nodes);
    for (std::size_t i = 0; i < nodes; ++i) x[i] = static_cast<double>(i);
    const auto filled = [nodes](double v) { return std::vector<double>(nodes, v); };
    return ValueMap{{"x_nm", x},
                    {"phi_V", filled(0.0)},
                    {"n_m3", filled(n_m3)},
                    {"p_m3", filled(p_m3)},
                    {"ND_m3", filled(ND_m3)},
                    {"NA_m3", filled(NA_m3)},
                    {"eps_r", filled(12.9)},
                    {"is_insulator", filled(0.0)},
                    {"Efield_Vpcm", filled(1e4)},
                    {"residual_max", 1e-9}};
}

inline SimulationInput schottky_stack() {
    return SimulationInput({LayerInput("Semi", 10.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                           SimulationOptions{});
}

inline CVSettings sweep(double v_stop, double v_step = -0.1) {
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = v_stop;
    s.v_step = v_step;
    return s;
}

}  // namespace laminode::testing
