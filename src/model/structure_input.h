// The simulation input from the structure table and the boundary-condition form, free of any
// widget: where contact voltages may stand, the terminal voltages of the contact-bias mode,
// the boundary record of each kind, the options, and the assembled SimulationInput.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/materials_location.h"
#include "model/simulation_input.h"
#include "model/structure_grammar.h"
#include "model/structure_rows.h"

namespace laminode {

// The structure form as it shows: the text of each combo box and text field and the state of
// each switch. The defaults are those of a new structure.
struct FormValues {
    std::string boundary_text = "schottky";  // the boundary combo (boundary_kinds.h)
    std::string height_text = "0.7";         // barrier field, eV
    std::string contact_text = "0.0";        // boundary value field
    std::string temperature_text = "300";    // K
    std::string carrier_text = "default";    // one of carrier_modes()
    bool fully_ionized = false;
    bool material_default_doping = true;  // empty doping cells take the material's default
    bool enable_cv = false;
    bool enable_schrodinger = false;
    bool quantum_feedback = false;
    bool use_direct_gap = false;
    bool polarization = true;  // bound polarisation charge of wurtzite layers
    std::string schrodinger_start_text = "0";         // nm
    std::string schrodinger_stop_text = "0";          // nm
    std::string schrodinger_mesh_text = "0";          // in the unit below
    std::string schrodinger_unit_text = "Angstroms";  // one of schrodinger_mesh_units()
    std::string mesh_dx_text = "0.5 nm";              // one of mesh_spacing_items()

    bool operator==(const FormValues&) const = default;
};

// The carrier combo's items and what each leaves out or freezes.
struct CarrierMode {
    std::string_view text;
    bool include_electrons = true;
    bool include_holes = true;
    bool freeze_minority = false;
};
const std::vector<CarrierMode>& carrier_modes();
// The mode of a carrier text (blanks and letter case ignored); both carriers for any other.
const CarrierMode& carrier_mode(std::string_view text);

// The units of the Schrodinger mesh spacing: the combo's items and their length in nm.
struct MeshUnit {
    std::string_view text;
    double nm;
};
const std::vector<MeshUnit>& schrodinger_mesh_units();
// The length in nm of a unit text; nanometres for a text that names no unit.
double schrodinger_mesh_unit_nm(std::string_view text);

// The mesh spacing combo's items, finest first.
const std::vector<std::string_view>& mesh_spacing_items();

// A build: the edits made to the table (kept also when the build is refused), and the input
// or the one problem that refused it.
struct InputBuild {
    std::vector<CellEdit> edits;
    std::optional<SimulationInput> input;
    std::optional<InputProblem> problem;
};

// The table is read and checked completely before the form; among the form fields the
// boundary comes first, then the Schrodinger region, then the temperature.
InputBuild build_simulation_input(
    const TableCells& cells, const FormValues& form,
    const std::string& materials_path = std::string(MATERIALS_FILENAME));

// The mesh spacing in nm of a mesh combo text ("0.25 nm" -> 0.25); 0.5 when its first word
// is missing, not a number or not positive.
double mesh_dx_from_text(std::string_view combo_text);

}  // namespace laminode
