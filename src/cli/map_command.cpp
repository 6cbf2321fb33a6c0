// "map": a design map of a structure document, several knobs on a grid (--param, one per
// axis) or on the points of a CSV file (--points), solved on every processor into one CSV.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/design_map.h"
#include "analyses/sweep_command.h"
#include "cli/progress.h"
#include "cli/runner.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/pyformat.h"

namespace laminode::cli {
namespace {

namespace fs = std::filesystem;

// A points file is a table typed by hand or written by a script, never a large document.
inline constexpr ReadLimit POINTS_FILE_LIMIT{.max_bytes = 64'000'000, .kind = "points file"};

// The refusals of read_axis and the help of --param both quote this form, so a change to what
// read_axis takes needs a change here too.
constexpr std::string_view kAxisForm = "LAYER:NAME:START:STOP:NUM[:log]";

// add_map_command binds the options to these fields; the parser fills them, and design_map reads
// them once parsing has ended. Just one of `axes` and `points` may be given, which design_map
// checks, not the parser.
struct MapRequest {
    std::string document;
    std::vector<std::string> axes;
    std::string points;
    double dx_nm = 1.0;
    // Stays text until checked_threads turns it into a number, so a bad value is refused in
    // design_map and not by the parser.
    std::optional<std::string> threads;
    std::int64_t max_points = MAX_MAP_POINTS;
};

// Empty pieces are kept: "1::5" gives "1", "" and "5", and an empty text gives one empty piece.
// The result therefore has at least one element, and a missing value is seen by the callers
// instead of shifting the ones after it.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // For the last piece `end` is npos and the count is far too large; substr cuts it to what
        // is left of the text, so the tail needs no case of its own.
        parts.emplace_back(strip(text.substr(start, end - start)));
        if (end == std::string_view::npos) return parts;
        // After a separator at the very end, `start` equals the text's size, which find and substr
        // both accept; the next round adds the empty last piece and returns.
        start = end + 1;
    }
}

// The knob at the front of `words`: "LAYER:NAME", or "temperature" alone (its reference
// layer is then the surface layer); `used` is the number of words it took.
MapKnob read_knob(const std::vector<std::string>& words, std::size_t& used) {
    // Tested first because the word stands alone here, while any other knob needs two words.
    // "1:temperature" does not match and goes on below, taking two words and keeping layer 1.
    if (!words.empty() && words[0] == "temperature") {
        used = 1;
        return {0, "temperature"};
    }
    // Guards the access to words[1]. The exception is for the callers, which catch it and refuse
    // the axis or the column in their own words.
    if (words.size() < 2) throw ValueError("no LAYER:NAME");
    // Set before parse_int, which can still throw: after an exception `used` does not mean that a
    // knob was read.
    used = 2;
    return {parse_int(words[0]), words[1]};
}

// Reads the knob from the front and the range from what is left. "1:doping:1e17:1e19:10:log" has
// six words: the knob takes two, four are left and the last is "log", so make_values gets 1e17,
// 1e19, 10 and true. "temperature:77:400:12:log" has five, of which the knob takes one, and four
// are left again.
MapAxis read_axis(const std::string& spec) {
    const std::vector<std::string> words = split(spec, ':');
    // Returns the exception for the caller to throw, with the whole axis quoted before the reason
    // and the expected form after it.
    const auto refuse = [&](const std::string& why) {
        return BadInput("--param " + spec + ": " + why + "; give " + std::string(kAxisForm) +
                        ", e.g. 1:thickness:5:50:10 or temperature:77:400:12:log");
    };
    std::size_t used = 0;
    MapKnob knob;
    try {
        knob = read_knob(words, used);
    } catch (const std::exception& e) {
        throw refuse(std::string("the layer is no number (") + e.what() + ")");
    }
    // Cannot wrap below zero: read_knob takes one word only when there is one, and two only when
    // there are two.
    const std::size_t left = words.size() - used;
    // "log" counts only as the fourth word after the knob. "1:thickness:5:50:10:lin" also leaves
    // four, but `log` stays false and the next line refuses it.
    const bool log = left == 4 && words.back() == "log";
    if (left != 3 && !log) throw refuse("expected START:STOP:NUM after the name");
    double start = 0.0;
    double stop = 0.0;
    std::int64_t num = 0;
    try {
        start = parse_float(words[used]);
        stop = parse_float(words[used + 1]);
        num = parse_int(words[used + 2]);
    } catch (const std::exception& e) {
        throw refuse(e.what());
    }
    // Numbers that read well may still make no range. That refusal comes from make_values as a
    // SweepError and leaves as BadInput, so main ends with the status for bad input.
    try {
        return {knob, make_values(start, stop, num, log)};
    } catch (const SweepError& e) {
        throw BadInput("--param " + spec + ": Range error: " + e.what());
    }
}

