// Depletion width at the two ends of a C-V sweep from the parallel-plate relation W = ε/C,
// for a MOS/MIS stack of the semiconductor alone once the insulator's series capacitance is
// taken off, and the range of the swept terminal's charge.
#pragma once

#include <span>
#include <string>

#include "analyses/cv_analysis_inputs.h"

namespace laminode::cv_results {

// The "Depletion / Field" text: V in volts, C in F/cm², Q in C/cm², one element per point.
std::string _build_depletion_text(std::span<const double> V, std::span<const double> C,
                                  std::span<const double> Q, const CVTextContext& ctx);

}  // namespace laminode::cv_results
