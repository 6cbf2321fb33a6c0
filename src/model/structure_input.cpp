#include "model/structure_input.h"

#include <utility>

#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

// A form field as a number; a refused or missing one ends the build with its box.
std::optional<double> field_number(std::string_view text, std::string_view field, bool required,
                                   std::optional<double> default_value = std::nullopt) {
    NumberReading reading = read_field_number(text, field, required, default_value);
    if (reading.problem) refuse_input(std::move(*reading.problem));
    return reading.value;
}

double required_number(std::string_view text, std::string_view field) {
    return *field_number(text, field, true);
}

double number_or_zero(std::string_view text, std::string_view field) {
    return *field_number(text, field, false, 0.0);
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
    std::vector<std::size_t> contact_rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].layer->Ef_eV) contact_rows.push_back(i);
    }
    const std::optional<double> substrate_V =
        substrate ? substrate->contact_voltage_V : std::nullopt;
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
        if (rows.size() > 1 && substrate_V && rows[last].layer->Ef_eV)
            refuse_input(
                kContactsProblem,
                "Use either the last physical layer or the substrate row for the rear contact "
                "voltage, not both.");
    }
    TerminalVoltages terminals;
    const bool contact_bias = form.boundary_key == "contact bias";
    if (contact_bias) {
        terminals.top_V = rows.front().layer->Ef_eV;
        terminals.rear_V = substrate_V ? substrate_V : rows[last].layer->Ef_eV;
    }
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
    const std::string kind = lower(form.boundary_text);
    if (kind == "schottky") {
        const double barrier = required_number(form.height_text, "Schottky barrier Phi_Bn (eV)");
        const double bias = number_or_zero(form.contact_text, "Schottky bias Vtop-Vrear (V)");
        return BoundaryConditions(BoundaryType::SCHOTTKY,
                                  {.barrier_height_eV = barrier, .contact_voltage_V = bias});
    }
    if (kind == "ohmic" || kind == "contact bias") {
        const double value =
            number_or_zero(form.contact_text, kind == "ohmic" ? "Ohmic contact value"
                                                              : "Contact-bias front-panel value");
        return BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = value});
    }
    if (kind == "pinned") {
        const double pinning = required_number(form.contact_text, "Surface pinning value (eV)");
        return BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = pinning});
    }
    if (kind == "surface charge") {
        const double ns =
            required_number(form.contact_text, "Surface electron sheet density (cm^-2)");
        return BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = ns});
    }
    if (kind == "photoresponse")
        refuse_input("Unavailable", "Photoresponse mode is not included in this build.");
    throw ValueError("Unknown boundary kind '" + form.boundary_text + "'");
}

struct CarrierMode {
    bool include_electrons = true;
    bool include_holes = true;
    bool freeze_minority = false;
};

CarrierMode carrier_mode(std::string_view text) {
    const std::string mode = lower(strip(text));
    if (mode == "no holes") return {.include_holes = false};
    if (mode == "no electrons") return {.include_electrons = false};
    if (mode == "freeze minority") return {.freeze_minority = true};
    return {};
}

SimulationOptions read_options(const FormValues& form, CarrierMode& carriers) {
    SimulationOptions options{.schrodinger_mesh_nm = 0.0};
    if (form.enable_schrodinger) {
        options.schrodinger_start_nm =
            required_number(form.schrodinger_start_text, "Schrodinger start");
        options.schrodinger_stop_nm =
            required_number(form.schrodinger_stop_text, "Schrodinger stop");
        const double mesh = required_number(form.schrodinger_mesh_text, "Schrodinger mesh");
        if (!(mesh > 0.0)) refuse_input("Bad value", "Schrodinger mesh must be greater than zero.");
        options.schrodinger_mesh_nm = form.schrodinger_scale_index == 0 ? mesh * 0.1 : mesh;
    }
    carriers = carrier_mode(form.carrier_text);
    const double temperature = required_number(form.temperature_text, "Temperature (K)");
    if (!(temperature > 0.0)) refuse_input("Bad value", "Temperature must be greater than zero.");
    options.temperature_K = temperature;
    options.include_electrons = carriers.include_electrons;
    options.include_holes = carriers.include_holes;
    options.fully_ionized = form.fully_ionized;
    options.enable_cv = form.enable_cv;
    options.enable_schrodinger = form.enable_schrodinger;
    options.use_direct_gap = form.use_direct_gap;
    options.quantum_self_consistent = form.enable_schrodinger && form.quantum_feedback;
    options.mesh_dx_nm = form.mesh_dx_nm;
    options.polarization = form.polarization;
    return options;
}

}  // namespace

InputBuild build_simulation_input(const TableCells& cells, const FormValues& form,
                                  const TableReadOptions& table) {
    TableReading reading = read_table_rows(cells, table);
    InputBuild build{std::move(reading.edits), std::nullopt, std::move(reading.problem)};
    if (build.problem) return build;
    TableRows& rows = *reading.rows;
    try {
        const TerminalVoltages terminals = take_terminal_voltages(rows.rows, rows.substrate, form);
        std::vector<LayerInput> layers;
        layers.reserve(rows.rows.size());
        for (RowMap& row : rows.rows) layers.push_back(std::move(*row.layer));
        BoundaryConditions boundary = read_boundary(form);
        CarrierMode carriers;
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

double mesh_dx_from_text(std::string_view combo_text) {
    const std::string_view text = strip(combo_text);
    std::size_t end = 0;
    while (end < text.size() && space_length(text, end) == 0) ++end;
    const auto value = parse_decimal(text.substr(0, end));
    return value && *value > 0.0 ? *value : 0.5;
}

}  // namespace laminode
