/*
 * Turns the raw table cells into layer rows, an optional substrate record and a list of edits for
 * the table. read_table_rows walks the rows top down and sorts each by its first cell: blank rows
 * are skipped, substrate rows parsed apart, repeat markers kept as text, and the rest resolved
 * through the alias map and read as layers. Repeat blocks are expanded only after the last row.
 * Layer reading throws InputRefused, while the substrate parser returns its problem as a value;
 * both end up as the one problem of the reading. Edits are only recorded, so the cells stay
 * unchanged.
 */
#include "model/structure_rows.h"

#include <set>
#include <tuple>
#include <utility>

#include "common/errors.h"
#include "common/pyformat.h"
#include "model/input_ranges.h"

namespace laminode {
namespace {

std::string row_label(int row) { return "Row " + std::to_string(row + 1); }

// A short or absent row reads as empty cells, so callers may ask for columns the table does not
// have. The result is a view: the cells must outlive it.
std::string_view raw_cell(const TableCells& cells, int row, int col) {
    if (row < 0 || col < 0 || static_cast<std::size_t>(row) >= cells.size()) return {};
    const auto& cells_of_row = cells[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(col) >= cells_of_row.size()) return {};
    return cells_of_row[static_cast<std::size_t>(col)];
}

bool is_alloy(const MaterialLike& material) {
    return dynamic_cast<const TernaryMaterial*>(&material) != nullptr;
}

// A graded value, or the parser's message.
std::variant<GradedValue, std::string> graded(std::string_view text, std::string_view mode) {
    // The message comes back as a value so that each caller can put its own row and field in front
    // before refusing.
    try {
        return _parse_gradient_text(text, mode);
    } catch (const ValueError& e) {
        return std::string(e.what());
    }
}

// A substrate cell that must hold one value: none for an empty cell, else the value or the
// problem ("invalid substrate <what> '<text>'. <detail>" or "... must be a single value.").
std::variant<std::optional<double>, InputProblem> substrate_single_value(const TableCells& cells,
                                                                         int row, int col,
                                                                         std::string_view what,
                                                                         std::string_view mode) {
    const std::string_view text = table_cell_text(cells, row, col);
    if (text.empty()) return std::optional<double>{};
    const auto value = graded(text, mode);
    if (const auto* detail = std::get_if<std::string>(&value)) {
        return InputProblem{"Bad value", row_label(row) + ": invalid substrate " +
                                             std::string(what) + " '" + std::string(text) + "'. " +
                                             *detail};
    }
    const auto& g = std::get<GradedValue>(value);
    // A second value marks a graded text. With mode "ln", "1e18/1e17" is stopped here, while
    // "1e18/0" has already failed in the parser for its zero end.
    if (g.substrate) {
        return InputProblem{"Bad value", row_label(row) + ": substrate " + std::string(what) +
                                             " must be a single value."};
    }
    return std::optional<double>(g.surface);
}

// One layer row from its cells; `canonical` names its database record.
// Its model note, when it has one, becomes the material cell's tool tip in `edits` and is
// given back in `note`.
LayerInput read_layer_row(const TableCells& cells, int r, const std::string& canonical,
                          const MaterialLike& record, const TableReadOptions& options,
                          std::vector<CellEdit>& edits, std::optional<std::string>& note) {
    const std::string n = row_label(r);
    const NumberReading thickness =
        read_cell_number(raw_cell(cells, r, 1), r, "Thickness (nm)", true);
    if (thickness.problem) refuse_input(*thickness.problem);
    LayerInputFields f;

    if (!raw_cell(cells, r, 2).empty()) {
        const std::string_view text = table_cell_text(cells, r, 2);
        const auto value = graded(text, "lin");
        if (const auto* detail = std::get_if<std::string>(&value)) {
            std::string message = *detail;
            // The parser's message is recognised by its wording, so a change of that wording there
            // would silently drop this hint.
            if (message.find("Log gradient requires") != std::string::npos)
                message += " Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'.";
            refuse_input("Bad value",
                         n + ": invalid alloy fraction '" + std::string(text) + "'. " + message);
        }
        const auto& g = std::get<GradedValue>(value);
        // The cells hold percent, the fields fractions, and the text runs in growth order: "30/0
        // lin" has substrate 30 and surface 0, giving alloy_fraction 0.0 and alloy_fraction_end
        // 0.3.
        f.alloy_fraction = g.surface / 100.0;
        if (g.substrate) f.alloy_fraction_end = *g.substrate / 100.0;
        f.alloy_grad_mode = g.mode;
    }
    if (is_alloy(record) && !f.alloy_fraction)
        refuse_input("Missing value", n + ": Mole fraction x (%) missing for " + canonical + ".");
    note = _material_model_note(canonical, f.alloy_fraction);
    // Recorded before the doping cells are read, so the tool tip is kept even when a later cell
    // refuses the row.
    if (note) edits.push_back({r, 0, CellEdit::Kind::TOOL_TIP, *note});

    const std::string_view p_text = table_cell_text(cells, r, 3);
    const std::string_view n_text = table_cell_text(cells, r, 4);
    // Leaves the targets at their defaults for an empty cell. A grading without a mode word is
    // logarithmic here: "1e18/1e17" stores surface 1e17, end 1e18 and mode "ln". Both ends must
    // pass the range test before anything is stored.
    const auto read_doping = [&](std::string_view text, std::string_view kind, double& surface,
                                 std::optional<double>& end, std::optional<std::string>& mode) {
        if (text.empty()) return;
        const auto value = graded(text, "ln");
        if (std::holds_alternative<std::string>(value))
            refuse_input("Bad value", n + ": invalid " + std::string(kind) + "-doping '" +
                                          std::string(text) + "'.");
        const auto& g = std::get<GradedValue>(value);
        for (const std::optional<double> v : {std::optional<double>(g.surface), g.substrate}) {
            if (!v) continue;
            if (auto problem = range_problem(*v, std::string(kind) + "-doping (cm^-3)",
                                             DOPING_RANGE_CM3))
                refuse_input("Bad value", n + ": " + *problem);
        }
        surface = g.surface;
        end = g.substrate;
        mode = g.mode;
    };
    read_doping(p_text, "p", f.Na_cm3, f.Na_cm3_end, f.Na_grad_mode);
    read_doping(n_text, "n", f.Nd_cm3, f.Nd_cm3_end, f.Nd_grad_mode);
    // Defaults apply only when both cells are empty, so an entry in either one turns them off. A
    // record whose two defaults are both positive gives neither, since taking both would be
    // refused below as double doping.
    if (p_text.empty() && n_text.empty() && options.material_default_doping) {
        const double def_na = record.get("NA_cm3");
        const double def_nd = record.get("ND_cm3");
        if (def_na > 0.0 && !(def_nd > 0.0)) {
            f.Na_cm3 = def_na;
        } else if (def_nd > 0.0 && !(def_na > 0.0)) {
            f.Nd_cm3 = def_nd;
        }
    }
    // The user's doping cells stay as typed, so the row can be corrected rather than retyped.
    if (f.Na_cm3 > 0.0 && f.Nd_cm3 > 0.0)
        refuse_input("Warning", "Simultaneous n and p doping not possible");

    const NumberReading depth =
        read_cell_number(raw_cell(cells, r, 5), r, "Dopant depth (eV)", false);
    if (depth.problem) refuse_input(*depth.problem);
    f.dopant_depth_eV = depth.value;

    // The test above has ruled out both dopings being positive, so one comparison decides which
    // mobility the cell means. Without doping the cell is not read, and its text cannot refuse the
    // row.
    if (f.Nd_cm3 > 0.0 || f.Na_cm3 > 0.0) {
        const bool electrons = f.Nd_cm3 > 0.0;
        const NumberReading mobility = read_cell_number(
            raw_cell(cells, r, 6), r, electrons ? "Electron mobility" : "Hole mobility", false);
        if (mobility.problem) refuse_input(*mobility.problem);
        (electrons ? f.mu_n_cm2Vs : f.mu_p_cm2Vs) = mobility.value;
    }

    // An empty cell means no contact, while "0" is a contact at 0 V; take_terminal_voltages later
    // finds contact rows by whether this value is present.
    if (const std::string_view voltage = table_cell_text(cells, r, 7); !voltage.empty()) {
        const auto value = parse_decimal(voltage);
        if (!value)
            refuse_input("Bad value", n + ": Layer voltage must be a number (got '" +
                                          std::string(voltage) + "').");
        if (auto problem = range_problem(*value, "Layer voltage (V)", VOLTAGE_RANGE_V))
            refuse_input("Bad value", n + ": " + *problem);
        f.Ef_eV = value;
    }
    return LayerInput(canonical, *thickness.value, std::move(f));
}

}  // namespace

std::string_view table_cell_text(const TableCells& cells, int row, int col) {
    return strip(raw_cell(cells, row, col));
}

bool is_substrate_row_text(std::string_view material_text) {
    // Accepts "Substrate" alone and "substrate : GaAs". Without the colon, a text such as
    // "substrate GaAs" is not a substrate row and goes on to the material lookup.
    const std::string text = lower(strip(material_text));
    constexpr std::string_view word = "substrate";
    if (!text.starts_with(word)) return false;
    const std::string_view rest = strip(std::string_view(text).substr(word.size()));
    return text.size() == word.size() || rest.starts_with(':');
}

SubstrateOutcome _parse_substrate_row(const TableCells& cells, int row,
                                      std::string_view material_text,
                                      const std::string& materials_path) {
    const std::string_view text = strip(material_text);
    const std::size_t colon = text.find(':');
    // The bare word describes no substrate. The caller skips such a row, so it does not count
    // towards the limit of one either.
    if (colon == std::string_view::npos) return SubstrateIgnored{};
    const std::string n = row_label(row);
    const std::string_view typed = strip(text.substr(colon + 1));
    if (typed.empty())
        return InputProblem{"Missing value", n + ": substrate material missing after ':'."};
    // These words ask for an open rear side. They are tested before the material lookup, and the
    // other cells of the row are then not read.
    if (const std::string word = lower(typed);
        word == "open" || word == "floating" || word == "none")
        return SubstrateInput("", {.rear_open = true});

    const std::shared_ptr<const MaterialDB> db = load_materials_database(materials_path);
    const auto canonical = normalise_material_name(typed, *material_alias_map_of(db));
    const MaterialLike* record = canonical ? db->get(*canonical) : nullptr;
    if (!record) {
        return InputProblem{"Unknown substrate material",
                            "Substrate material '" + std::string(typed) +
                                "' not recognised.\nUse e.g. 'substrate: GaAs' or "
                                "'substrate: AlGaAs'."};
    }

    SubstrateInputFields fields;
    const auto composition = substrate_single_value(cells, row, 2, "alloy fraction", "lin");
    if (const auto* problem = std::get_if<InputProblem>(&composition)) return *problem;
    if (const auto& x = std::get<std::optional<double>>(composition))
        fields.alloy_fraction = *x / 100.0;
    if (is_alloy(*record) && !fields.alloy_fraction) {
        return InputProblem{"Missing value",
                            n + ": substrate mole fraction x (%) missing for " + *canonical + "."};
    }
    // Each tuple pairs a column with a pointer into `fields`, through which the result is stored.
    // An empty cell gives 0.0. The p-doping comes first, so its problem is the one returned when
    // both cells are bad.
    for (const auto& [col, what, target] :
         {std::tuple{3, "p-doping", &fields.Na_cm3}, std::tuple{4, "n-doping", &fields.Nd_cm3}}) {
        const auto doping = substrate_single_value(cells, row, col, what, "ln");
        if (const auto* problem = std::get_if<InputProblem>(&doping)) return *problem;
        *target = std::get<std::optional<double>>(doping).value_or(0.0);
        if (auto problem = range_problem(*target, "substrate " + std::string(what) + " (cm^-3)",
                                         DOPING_RANGE_CM3))
            return InputProblem{"Bad value", n + ": " + *problem};
    }
    if (fields.Na_cm3 > 0.0 && fields.Nd_cm3 > 0.0)
        return InputProblem{"Bad value", n + ": substrate cannot have both p and n doping."};
    for (const auto& [col, what, target] :
         {std::tuple{5, "dopant depth", &fields.dopant_depth_eV},
          std::tuple{7, "contact voltage", &fields.contact_voltage_V}}) {
        const std::string_view cell = table_cell_text(cells, row, col);
        if (cell.empty()) continue;
        *target = parse_decimal(cell);
        // Asks whether parsing gave a number, not whether it is zero, so a contact at 0 V passes.
        if (!*target)
            return InputProblem{"Bad value",
                                n + ": substrate " + std::string(what) + " must be a number."};
    }
    if (fields.contact_voltage_V) {
        if (auto problem = range_problem(*fields.contact_voltage_V,
                                         "substrate contact voltage (V)", VOLTAGE_RANGE_V))
            return InputProblem{"Bad value", n + ": " + *problem};
    }
    return SubstrateInput(*canonical, std::move(fields));
}

TableReading read_table_rows(const TableCells& cells, const TableReadOptions& options) {
    TableReading reading;
    std::shared_ptr<const MaterialDB> db;
    std::shared_ptr<const MaterialAliasMap> alias;
    try {
        std::vector<RowMap> rows;
        TableRows result;
        std::set<std::string, std::less<>> note_keys;
        for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
            const std::string_view text = table_cell_text(cells, r, 0);
            if (text.empty()) continue;
            if (is_substrate_row_text(text)) {
                reading.edits.push_back(
                    {r, 0, CellEdit::Kind::TOOL_TIP, _substrate_reference_note()});
                const SubstrateOutcome outcome =
                    _parse_substrate_row(cells, r, text, options.materials_path);
                if (const auto* problem = std::get_if<InputProblem>(&outcome))
                    refuse_input(*problem);
                if (std::holds_alternative<SubstrateIgnored>(outcome)) continue;
                // Checked after the row has been parsed, so a faulty second substrate row is
                // reported for its own fault first.
                if (result.substrate)
                    refuse_input("Duplicate substrate",
                                 "Only one substrate metadata row is allowed.");
                result.substrate = std::get<SubstrateInput>(outcome);
                continue;
            }
            // A text ending in '{' passes as a marker here even without a valid count;
            // expand_repeat_rows judges it after the loop and names the row in its message.
            if (text == "}" || text.ends_with('{')) {
                rows.push_back({r, std::string(text), std::nullopt});
                continue;
            }
            // Loaded at the first layer row and kept for the later ones, so the layer names of one
            // reading resolve against one database.
            if (!db) {
                db = load_materials_database(options.materials_path);
                alias = material_alias_map_of(db);
            }
            const auto canonical = normalise_material_name(text, *alias);
            const MaterialLike* record = canonical ? db->get(*canonical) : nullptr;
            if (!record) {
                refuse_input("Unknown material", unknown_material_text(text, *alias));
            }
            if (*canonical != text)
                reading.edits.push_back({r, 0, CellEdit::Kind::TEXT, *canonical});
            std::optional<std::string> note;
            LayerInput layer =
                read_layer_row(cells, r, *canonical, *record, options, reading.edits, note);
            // One note per canonical name, in order of first appearance; a later row of the same
            // material still gets its own tool tip.
            if (note && note_keys.insert(*canonical).second) result.material_notes.push_back(*note);
            rows.push_back({r, *canonical, std::move(layer)});
        }
        try {
            // Runs once all rows have been read, so a bad cell anywhere is reported before an
            // unbalanced marker, even one higher up in the table.
            result.rows = expand_repeat_rows(rows);
        } catch (const ValueError& e) {
            refuse_input("Bad value", e.what());
        }
        // Tested after expansion, because markers alone leave `rows` non-empty.
        // take_terminal_voltages relies on this: it uses the first and the last row unasked.
        if (result.rows.empty())
            refuse_input("Missing structure", "No physical layers were entered.");
        // Set last, so a refused reading carries its problem and the edits made so far, but no
        // rows.
        reading.rows = std::move(result);
    } catch (const InputRefused& refused) {
        reading.problem = refused.problem;
    }
    return reading;
}

}  // namespace laminode
