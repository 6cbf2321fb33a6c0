// The process entry of laminode-run: the options every subcommand shares, the subcommands,
// and the exit status of what ran.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_version.h"
#include "app/feature_flags.h"
#include "cli/runner.h"
#include "common/errors.h"
#include "common/file_io.h"

namespace {

using namespace laminode;
using namespace laminode::cli;

constexpr const char* kFooter =
    "Exit status:\n"
    "  0    success\n"
    "  1    the program failed (the message says where)\n"
    "  2    bad input: a document, materials file, option or output folder it refuses; the\n"
    "       message names the file, row and field, and nothing is written\n"
    "  3    a solve did not converge: its results are written all the same, with a warning\n"
    "  130  stopped with Ctrl-C: the points solved so far are written\n"
    "\n"
    "Files go into the output folder, named after the document: stack.pjson gives\n"
    "stack_output.json, stack_nodes.csv, stack_results.txt and so on; each path written is\n"
    "printed on standard output. Progress and notices go to standard error. The options\n"
    "above may stand before or after the subcommand.";

int run(int argc, char** argv) {
    RunnerOptions options;
    Runner runner(options);
    CLI::App app{"Solves Laminode structure documents without the window.", std::string(PROGRAM)};
    app.set_version_flag("--version",
                         std::string(PROGRAM) + " " + std::string(app_version::VERSION));
    app.require_subcommand(1);
    app.footer(kFooter);
    app.add_option("-o,--output", options.output,
                   "Folder for the result files, made when missing (default: the current "
                   "folder)")
        ->type_name("DIR");
    app.add_option("-m,--materials", options.materials,
                   "Materials file (default: the one the window reads, the per-user copy "
                   "first)")
        ->type_name("FILE");
    app.add_option("-f,--format", options.formats,
                   "Formats to write, comma-separated: json (solver output), csv (per-node "
                   "arrays, C-V points, sweep table), txt (reports), png (sweep plot); "
                   "default: all a command writes")
        ->type_name("LIST")
        ->delimiter(',')
        ->check(CLI::IsMember({std::string(FORMAT_JSON), std::string(FORMAT_CSV),
                               std::string(FORMAT_TXT), std::string(FORMAT_PNG)}));
    app.add_flag("-q,--quiet", options.quiet,
                 "No progress, notices or warnings on standard error (errors are still shown)");

    // One entry per subcommand; a new one is a function beside these and a line here.
    const std::vector<Command> commands = {
        add_run_command(app, runner),
        add_sweep_command(app, runner),
        add_map_command(app, runner),
        add_materials_command(app, runner),
    };
    // The sweep's own command follows "--" and is no business of the parser.
    std::vector<std::string> words(argv + 1, argv + argc);
    const auto separator = std::find(words.begin(), words.end(), "--");
    if (separator != words.end()) {
        options.after_separator.assign(separator + 1, words.end());
        words.erase(separator, words.end());
    }
    std::reverse(words.begin(), words.end());  // the parser takes them from the back
    try {
        app.parse(words);
    } catch (const CLI::ParseError& e) {
        // Help and version are answers, every other parse error is bad input.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string message = e.what();
        const std::vector<std::string> left = app.remaining();
        if (dynamic_cast<const CLI::RequiredError*>(&e) && !left.empty())
            message = "unknown subcommand '" + left.front() + "'";
        error(message + "\nRun with --help for more information.");
        return EXIT_BAD_INPUT;
    }
    for (const Command& command : commands) {
        if (!command.app->parsed()) continue;
        try {
            const int status = command.run();
            if (status == EXIT_INTERRUPTED) runner.discard_empty_output();
            return status;
        } catch (...) {
            runner.discard_empty_output();
            throw;
        }
    }
    return EXIT_BAD_INPUT;
}

}  // namespace

int main(int argc, char** argv) {
    // The window's entry sequence: a write past the file-size limit fails like one on a full
    // disk, and the extension is off in this process and in the plot helper it starts.
    ignore_file_size_signal();
    switch_extension_off();
    try {
        return run(argc, argv);
    } catch (const BadInput& e) {
        error(e.what());
        return EXIT_BAD_INPUT;
    } catch (const std::exception& e) {
        error(describe(e));
        return EXIT_FAILED;
    }
}
