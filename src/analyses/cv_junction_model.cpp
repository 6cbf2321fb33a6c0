/*
 * Decides from the net doping N_D - N_A of a solution whether a junction depletes on one side, on
 * both equally or on both unequally, and which type faces the surface. Doping arrives in m⁻³, is
 * converted to cm⁻³ and differenced node by node; the junction search then looks for undoped gaps
 * or sign changes and walks outwards from each to measure the doped region on either side. The
 * ratio of the two median dopings picks the mode. Missing or unreadable input ends in a fallback
 * model or a sign of 0 instead of an exception.
 */
#include "analyses/cv_junction_model.h"

#include <algorithm>
#include <cmath>

#include "analyses/cv_analysis_inputs.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "solver/output_keys.h"

namespace laminode::cv_results {
namespace {

// Shared by the junction search and the surface type, so both agree on what is doped; a node at
// exactly 1e14 counts as doped.
constexpr double kDopedThreshold_cm3 = 1e14;

// The fallback sets pn_junction but leaves top_sign at 0, so a caller can tell that no orientation
// was measured and look for the type elsewhere.
JunctionModel symmetric_assumed(const char* why) {
    return {.mode = "symmetric",
            .note = std::string("Junction model: symmetric pn assumed (") + why + ").",
            .pn_junction = true};
}

// Zero would come out as -1, so callers pass only values already found to be doped.
int sign_of(double v) { return v > 0.0 ? 1 : -1; }

// The value under `key`, else under `alternative`; a key present with none is not replaced.
const Value* doping_value(const ValueMap& out, std::string_view key, std::string_view alternative) {
    const Value* v = out.find(key);
    if (v == nullptr) v = out.find(alternative);
    return v == nullptr || v->is_none() ? nullptr : v;
}

// Doping in cm⁻³ of a value in m⁻³: an array, or a single number as a one-node profile; none
// when the value reads as neither.
std::optional<std::vector<double>> doping_cm3(const Value& v) {
    std::vector<double> a;
    if (v.is_array()) {
        a = v.as_array();
    } else {
        // A value that is not a number makes to_real throw; turning that into an empty result lets
        // the callers fall back rather than fail.
        try {
            a = {to_real(v)};
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    // 1 cm⁻³ is 1e6 m⁻³, so 1e22 m⁻³ becomes 1e16 cm⁻³.
    for (double& e : a) e /= 1e6;
    return a;
}

// The output's insulator flags when they fit a profile of `nodes` nodes and flag at least one
// node; none otherwise (a missing or misshapen mask counts as no insulator).
std::optional<std::vector<bool>> insulator_mask(const ValueMap& out, std::size_t nodes) {
    const Value* v = out.find(out_key::is_insulator);
    if (v == nullptr || !v->is_array() || v->as_array().size() != nodes) return std::nullopt;
    const DoubleArray& a = v->as_array();
    std::vector<bool> mask(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) mask[i] = a[i] != 0.0;
    // An all-false mask is dropped so that the mere presence of a result means there is an
    // insulator, which the model choice relies on.
    if (std::none_of(mask.begin(), mask.end(), [](bool b) { return b; })) return std::nullopt;
    return mask;
}

// Sorted magnitudes of a region as it grows, for its running median.
class RunningMedian {
  public:
    bool empty() const { return sorted_.empty(); }
    // Inserting at the upper bound keeps the vector sorted, so the median can be read by index
    // without sorting again.
    void add(double v) { sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), v), v); }
    // Needs at least one element, since mid - 1 would wrap on an empty vector. For 1e16, 2e16,
    // 4e16 it gives 2e16; adding 8e16 gives the mean of the middle two, 3e16.
    double value() const {
        const std::size_t mid = sorted_.size() / 2;
        return sorted_.size() % 2 == 1 ? sorted_[mid] : (sorted_[mid - 1] + sorted_[mid]) / 2.0;
    }

