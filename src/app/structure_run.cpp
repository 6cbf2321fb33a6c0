/*
 * Prepares a run from an opened document and then carries it out. build_document_run fills one
 * DocumentRun in stages, form and cells first, then C-V settings, input and choices, and for a
 * sweep the settled settings; later stages read what earlier ones stored there. A refusal ends up
 * in `problem` with `input` empty, whereas notices pile up without stopping anything. run_document
 * works on that same object and needs its input to be present.
 */
#include "app/structure_run.h"

#include <utility>

#include "analyses/cv_profile_budget.h"
#include "analyses/cv_settings_fit.h"
#include "app/structure_form.h"
#include "common/errors.h"
#include "model/cv_settings_entries.h"
#include "model/materials_file.h"
#include "orchestration/solver_adapter.h"

namespace laminode {

// Rows are only cut, never padded, so a short row stays short and code that indexes cells has to
// check the length.
TableCells document_cells(const UIStructureDoc& doc, std::size_t columns) {
    if (doc.table_rows.empty()) {
        // Rows of the structure shown before must not stay under the opened file's name.
        return {{"substrate"}};
    }
    TableCells cells;
    cells.reserve(doc.table_rows.size());
    for (const std::vector<std::string>& row : doc.table_rows) {
        std::vector<std::string>& out = cells.emplace_back(row);
        if (out.size() > columns) out.resize(columns);
    }
    return cells;
}

namespace {

// The sweep's settings as the window's C-V path settles them before a sweep: fitted to the
// structure, opened in the dialog and accepted, the bias list built and the profiles to keep
// planned, with the notes on the way; the box of a refusal.
std::optional<InputProblem> settle_sweep_settings(DocumentRun& run,
                                                  const std::optional<CVSettings>& opened_with,
                                                  const DocumentRunOptions& options) {
    // Needs run.input, run.form's choices and the mesh spacing in place, which is why it is called
    // last.
    const SimulationInput& sim = *run.input;
    // Without any settings to start from, the fit gets an empty map. This call stands outside the
    // try blocks, so a materials file error reaches the caller instead of becoming a box.
    const CVSettingsFit fit =
        cv_settings_for_structure(sim, opened_with ? opened_with->to_dict() : ValueMap{},
                                  *load_materials_database(options.materials_path));
    // The notes become one message, joined without a trailing line break: "a" and "b" give "a\nb".
    // It is stored before the steps that may refuse, so it survives a refusal.
    if (!fit.notes.empty()) {
        std::string text;
        for (const std::string& line : fit.notes) text += (text.empty() ? "" : "\n") + line;
        run.notices.push_back({std::string(CV_SETTINGS_FITTED_TITLE), std::move(text)});
    }
    try {
        // The trip through the entries and back stands for the dialog being filled and accepted,
        // so values go through the same reading as typed ones.
        run.sweep_settings = CVSettings::from_dict(
            cv_settings_from_entries(fit.defaults, cv_settings_entries(fit.defaults)));
    } catch (const ValueError& e) {
        return InputProblem{std::string(INVALID_CV_SETTING_TITLE), e.what()};
    }
    try {
        // This runner solves nothing; it only builds the bias list, whose length and the node
        // count decide how many profiles can be kept. A list that cannot be built is thus refused
        // before the first solve.
        const CVRunner sweep(
            run_vurazez, {.materials_path = options.materials_path, .dx_nm = run.choices.dx_nm});
        const ProfileKeeping keeping = plan_profile_keeping(
            static_cast<std::int64_t>(sweep._build_voltage_list(run.sweep_settings).size()),
            sweep_node_count(sim, run.choices.dx_nm), run.sweep_settings);
        if (!keeping.note.empty())
            run.notices.push_back({std::string(CV_PROFILES_THINNED_TITLE), keeping.note});
    } catch (const ValueError& e) {
        return InputProblem{std::string(CV_ERROR_TITLE), e.what()};
    }
    return std::nullopt;
}

}  // namespace

DocumentRun build_document_run(const UIStructureDoc& doc, const DocumentRunOptions& options) {
    DocumentRun run;
    BoundaryMemory memory;
    FormReading reading = apply_document_form(doc.form, run.form, memory);
    run.cells = document_cells(doc);
    if (!reading.unrecognised.empty())
        run.notices.push_back({std::string(UNRECOGNISED_SETTINGS_TITLE),
                               unrecognised_settings_text(reading.unrecognised)});
    run.cv_settings_from_document = reading.cv_settings.has_value();
    // The document's settings win over the stored defaults. With neither, this refers to an empty
    // optional and run.cv_settings keeps its initial values.
    const std::optional<CVSettings>& opened_with =
        reading.cv_settings ? reading.cv_settings : options.cv_defaults;
    if (opened_with) run.cv_settings = *opened_with;

    InputBuild build = build_simulation_input(run.cells, run.form, options.materials_path);
    // Text edits from the reading go back into the cells, so they match what was read. A negative
    // index becomes a huge std::size_t and fails the bounds test, as does a column past the end of
    // a short row.
    for (const CellEdit& edit : build.edits) {
        if (edit.kind != CellEdit::Kind::TEXT) continue;
        const auto row = static_cast<std::size_t>(edit.row);
        const auto col = static_cast<std::size_t>(edit.col);
        if (row < run.cells.size() && col < run.cells[row].size()) run.cells[row][col] = edit.value;
    }
    run.input = std::move(build.input);
    run.problem = std::move(build.problem);
    // Set before the sweep is settled, since planning the profiles reads dx_nm from here.
    run.choices = {.cv_sweep = run.form.enable_cv,
                   .bound_states = run.form.enable_schrodinger,
                   .dx_nm = mesh_dx_from_text(run.form.mesh_dx_text)};
    if (run.form.enable_cv && run.input) {
        if (std::optional<InputProblem> refused =
                settle_sweep_settings(run, opened_with, options)) {
            // Dropping the input keeps the rule that a refused run has a problem and nothing to
            // solve.
            run.input.reset();
            run.problem = std::move(refused);
        }
    }
    return run;
}

// Check run.input first: it is dereferenced untested, and a refused run has none. Exactly one
// member of the outcome is filled.
RunOutcome run_document(DocumentRun& run, const std::string& materials_path,
                        const RunProgress& progress) {
    if (run.choices.cv_sweep) {
        // Uses the spacing the profile planning used, so the node count estimated there applies to
        // this sweep.
        const CVRunner sweep(run_vurazez,
                             {.materials_path = materials_path, .dx_nm = run.choices.dx_nm});
        return {.cv = sweep.run(*run.input, run.sweep_settings, progress.cv_points)};
    }
    return {.out = run_vurazez(*run.input, {.materials_path = materials_path,
                                            .dx_nm = run.choices.dx_nm,
                                            .feedback_progress = progress.feedback})};
}

}  // namespace laminode
