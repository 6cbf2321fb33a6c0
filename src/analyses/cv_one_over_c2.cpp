#include "analyses/cv_one_over_c2.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// Cheap bounds on the lines of windows, from prefix sums of the data shifted to their overall
// means. Those sums carry rounding that grows with the number of terms, so a window is ruled
// out only when its R² or slope sign misses by more than a bound on that error and on the
// rounding of the exact fit; the rest go on to the exact fit, which alone gives a result.
class WindowScreen {
  public:
    WindowScreen(std::span<const double> V, std::span<const double> y) {
        const double n = static_cast<double>(V.size());
        const double V_ref = std::accumulate(V.begin(), V.end(), 0.0) / n;
        const double y_ref = std::accumulate(y.begin(), y.end(), 0.0) / n;
        prefix_.assign(V.size() + 1, Sums{});
        for (std::size_t k = 0; k < V.size(); ++k) {
            const double v = V[k] - V_ref, w = y[k] - y_ref;
            const Sums& p = prefix_[k];
            prefix_[k + 1] = {p.v + v, p.y + w, p.vv + v * v, p.vy + v * w, p.yy + w * w};
            abs_.v += std::fabs(v);
            abs_.y += std::fabs(w);
            abs_.vv += v * v;
            abs_.vy += std::fabs(v * w);
            abs_.yy += w * w;
            V_max_ = std::max(V_max_, std::fabs(V[k]));
            y_max_ = std::max(y_max_, std::fabs(y[k]));
        }
        rise_end_.resize(V.size());
        fall_end_.resize(V.size());
        for (std::size_t k = V.size(); k-- > 0;) {
            const bool last = k + 1 == V.size();
            rise_end_[k] = !last && y[k + 1] >= y[k] ? rise_end_[k + 1] : k;
            fall_end_[k] = !last && y[k + 1] <= y[k] ? fall_end_[k + 1] : k;
        }
        // A prefix sum of k terms is off by at most about k ulps of the absolute sum of its
        // terms; the factor covers the difference of two of them and the shifted data.
        grain_ = 8.0 * (n + 2.0) * kUlp;
    }

    // True when no window i0..i1 with lo <= i1 <= hi reaches `r2_min`. The residual of a
    // least-squares line never falls and the spread about the mean never shrinks as a window
    // grows, so R² of each such window is at most 1 - residual(i0..lo) / spread(i0..hi).
    bool r2_below(std::size_t i0, std::size_t lo, std::size_t hi, double r2_min) const {
        const Centred a = centred(i0, lo), b = centred(i0, hi);
        if (!(a.vv > 4.0 * a.err_vv) || !(a.yy > 4.0 * a.err_yy) || !(b.yy > 0.0)) return false;
        const double res = a.yy - a.vy * a.vy / a.vv;
        const double err_res = a.err_yy + 2.0 * std::fabs(a.vy) * a.err_vy / a.vv +
                               a.vy * a.vy * a.err_vv / (a.vv * (a.vv - a.err_vv));
        const double res_low = res - 2.0 * err_res;
        const double spread_high = b.yy + 2.0 * b.err_yy;
        if (!(res_low > 0.0)) return false;
        return res_low > (1.0 - r2_min + slack(hi - i0 + 1, a)) * spread_high;
    }

    // True when the slope of no window i0..i1 with lo <= i1 <= hi has the sign `expected`
    // (not 0). For one end that is the sign of the covariance once it stands clear of the
    // rounding; a block of ends needs y monotonic from i0 on, so that each added point moves
    // the covariance further the same way.
    bool wrong_sign(std::size_t i0, std::size_t lo, std::size_t hi, int expected) const {
        if (lo != hi && hi > (expected < 0 ? rise_end_[i0] : fall_end_[i0])) return false;
        const Centred c = centred(i0, lo);
        if (!(c.vv > 4.0 * c.err_vv)) return false;
        if (!(std::fabs(c.vy) > 4.0 * c.err_vy + exact_error_vy(hi - i0 + 1))) return false;
        return sign_of(c.vy) == -expected;
    }

  private:
    static constexpr double kUlp = std::numeric_limits<double>::epsilon();

    struct Sums {
        double v = 0.0, y = 0.0, vv = 0.0, vy = 0.0, yy = 0.0;
    };
    // Sums about the window's mean and bounds on their error.
    struct Centred {
        double vv, vy, yy, err_vv, err_vy, err_yy;
    };

