/*
 * Checks the route from a C-V curve to doping and built-in potential: the search for the widest
 * straight stretch of 1/C² against bias, the numbers drawn from its slope and zero crossing, and
 * the text that reports or refuses them. The search is tried on small hand-made curves and then
 * against a slow reference that fits each window separately. The later tests work backwards,
 * making capacitances from a known line so that the expected doping and potential follow from its
 * slope and intercept. They share one slope and one intercept, and the output map supplies
 * permittivity and layer types.
 */
#include "analyses/cv_one_over_c2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/cv_first_points.h"
#include "analyses/cv_junction_model.h"
#include "common/arrays.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"

namespace laminode::cv_results {
namespace {

// Builds y = m V + b at each bias, the exact straight line that most search cases start from.
std::vector<double> line(const std::vector<double>& V, double m, double b) {
    std::vector<double> y;
    for (double v : V) y.push_back(m * v + b);
    return y;
}

// One curve, the limits of the search and the window it should return; no window means that the
// search has to come back empty.
struct WindowCase {
    std::string name;
    std::vector<double> V, y;
    WindowSearch search;
    // Both indices belong to the window, so {0, 8} covers nine points.
    std::optional<IndexRun> window;
};

TEST(OneOverC2Window, PicksTheWidestLinearWindowWithTheExpectedSign) {
    const std::vector<double> V9 = linspace(-2.0, 0.0, 9), V21 = linspace(-2.0, 0.0, 21);
    // min_pts counts the steps between the first and last index, so a window holds at least
    // min_pts + 1 points. With 8, a curve of eight points has no window and one of nine has
    // exactly one.
    const WindowSearch falling{
        .min_pts = 8, .min_span = 0.0, .expected_sign = -1, .r2_min = 0.9995};
    // An expected sign of 0 accepts rising and falling lines, but a curve with no variation in y
    // or in V is still refused.
    WindowSearch any_sign = falling;
    any_sign.expected_sign = 0;
    // A line with alternating ripple whose last three points bend away.
    std::vector<double> tail = line(V21, -2.0, 5.0);
    // The ripple of ±0.003 is small against the fall of 0.2 per step, so R² stays above the limit
    // while no longer being perfect. That makes the search accept a good fit and not just an exact
    // one.
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] += i % 2 ? 0.003 : -0.003;
    // Adds 0.3, 0.6 and 0.9 to the last three points, which turns the falling line upwards. The
    // expected window therefore ends at index 17.
    for (std::size_t i = 18; i < 21; ++i) tail[i] += 0.3 * static_cast<double>(i - 17);
    // Windows of three points are allowed here. The curve has two such straight pieces, 0 to 2 and
    // 3 to 5, with equal span, count and R², while a window across the jump from -2 to -10 fits
    // too badly. The first piece has to win the tie.
    const WindowSearch pairs{.min_pts = 2, .min_span = 0.0, .expected_sign = -1, .r2_min = 0.999};

