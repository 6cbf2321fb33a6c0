// How the plot windows read a bound-state result channel by channel: the channel order
// (electron, heavy hole, light hole, then any others), each channel's display name and
// colour, its band-edge profile over the region and its level energies on the band-diagram
// scale, with fall-backs for what a channel lacks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "orchestration/schrodinger_region.h"

namespace laminode {

// A channel as the accessors read it: a channel record, or (when the result holds no
// channels) the region result standing for its electron channel, which has neither a label
// nor a band profile of its own.
struct SchChannelView {
    const SchrodingerChannelResult* channel = nullptr;
    const SchrodingerRegionResult* region = nullptr;
};

// (key, channel) pairs in display order; empty for no result.
std::vector<std::pair<std::string, SchChannelView>> _iter_schrodinger_channels(
    const SchrodingerRegionResult* schrodinger);
// "#1f77b4", "#8b1e3f", "#c97b00" for the three known keys, the grey "0.25" otherwise.
std::string _sch_channel_color(std::string_view key);
// "Electron", "Heavy hole", "Light hole"; another key with "_" as spaces, title-cased.
std::string _sch_channel_default_label(std::string_view key);
// The channel's own label, or the key's default.
std::string _sch_channel_label(std::string_view key, const SchChannelView& channel);
// The channel's band edge on the region mesh (eV); without one, "Ec_eV" (electron) or
// "Ev_eV" (other keys) of `out` interpolated at the region depths of `out`'s "schrodinger".
DoubleArray _sch_channel_band_profile(std::string_view key, const SchChannelView& channel,
                                      const ValueMap& out);
// The channel's level energies on the band-diagram scale (eV), as the channel holds them.
DoubleArray _sch_channel_abs_levels(std::string_view key, const SchChannelView& channel,
                                    const ValueMap& out);
// All warnings of the result, each once in its first place, joined by "; "; "None" when
// there are none (also for no result).
std::string _sch_warning_text(const SchrodingerRegionResult* schrodinger);
// A sheet density in m⁻² as cm⁻² in ".2e" ("1.50e+12"); `missing` for none or a value that
// is not finite.
std::string _sch_format_sheet_density_cm2(std::optional<double> value_m2,
                                          std::string_view missing = "n/a");

// Fields the bound-state window reads beside the accessors above. The region result
// standing for its electron channel has none of them but its (empty) electron levels and
// wavefunctions.
// Confinement energies, measured from the band extreme into the band (eV).
DoubleArray _sch_channel_rel_levels(const SchChannelView& channel);
// The channel's band_label, or "Ec" (electron) / "Ev" (other keys) without one.
std::string _sch_channel_band_label(std::string_view key, const SchChannelView& channel);
// Whether the channel's band_kind is "conduction".
bool _sch_channel_is_conduction(const SchChannelView& channel);
// The wavefunctions, one row per level.
RowTable _sch_channel_psi(const SchChannelView& channel);
// Total and per-level sheet densities (m⁻²); none when occupations were not computed.
std::optional<double> _sch_channel_sheet_density_m2(const SchChannelView& channel);
std::optional<DoubleArray> _sch_channel_sheet_by_level_m2(const SchChannelView& channel);

}  // namespace laminode
