// From a structure document to what Run builds, free of any window: the table and the form
// as opening the document in a new main window shows them, then the simulation input (or the
// box that refuses it), the C-V settings and the run's choices, with the boxes the window
// shows on the way as messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "app/structure_io.h"
#include "model/boundary_kinds.h"
#include "model/simulation_input.h"
#include "model/structure_input.h"
#include "model/structure_rows.h"
#include "orchestration/schrodinger_region.h"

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
    std::string materials_path = "materials.json";
    // The C-V settings the window holds before the document opens (its stored defaults);
    // none on a machine where no sweep ran yet.
    std::optional<CVSettings> cv_defaults;
};

struct DocumentRun {
    FormValues form;   // as the form shows it after opening
    TableCells cells;  // the cells' texts, after the reading's edits
    std::optional<SimulationInput> input;
    // The box that refused the input, or the C-V settings of a sweep.
    std::optional<InputProblem> problem;
    // Boxes that do not stop the run ("Unrecognised settings in file"), in the order shown.
    std::vector<RunMessage> notices;
    // The sweep's settings as the C-V settings dialog accepts them when it opens with the
    // document's settings (or the defaults) and Run is pressed at once.
    CVSettings cv_settings;
    bool cv_settings_from_document = false;
    RunChoices choices;
};

// The table's cells for a document: its rows, each cut to `columns` cells, or the single
// "substrate" cell of a new structure for a document without rows.
TableCells document_cells(const UIStructureDoc& doc, std::size_t columns = STRUCTURE_TABLE_COLUMNS);

// What Run gives: one solve's output, or the result of the C-V sweep.
struct RunOutcome {
    std::optional<ValueMap> out;
    std::optional<CVResult> cv;
};

// What long work tells while it runs; each returns false to stop it.
struct RunProgress {
    FeedbackProgressFn feedback;  // after each quantum-feedback iteration
    CVProgressFn cv_points;       // before and after each C-V point
};

// Runs the input of `run` as Run does: the C-V sweep with the run's settings when its
// C-V switch is on, one solve otherwise, on the run's mesh spacing with the materials file
// given. The input is normalised in place as the solve entry does. The solve's errors pass
// through; a failed C-V point is a point of the result.
RunOutcome run_document(DocumentRun& run, const std::string& materials_path,
                        const RunProgress& progress = {});

// The document opened into a fresh form (the boundary fields' memory of a new window) and
// read as Run reads the window. The materials file's errors pass through.
DocumentRun build_document_run(const UIStructureDoc& doc, const DocumentRunOptions& options = {});

}  // namespace laminode
