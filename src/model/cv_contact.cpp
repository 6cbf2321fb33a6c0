/*
 * Looks up rows of CV_CONTACTS and MOS_CURVES by enum value or by stored key. The text lookups
 * trim and lower-case first, so " HF_MOS_MIS " gives MosMis, and an unknown text gives nullopt,
 * leaving the fallback to the caller.
 */
#include "model/cv_contact.h"

#include <string>

#include "common/pyformat.h"

namespace laminode {

const CVContactRow& cv_contact_row(CVContact contact) {
    for (const CVContactRow& row : CV_CONTACTS)
        if (row.contact == contact) return row;
    return CV_CONTACTS[0];
}

std::optional<CVContact> cv_contact_from_text(std::string_view text) {
    const std::string key = lower(strip(text));
    if (key.empty()) return CVContact::SchottkyOhmic;
    // An accepted second spelling: the row's key is "ideal_ohmic_ohmic", so the loop below would
    // not match it.
    if (key == "ohmic_ohmic") return CVContact::IdealOhmicOhmic;
    for (const CVContactRow& row : CV_CONTACTS)
        if (row.key == key) return row.contact;
    return std::nullopt;
}

const MosCurveRow& mos_curve_row(MosCurve curve) {
    for (const MosCurveRow& row : MOS_CURVES)
        if (row.curve == curve) return row;
    return MOS_CURVES[0];
}

std::optional<MosCurve> mos_curve_from_text(std::string_view text) {
    const std::string key = lower(strip(text));
    if (key.empty()) return MOS_CURVES[0].curve;
    for (const MosCurveRow& row : MOS_CURVES)
        if (row.key == key) return row.curve;
    return std::nullopt;
}

}  // namespace laminode