    const std::vector<WindowCase> cases = {
        {"no more points than min_pts", linspace(-2.0, 0.0, 8), line(linspace(-2, 0, 8), -1, 0),
         falling, std::nullopt},
        {"min_pts + 1 points: the one window", V9, line(V9, -1.0, 3.0), falling, IndexRun{0, 8}},
        {"falling line: the whole range", V21, line(V21, -1.0, 3.0), falling, IndexRun{0, 20}},
        {"rising line refused for a falling sign", V21, line(V21, 1.0, 3.0), falling, std::nullopt},
        {"rising line taken with any sign", V21, line(V21, 1.0, 3.0), any_sign, IndexRun{0, 20}},
        {"constant y has no fit even with any sign", V21, std::vector<double>(21, 4.0), any_sign,
         std::nullopt},
        {"constant V has no line", std::vector<double>(9, -1.0), line(V9, -1.0, 3.0), any_sign,
         std::nullopt},
        {"a curved tail is left out", V21, tail, falling, IndexRun{0, 17}},
        {"span shorter than min_span",
         V21,
         line(V21, -1.0, 3.0),
         {.min_pts = 8, .min_span = 2.5, .expected_sign = -1, .r2_min = 0.9995},
         std::nullopt},
        {"equal span, points and R²: the earlier window",
         {0, 1, 2, 3, 4, 5},
         {0, -1, -2, -10, -11, -12},
         pairs,
         IndexRun{0, 2}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = _fit_1overc2_window(c.V, c.y, c.search);
        // A disagreement has to stop the test here, because the lines below read the expected
        // window.
        ASSERT_EQ(w.has_value(), c.window.has_value());
        if (!w) continue;
        EXPECT_EQ(w->i0, c.window->start);
        EXPECT_EQ(w->i1, c.window->end);
        EXPECT_EQ(w->npts, static_cast<std::int64_t>(c.window->end - c.window->start + 1));
        // Exact, since the span is the plain difference of the two end biases and involves no
        // fitting.
        EXPECT_EQ(w->vspan, c.V[w->i1] - c.V[w->i0]);
        EXPECT_GE(w->r2, c.search.r2_min);
    }
}

// Nine points and min_pts of 8 leave a single window, so both searches judge the same fit. The
// first measures its span and R², the second uses precisely these values as limits, which must
// still admit it.
TEST(OneOverC2Window, BoundsOfSpanAndR2AreAccepted) {
    const std::vector<double> V = linspace(-1.0, 0.0, 9);
    std::vector<double> y = line(V, -3.0, 1.0);
    // The shifted point lies at the mean bias of -0.5 V, so it leaves the slope alone and only
    // adds residuals. Without it R² would be 1 and the limit would not be tested below that.
    y[4] += 0.01;
    const auto loose = _fit_1overc2_window(
        V, y, {.min_pts = 8, .min_span = 0.0, .expected_sign = -1, .r2_min = 0.0});
    ASSERT_TRUE(loose);
    ASSERT_LT(loose->r2, 1.0);
    const auto at_bounds = _fit_1overc2_window(
        V, y, {.min_pts = 8, .min_span = loose->vspan, .expected_sign = -1, .r2_min = loose->r2});
    // Compares the complete results, fit values included: limits may only filter windows and must
    // not influence the numbers.
    EXPECT_EQ(at_bounds, loose);
}

TEST(OneOverC2Window, FitsExactlyAtOneOverC2Magnitudes) {
    // 1/C² near 1e16 cm⁴/F² that changes by one part in 1e7 over the window: raw sums of y²
    // lose the whole variance here, sums about the window's means do not.
    const std::vector<double> V = linspace(-0.1, 0.0, 21);
    // Near 1e16 neighbouring doubles are 2 apart, so each y is rounded by up to 1, while one bias
    // step of 0.005 V changes y by 5e7. This rounding is why the slope gets a wider tolerance
    // below than the intercept.
    const std::vector<double> y = line(V, -1e10, 1e16);
    const auto w = _fit_1overc2_window(
        V, y, {.min_pts = 8, .min_span = 0.0, .expected_sign = -1, .r2_min = 0.9995});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->i0, 0u);
    EXPECT_EQ(w->i1, 20u);
    EXPECT_NEAR(w->r2, 1.0, 1e-9);
    EXPECT_CLOSE(w->m_fit, -1e10, 1e-6);
    EXPECT_CLOSE(w->b_fit, 1e16, 1e-12);
}

// The search as first written: every window fitted on its own, the best kept by its score.
// The fast search must give exactly this window, slope, intercept and R².
std::optional<OneOverC2Window> exhaustive_window(const std::vector<double>& V,
                                                 const std::vector<double>& y,
                                                 const WindowSearch& search) {
    std::optional<OneOverC2Window> best;
    const std::size_t N = V.size();
    // Written as a sum because the indices are unsigned: N - min_pts would wrap to a huge number
    // for a curve shorter than min_pts, whereas this form simply runs no pass.
    for (std::size_t i0 = 0; i0 + search.min_pts < N; ++i0) {
        for (std::size_t i1 = i0 + search.min_pts; i1 < N; ++i1) {
            const double vspan = V[i1] - V[i0];
            // On unsorted biases the span can be negative, and such a window is dropped even with
            // a minimum of 0.
            if (vspan < search.min_span) continue;
            const std::size_t len = i1 - i0 + 1;
            const double n = static_cast<double>(len);
            // Means are taken first so that the sums below hold deviations from them. The results
            // are compared bit for bit with the fast search, so an algebraically equal formula
            // that rounds differently could make the comparison fail.
            const double V_mean = std::accumulate(V.begin() + i0, V.begin() + i1 + 1, 0.0) / n;
            const double y_mean = std::accumulate(y.begin() + i0, y.begin() + i1 + 1, 0.0) / n;
            double s_vv = 0.0, s_vy = 0.0, s_yy = 0.0;
            for (std::size_t k = i0; k <= i1; ++k) {
                const double dv = V[k] - V_mean, dy = y[k] - y_mean;
                s_vv += dv * dv;
                s_vy += dv * dy;
                s_yy += dy * dy;
            }
            // Negated so that NaN is dropped along with zero. Equal biases give no slope, and a
            // NaN or infinite bias in the window makes the sum NaN.
            if (!(s_vv > 0.0)) continue;
            const double m = s_vy / s_vv;
            // Gives 1, -1 or 0; a NaN slope also gives 0, because both comparisons are false, and
            // so fails any search that demands a direction.
            const int sign = (m > 0.0) - (m < 0.0);
            if (search.expected_sign != 0 && sign != search.expected_sign) continue;
            // A constant y has no variance to explain, and the division for R² would have a zero
            // denominator.
            if (s_yy <= 0.0) continue;
            double ss_res = 0.0;
            for (std::size_t k = i0; k <= i1; ++k) {
                // The residual is taken from the centred values, so the large common part of y has
                // already cancelled before the small differences are squared.
                const double r = (y[k] - y_mean) - m * (V[k] - V_mean);
                ss_res += r * r;
            }
            const double r2 = 1.0 - ss_res / s_yy;
            // Also negated for NaN, which would slip through a plain test for being smaller than
            // the limit.
            if (!(r2 >= search.r2_min)) continue;
            const OneOverC2Window w{
                vspan, static_cast<std::int64_t>(len), r2, i0, i1, m, y_mean - m * V_mean};
            // Tuples compare in order: span first, then the number of points, then R². A wider
            // window beats a better fit as long as both pass the limit. The comparison is strict
            // and i0 grows from the start of the curve, so a full tie keeps the window found
            // earlier.
            if (!best ||
                std::tuple(w.vspan, w.npts, w.r2) > std::tuple(best->vspan, best->npts, best->r2))
                best = w;
        }
    }
    return best;
}

// Uniform numbers in [0, 1) from the raw engine, the same on every standard library.
class Uniform {
  public:
    // The same seed replays the same sequence, so every trial depends on the number and order of
    // the draws before it; adding or removing one changes all later trials.
    explicit Uniform(std::uint64_t seed) : engine_(seed) {}
    // The shift keeps the top 53 of 64 bits, as many as a double holds exactly, and the factor
    // 2⁻⁵³ scales them below 1. The standard fixes the engine's output but not that of its
    // distributions, which is why none is used.
    double operator()() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double between(double lo, double hi) { return lo + (hi - lo) * (*this)(); }
    // Truncation gives whole numbers from 0 to n - 1, for example 0 to 5 for n = 6.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>((*this)() * n); }

