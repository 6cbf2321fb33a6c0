/*
 * Describes the boundary kinds in one table whose rows hold the captions, hints, ranges, the
 * function that builds the boundary conditions and the way the result is labelled. The list of
 * choices, the lookups by text and by type and the change of kind in a form all read this table,
 * so they agree on what exists. A change of kind also works on two objects of the caller: the
 * field texts, and a memory that keeps one value text per kind. Row order matters, because lookups
 * take the first match.
 */
#include "model/boundary_kinds.h"

#include "common/pyformat.h"

namespace laminode {
namespace {

// This and e3 fix the number of digits, so that a row can store them as a formatter with one
// argument: 0.7 gives "0.7" here, and 1.234e12 gives "1.234e+12" from e3.
std::string g4(double v) { return format_g(v, 4); }
std::string e3(double v) { return format_e(v, 3); }

// The four builders share one signature so that a row can hold any of them. This one alone uses
// the barrier, and passes an absent one on as absent; the others leave that parameter unnamed.
BoundaryConditions schottky(std::optional<double> barrier_eV, double bias_V) {
    return BoundaryConditions(BoundaryType::SCHOTTKY,
                              {.barrier_height_eV = barrier_eV, .contact_voltage_V = bias_V});
}
BoundaryConditions ohmic(std::optional<double>, double value_V) {
    return BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = value_V});
}
BoundaryConditions pinned(std::optional<double>, double pinning_eV) {
    return BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = pinning_eV});
}
BoundaryConditions surface_charge(std::optional<double>, double ns_cm2) {
    return BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = ns_cm2});
}

// Must be the text of an available row and must not begin with the text of an unavailable one, or
// change_boundary_kind would call itself without end.
constexpr std::string_view kFallbackKind = "surface charge";

}  // namespace

const std::vector<BoundaryKindInfo>& boundary_kinds() {
    using K = BoundaryKind;
    // Built on the first call and kept until the program ends, so pointers and references to rows
    // that the lookups return stay valid. Members that a row does not name take their defaults.
    static const std::vector<BoundaryKindInfo> kinds = {
        {.kind = K::SCHOTTKY,
         .combo_text = "schottky",
         .bc_type = BoundaryType::SCHOTTKY,
         .value_caption = "Contact bias, top − rear (V):",
         .value_placeholder = "e.g. 0.0",
         .value_tool_tip = "Electrical top-contact voltage relative to the\n"
                           "rear/substrate contact.\n"
                           "Positive bias lowers the semiconductor bands at the Schottky\n"
                           "interface (forward/flat-band direction for n-type); negative\n"
                           "bias increases depletion.",
         .value_enabled = true,
         .barrier_caption = "Schottky barrier height (eV):",
         .barrier_text = "0.7",
         .barrier_tool_tip = "Electron barrier Phi_Bn = Ec - metal Fermi level\n"
                             "at the Schottky contact, in eV.",
         .barrier_enabled = true,
         .barrier_field = "Schottky barrier Phi_Bn (eV)",
         .value_field = "Schottky bias Vtop-Vrear (V)",
         .barrier_range = ENERGY_RANGE_EV,
         .value_range = VOLTAGE_RANGE_V,
         .build = schottky,
         .results_label = "Schottky contact",
         .results_value_label = "Schottky barrier height (eV)",
         .results_value = &BoundaryFields::barrier_height_eV,
         .results_value_text = g4},
        {.kind = K::OHMIC,
         .combo_text = "ohmic",
         .bc_type = BoundaryType::OHMIC,
         .value_caption = "N/A:",
         .value_placeholder = "ignored",
         .value_tool_tip = "Ohmic sets boundary by charge neutrality; this value is ignored.",
         .barrier_tool_tip = "Not used for ohmic-boundary calculations.",
         .value_field = "Ohmic contact value",
         .value_range = VOLTAGE_RANGE_V,
         .build = ohmic,
         .results_label = "Ohmic contact"},
        {.kind = K::PINNED,
         .combo_text = "pinned",
         .bc_type = BoundaryType::PINNED,
         .value_caption = "Surface pinning (eV):",
         .value_placeholder = "e.g. 0.0",
         .value_tool_tip = "Surface pinning relative to the intrinsic level:\n"
                           "(Ef - Ei) at the surface, in eV.\n"
                           "Positive values drive the surface Fermi level toward the\n"
                           "conduction band (more downward band bending); negative\n"
                           "values toward the valence band.",
         .value_enabled = true,
         .barrier_tool_tip = "Not used for pinned-boundary calculations.",
         .value_field = "Surface pinning value (eV)",
         .value_required = true,
         .value_range = ENERGY_RANGE_EV,
         .build = pinned,
         .results_label = "Pinned surface",
         .results_value_label = "Surface Fermi level below mid-gap (eV)",
         .results_value = &BoundaryFields::surface_value,
         .results_value_text = g4},
        // A placeholder of its own, so that the field does not keep the "ignored" of the kind
        // shown before.
        {.kind = K::SURFACE_CHARGE,
         .combo_text = kFallbackKind,
         .bc_type = BoundaryType::S_CHARGE,
         .value_caption = "Surface electron sheet density (cm⁻²):",
         .value_placeholder = "e.g. 1e12",
         .value_tool_tip =
             "Fixed surface sheet charge entered as an electron sheet density in cm^-2.\n"
             "Positive values add negative surface charge.",
         .value_enabled = true,
         .barrier_tool_tip = "Not used for fixed-surface-charge calculations.",
         .value_field = "Surface electron sheet density (cm^-2)",
         .value_required = true,
         .value_range = SHEET_DENSITY_RANGE_CM2,
         .build = surface_charge,
         .results_label = "Fixed surface charge",
         .results_value_label = "Surface electron sheet density (cm⁻²)",
         .results_value = &BoundaryFields::surface_ns_cm2,
         .results_value_text = e3},
        {.kind = K::CONTACT_BIAS,
         .combo_text = "contact bias",
         .bc_type = BoundaryType::OHMIC,
         .value_caption = "N/A:",
         .value_placeholder = "ignored",
         .value_tool_tip = "In contact-bias mode, terminal voltages are read from the\n"
                           "first and last physical layers or from the substrate row.\n"
                           "This box is ignored.",
         .barrier_tool_tip = "Not used for contact-bias calculations.",
         .value_field = "Contact-bias front-panel value",
         .value_range = VOLTAGE_RANGE_V,
         .build = ohmic,
         .terminals_from_rows = true,
         .results_label = "Ohmic contact"},
        {.kind = K::PHOTORESPONSE,
         .combo_text = "photoresponse",
         .offered = false,
         .bc_type = BoundaryType::PHOTO,
         .unavailable_text = "Photoresponse mode is not included in this build.",
         .results_label = "Photoemission (illuminated)"},
    };
    return kinds;
}

