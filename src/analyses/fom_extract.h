// Figures of merit of one solved structure: sheet resistance and sheet carrier densities of the
// whole stack and of one chosen layer, the peak electric field and the ionised fraction in the
// middle of the chosen layer. The parameter sweep stores one such map per point.
#pragma once

#include <cstdint>
#include <string>

#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

class MaterialDB;

// The figures-of-merit map of `sim` and its solver output `out`, keys in the order
// "Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "nsheet_swept_cm2", "psheet_swept_cm2"
// (cm^-2), "peak_field_Vpcm", "ionised_fraction_swept", each a double. `layer_index` is the
// position of the swept layer (0 = surface), `materials` the database of the transport
// estimate (none: its figures are left out). A figure that cannot be computed is left out;
// nothing is thrown.
ValueMap extract_foms(const SimulationInput& sim, const ValueMap& out, std::int64_t layer_index,
                      const MaterialDB* materials);

}  // namespace laminode
