// laminode-run as a user runs it from a shell: the files each subcommand writes against the
// core's own computation of them, the exit statuses, the messages on bad input with nothing
// written, progress on standard error, and Ctrl-C in the middle of a sweep or a map.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "analyses/design_map.h"
#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "app/feature_flags.h"
#include "app/result_files.h"
#include "app/structure_io.h"
#include "app/structure_run.h"
#include "cli/cli_support.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "common/pyformat.h"
#include "common/test_dirs.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;
using testing::run_cli;

// The reports here name the build as the program does: the extension off.
const bool kAsTheProgramStarts = (switch_extension_off(), true);

const fs::path kExamples = fs::path(LAMINODE_RUNTIME_DIR) / "structures";
// Successful runs below pass no -m option, so the program's default materials must agree with this
// file for its results to match the ones computed here.
const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

fs::path example(const char* category, const char* name) {
    return kExamples / category / (std::string(name) + ".pjson");
}

// The files in a folder, by name.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code given, a folder that does not exist yields an empty list instead of an
    // exception, so the comparison that follows reports the failure.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a literal list. Subfolders are listed too.
    std::sort(names.begin(), names.end());
    return names;
}

// A report with its provenance line's time taken out.
std::string timeless(const std::string& report) {
    // The stamp is precise to the minute, so two reports of the same solve can differ in it. A
    // marker takes its place instead of nothing, so a report that lacks the stamp still differs
    // from one that has it.
    static const std::regex time("  ·  \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}\n");
    return std::regex_replace(report, time, "  ·  (time)\n");
}

// What Run builds and solves for a document, computed here in the test's own process.
struct CoreRun {
    // Holds the built input that the solve and the reports read, so it has to stay alive as long
    // as they are in use.
    DocumentRun run;
    ValueMap out;
};

CoreRun core_solve(const fs::path& document) {
    // The output starts empty and is filled by the next statement, because the solve needs the
    // input and the grid step that building the document produced.
    CoreRun core{build_document_run(load_structure(document), {.materials_path = kMaterials}), {}};
    core.out = run_vurazez(*core.run.input,
                           {.materials_path = kMaterials, .dx_nm = core.run.choices.dx_nm});
    return core;
}

TEST(LaminodeRun, OneSolveWritesTheSolverOutputTheNodeArraysAndTheReports) {
    TempDir dir;
    const fs::path document = example("quantum_devices", "algaas_gaas_2d_electron_gas");
    // The relative output folder is resolved against the temporary folder the program is started
    // in, which is why the files are looked up under dir.path().
    const testing::CliRun cli = run_cli({"run", document.string(), "-o", "results"}, dir.path());
    // The checks below read the written files, so a failed run stops the test here and shows what
    // the program said.
    ASSERT_EQ(cli.status, 0) << cli.err;
    const fs::path out = dir.path() / "results";
    const std::string stem = "algaas_gaas_2d_electron_gas";
    // The listing is in name order, while standard output names the node table before the reports
    // and the bound states last, so the two expectations differ in order.
    EXPECT_EQ(listing(out),
              (std::vector<std::string>{stem + "_bound_states.txt", stem + "_nodes.csv",
                                        stem + "_output.json", stem + "_results.txt"}));
    // Each file written is named on standard output, as the shell sees the folder.
    EXPECT_EQ(cli.out, "results/" + stem + "_output.json\nresults/" + stem +
                           "_nodes.csv\nresults/" + stem + "_results.txt\nresults/" + stem +
                           "_bound_states.txt\n");

    // The expected texts come from the same solver and writers called in this process. The
    // comparison therefore checks that the program passes the document, grid step and materials
    // through unchanged; it does not check the physics. It also needs the solve to give identical
    // figures in both processes.
    CoreRun core = core_solve(document);
    EXPECT_EQ(read_file(out / (stem + "_output.json")), solver_output_text(core.out));
    EXPECT_EQ(read_file(out / (stem + "_nodes.csv")), node_arrays_csv(core.out));
    const SimulationInput& sim = *core.run.input;
    EXPECT_EQ(timeless(read_file(out / (stem + "_results.txt"))),
              timeless(results_report(sim, core.out, estimate_transport(sim, core.out, kMaterials),
                                      kMaterials)));
    EXPECT_EQ(timeless(read_file(out / (stem + "_bound_states.txt"))),
              timeless(bound_states_report(sim, core.out, kMaterials)));
    // The quantum feedback's iterations are the progress of this run.
    EXPECT_NE(cli.err.find("Quantum feedback iteration 1 of at most 20"), std::string::npos)
        << cli.err;

    // The JSON holds the bound states with their channels; the CSV one row per node.
    const Json json = parse_json(read_file(out / (stem + "_output.json")));
    EXPECT_TRUE(json.at("schrodinger").at("channels").contains("electron"));
    const std::string csv = read_file(out / (stem + "_nodes.csv"));
    EXPECT_TRUE(csv.starts_with("x (nm),")) << csv.substr(0, 80);
    // One header line and one line per node, each ended by a newline: a grid of 100 nodes gives
    // 101 newlines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
              static_cast<std::ptrdiff_t>(core.out.get_array("x_nm").size() + 1));
}

