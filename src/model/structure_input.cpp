/*
 * Builds the simulation input from the table cells and the form texts. The table reader runs
 * first; its edits are kept whatever follows, and its problem ends the build at once. The contact
 * voltages are then checked on the expanded layers and taken out as terminal voltages, after which
 * the boundary, the carrier mode and the options are read in that order. The helpers throw
 * InputRefused for a refused input, and build_simulation_input turns it into the one problem of
 * the result, so the first refusal found wins.
 */
#include "model/structure_input.h"

#include <utility>

#include "common/errors.h"
#include "common/pyformat.h"
#include "model/boundary_kinds.h"
#include "model/input_ranges.h"

namespace laminode {
namespace {

// A form field as a number; a refused or missing one, or one outside `range`, ends the build
// with its box.
std::optional<double> field_number(std::string_view text, std::string_view field, bool required,
                                   std::optional<double> default_value,
                                   std::optional<InputRange> range) {
    NumberReading reading = read_field_number(text, field, required, default_value);
    if (reading.problem) refuse_input(std::move(*reading.problem));
    if (range && reading.value) {
        if (auto problem = range_problem(*reading.value, field, *range))
            refuse_input("Bad value", std::move(*problem));
    }
    return reading.value;
}

double required_number(std::string_view text, std::string_view field,
                       std::optional<InputRange> range = std::nullopt) {
    // With `required` set, an empty text is refused by a throw inside field_number, so a return
    // means the value is there and the dereference holds.
    return *field_number(text, field, true, std::nullopt, range);
}

double number_or_zero(std::string_view text, std::string_view field,
                      std::optional<InputRange> range) {
    return *field_number(text, field, false, 0.0, range);
}

const char* const kContactsProblem = "Contacts problem";

struct TerminalVoltages {
    std::optional<double> top_V;
    std::optional<double> rear_V;
};

// Checks where contact voltages stand and takes the terminal voltages out of the first and
// the last layer, which then carry none.
TerminalVoltages take_terminal_voltages(std::vector<RowMap>& rows,
                                        const std::optional<SubstrateInput>& substrate,
                                        const FormValues& form) {
    // The rows are the expanded ones, so a voltage typed on a layer inside a block "3*{" counts as
    // three contact rows and, unless CV is enabled, fails the test for more than two.
    std::vector<std::size_t> contact_rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].layer->Ef_eV) contact_rows.push_back(i);
    }
    const std::optional<double> substrate_V =
        substrate ? substrate->contact_voltage_V : std::nullopt;
    // Needs at least one row, or the subtraction wraps round; read_table_rows refuses a table
    // without layers before this runs. With one layer, `last` is 0 and that layer is both top and
    // rear.
    const std::size_t last = rows.size() - 1;
    if (!form.enable_cv) {
        if (contact_rows.size() > 2)
            refuse_input(kContactsProblem,
                         "Only the first and last physical layers may have contact voltages.");
        for (const std::size_t i : contact_rows) {
            if (i != 0 && i != last)
                refuse_input(
                    kContactsProblem,
                    "Contact voltages are only allowed on the first and last physical layers.");
        }
        // A single layer is let through, since its voltage can be the top contact while the
        // substrate row gives the rear one.
        if (rows.size() > 1 && substrate_V && rows[last].layer->Ef_eV)
            refuse_input(
                kContactsProblem,
                "Use either the last physical layer or the substrate row for the rear contact "
                "voltage, not both.");
    }
    TerminalVoltages terminals;
    const BoundaryKindInfo* kind = find_boundary_kind(form.boundary_text);
    const bool contact_bias = kind && kind->terminals_from_rows;
    if (contact_bias) {
        // Both values are copied before the resets below clear them. The substrate voltage goes
        // first for the rear; with a single layer and no substrate voltage, both terminals get
        // that layer's value.
        terminals.top_V = rows.front().layer->Ef_eV;
        terminals.rear_V = substrate_V ? substrate_V : rows[last].layer->Ef_eV;
    }
    // The resets run for every boundary kind, so the outer layers carry no voltage into the input;
    // in a CV build, voltages on inner layers stay.
    rows.front().layer->Ef_eV.reset();
    rows[last].layer->Ef_eV.reset();
    if (contact_bias && (!terminals.top_V || !terminals.rear_V) && !form.enable_cv)
        refuse_input(
            kContactsProblem,
            "Contact bias mode requires a top contact on the first physical layer and a rear "
            "contact on either the last physical layer or the substrate row.");
    return terminals;
}

BoundaryConditions read_boundary(const FormValues& form) {
    const BoundaryKindInfo* kind = find_boundary_kind(form.boundary_text);
    // An unknown kind is a ValueError, not a refusal: the catch in build_simulation_input does not
    // take it, so it reaches the caller.
    if (!kind) throw ValueError("Unknown boundary kind '" + form.boundary_text + "'");
    if (!kind->unavailable_text.empty())
        refuse_input("Unavailable", std::string(kind->unavailable_text));
    std::optional<double> barrier;
    // Only kinds that name a barrier field read it, and they do so before the boundary value, so
    // with both fields bad the box is about the barrier.
    if (!kind->barrier_field.empty())
        barrier = required_number(form.height_text, kind->barrier_field, kind->barrier_range);
    const double value =
        kind->value_required
            ? required_number(form.contact_text, kind->value_field, kind->value_range)
            : number_or_zero(form.contact_text, kind->value_field, kind->value_range);
    return kind->build(barrier, value);
}

