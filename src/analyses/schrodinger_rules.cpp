/*
 * Turns a solver output into the text, table rows and drawing numbers of the bound-state views.
 * sch_report_text takes the region result out of the output, lists its channels and combines
 * summary, heading, rows and note into one body. The test for levels held by the region edge lives
 * in _sch_edge_confined; the counts, state lines, row marks, advice and note all derive from it,
 * so they agree with one another. Results are recomputed from the arguments on each call, and
 * absent data becomes a placeholder such as "?" or "n/a", or leaves its line out. Channel views
 * hold raw pointers, so the region result must stay alive while they are read.
 */
#include "analyses/schrodinger_rules.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "analyses/report_lines.h"
#include "common/arrays.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// The channel's total sheet density (m⁻²): its own total, else the sum of the numeric
// per-level values (0 for none), else none.
std::optional<double> channel_sheet_total_m2(const SchChannelView& channel) {
    // This tests whether a total is present, not its value: a stored total of 0.0 is returned as
    // it is and the per-level values are not consulted.
    if (auto total = _sch_channel_sheet_density_m2(channel)) return total;
    const auto by_level = _sch_channel_sheet_by_level_m2(channel);
    if (!by_level) return std::nullopt;
    double sum = 0.0;
    // Only NaN entries are skipped. An infinite entry makes the sum infinite or NaN, and
    // _sch_sheet_line then leaves the channel out.
    for (double v : *by_level)
        if (!std::isnan(v)) sum += v;
    return sum;
}

// Smallest and largest finite value; absent when none is finite.
std::optional<std::pair<double, double>> finite_range(std::span<const double> values) {
    std::optional<std::pair<double, double>> range;
    for (double v : values) {
        // Skipping before the range is seeded matters: a leading NaN stored as the first value
        // would survive the later min and max comparisons.
        if (!std::isfinite(v)) continue;
        if (!range)
            range = std::pair{v, v};
        else
            range = std::pair{std::min(range->first, v), std::max(range->second, v)};
    }
    return range;
}

std::string temperature_text(const ValueMap& out) {
    const Value* t = out.find(out_key::temperature_K);
    if (!t || !t->is_number()) return "?";
    return format_g(t->as_double()) + " K";
}

}  // namespace

std::shared_ptr<const SchrodingerRegionResult> _sch_result_of(const ValueMap& out) {
    const Value* v = out.find(out_key::schrodinger);
    if (!v || !v->is_record()) return nullptr;
    return v->record_as<SchrodingerRegionResult>();
}

bool _sch_density_omitted(const ValueMap& out) {
    const Value* v = out.find(out_key::schrodinger_density_omitted);
    return v && v->truthy();
}

// The headers stand in the same order as the cells of a SchStateRow, so a change here needs the
// matching change in _sch_state_rows.
SchStatesHeading _sch_states_heading(bool density_omitted) {
    return {density_omitted ? "States (occupation omitted)" : "States and sheet density",
            {"Channel", "Level", "Confinement\nenergy (eV)", "Absolute\nenergy (eV)",
             density_omitted ? "Occupation" : "Sheet density\n(cm⁻²)"}};
}

// The confinement energies set the level count; wavefunctions, absolute energies and densities may
// be shorter and are guarded by their users.
std::size_t _n_levels(const SchChannelView& channel) {
    return _sch_channel_rel_levels(channel).size();
}

