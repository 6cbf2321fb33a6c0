// "sweep": the parameter sweep of a structure document with the sweep window's command, its
// CSV, and its plot drawn by the window layer's helper program where the build has one.
#include "analyses/sweep_command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_window_text.h"
#include "cli/progress.h"
#include "cli/runner.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_io.h"
#include "common/value_convert.h"
#include "orchestration/solver_adapter.h"
#include "solver/output_keys.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace laminode::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlotHelper = "laminode-sweep-plot";

// The helper that draws the plot with the window's plot code: beside this program.
fs::path plot_helper() { return executable_path().parent_path() / std::string(kPlotHelper); }

// Also false when the file does not exist, so one test covers a helper that was not built and one
// that may not be run.
bool is_executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// A folder of this process's own in the temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    // mkdtemp replaces the six X characters in the buffer itself, so `pattern` holds the real name
    // afterwards. It creates the folder with access for the owner only. An empty TMPDIR is treated
    // like an unset one.
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/laminode-run-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw_os_error(errno, pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The PNG of the sweep plot, as the sweep window saves it.
std::string draw_plot(const fs::path& helper, const ValueMap& result, bool logx) {
    // Lives until the function returns or throws, so the folder is removed on failures too. The
    // image is read into the returned string before that happens.
    const ScratchFolder scratch;
    const fs::path data = scratch.path() / "sweep.json";
    const fs::path image = scratch.path() / "sweep.png";
    write_file_atomically(data, dump_json(to_json(result)));
    std::vector<std::string> args{helper.string(), data.string(), image.string()};
    // Added before the pointers are taken: argv points into the strings of `args`, and growing
    // that vector later could move them.
    if (logx) args.emplace_back("--log-x");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Without a session's runtime folder the toolkit makes one in the temporary folder and
    // leaves it there; the private scratch folder, removed afterwards, serves instead.
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) variables.emplace_back(*v);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        // An empty entry may still be present, and with two entries of the same name the helper
        // might find the empty one first. It is dropped before the new one is added.
        std::erase_if(variables,
                      [](const std::string& v) { return v.starts_with("XDG_RUNTIME_DIR="); });
        variables.push_back("XDG_RUNTIME_DIR=" + scratch.path().string());
    }
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno. With no file actions the
    // child shares this program's standard streams.
    if (const int err =
            ::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), envp.data()))
        throw_os_error(err, helper);
    int status = 0;
    // A signal such as Ctrl-C can interrupt the wait with EINTR; waiting again makes sure the
    // helper has ended before its image is read and its folder removed.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw_os_error(errno, helper);
    }
    // Only a normal exit with status 0 counts as a drawn plot. The exit status is meaningful only
    // when WIFEXITED holds; otherwise the message gives the signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error("the plot could not be drawn: " + helper.string() + " ended with " +
                    (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))));
    return read_file_bytes(image);
}

// A result without the flag counts as not converged.
bool converged(const ValueMap& out) {
    const Value* flag = out.find(out_key::converged);
    return flag && flag->truthy();
}