// A CSV file whose header names the knobs as --param does ("1:thickness", "temperature") and
// whose rows are the points, one value per knob.
struct PointsFile {
    // Column i of the file is knobs[i], and its value in each point is at the same index i;
    // read_points refuses a row of any other length.
    std::vector<MapKnob> knobs;
    std::vector<std::vector<double>> points;
};

// The first line that is not blank is the header, the others are points. Every fault is thrown as
// BadInput, and those inside the table name the file and line.
PointsFile read_points(const fs::path& path) {
    std::string text;
    try {
        text = read_regular_file(expand_user(path), POINTS_FILE_LIMIT);
    } catch (const std::exception& e) {
        throw BadInput("--points: " + std::string(e.what()));
    }
    PointsFile file;
    std::size_t line_number = 0;
    bool header = true;
    for (std::string line : split(text, '\n')) {
        // Counted before blank lines are skipped, so the number in a message is the line's place
        // in the file.
        ++line_number;
        // Also drops the empty piece that split returns after the file's last newline.
        if (line.empty()) continue;
        const std::string where = path.string() + " line " + std::to_string(line_number) + ": ";
        // Empty fields count too: under two columns the row "5,300," has three fields and is
        // refused for its number of values.
        const std::vector<std::string> fields = split(line, ',');
        if (header) {
            for (const std::string& field : fields) {
                std::size_t used = 0;
                const std::vector<std::string> words = split(field, ':');
                try {
                    file.knobs.push_back(read_knob(words, used));
                } catch (const std::exception&) {
                    // read_knob may have set `used` to 2 before it threw, as for "x:thickness".
                    // Without this reset the test below would take that column for a good one,
                    // with no knob added.
                    used = 0;
                }
                // The knob must use up the whole field: "1:thickness:5" has three words and
                // read_knob takes two, so it is refused.
                if (used == 0 || used != words.size())
                    throw BadInput(where + "column " + repr_string(field) +
                                   " is no parameter; name each as LAYER:NAME (1:thickness) or "
                                   "temperature");
            }
            header = false;
            continue;
        }
        if (fields.size() != file.knobs.size())
            throw BadInput(where + std::to_string(fields.size()) + " values for " +
                           std::to_string(file.knobs.size()) + " columns");
        // The reference holds for this row only; the next emplace_back may move the points.
        std::vector<double>& point = file.points.emplace_back();
        for (const std::string& field : fields) {
            try {
                point.push_back(parse_float(field));
            } catch (const std::exception&) {
                throw BadInput(where + repr_string(field) + " is not a number");
            }
        }
    }
    // Still true only when no line had any text. A header without rows passes this check and gives
    // knobs with no points.
    if (header)
        throw BadInput("--points: " + path.string() +
                       " is empty; its first line names the parameters");
    return file;
}

// Gives the first number of design_map's warning, and decides between EXIT_OK and
// EXIT_NOT_CONVERGED.
std::size_t unconverged_rows(const DesignMap& map) {
    std::size_t count = 0;
    for (const DesignMapRow& row : map.rows) count += !row.converged;
    return count;
}

// A row counts here when it has a failure text, whatever its converged flag says.
std::size_t failed_rows(const DesignMap& map) {
    std::size_t count = 0;
    for (const DesignMapRow& row : map.rows) count += !row.failure.empty();
    return count;
}