namespace {

// Linear interpolation of y at `at`, held at the end values outside the mesh. x must be ascending,
// not empty and as long as y. With x = {0, 2, 4}, y = {1, 3, 7} and at = 3 the bracket is nodes 1
// and 2, t = 0.5 and the result is 5. Past the two early returns x[j - 1] < at <= x[j] holds, so
// the divisor is not zero.
double lerp_at(std::span<const double> x, std::span<const double> y, double at) {
    const auto hi = std::lower_bound(x.begin(), x.end(), at);
    if (hi == x.begin()) return y.front();
    if (hi == x.end()) return y.back();
    const std::size_t j = std::size_t(hi - x.begin());
    const double t = (at - x[j - 1]) / (x[j] - x[j - 1]);
    return y[j - 1] + t * (y[j] - y[j - 1]);
}

// Whether the wave function `psi` of a level at `level_eV` has not decayed at the wall at
// node `wall` (0 or n - 1), `step` leading inward; `forbidden` says where the band edge lies
// beyond the level.
bool reaches_wall(std::span<const double> x, std::span<const double> psi,
                  const std::vector<bool>& forbidden, std::size_t wall, int step) {
    const std::size_t n = x.size();
    // Walks inward from the wall to the first node where the level is allowed, its turning point.
    // On the way down from n - 1 a step below node 0 wraps to a huge unsigned value, so the single
    // test turn < n ends the walk in both directions.
    std::size_t turn = wall;
    while (turn < n && forbidden[turn]) turn = std::size_t(std::ptrdiff_t(turn) + step);
    if (turn >= n) return false;    // nowhere allowed: no level of this band
    if (turn == wall) return true;  // above the band edge at the wall: no barrier on that side
    double at_turn = psi[turn] * psi[turn];
    // A node of the wave function right at the turning point says nothing of the tail: its
    // outermost lobe's peak stands in.
    double lobe = at_turn;
    // Follows the wave function inward while it keeps the sign it has at the turning point, so the
    // peak comes from that one lobe and not from a larger one deeper inside.
    for (std::size_t j = turn; j < n && psi[j] * psi[turn] > 0.0;
         j = std::size_t(std::ptrdiff_t(j) + step))
        lobe = std::max(lobe, psi[j] * psi[j]);
    // With psi = 1e-4 at the turning point and a lobe peak of 1, the squares are 1e-8 and 1, below
    // the 1e-6 ratio, so 1 becomes the reference.
    if (!(at_turn > 1e-6 * lobe)) at_turn = lobe;
    // Written as a negation so that a NaN reference also ends here, and the level then counts as
    // bound on this side.
    if (!(at_turn > 0.0)) return false;
    // psi is interpolated first and squared afterwards. With the wall at 0 nm, the turning point
    // at 4 nm and a reference of 0.04, the value at 2 nm is compared with 0.004: psi = 0.1 gives
    // 0.01 and marks the level, psi = 0.05 gives 0.0025 and does not.
    const double half = lerp_at(x, psi, 0.5 * (x[wall] + x[turn]));
    return half * half > kSchEdgeDecay * at_turn;
}

}  // namespace

std::vector<bool> _sch_edge_confined(std::string_view key, const SchChannelView& channel,
                                     const ValueMap& out) {
    // One entry per confinement energy, all starting as bound. The early returns below hand this
    // back unchanged, so callers can index it by level whatever data is lacking.
    std::vector<bool> edge(_n_levels(channel), false);
    const std::shared_ptr<const SchrodingerRegionResult> region = _sch_result_of(out);
    const RowTable psi = _sch_channel_psi(channel);
    if (!region) return edge;
    const std::span<const double> x = region->x_nm_region;
    const std::size_t n = x.size();
    const DoubleArray band = _sch_channel_band_profile(key, channel, out);
    const DoubleArray levels = _sch_channel_abs_levels(key, channel, out);
    // The wavefunctions, the band edge and the depths are read with one node index, so differing
    // lengths rule out the test.
    if (n < 3 || psi.cols != n || band.size() != n) return edge;
    // The electron key counts as conduction even where the channel carries no band kind saying so.
    const bool conduction = _sch_channel_is_conduction(channel) || key == "electron";
    for (std::size_t level = 0; level < std::min({edge.size(), psi.rows, levels.size()}); ++level) {
        const double e = levels[level];
        // A level or a wall without a number says nothing about the edge.
        if (!std::isfinite(e)) continue;
        std::vector<bool> forbidden(n);
        // Electrons are forbidden where the band lies above the level, holes where it lies below:
        // a hole level at -1.2 eV is blocked by a band edge of -1.4 eV. A NaN band value compares
        // false, so that node counts as allowed and ends the inward walk.
        for (std::size_t j = 0; j < n; ++j) forbidden[j] = conduction ? band[j] > e : band[j] < e;
        const std::span<const double> wave = psi.row(level);
        // One wall is enough to mark the level. The left wall is walked with step 1, the right
        // with step -1, and a wall whose band edge is not finite is passed over without affecting
        // the other.
        edge[level] = (std::isfinite(band.front()) && reaches_wall(x, wave, forbidden, 0, 1)) ||
                      (std::isfinite(band.back()) && reaches_wall(x, wave, forbidden, n - 1, -1));
    }
    return edge;
}