    Centred centred(std::size_t i0, std::size_t i1) const {
        const double n = static_cast<double>(i1 - i0 + 1);
        const Sums &hi = prefix_[i1 + 1], &lo = prefix_[i0];
        const double s_v = hi.v - lo.v, s_y = hi.y - lo.y;
        const double e_v = grain_ * abs_.v, e_y = grain_ * abs_.y;
        return {.vv = (hi.vv - lo.vv) - s_v * s_v / n,
                .vy = (hi.vy - lo.vy) - s_v * s_y / n,
                .yy = (hi.yy - lo.yy) - s_y * s_y / n,
                .err_vv = grain_ * abs_.vv + (2.0 * std::fabs(s_v) * e_v + e_v * e_v) / n,
                .err_vy = grain_ * abs_.vy +
                          (std::fabs(s_v) * e_y + std::fabs(s_y) * e_v + e_v * e_y) / n,
                .err_yy = grain_ * abs_.yy + (2.0 * std::fabs(s_y) * e_y + e_y * e_y) / n};
    }

    // How far the exact fit's R² of an n-point window can stray from the ideal one: the means
    // it subtracts are off by about n ulps of the data's magnitude, which adds n times that
    // error squared to its sums, and each term is rounded once more.
    double slack(std::size_t points, const Centred& c) const {
        const double n = static_cast<double>(points);
        const double dV = n * kUlp * V_max_, dy = n * kUlp * y_max_;
        return 1e-9 + 16.0 * n * kUlp + 4.0 * n * (dy * dy / c.yy + dV * dV / c.vv);
    }
    double exact_error_vy(std::size_t points) const {
        const double n = static_cast<double>(points);
        return 4.0 * n * (n * kUlp * V_max_) * (n * kUlp * y_max_);
    }

    std::vector<Sums> prefix_;
    // The last index to which y rises (falls) without a step the other way from each index.
    std::vector<std::size_t> rise_end_, fall_end_;
    Sums abs_;  // sums of the magnitudes of every term
    double grain_;
    double V_max_ = 0.0, y_max_ = 0.0;  // largest magnitudes of the unshifted data
};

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