SimulationOptions read_options(const FormValues& form, const CarrierMode& carriers) {
    SimulationOptions options{.schrodinger_mesh_nm = 0.0};
    // The region fields are read only when the switch is on, so leftover text in them cannot
    // refuse a build that ignores them.
    if (form.enable_schrodinger) {
        options.schrodinger_start_nm =
            required_number(form.schrodinger_start_text, "Schrodinger start");
        options.schrodinger_stop_nm =
            required_number(form.schrodinger_stop_text, "Schrodinger stop");
        const double mesh = required_number(form.schrodinger_mesh_text, "Schrodinger mesh");
        if (!(mesh > 0.0)) refuse_input("Bad value", "Schrodinger mesh must be greater than zero.");
        // A mesh of 5 in Angstroms becomes 5 * 0.1 = 0.5 nm. Start and stop are not scaled by this
        // unit.
        options.schrodinger_mesh_nm = mesh * schrodinger_mesh_unit_nm(form.schrodinger_unit_text);
    }
    const double temperature = required_number(form.temperature_text, "Temperature (K)");
    // Written as a negation so that a NaN would fail it too. It comes before the range test to
    // give zero and negative temperatures their own text.
    if (!(temperature > 0.0)) refuse_input("Bad value", "Temperature must be greater than zero.");
    if (auto problem = range_problem(temperature, "Temperature (K)", TEMPERATURE_RANGE_K))
        refuse_input("Bad value", std::move(*problem));
    options.temperature_K = temperature;
    options.include_electrons = carriers.include_electrons;
    options.include_holes = carriers.include_holes;
    options.fully_ionized = form.fully_ionized;
    options.enable_cv = form.enable_cv;
    options.enable_schrodinger = form.enable_schrodinger;
    options.use_direct_gap = form.use_direct_gap;
    options.quantum_self_consistent = form.enable_schrodinger && form.quantum_feedback;
    options.mesh_dx_nm = mesh_dx_from_text(form.mesh_dx_text);
    options.polarization = form.polarization;
    return options;
}

}  // namespace

InputBuild build_simulation_input(const TableCells& cells, const FormValues& form,
                                  const std::string& materials_path) {
    TableReading reading =
        read_table_rows(cells, {.materials_path = materials_path,
                                .material_default_doping = form.material_default_doping});
    InputBuild build{std::move(reading.edits), std::nullopt, std::move(reading.problem)};
    if (build.problem) return build;
    TableRows& rows = *reading.rows;
    try {
        // Must run before the layers are moved out, because it edits the rows. The substrate keeps
        // its own contact voltage; the rear terminal gets a copy.
        const TerminalVoltages terminals = take_terminal_voltages(rows.rows, rows.substrate, form);
        std::vector<LayerInput> layers;
        layers.reserve(rows.rows.size());
        for (RowMap& row : rows.rows) layers.push_back(std::move(*row.layer));
        BoundaryConditions boundary = read_boundary(form);
        const CarrierMode& carriers = carrier_mode(form.carrier_text);
        SimulationOptions options = read_options(form, carriers);
        boundary.freeze_minority = carriers.freeze_minority;
        ValueMap extensions;
        if (!rows.material_notes.empty())
            extensions.set("material_notes", StringList(rows.material_notes));
        build.input.emplace(std::move(layers), std::move(boundary), std::move(options),
                            SimulationInputFields{.top_contact_V = terminals.top_V,
                                                  .bottom_contact_V = terminals.rear_V,
                                                  .substrate = std::move(rows.substrate),
                                                  .extensions = std::move(extensions)});
    } catch (const InputRefused& refused) {
        build.problem = refused.problem;
    }
    return build;
}

const std::vector<CarrierMode>& carrier_modes() {
    // The first item is also the fallback of carrier_mode, so "default" must stay in front. The
    // texts are in small letters because the lookup compares them with a lowered key.
    static const std::vector<CarrierMode> modes = {
        {.text = "default"},
        {.text = "no holes", .include_holes = false},
        {.text = "no electrons", .include_electrons = false},
        {.text = "freeze minority", .freeze_minority = true},
    };
    return modes;
}

const CarrierMode& carrier_mode(std::string_view text) {
    const std::string key = lower(strip(text));
    for (const CarrierMode& mode : carrier_modes())
        if (key == mode.text) return mode;
    return carrier_modes().front();
}

const std::vector<MeshUnit>& schrodinger_mesh_units() {
    static const std::vector<MeshUnit> units = {{"Angstroms", 0.1}, {"Nanometers", 1.0}};
    return units;
}

double schrodinger_mesh_unit_nm(std::string_view text) {
    for (const MeshUnit& unit : schrodinger_mesh_units())
        if (text == unit.text) return unit.nm;
    return 1.0;
}

const std::vector<std::string_view>& mesh_spacing_items() {
    static const std::vector<std::string_view> items = {"0.05 nm", "0.1 nm", "0.25 nm", "0.5 nm",
                                                        "1.0 nm",  "2.0 nm", "4.0 nm"};
    return items;
}

double mesh_dx_from_text(std::string_view combo_text) {
    const std::string_view text = strip(combo_text);
    // Cuts out the first word: for "0.25 nm" `end` stops at 4 and "0.25" is parsed.
    std::size_t end = 0;
    while (end < text.size() && space_length(text, end) == 0) ++end;
    const auto value = parse_decimal(text.substr(0, end));
    return value && *value > 0.0 ? *value : 0.5;
}

}  // namespace laminode
