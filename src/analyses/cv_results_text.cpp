/*
 * Turns the outcome of a C-V sweep into plain text, and into the numbers behind two of those
 * texts. Both build functions first pack the settings, the first solver output and the input into
 * one context, so texts and numbers rest on the same inferred permittivity. The sweep's arrays
 * then go to the summary, 1/C², depletion and raw-table builders. The remaining functions join the
 * texts and word the progress and stop messages.
 */
#include "analyses/cv_results_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyses/cv_depletion.h"
#include "analyses/cv_one_over_c2.h"
#include "common/arrays.h"
#include "common/pyformat.h"

namespace laminode::cv_results {
namespace {

// The requested value under `key`, else the one the points stand in with.
std::string setting_or(const ValueMap& sdict, std::string_view key, double fallback) {
    const Value* v = sdict.find(key);
    return v != nullptr ? _fmt(*v) : _fmt(fallback);
}

CVTextContext text_context(const ValueMap& sdict, const ValueMap* out0,
                           const SimulationInput* sim) {
    return {.sdict = sdict, .epsr_top = _infer_epsr_top(out0), .out0 = out0, .sim = sim};
}

}  // namespace

std::string _build_summary_text(const CVResult& cv, const CVTextContext& ctx) {
    const std::vector<double>&V = cv.V, &C = cv.C_Fpcm2, &Q = cv.Qtop_Cpcm2;
    std::vector<std::string> lines = {"C–V sweep summary\n",
                                      "Number of points: " + std::to_string(V.size())};
    if (cv.aborted) {
        lines.push_back("Status: stopped early (" + std::to_string(cv.attempted_points) + " of " +
                        std::to_string(cv.total_points) + " requested points)");
        const std::string_view reason = strip(cv.abort_reason);
        if (!reason.empty()) lines.push_back("Stop reason: " + std::string(reason));
    }
    // The front and back values below need at least one point, so an empty sweep ends here with
    // its count and any stop status.
    if (V.empty()) return _joined_lines(lines);

    const double step = V.size() > 1 ? V[1] - V[0] : 0.0;
    lines.push_back("Bias start / stop / step (V): " + setting_or(ctx.sdict, "v_start", V.front()) +
                    "  " + setting_or(ctx.sdict, "v_stop", V.back()) + "  " +
                    setting_or(ctx.sdict, "v_step", step));
    lines.push_back(
        "Contact configuration: " +
        _contact_type_label(ctx.sdict.get("contact_type"), ctx.sdict.get("mos_curve_kind")));
    lines.push_back(_minority_carriers_line(ctx.sdict));
    if (ctx.epsr_top) lines.push_back("Relative permittivity: " + _fmt(*ctx.epsr_top, 3));

    // A point counts only when V, C and Q are all finite, so a failed point at the edge of the
    // range moves the reported end inwards. With no such point the summary stops before the
    // capacitance lines.
    const auto ends = _bias_ends(V, _true_indices(_finite_mask({V, C, Q})));
    if (!ends) return _joined_lines(lines);
    lines.push_back("");
    // The highest bias comes first; the factor 1e9 turns F/cm² into nF/cm², so 1e-7 is shown as
    // 100.
    for (std::size_t i : {ends->at_max, ends->at_min}) {
        lines.push_back("Capacitance (@ " + _fmt(V[i], 2) + " V): " + _fmt(C[i] * 1e9) + " nF/cm²");
    }
    lines.push_back("");
    for (std::size_t i : {ends->at_max, ends->at_min}) {
        lines.push_back("Free charge density (@ " + _fmt(V[i], 2) + " V): " + _fmt(Q[i]) +
                        " C/cm²");
    }
    return _joined_lines(lines);
}

std::string _build_raw_text(std::span<const double> V, std::span<const double> C,
                            std::span<const double> Q) {
    std::string text = "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 (cm^4/F^2)\n";
    for (std::size_t i = 0; i < V.size(); ++i) {
        // V alone sets the number of rows; a shorter C or Q fills up with NaN instead of being
        // read past its end.
        const double c = i < C.size() ? C[i] : kNaN;
        const double q_i = i < Q.size() ? Q[i] : kNaN;
        const double invc2 = std::isfinite(c) && c != 0.0 ? 1.0 / (c * c) : kNaN;
        text += format_g(V[i], 12) + "\t" + format_g(c, 12) + "\t" + format_g(q_i, 12) + "\t" +
                format_g(invc2, 12) + "\n";
    }
    return text;
}

CVAnalysisNumbers build_cv_analysis(const CVResult& cv, const ValueMap& sdict,
                                    const ValueMap* out0, const SimulationInput* sim) {
    const CVTextContext ctx = text_context(sdict, out0, sim);
    return {.one_over_c2 = _analyse_1overc2(cv.V, cv.C_Fpcm2, ctx),
            .depletion = _estimate_depletion(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, ctx)};
}

CVResultsTexts build_cv_results_texts(const CVResult& cv, const ValueMap& sdict,
                                      const ValueMap* out0, const SimulationInput* sim) {
    const CVTextContext ctx = text_context(sdict, out0, sim);
    return {.summary = _build_summary_text(cv, ctx),
            .analysis = _build_1overc2_text(cv.V, cv.C_Fpcm2, ctx),
            .depletion = _build_depletion_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2, ctx),
            .raw = _build_raw_text(cv.V, cv.C_Fpcm2, cv.Qtop_Cpcm2)};
}

std::string report_body(std::string_view summary, std::string_view analysis,
                        std::string_view depletion, std::string_view raw) {
    return std::string(summary) + "\n" + std::string(analysis) + "\n" + std::string(depletion) +
           "\n" + std::string(raw);
}

std::string progress_label(std::int64_t done, std::int64_t total, double V,
                           std::string_view state) {
    // A solve in progress counts as the next point: "Solving" with done = 1 of 51 reads as point
    // 2, and the "Done" call that follows with done = 2 reads as point 2 as well. The cap keeps
    // the number from passing total.
    const std::int64_t shown = std::min(state == "Done" ? done : done + 1, total);
    return std::string(state) + " C-V point " + std::to_string(shown) + " of " +
           std::to_string(total) + " at V = " + format_g(V, 4) + " V";
}

std::string stopped_text(const CVResult& cv) {
    const std::string reason = cv.abort_reason.empty()
                                   ? "C-V sweep was stopped before all voltage points completed."
                                   : cv.abort_reason;
    return reason + "\n\nCompleted " + std::to_string(cv.attempted_points) + " of " +
           std::to_string(cv.total_points) + " requested points.";
}

}  // namespace laminode::cv_results
