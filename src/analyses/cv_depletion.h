// Depletion width at the two ends of a C-V sweep from the parallel-plate relation W = ε/C,
// for a MOS/MIS stack of the semiconductor alone once the insulator's series capacitance is
// taken off, and the range of the swept terminal's charge.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analyses/cv_analysis_inputs.h"
#include "common/arrays.h"

namespace laminode::cv_results {

// The depletion width at one bias end: NaN where the point is in accumulation.
struct DepletionWidth {
    double V;     // V
    double W_nm;  // nm
};

// The estimate as numbers, from which its text is written.
struct DepletionEstimate {
    bool enough_points = false;  // at least two points with finite V, C and Q
    // "mos" (the insulator's series capacitance taken off), "symmetric", "two_sided" or
    // "one_sided": the model the widths assume.
    std::string model = "one_sided";
    // At the largest bias, then at the smallest; none without a permittivity.
    std::vector<DepletionWidth> widths;
    double Q_min_Cpcm2 = kNaN;  // range of the swept terminal's charge, C/cm²
    double Q_max_Cpcm2 = kNaN;
};

// The estimate: V in volts, C in F/cm², Q in C/cm², one element per point.
DepletionEstimate _estimate_depletion(std::span<const double> V, std::span<const double> C,
                                      std::span<const double> Q, const CVTextContext& ctx);

// The "Depletion / Field" text: V in volts, C in F/cm², Q in C/cm², one element per point.
std::string _build_depletion_text(std::span<const double> V, std::span<const double> C,
                                  std::span<const double> Q, const CVTextContext& ctx);

}  // namespace laminode::cv_results
