#include "analyses/cv_one_over_c2.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <vector>

#include "analyses/cv_junction_model.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"

namespace laminode::cv_results {
namespace {

constexpr std::size_t kFewestValidPoints = 5;
constexpr std::size_t kMinWindowPoints = 8;
constexpr double kWindowPointsFraction = 0.12;
constexpr double kMinSpanFraction = 0.15;
constexpr double R2_MIN = 0.9995;

using Lines = std::vector<std::string>;

int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

// Least-squares line through one window. Sums are taken about the window's own means: raw
// sums of y² at 1/C² magnitudes (~1e15 cm⁴/F²) cancel to noise in the variance.
struct LineFit {
    double m, b, ss_res, ss_tot;
    bool has_line;  // false when all V of the window coincide
};

LineFit fit_window(std::span<const double> V, std::span<const double> y) {
    const double n = static_cast<double>(V.size());
    const double V_mean = std::accumulate(V.begin(), V.end(), 0.0) / n;
    const double y_mean = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double s_vv = 0.0, s_vy = 0.0, s_yy = 0.0;
    for (std::size_t k = 0; k < V.size(); ++k) {
        const double dv = V[k] - V_mean, dy = y[k] - y_mean;
        s_vv += dv * dv;
        s_vy += dv * dy;
        s_yy += dy * dy;
    }
    if (!(s_vv > 0.0)) return {.has_line = false};
    const double m = s_vy / s_vv;
    double ss_res = 0.0;
    for (std::size_t k = 0; k < V.size(); ++k) {
        const double r = (y[k] - y_mean) - m * (V[k] - V_mean);
        ss_res += r * r;
    }
    return {.m = m, .b = y_mean - m * V_mean, .ss_res = ss_res, .ss_tot = s_yy, .has_line = true};
}

Lines mos_block() {
    return {"1/C² analysis",
            "Not applied to MOS / MIS structures.",
            "",
            "The 1/C² slope-to-doping and intercept-to-built-in extraction assumes a",
            "depleted semiconductor surface, which is not valid in this case.",
            "",
            "For this structure use instead:",
            "  - the oxide capacitance C_ox, from the accumulation end (Summary tab);",
            "  - the semiconductor depletion width (Depletion / Field tab)."};
}

// Both junction models add 2·kT/q: a pn junction has majority-carrier tails on both sides
// whatever its doping ratio; only the doping formula tells the models apart.
Lines junction_block(const JunctionModel& model) {
    const bool symmetric = model.mode == "symmetric";
    return {"1/C² analysis",
            model.note,
            "",
            "Notes:",
            "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.",
            symmetric ? "  - The effective doping concentration is extracted from the fitted "
                        "slope (symmetric pn junction)."
                      : "  - The effective doping concentration is extracted from the fitted "
                        "slope (one-sided depletion).",
            symmetric ? "  - The built-in potential is the intercept plus 2·kT/q (both sides "
                        "deplete)."
                      : "  - The built-in potential is the intercept plus 2·kT/q "
                        "(majority-carrier tails on both sides of the junction).",
            ""};
}

Lines single_region_block() {
    return {"1/C² analysis",
            "Assumes depletion mostly occurs in one uniformly doped semiconductor region",
            "E.g. metal–semiconductor or strongly asymmetric junctions.",
            "",
            "Notes:",
            "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.",
            "  - The effective doping concentration is extracted from the fitted slope.",
            "  - The built-in potential (equilibrium band bending) is the intercept plus kT/q.",
            ""};
}

}  // namespace

std::optional<OneOverC2Window> _fit_1overc2_window(std::span<const double> Vw,
                                                   std::span<const double> yw,
                                                   const WindowSearch& search) {
    std::optional<OneOverC2Window> best;
    const std::size_t N = std::min(Vw.size(), yw.size());
    const auto score = [](const OneOverC2Window& w) { return std::tuple(w.vspan, w.npts, w.r2); };
    for (std::size_t i0 = 0; i0 + search.min_pts < N; ++i0) {
        for (std::size_t i1 = i0 + search.min_pts; i1 < N; ++i1) {
            const double vspan = Vw[i1] - Vw[i0];
            if (vspan < search.min_span) continue;
            const std::size_t len = i1 - i0 + 1;
            const LineFit fit = fit_window(Vw.subspan(i0, len), yw.subspan(i0, len));
            if (!fit.has_line) continue;
            if (search.expected_sign != 0 && sign_of(fit.m) != search.expected_sign) continue;
            if (fit.ss_tot <= 0.0) continue;
            const double r2 = 1.0 - fit.ss_res / fit.ss_tot;
            if (!(r2 >= search.r2_min)) continue;
            const OneOverC2Window w{.vspan = vspan,
                                    .npts = static_cast<std::int64_t>(len),
                                    .r2 = r2,
                                    .i0 = i0,
                                    .i1 = i1,
                                    .m_fit = fit.m,
                                    .b_fit = fit.b};
            if (!best || score(w) > score(*best)) best = w;
        }
    }
    return best;
}

std::string _build_1overc2_text(std::span<const double> V, std::span<const double> C,
                                const CVTextContext& ctx) {
    const std::string ct = analysis_contact_type(ctx.sdict);
    if (_mos_surface_series(ctx.out0)) return _joined_lines(mos_block());

    const bool junction = ct == "ideal_ohmic_ohmic";
    std::string analysis_mode = "one_sided";
    Lines lines;
    if (junction) {
        const JunctionModel model = _infer_ideal_ohmic_analysis_mode(ctx.out0);
        analysis_mode = model.mode;
        lines = junction_block(model);
    } else {
        lines = single_region_block();
    }
    const auto stop = [&lines](std::string last) {
        lines.push_back(std::move(last));
        return _joined_lines(lines);
    };
    if (!ctx.epsr_top) {
        return stop(
            "Relative permittivity not available → cannot extract doping or built-in "
            "potential.");
    }

    const std::vector<bool> finite = _finite_mask({V, C});
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < finite.size(); ++i) {
        if (finite[i] && C[i] > 0.0) order.push_back(i);
    }
    const std::size_t n = order.size();
    if (n < kFewestValidPoints) return stop("Not enough valid C>0 points for 1/C² fit.");

