// The window-free rules of the bound-state window: which levels the region's edge rather than
// the potential confines, the summary text of a Schrödinger region, the heading and rows of
// its states table, the panel titles and energy limits, the height and shape of the |ψ|²
// envelopes drawn on the levels, and the report body.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/schrodinger_channels.h"
#include "common/value_map.h"

namespace laminode {

using SchChannels = std::vector<std::pair<std::string, SchChannelView>>;

inline constexpr std::string_view kSchWindowTitle = "Schrödinger Region";
inline constexpr std::string_view kSchNoResults = "No Schrödinger results available.";
inline constexpr std::string_view kSchTableNote =
    "Confinement energy is measured from the band edge; absolute energy from the bulk Fermi "
    "level (0 eV).";
inline constexpr std::string_view kSchCombinedTitle = "Schrodinger region: bound states by channel";

// The bound-state result of a solver output ("schrodinger"), or nullptr.
std::shared_ptr<const SchrodingerRegionResult> _sch_result_of(const ValueMap& out);
// The truth of "schrodinger_density_omitted" (false when absent).
bool _sch_density_omitted(const ValueMap& out);

// The table label and the five column headers (line feeds inside the two-line headers).
struct SchStatesHeading {
    std::string label;
    std::array<std::string, 5> headers;
};
SchStatesHeading _sch_states_heading(bool density_omitted);

// The number of bound states of a channel.
std::size_t _n_levels(const SchChannelView& channel);

// A level is confined by the region's edge rather than by the potential when its wave
// function has not decayed where the region ends. Between the level's classical turning
// point next to a wall and the wall the band edge lies beyond the level; halfway there a
// level held by the potential has fallen to e^(-κs) of its value at the turning point
// (κ its decay constant, s the distance), a level held by the wall alone to about a quarter.
// More than kSchEdgeDecay there (κs below about 2.3) marks the level; so does a level above
// the band edge at the wall itself, which no barrier holds on that side.
inline constexpr double kSchEdgeDecay = 0.1;
// Per level of the channel, in order: whether the region's edge confines it. A level without
// a wave function or a band edge on the region's mesh counts as bound.
std::vector<bool> _sch_edge_confined(std::string_view key, const SchChannelView& channel,
                                     const ValueMap& out);
struct SchLevelCounts {
    std::size_t bound = 0;  // by the potential
    std::size_t edge = 0;   // by the region's edge
};
SchLevelCounts _sch_level_counts(std::string_view key, const SchChannelView& channel,
                                 const ValueMap& out);
// The marking of a level confined by the region's edge in the table's "Level" column, and
// the note under the table that explains it.
inline constexpr std::string_view kSchEdgeMark = " (edge)";
inline constexpr std::string_view kSchEdgeNote =
    "(edge): confined by the region's edge rather than by the potential; widen the region to "
    "see where it lies.";

// "Electron 3 · Heavy hole none", "Electron 1 bound, 3 confined by the region edge"; "none"
// without channels.
std::string _sch_states_line(const SchChannels& channels, const ValueMap& out = {});
// The channels' sheet densities in cm⁻²: the significant ones (at least 0.001 of the largest)
// in ".2e", the others named as negligible; "not calculated in contact-bias mode" when the
// occupations were omitted, "n/a" when no channel has one. A channel without states or
// without a finite density is left out.
std::string _sch_sheet_line(const SchChannels& channels, bool density_omitted);
// "converged, 7 iterations" when the output's "quantum_feedback" says the loop ran; empty
// otherwise.
std::string _sch_feedback_line(const ValueMap& out);
// The warning text with every "No bound ... states found ..." folded into one entry; empty
// for "None".
std::string _sch_warning_line(std::string_view warn_txt);
// The summary label's text of an output that holds a result: region, states, sheet density
// and, when there are any, feedback, warnings and the advice to widen a region whose edge
// confines levels, one per line.
std::string _sch_summary_text(const ValueMap& out, const SchrodingerRegionResult& schrodinger);

// One row per bound state of every channel, in channel order: label, level number (marked
// when the region's edge confines the level), confinement and absolute energy in ".4f" ("nan"
// without an absolute energy) and the level's sheet density ("omitted", or "n/a" without one).
using SchStateRow = std::array<std::string, 5>;
std::vector<SchStateRow> _sch_state_rows(const ValueMap& out, const SchChannels& channels);

// "Electron: 2 bound states", "Heavy hole: 1 bound state", "Electron: 1 bound state, 3
// confined by the region edge".
std::string _sch_panel_title(std::string_view label, SchLevelCounts counts);
// Whether any level of the output's bound states is confined by the region's edge.
bool _sch_any_edge_confined(const ValueMap& out);
// The note under the table: the energy scales, and what the edge marking means when a level
// carries it.
std::string _sch_table_note(const ValueMap& out);

// Energy limits around the finite values, padded by max(min_margin_eV, 8 % of their span);
// absent when no value is finite.
inline constexpr double kSchSplitMarginEv = 0.015;
inline constexpr double kSchCombinedMarginEv = 0.02;
std::optional<std::pair<double, double>> _sch_energy_limits(std::span<const double> yvals,
                                                            double min_margin_eV);

// Most states drawn with an envelope per channel.
inline constexpr std::size_t kSchMaxEnvelopes = 6;
// Height of the envelopes of one channel (eV): 4 % of the finite span of what the channel
// drew so far, at most 0.28 of the smallest level spacing above 1 µeV, at least 3 meV.
double _sch_envelope_amplitude(std::span<const double> drawn_eV,
                               std::span<const double> levels_abs_eV);
// A level's envelope: E + direction · amp · ψ²/max(ψ²) over the region.
std::vector<double> _sch_envelope(std::span<const double> psi_row, double level_eV,
                                  double amplitude_eV, bool rises);

// The report body: the summary (when not blank) and a blank line, the table label, the table
// lines, then a blank line and the note (when not blank). No final line feed.
std::string _sch_report_body(std::string_view summary, std::string_view table_label,
                             const std::vector<std::string>& table_lines, std::string_view note);
// The report body of the window showing `out`: its summary, heading, states table and note;
// the "no results" text alone for an output without a bound-state result.
std::string sch_report_text(const ValueMap& out);

}  // namespace laminode
