// The simulation input from the structure table and the boundary-condition form, free of any
// widget: where contact voltages may stand, the terminal voltages of the contact-bias mode,
// the boundary record of each kind, the options, and the assembled SimulationInput.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/simulation_input.h"
#include "model/structure_grammar.h"
#include "model/structure_rows.h"

namespace laminode {

// What the form shows, as texts and switch states.
struct FormValues {
    std::string boundary_text = "schottky";  // the boundary combo's text
    std::string boundary_key = "schottky";   // the kind the boundary form is set up for
    std::string height_text;                 // barrier field, eV
    std::string contact_text;                // boundary value field
    std::string carrier_text = "default";
    std::string temperature_text = "300";  // K
    bool fully_ionized = false;
    bool enable_cv = false;
    bool enable_schrodinger = false;
    bool quantum_feedback = false;
    bool use_direct_gap = false;
    bool polarization = true;
    std::string schrodinger_start_text;  // nm
    std::string schrodinger_stop_text;   // nm
    std::string schrodinger_mesh_text;   // in the unit of schrodinger_scale_index
    int schrodinger_scale_index = 0;     // 0: Angstroms, 1: nanometres
    double mesh_dx_nm = 0.5;
};

// A build: the edits made to the table (kept also when the build is refused), and the input
// or the one problem that refused it.
struct InputBuild {
    std::vector<CellEdit> edits;
    std::optional<SimulationInput> input;
    std::optional<InputProblem> problem;
};

// The table is read and checked completely before the form; among the form fields the
// boundary comes first, then the Schrodinger region, then the temperature.
InputBuild build_simulation_input(const TableCells& cells, const FormValues& form,
                                  const TableReadOptions& table = {});

// The mesh spacing in nm of a mesh combo text ("0.25 nm" -> 0.25); 0.5 when its first word
// is missing, not a number or not positive.
double mesh_dx_from_text(std::string_view combo_text);

}  // namespace laminode
