/*
 * Gives callers one way to read the channels of a SchrodingerRegionResult, whether or not it holds
 * separate channel records. _iter_schrodinger_channels hands out views that point at a record or
 * at the whole region, and the accessors turn to the record first, then to the region or a
 * default. The views hold plain pointers into the result, so it has to outlive them.
 */
#include "analyses/schrodinger_channels.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "common/arrays.h"
#include "common/pyformat.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

struct KnownChannel {
    std::string_view key, label, color;
};
// The order of the entries is also the order in which these channels are listed.
constexpr std::array<KnownChannel, 3> kKnown = {{{"electron", "Electron", "#1f77b4"},
                                                 {"heavy_hole", "Heavy hole", "#8b1e3f"},
                                                 {"light_hole", "Light hole", "#c97b00"}}};

const KnownChannel* known(std::string_view key) {
    for (const auto& k : kKnown)
        if (k.key == key) return &k;
    return nullptr;
}

DoubleArray array_or_empty(const ValueMap& out, std::string_view key) {
    const Value* v = out.find(key);
    // A value that is not an array is treated like a missing one.
    return v && v->is_array() ? v->as_array() : DoubleArray{};
}

}  // namespace

std::vector<std::pair<std::string, SchChannelView>> _iter_schrodinger_channels(
    const SchrodingerRegionResult* schrodinger) {
    std::vector<std::pair<std::string, SchChannelView>> out;
    if (!schrodinger) return out;
    if (schrodinger->channels.empty()) {
        // Without channel records the region itself stands in as a single electron channel, so
        // callers still get one entry to show.
        out.emplace_back("electron", SchChannelView{.region = schrodinger});
        return out;
    }
    // Known channels come first in table order, the rest after them in the order of the container.
    // Records for light_hole, split_off and electron come out as electron, light_hole, split_off.
    for (const auto& k : kKnown)
        if (const auto* ch = schrodinger->get_channel(k.key))
            out.emplace_back(std::string(k.key), SchChannelView{.channel = ch});
    // The binding must stay a reference, because the view keeps the address of the stored record.
    // Skipping known keys prevents listing a channel twice.
    for (const auto& [key, ch] : schrodinger->channels)
        if (!known(key)) out.emplace_back(key, SchChannelView{.channel = &ch});
    return out;
}

std::string _sch_channel_color(std::string_view key) {
    const KnownChannel* k = known(key);
    // All unknown keys share this one colour.
    return k ? std::string(k->color) : "0.25";
}

std::string _sch_channel_default_label(std::string_view key) {
    if (const KnownChannel* k = known(key)) return std::string(k->label);
    // Puts a capital on each letter that follows a non-letter and makes the others small:
    // "split_off" becomes "Split Off". A digit also ends a word, so "band2x" becomes "Band2X".
    std::string out(key);
    bool in_word = false;
    for (char& c : out) {
        if (c == '_') c = ' ';
        // The cast is needed because isalpha, toupper and tolower are undefined for negative char
        // values.
        const bool letter = std::isalpha(static_cast<unsigned char>(c));
        if (letter)
            c = in_word ? char(std::tolower(static_cast<unsigned char>(c)))
                        : char(std::toupper(static_cast<unsigned char>(c)));
        in_word = letter;
    }
    return out;
}

std::string _sch_channel_label(std::string_view key, const SchChannelView& channel) {
    if (channel.channel) return channel.channel->label;
    return _sch_channel_default_label(key);
}

DoubleArray _sch_channel_band_profile(std::string_view key, const SchChannelView& channel,
                                      const ValueMap& out) {
    // A profile stored with the channel is used as it is; otherwise the band edge of the full
    // device is interpolated onto the grid of the region.
    if (channel.channel && !channel.channel->band_profile_eV_region.empty())
        return channel.channel->band_profile_eV_region;
    // Stays empty when the output holds no region record, which leaves no positions to interpolate
    // at.
    DoubleArray region_x;
    if (const Value* v = out.find(out_key::schrodinger); v && v->is_record())
        if (auto sch = v->record_as<SchrodingerRegionResult>()) region_x = sch->x_nm_region;
    const DoubleArray x = array_or_empty(out, out_key::x_nm);
    // Only the key "electron" selects the conduction band; every other key is read against the
    // valence band.
    const DoubleArray band =
        array_or_empty(out, key == "electron" ? out_key::Ec_eV : out_key::Ev_eV);
    return interp(region_x, x, band);
}

DoubleArray _sch_channel_abs_levels(std::string_view, const SchChannelView& channel,
                                    const ValueMap&) {
    // Channel records always carry their absolute levels, and the region result standing for
    // its electron channel has its (empty) electron shortcut, so nothing is recomputed.
    if (channel.channel) return channel.channel->E_levels_abs_eV;
    if (channel.region) return channel.region->E_levels_abs_eV();
    return {};
}

std::string _sch_warning_text(const SchrodingerRegionResult* schrodinger) {
    if (!schrodinger) return "None";
    std::vector<std::string> taken;
    // The set only detects repeats, while the vector keeps the order in which the warnings were
    // first met.
    std::set<std::string> seen;
    auto take = [&](const StringList& warnings) {
        for (const std::string& w : warnings)
            if (seen.insert(w).second) taken.push_back(w);
    };
    take(schrodinger->warnings);
    // Region warnings ["a"] and channel warnings ["a", "b"] give "a; b". When the region stands in
    // for its channel, its warnings come by a second time and are all dropped as repeats.
    for (const auto& [key, channel] : _iter_schrodinger_channels(schrodinger))
        take(channel.channel ? channel.channel->warnings : channel.region->warnings);
    if (taken.empty()) return "None";
    std::string out = taken.front();
    for (std::size_t i = 1; i < taken.size(); ++i) out += "; " + taken[i];
    return out;
}

std::string _sch_format_sheet_density_cm2(std::optional<double> value_m2,
                                          std::string_view missing) {
    // NaN and infinities get the same text as an absent value.
    if (!value_m2 || !std::isfinite(*value_m2)) return std::string(missing);
    // One square metre is 1e4 square centimetres, so 1e16 per m^2 is shown as 1.00e+12.
    return format_e(*value_m2 / 1e4, 2);
}

DoubleArray _sch_channel_rel_levels(const SchChannelView& channel) {
    if (channel.channel) return channel.channel->E_levels_eV;
    if (channel.region) return channel.region->E_levels_eV();
    return {};
}

std::string _sch_channel_band_label(std::string_view key, const SchChannelView& channel) {
    if (channel.channel) return channel.channel->band_label;
    return key == "electron" ? "Ec" : "Ev";
}

bool _sch_channel_is_conduction(const SchChannelView& channel) {
    return channel.channel && channel.channel->band_kind == "conduction";
}

RowTable _sch_channel_psi(const SchChannelView& channel) {
    if (channel.channel) return channel.channel->psi;
    if (channel.region) return channel.region->psi();
    return {};
}

// Densities come from channel records only. A view of the region gives none, which the formatter
// above shows as its missing text.
std::optional<double> _sch_channel_sheet_density_m2(const SchChannelView& channel) {
    return channel.channel ? channel.channel->sheet_density_m2 : std::nullopt;
}

std::optional<DoubleArray> _sch_channel_sheet_by_level_m2(const SchChannelView& channel) {
    return channel.channel ? channel.channel->sheet_density_by_level_m2 : std::nullopt;
}

}  // namespace laminode