  private:
    std::vector<double> sorted_;
};

struct SidePair {
    DopedRegion top;
    DopedRegion rear;
};

// The regions on both sides of the nodes `last_top` and `first_rear`, when both exist and
// their types differ.
std::optional<SidePair> opposite_sides(std::span<const double> net_cm3, std::ptrdiff_t last_top,
                                       std::ptrdiff_t first_rear, const DopedRegionWalk& walk) {
    const auto top = _nearest_doped_region(net_cm3, last_top, -1, walk);
    const auto rear = _nearest_doped_region(net_cm3, first_rear, +1, walk);
    if (!top || !rear || top->sign == rear->sign) return std::nullopt;
    return SidePair{*top, *rear};
}

// The junction across the longest undoped run between opposite-sign regions (the one nearest
// the surface among equals), else across the first direct change of sign.
std::optional<SidePair> find_junction(std::span<const double> net_cm3,
                                      const DopedRegionWalk& walk) {
    // A non-finite node is not marked low, so it splits an undoped stretch into two runs.
    std::vector<bool> low(net_cm3.size());
    for (std::size_t i = 0; i < net_cm3.size(); ++i) {
        low[i] = std::isfinite(net_cm3[i]) && std::fabs(net_cm3[i]) < walk.threshold_cm3;
    }
    std::optional<SidePair> best;
    std::size_t best_length = 0;
    for (const IndexRun& run : _true_runs(low)) {
        // The cast comes before the subtraction because a run starting at node 0 must give -1, not
        // a wrapped unsigned value. The walk finds nothing from there, so undoped stretches
        // touching either end of the mesh are no junction.
        const auto pair = opposite_sides(net_cm3, static_cast<std::ptrdiff_t>(run.start) - 1,
                                         static_cast<std::ptrdiff_t>(run.end) + 1, walk);
        const std::size_t length = run.end - run.start + 1;
        // Length is counted in nodes, not in distance. The strict comparison keeps the earlier run
        // on a tie: with qualifying runs of 3, 5 and 5 nodes the first 5 wins.
        if (pair && (!best || length > best_length)) {
            best = pair;
            best_length = length;
        }
    }
    if (best) return best;
    // Reached only when no undoped run separates opposite types, as in an abrupt step from +1e17
    // to -1e16 between neighbouring nodes. A NaN product fails the test and is passed over.
    for (std::size_t k = 0; k + 1 < net_cm3.size(); ++k) {
        if (!(net_cm3[k] * net_cm3[k + 1] < 0.0)) continue;
        const auto at = static_cast<std::ptrdiff_t>(k);
        if (auto pair = opposite_sides(net_cm3, at, at + 1, walk)) return pair;
    }
    return std::nullopt;
}

}  // namespace

std::vector<IndexRun> _true_runs(const std::vector<bool>& mask) {
    std::vector<IndexRun> runs;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i]) continue;
        // The index extends the last run only if it directly follows that run's end; otherwise it
        // opens a new one.
        if (!runs.empty() && runs.back().end + 1 == i) {
            runs.back().end = i;
        } else {
            runs.push_back({i, i});
        }
    }
    return runs;
}

std::optional<DopedRegion> _nearest_doped_region(std::span<const double> net_cm3,
                                                 std::ptrdiff_t start_idx, int direction,
                                                 const DopedRegionWalk& walk) {
    const auto n = static_cast<std::ptrdiff_t>(net_cm3.size());
    const auto insulator = [&walk](std::ptrdiff_t i) {
        const auto& mask = walk.insulator_mask;
        const auto at = static_cast<std::size_t>(i);
        // Nodes beyond the end of a shorter mask count as not insulating.
        return mask && at < mask->size() && (*mask)[at];
    };
    const auto doped = [&](std::ptrdiff_t i) {
        const double v = net_cm3[static_cast<std::size_t>(i)];
        return !insulator(i) && std::isfinite(v) && std::fabs(v) >= walk.threshold_cm3;
    };
    const std::ptrdiff_t step = direction >= 0 ? 1 : -1;
    std::ptrdiff_t i = start_idx;
    while (0 <= i && i < n && !doped(i)) i += step;
    // A start off the mesh ends here at once, even when the direction points back towards the
    // mesh.
    if (i < 0 || i >= n) return std::nullopt;

    const int sign = sign_of(net_cm3[static_cast<std::size_t>(i)]);
    RunningMedian collected;
    for (; 0 <= i && i < n; i += step) {
        const double v = net_cm3[static_cast<std::size_t>(i)];
        if (!doped(i) || sign_of(v) != sign) break;
        const double mag = std::fabs(v);
        if (!collected.empty()) {
            const double med = collected.value();
            // Comparing with the median rather than the previous node lets graded doping join
            // while a step ends the region. With the default limit of 20, 1e16 then 1e17 gives a
            // median of 5.5e16, so 1e18 (factor 18) still joins; the median is then 1e17, and 1e19
            // (factor 100) stops the walk.
            if (med > 0.0 && (mag / med > walk.jump_limit || med / mag > walk.jump_limit)) break;
        }
        // Added only after the comparison, so a node never shifts the median it is judged against.
        collected.add(mag);
    }
    // At least one magnitude has been collected, because the walk stopped on a doped node and the
    // first node skips the jump test.
    return DopedRegion{.magnitude_cm3 = collected.value(), .sign = sign};
}

