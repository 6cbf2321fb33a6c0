// The entries of the C-V settings dialog without the window: the texts its fields open with
// for a defaults map in the CVSettings key layout, which fields are enabled for a contact
// type, and the settings map read back from the texts, refusing the first bad entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value_map.h"
#include "model/cv_contact.h"

namespace laminode {

// The title of the dialog's box about a bad entry.
inline constexpr std::string_view INVALID_CV_SETTING_TITLE = "Invalid C-V setting";

// What the dialog's fields hold, as the user sees them.
struct CVSettingsEntries {
    std::string v_start;  // V
    std::string v_stop;   // V
    std::string v_step;   // V, a magnitude; the sign comes from the start and stop order
    std::string contact_type = "schottky_ohmic";    // key of one of CV_CONTACTS
    std::string mos_curve_kind = "high_frequency";  // key of one of MOS_CURVES
    bool flatband_auto_barrier = false;
    std::string schottky_barrier_height_eV;
    std::string max_consecutive_failures;
    std::string max_sweep_seconds;  // s

    bool operator==(const CVSettingsEntries&) const = default;
};

// The texts a dialog opens with: each key's value in its shortest form ("0.0", "3"), the
// step as its magnitude, the dialog's own values (0.0, -2.0, 0.02, 0.8, 3, 180.0) for
// missing keys, and the first contact type or curve kind for a key that names none.
CVSettingsEntries cv_settings_entries(const ValueMap& defaults);

// Which of the contact-dependent controls can be edited.
struct CVSettingsEnabled {
    bool schottky_barrier;
    bool flatband_auto;
    bool mos_curve;

    bool operator==(const CVSettingsEnabled&) const = default;
};
// The flat-band check box only for a Schottky-ohmic sweep; the barrier for that sweep unless
// the flat-band barrier is estimated instead, and for a MOS/MIS sweep, where it places the
// gate; the curve kind only for a MOS/MIS sweep.
CVSettingsEnabled cv_settings_enabled(std::string_view contact_type, bool flatband_auto_ticked);

// What the dialog says about the minority carriers of a sweep of this contact type and, for
// MOS/MIS, this curve kind (keys; the first kind for an unknown one).
std::string_view cv_settings_about(std::string_view contact_type, std::string_view mos_curve_kind);

// One number field: float() of the trimmed text; `default_value` for an empty one, or
// ValueError "<field> not entered.". Every other text that is no finite number (a word,
// "nan", "inf", an exponent past the range of a double) is refused with
// "<field> must be a number (got '<trimmed text>').".
double _float_from_text(std::string_view text, std::string_view field,
                        std::optional<double> default_value = std::nullopt);

// A copy of `work` with the eleven keys the dialog edits set from the entries, read in field
// order; ValueError with the message of the first bad entry. The step is positive when
// stop >= start and negative otherwise, and no smaller than CV_MIN_STEP_V; negative guards
// become 0, and a failure count past the sweep's integer range "must be a whole number".
ValueMap cv_settings_from_entries(const ValueMap& work, const CVSettingsEntries& entries);

}  // namespace laminode