TEST(LaminodeRun, NodeColumnsNameTheirUnits) {
    // A trailing part that names a known unit moves into brackets, so mu_n_cm2Vs keeps the name
    // mu_n. The r of eps_r is no unit, so that key stays whole, and _V stays as it is because
    // nothing would be left for a name.
    const std::pair<const char*, const char*> cases[] = {
        {"x_nm", "x (nm)"},
        {"Ec_eV", "Ec (eV)"},
        {"phi_V", "phi (V)"},
        {"n_m3", "n (m^-3)"},
        {"Efield_Vpcm", "Efield (V/cm)"},
        {"external_charge_Cpm3", "external_charge (C/m^3)"},
        {"mu_n_cm2Vs", "mu_n (cm^2/(V s))"},
        {"me_m0", "me (m0)"},
        {"eps_r", "eps_r"},
        {"is_insulator", "is_insulator"},
        {"_V", "_V"},
    };
    for (const auto& [key, header] : cases) EXPECT_EQ(node_column_header(key), header) << key;
}

TEST(LaminodeRun, ACvDocumentSweepsWithItsOwnSettings) {
    TempDir dir;
    const fs::path document = example("cv_devices", "mos_capacitor");
    // Without -o the files go to the working folder, here the temporary one.
    const testing::CliRun cli = run_cli({"run", document.string()}, dir.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"mos_capacitor_cv.csv", "mos_capacitor_cv_first_point.json",
                                        "mos_capacitor_cv_results.txt"}));

    const DocumentRun run =
        build_document_run(load_structure(document), {.materials_path = kMaterials});
    // The core's sweep below takes its settings from the document. Were they defaults instead, the
    // test would no longer show that the document's own settings are used.
    ASSERT_TRUE(run.cv_settings_from_document);
    // The runner is handed the solver as a function together with the same materials and grid step
    // as the program's run, and then sweeps with the settings read from the document.
    const CVResult cv =
        CVRunner(run_vurazez, {.materials_path = kMaterials, .dx_nm = run.choices.dx_nm})
            .run(*run.input, run.sweep_settings);
    EXPECT_EQ(read_file(dir.path() / "mos_capacitor_cv.csv"), cv_points_csv(cv));
    EXPECT_EQ(timeless(read_file(dir.path() / "mos_capacitor_cv_results.txt")),
              timeless(cv_results_report(cv, run.sweep_settings, *run.input, kMaterials)));
    // The first point's output may be absent, so it is checked before it is dereferenced.
    ASSERT_TRUE(cv.out0);
    EXPECT_EQ(read_file(dir.path() / "mos_capacitor_cv_first_point.json"),
              solver_output_text(*cv.out0));
    // Plain progress lines, as standard error is no terminal here.
    const std::string last =
        "Done C-V point " + std::to_string(cv.V.size()) + " of " + std::to_string(cv.V.size());
    // This text stops before the total, whereas the closing line is built from the number of
    // points the core solved, so the program must have finished a sweep of the same length.
    EXPECT_NE(cli.err.find("Solving C-V point 1 of "), std::string::npos) << cli.err;
    EXPECT_NE(cli.err.find(last), std::string::npos) << cli.err;
}