JunctionModel _infer_ideal_ohmic_analysis_mode(const ValueMap* out0) {
    if (out0 == nullptr || out0->empty()) return symmetric_assumed("profile unavailable");
    const Value* nd_v = doping_value(*out0, out_key::ND_m3, "Nd_m3");
    const Value* na_v = doping_value(*out0, out_key::NA_m3, "Na_m3");
    if (nd_v == nullptr || na_v == nullptr) return symmetric_assumed("doping profile unavailable");
    const auto nd = doping_cm3(*nd_v), na = doping_cm3(*na_v);
    if (!nd || !na) return symmetric_assumed("doping profile unreadable");
    // A doping given as a single number becomes a one-node profile and ends up here, since a
    // junction is not sought in fewer than three nodes.
    if (nd->size() != na->size() || nd->size() < 3) {
        return symmetric_assumed("doping profile incomplete");
    }
    std::vector<double> net_cm3(nd->size());
    for (std::size_t i = 0; i < net_cm3.size(); ++i) net_cm3[i] = (*nd)[i] - (*na)[i];

    // Checked before the search, so the walk below needs no insulator mask. pn_junction and
    // top_sign keep their defaults of false and 0.
    if (insulator_mask(*out0, net_cm3.size())) {
        return {.mode = "one_sided",
                .note =
                    "Junction model: insulating barrier detected; using one-sided depletion "
                    "factor."};
    }

    const DopedRegionWalk walk{.threshold_cm3 = kDopedThreshold_cm3};
    const auto junction = find_junction(net_cm3, walk);
    if (!junction) {
        return {.mode = "one_sided",
                .note =
                    "Junction model: no clear symmetric pn junction found; using one-sided "
                    "depletion factor."};
    }
    const double left_mag = junction->top.magnitude_cm3;
    const double right_mag = junction->rear.magnitude_cm3;
    // Larger over smaller makes the ratio at least 1 whichever side is heavier: 2e16 against 1e17
    // gives 5. Both medians come from nodes at or above the threshold, so the divisor is not zero.
    const double ratio = std::max(left_mag, right_mag) / std::min(left_mag, right_mag);
    const std::string detail = "Junction model: top-side doping ≈ " + format_e(left_mag, 3) +
                               " cm⁻³, rear-side doping ≈ " + format_e(right_mag, 3) +
                               " cm⁻³\n(ratio " + format_g(ratio, 3) + "; symmetric below " +
                               format_g(SYMMETRIC_JUNCTION_RATIO_MAX, 2) + ":1, one-sided from " +
                               format_g(ONE_SIDED_JUNCTION_RATIO_MIN, 2) + ":1).";
    JunctionModel model{.pn_junction = true, .top_sign = junction->top.sign};
    // The dopings reach here in m⁻³ and are divided by 1e6, so a ratio of whole cm⁻³ values
    // may land an ulp below its cutoff; such a ratio still counts as the cutoff itself.
    const double ratio_with_rounding = ratio * (1.0 + 1e-9);
    // The nudged ratio is used only for choosing the mode; the note prints the measured one.
    if (ratio_with_rounding < SYMMETRIC_JUNCTION_RATIO_MAX) {
        model.mode = "symmetric";
        model.note = detail + " Using symmetric pn factor.";
    } else if (ratio_with_rounding < ONE_SIDED_JUNCTION_RATIO_MIN) {
        model.mode = "two_sided";
        model.note = detail + " Using the effective doping N_A·N_D/(N_A+N_D).";
    } else {
        model.mode = "one_sided";
        model.note = detail + " Using one-sided depletion factor.";
    }
    return model;
}

int top_semiconductor_sign(const ValueMap* out0) {
    if (out0 == nullptr) return 0;
    const Value* nd_v = doping_value(*out0, out_key::ND_m3, "Nd_m3");
    const Value* na_v = doping_value(*out0, out_key::NA_m3, "Na_m3");
    if (nd_v == nullptr || na_v == nullptr) return 0;
    const auto nd = doping_cm3(*nd_v), na = doping_cm3(*na_v);
    // Unlike the junction model this sets no minimum node count, so two single-number dopings
    // still give a type.
    if (!nd || !na || nd->size() != na->size()) return 0;
    const auto ins = insulator_mask(*out0, nd->size());
    for (std::size_t i = 0; i < nd->size(); ++i) {
        // Insulating nodes are skipped so that the type is that of the semiconductor beneath a
        // surface oxide.
        if (ins && (*ins)[i]) continue;
        const double net = (*nd)[i] - (*na)[i];
        // A net doping of 3e13 is passed over as undoped; if the next node holds -1e16, the result
        // is -1.
        if (std::isfinite(net) && std::fabs(net) >= kDopedThreshold_cm3) return net > 0.0 ? 1 : -1;
    }
    // Callers take 0 as unknown: the depletion width then skips its charge-sign test, and the 1/C²
    // fit keeps its default slope sign.
    return 0;
}

}  // namespace laminode::cv_results
