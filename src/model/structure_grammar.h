// The grammar of the structure table's cells, free of any widget: numbers as the table and
// the form take them, graded cells "A/B [lin|ln]", material names through the alias map, the
// two explanatory notes, and the repeat blocks "k*{" ... "}". White space is what strip() of
// common/pyformat removes, Unicode spaces included.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/materials_db.h"
#include "model/materials_location.h"
#include "model/simulation_input.h"

namespace laminode {

// ---------------------------------------------------------------------------------------
// Numbers

// A refused input: the title and text of the one warning box that reports it.
struct InputProblem {
    std::string title;
    std::string text;

    bool operator==(const InputProblem&) const = default;
};

// Ends a reading of the table or the form early with the one box that reports the refused
// input; thrown and caught inside the readers only.
struct InputRefused {
    InputProblem problem;
};
[[noreturn]] inline void refuse_input(InputProblem problem) {
    throw InputRefused{std::move(problem)};
}
[[noreturn]] inline void refuse_input(std::string title, std::string text) {
    refuse_input(InputProblem{std::move(title), std::move(text)});
}

// A number read from a table cell or a form field: the value (none for an empty text or a
// refused one) and, when the text was refused or a required one is missing, the box.
struct NumberReading {
    std::optional<double> value;
    std::optional<InputProblem> problem;
};

// The text of table cell `row` (0-based) as a number: "Missing value" ("Row <n>: <field> not
// entered.") for an empty required cell, "Bad value" ("Row <n>: <field> must be a number
// (got '<text>').") for a text that is no decimal number. `text` is taken untrimmed.
NumberReading read_cell_number(std::string_view text, int row, std::string_view field,
                               bool required);
// The text of a form field as a number; an empty text gives `default_value` when there is
// one, else "Missing value" ("<field> not entered.") when required. Refusal as for cells,
// without the row part.
NumberReading read_field_number(std::string_view text, std::string_view field, bool required,
                                std::optional<double> default_value = std::nullopt);

// ---------------------------------------------------------------------------------------
// Graded cells

// A cell value: the surface value, and for a graded cell the substrate value and the mode
// ("lin" or "ln").
struct GradedValue {
    double surface;
    std::optional<double> substrate;
    std::optional<std::string> mode;

    bool operator==(const GradedValue&) const = default;
};

// Reads "A", or "A/B" written in growth order (A substrate side, B surface side) with an
// optional mode word "lin" or "ln" in any case; a graded cell without one takes
// `default_mode`. A mode word after a plain value is ignored. ValueError: "Empty value",
// "Could not parse gradient expression '<txt>'", a number that is not one, "Gradient mode
// must be 'lin' or 'ln' (got '<mode>')", "Log gradient requires positive start and end values".
GradedValue _parse_gradient_text(std::optional<std::string_view> txt,
                                 std::string_view default_mode = "lin");

// ---------------------------------------------------------------------------------------
// Material names and notes

// Lookup key -> canonical material name, the key being a name without white space in small
// letters ("Al Ga As" -> "algaas").
using MaterialAliasMap = std::map<std::string, std::string, std::less<>>;

std::string material_lookup_key(std::string_view name);
// The alias map of a database: its stored names (a later name wins a shared key), then the
// short extra aliases whose canonical name the database knows.
MaterialAliasMap build_material_alias_map(const MaterialDB& db);
// The alias map of one database load, kept while later loads give the same database (the
// file holds the same content) and rebuilt when the file has changed, so no name resolves to
// a material the file no longer has. GUI thread only.
std::shared_ptr<const MaterialAliasMap> material_alias_map_of(
    const std::shared_ptr<const MaterialDB>& db);
// The alias map of the materials file in use; file errors of the load pass through.
std::shared_ptr<const MaterialAliasMap> _material_alias_map(
    const std::string& materials_path = std::string(MATERIALS_FILENAME));
// The canonical name of a typed name, or none when the map does not know it.
std::optional<std::string> normalise_material_name(std::optional<std::string_view> raw,
                                                   const MaterialAliasMap& alias);
// The distinct canonical names of the map, sorted by code point.
std::vector<std::string> known_material_names(const MaterialAliasMap& alias);
// The text that refuses a material name the map does not know, with the known names.
std::string unknown_material_text(std::string_view typed, const MaterialAliasMap& alias);

// The model note of generic InGaAs (mole fraction `alloy_fraction` when given); none for
// every other material.
std::optional<std::string> _material_model_note(std::string_view material,
                                                std::optional<double> alloy_fraction);
// What a substrate row means, shown as the tool tip of its cells.
const std::string& _substrate_reference_note();

// ---------------------------------------------------------------------------------------
// Repeat blocks

// The most layers that repeat blocks may expand to.
inline constexpr std::size_t MAX_EXPANDED_LAYERS = 10000;

// One table row after reading: a layer row, or a marker row ("k*{", "}") that holds only its
// material text.
struct RowMap {
    int table_row = 0;          // 0-based position in the table, for messages
    std::string material_text;  // trimmed, as typed
    std::optional<LayerInput> layer;

    bool operator==(const RowMap&) const = default;
};

// The count of an opening marker ("4*{", " 2 * { ", "004*{"), saturated above
// MAX_EXPANDED_LAYERS; none for any other text.
std::optional<std::size_t> repeat_open_count(std::string_view material_text);
bool is_repeat_close(std::string_view material_text);

// The layer rows with every block repeated in place, inner blocks first; every result row is
// an independent copy. ValueError, before anything is copied: "Repeat markers not balanced
// (missing '}')." for markers that do not pair up, "Row <n>: '<text>' is not a repeat
// opener ..." for a marker row that is neither opener nor closer, and a message naming
// MAX_EXPANDED_LAYERS when the expansion would be longer.
std::vector<RowMap> expand_repeat_rows(const std::vector<RowMap>& rows);

}  // namespace laminode