// Checks everything that can be refused up front: formats, thread count, sweep command, document,
// range, plot helper, materials and output folder. Only then does it solve, so a typing mistake
// does not cost a long computation. Afterwards it writes the CSV first and the plot second, and
// picks the exit status.
int sweep(Runner& runner, const std::string& document_path,
          const std::optional<std::string>& requested_threads) {
    runner.require_formats({FORMAT_CSV, FORMAT_PNG}, "sweep", true);
    const std::optional<std::int64_t> threads = checked_threads(requested_threads);
    const std::vector<std::string>& command = runner.options().after_separator;
    if (command.empty())
        throw BadInput("sweep: no sweep command; give it after --, e.g. -- " +
                       std::string(SWEEP_EXAMPLE_COMMAND));
    ValueMap settings;
    try {
        settings = RaisingArgumentParser().parse(command);
    } catch (const SweepError& e) {
        throw BadInput(std::string("Command error: ") + e.what());
    }
    const fs::path document(document_path);
    DocumentRun run = runner.document_run(document);
    std::vector<double> values;
    try {
        values = make_values(settings.get_double("start"), settings.get_double("stop"),
                             settings.get_int("num"), settings.get_bool("log"));
    } catch (const SweepError& e) {
        throw BadInput(std::string("Range error: ") + e.what());
    }
    // wants() is also true when no format was named, so the list is tested as well. A PNG asked
    // for by name is an error without the helper; by default its absence only brings a notice, and
    // the CSV is still written.
    const bool explicit_png = !runner.options().formats.empty() && runner.wants(FORMAT_PNG);
    const bool can_draw = is_executable(plot_helper());
    if (explicit_png && !can_draw)
        throw BadInput("--format png: this build has no window layer to draw the plot (" +
                       std::string(kPlotHelper) + " is not beside " + std::string(PROGRAM) + ")");
    const std::string materials = runner.materials_file().string();
    // Called for its effect: the folder is made and probed now, so an unwritable one is reported
    // before the solve. Later calls return the cached path.
    runner.output_folder();

    // The points are solved on worker threads.
    std::atomic<std::size_t> unconverged = 0;
    const std::string param = settings.get_string("param");
    ValueMap result;
    bool interrupted = false;
    {
        // Progress display and interrupt handling are limited to this block. Both end before the
        // notices below are printed, and also when the sweep throws.
        Progress progress(runner.options().quiet);
        const StopOnInterrupt stop;
        try {
            result = sweep_from_sim(
                *run.input, settings.get_int("layer"), param, values,
                {.dx_nm = settings.get_double("dx"),
                 .materials_path = materials,
                 .progress_cb =
                     [&progress, &param](std::size_t i, std::size_t n, double v) {
                         progress.update(i, n, sweep_progress_label(i, n, param, v));
                     },
                 .solve =
                     [&unconverged](SimulationInput& sim, const RunOptions& options) {
                         // Wraps the solver to count points that did not converge, since the sweep
                         // itself returns normally for them. The counter is atomic because several
                         // workers may raise it at once.
                         ValueMap out = run_vurazez(sim, options);
                         if (!converged(out)) ++unconverged;
                         return out;
                     },
                 .threads = threads,
                 .stop_requested = [] { return StopOnInterrupt::requested(); }});
        } catch (const SweepError& e) {
            throw BadInput(std::string("Sweep error: ") + e.what());
        }
        // Read while `stop` is still in scope, and kept in a local for the notice, the file output
        // and the exit status.
        interrupted = StopOnInterrupt::requested();
        const std::size_t done = result.at("rows").as_maps().size();
        if (!interrupted) progress.update(done, values.size(), "Done.");
    }
    if (const Value* note = result.find("warning"); note && !note->is_none())
        runner.notice("Note", to_text(*note));
    // An interrupted sweep is not discarded: the points already solved go on to the CSV and the
    // plot below.
    if (interrupted)
        runner.notice("Sweep stopped", std::to_string(result.at("rows").as_maps().size()) + " of " +
                                           std::to_string(values.size()) + " points were solved.");

    // For stack.pjson, stem() gives "stack", and the sweep's own stem with layer and parameter
    // follows the underscore. CSV and PNG share the result, so they sort together.
    const std::string stem = document.stem().string() + "_" + sweep_file_stem(&result);
    if (runner.wants(FORMAT_CSV)) {
        const fs::path csv = runner.output_folder() / (stem + ".csv");
        write_csv(result, csv);
        // write_csv writes the file itself, so it has to be recorded here; write_output does both
        // for the PNG.
        runner.record_output(csv);
    }
    if (runner.wants(FORMAT_PNG)) {
        if (can_draw) {
            // Drawn after the CSV is written and listed, so a helper that fails still leaves the
            // data behind.
            runner.write_output(stem + ".png",
                                draw_plot(plot_helper(), result, settings.get_bool("log")));
        } else {
            runner.notice("No plot", "This build has no window layer to draw the plot (" +
                                         std::string(kPlotHelper) + " is not beside " +
                                         std::string(PROGRAM) + "); the CSV holds its data.");
        }
    }
    // Interruption takes precedence: a stopped sweep returns this status without the convergence
    // warning, even if some of its points did not converge.
    if (interrupted) return EXIT_INTERRUPTED;
    if (unconverged > 0) {
        runner.warning(std::to_string(unconverged.load()) + " of " + std::to_string(values.size()) +
                       " sweep points did not converge");
        return EXIT_NOT_CONVERGED;
    }
    return EXIT_OK;
}

}  // namespace

Command add_sweep_command(CLI::App& app, Runner& runner) {
    // The parser fills these strings after this function has returned, so they live on the heap.
    // The parser refers to them by reference, and the returned callback holds the shared pointers
    // that keep them alive. `runner` is captured by reference and must outlive the command.
    auto document = std::make_shared<std::string>();
    auto threads = std::make_shared<std::optional<std::string>>();
    CLI::App* sub = app.add_subcommand("sweep", "Run the parameter sweep of a structure document");
    sub->footer(
        "The sweep window's command follows -- at the end of the line: --layer N\n"
        "--param thickness|doping|x|temperature --start A --stop B --num N [--log]\n"
        "[--dx NM]. Writes\n"
        "<name>_qe_sweep_L<layer>_<param>.csv and, where the window layer is built,\n"
        "the plot as <name>_qe_sweep_L<layer>_<param>.png.\n\nExample: laminode-run "
        "sweep stack.pjson -- " +
        std::string(SWEEP_EXAMPLE_COMMAND));
    sub->add_option("document", *document, "Structure file (.pjson)")
        ->required()
        ->type_name("FILE");
    add_threads_option(*sub, *threads);
    // Lets options that belong to the parent command, such as the output folder, be given after
    // the word "sweep" as well.
    sub->fallthrough();
    return {sub, [&runner, document, threads] { return sweep(runner, *document, *threads); }};
}

}  // namespace laminode::cli