// Options, axes and points are checked first, then the document, materials and output folder, so
// that bad input is refused before a long solve. After the solve the CSV is written first and the
// exit status chosen last.
int design_map(Runner& runner, const MapRequest& request) {
    runner.require_formats({FORMAT_CSV}, "map");
    const std::optional<std::int64_t> threads = checked_threads(request.threads);
    if (request.axes.empty() && request.points.empty())
        throw BadInput("map: no parameters; give one --param per axis (e.g. --param "
                       "1:thickness:5:50:10) or the points with --points FILE.csv");
    if (!request.axes.empty() && !request.points.empty())
        throw BadInput("map: --param and --points do not go together; give one of them");
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with zero and negative values.
    if (!(request.dx_nm > 0.0)) throw BadInput("--dx must be > 0");
    std::vector<MapAxis> axes;
    for (const std::string& spec : request.axes) axes.push_back(read_axis(spec));
    // Whether this holds a value decides below between run_design_map and run_design_grid.
    const std::optional<PointsFile> points =
        request.points.empty() ? std::nullopt
                               : std::optional<PointsFile>(read_points(request.points));

    const fs::path document(request.document);
    DocumentRun run = runner.document_run(document);
    const std::string materials = runner.materials_file().string();
    // Called here for its refusal: a folder that cannot be used ends the command before the solve,
    // not after it.
    runner.output_folder();

    DesignMap map;
    bool interrupted = false;
    {
        // The block around these two ends before any notice is printed: the handler for Ctrl-C is
        // put back, then the bar's line is ended.
        Progress progress(runner.options().quiet);
        const StopOnInterrupt stop;
        // Empty at first, so that a count of 0 is shown too.
        std::optional<std::size_t> shown;
        const DesignMapOptions options{
            .dx_nm = request.dx_nm,
            .materials_path = materials,
            .threads = threads,
            .tick_cb =
                [&progress, &shown](std::size_t done, std::size_t total) {
                    // The same count may be reported more than once, and without a terminal each
                    // update would print another line.
                    if (shown == done) return;
                    shown = done;
                    progress.update(done, total,
                                    "Solved " + std::to_string(done) + " of " +
                                        std::to_string(total) + " points");
                },
            .stop_requested = [] { return StopOnInterrupt::requested(); },
            .max_points = request.max_points};
        try {
            map = points ? run_design_map(*run.input, points->knobs, points->points, options)
                         : run_design_grid(*run.input, axes, options);
        } catch (const SweepError& e) {
            throw BadInput(std::string("Map error: ") + e.what());
        }
        // Both are needed: after a Ctrl-C that did not stop the map, its result is treated as a
        // finished one.
        interrupted = StopOnInterrupt::requested() && map.stopped();
    }
    for (const std::string& note : map.warnings) runner.notice("Note", note);
    if (interrupted)
        runner.notice("Map stopped", std::to_string(map.rows.size()) + " of " +
                                         std::to_string(map.point_count) +
                                         " points were solved.");

    // The stem drops folder and extension: "designs/stack.pjson" gives "stack_map.csv" in the
    // output folder.
    const fs::path csv = runner.output_folder() / (document.stem().string() + "_map.csv");
    // Written before the status is chosen, so a stopped or unconverged map keeps the rows it has.
    write_design_map_csv(map, csv);
    runner.record_output(csv);
    if (interrupted) return EXIT_INTERRUPTED;
    // Zero counts as false, so a map with all rows converged skips the block. With 3 unconverged
    // rows of 20, one of them with a failure text, the warning reads "3 of 20 map points did not
    // converge (1 failed; ...)".
    if (const std::size_t unconverged = unconverged_rows(map)) {
        const std::size_t failed = failed_rows(map);
        runner.warning(std::to_string(unconverged) + " of " + std::to_string(map.rows.size()) +
                       " map points did not converge" +
                       (failed ? " (" + std::to_string(failed) +
                                     " failed; the failure column says why)"
                               : std::string()));
        return EXIT_NOT_CONVERGED;
    }
    return EXIT_OK;
}

}  // namespace

// The options write into `request` during parsing, after this function has returned. The shared
// pointer held by the returned command keeps it alive until then.
Command add_map_command(CLI::App& app, Runner& runner) {
    auto request = std::make_shared<MapRequest>();
    CLI::App* sub = app.add_subcommand(
        "map", "Run a design map of a structure document: several parameters at once");
    sub->footer(
        "Each --param is one axis, " + std::string(kAxisForm) +
        ";\nNAME is thickness, doping, x (percent) or temperature (which needs no LAYER).\n"
        "The map solves every combination, the first axis varying slowest. --points\n"
        "FILE.csv gives the points instead: a header naming the parameters\n"
        "(1:thickness,temperature), then one row per point. Writes <name>_map.csv: a\n"
        "column per parameter and figure of merit, converged (1/0) and failure (why a\n"
        "point did not solve; the map goes on). The points run on all processors unless\n"
        "-j says otherwise.\n\nExample: laminode-run map stack.pjson \\\n"
        "    --param 1:thickness:5:50:10 --param 1:doping:1e17:1e19:10:log");
    sub->add_option("document", request->document, "Structure file (.pjson)")
        ->required()
        ->type_name("FILE");
    // One value per --param, with repeats gathered in order. Without expected(1) the vector option
    // would also take the words after it, such as the document.
    sub->add_option("--param", request->axes, "One axis of the grid: " + std::string(kAxisForm))
        ->type_name("AXIS")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sub->add_option("--points", request->points, "CSV file of the points")->type_name("FILE");
    sub->add_option("--dx", request->dx_nm, "Mesh spacing of every solve in nm (default: 1)")
        ->type_name("NM");
    sub->add_option("--max-points", request->max_points,
                    "Refuse a map of more points than this (default: " +
                        std::to_string(MAX_MAP_POINTS) + ")")
        ->type_name("N");
    add_threads_option(*sub, request->threads);
    // Hands options this subcommand does not know to the main parser, so -o or -q may follow
    // "map".
    sub->fallthrough();
    return {sub, [&runner, request] { return design_map(runner, *request); }};
}

}  // namespace laminode::cli
