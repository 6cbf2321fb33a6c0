// The simulation input as the compiled module hands it to Python and takes it back.
#pragma once

#include <memory>

#include "model/simulation_input.h"

namespace laminode::python {

// Immutable once built; every run works on its own copy.
struct InputHandle {
    std::shared_ptr<const SimulationInput> sim;
};

}  // namespace laminode::python