  private:
    std::mt19937_64 engine_;
};

// Any difference counts, even in the last bit of a fit value, so a shortcut in the fast search
// that changes the rounding or skips the right window shows up here.
TEST(OneOverC2Window, GivesExactlyTheWindowOfTheExhaustiveSearch) {
    // Curves of the kinds a sweep gives (straight in reverse bias with bent ends, mirrored,
    // kinked, parabolic, noisy near the R² limit, large and nearly constant), on even,
    // uneven and integer bias grids where spans tie exactly, under the searches the text
    // makes and tighter and looser ones.
    Uniform u(27);
    for (int trial = 0; trial < 600; ++trial) {
        // Gives 9 to 128 points, and up to 408 in every tenth trial. The reference refits each
        // window from scratch, so its cost grows with the cube of N and long curves are kept few.
        const std::size_t N = 9 + u.below(trial % 10 == 0 ? 400 : 120);
        std::vector<double> V(N);
        const int grid = trial % 3;
        for (std::size_t i = 0; i < N; ++i) {
            // Grid 0 is even, grid 1 takes i or i / 2 at random and so has whole, repeated and
            // unordered values, and grid 2 adds random steps of 5 to 50 mV.
            V[i] = grid == 0   ? -3.0 + 4.0 * static_cast<double>(i) / static_cast<double>(N - 1)
                   : grid == 1 ? static_cast<double>(i / (1 + u.below(2)))
                               : (i == 0 ? -2.0 : V[i - 1] + u.between(0.005, 0.05));
        }
        // Needed for grid 1: index 5 may give 5 and index 6 then 3. Sorting leaves the repeats in
        // place, so windows with zero span or tied spans occur.
        std::sort(V.begin(), V.end());
        const double scale = std::pow(10.0, u.between(12.0, 16.0));
        const double noise = std::pow(10.0, u.between(-6.0, -1.5));
        // Both values are tied to the bias grid, so that the kink lies on a point of the curve and
        // the rounded end falls near its upper end.
        const double kink = V[u.below(N)], V_bi = V[N - 1] + u.between(-1.0, 0.5);
        const int shape = static_cast<int>(u.below(6));
        std::vector<double> y(N);
        for (std::size_t i = 0; i < N; ++i) {
            const double v = V[i];
            double f = 0.0;
            switch (shape) {
                case 0:  // straight, rounded off towards forward bias
                    // Well below V_bi this is nearly V_bi - v, a line of slope -1; at V_bi it has
                    // flattened to 0.05 ln 2, about 0.035, and beyond that it fades towards zero.
                    f = 0.05 * std::log1p(std::exp((V_bi - v) / 0.05));
                    break;
                case 1:  // the mirror image: rising with the bias
                    // Starts at about 0.3 at the first bias and climbs with a slope close to 1,
                    // which suits searches for a positive slope and must be refused by those for a
                    // negative one.
                    f = 0.05 * std::log1p(std::exp((v - V[0] + 0.3) / 0.05));
                    break;
                case 2:  // two straight pieces
                    // Both pieces meet at 1.0 on the kink. They fall with slopes of -2 and -0.5,
                    // so the sign cannot separate them and only R² can.
                    f = v < kink ? 2.0 * (kink - v) + 1.0 : 0.5 * (kink - v) + 1.0;
                    break;
                case 3:  // no straight part
                    f = 1.0 + v * v;
                    break;
                case 4:  // large and nearly constant
                    f = 1e6 - 1e-3 * v;
                    break;
                default:  // exact line: R² of 1 and ties in every score
                    f = 3.0 - v;
                    break;
            }
            // The exact line gets no ripple and draws no number for it. The others are disturbed
            // by at most half the noise amplitude in either direction.
            const double ripple = shape == 5 ? 0.0 : noise * (u() - 0.5);
            y[i] = scale * (f + ripple);
        }
        // Twelve per cent of the points, rounded down: 100 points give 12, while 50 give 6 and
        // fall back to the floor of 8 below.
        const std::size_t fraction_pts = static_cast<std::size_t>(0.12 * static_cast<double>(N));
        // Every fourth trial allows tiny windows of 1 to 6 steps, every fifth has no minimum span
        // and every seventh a loose R² limit; otherwise the limit lies between 0.99 and 1 - 1e-7.
        // The initialisers are evaluated in the order written, so the random draws keep their
        // sequence.
        const WindowSearch search{
            .min_pts = trial % 4 == 0 ? 1 + u.below(6) : std::max<std::size_t>(8, fraction_pts),
            .min_span = (trial % 5 == 0 ? 0.0 : u.between(0.0, 0.4)) * (V[N - 1] - V[0]),
            .expected_sign = static_cast<int>(u.below(3)) - 1,
            .r2_min =
                trial % 7 == 0 ? u.between(0.0, 0.999) : 1.0 - std::pow(10.0, -u.between(2, 7))};
        // With the fixed seed, the trial number is enough to reproduce a failing curve.
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(N) +
                     " points, shape " + std::to_string(shape));
        const auto fast = _fit_1overc2_window(V, y, search);
        const auto reference = exhaustive_window(V, y, search);
        ASSERT_EQ(fast.has_value(), reference.has_value());
        if (fast) {
            EXPECT_EQ(*fast, *reference);
        }
    }
}