// A pn junction, found or assumed, adds 2·kT/q: both of its sides have majority-carrier
// tails whatever its doping ratio. Without one, as in an n/n+ stack, one tail is left.
Lines junction_block(const JunctionModel& model) {
    std::string doping =
        "  - The effective doping concentration is extracted from the fitted slope ";
    if (model.mode == "symmetric") {
        doping += "(symmetric pn junction).";
    } else if (model.mode == "two_sided") {
        doping =
            "  - The effective doping N_A·N_D/(N_A+N_D) of the two sides is extracted from the "
            "fitted slope (pn junction, neither symmetric nor one-sided).";
    } else {
        doping += "(one-sided depletion).";
    }
    std::string built_in = "  - The built-in potential is the intercept plus kT/q.";
    if (model.pn_junction) {
        built_in = model.mode == "one_sided"
                       ? "  - The built-in potential is the intercept plus 2·kT/q "
                         "(majority-carrier tails on both sides of the junction)."
                       : "  - The built-in potential is the intercept plus 2·kT/q (both sides "
                         "deplete).";
    }
    return {"1/C² analysis",
            model.note,
            "",
            "Notes:",
            "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.",
            doping,
            built_in,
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
    const std::size_t N = std::min(Vw.size(), yw.size());
    Vw = Vw.first(N);
    yw = yw.first(N);
    std::optional<OneOverC2Window> best;
    const auto score = [](const OneOverC2Window& w) { return std::tuple(w.vspan, w.npts, w.r2); };
    // The exact test of one window, the only place a result comes from.
    const auto exact = [&](std::size_t i0, std::size_t i1) -> std::optional<OneOverC2Window> {
        const std::size_t len = i1 - i0 + 1;
        const LineFit fit = fit_window(Vw.subspan(i0, len), yw.subspan(i0, len));
        if (!fit.has_line) return std::nullopt;
        if (search.expected_sign != 0 && sign_of(fit.m) != search.expected_sign)
            return std::nullopt;
        if (fit.ss_tot <= 0.0) return std::nullopt;
        const double r2 = 1.0 - fit.ss_res / fit.ss_tot;
        if (!(r2 >= search.r2_min)) return std::nullopt;
        return OneOverC2Window{.vspan = Vw[i1] - Vw[i0],
                               .npts = static_cast<std::int64_t>(len),
                               .r2 = r2,
                               .i0 = i0,
                               .i1 = i1,
                               .m_fit = fit.m,
                               .b_fit = fit.b};
    };

    // The pruning below needs finite, ascending biases; anything else is searched in full.
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(Vw.begin(), Vw.end(), finite) || !std::all_of(yw.begin(), yw.end(), finite) ||
        !std::is_sorted(Vw.begin(), Vw.end())) {
        for (std::size_t i0 = 0; i0 + search.min_pts < N; ++i0) {
            for (std::size_t i1 = i0 + search.min_pts; i1 < N; ++i1) {
                if (Vw[i1] - Vw[i0] < search.min_span) continue;
                const auto w = exact(i0, i1);
                if (w && (!best || score(*w) > score(*best))) best = w;
            }
        }
        return best;
    }
    if (N <= search.min_pts) return best;

    // For one start the widest window that passes beats every narrower one (more points,
    // no less span), so each start looks for its widest passing window, among the ends whose
    // span can still beat the best so far. Blocks of ends that surely fail R² are skipped
    // whole, then single windows are screened, and only the rest get the exact fit.
    const WindowScreen screen(Vw, yw);
    // Whether the window i0..i1 can still win: spans and point counts only grow with i1.
    const auto may_win = [&](std::size_t i0, std::size_t i1) {
        const double vspan = Vw[i1] - Vw[i0];
        if (vspan < search.min_span) return false;
        if (!best) return true;
        return vspan > best->vspan ||
               (vspan == best->vspan && static_cast<std::int64_t>(i1 - i0 + 1) >= best->npts);
    };
    // The widest passing window i0..i1 with lo <= i1 <= hi.
    const auto widest = [&](auto& self, std::size_t i0, std::size_t lo,
                            std::size_t hi) -> std::optional<OneOverC2Window> {
        if (screen.r2_below(i0, lo, hi, search.r2_min)) return std::nullopt;
        if (search.expected_sign != 0 && screen.wrong_sign(i0, lo, hi, search.expected_sign))
            return std::nullopt;
        if (lo == hi) return exact(i0, lo);
        const std::size_t mid = lo + (hi - lo) / 2;
        if (auto w = self(self, i0, mid + 1, hi)) return w;
        return self(self, i0, lo, mid);
    };
    for (std::size_t i0 = 0; i0 + search.min_pts < N; ++i0) {
        if (!may_win(i0, N - 1)) {
            // Later starts have no more span: once span alone rules a start out, all follow.
            if (best || Vw[N - 1] - Vw[i0] < search.min_span) break;
            continue;
        }
        // The first end that may win: may_win is false below it and true from it on.
        std::size_t lo = i0 + search.min_pts, hi = N - 1;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (may_win(i0, mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        if (auto w = widest(widest, i0, lo, N - 1)) {
            if (!best || score(*w) > score(*best)) best = w;
        }
    }
    return best;
}

OneOverC2Analysis _analyse_1overc2(std::span<const double> V, std::span<const double> C,
                                   const CVTextContext& ctx) {
    OneOverC2Analysis a;
    if (_mos_surface_series(ctx.out0)) return a;
    a.junction_sweep = analysis_contact(ctx.sdict) == CVContact::IdealOhmicOhmic;
    if (a.junction_sweep) a.model = _infer_ideal_ohmic_analysis_mode(ctx.out0);
    // Reverse bias widens the depletion; which way that is follows from the structure: it
    // is a negative bias for an n-type layer under the top contact and for a p-on-n junction,
    // a positive one for their mirror images.
    const int top_sign =
        a.model.top_sign != 0 ? -a.model.top_sign : top_semiconductor_sign(ctx.out0);
    a.expected_sign = top_sign < 0 ? 1 : ONE_OVER_C2_EXPECTED_SLOPE_SIGN;
    const auto outcome = [&a](OneOverC2Outcome o) {
        a.outcome = o;
        return a;
    };
    if (!ctx.epsr_top) return outcome(OneOverC2Outcome::NO_PERMITTIVITY);

    const std::vector<bool> finite = _finite_mask({V, C});
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < finite.size(); ++i) {
        if (finite[i] && C[i] > 0.0) order.push_back(i);
    }
    const std::size_t n = order.size();
    if (n < kFewestValidPoints) return outcome(OneOverC2Outcome::TOO_FEW_POINTS);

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
        .expected_sign = a.expected_sign,
        .r2_min = R2_MIN};
    auto best = _fit_1overc2_window(Vw, yw, search);
    const bool found_expected_sign = best.has_value();
    if (!best) {
        search.expected_sign = 0;
        best = _fit_1overc2_window(Vw, yw, search);
    }
    if (!best) return outcome(OneOverC2Outcome::NO_WINDOW);
    a.window = best;
    a.window_V_start = Vw[best->i0];
    a.window_V_stop = Vw[best->i1];
    if (best->m_fit == 0.0) return outcome(OneOverC2Outcome::ZERO_SLOPE);
    if (!found_expected_sign) return outcome(OneOverC2Outcome::WRONG_SIGN);

    // Depletion approximation: 1/C² = 2 (V_bi - sides·kT/q - s·V) / (q ε N) with s the sign
    // of reverse bias, N = N_A N_D / (N_A + N_D) for a junction, which is N/2 for equal sides.
    const double eps_Fpcm = eps0_Fpcm * *ctx.epsr_top;
    a.intercept_V = a.expected_sign * best->b_fit / best->m_fit;
    a.kT_sides = a.model.pn_junction ? 2 : 1;
    a.built_in_V = a.intercept_V + a.kT_sides * _kt_over_q_V(ctx.sim);
    const double factor = a.model.mode == "symmetric" ? 4.0 : 2.0;
    a.doping_cm3 = factor / (q * eps_Fpcm * std::fabs(best->m_fit));
    return outcome(OneOverC2Outcome::EXTRACTED);
}