TEST(LaminodeRun, FormatsQuietAndTheFilesAskedFor) {
    TempDir dir;
    const fs::path document = example("cv_devices", "mos_capacitor");
    // The quiet option stands before the subcommand here; the map test gives it after the
    // subcommand, and both places must work.
    const testing::CliRun cli =
        run_cli({"-q", "run", document.string(), "--format", "csv"}, dir.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(cli.err, "");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"mos_capacitor_cv.csv"});
    // Quiet silences the progress but not the list of written files. The default folder shows up
    // as the ./ in front of the name.
    EXPECT_EQ(cli.out, "./mos_capacitor_cv.csv\n");
}

TEST(LaminodeRun, TheSweepWritesTheWindowsTableAndPlot) {
    TempDir dir;
    const fs::path document = example("semiconductor_devices", "gaas_schottky_diode");
    // What follows the bare -- is the sweep command itself, kept apart from the program's own
    // options such as -o and -j.
    const testing::CliRun cli =
        run_cli({"sweep", document.string(), "-o", "out", "-j", "2", "--", "--layer", "0",
                 "--param", "temperature", "--start", "200", "--stop", "300", "--num", "3"},
                dir.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    const fs::path out = dir.path() / "out";
    // The file name joins the document's name, the layer index and the parameter, so sweeps of
    // different parameters do not overwrite each other in one folder.
    const std::string stem = "gaas_schottky_diode_qe_sweep_L0_temperature";

    // The same sweep through the core, its CSV written by the window's writer.
    const DocumentRun run =
        build_document_run(load_structure(document), {.materials_path = kMaterials});
    // The command is parsed here for its default grid step, since it names none. The layer,
    // parameter and values are repeated as literals in the call below.
    const ValueMap settings = parse_sweep_command(
        "--layer 0 --param temperature --start 200 "
        "--stop 300 --num 3");
    // The values are 200, 250 and 300, the last argument of make_values choosing even steps. The
    // program solved them on two threads, so equal tables also show that the thread count leaves
    // values and row order alone.
    const ValueMap result =
        sweep_from_sim(*run.input, 0, "temperature", make_values(200.0, 300.0, 3, false),
                       {.dx_nm = settings.get_double("dx"), .materials_path = kMaterials});
    // Written beside the output folder and not into it, so that the listing of that folder holds
    // the program's files alone.
    write_csv(result, dir.path() / "core.csv");
    EXPECT_EQ(read_file(out / (stem + ".csv")), read_file(dir.path() / "core.csv"));
    EXPECT_NE(cli.err.find("Point 3 of 3:  temperature = 300"), std::string::npos) << cli.err;
#ifdef LAMINODE_HAS_SWEEP_PLOT
    EXPECT_EQ(listing(out), (std::vector<std::string>{stem + ".csv", stem + ".png"}));
    // The leading bytes are the PNG signature; the picture itself is not compared.
    EXPECT_TRUE(read_file(out / (stem + ".png")).starts_with("\x89PNG\r\n\x1a\n"));
#else
    // Without the plotting part the sweep still succeeds, as the status was checked above, and
    // gives its table along with a note on standard error.
    EXPECT_EQ(listing(out), std::vector<std::string>{stem + ".csv"});
    EXPECT_NE(cli.err.find("no window layer"), std::string::npos) << cli.err;
#endif
}

TEST(LaminodeRun, TheMapWritesTheCoresTableFromAGridOrItsPoints) {
    TempDir dir;
    const fs::path document = example("semiconductor_devices", "gaas_schottky_diode");
    // Three doping values times two thicknesses make the six points that the progress line counts.
    const testing::CliRun grid =
        run_cli({"map", document.string(), "-o", "grid", "--param", "0:doping:1e16:1e18:3:log",
                 "--param", "0:thickness:300:600:2", "-j", "2"},
                dir.path());
    ASSERT_EQ(grid.status, 0) << grid.err;
    EXPECT_EQ(grid.out, "grid/gaas_schottky_diode_map.csv\n");
    EXPECT_NE(grid.err.find("Solved 6 of 6 points"), std::string::npos) << grid.err;

    // The same map through the core.
    const DocumentRun run =
        build_document_run(load_structure(document), {.materials_path = kMaterials});
    // The logarithmic axis gives 1e16, 1e17 and 1e18. Two points on the other axis are just its
    // ends, 300 and 600.
    const std::vector<MapAxis> axes{{{0, "doping"}, make_values(1e16, 1e18, 3, true)},
                                    {{0, "thickness"}, {300, 600}}};
    const DesignMap core = run_design_grid(*run.input, axes, {.materials_path = kMaterials});
    const std::string table = read_file(dir.path() / "grid" / "gaas_schottky_diode_map.csv");
    EXPECT_EQ(table, design_map_csv(core));
    EXPECT_TRUE(table.starts_with("L0_Nd_cm3,L0_thickness_nm,Rsheet_ohm_sq,")) << table;

    // The grid's points as a file, in another order of columns, give the same rows.
    std::string points = "0:thickness, 0:doping\r\n";
    // Each grid point holds doping first and thickness second, the order of the axes, and is
    // written the other way round to match the header above. The text must read back as the same
    // number, or the solved figures would differ.
    for (const std::vector<double>& p : grid_points(axes))
        points += repr_double(p[1]) + "," + repr_double(p[0]) + "\r\n";
    write_file(dir.path() / "points.csv", points);
    const testing::CliRun listed =
        run_cli({"map", document.string(), "-o", "listed", "--points", "points.csv", "-q"},
                dir.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    const std::string listed_table =
        read_file(dir.path() / "listed" / "gaas_schottky_diode_map.csv");
    const auto rows_of = [](const std::string& csv) {
        std::vector<std::string> rows;
        // The search starts at the line break that ends the header, so the header is left out.
        // Each row is the text between two breaks: for "h\r\na\r\n" the breaks at 1 and 4 give the
        // single row "a", and the missing third break ends the loop.
        for (std::size_t at = csv.find("\r\n"); at != std::string::npos;) {
            const std::size_t next = csv.find("\r\n", at + 2);
            if (next == std::string::npos) break;
            rows.push_back(csv.substr(at + 2, next - at - 2));
            at = next;
        }
        return rows;
    };
    // Checked with an assertion because the loop below indexes six rows.
    ASSERT_EQ(rows_of(listed_table).size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string a = rows_of(table)[i];
        const std::string b = rows_of(listed_table)[i];
        // The two value columns swap places; the figures are the same.
        const auto tail = [](const std::string& row) {
            // Cuts at the second comma: in "a,b,c,d" the commas are at 1 and 3, which leaves
            // ",c,d". The inner search finds the first comma and the outer one starts just behind
            // it.
            return row.substr(row.find(',', row.find(',') + 1));
        };
        EXPECT_EQ(tail(a), tail(b));
    }
}

TEST(LaminodeRun, AMapPointThatFailsKeepsItsRowAndTheMapGoesOn) {
    TempDir dir;
    const fs::path document = example("semiconductor_devices", "gaas_schottky_diode");
    // The middle point is the one that fails, so a solved point after it proves that the map went
    // on. This file uses bare newlines where the one in the grid test uses carriage returns too.
    write_file(dir.path() / "points.csv", "1:doping\n1e17\n1e24\n1e18\n");
    const testing::CliRun cli =
        run_cli({"map", document.string(), "--points", "points.csv"}, dir.path());
    // A map with a failed point still writes its table but does not exit with 0, so a script can
    // notice the failure.
    EXPECT_EQ(cli.status, 3) << cli.err;
    EXPECT_NE(cli.err.find("warning: 1 of 3 map points did not converge (1 failed; the failure "
                           "column says why)"),
              std::string::npos)
        << cli.err;
    const std::string csv = read_file(dir.path() / "gaas_schottky_diode_map.csv");
    // The header and three rows, the failed point's among them.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
    // The failed row keeps its parameter value, has nan for the results and 0 before the reason.
    // The line break in front ties the match to the start of a row.
    EXPECT_NE(csv.find("\r\n1e+24,nan,nan,nan,nan,nan,nan,nan,0,ValueError: "), std::string::npos)
        << csv;
    // The last row has 1 and an empty failure column: the point after the failed one was solved.
    EXPECT_TRUE(csv.ends_with(",1,\r\n")) << csv;
}

TEST(LaminodeRun, CtrlCStopsASweepOrAMapAfterWritingThePointsDone) {
    const std::string document = example("semiconductor_devices", "gaas_schottky_diode").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Text on standard error that triggers the interrupt. It has to appear well before the end
        // of the run, or there would be nothing left to stop.
        std::string interrupt_after;
        std::string csv;
        // The fewest rows the table may hold, taken from the trigger: when point 20 is announced,
        // the 19 before it are done.
        std::ptrdiff_t least_rows;
        std::string notice;
    };
    const Case cases[] = {
        {"sweep",
         {"sweep", document, "--format", "csv", "--", "--layer", "0", "--param", "doping",
          "--start", "1e15", "--stop", "1e18", "--num", "10000", "--log"},
         "Point 20 of 10000",
         "gaas_schottky_diode_qe_sweep_L0_doping.csv",
         19,
         "Sweep stopped: "},
        // "Solved 2" shows at a tick once 2, 20-29, 200-299 or 2 000-2 999 points are done.
        {"map on two threads",
         {"map", document, "-j", "2", "--param", "0:doping:1e15:1e18:100:log", "--param",
          "0:thickness:200:1000:100"},
         "Solved 2",
         "gaas_schottky_diode_map.csv",
         2,
         "Map stopped: "},
    };
    // Both cases ask for 10000 points, the map as 100 x 100, so that the signal arrives long
    // before the work is finished.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const testing::CliRun cli = run_cli(c.args, dir.path(), c.interrupt_after);
        // If the trigger text never appeared, no signal was sent and the checks below would say
        // nothing about stopping.
        ASSERT_TRUE(cli.interrupted) << cli.err;
        // 130 is 128 + 2, SIGINT being signal 2. run_cli reports the same number for a program
        // killed by the signal, so it is the table and the notice checked below that show an
        // orderly stop.
        EXPECT_EQ(cli.status, 130) << cli.err;
        const std::string csv = read_file(dir.path() / c.csv);
        // The header's line is taken off, leaving the number of points written.
        const auto rows = std::count(csv.begin(), csv.end(), '\n') - 1;
        // How far the run gets before the signal takes effect varies, so the count is only bounded
        // here. The notice must then state exactly the number of rows found in the file.
        EXPECT_GE(rows, c.least_rows);
        EXPECT_LT(rows, 10000);
        EXPECT_NE(cli.err.find(c.notice + std::to_string(rows) + " of 10000 points"),
                  std::string::npos)
            << cli.err.substr(cli.err.size() > 400 ? cli.err.size() - 400 : 0);
    }
}

