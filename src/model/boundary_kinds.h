// The surface boundary kinds of the structure form, one row each: the boundary combo's text,
// how the value and barrier fields look and read for the kind, the conditions it builds, and
// how the model results name it. A new kind is one row of boundary_kinds(). Also the value
// field remembered per kind while the user moves between kinds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/input_ranges.h"
#include "model/simulation_input.h"

namespace laminode {

enum class BoundaryKind { SCHOTTKY, OHMIC, PINNED, SURFACE_CHARGE, CONTACT_BIAS, PHOTORESPONSE };

struct BoundaryKindInfo {
    BoundaryKind kind;
    std::string_view combo_text;  // the boundary combo's item, as documents store it
    bool offered = true;          // false: known, but never among the combo's items
    BoundaryType bc_type;         // the conditions the kind builds

    // The value field (the boundary combo's neighbour) as the form shows it for the kind.
    std::string_view value_caption;
    std::string_view value_placeholder;
    std::string_view value_tool_tip;
    bool value_enabled = false;
    // The barrier field; `barrier_text`, when set, is written into it on choosing the kind.
    std::string_view barrier_caption = "N/A:";
    std::optional<std::string_view> barrier_text;
    std::string_view barrier_tool_tip;
    bool barrier_enabled = false;

    // The fields as the input builder reads them, under the names its messages give. The
    // barrier is read, and required, when it has a name; an optional value reads as 0.
    std::string_view barrier_field;
    std::string_view value_field;
    bool value_required = false;
    // The ranges the two numbers must lie in (input_ranges.h); none: any number.
    std::optional<InputRange> barrier_range;
    std::optional<InputRange> value_range;
    // The conditions from the two numbers (the barrier absent when it is not read).
    BoundaryConditions (*build)(std::optional<double> barrier_eV, double value) = nullptr;
    // The terminal voltages come from the first and last rows of the table.
    bool terminals_from_rows = false;
    // Non-empty for a kind this build lacks: the text of its "Unavailable" box.
    std::string_view unavailable_text;

    // "Surface boundary condition" on the model results' boundary page, and the row of the
    // kind's own value there (none when `results_value` is null or the value is absent).
    std::string_view results_label;
    std::string_view results_value_label;
    std::optional<double> BoundaryFields::*results_value = nullptr;
    std::string (*results_value_text)(double) = nullptr;
};

// Every kind, in the boundary combo's order; the kinds it does not offer last.
const std::vector<BoundaryKindInfo>& boundary_kinds();
// The combo texts of the offered kinds, in order.
std::vector<std::string_view> boundary_combo_items();
// The kind of a combo text (surrounding blanks and letter case ignored), or nullptr.
const BoundaryKindInfo* find_boundary_kind(std::string_view text);
// The first kind that builds conditions of this type (the one the results name it by).
const BoundaryKindInfo& boundary_kind_of(BoundaryType type);

// The value field's text per kind, as the form keeps it while the user moves between kinds,
// and the kind the form is set up for. A fresh form remembers "0.0" for the first three kinds.
struct BoundaryMemory {
    std::map<std::string, std::string, std::less<>> values = {
        {"schottky", "0.0"}, {"ohmic", "0.0"}, {"pinned", "0.0"}};
    std::optional<std::string> current;

    bool operator==(const BoundaryMemory&) const = default;
};

// The two boundary fields' texts as the form holds them.
struct BoundaryFieldTexts {
    std::string barrier;  // eV
    std::string value;
};

// What choosing a boundary kind did.
struct BoundaryChange {
    const BoundaryKindInfo* kind = nullptr;  // the kind now set up; nullptr for an unknown text
    std::string combo_text;                  // the combo's text afterwards
    std::string unavailable_text;            // the box shown on the way; empty for none
};

// The boundary combo changed to `text`: the value text is remembered for the kind left (an
// empty one keeps what was remembered, "0.0" for a kind with nothing remembered), the value
// remembered for the new kind comes back, and the kind's barrier text is written. A kind this
// build lacks says so and falls back to "surface charge".
BoundaryChange change_boundary_kind(std::string_view text, BoundaryFieldTexts& fields,
                                    BoundaryMemory& memory);

}  // namespace laminode