std::string _build_1overc2_text(std::span<const double> V, std::span<const double> C,
                                const CVTextContext& ctx) {
    const OneOverC2Analysis a = _analyse_1overc2(V, C, ctx);
    if (a.outcome == OneOverC2Outcome::NOT_APPLIED) return _joined_lines(mos_block());
    Lines lines = a.junction_sweep ? junction_block(a.model) : single_region_block();
    const auto stop = [&lines](std::string last) {
        lines.push_back(std::move(last));
        return _joined_lines(lines);
    };
    switch (a.outcome) {
        case OneOverC2Outcome::NO_PERMITTIVITY:
            return stop(
                "Relative permittivity not available → cannot extract doping or built-in "
                "potential.");
        case OneOverC2Outcome::TOO_FEW_POINTS:
            return stop("Not enough valid C>0 points for 1/C² fit.");
        case OneOverC2Outcome::NO_WINDOW:
            return stop("Auto-fit failed to find a sufficiently linear window.");
        case OneOverC2Outcome::ZERO_SLOPE:
            return stop("Fit slope is 0 → cannot extract.");
        default:
            break;
    }
    lines.push_back("Fit window: " + _fmt(a.window_V_start) + " V to " + _fmt(a.window_V_stop) +
                    " V");
    lines.push_back("Slope = " + _fmt(a.window->m_fit, 6) + "  (cm⁴/F²/V)");
    lines.push_back("Intercept = " + _fmt(a.window->b_fit, 6) + "  (cm⁴/F²)");
    lines.push_back("R² = " + _fmt(a.window->r2, 6));
    lines.push_back("");
    if (a.outcome == OneOverC2Outcome::WRONG_SIGN) {
        const bool rising = a.expected_sign > 0;
        lines.push_back(std::string("Extraction skipped: fitted 1/C² slope is ") +
                        (rising ? "negative." : "positive."));
        lines.push_back(std::string("The depletion extraction used here expects a ") +
                        (rising ? "positive" : "negative") +
                        " slope as the applied bias (surface relative to rear) increases.");
        return stop(
            "This avoids reporting a negative doping concentration for a wrong-polarity or "
            "reversed-orientation fit.");
    }
    lines.push_back("Extracted doping concentration: " + _fmt(a.doping_cm3, 3) + " cm⁻³" +
                    (a.model.mode == "two_sided" ? " (effective, N_A·N_D/(N_A+N_D))" : ""));
    return stop("Built-in potential: " + _fmt(a.built_in_V, 3) + " V  (intercept " +
                _fmt(a.intercept_V, 3) + " V + " + std::to_string(a.kT_sides) + "·kT/q)");
}

}  // namespace laminode::cv_results
