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
#include "model/materials_location.h"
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
    std::string materials_path{MATERIALS_FILENAME};
    // The C-V settings the window holds before the document opens (its stored defaults);
    // none on a machine where no sweep ran yet.
    std::optional<CVSettings> cv_defaults;
};

struct DocumentRun {
    FormValues form;   // as the form shows it after opening
    TableCells cells;  // the cells' texts, after the reading's edits
    std::optional<SimulationInput> input;
    // The box that refused the input, or the settings of its C-V sweep.
    std::optional<InputProblem> problem;
    // Boxes and notes that do not stop the run, in the order the window shows them: the
    // unrecognised settings, and for a sweep what fitting its settings to the structure
    // changed and the thinning of the profiles it keeps.
    std::vector<RunMessage> notices;
    // The document's C-V settings, or the defaults without any that read.
    CVSettings cv_settings;
    bool cv_settings_from_document = false;
    // With the C-V switch on, what the sweep runs with: the C-V settings dialog as Run opens
    // it (those settings fitted to the structure), accepted at once.
    CVSettings sweep_settings;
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

// The title of the box of a sweep that cannot start.
inline constexpr std::string_view CV_ERROR_TITLE = "CV error";
// The titles of the notes of a sweep.
inline constexpr std::string_view CV_SETTINGS_FITTED_TITLE = "C-V settings";
inline constexpr std::string_view CV_PROFILES_THINNED_TITLE = "C-V profiles thinned";

// Runs the input of `run` as Run does: the C-V sweep with its sweep settings when its
// C-V switch is on, one solve otherwise, on the run's mesh spacing with the materials file
// given. The input is normalised in place as the solve entry does. The solve's errors pass
// through; a failed C-V point is a point of the result.
RunOutcome run_document(DocumentRun& run, const std::string& materials_path,
                        const RunProgress& progress = {});

// The document opened into a fresh form (the boundary fields' memory of a new window) and
// read as Run reads the window. The materials file's errors pass through.
DocumentRun build_document_run(const UIStructureDoc& doc, const DocumentRunOptions& options = {});

}  // namespace laminode
