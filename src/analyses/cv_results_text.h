// The four texts of the C-V results window, computed once from the sweep result, its
// settings, the first point's solver output and the simulation input: the summary, the 1/C²
// analysis, the depletion widths and the raw point table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analyses/cv_analysis_inputs.h"
#include "analyses/cv_depletion.h"
#include "analyses/cv_one_over_c2.h"
#include "analyses/cv_wrapper.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode::cv_results {

inline constexpr std::string_view WINDOW_TITLE = "C–V Results";

struct CVResultsTexts {
    std::string summary;
    std::string analysis;   // 1/C²
    std::string depletion;  // depletion and field
    std::string raw;
};

// The window's report body: the four texts in tab order, one line feed between each two.
std::string report_body(std::string_view summary, std::string_view analysis,
                        std::string_view depletion, std::string_view raw);

// "Solving C-V point 2 of 51 at V = -0.02 V": the point being solved, or with the state
// "Done" the one just done.
std::string progress_label(std::int64_t done, std::int64_t total, double V, std::string_view state);
// "<reason>\n\nCompleted <k> of <n> requested points." for a sweep that stopped early.
std::string stopped_text(const CVResult& cv);

// `sdict` is the settings key map (_settings_to_dict); `out0` and `sim` may be null.
CVResultsTexts build_cv_results_texts(const CVResult& cv, const ValueMap& sdict,
                                      const ValueMap* out0, const SimulationInput* sim);

// The numbers behind the 1/C² and depletion texts, from the same inputs.
struct CVAnalysisNumbers {
    OneOverC2Analysis one_over_c2;
    DepletionEstimate depletion;
};
CVAnalysisNumbers build_cv_analysis(const CVResult& cv, const ValueMap& sdict,
                                    const ValueMap* out0, const SimulationInput* sim);

// Point count, stop status, requested bias range, contact, permittivity, and the capacitance
// and charge at the two bias ends over the points where V, C and Q are finite.
std::string _build_summary_text(const CVResult& cv, const CVTextContext& ctx);

// Tab-separated V, C, Q and 1/C² of every point with ".12g"; 1/C² is NaN where C is zero or
// not finite.
std::string _build_raw_text(std::span<const double> V, std::span<const double> C,
                            std::span<const double> Q);

}  // namespace laminode::cv_results
