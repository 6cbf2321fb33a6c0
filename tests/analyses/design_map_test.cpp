/*
 * Checks how a design map is expanded, refused, solved and written out. The axes of a grid become
 * a list of points, each point is set on the base structure and passed to a solve function, and
 * its figures land in one row that can then be printed as CSV. The early tests put recording or
 * scripted solve functions in place of the solver, so that they can count calls, force failures
 * and stop part way. The last ones run real solves and compare whole rows with one-parameter
 * sweeps and with a single-threaded map. Row order matters throughout: it follows the points,
 * whatever the thread count.
 */
#include "analyses/design_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "analyses/sweep_fixtures.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

using testing::FakeSolve;
using testing::kNoDatabase;
using testing::kSweepMaterials;
using testing::schottky_n_layer;
using testing::three_layers;

using Points = std::vector<std::vector<double>>;

// Fixes the expected exception type to SweepError, so that the refusal tests below need to compare
// only the wording of the message.
std::string sweep_error_text(const std::function<void()>& call) {
    return testing::error_message<SweepError>(call);
}

// ---------------------------------------------------------------- grid

TEST(GridPoints, EveryCombinationWithTheFirstAxisSlowest) {
    struct Case {
        const char* name;
        std::vector<MapAxis> axes;
        Points points;
    };
    const MapKnob t{0, "thickness"};
    const MapKnob d{0, "doping"};
    const MapKnob k{0, "temperature"};
    // The last axis runs fastest. With two thicknesses and three dopings, the point for thickness
    // index i and doping index j sits at 3 * i + j, so {2, 5} is at index 3. An axis with one
    // value adds a coordinate without adding points.
    const Case cases[] = {
        {"one axis", {{t, {1, 2, 3}}}, {{1}, {2}, {3}}},
        {"two axes", {{t, {1, 2}}, {d, {5, 6, 7}}}, {{1, 5}, {1, 6}, {1, 7}, {2, 5}, {2, 6}, {2, 7}}},
        {"three axes, one of a single value",
         {{t, {1, 2}}, {k, {300}}, {d, {5, 6}}},
         {{1, 300, 5}, {1, 300, 6}, {2, 300, 5}, {2, 300, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid_points(c.axes), c.points);
        EXPECT_EQ(grid_point_count(c.axes), static_cast<std::int64_t>(c.points.size()));
    }
}

// Four axes of 100000 values make 1e20 combinations, beyond the 9.2e18 or so that a signed 64-bit
// integer holds, so the count must stick at INT64_MAX instead of wrapping to a small or negative
// number that would pass the limit. No axes at all count as 0 points, not as the empty product 1.
TEST(GridPoints, CountsSaturateInsteadOfOverflowing) {
    const std::vector<double> many(100000, 1.0);
    std::vector<MapAxis> axes(4, MapAxis{{0, "thickness"}, many});
    EXPECT_EQ(grid_point_count(axes), INT64_MAX);
    EXPECT_EQ(grid_point_count({}), 0);
    // The refusal has to come from the count alone, since a list of 1e20 points could never be
    // built first and measured afterwards.
    EXPECT_EQ(sweep_error_text([&] { grid_points(axes); }),
              "the map has more than 9.2e18 points, more than the limit of 250000; use fewer "
              "values per parameter");
}

// ---------------------------------------------------------------- refusals

TEST(DesignMap, RefusesBadRequestsBeforeAnySolve) {
    const std::string doping_tail =
        "; a doping sweep follows the layer's own type, so set a single dopant (Na or Nd) on it "
        "in the structure table first.";
    // A case names only what differs from a valid request: an unset thread count leaves the choice
    // to the map, and the point limit is the normal one unless the case lowers it.
    struct Case {
        std::string error;
        std::vector<MapAxis> axes;
        std::optional<std::int64_t> threads{};
        std::int64_t max_points = MAX_MAP_POINTS;
    };
    const std::vector<double> two{10, 20};
    // Points are numbered from 1 in the messages. With thicknesses {10, 20} and dopings {1e17,
    // inf}, the first bad point is {10, inf}, which is point 2. Layers are numbered from 0, so
    // index 3 is already outside a three-layer structure. Temperature belongs to the whole
    // structure, so giving it on layers 0 and 2 still counts as the same field twice.
    const Case cases[] = {
        {"a design map needs at least one parameter", {}},
        {"parameter layer 1 thickness has no values", {{{0, "thickness"}, two}, {{1, "thickness"}, {}}}},
        {"the map has 9 points, more than the limit of 8; use fewer values per parameter",
         {{{0, "thickness"}, {1, 2, 3}}, {{1, "thickness"}, {1, 2, 3}}},
         {},
         8},
        {"layer 3 out of range: the structure has 3 layers (0..2).", {{{3, "thickness"}, two}}},
        {"layer -1 out of range: the structure has 3 layers (0..2).",
         {{{0, "thickness"}, two}, {{-1, "doping"}, two}}},
        {"unknown param 'width'", {{{0, "width"}, two}}},
        {"layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a ternary alloy).",
         {{{2, "x"}, two}}},
        {"layer 'GaAs' is undoped" + doping_tail, {{{2, "doping"}, two}}},
        {"parameter layer 0 thickness is given twice; a map sets each field once per point",
         {{{0, "thickness"}, two}, {{0, "thickness"}, two}}},
        {"parameter temperature is given twice; a map sets each field once per point",
         {{{0, "temperature"}, {300}}, {{2, "temperature"}, two}}},
        {"temperature must be greater than zero (got 0 K)", {{{0, "temperature"}, {300, 0}}}},
        {"point 2: layer 1 thickness is nan, not a finite number",
         {{{1, "thickness"}, {1, kNaN}}}},
        {"point 2: layer 1 doping is inf, not a finite number",
         {{{0, "thickness"}, two}, {{1, "doping"}, {1e17, kInf}}}},
        {"thread count must be between 1 and 1024 (got 0)", {{{0, "thickness"}, two}}, 0},
        {"thread count must be between 1 and 1024 (got -3)", {{{0, "thickness"}, two}}, -3},
        {"thread count must be between 1 and 1024 (got 100000)", {{{0, "thickness"}, two}}, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A new recorder and tick counter for each case, so that a call left over from an earlier
        // case cannot hide or cause a failure here.
        FakeSolve solve;
        std::size_t ticks = 0;
        EXPECT_EQ(sweep_error_text([&] {
                      run_design_grid(three_layers(), c.axes,
                                      {.materials_path = kNoDatabase,
                                       .solve = solve.fn(),
                                       .threads = c.threads,
                                       .tick_cb = [&](std::size_t, std::size_t) { ++ticks; },
                                       .max_points = c.max_points});
                  }),
                  c.error);
        // The right message is not enough: a request refused only after some points had run would
        // leave a recorded input or a tick behind.
        EXPECT_TRUE(solve.inputs.empty());
        EXPECT_EQ(ticks, 0u);
    }
}

// Here the points are handed over as a list instead of being built from axes, so their number and
// the length of each one have to be checked against the two knobs.
TEST(DesignMap, RefusesAListOfPointsThatDoesNotFitItsKnobs) {
    struct Case {
        std::string error;
        Points points;
    };
    // Identical points are not merged before the limit is applied: three copies of {10, 1e18}
    // count as 3 against a limit of 2. The other lists stay within the limit, so they reach the
    // check they are meant for.
    const Case cases[] = {
        {"the design map has no points", {}},
        {"point 2 has 1 values for 2 parameters", {{10, 1e18}, {10}}},
        {"point 1 has 3 values for 2 parameters", {{10, 1e18, 3}}},
        {"thickness must be greater than zero (got -5 nm)", {{10, 1e18}, {-5, 1e18}}},
        {"the map has 3 points, more than the limit of 2; use fewer values per parameter",
         {{10, 1e18}, {10, 1e18}, {10, 1e18}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        FakeSolve solve;
        EXPECT_EQ(sweep_error_text([&] {
                      run_design_map(three_layers(), {{0, "thickness"}, {1, "doping"}}, c.points,
                                     {.materials_path = kNoDatabase,
                                      .solve = solve.fn(),
                                      .max_points = 2});
                  }),
                  c.error);
        EXPECT_TRUE(solve.inputs.empty());
    }
}

// ---------------------------------------------------------------- points and rows

TEST(DesignMap, SetsEveryKnobOnItsOwnCopyAndNamesTheColumns) {
    const SimulationInput base = three_layers();
    FakeSolve solve;
    std::vector<std::pair<std::size_t, std::size_t>> ticks;
    // Values are in the order of the knobs and in the units of each knob: thickness in nm, alloy
    // fraction in percent, temperature in K.
    const Points points{{25, 40, 77}, {35, 20, 300}};
    const DesignMap map = run_design_map(
        base, {{2, "thickness"}, {1, "x"}, {1, "temperature"}}, points,
        {.dx_nm = 0.5,
         .materials_path = kNoDatabase,
         .solve = solve.fn(),
         .threads = 1,
         .tick_cb = [&](std::size_t done, std::size_t n) { ticks.emplace_back(done, n); }});
    // The loop below indexes the recorded inputs by point. That pairing holds because the map runs
    // on one thread, so the calls are recorded in the order of the points.
    ASSERT_EQ(solve.inputs.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        // The expected input starts from the base again for each point. A value carried over from
        // the previous point would therefore show up as a difference in the whole-input
        // comparison.
        SimulationInput want = base;
        want.layers[2].thickness_nm = points[p][0];
        // The knob takes percent while the layer stores a fraction, so 40 becomes 0.4.
        want.layers[1].alloy_fraction = points[p][1] / 100.0;
        // The knob names layer 1, yet the temperature is stored once in the options, which is also
        // why its column carries no layer prefix.
        want.options.temperature_K = points[p][2];
        EXPECT_EQ(solve.inputs[p], want);
        EXPECT_EQ(solve.run_options[p].dx_nm, 0.5);
        const DesignMapRow& row = map.rows[p];
        EXPECT_EQ(row.values, points[p]);
        EXPECT_EQ(row.failure, "");
        EXPECT_TRUE(row.converged);
        // The fake field is the temperature; the ionised fraction is that of layer 2, the
        // first knob's.
        EXPECT_EQ(row.foms.get_double("peak_field_Vpcm"), points[p][2]);
        // Layer 2 has no doping, as the refusal of a doping sweep on it shows, so there is no net
        // doping to divide by and the figure is absent.
        EXPECT_FALSE(row.foms.contains("ionised_fraction_swept"));
    }
    // The caller's structure must come through unchanged, since the points are set on copies.
    EXPECT_EQ(base, three_layers());
    EXPECT_EQ(map.point_count, 2u);
    EXPECT_FALSE(map.stopped());
    std::vector<std::string> columns;
    for (const SweepKnob& knob : map.knobs) columns.push_back(map_column(knob));
    EXPECT_EQ(columns,
              (std::vector<std::string>{"L2_thickness_nm", "L1_alloy_fraction", "temperature_K"}));
    // Warnings follow the order of the knobs, and the thickness knob adds none. They belong to the
    // map as a whole, so two points do not repeat them.
    EXPECT_EQ(map.warnings,
              (std::vector<std::string>{
                  "layer 1 x: layer is graded on this field (surface 30, substrate 10); only the "
                  "surface value is being swept, the substrate value is held fixed.",
                  "temperature: 'fully ionised' is on, so dopants are held fully ionised at every "
                  "temperature and carrier freeze-out is suppressed -- the curve is near-flat and "
                  "dominated by numerical noise at low temperature. Turn off 'fully ionised' "
                  "(partial ionisation) to see the freeze-out."}));
    // An assertion, not an expectation, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.back(), std::make_pair(std::size_t{2}, std::size_t{2}));
}

TEST(DesignMap, AFailedPointKeepsItsRowAndTheMapGoesOn) {
    // Points fail by their value, so the failures sit at the same rows on any thread count.
    const SweepSolveFn solve = [](SimulationInput& sim, const RunOptions&) -> ValueMap {
        // Thickness selects the outcome: 2 and 4 throw, 3 returns figures without convergence, 1
        // and 5 succeed. The same value is returned as the field, so each solved row has a peak
        // field equal to its thickness.
        const double t = sim.layers[0].thickness_nm;
        // The text holds a line break, a comma and quotes on purpose, the characters that need
        // quoting in a CSV field.
        if (t == 2) throw RuntimeError("no solution at\n2 nm, \"sorry\"");
        if (t == 4) throw std::out_of_range("index 7");
        return ValueMap{{"x_nm", linspace(0, 10, 11)},
                        {"n_m3", DoubleArray(11, 1e23)},
                        {"p_m3", DoubleArray(11, 0.0)},
                        {"Efield_Vpcm", DoubleArray(11, t)},
                        {"converged", t != 3}};
    };
    // With three threads the points may finish in another order, but the rows must still come out
    // in the order of the points.
    for (const std::int64_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const DesignMap map = run_design_grid(
            schottky_n_layer(10, 1e17), {{{0, "thickness"}, {1, 2, 3, 4, 5}}},
            {.materials_path = kNoDatabase, .solve = solve, .threads = threads});
        ASSERT_EQ(map.rows.size(), 5u);
        const std::vector<std::string> failures{"", "RuntimeError: no solution at\n2 nm, \"sorry\"",
                                                "", "IndexError: index 7", ""};
        // The third point is not converged although it has no failure text; the two states are
        // separate.
        const std::vector<bool> converged{true, false, false, false, true};
        for (std::size_t p = 0; p < 5; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(map.rows[p].values, std::vector<double>{double(p + 1)});
            EXPECT_EQ(map.rows[p].failure, failures[p]);
            EXPECT_EQ(map.rows[p].converged, converged[p]);
            // Figures are missing exactly where a failure is recorded. The unconverged third point
            // therefore keeps its figures.
            EXPECT_EQ(map.rows[p].foms.empty(), !failures[p].empty());
        }
        const std::string csv = design_map_csv(map);
        // The failed row shows nan for both figures and 0 for converged. Its message is enclosed
        // in quotes with the inner quotes doubled, and the line feed inside it stays bare while
        // the row itself ends in CR LF.
        EXPECT_NE(csv.find("\r\n2.0,nan,nan,0,\"RuntimeError: no solution "
                           "at\n2 nm, \"\"sorry\"\"\"\r\n"),
                  std::string::npos)
            << csv;
        // The unconverged row reads as value 3.0, peak field 3.0, ionised fraction, converged 0
        // and an empty failure. The fraction is 1 up to rounding because 1e23 per m3 equals the
        // 1e17 per cm3 doping.
        EXPECT_NE(csv.find("\r\n3.0,3.0,0.9999999999999999,0,\r\n"), std::string::npos);
    }
}

TEST(DesignMap, AStopKeepsThePointsDone) {
    FakeSolve solve;
    std::size_t asked = 0;
    // The callback answers no four times and yes from the fifth call on. The points solved are {1,
    // 1e17}, {1, 1e18}, {2, 1e17} and {2, 1e18}, so the last row kept is {2, 1e18}.
    const DesignMap map = run_design_grid(
        three_layers(), {{{0, "thickness"}, {1, 2, 3}}, {{1, "doping"}, {1e17, 1e18}}},
        {.materials_path = kNoDatabase,
         .solve = solve.fn(),
         .threads = 1,
         .stop_requested = [&] { return ++asked > 4; }});
    // The point count remains the number requested, 2 * 3 = 6, even though only four rows exist;
    // stopped() reports the early end.
    EXPECT_EQ(map.point_count, 6u);
    EXPECT_TRUE(map.stopped());
    ASSERT_EQ(map.rows.size(), 4u);
    EXPECT_EQ(solve.inputs.size(), 4u);
    EXPECT_EQ(map.rows[3].values, (std::vector<double>{2, 1e18}));
    const std::string csv = design_map_csv(map);
    // One header line and four rows. No placeholder lines are written for the points that were not
    // reached.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
}

TEST(DesignMap, TableHasAColumnPerKnobFigureAndFailure) {
    DesignMap map;
    // The map is filled in by hand, so the table is tested without a solve. The temperature knob
    // sits on layer 3 but its column is still plain temperature_K, while the thickness column gets
    // the prefix L0.
    map.knobs = {{0, "thickness", "thickness_nm", "thickness (nm)"},
                 {3, "temperature", "options.temperature_K", "temperature (K)"}};
    map.point_count = 2;
    // The second row has no figures, so it must be padded with nan to keep its cells under the
    // right headings. An infinite figure is written as inf and stays distinct from a missing one.
    map.rows = {{{10, 300}, ValueMap{{"nsheet_cm2", 1.5e12}, {"peak_field_Vpcm", kInf}}, true, ""},
                {{20, 77.5}, ValueMap{}, false, "ValueError: bad, worse"}};
    EXPECT_EQ(map_fom_columns(map), (StringList{"nsheet_cm2", "peak_field_Vpcm"}));
    EXPECT_EQ(design_map_csv(map),
              "L0_thickness_nm,temperature_K,nsheet_cm2,peak_field_Vpcm,converged,failure\r\n"
              "10.0,300.0,1500000000000.0,inf,1,\r\n"
              "20.0,77.5,nan,nan,0,\"ValueError: bad, worse\"\r\n");

    const TempDir dir;
    const std::filesystem::path path = dir.path() / "map.csv";
    write_design_map_csv(map, path);
    // Compared as raw bytes, so that any translation of the CR LF line endings while writing would
    // be noticed.
    EXPECT_EQ(read_file_bytes(path), design_map_csv(map));
    // A missing parent directory is an error; the writer does not create it.
    EXPECT_THROW(write_design_map_csv(map, dir.path() / "missing" / "map.csv"), OSError);
}

// ---------------------------------------------------------------- real solves

TEST(DesignMapPhysics, AGridEqualsTheOneParameterSweepsPointForPoint) {
    // Each row of the thickness axis is a doping sweep of the structure at that thickness.
    const SimulationInput base = schottky_n_layer(200, 1e17);
    const std::vector<double> thickness{150, 250};
    const std::vector<double> doping = make_values(3e16, 1e18, 3, true);
    // Thickness is the first and therefore the slow axis, which puts the three dopings of one
    // thickness next to each other.
    const DesignMap map = run_design_grid(
        base, {{{0, "thickness"}, thickness}, {{0, "doping"}, doping}},
        {.dx_nm = 1.0, .materials_path = kSweepMaterials, .threads = 2});
    ASSERT_EQ(map.rows.size(), 6u);
    for (std::size_t t = 0; t < thickness.size(); ++t) {
        SimulationInput at = base;
        at.layers[0].thickness_nm = thickness[t];
        const ValueMap sweep = sweep_from_sim(at, 0, "doping", doping,
                                              {.dx_nm = 1.0, .materials_path = kSweepMaterials});
        const MapList& rows = sweep.at("rows").as_maps();
        for (std::size_t d = 0; d < doping.size(); ++d) {
            SCOPED_TRACE(std::to_string(thickness[t]) + " nm, " + std::to_string(doping[d]));
            // With three dopings, thickness index 1 and doping index 2 give row 1 * 3 + 2 = 5, the
            // last of the six.
            const DesignMapRow& row = map.rows[t * doping.size() + d];
            EXPECT_EQ(row.values, (std::vector<double>{thickness[t], doping[d]}));
            EXPECT_EQ(row.failure, "");
            EXPECT_TRUE(row.converged);
            ValueMap want = rows[d];
            // A sweep row carries the swept value among its figures, whereas a map row keeps it in
            // values. It has to be removed before the two sets of figures can be equal.
            want.erase("value");
            EXPECT_EQ(row.foms, want);
        }
    }
    // The figures are those of real solves: a thicker layer has more neutral electrons.
    EXPECT_GT(map.rows[3].foms.get_double("nsheet_cm2"), map.rows[0].foms.get_double("nsheet_cm2"));
}

TEST(DesignMapPhysics, TheDatabaseIsReadOnceForTheWholeMap) {
    // A copy of the factory file that the first solve removes: every later point still solves.
    const TempDir dir;
    const std::filesystem::path copy = dir.path() / "materials.json";
    std::filesystem::copy_file(kSweepMaterials, copy);
    // Atomic because the solve function runs on two threads at once.
    std::atomic<int> solves = 0;
    const SweepSolveFn solve = [&](SimulationInput& sim, const RunOptions& run) {
        // Removal comes before the solve, so even the first point has to run without the file.
        // Later calls find nothing to remove, which std::filesystem::remove reports by returning
        // false, not by throwing.
        std::filesystem::remove(copy);
        ++solves;
        return run_vurazez(sim, run);
    };
    const DesignMap map = run_design_grid(
        schottky_n_layer(300, 1e17), {{{0, "doping"}, {1e17, 1e18}}, {{0, "temperature"}, {250, 300}}},
        {.materials_path = copy.string(), .solve = solve, .threads = 2});
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(solves.load(), 4);
    for (const DesignMapRow& row : map.rows) {
        EXPECT_EQ(row.failure, "");
        // Sheet resistance comes from the transport estimate, which is left out when there is no
        // database. Its presence shows that the figures, too, used the data already in memory.
        EXPECT_TRUE(row.foms.contains("Rsheet_ohm_sq"));
    }
}

// Compares everything a row holds with exact equality and no tolerance. The sizes are compared
// first, so that indexing the second map stays in range.
bool same_rows(const DesignMap& a, const DesignMap& b) {
    if (a.rows.size() != b.rows.size()) return false;
    for (std::size_t p = 0; p < a.rows.size(); ++p) {
        const DesignMapRow& x = a.rows[p];
        const DesignMapRow& y = b.rows[p];
        if (x.values != y.values || x.foms != y.foms || x.converged != y.converged ||
            x.failure != y.failure)
            return false;
    }
    return true;
}

TEST(ParallelDesignMap, EveryThreadCountGivesTheSerialMapBitForBit) {
    // Failing points (a doping beyond what a solve accepts) sit among solved ones.
    const SimulationInput base({LayerInput("AlGaAs", 30, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                                LayerInput("GaAs", 200, {.Nd_cm3 = 1e16})},
                               BoundaryConditions(BoundaryType::SCHOTTKY,
                                                  {.barrier_height_eV = 0.8,
                                                   .contact_voltage_V = 0.0}),
                               {});
    // The grid has 2 * 2 * 3 = 12 points. The failing doping 1e24 is the middle value of the
    // fastest axis, so rows 1, 4, 7 and 10 fail, each with a solved row on either side.
    const std::vector<MapAxis> axes{{{0, "x"}, {20, 30}},
                                    {{1, "thickness"}, {100, 200}},
                                    {{0, "doping"}, {1e17, 1e24, 2e18}}};
    const auto run = [&](std::optional<std::int64_t> threads) {
        return run_design_grid(base, axes,
                               {.materials_path = kSweepMaterials, .threads = threads});
    };
    // The serial map is the reference and is itself checked first; otherwise maps that were all
    // wrong in the same way would compare equal.
    const DesignMap serial = run(1);
    ASSERT_EQ(serial.rows.size(), 12u);
    std::size_t failed = 0;
    for (const DesignMapRow& row : serial.rows) {
        failed += !row.failure.empty();
        EXPECT_EQ(row.failure.empty(), row.values[2] != 1e24);
        EXPECT_EQ(row.converged, row.failure.empty());
    }
    EXPECT_EQ(failed, 4u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(serial.rows[1].failure.rfind("ValueError: ", 0), 0u) << serial.rows[1].failure;
    // The last entry is an empty optional, which leaves the number of threads to the map. Five
    // does not divide the twelve points, so the threads cannot all get equal shares.
    for (const std::optional<std::int64_t> threads :
         {std::optional<std::int64_t>(2), std::optional<std::int64_t>(5),
          std::optional<std::int64_t>()}) {
        SCOPED_TRACE(threads ? std::to_string(*threads) : "one per processor");
        EXPECT_TRUE(same_rows(run(threads), serial));
    }
}

}  // namespace
}  // namespace laminode
