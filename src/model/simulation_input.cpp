/*
 * Converts boundary kinds to text, and for BoundaryType back again, completes the paired surface
 * fields of a boundary condition, replaces log gradings that have no usable endpoints, and carries
 * C-V settings to and from a key map. These parts share no mutable state and can be called in any
 * order. The grading check walks GRADIENT_FIELDS, a table of accessors, so one loop handles four
 * different layer quantities. The settings map is built by to_dict and read by from_dict under the
 * same keys, so a key renamed in one must be renamed in the other.
 */
#include "model/simulation_input.h"

#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"

namespace laminode {

std::string_view value_text(BoundaryType type) {
    switch (type) {
        case BoundaryType::SCHOTTKY:
            return "schottky";
        case BoundaryType::OHMIC:
            return "ohmic";
        case BoundaryType::PINNED:
            return "pinned";
        case BoundaryType::S_CHARGE:
            return "surface charge";
        case BoundaryType::PHOTO:
            return "photo";
    }
    // Reached only when the value is none of the listed enumerators, for example after a cast from
    // an integer; the result is then an empty view.
    return {};
}

// Searches by calling value_text on each listed member, so the spellings live in one place. A new
// enumerator must also join this list, or its own text would be refused. The comparison is exact:
// "ohmic" is found, "Ohmic" throws.
BoundaryType boundary_type_from_text(std::string_view text) {
    for (BoundaryType t : {BoundaryType::SCHOTTKY, BoundaryType::OHMIC, BoundaryType::PINNED,
                           BoundaryType::S_CHARGE, BoundaryType::PHOTO})
        if (value_text(t) == text) return t;
    throw ValueError(repr_string(text) + " is not a valid BoundaryType");
}

std::string_view value_text(TransportBCType type) {
    switch (type) {
        case TransportBCType::REFLECTING:
            return "reflecting";
        case TransportBCType::SURFACE_RECOMB:
            return "surface_recomb";
        case TransportBCType::OHMIC:
            return "ohmic";
    }
    return {};
}

// With only surface_pinning_eV = 0.3 given, surface_value becomes 0.3 too. When both are given
// they stay as they are, even if they differ, and when neither is given both stay absent.
BoundaryConditions::BoundaryConditions(BoundaryType bc_type, BoundaryFields fields)
    : BoundaryFields(std::move(fields)), bc_type(bc_type) {
    if (!surface_value && surface_pinning_eV) {
        surface_value = surface_pinning_eV;
    } else if (surface_value && !surface_pinning_eV) {
        surface_pinning_eV = surface_value;
    }
}

// The `end` accessors spell out their return type because a lambda would otherwise return a copy;
// the reference points into the layer and is valid only while that layer lives. The `value`
// accessors return by value, since the doping fields are plain doubles that must be wrapped first.
const GradientField GRADIENT_FIELDS[4] = {
    {"composition", [](const LayerInput& l) { return l.alloy_fraction; },
     [](const LayerInput& l) -> const std::optional<double>& { return l.alloy_fraction_end; },
     &LayerInput::alloy_grad_mode},
    {"acceptor doping", [](const LayerInput& l) { return std::optional<double>(l.Na_cm3); },
     [](const LayerInput& l) -> const std::optional<double>& { return l.Na_cm3_end; },
     &LayerInput::Na_grad_mode},
    {"donor doping", [](const LayerInput& l) { return std::optional<double>(l.Nd_cm3); },
     [](const LayerInput& l) -> const std::optional<double>& { return l.Nd_cm3_end; },
     &LayerInput::Nd_grad_mode},
    {"lifetime multiplier", [](const LayerInput& l) { return l.tau_mult; },
     [](const LayerInput& l) -> const std::optional<double>& { return l.tau_mult_end; },
     &LayerInput::tau_grad_mode},
};

// A donor grading from 0 to 1e18 in mode "ln" becomes "lin" with a warning, because the logarithm
// of 0 does not exist. The endpoint values themselves are not altered.
std::vector<std::string> sanitize_gradient_modes(std::vector<LayerInput>& layers) {
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        LayerInput& layer = layers[i];
        for (const GradientField& field : GRADIENT_FIELDS) {
            std::optional<std::string>& mode = layer.*field.mode;
            // The mode is trimmed and lowercased for the test only, so " LN " counts as "ln" but
            // stays stored as typed when the endpoints are good.
            if (!mode || lower(strip(*mode)) != "ln") continue;
            const std::optional<double>& end = field.end(layer);
            // Without an end value the quantity is uniform and the mode has no effect, so "ln" is
            // left in place.
            if (!end) continue;
            const std::optional<double> start = field.value(layer);
            // NaN fails both comparisons, so a NaN endpoint counts as non-positive.
            const bool start_ok = start && *start > 0.0;
            // An absent start value counts as non-positive above, while the end value is known to
            // be present here.
            const bool end_ok = *end > 0.0;
            if (start_ok && end_ok) continue;
            mode = "lin";
            warnings.push_back("Layer " + std::to_string(i + 1) + " (" +
                               (layer.material.empty() ? std::string("?") : layer.material) +
                               "): the " + std::string(field.label) +
                               " log gradient has a non-positive endpoint (log grading needs "
                               "both endpoints > 0); using a linear gradient.");
        }
    }
    return warnings;
}