// Swapped biases and non-finite values break the order and the running sums a quick search could
// lean on. The result must still match the reference, which drops each window containing such a
// value and keeps looking among the others.
TEST(OneOverC2Window, UnsortedOrNonFiniteDataAreSearchedInFull) {
    std::vector<double> V = linspace(-2.0, 0.0, 30), y = line(V, -1.0, 3.0);
    std::swap(V[3], V[20]);
    // A window with this point gets a NaN slope, whose sign counts as 0 and not as the -1 asked
    // for, so it is refused.
    y[25] = kNaN;
    const WindowSearch search{.min_pts = 8, .min_span = 0.0, .expected_sign = -1, .r2_min = 0.99};
    EXPECT_EQ(_fit_1overc2_window(V, y, search), exhaustive_window(V, y, search));
    V = linspace(-2.0, 0.0, 30);
    // The NaN in y is still there, so this search meets both kinds of bad value. A window ending
    // at the infinite bias has an infinite span and would win on that alone, but its sum of
    // squared deviations is NaN and rules it out.
    V[29] = kInf;
    EXPECT_EQ(_fit_1overc2_window(V, y, search), exhaustive_window(V, y, search));
}

// Capacitances (F/cm²) whose 1/C² is the line m V + b.
std::vector<double> capacitance_of_line(const std::vector<double>& V, double m, double b) {
    // The line has to stay positive over the whole bias range: at zero the capacitance becomes
    // infinite and below it NaN. Callers choose bias and intercept accordingly.
    std::vector<double> C;
    for (double v : V) C.push_back(1.0 / std::sqrt(m * v + b));
    return C;
}

using testing::semiconductor_output;

// Builds the context as the text needs it, taking the permittivity from the same output that
// supplies the layers. A null output therefore also means no permittivity.
std::string text_for(const std::vector<double>& V, const std::vector<double>& C,
                     const std::string& contact, const ValueMap* out0) {
    const CVTextContext ctx{
        .sdict = {{"contact_type", contact}}, .epsr_top = _infer_epsr_top(out0), .out0 = out0};
    return _build_1overc2_text(V, C, ctx);
}

