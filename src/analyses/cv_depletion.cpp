/*
 * Estimates depletion widths from capacitance at the two bias ends of a C-V sweep and writes them
 * up as text. The numeric step keeps the points where V, C and Q are all finite, picks a model
 * name, converts the capacitance at each end to a width and takes the range of the charge. The
 * text step reads only that result: the model name selects the closing note, and a NaN width,
 * carried unchanged through the unit conversion, becomes the accumulation message. With fewer than
 * two usable points the rest stays at its defaults, so enough_points has to be checked first.
 */
#include "analyses/cv_depletion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyses/cv_junction_model.h"
#include "common/arrays.h"
#include "common/physical_constants.h"

namespace laminode::cv_results {
namespace {

// 1 cm is 1e7 nm, so a width of 3e-5 cm prints as 300 nm.
constexpr double kCmToNm = 1e7;

std::string width_text(double W_nm) {
    if (!std::isfinite(W_nm)) return "— (accumulation, no depletion)";
    return "≈ " + _fmt(W_nm, 0) + " nm";
}

// Depletion width of one point, cm; NaN where the point has none. `depleting_sign` is the
// sign of the gate charge that depletes a MOS/MIS semiconductor (0 when its type is unknown).
double width_cm(double C_Fpcm2, double Q_Cpcm2, double epsr_top,
                const std::optional<MosSurfaceSeries>& mos, int depleting_sign) {
    // With an insulator in series the semiconductor's own permittivity from mos is used and
    // epsr_top is ignored, so the caller may pass NaN for it here.
    if (mos) {
        // A gate charge that attracts the majority carriers accumulates them, however far
        // the capacitance stays below the oxide's.
        if (depleting_sign != 0 && !(Q_Cpcm2 * depleting_sign > 0.0)) return kNaN;
        // The insulator in series: 1/C = 1/C_ox + 1/C_dep.
        const double inv = 1.0 / C_Fpcm2 - 1.0 / mos->C_ox_Fpcm2;
        // At C = C_ox inv is 0 and above it negative, and both mean no depletion. For C_ox = 4e-7
        // and C = 1e-7 F/cm², inv = 1e7 - 2.5e6 = 7.5e6 and C_dep ≈ 1.33e-7 F/cm², larger than the
        // measured C because the oxide's share is gone.
        const double C_dep = inv > 0.0 ? 1.0 / inv : kNaN;
        return std::isfinite(C_dep) ? eps0_Fpcm * mos->eps_s / C_dep : kNaN;
    }
    // The whole depleted region, both sides of a junction included, acts as one plate gap.
    return C_Fpcm2 > 0.0 ? eps0_Fpcm * epsr_top / C_Fpcm2 : kNaN;
}

}  // namespace

DepletionEstimate _estimate_depletion(std::span<const double> V, std::span<const double> C,
                                      std::span<const double> Q, const CVTextContext& ctx) {
    DepletionEstimate e;
    // The doping profile is consulted only for ohmic contacts on both ends; other sweeps keep the
    // default "one_sided". This runs before the MOS check so that "mos" overrides whatever was
    // inferred.
    if (analysis_contact(ctx.sdict) == CVContact::IdealOhmicOhmic)
        e.model = _infer_ideal_ohmic_analysis_mode(ctx.out0).mode;
    const std::vector<std::size_t> valid = _true_indices(_finite_mask({V, C, Q}));
    e.enough_points = valid.size() >= 2;
    // Returning here also protects the code below, which dereferences the bias ends unchecked and
    // reads valid.front().
    if (!e.enough_points) return e;

    const auto mos = _mos_surface_series(ctx.out0);
    if (mos) e.model = "mos";
    // When neither permittivity source exists widths stays empty, which the text step takes as the
    // sign that no estimate was possible.
    if (ctx.epsr_top || mos) {
        const BiasEnds ends = *_bias_ends(V, valid);
        const double epsr = ctx.epsr_top.value_or(kNaN);
        // A positive gate charge depletes a p-type semiconductor, a negative one an n-type.
        const int depleting_sign = -top_semiconductor_sign(ctx.out0);
        // The largest bias goes first, and the text lists the widths in this order. For a p-type
        // surface the sign is -1, so depleting_sign is +1 and a point with Q ≤ 0 yields NaN.
        for (std::size_t i : {ends.at_max, ends.at_min})
            e.widths.push_back({V[i], width_cm(C[i], Q[i], epsr, mos, depleting_sign) * kCmToNm});
    }
    // The range has to start from a real point: its defaults are NaN, and std::min or std::max
    // with NaN as first argument would keep returning NaN.
    e.Q_min_Cpcm2 = e.Q_max_Cpcm2 = Q[valid.front()];
    for (std::size_t i : valid) {
        e.Q_min_Cpcm2 = std::min(e.Q_min_Cpcm2, Q[i]);
        e.Q_max_Cpcm2 = std::max(e.Q_max_Cpcm2, Q[i]);
    }
    return e;
}

std::string _build_depletion_text(std::span<const double> V, std::span<const double> C,
                                  std::span<const double> Q, const CVTextContext& ctx) {
    const DepletionEstimate e = _estimate_depletion(V, C, Q, ctx);
    std::vector<std::string> lines = {"Depletion width estimate (from capacitance)", ""};
    if (!e.enough_points) {
        lines.push_back("Not enough valid points.");
        return _joined_lines(lines);
    }
    if (e.widths.empty()) {
        lines.push_back("Relative permittivity not available → cannot estimate depletion width.");
    } else {
        for (const DepletionWidth& w : e.widths) {
            lines.push_back("Estimated depletion width (@ " + _fmt(w.V, 2) + " V) " +
                            width_text(w.W_nm));
        }
        lines.push_back("");
        // These names must match the strings set by the estimate and the junction model exactly;
        // an unmatched name falls through to the one-sided note.
        if (e.model == "mos") {
            lines.push_back(
                "Note: MOS/MIS — the semiconductor depletion width, de-embedded from the oxide "
                "capacitance in series (C_ox from the surface insulator). Accumulation points "
                "(C ≥ C_ox, or a gate charge that draws the majority carriers) show no "
                "depletion.");
        } else if (e.model == "symmetric") {
            lines.push_back(
                "Note: Depletion width is estimated from the capacitance assuming a symmetric pn "
                "junction (both sides deplete); the width shown is the total across the "
                "junction, about half of it on each side.");
        } else if (e.model == "two_sided") {
            lines.push_back(
                "Note: Depletion width is estimated from the capacitance assuming a pn junction "
                "whose two sides both deplete; the width shown is the total across the "
                "junction, the more lightly doped side holding the larger part.");
        } else {
            lines.push_back(
                "Note: Depletion width is estimated from the capacitance assuming a simple "
                "one-sided depletion model.");
        }
        lines.push_back("");
    }
    // The charge range needs no permittivity, so it is printed even when no width could be
    // estimated.
    lines.push_back("Swept terminal free charge density range: " + _fmt(e.Q_min_Cpcm2) + " to " +
                    _fmt(e.Q_max_Cpcm2) + " C/cm²");
    return _joined_lines(lines);
}

}  // namespace laminode::cv_results