SchLevelCounts _sch_level_counts(std::string_view key, const SchChannelView& channel,
                                 const ValueMap& out) {
    SchLevelCounts counts;
    // Each level falls into exactly one of the two counts, so bound + edge equals
    // _n_levels(channel).
    for (const bool edge : _sch_edge_confined(key, channel, out))
        ++(edge ? counts.edge : counts.bound);
    return counts;
}

bool _sch_any_edge_confined(const ValueMap& out) {
    // The views made below point into this result, so the shared pointer is held until the loop
    // ends.
    const std::shared_ptr<const SchrodingerRegionResult> region = _sch_result_of(out);
    if (!region) return false;
    for (const auto& [key, channel] : _iter_schrodinger_channels(region.get()))
        if (_sch_level_counts(key, channel, out).edge > 0) return true;
    return false;
}

std::string _sch_states_line(const SchChannels& channels, const ValueMap& out) {
    std::vector<std::string> parts;
    for (const auto& [key, channel] : channels) {
        // With the default empty `out` there is no region to test against, so all levels are
        // counted as bound.
        const SchLevelCounts counts = _sch_level_counts(key, channel, out);
        const std::string label = _sch_channel_label(key, channel);
        if (counts.edge > 0)
            parts.push_back(label + " " + std::to_string(counts.bound) + " bound, " +
                            std::to_string(counts.edge) + " confined by the region edge");
        else if (counts.bound > 0)
            parts.push_back(label + " " + std::to_string(counts.bound));
        else
            parts.push_back(label + " none");
    }
    return parts.empty() ? "none" : join(parts, " · ");
}

std::string _sch_sheet_line(const SchChannels& channels, bool density_omitted) {
    if (density_omitted) return "not calculated in contact-bias mode";
    std::vector<std::pair<std::string, double>> occ;  // label, cm⁻²
    for (const auto& [key, channel] : channels) {
        if (_n_levels(channel) == 0) continue;
        const std::optional<double> value = channel_sheet_total_m2(channel);
        // A density that is no number says neither "significant" nor "negligible".
        if (!value || !std::isfinite(*value)) continue;
        // The magnitude is kept so that the sign of a carrier density does not affect the
        // comparison, and 1 m² is 1e4 cm²: 1.5e16 m⁻² becomes 1.5e12 cm⁻².
        occ.emplace_back(_sch_channel_label(key, channel), std::fabs(*value) / 1e4);
    }
    if (occ.empty()) return "n/a";
    double d_max = 0.0;
    for (const auto& [label, d] : occ) d_max = std::max(d_max, d);
    std::vector<std::string> sig, neg;
    for (const auto& [label, d] : occ) {
        // The limit is relative to the largest channel: beside 2e12 the threshold is 2e9, so 1e9
        // is only named as negligible. When all densities are zero the first condition fails, no
        // channel is significant and the line starts with "n/a".
        if (d_max > 0.0 && d >= 0.001 * d_max)
            sig.push_back(label + " " + format_e(d, 2) + " cm⁻²");
        else
            neg.push_back(label);
    }
    std::string line = sig.empty() ? "n/a" : join(sig, "; ");
    if (!neg.empty()) line += "  (" + join(neg, ", ") + " negligible)";
    return line;
}

std::string _sch_feedback_line(const ValueMap& out) {
    const Value* fb = out.find(out_key::quantum_feedback);
    if (!fb || !fb->is_map()) return "";
    const ValueMap& m = fb->as_map();
    // The empty string tells _sch_summary_text to leave out the whole feedback line.
    if (!m.get("enabled").truthy()) return "";
    const std::string status = m.get("converged").truthy() ? "converged" : "not converged";
    const Value* iterations = m.find("iterations");
    return status + ", " + (iterations ? to_text(*iterations) : "?") + " iterations";
}

