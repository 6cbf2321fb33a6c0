// "run": a structure document solved as the window's Run solves it: one solve with its
// results report (and the bound states when asked), or the C-V sweep when the document's
// C-V switch is on.
#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>
#include <string>

#include "analyses/cv_results_text.h"
#include "analyses/cv_wrapper.h"
#include "analyses/schrodinger_rules.h"
#include "analyses/vurazez_results_text.h"
#include "app/result_files.h"
#include "app/structure_run.h"
#include "cli/progress.h"
#include "cli/runner.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "solver/output_keys.h"

namespace laminode::cli {
namespace {

namespace fs = std::filesystem;

// For iteration 3 with a limit of 20 the label starts "Quantum feedback iteration 3 of at most
// 20". The limit need not be reached, so the bar may end before it is full.
std::string feedback_label(int iteration, int max_iterations, double delta_phi_V) {
    return "Quantum feedback iteration " + std::to_string(iteration) + " of at most " +
           std::to_string(max_iterations) + ", potential change " + format_g(delta_phi_V, 3) + " V";
}

// The progress of the run: quantum-feedback iterations, or the C-V points as each starts
// (and the last as it ends).
RunProgress progress_of(Progress& progress) {
    // Both callbacks answer whether to go on, and say no once Ctrl-C was seen. They hold
    // `progress` by reference, so it must outlive the solve they are passed to.
    return {
        .feedback =
            [&progress](int iteration, int max_iterations, double dphi) {
                progress.update(static_cast<std::size_t>(iteration),
                                static_cast<std::size_t>(max_iterations),
                                feedback_label(iteration, max_iterations, dphi));
                return !StopOnInterrupt::requested();
            },
        .cv_points =
            [&progress](std::int64_t done, std::int64_t total, double V, std::string_view state) {
                // Other states of a point are not drawn, which keeps the output to about one line
                // per point where there is no bar. The second test lets the last point show its
                // end.
                if (state == "Solving" || done == total)
                    progress.update(static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                                    cv_results::progress_label(done, total, V, state));
                return !StopOnInterrupt::requested();
            }};
}

// Writes what one finished solve gives. Lack of convergence does not hold the files back: it only
// adds warnings and changes the status.
int write_solve(Runner& runner, const fs::path& document, const SimulationInput& sim,
                const ValueMap& out) {
    const std::string materials = runner.materials_file().string();
    for (const RunMessage& m : solve_notices(out)) runner.notice(m.title, m.text);
    const std::string stem = document.stem().string();
    std::vector<std::pair<std::string, std::string>> files;
    if (runner.wants(FORMAT_JSON))
        files.emplace_back(stem + "_output.json", solver_output_text(out));
    if (runner.wants(FORMAT_CSV)) files.emplace_back(stem + "_nodes.csv", node_arrays_csv(out));
    if (runner.wants(FORMAT_TXT)) {
        // The transport estimate is made only when the text report is wanted.
        files.emplace_back(
            stem + "_results.txt",
            results_report(sim, out, estimate_transport(sim, out, materials), materials));
        // The bound states get a report only when the output holds their result.
        if (_sch_result_of(out))
            files.emplace_back(stem + "_bound_states.txt",
                               bound_states_report(sim, out, materials));
    }
    // All texts are built before this call, so a report that throws leaves none of them written.
    runner.write_outputs(files);
    const std::vector<std::string> warnings = convergence_warnings(out);
    for (const std::string& w : warnings) runner.warning(w);
    return warnings.empty() ? EXIT_OK : EXIT_NOT_CONVERGED;
}

// A sweep cut short is still worth writing: the points in `cv` are reported as they stand, and
// only a sweep without any writes nothing.
int write_sweep(Runner& runner, const fs::path& document, const DocumentRun& run,
                const CVResult& cv, bool interrupted) {
    const std::string materials = runner.materials_file().string();
    if (cv.aborted) runner.notice("C-V sweep stopped", cv_results::stopped_text(cv));
    // Tells the two causes apart by status: Ctrl-C before the first point was solved, or a sweep
    // that got none.
    if (cv.V.empty()) {
        error("no C-V point was solved; nothing written");
        return interrupted ? EXIT_INTERRUPTED : EXIT_NOT_CONVERGED;
    }
    const std::string stem = document.stem().string();
    std::vector<std::pair<std::string, std::string>> files;
    if (runner.wants(FORMAT_CSV)) files.emplace_back(stem + "_cv.csv", cv_points_csv(cv));
    if (runner.wants(FORMAT_TXT))
        files.emplace_back(stem + "_cv_results.txt",
                           cv_results_report(cv, run.sweep_settings, *run.input, materials));
    // The first point's output may be absent, and is then left out without a message.
    if (runner.wants(FORMAT_JSON) && cv.out0)
        files.emplace_back(stem + "_cv_first_point.json", solver_output_text(*cv.out0));
    runner.write_outputs(files);
    // Comes after the write, so the solved points are kept, and before the convergence count:
    // Ctrl-C decides the status whatever the points say.
    if (interrupted) return EXIT_INTERRUPTED;

    const std::size_t failed = failed_cv_points(cv);
    if (failed > 0)
        runner.warning(std::to_string(failed) + " of " + std::to_string(cv.V.size()) +
                       " C-V points did not converge");
    // A sweep that ended early by itself counts as not converged, even when each point it has is
    // good.
    return cv.aborted || failed > 0 ? EXIT_NOT_CONVERGED : EXIT_OK;
}

// The document, the materials file and the output folder are all checked before the solve.
// Afterwards the outcome goes to write_sweep when it holds a C-V result, else to write_solve.
int run(Runner& runner, const fs::path& document) {
    DocumentRun run = runner.document_run(document);
    const std::string materials = runner.materials_file().string();
    runner.output_folder();  // refused now rather than after the solve
    // Only these runs are asked to stop between steps, through the callbacks of progress_of. For
    // the others Ctrl-C keeps its usual effect, since a handler that only sets a flag would seem
    // to do nothing.
    const bool long_work = run.choices.cv_sweep || run.input->options.quantum_self_consistent;
    RunOutcome outcome;
    bool interrupted = false;
    {
        // Its block closes before the results are handled, so the bar's line is ended and the
        // handler removed before any notice or error is printed.
        Progress progress(runner.options().quiet);
        std::unique_ptr<StopOnInterrupt> stop;
        if (long_work) stop = std::make_unique<StopOnInterrupt>();
        try {
            // Only a ValueError is turned into bad input, with the document's name in front; other
            // exceptions go on to main.
            outcome = run_document(run, materials, progress_of(progress));
        } catch (const ValueError& e) {
            // The window's "CV error" and "Simulation error" boxes: the user's to mend.
            throw BadInput(
                document.string() + ": " +
                (run.choices.cv_sweep ? std::string(CV_ERROR_TITLE) : "Simulation error") + ": " +
                e.what());
        }
        // The flag belongs to the process, not to `stop`, so it can be read even when no handler
        // was set; it is then still 0.
        interrupted = StopOnInterrupt::requested();
    }
    // Tested before `interrupted`, because a stopped sweep has points to keep while a stopped
    // single solve is dropped.
    if (outcome.cv) return write_sweep(runner, document, run, *outcome.cv, interrupted);
    if (interrupted) {
        error("stopped before the solve ended; nothing written");
        return EXIT_INTERRUPTED;
    }
    // Reads outcome.out without a test: a run that was not stopped and has no C-V result must have
    // filled it.
    return write_solve(runner, document, *run.input, *outcome.out);
}

}  // namespace

// An empty list means converged, and write_solve takes its exit status from that. The solve and
// its quantum feedback are judged apart, so there may be two warnings.
std::vector<std::string> convergence_warnings(const ValueMap& out) {
    std::vector<std::string> warnings;
    const Value* converged = out.find(out_key::converged);
    // A missing entry counts as not converged.
    if (!converged || !converged->truthy()) {
        const Value* used = out.find(out_key::iterations);
        const Value* limit = out.find(out_key::max_iter);
        // A count missing from the output is shown as "?", so the warning still appears, as in "(?
        // of 200 iterations)".
        warnings.push_back("the solve did not converge (" + (used ? to_text(*used) : "?") + " of " +
                           (limit ? to_text(*limit) : "?") +
                           " iterations); its results are written all the same");
    }
    if (const Value* fb = out.find(out_key::quantum_feedback);
        fb && fb->kind() == Value::Kind::Map) {
        const ValueMap& summary = fb->as_map();
        const Value* enabled = summary.find("enabled");
        const Value* done = summary.find("converged");
        // Stricter than the test above: feedback must be on, and its converged entry present and
        // false. A missing one gives no warning here.
        if (enabled && enabled->truthy() && done && !done->truthy())
            warnings.push_back(
                "the quantum feedback did not converge; the last iteration's "
                "results are written");
    }
    return warnings;
}

// A point counts as failed when its charge is NaN or infinite: 1e12, NaN and 2e12 give 1.
std::size_t failed_cv_points(const CVResult& cv) {
    std::size_t failed = 0;
    for (double q : cv.Qtop_Cpcm2)
        if (!std::isfinite(q)) ++failed;
    return failed;
}

// Registers the options only; the solve starts when the returned command is called, after parsing.
Command add_run_command(CLI::App& app, Runner& runner) {
    auto document = std::make_shared<std::string>();
    CLI::App* sub =
        app.add_subcommand("run", "Solve a structure document as the window's Run does");
    sub->footer(
        "One solve, with the bound states when the document asks for them, writes\n"
        "<name>_output.json (the solver output), <name>_nodes.csv (the per-node arrays,\n"
        "depth first), <name>_results.txt and <name>_bound_states.txt (the reports of the\n"
        "result windows). With the document's C-V switch on, the C-V sweep writes\n"
        "<name>_cv.csv, <name>_cv_results.txt and <name>_cv_first_point.json, with the\n"
        "document's C-V settings.\n\nExample: laminode-run run stack.pjson -o results");
    sub->add_option("document", *document, "Structure file (.pjson)")
        ->required()
        ->type_name("FILE");
    sub->fallthrough();
    // The formats are checked first, before the document is read.
    return {sub, [&runner, document] {
                runner.require_formats({FORMAT_JSON, FORMAT_CSV, FORMAT_TXT}, "run");
                return run(runner, fs::path(*document));
            }};
}

}  // namespace laminode::cli