    std::stable_sort(order.begin(), order.end(),
                     [&V](std::size_t a, std::size_t b) { return V[a] < V[b]; });
    std::vector<double> Vw, yw;
    for (std::size_t i : order) {
        Vw.push_back(V[i]);
        yw.push_back(1.0 / (C[i] * C[i]));
    }
    WindowSearch search{
        .min_pts = std::max(kMinWindowPoints, static_cast<std::size_t>(static_cast<double>(n) *
                                                                       kWindowPointsFraction)),
        .min_span = kMinSpanFraction * (Vw.back() - Vw.front()),
        .expected_sign = ONE_OVER_C2_EXPECTED_SLOPE_SIGN,
        .r2_min = R2_MIN};
    auto best = _fit_1overc2_window(Vw, yw, search);
    const bool found_expected_sign = best.has_value();
    if (!best) {
        search.expected_sign = 0;
        best = _fit_1overc2_window(Vw, yw, search);
    }
    if (!best) return stop("Auto-fit failed to find a sufficiently linear window.");

    const double m_fit = best->m_fit, b_fit = best->b_fit;
    const double eps_Fpcm = eps0_Fpcm * *ctx.epsr_top;
    if (m_fit == 0.0) return stop("Fit slope is 0 → cannot extract.");
    lines.push_back("Fit window: " + _fmt(Vw[best->i0]) + " V to " + _fmt(Vw[best->i1]) + " V");
    lines.push_back("Slope = " + _fmt(m_fit, 6) + "  (cm⁴/F²/V)");
    lines.push_back("Intercept = " + _fmt(b_fit, 6) + "  (cm⁴/F²)");
    lines.push_back("R² = " + _fmt(best->r2, 6));
    lines.push_back("");
    if (!found_expected_sign) {
        lines.push_back("Extraction skipped: fitted 1/C² slope is positive.");
        lines.push_back(
            "The depletion extraction used here expects a negative slope as the applied bias "
            "(surface relative to rear) increases.");
        return stop(
            "This avoids reporting a negative doping concentration for a wrong-polarity or "
            "reversed-orientation fit.");
    }

    // Depletion approximation: 1/C² = 2 (V_bi - sides·kT/q - V) / (q ε N), N = N_A N_D /
    // (N_A + N_D) for a junction, which is N/2 for equal sides.
    const double V_bi_intercept = b_fit / (-m_fit);
    const int sides = junction ? 2 : 1;
    const double V_bi = V_bi_intercept + sides * _kt_over_q_V(ctx.sim);
    const double factor = analysis_mode == "symmetric" ? 4.0 : 2.0;
    const double N_eff_cm3 = -factor / (q * eps_Fpcm * m_fit);
    lines.push_back("Extracted doping concentration: " + _fmt(N_eff_cm3, 3) + " cm⁻³");
    return stop("Built-in potential: " + _fmt(V_bi, 3) + " V  (intercept " +
                _fmt(V_bi_intercept, 3) + " V + " + std::to_string(sides) + "·kT/q)");
}

}  // namespace laminode::cv_results