std::vector<std::string_view> boundary_combo_items() {
    std::vector<std::string_view> items;
    // Hidden rows such as "photoresponse" are left out here, but find_boundary_kind still finds
    // them.
    for (const BoundaryKindInfo& k : boundary_kinds())
        if (k.offered) items.push_back(k.combo_text);
    return items;
}

const BoundaryKindInfo* find_boundary_kind(std::string_view text) {
    // " Ohmic " becomes "ohmic" and matches. The texts in the table must be in lower case
    // themselves, or they could not be found.
    const std::string key = lower(strip(text));
    for (const BoundaryKindInfo& k : boundary_kinds())
        if (key == k.combo_text) return &k;
    // Unknown text is not an error here, so the caller must test for null.
    return nullptr;
}

// Two rows have the type OHMIC, and the "ohmic" row wins because it stands before "contact bias".
// Swapping them would change the labels that an ohmic result gets.
const BoundaryKindInfo& boundary_kind_of(BoundaryType type) {
    for (const BoundaryKindInfo& k : boundary_kinds())
        if (k.bc_type == type) return k;
    // Every type has a row; the table's test holds it so.
    return boundary_kinds().front();
}

// Saves the value text under the kind being left, restores the one remembered for the new kind and
// then looks up its row, updating fields and memory in place. With "0.3" typed under "pinned", a
// switch to "ohmic" files it under "pinned", and switching back brings it into the field again.
BoundaryChange change_boundary_kind(std::string_view text, BoundaryFieldTexts& fields,
                                    BoundaryMemory& memory) {
    const std::string key = lower(strip(text));
    // On the first call no kind is current, so the text in the field has no key to be saved under.
    if (memory.current) {
        // An empty field does not erase what was typed earlier for this kind; "0.0" is stored only
        // when nothing was remembered.
        if (!fields.value.empty()) {
            memory.values[*memory.current] = fields.value;
        } else {
            // try_emplace leaves a remembered text as it is.
            memory.values.try_emplace(*memory.current, "0.0");
        }
    }
    // Must follow the save above, which needs the key of the old kind. The new key is stored even
    // when it names no row.
    memory.current = key;
    // A kind without a remembered text leaves the field as it is, so the text of the previous kind
    // carries over on a first visit.
    if (const auto remembered = memory.values.find(key); remembered != memory.values.end())
        fields.value = remembered->second;

    for (const BoundaryKindInfo& k : boundary_kinds()) {
        // A kind this build lacks, also under a longer name of it.
        if (!k.unavailable_text.empty() && key.starts_with(k.combo_text)) {
            // memory.current already holds the unavailable key, so the nested call files the
            // field's text under that key and then moves on to the fallback. The result carries
            // the fallback's row and text together with the reason. It goes one level deep, as
            // "surface charge" does not begin with "photoresponse".
            BoundaryChange change = change_boundary_kind(kFallbackKind, fields, memory);
            change.unavailable_text = k.unavailable_text;
            return change;
        }
    }
    const BoundaryKindInfo* kind = find_boundary_kind(key);
    // The barrier is not remembered as the value is: choosing "schottky" again puts "0.7" back
    // over what was typed. Kinds without a barrier text leave the field alone.
    if (kind && kind->barrier_text) fields.barrier = *kind->barrier_text;
    // kind is null for a text that matches no row, and combo_text repeats the text as passed,
    // neither trimmed nor lowered.
    return {.kind = kind, .combo_text = std::string(text)};
}

}  // namespace laminode