std::string _sch_warning_line(std::string_view warn_txt) {
    if (warn_txt.empty() || warn_txt == "None") return "";
    // The pattern stops partway through the sentence, so whatever follows it in a matching piece
    // is dropped. The lazy group takes the shortest text before " states found", which is the
    // channel name.
    static const std::regex no_bound("No bound (.+?) states found in the specified Schr");
    std::vector<std::string> names, other;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = warn_txt.find("; ", start);
        // For the last piece `end` is npos; the oversized length is cut to the end of the text by
        // substr.
        const std::string piece(warn_txt.substr(start, end - start));
        std::smatch m;
        // match_continuous ties the match to the start of the piece, so a warning that merely
        // quotes the phrase later on is kept whole.
        if (std::regex_search(piece, m, no_bound, std::regex_constants::match_continuous))
            names.push_back(m[1].str());
        else
            other.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    std::vector<std::string> parts;
    // Names found in separate warnings share one entry placed first: "electron" and "light hole"
    // give "no bound electron, light hole states in the region". Other warnings follow in their
    // original order.
    if (!names.empty()) parts.push_back("no bound " + join(names, ", ") + " states in the region");
    parts.insert(parts.end(), other.begin(), other.end());
    return join(parts, "; ");
}

std::string _sch_summary_text(const ValueMap& out, const SchrodingerRegionResult& schrodinger) {
    // `schrodinger` must be the result held by `out`: depths, channels and warnings come from the
    // former, while the edge test looks the region up in the latter.
    const DoubleArray& x_r = schrodinger.x_nm_region;
    const SchChannels channels = _iter_schrodinger_channels(&schrodinger);
    const bool omitted = _sch_density_omitted(out);
    // A region without depths is not expected from the solve; it reads "?" rather than
    // failing.
    const std::string first = x_r.empty() ? "?" : format_g(x_r.front());
    const std::string last = x_r.empty() ? "?" : format_g(x_r.back());
    std::vector<std::string> lines{"Region " + first + "–" + last + " nm · " +
                                       std::to_string(x_r.size()) + " points · T " +
                                       temperature_text(out),
                                   "States: " + _sch_states_line(channels, out),
                                   "Sheet density: " + _sch_sheet_line(channels, omitted)};
    if (const std::string fb = _sch_feedback_line(out); !fb.empty())
        lines.push_back("Feedback: " + fb);
    if (const std::string w = _sch_warning_line(_sch_warning_text(&schrodinger)); !w.empty())
        lines.push_back("Warnings: " + w);
    if (_sch_any_edge_confined(out))
        lines.push_back(
            "Widen the region: the levels its edge confines depend on where it ends, not on the "
            "structure.");
    return join(lines, "\n");
}

std::vector<SchStateRow> _sch_state_rows(const ValueMap& out, const SchChannels& channels) {
    const bool omitted = _sch_density_omitted(out);
    std::vector<SchStateRow> rows;
    for (const auto& [key, channel] : channels) {
        const std::string label = _sch_channel_label(key, channel);
        const std::vector<bool> edge = _sch_edge_confined(key, channel, out);
        const DoubleArray rel = _sch_channel_rel_levels(channel);
        const DoubleArray abs = _sch_channel_abs_levels(key, channel, out);
        const std::optional<DoubleArray> sheets = _sch_channel_sheet_by_level_m2(channel);
        for (std::size_t n = 0; n < rel.size(); ++n) {
            std::string density = "n/a";
            // Omission is checked first, so densities that a channel still carries are not shown
            // in that case.
            if (omitted)
                density = "omitted";
            else if (sheets && n < sheets->size())
                density = _sch_format_sheet_density_cm2((*sheets)[n]);
            // Level numbers start at 1, so index 0 reads "1", or "1 (edge)" when marked.
            std::string number = std::to_string(n + 1);
            if (n < edge.size() && edge[n]) number += kSchEdgeMark;
            rows.push_back({label, number, format_f(rel[n], 4),
                            n < abs.size() ? format_f(abs[n], 4) : "nan", density});
        }
    }
    return rows;
}

std::string _sch_panel_title(std::string_view label, SchLevelCounts counts) {
    std::string title = std::string(label) + ": " + std::to_string(counts.bound) + " bound state" +
                        (counts.bound == 1 ? "" : "s");
    if (counts.edge > 0)
        title += ", " + std::to_string(counts.edge) + " confined by the region edge";
    return title;
}

std::optional<std::pair<double, double>> _sch_energy_limits(std::span<const double> yvals,
                                                            double min_margin_eV) {
    const auto range = finite_range(yvals);
    if (!range) return std::nullopt;
    // Values from -0.1 to 0.4 eV span 0.5, so the pad is 0.04 and the limits are -0.14 and 0.44.
    // For a single value the minimum margin decides; the 1e-6 floor keeps the limits apart even
    // with a margin of zero.
    const double pad = std::max(min_margin_eV, 0.08 * std::max(range->second - range->first, 1e-6));
    return std::pair{range->first - pad, range->second + pad};
}