TEST(LaminodeRun, MaterialsListedAndOneRecordShown) {
    TempDir dir;
    const testing::CliRun list = run_cli({"materials"}, dir.path());
    ASSERT_EQ(list.status, 0) << list.err;
    const Json file = parse_json(read_file(kMaterials));
    const Json& entries = file.at("materials");
    // One line for each record in the file, with no heading.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'),
              static_cast<std::ptrdiff_t>(entries.size()));
    // The list keeps the file's order. The space after the name rules out a longer name that
    // merely begins the same way.
    EXPECT_TRUE(list.out.starts_with(entries.at(0).at("name").get<std::string>() + " "));

    // Any spelling the table takes finds the record.
    const testing::CliRun one = run_cli({"materials", "al ga as"}, dir.path());
    ASSERT_EQ(one.status, 0) << one.err;
    const Json shown = parse_json(one.out);
    EXPECT_EQ(shown.at("name"), "AlGaAs");
    for (const Json& entry : entries)
        if (entry.at("name") == "AlGaAs") {
            // Parsed values are compared, so the record's content has to match the file's while
            // its spacing and line breaks need not.
            EXPECT_EQ(shown, entry);
        }
}

TEST(LaminodeRun, HelpListsTheSubcommandsAndExitStatuses) {
    TempDir dir;
    const testing::CliRun help = run_cli({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    // Fragments are looked for instead of the full text, so descriptions can be reworded, while
    // the subcommand names and the meanings of statuses 3 and 130 are held fixed.
    for (const char* text : {"run ", "sweep ", "map ", "materials ", "Exit status:",
                             "  3    a solve did "
                             "not converge",
                             "  130  stopped with Ctrl-C"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    const testing::CliRun version = run_cli({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    // The version behind the name is left open, so a new one does not break the test.
    EXPECT_TRUE(version.out.starts_with("laminode-run ")) << version.out;
}

// A copy of a delivered example with one change made to its JSON.
fs::path changed_example(const fs::path& folder, const std::string& name,
                         const std::function<void(Json&)>& change) {
    // Starting from a document that other tests run successfully means a refusal can be put down
    // to the one change. The folder has to exist already, as the copy is written straight into it.
    Json doc = parse_json(read_file(example("semiconductor_devices", "gaas_schottky_diode")));
    change(doc);
    const fs::path path = folder / name;
    write_file(path, dump_json(doc));
    return path;
}

TEST(LaminodeRun, BadInputIsOneMessageTheBadInputStatusAndNothingWritten) {
    TempDir dir;
    // The inputs sit in a folder of their own, so "nothing written" comes down to the working
    // folder still holding that single entry.
    const fs::path inputs = dir.path() / "inputs";
    fs::create_directory(inputs);
    write_file(inputs / "truncated.pjson", R"({"format": "laminode-ui-structure", "version": 1)");
    write_file(inputs / "other.pjson", R"({"format": "laminode-materials"})");
    write_file(inputs / "no_materials.json",
               R"({"format": "laminode-materials", "materials": []})");
    const std::string bad_row = changed_example(inputs, "bad_row.pjson", [](Json& d) {
                                    // Rows count from 0 in the JSON and from 1 in the message, so
                                    // this cell is reported as Row 1. Its decimal comma is what
                                    // makes it no number.
                                    d["ui"]["table"]["rows"][0][1] = "1,5";
                                }).string();
    const std::string bad_field = changed_example(inputs, "bad_field.pjson", [](Json& d) {
                                      d["ui"]["form"]["temperatureEdit"] = "0";
                                  }).string();
    const std::string good = example("semiconductor_devices", "gaas_schottky_diode").string();
    // This empty file serves twice, as an output folder that is not one and as a points file
    // without content.
    write_file(inputs / "plain_file", "");
    write_file(inputs / "bad_points.csv", "0:thickness,temperature\n10,300\nten,300\n");
    // Each message is a fragment that standard error must contain, which leaves the surrounding
    // wording free. Relative paths start from the temporary folder and are expected back as they
    // were typed.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // a part of what standard error says
    };
    // New folders cannot be made under /proc even by root, so that case fails whoever runs the
    // tests. The grid above the limit has 3 x 3 = 9 points against 8 allowed, one too many.
    const Case cases[] = {
        {"a missing document",
         {"run", "missing.pjson"},
         "No such file or directory: 'missing.pjson'"},
        {"a folder", {"run", inputs.string()}, "Is a directory"},
        {"a device", {"run", "/dev/null"}, "Not a regular file"},
        {"a truncated document",
         {"run", "inputs/truncated.pjson"},
         "inputs/truncated.pjson: parse error"},
        {"another format",
         {"run", "inputs/other.pjson"},
         "inputs/other.pjson: Not a laminode-ui-structure file"},
        {"a cell the editor refuses",
         {"run", bad_row},
         bad_row + ": Bad value: Row 1: Thickness (nm) must be a number (got '1,5')."},
        {"a field the form refuses",
         {"run", bad_field},
         bad_field + ": Bad value: Temperature must be greater than zero."},
        {"an unknown subcommand", {"frobnicate"}, "unknown subcommand 'frobnicate'"},
        {"an unknown option", {"run", good, "--fast"}, "--fast"},
        {"an unknown format", {"run", good, "-f", "xls"}, "xls not in {json,csv,txt,png}"},
        {"a format the command does not write",
         {"run", good, "-f", "png"},
         "--format png: run writes json, csv, txt"},
        {"an output folder that is a file",
         {"run", good, "-o", "inputs/plain_file"},
         "not a folder"},
        {"an output folder that cannot be made",
         {"run", good, "-o", "/proc/laminode/out"},
         "output folder /proc/laminode/out"},
        {"a materials file without the stack's materials",
         {"run", good, "-m", "inputs/no_materials.json"},
         good + ": Unknown material: Material 'GaAs' not recognised."},
        {"a missing materials file", {"run", good, "-m", "nowhere.json"}, "nowhere.json"},
        {"a sweep without its command", {"sweep", good}, "no sweep command"},
        {"a sweep command the window refuses",
         {"sweep", good, "--", "--layer", "0", "--param", "mass", "--start", "1", "--stop", "2",
          "--num", "2"},
         "Command error: "},
        {"a sweep of a layer the stack lacks",
         {"sweep", good, "--", "--layer", "7", "--param", "x", "--start", "1", "--stop", "2",
          "--num", "2"},
         "Sweep error: layer 7 out of range"},
        {"a sweep on no threads",
         {"sweep", good, "-j", "0", "--", "--layer", "0", "--param", "x", "--start", "1",
          "--stop", "2", "--num", "2"},
         "--threads: thread count must be between 1 and 1024 (got 0)"},
        {"a map on a negative thread count",
         {"map", good, "--param", "0:thickness:1:2:2", "--threads", "-4"},
         "--threads: thread count must be between 1 and 1024 (got -4)"},
        {"a map on an absurd thread count",
         {"map", good, "--param", "0:thickness:1:2:2", "-j", "99999999999999999999"},
         "--threads: '99999999999999999999' is no thread count"},
        {"a map without parameters", {"map", good}, "map: no parameters; give one --param"},
        {"a map with both kinds of points",
         {"map", good, "--param", "0:thickness:1:2:2", "--points", "inputs/plain_file"},
         "--param and --points do not go together"},
        {"a misspelt axis",
         {"map", good, "--param", "0:thickness:1:2"},
         "--param 0:thickness:1:2: expected START:STOP:NUM after the name"},
        {"an axis of one point",
         {"map", good, "--param", "0:thickness:1:2:1"},
         "--param 0:thickness:1:2:1: Range error: "},
        {"a grid above the limit",
         {"map", good, "--param", "0:thickness:1:2:3", "--param", "1:doping:1e16:1e17:3",
          "--max-points", "8"},
         "Map error: the map has 9 points, more than the limit of 8"},
        {"a parameter the structure lacks",
         {"map", good, "--param", "0:mass:1:2:2"},
         "Map error: unknown param 'mass'"},
        {"a layer the structure lacks",
         {"map", good, "--param", "temperature:200:300:2", "--param", "4:thickness:1:2:2"},
         "Map error: layer 4 out of range"},
        {"an empty points file", {"map", good, "--points", "inputs/plain_file"}, "is empty"},
        {"a points file with a bad column",
         {"map", good, "--points", "inputs/bad_points.csv"},
         "inputs/bad_points.csv line 3: 'ten' is not a number"},
        {"a map in a format it does not write",
         {"map", good, "--param", "0:thickness:1:2:2", "-f", "json"},
         "--format json: map writes csv"},
        {"an unknown material",
         {"materials", "unobtainium"},
         "Material 'unobtainium' not recognised."},
    };
    // The cases share one working folder, so a file left behind by one would fail the listing
    // check of those after it as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::CliRun cli = run_cli(c.args, dir.path());
        EXPECT_EQ(cli.status, 2) << cli.err;
        EXPECT_NE(cli.err.find(c.message), std::string::npos) << cli.err;
        // One message: the program's line, or the parser's with its pointer to --help.
        EXPECT_LE(std::count(cli.err.begin(), cli.err.end(), '\n'), 3) << cli.err;
        // Written files are named on standard output, so an empty one goes with nothing having
        // been written.
        EXPECT_EQ(cli.out, "");
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"inputs"});
    }
    // A sweep refused after its output folder was made takes the folder back.
    const testing::CliRun refused =
        run_cli({"sweep", good, "-o", "new/deeper", "--", "--layer", "7", "--param", "x", "--start",
                 "1", "--stop", "2", "--num", "2"},
                dir.path());
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"inputs"});
}

}  // namespace
}  // namespace laminode
