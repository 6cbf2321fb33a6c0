// The terminal models of a C-V sweep and the curve kinds of a MOS/MIS sweep, one row each:
// the key that settings and documents store, and the texts the dialog and the results show.
// Keys are read once where they enter (settings, documents, the dialog) and the rest of the
// program works on the enums.
#pragma once

#include <optional>
#include <string_view>

namespace laminode {

enum class CVContact {
    SchottkyOhmic,    // Schottky top contact, ohmic rear
    IdealOhmicOhmic,  // ohmic contacts on both ends, a junction between them
    MosMis,           // a gate metal on the top insulator, ohmic rear
};

struct CVContactRow {
    CVContact contact;
    std::string_view key;    // stored as the settings' contact_type
    std::string_view text;   // the dialog's item
    std::string_view label;  // the results' "Contact configuration", before any curve kind
};

// In the order the dialog lists them; the first is the fallback for an unknown key there.
inline constexpr CVContactRow CV_CONTACTS[] = {
    {CVContact::SchottkyOhmic, "schottky_ohmic", "Schottky–Ohmic", "Schottky / Ohmic"},
    {CVContact::IdealOhmicOhmic, "ideal_ohmic_ohmic", "Ideal Ohmic–Ohmic", "Ohmic / Ohmic (ideal)"},
    {CVContact::MosMis, "hf_mos_mis", "MOS / MIS", "MOS / MIS"},
};

const CVContactRow& cv_contact_row(CVContact contact);
// The contact a settings text names, trimmed and lower-cased: an empty text is the Schottky
// model and "ohmic_ohmic" the ideal ohmic one; none for any other text.
std::optional<CVContact> cv_contact_from_text(std::string_view text);

// How a MOS/MIS sweep treats the minority carriers.
enum class MosCurve {
    // DC state in full equilibrium (the inversion layer forms); the capacitance is the
    // response to a small bias step with the minority carriers held at their DC profile.
    HighFrequency,
    // dQ/dV of the equilibrium DC gate charge: the inversion charge follows the sweep.
    QuasiStatic,
    // Minority carriers frozen out of the DC state and the capacitance: no inversion layer.
    DeepDepletion,
};

struct MosCurveRow {
    MosCurve curve;
    std::string_view key;       // stored as the settings' mos_curve_kind
    std::string_view text;      // the dialog's item
    std::string_view label;     // in the results' contact configuration
    std::string_view minority;  // the results' "Minority carriers: ..." line
    std::string_view about;     // the dialog's explanation of the kind
};

// In the order the dialog lists them; the first is the default.
inline constexpr MosCurveRow MOS_CURVES[] = {
    {MosCurve::HighFrequency, "high_frequency", "High frequency", "high frequency",
     "Minority carriers: in equilibrium at each bias (the inversion layer forms), held at "
     "that profile for the small-signal step",
     "High-frequency C-V: at each bias the minority carriers reach equilibrium, so the "
     "inversion layer forms; they are too slow to follow the small signal, so past threshold "
     "the capacitance settles on its minimum."},
    {MosCurve::QuasiStatic, "quasi_static", "Quasi-static (low frequency)", "quasi-static",
     "Minority carriers: in equilibrium at each bias, following the sweep (the inversion "
     "charge adds to the capacitance)",
     "Quasi-static C-V: the minority carriers follow the slow sweep, so the inversion layer "
     "forms and the capacitance rises back towards the insulator's in inversion."},
    {MosCurve::DeepDepletion, "deep_depletion", "Deep depletion", "deep depletion",
     "Minority carriers: frozen for C-V (deep depletion: no inversion layer forms)",
     "Deep depletion: minority carriers are too slow to form an inversion layer or follow the "
     "signal, so they are frozen out of the DC state and the capacitance, which keeps falling "
     "past threshold."},
};

const MosCurveRow& mos_curve_row(MosCurve curve);
// The curve kind a settings text names, trimmed and lower-cased, an empty text being the
// default; none for any other text.
std::optional<MosCurve> mos_curve_from_text(std::string_view text);

// What the dialog says about a Schottky or ohmic sweep, whose minority carriers are frozen.
inline constexpr std::string_view FROZEN_MINORITY_ABOUT =
    "High-frequency C-V: minority carriers are too slow to form an inversion layer or follow a "
    "high-frequency signal, so they are frozen out, not contributing to the DC state or the "
    "capacitance.";

}  // namespace laminode