double _sch_envelope_amplitude(std::span<const double> drawn_eV,
                               std::span<const double> levels_abs_eV) {
    // A level that is no number still gets its line, but says nothing about the span.
    const auto range = finite_range(drawn_eV);
    const double local_span = range ? range->second - range->first : 0.0;
    double amp = 0.04 * std::max(local_span, 1e-6);
    std::vector<double> levels;
    for (double e : levels_abs_eV)
        if (std::isfinite(e)) levels.push_back(e);
    // The smallest spacing can only be read from neighbours once the levels are in order; the
    // input order is not relied on.
    std::sort(levels.begin(), levels.end());
    double smallest = kInf;
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const double gap = levels[i] - levels[i - 1];
        // Coinciding levels are ignored, as their zero gap would shrink the envelopes of the whole
        // channel to the minimum.
        if (gap > 1e-6) smallest = std::min(smallest, gap);
    }
    // A drawn span of 1 eV gives 0.04; with a smallest gap of 0.05 eV the cap lowers it to 0.014.
    // With fewer than two distinct levels `smallest` stays infinite and no cap applies.
    if (std::isfinite(smallest)) amp = std::min(amp, 0.28 * smallest);
    // The 3 meV floor comes last and so wins over the spacing cap: a gap of 5 meV would allow 1.4
    // meV, yet 3 meV is returned.
    return std::max(0.003, amp);
}

std::vector<double> _sch_envelope(std::span<const double> psi_row, double level_eV,
                                  double amplitude_eV, bool rises) {
    double peak = 0.0;
    for (double v : psi_row) peak = nan_max(peak, v * v);
    const double direction = rises ? 1.0 : -1.0;
    std::vector<double> y(psi_row.size());
    // At half the peak wave function the square is a quarter, so level 0.1 and amplitude 0.014
    // give 0.1035 when rising and 0.0965 otherwise. The tiny addend turns 0/0 into 0 for a wave
    // function that is zero throughout, leaving a flat line at the level.
    for (std::size_t j = 0; j < psi_row.size(); ++j)
        y[j] = level_eV + direction * amplitude_eV * (psi_row[j] * psi_row[j] / (peak + 1e-300));
    return y;
}

std::string _sch_report_body(std::string_view summary, std::string_view table_label,
                             const std::vector<std::string>& table_lines, std::string_view note) {
    std::vector<std::string> lines;
    if (const std::string_view s = strip(summary); !s.empty()) {
        lines.emplace_back(s);
        lines.emplace_back();
    }
    // The label is added even when the table has no rows, so a result without levels still shows
    // its heading.
    lines.emplace_back(table_label);
    lines.insert(lines.end(), table_lines.begin(), table_lines.end());
    if (const std::string_view n = strip(note); !n.empty()) {
        lines.emplace_back();
        lines.emplace_back(n);
    }
    return join(lines, "\n");
}

std::string _sch_table_note(const ValueMap& out) {
    std::string note(kSchTableNote);
    // Uses the same test as the row marks, so the explanation appears only when a row can carry
    // the mark.
    if (_sch_any_edge_confined(out)) note += "\n" + std::string(kSchEdgeNote);
    return note;
}

std::string sch_report_text(const ValueMap& out) {
    // Held for the whole function because `channels` refers to this object through raw pointers.
    const std::shared_ptr<const SchrodingerRegionResult> sch = _sch_result_of(out);
    if (!sch) return std::string(kSchNoResults);
    const SchChannels channels = _iter_schrodinger_channels(sch.get());
    const SchStatesHeading heading = _sch_states_heading(_sch_density_omitted(out));
    std::vector<std::vector<std::string>> rows;
    for (const SchStateRow& row : _sch_state_rows(out, channels))
        rows.emplace_back(row.begin(), row.end());
    return _sch_report_body(
        _sch_summary_text(out, *sch), heading.label,
        report_table_lines(std::vector<std::string>(heading.headers.begin(), heading.headers.end()),
                           rows),
        _sch_table_note(out));
}

}  // namespace laminode