// The last `n` lines of a text that ends in a line feed.
std::string last_lines(const std::string& text, int n) {
    // Starts on the final line feed and steps back one line feed per requested line. For
    // "a\nb\nc\n" and n = 2 it moves from 5 to 3 to 1 and returns "b\nc\n". An empty text wraps
    // the start to npos, and it is returned unchanged, as is a text with fewer lines than asked
    // for.
    std::size_t at = text.size() - 1;
    for (int k = 0; k < n && at != std::string::npos && at > 0; ++k) {
        at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The slope of a 1e17 cm⁻³ one-sided diode in GaAs, and its zero crossing.
constexpr double kSlope = -1.0929e14, kIntercept_V = 0.8;

// Fixes the complete wording once, so that the later tests can look at parts. The intercept line
// is the value of 1/C² at zero bias, 1.093e14 × 0.8 = 8.743e13, while the intercept in volts is
// where the line reaches zero. Adding kT/q of about 0.026 V gives 0.826 V.
TEST(OneOverC2Text, SingleRegionExtractionInFull) {
    const std::vector<double> V = linspace(-2.0, 0.0, 21);
    const ValueMap out0 = semiconductor_output();
    EXPECT_EQ(text_for(V, capacitance_of_line(V, kSlope, -kSlope * kIntercept_V), "schottky_ohmic",
                       &out0),
              "1/C² analysis\n"
              "Assumes depletion mostly occurs in one uniformly doped semiconductor region\n"
              "E.g. metal–semiconductor or strongly asymmetric junctions.\n"
              "\n"
              "Notes:\n"
              "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.\n"
              "  - The effective doping concentration is extracted from the fitted slope.\n"
              "  - The built-in potential (equilibrium band bending) is the intercept plus "
              "kT/q.\n"
              "\n"
              "Fit window: -2.000 V to 0.000 V\n"
              "Slope = -1.093e+14  (cm⁴/F²/V)\n"
              "Intercept = 8.743e+13  (cm⁴/F²)\n"
              "R² = 1.000000\n"
              "\n"
              "Extracted doping concentration: 1.000e+17 cm⁻³\n"
              "Built-in potential: 0.826 V  (intercept 0.800 V + 1·kT/q)\n");
}

// The numbers behind the text, against the depletion approximation they invert: a line of
// slope m gives N = 2 / (q ε |m|) one-sided, the zero crossing plus kT/q the built-in
// potential; outcomes that stop earlier carry no numbers.
TEST(OneOverC2Analysis, NumbersOfTheDepletionApproximation) {
    const std::vector<double> V = linspace(-2.0, 0.0, 21);
    const ValueMap out0 = semiconductor_output();
    const CVTextContext ctx{.sdict = {{"contact_type", "schottky_ohmic"}},
                            .epsr_top = _infer_epsr_top(&out0),
                            .out0 = &out0};
    const OneOverC2Analysis a =
        _analyse_1overc2(V, capacitance_of_line(V, kSlope, -kSlope * kIntercept_V), ctx);
    EXPECT_EQ(a.outcome, OneOverC2Outcome::EXTRACTED);
    // The constant is the permittivity expected for the output's top layer, and the slope is
    // negated to get its magnitude. The tolerance is scaled by the result because the doping is
    // near 1e17.
    EXPECT_NEAR(a.doping_cm3, 2.0 / (q * eps0_Fpcm * 12.9 * -kSlope), 1e-9 * a.doping_cm3);
    EXPECT_NEAR(a.intercept_V, kIntercept_V, 1e-12);
    // Calling the helper without an output gives the kT/q used here, and the single side checked
    // next is what makes it count once.
    EXPECT_NEAR(a.built_in_V, kIntercept_V + _kt_over_q_V(nullptr), 1e-12);
    EXPECT_EQ(a.kT_sides, 1);
    EXPECT_EQ(a.window_V_start, -2.0);
    EXPECT_EQ(a.window_V_stop, 0.0);

    // The line is 1.0929e14 × (V + 3), positive over the whole range from -2 V and rising, which
    // contradicts the direction expected for this layer.
    const OneOverC2Analysis rising =
        _analyse_1overc2(V, capacitance_of_line(V, -kSlope, -3.0 * kSlope), ctx);
    EXPECT_EQ(rising.outcome, OneOverC2Outcome::WRONG_SIGN);
    // The fit itself succeeded, so the window remains available for the report; only the doping
    // and potential stay NaN.
    EXPECT_TRUE(rising.window.has_value());
    EXPECT_TRUE(std::isnan(rising.doping_cm3) && std::isnan(rising.built_in_V));
    const ValueMap mos = testing::mos_output();
    // The curve is a usable falling line and a permittivity is given, so the structure alone is
    // the reason for not applying the extraction.
    EXPECT_EQ(_analyse_1overc2(V, capacitance_of_line(V, kSlope, 1e14),
                               {.sdict = {}, .epsr_top = 3.9, .out0 = &mos})
                  .outcome,
              OneOverC2Outcome::NOT_APPLIED);
}

// The curve is made from the intercept and slope sign; the contact and the layers decide how the
// fitted line is turned into numbers.
struct ExtractionCase {
    std::string name;
    std::string contact;
    ValueMap out0;
    double intercept_V;
    int slope_sign;    // of 1/C² against the bias in reverse bias
    std::string tail;  // the last two lines
};

// The same slope always stands for an effective doping of 1e17. Two equal sides have N_eff = N · N
// / (N + N) = N / 2, so a symmetric junction reports 2e17, while the other models report 1e17 as
// it is. The doping printed comes from the slope and not from the profile, which only selects the
// model and the number of kT/q added.
TEST(OneOverC2Text, DopingAndBuiltInPotentialOfEachModel) {
    const std::vector<ExtractionCase> cases = {
        {"symmetric junction: twice the doping, 2·kT/q", "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 1e17}}), kIntercept_V, -1,
         "Extracted doping concentration: 2.000e+17 cm⁻³\n"
         "Built-in potential: 0.852 V  (intercept 0.800 V + 2·kT/q)\n"},
        {"one-sided junction keeps 2·kT/q", "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 1e16}}), kIntercept_V, -1,
         "Extracted doping concentration: 1.000e+17 cm⁻³\n"
         "Built-in potential: 0.852 V  (intercept 0.800 V + 2·kT/q)\n"},
        {"two-sided junction: the effective doping, said so", "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 4e16}}), kIntercept_V, -1,
         "Extracted doping concentration: 1.000e+17 cm⁻³ (effective, N_A·N_D/(N_A+N_D))\n"
         "Built-in potential: 0.852 V  (intercept 0.800 V + 2·kT/q)\n"},
        {"n on p: 1/C² rises with the bias", "ideal_ohmic_ohmic",
         semiconductor_output({{1e17, -1e17}}), kIntercept_V, 1,
         "Extracted doping concentration: 2.000e+17 cm⁻³\n"
         "Built-in potential: 0.852 V  (intercept 0.800 V + 2·kT/q)\n"},
        {"no junction in an n/n+ stack: kT/q", "ideal_ohmic_ohmic",
         semiconductor_output({{1e16, 1e18}}), kIntercept_V, -1,
         "Extracted doping concentration: 1.000e+17 cm⁻³\n"
         "Built-in potential: 0.826 V  (intercept 0.800 V + 1·kT/q)\n"},
        {"p-type layer under the contact: rising too", "schottky_ohmic",
         semiconductor_output({{-1e17, -1e17}}), kIntercept_V, 1,
         "Extracted doping concentration: 1.000e+17 cm⁻³\n"
         "Built-in potential: 0.826 V  (intercept 0.800 V + 1·kT/q)\n"},
        {"a negative intercept is raised too", "schottky_ohmic", semiconductor_output(), -0.3, -1,
         "Extracted doping concentration: 1.000e+17 cm⁻³\n"
         "Built-in potential: -0.274 V  (intercept -0.300 V + 1·kT/q)\n"},
        {"contact type in capitals with spaces", " Ideal_Ohmic_Ohmic ",
         semiconductor_output({{-1e17, 1e17}}), kIntercept_V, -1,
         "Extracted doping concentration: 2.000e+17 cm⁻³\n"
         "Built-in potential: 0.852 V  (intercept 0.800 V + 2·kT/q)\n"},
        {"empty contact type counts as Schottky", "", semiconductor_output({{1e17, -1e17}}),
         kIntercept_V, -1,
         "Extracted doping concentration: 1.000e+17 cm⁻³\n"
         "Built-in potential: 0.826 V  (intercept 0.800 V + 1·kT/q)\n"},
    };
    for (const ExtractionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reverse bias beyond the zero crossing, where 1/C² stays positive.
        const bool falling = c.slope_sign < 0;
        // A falling line with its crossing at 0.8 V is sampled from -2 to 0 V, and one crossing at
        // -0.3 V only up to -0.4 V. The margin of 0.1 V keeps 1/C² clear of zero. Rising lines use
        // the mirrored range, 0 to 2 V here.
        const std::vector<double> V = falling
                                          ? linspace(-2.0, std::min(0.0, c.intercept_V - 0.1), 21)
                                          : linspace(std::max(0.0, 0.1 - c.intercept_V), 2.0, 21);
        // With the positive slope the line crosses zero at -0.8 V, yet the text has to report
        // 0.800 V: for a rising line the intercept is counted in the opposite direction.
        const double m = falling ? kSlope : -kSlope;
        const std::string text =
            text_for(V, capacitance_of_line(V, m, -kSlope * c.intercept_V), c.contact, &c.out0);
        // Compares only the two result lines but prints the whole text on failure, because a
        // refused extraction would end in quite different lines.
        EXPECT_EQ(last_lines(text, 2), c.tail) << text;
    }
}

// The text before the fit has to agree with the chosen model: its note, the formula named for the
// slope, and one or two kT/q.
TEST(OneOverC2Text, JunctionBlockNamesTheModelAndItsNote) {
    const std::vector<double> V = linspace(-2.0, 0.0, 21);
    const ValueMap out0 = semiconductor_output({{-1e17, 1e16}});
    const std::string text = text_for(V, capacitance_of_line(V, kSlope, -kSlope * kIntercept_V),
                                      "ideal_ohmic_ohmic", &out0);
    // Everything before the fit results is compared. Should the marker be absent, the search gives
    // npos and the whole text is compared, which then fails visibly. The note is taken from the
    // inference itself, so its wording is fixed in one place only.
    EXPECT_EQ(text.substr(0, text.find("Fit window")),
              "1/C² analysis\n" + _infer_ideal_ohmic_analysis_mode(&out0).note +
                  "\n"
                  "\n"
                  "Notes:\n"
                  "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.\n"
                  "  - The effective doping concentration is extracted from the fitted slope "
                  "(one-sided depletion).\n"
                  "  - The built-in potential is the intercept plus 2·kT/q (majority-carrier "
                  "tails on both sides of the junction).\n"
                  "\n");

    // Without a pn junction the text says what was found and counts one tail.
    const ValueMap isotype = semiconductor_output({{1e16, 1e18}});
    const std::string no_junction = text_for(
        V, capacitance_of_line(V, kSlope, -kSlope * kIntercept_V), "ideal_ohmic_ohmic", &isotype);
    EXPECT_EQ(no_junction.substr(0, no_junction.find("Fit window")),
              "1/C² analysis\n"
              "Junction model: no clear symmetric pn junction found; using one-sided depletion "
              "factor.\n"
              "\n"
              "Notes:\n"
              "  - Performs a linear fit to 1/C² versus bias in the reverse-bias region.\n"
              "  - The effective doping concentration is extracted from the fitted slope "
              "(one-sided depletion).\n"
              "  - The built-in potential is the intercept plus kT/q.\n"
              "\n");

    const ValueMap two_sided = semiconductor_output({{-1e17, 4e16}});
    const std::string effective = text_for(
        V, capacitance_of_line(V, kSlope, -kSlope * kIntercept_V), "ideal_ohmic_ohmic", &two_sided);
    // Looks for these two notes anywhere in the text, as the surrounding lines are covered by the
    // comparisons above.
    EXPECT_NE(effective.find("  - The effective doping N_A·N_D/(N_A+N_D) of the two sides is "
                             "extracted from the fitted slope (pn junction, neither symmetric nor "
                             "one-sided).\n"
                             "  - The built-in potential is the intercept plus 2·kT/q (both sides "
                             "deplete).\n"),
              std::string::npos)
        << effective;
}

// The expected tail may have any number of lines; the test counts them and compares just as many
// from the end of the text.
struct RefusalCase {
    std::string name;
    std::vector<double> V, C;
    std::string contact;
    std::optional<ValueMap> out0;
    std::string tail;  // the text's last lines
};

// Each row is stopped at a different stage: missing permittivity, too few usable points, no
// straight window, or a slope of the wrong sign. The first row has neither permittivity nor points
// and must report the permittivity, which fixes the order of these checks. A wrong slope is
// refused only after the fit, so its values are still printed.
TEST(OneOverC2Text, RefusesWhatItCannotExtract) {
    const std::vector<double> V21 = linspace(-2.0, 0.0, 21), V6 = linspace(-2.0, 0.0, 6);
    const std::vector<double> falling = capacitance_of_line(V21, kSlope, -kSlope * kIntercept_V);
    // Four usable points among failed, non-finite and non-positive ones.
    const std::vector<double> V_mixed = {-2.0, -1.8, -1.6, -1.4, -1.2, -1.0, -0.8, kNaN, -0.4};
    // The points at -2.0, -1.6, -1.0 and -0.8 V remain. The others drop out for a NaN, zero,
    // negative or infinite capacitance, and one for a NaN bias although its capacitance of 9e-8 is
    // fine.
    const std::vector<double> C_mixed = {4e-8, kNaN, 5e-8, 0.0, -6e-8, 7e-8, 8e-8, 9e-8, kInf};
    // Separate from the message below: four points are too few to try a fit at all, whereas six
    // are tried but cannot fill a window, and a constant curve has points enough but no slope.
    const std::string not_enough = "Not enough valid C>0 points for 1/C² fit.\n";
    const std::string no_window = "Auto-fit failed to find a sufficiently linear window.\n";

    const std::vector<RefusalCase> cases = {
        {"no permittivity, even without points",
         {},
         {},
         "schottky_ohmic",
         std::nullopt,
         "Relative permittivity not available → cannot extract doping or built-in potential.\n"},
        {"four valid points", V_mixed, C_mixed, "schottky_ohmic", semiconductor_output(),
         not_enough},
        {"all points failed", V21, std::vector<double>(21, kNaN), "schottky_ohmic",
         semiconductor_output(), not_enough},
        {"six points are fewer than a window needs", V6,
         capacitance_of_line(V6, kSlope, -kSlope * kIntercept_V), "schottky_ohmic",
         semiconductor_output(), no_window},
        {"a constant curve", V21, std::vector<double>(21, 5e-8), "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 1e17}}), no_window},
        {"a rising 1/C²", V21, capacitance_of_line(V21, -kSlope, -3.0 * kSlope), "schottky_ohmic",
         semiconductor_output(),
         "Fit window: -2.000 V to 0.000 V\n"
         "Slope = 1.093e+14  (cm⁴/F²/V)\n"
         "Intercept = 3.279e+14  (cm⁴/F²)\n"
         "R² = 1.000000\n"
         "\n"
         "Extraction skipped: fitted 1/C² slope is positive.\n"
         "The depletion extraction used here expects a negative slope as the applied bias "
         "(surface relative to rear) increases.\n"
         "This avoids reporting a negative doping concentration for a wrong-polarity or "
         "reversed-orientation fit.\n"},
        {"a falling 1/C² under a p-type layer", V21, falling, "schottky_ohmic",
         semiconductor_output({{-1e17, -1e17}}),
         "Fit window: -2.000 V to 0.000 V\n"
         "Slope = -1.093e+14  (cm⁴/F²/V)\n"
         "Intercept = 8.743e+13  (cm⁴/F²)\n"
         "R² = 1.000000\n"
         "\n"
         "Extraction skipped: fitted 1/C² slope is negative.\n"
         "The depletion extraction used here expects a positive slope as the applied bias "
         "(surface relative to rear) increases.\n"
         "This avoids reporting a negative doping concentration for a wrong-polarity or "
         "reversed-orientation fit.\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = text_for(c.V, c.C, c.contact, c.out0 ? &*c.out0 : nullptr);
        // Each expected line ends in a line feed, so their number is the number of lines to cut
        // from the end.
        const int lines = static_cast<int>(std::count(c.tail.begin(), c.tail.end(), '\n'));
        EXPECT_EQ(last_lines(text, lines), c.tail) << text;
        // A value that was never computed must not reach the reader, whichever stage refused the
        // extraction.
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
}

// The structure is recognised from the output and overrides the contact type, even though the
// curve is a clean falling line that would otherwise give a doping.
TEST(OneOverC2Text, MosStructureGetsItsOwnBlockWhateverTheContact) {
    const std::vector<double> V = linspace(-2.0, 0.0, 21);
    const std::vector<double> C = capacitance_of_line(V, kSlope, -kSlope * kIntercept_V);
    const ValueMap out0 = testing::mos_output();
    const std::string mos_text =
        "1/C² analysis\n"
        "Not applied to MOS / MIS structures.\n"
        "\n"
        "The 1/C² slope-to-doping and intercept-to-built-in extraction assumes a\n"
        "depleted semiconductor surface, which is not valid in this case.\n"
        "\n"
        "For this structure use instead:\n"
        "  - the oxide capacitance C_ox, from the accumulation end (Summary tab);\n"
        "  - the semiconductor depletion width (Depletion / Field tab).\n";
    for (const char* contact : {"schottky_ohmic", "ideal_ohmic_ohmic", "hf_mos_mis"}) {
        SCOPED_TRACE(contact);
        EXPECT_EQ(text_for(V, C, contact, &out0), mos_text);
        // Leaves the permittivity unset. The same block must appear instead of the message about
        // missing permittivity, so the structure has to be tested first.
        const CVTextContext no_permittivity{.sdict = {{"contact_type", contact}}, .out0 = &out0};
        EXPECT_EQ(_build_1overc2_text(V, C, no_permittivity), mos_text);
    }
}

}  // namespace
}  // namespace laminode::cv_results
