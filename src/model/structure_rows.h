// Reading the structure table's rows, free of any widget: the substrate row (a rear
// reservoir, an open rear or a blank marker), the layer rows with their material, thickness,
// composition, doping, dopant depth, mobility and contact voltage, and the repeat expansion.
// Columns: 0 material, 1 thickness (nm), 2 composition (%), 3 p doping (cm^-3), 4 n doping
// (cm^-3), 5 dopant depth (eV), 6 mobility (cm^2/Vs), 7 contact voltage (V).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/materials_db.h"
#include "model/materials_location.h"
#include "model/simulation_input.h"
#include "model/structure_grammar.h"

namespace laminode {

// The table's columns, material to contact voltage.
inline constexpr std::size_t STRUCTURE_TABLE_COLUMNS = 8;

// The table's cell texts row by row, untrimmed, "" for a cell that holds no item. A row may
// be shorter than the table is wide.
using TableCells = std::vector<std::vector<std::string>>;

// A change that reading makes to the table: a canonical name written into a material cell,
// or a note set as a cell's tool tip.
struct CellEdit {
    enum class Kind { TEXT, TOOL_TIP };
    int row = 0;
    int col = 0;
    Kind kind = Kind::TEXT;
    std::string value;

    bool operator==(const CellEdit&) const = default;
};

// What a reading needs besides the cells.
struct TableReadOptions {
    std::string materials_path{MATERIALS_FILENAME};
    bool material_default_doping = true;  // empty doping cells take the material's default
};

// The trimmed cell text of (`row`, `col`); "" outside the cells.
std::string_view table_cell_text(const TableCells& cells, int row, int col);

// A material cell that marks a substrate row: "substrate" alone, or "substrate" and a colon
// at the start, in any case, surrounding white space ignored.
bool is_substrate_row_text(std::string_view material_text);

// The blank "substrate" marker, which the reading skips.
struct SubstrateIgnored {
    bool operator==(const SubstrateIgnored&) const = default;
};
using SubstrateOutcome = std::variant<SubstrateIgnored, SubstrateInput, InputProblem>;

// One substrate row: `material_text` is its trimmed material cell. A named reservoir
// ("substrate: GaAs") reads columns 2, 3, 4, 5 and 7; an open rear ("substrate: open",
// "floating", "none") reads nothing more.
// The materials file is loaded only for a named reservoir; its errors pass through.
SubstrateOutcome _parse_substrate_row(
    const TableCells& cells, int row, std::string_view material_text,
    const std::string& materials_path = std::string(MATERIALS_FILENAME));

// The table side of a simulation input: the expanded layer rows (surface first), the rear
// reservoir and the material notes.
struct TableRows {
    std::vector<RowMap> rows;
    std::optional<SubstrateInput> substrate;
    std::vector<std::string> material_notes;  // at most one per material, first row's
};

// A reading of the table: the edits made to it, in order (they stand also when a later row
// is refused), and either the rows or the one problem that ended the reading.
struct TableReading {
    std::vector<CellEdit> edits;
    std::optional<TableRows> rows;
    std::optional<InputProblem> problem;
};

// Reads the table top to bottom; the first refused cell ends the reading. The materials file
// is loaded once per reading, and its errors pass through.
TableReading read_table_rows(const TableCells& cells, const TableReadOptions& options = {});

}  // namespace laminode
