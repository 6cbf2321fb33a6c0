/*
 * Turns a stored C-V settings map into the texts of the dialog's fields and turns edited texts
 * back into a map. Opening is lenient: a missing or unmatched value gets a stand-by text, and a
 * step that is no number is shown unchanged. Reading back is strict: the number fields go through
 * _float_from_text, and the first bad one throws a ValueError naming its field. In between, the
 * contact type key decides which controls are enabled and which explanation is shown.
 */
#include "model/cv_settings_entries.h"

#include <cmath>
#include <cstdint>

#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/simulation_input.h"

namespace laminode {
namespace {

// The stored value's text, or the dialog's own when the key is missing or none.
std::string text_or(const ValueMap& defaults, std::string_view key, std::string fallback) {
    // A key stored as none counts as missing, so the field opens with the fallback and not with a
    // text for none.
    const Value* v = defaults.find(key);
    return v && !v->is_none() ? to_text(*v) : fallback;
}

// A count from this up does not fit the integer the sweep counts in.
constexpr double kCountLimit = 9223372036854775808.0;

ValueError not_a_number(std::string_view field, std::string_view text) {
    return ValueError(std::string(field) + " must be a number (got '" + std::string(strip(text)) +
                      "').");
}

}  // namespace

CVSettingsEntries cv_settings_entries(const ValueMap& defaults) {
    CVSettingsEntries e;
    e.v_start = text_or(defaults, "v_start", "0.0");
    e.v_stop = text_or(defaults, "v_stop", "-2.0");
    e.v_step = "0.02";
    if (const Value* step = defaults.find("v_step"); step && !step->is_none()) {
        // The field offers a magnitude; a stored text that is no number is shown as it is,
        // so that Run names it.
        try {
            // The sign is dropped here and put back by cv_settings_from_entries: a stored -0.02
            // opens as "0.02".
            e.v_step = repr_double(std::fabs(to_real(*step)));
        } catch (const Error&) {
            e.v_step = to_text(*step);
        }
    }
    const std::string contact = text_or(defaults, "contact_type", "");
    // The first row's key is set beforehand and replaced only on an exact match, so an empty or
    // unknown key leaves a valid choice. The curve kind below works the same way.
    e.contact_type = std::string(CV_CONTACTS[0].key);
    for (const CVContactRow& row : CV_CONTACTS)
        if (row.key == contact) e.contact_type = std::string(row.key);
    const std::string curve = text_or(defaults, "mos_curve_kind", "");
    e.mos_curve_kind = std::string(MOS_CURVES[0].key);
    for (const MosCurveRow& row : MOS_CURVES)
        if (row.key == curve) e.mos_curve_kind = std::string(row.key);
    const Value* flatband = defaults.find("flatband_auto_barrier");
    e.flatband_auto_barrier = flatband && flatband->truthy();
    e.schottky_barrier_height_eV = text_or(defaults, "schottky_barrier_height_eV", "0.8");
    e.max_consecutive_failures = text_or(defaults, "max_consecutive_failures", "3");
    e.max_sweep_seconds = text_or(defaults, "max_sweep_seconds", "180.0");
    return e;
}

CVSettingsEnabled cv_settings_enabled(std::string_view contact_type, bool flatband_auto_ticked) {
    const bool schottky = contact_type == cv_contact_row(CVContact::SchottkyOhmic).key;
    const bool mos = contact_type == cv_contact_row(CVContact::MosMis).key;
    // For "hf_mos_mis" the barrier stays editable whatever the tick; for "ideal_ohmic_ohmic" all
    // three controls are off.
    return {.schottky_barrier = (schottky && !flatband_auto_ticked) || mos,
            .flatband_auto = schottky,
            .mos_curve = mos};
}

std::string_view cv_settings_about(std::string_view contact_type, std::string_view mos_curve_kind) {
    if (contact_type != cv_contact_row(CVContact::MosMis).key) return FROZEN_MINORITY_ABOUT;
    // The curve kind matters only past the MOS/MIS test above; an unknown key falls back to the
    // first row's text.
    return mos_curve_row(mos_curve_from_text(mos_curve_kind).value_or(MOS_CURVES[0].curve)).about;
}

double _float_from_text(std::string_view text, std::string_view field,
                        std::optional<double> default_value) {
    const std::string_view trimmed = strip(text);
    if (trimmed.empty()) {
        // The default stands in for a blank text only; a word or "nan" is refused even when a
        // default is given.
        if (default_value) return *default_value;
        throw ValueError(std::string(field) + " not entered.");
    }
    double value = 0.0;
    try {
        value = parse_float(trimmed);
    } catch (const ValueError&) {
        // Replaces the parser's own message with one that names the dialog field.
        throw not_a_number(field, trimmed);
    }
    // A NaN or infinite bound or step would reach the bias list as no usable number.
    if (!std::isfinite(value)) throw not_a_number(field, trimmed);
    return value;
}

ValueMap cv_settings_from_entries(const ValueMap& work, const CVSettingsEntries& entries) {
    // Working on a copy keeps the keys the dialog does not edit, and a throw part-way leaves the
    // caller's map unchanged.
    ValueMap out = work;
    const double v_start = _float_from_text(entries.v_start, "V start");
    const double v_stop = _float_from_text(entries.v_stop, "V stop");
    const double magnitude = std::fabs(_float_from_text(entries.v_step, "V step"));
    // Zero is tested before the minimum so that it gets its own message.
    if (magnitude == 0.0) throw ValueError("V step must be non-zero.");
    if (magnitude < CV_MIN_STEP_V) {
        throw ValueError("V step must be at least " + format_g(CV_MIN_STEP_V) +
                         " V; a smaller step is below what the solver resolves.");
    }
    out.set("v_start", v_start);
    out.set("v_stop", v_stop);
    // The typed sign plays no part: start 0.0, stop -2.0 and step "0.02" store -0.02, so the step
    // points from start to stop. Equal bounds give a positive step.
    out.set("v_step", v_stop >= v_start ? magnitude : -magnitude);
    out.set("cv_high_frequency", true);
    out.set("contact_type", entries.contact_type);
    out.set("mos_curve_kind", entries.mos_curve_kind);
    out.set("schottky_side", "top");
    // Read for every contact type, so a bad text here is refused even when cv_settings_enabled has
    // the field switched off.
    out.set("schottky_barrier_height_eV",
            _float_from_text(entries.schottky_barrier_height_eV, "Schottky barrier Phi_Bn", 0.8));
    out.set("flatband_auto_barrier", entries.flatband_auto_barrier);
    constexpr std::string_view failures_field = "Stop after failed points";
    const double failures = _float_from_text(entries.max_consecutive_failures, failures_field, 3.0);
    // Must come before the cast below, since converting a double beyond the int64 range is
    // undefined. "9223372036854775807" is refused too, because as a double it rounds up to the
    // limit.
    if (failures >= kCountLimit) {
        throw ValueError(std::string(failures_field) + " must be a whole number (got '" +
                         std::string(strip(entries.max_consecutive_failures)) + "').");
    }
    // Fractions are cut, not rounded: "2.9" stores 2, and "-1" stores 0.
    out.set("max_consecutive_failures",
            failures < 0.0 ? std::int64_t{0} : static_cast<std::int64_t>(std::trunc(failures)));
    const double seconds = _float_from_text(entries.max_sweep_seconds, "Max sweep time", 180.0);
    out.set("max_sweep_seconds", seconds < 0.0 ? 0.0 : seconds);
    return out;
}

}  // namespace laminode
