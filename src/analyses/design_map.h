// A design map: several knobs of a structure (as the sweep command names them: a layer and
// thickness, doping, x or temperature) set together, on a grid of every combination or on a
// list of points, each point solved once and its figures of merit tabulated. A point that
// fails keeps its row with the failure text and the map goes on; a study of thousands of points
// should not be lost to one stack that does not solve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

// Most points a map may have unless its options say otherwise: a larger grid is refused before
// any solve, so that one count too many cannot start a job of days.
inline constexpr std::int64_t MAX_MAP_POINTS = 250000;

// One knob of a map: a layer (0 = surface; the reference layer for the temperature) and the
// knob's name, "thickness", "doping", "x" (in percent) or "temperature".
struct MapKnob {
    std::int64_t layer_index = 0;
    std::string param;
};

// One axis of a grid: a knob and its values.
struct MapAxis {
    MapKnob knob;
    std::vector<double> values;
};

struct DesignMapOptions {
    double dx_nm = 1.0;  // mesh spacing of every solve
    std::string materials_path{MATERIALS_FILENAME};
    SweepSolveFn solve;                   // empty: run_vurazez
    std::optional<std::int64_t> threads;  // worker threads; absent: one per processor
    // With the number of finished points, on the calling thread, about every 0.1 s and at the
    // end; what it throws ends the map (after the points in flight) and passes on.
    SweepTick tick_cb;
    // Asked on the calling thread before each point is handed out; true hands out no more, and
    // the map ends with the points done so far.
    std::function<bool()> stop_requested;
    std::int64_t max_points = MAX_MAP_POINTS;
};

// One point of a map: its knob values (as given: x in percent), and either its figures of
// merit or the failure of its solve ("ConvergenceError: ...", as describe() gives it).
struct DesignMapRow {
    std::vector<double> values;
    ValueMap foms;         // keys as extract_foms gives them; empty when the point failed
    bool converged = false;  // whether the solver output says "converged"
    std::string failure;   // empty when the point was solved
};

struct DesignMap {
    std::vector<SweepKnob> knobs;
    // What a user should know about the knobs (graded fields, fully ionised dopants).
    std::vector<std::string> warnings;
    std::size_t point_count = 0;     // points asked for
    std::vector<DesignMapRow> rows;  // in point order; the first points only when stopped
    bool stopped() const { return rows.size() < point_count; }
};

// The number of points of the grid of `axes`, saturated at INT64_MAX.
std::int64_t grid_point_count(const std::vector<MapAxis>& axes);

// Every combination of the axes' values, the first axis varying slowest. SweepError for no
// axes, an axis without values, or more than `max_points` points (naming the count and the
// limit).
std::vector<std::vector<double>> grid_points(const std::vector<MapAxis>& axes,
                                             std::int64_t max_points = MAX_MAP_POINTS);

// Solves one copy of `base_sim` per point, with point[k] set on knob k. The swept-layer
// figures refer to the first knob that is no temperature (else to the first knob's layer). The
// database is read once for the whole map. SweepError before any solve for no knobs, a knob
// the structure does not have or cannot take, a knob given twice, no points, more than
// options.max_points points, a point whose value count is not the knob count, a value that is
// not finite or that its knob cannot take, and a bad thread count. `base_sim` is not changed.
DesignMap run_design_map(const SimulationInput& base_sim, const std::vector<MapKnob>& knobs,
                         const std::vector<std::vector<double>>& points,
                         const DesignMapOptions& options = {});

// run_design_map over grid_points(axes, options.max_points).
DesignMap run_design_grid(const SimulationInput& base_sim, const std::vector<MapAxis>& axes,
                          const DesignMapOptions& options = {});

// The column of a knob in the map's table: "L<layer>_<field>" ("L1_thickness_nm",
// "L0_alloy_fraction" in percent), or "temperature_K".
std::string map_column(const SweepKnob& knob);

// The figure-of-merit keys of the map's rows in first-seen order.
StringList map_fom_columns(const DesignMap& map);

// The map as CSV (CRLF line ends, minimal quoting): a column per knob, per figure of merit
// ("nan" where a row lacks it), "converged" (1 or 0) and "failure" (empty for a solved point).
std::string design_map_csv(const DesignMap& map);

// design_map_csv written atomically: a failed write leaves the earlier file as it was. OSError
// (or FileNotFoundError, PermissionError) naming the path.
void write_design_map_csv(const DesignMap& map, const std::filesystem::path& path);

}  // namespace laminode
