// What the subcommands of laminode-run share: the options every one of them takes, the exit
// statuses, the error that reports bad input, the materials file and document readers, the
// output folder and its files, and the messages on standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "app/structure_io.h"
#include "app/structure_run.h"

namespace CLI {
class App;
}

namespace laminode::cli {

inline constexpr std::string_view PROGRAM = "laminode-run";

// The exit statuses, as --help and the README list them.
enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,         // the program failed (the message says where)
    EXIT_BAD_INPUT = 2,      // a document, option or folder the program refuses
    EXIT_NOT_CONVERGED = 3,  // a solve did not converge; its results are written all the same
    EXIT_INTERRUPTED = 130,  // stopped with Ctrl-C after writing the points done
};

// The output formats a subcommand may write.
inline constexpr std::string_view FORMAT_JSON = "json";
inline constexpr std::string_view FORMAT_CSV = "csv";
inline constexpr std::string_view FORMAT_TXT = "txt";
inline constexpr std::string_view FORMAT_PNG = "png";

// Input the program refuses: one message, the bad-input status, nothing written.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options before or after any subcommand.
struct RunnerOptions {
    std::filesystem::path output = ".";
    std::optional<std::filesystem::path> materials;
    std::vector<std::string> formats;  // empty: every format the subcommand has
    bool quiet = false;
    // The words after the first "--": the sweep's own command, which the parser never sees.
    std::vector<std::string> after_separator;
};

// A subcommand: its parser, and what it does once the command line is read.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

class Runner {
  public:
    explicit Runner(RunnerOptions& options) : options_(options) {}

    const RunnerOptions& options() const { return options_; }
    // Whether `format` was asked for (every format when none was named).
    bool wants(std::string_view format) const;
    // Bad input when a format was asked for that `command` does not write, or when words
    // follow "--" for a command that takes none.
    void require_formats(std::initializer_list<std::string_view> writes, std::string_view command,
                         bool takes_words = false) const;

    // The materials file of the run: --materials, or the window's lookup (the per-user copy
    // first when installed). Read once here, so a bad file is bad input before any solve.
    const std::filesystem::path& materials_file();
    // The structure document at `path`; its reader's message, naming the file, as bad input.
    UIStructureDoc read_document(const std::filesystem::path& path) const;
    // What Run builds from the document at `path`, its notices said; the box that refuses
    // the input as bad input naming the file.
    DocumentRun document_run(const std::filesystem::path& path);

    // The output folder, made when missing; bad input when it cannot be written.
    const std::filesystem::path& output_folder();
    // Removes the output folder again when this run made it and wrote nothing into it.
    void discard_empty_output();
    // Writes one result file whole into the output folder and lists it on standard output.
    void write_output(const std::string& name, std::string_view text);
    // Writes several at once, each whole (their waits for the disk overlap), and lists them
    // in the order given; the first failure is thrown once all are done.
    void write_outputs(const std::vector<std::pair<std::string, std::string>>& files);
    // A result file another writer put into the output folder, listed likewise.
    void record_output(const std::filesystem::path& path);
    // The files written so far, in order.
    const std::vector<std::filesystem::path>& written() const { return written_; }

    // "laminode-run: warning: ..." on standard error unless quiet.
    void notice(std::string_view title, std::string_view text) const;
    void warning(std::string_view text) const;

  private:
    RunnerOptions& options_;
    std::optional<std::filesystem::path> materials_;
    std::optional<std::filesystem::path> output_;
    std::optional<std::filesystem::path> created_;  // the outermost folder this run made
    std::vector<std::filesystem::path> written_;
};

// "laminode-run: <message>" on standard error.
void error(std::string_view message);

// One warning for a solve, and one for its quantum feedback, that did not converge; none
// for an output that did. An output that does not say counts as not converged.
std::vector<std::string> convergence_warnings(const ValueMap& out);
// The points of a C-V sweep whose solve failed (they have no charge).
std::size_t failed_cv_points(const CVResult& cv);

// Adds -j/--threads, the worker count of a subcommand that solves many points.
void add_threads_option(CLI::App& command, std::optional<std::string>& threads);
// The count of -j as the core takes it (absent: one per processor); bad input for a word that
// is no count or a count no machine has, before anything runs.
std::optional<std::int64_t> checked_threads(const std::optional<std::string>& threads);

// The subcommands, each added to `app` with its options.
Command add_run_command(CLI::App& app, Runner& runner);
Command add_sweep_command(CLI::App& app, Runner& runner);
Command add_materials_command(CLI::App& app, Runner& runner);
Command add_map_command(CLI::App& app, Runner& runner);

}  // namespace laminode::cli