ValueMap CVSettings::to_dict() const {
    return ValueMap{
        {"v_start", v_start},
        {"v_stop", v_stop},
        {"v_step", v_step},
        {"cv_only", cv_only},
        {"x_ref_mode", x_ref_mode},
        {"x_ref_nm", x_ref_nm},
        {"store_profiles_every", store_profiles_every},
        {"accumulation_guard", accumulation_guard},
        {"ns_jump_factor", ns_jump_factor},
        {"contact_type", contact_type},
        {"contact_thickness_nm", contact_thickness_nm},
        {"contact_doping_cm3", contact_doping_cm3},
        {"schottky_barrier_height_eV", schottky_barrier_height_eV},
        {"flatband_auto_barrier", flatband_auto_barrier},
        {"schottky_side", schottky_side},
        {"cap_method", cap_method},
        {"cv_high_frequency", true},
        {"max_consecutive_failures", max_consecutive_failures},
        {"max_sweep_seconds", max_sweep_seconds},
        {"mos_curve_kind", mos_curve_kind},
    };
}

// Each helper converts a value only when its key is present and otherwise takes the field from
// `d`, a default-constructed record, so defaults are stated only in the struct. Keys not asked for
// are ignored.
CVSettings CVSettings::from_dict(const ValueMap& map) {
    const CVSettings d;
    auto real = [&](std::string_view key, double fallback) {
        const Value* v = map.find(key);
        return v ? to_real(*v) : fallback;
    };
    auto integer = [&](std::string_view key, std::int64_t fallback) {
        const Value* v = map.find(key);
        return v ? to_integer(*v) : fallback;
    };
    // Uses the value's truthiness instead of a conversion.
    auto boolean = [&](std::string_view key, bool fallback) {
        const Value* v = map.find(key);
        return v ? v->truthy() : fallback;
    };
    auto text = [&](std::string_view key, const std::string& fallback) {
        const Value* v = map.find(key);
        return v ? to_text(*v) : fallback;
    };
    // Keys are read in field order, so the first bad value is the one reported.
    CVSettings s;
    s.v_start = real("v_start", d.v_start);
    s.v_stop = real("v_stop", d.v_stop);
    s.v_step = real("v_step", d.v_step);
    s.cv_only = boolean("cv_only", d.cv_only);
    s.x_ref_mode = text("x_ref_mode", d.x_ref_mode);
    s.x_ref_nm = map.get("x_ref_nm");
    s.store_profiles_every = integer("store_profiles_every", d.store_profiles_every);
    s.accumulation_guard = boolean("accumulation_guard", d.accumulation_guard);
    s.ns_jump_factor = real("ns_jump_factor", d.ns_jump_factor);
    s.contact_type = text("contact_type", d.contact_type);
    // Two spellings are accepted for this contact type but one is stored, so a map read with
    // "ohmic_ohmic" is written back as "ideal_ohmic_ohmic".
    if (s.contact_type == "ohmic_ohmic") s.contact_type = "ideal_ohmic_ohmic";
    s.contact_thickness_nm = real("contact_thickness_nm", d.contact_thickness_nm);
    s.contact_doping_cm3 = real("contact_doping_cm3", d.contact_doping_cm3);
    s.schottky_barrier_height_eV = real("schottky_barrier_height_eV", d.schottky_barrier_height_eV);
    s.flatband_auto_barrier = boolean("flatband_auto_barrier", d.flatband_auto_barrier);
    s.schottky_side = text("schottky_side", d.schottky_side);
    s.cap_method = text("cap_method", d.cap_method);
    // The map's own entry is not consulted: one that holds false still gives true.
    s.cv_high_frequency = true;
    s.max_consecutive_failures = integer("max_consecutive_failures", d.max_consecutive_failures);
    s.max_sweep_seconds = real("max_sweep_seconds", d.max_sweep_seconds);
    s.mos_curve_kind = text("mos_curve_kind", d.mos_curve_kind);
    return s;
}

}  // namespace laminode
