// From a structure document to what Run builds, free of any window: the table and the form
// as opening the document in a new main window shows them, then the simulation input (or the
// box that refuses it), the C-V settings and the run's choices, with the boxes the window
// shows on the way as messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/structure_io.h"
#include "model/boundary_kinds.h"
#include "model/materials_location.h"
#include "model/simulation_input.h"
#include "model/structure_input.h"
#include "model/structure_rows.h"

namespace laminode {

// A box the window shows: its title and its plain text.
struct RunMessage {
    std::string title;
    std::string text;

    bool operator==(const RunMessage&) const = default;
};

// What Run does with the input.
struct RunChoices {
    bool cv_sweep = false;      // a C-V sweep instead of one solve
    bool bound_states = false;  // bound states of the Schrödinger region after the solve
    double dx_nm = 0.5;         // mesh spacing of every solve, nm
};

struct DocumentRunOptions {
    std::string materials_path{MATERIALS_FILENAME};
    // The settings of a C-V sweep whose document brings none that read.
    CVSettings cv_defaults;
};

struct DocumentRun {
    FormValues form;   // as the form shows it after opening
    TableCells cells;  // the cells' texts, after the reading's edits
    std::optional<SimulationInput> input;
    std::optional<InputProblem> problem;  // the box that refused the input
    // Boxes that do not stop the run ("Unrecognised settings in file"), in the order shown.
    std::vector<RunMessage> notices;
    CVSettings cv_settings;
    bool cv_settings_from_document = false;
    RunChoices choices;
};

// The table's cells for a document: its rows, each cut to `columns` cells, or the single
// "substrate" cell of a new structure for a document without rows.
TableCells document_cells(const UIStructureDoc& doc, std::size_t columns = STRUCTURE_TABLE_COLUMNS);

// The document opened into a fresh form (the boundary fields' memory of a new window) and
// read as Run reads the window. The materials file's errors pass through.
DocumentRun build_document_run(const UIStructureDoc& doc, const DocumentRunOptions& options = {});

}  // namespace laminode
