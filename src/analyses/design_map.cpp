/*
 * Solves one altered copy of a base structure per point and gathers the outcomes in a table.
 * run_design_grid expands axes into points and passes them to run_design_map, which resolves the
 * knobs, checks every point and the thread count, and only then hands out work. The jobs read the
 * knobs, points, solver function and material database in common. The CSV functions work on the
 * resulting map alone, so they also serve a map that was stopped early.
 */
#include "analyses/design_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "analyses/fom_extract.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/parallel_map.h"
#include "common/pyformat.h"
#include "orchestration/solver_boundary_continuation.h"

namespace laminode {
namespace {

// How a message names a knob: "layer 1 thickness", or "temperature".
std::string knob_text(const MapKnob& knob) {
    if (is_global_param(knob.param)) return knob.param;
    return "layer " + std::to_string(knob.layer_index) + " " + knob.param;
}

// grid_point_count stops at the largest int64 (about 9.22e18) instead of overflowing, so that
// value is worded as a bound and not printed as an exact count.
std::string count_text(std::int64_t count) {
    return count == std::numeric_limits<std::int64_t>::max() ? "more than 9.2e18"
                                                              : std::to_string(count);
}

void check_point_count(std::int64_t count, std::int64_t max_points) {
    if (count > max_points)
        throw SweepError("the map has " + count_text(count) + " points, more than the limit of " +
                         std::to_string(max_points) + "; use fewer values per parameter");
}

// Entry k of the result belongs to entry k of `knobs`. check_points and the solve loop both pair
// point[k] with it, so the order must be kept.
std::vector<SweepKnob> resolve_knobs(const SimulationInput& sim,
                                     const std::vector<MapKnob>& knobs) {
    if (knobs.empty()) throw SweepError("a design map needs at least one parameter");
    std::vector<SweepKnob> resolved;
    for (const MapKnob& knob : knobs) {
        SweepKnob r = resolve_knob(sim, knob.layer_index, knob.param);
        // Clashes are sought on the resolved field, not on the name as given. A global parameter
        // ignores its layer: temperature on layers 0 and 2 is a clash, thickness on layers 0 and 2
        // is not.
        for (const SweepKnob& earlier : resolved) {
            const bool same_field = earlier.attr == r.attr &&
                                    (is_global_param(r.param) || earlier.layer_index == r.layer_index);
            if (same_field)
                throw SweepError("parameter " + knob_text(knob) +
                                 " is given twice; a map sets each field once per point");
        }
        resolved.push_back(std::move(r));
    }
    return resolved;
}

// Goes through the whole list before the first solve, so a bad value in the last point costs no
// solver time. Messages count points from 1, while layers keep their index from 0.
void check_points(const std::vector<SweepKnob>& knobs,
                  const std::vector<std::vector<double>>& points, std::int64_t max_points) {
    if (points.empty()) throw SweepError("the design map has no points");
    // Repeated here because a caller may pass its own list of points, which never went through
    // grid_points.
    check_point_count(static_cast<std::int64_t>(points.size()), max_points);
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::vector<double>& point = points[p];
        // Must precede the loop below, which indexes the point by knob number.
        if (point.size() != knobs.size())
            throw SweepError("point " + std::to_string(p + 1) + " has " +
                             std::to_string(point.size()) + " values for " +
                             std::to_string(knobs.size()) + " parameters");
        for (std::size_t k = 0; k < knobs.size(); ++k) {
            if (!std::isfinite(point[k]))
                throw SweepError("point " + std::to_string(p + 1) + ": " +
                                 knob_text({knobs[k].layer_index, knobs[k].param}) + " is " +
                                 format_g(point[k], 6) + ", not a finite number");
            check_knob_value(knobs[k], point[k]);
        }
    }
}

// The layer of the swept-layer figures: the first knob on a layer field.
std::int64_t reference_layer(const std::vector<SweepKnob>& knobs) {
    // The order of the knobs decides: temperature followed by thickness on layer 2 gives 2.
    // front() needs a non-empty list, which resolve_knobs has ensured by throwing otherwise.
    for (const SweepKnob& knob : knobs)
        if (!is_global_param(knob.param)) return knob.layer_index;
    return knobs.front().layer_index;
}


}  // namespace

std::int64_t grid_point_count(const std::vector<MapAxis>& axes) {
    if (axes.empty()) return 0;
    std::int64_t count = 1;
    for (const MapAxis& axis : axes) {
        const auto n = static_cast<std::int64_t>(axis.values.size());
        // Also keeps the division below from dividing by zero.
        if (n == 0) return 0;
        // Tested by division before multiplying, since signed overflow is undefined. A saturated
        // count stays saturated: a further axis of two or more values lands here again, and one of
        // a single value multiplies by 1.
        if (count > std::numeric_limits<std::int64_t>::max() / n)
            count = std::numeric_limits<std::int64_t>::max();
        else
            count *= n;
    }
    return count;
}

std::vector<std::vector<double>> grid_points(const std::vector<MapAxis>& axes,
                                             std::int64_t max_points) {
    if (axes.empty()) throw SweepError("a design map needs at least one parameter");
    for (const MapAxis& axis : axes)
        if (axis.values.empty())
            throw SweepError("parameter " + knob_text(axis.knob) + " has no values");
    // Counting comes before reserve, so an oversized grid is refused before memory for its points
    // is requested.
    const std::int64_t count = grid_point_count(axes);
    check_point_count(count, max_points);
    std::vector<std::vector<double>> points;
    points.reserve(static_cast<std::size_t>(count));
    // An odometer whose last wheel turns fastest.
    std::vector<std::size_t> at(axes.size(), 0);
    // With axes of 2 and 3 values the positions run (0,0), (0,1), (0,2), (1,0), (1,1), (1,2).
    // After the last point every wheel is back at 0, so `count` is what ends the loop.
    for (std::int64_t p = 0; p < count; ++p) {
        std::vector<double>& point = points.emplace_back(axes.size());
        for (std::size_t k = 0; k < axes.size(); ++k) point[k] = axes[k].values[at[k]];
        // A wheel that has not run out stops the carry; one that has returns to 0 and moves its
        // left neighbour on. The decrement inside the condition lets the unsigned index reach 0
        // without wrapping in the body.
        for (std::size_t k = axes.size(); k-- > 0;) {
            if (++at[k] < axes[k].values.size()) break;
            at[k] = 0;
        }
    }
    return points;
}

DesignMap run_design_map(const SimulationInput& base_sim, const std::vector<MapKnob>& knobs,
                         const std::vector<std::vector<double>>& points,
                         const DesignMapOptions& options) {
    DesignMap map;
    map.knobs = resolve_knobs(base_sim, knobs);
    check_points(map.knobs, points, options.max_points);
    if (options.threads)
        if (const auto problem = thread_count_problem(*options.threads)) throw SweepError(*problem);
    const int threads = resolve_thread_count(options.threads);
    for (const SweepKnob& knob : map.knobs)
        if (auto note = knob_warning(base_sim, knob)) {
            const std::string text = knob_text({knob.layer_index, knob.param}) + ": " + *note;
            if (std::find(map.warnings.begin(), map.warnings.end(), text) == map.warnings.end())
                map.warnings.push_back(text);
        }
    map.point_count = points.size();

    // The conditional yields a temporary, which the reference keeps alive until the function
    // returns, after the jobs are done. Several workers may call it at once, so a supplied
    // function has to allow that.
    const SweepSolveFn& solve = options.solve ? options.solve : SweepSolveFn(run_vurazez);
    const std::shared_ptr<const MaterialDB> materials = sweep_materials(options.materials_path);
    const RunOptions run_options{
        .materials_path = options.materials_path, .dx_nm = options.dx_nm, .materials = materials};
    const std::int64_t figures_layer = reference_layer(map.knobs);
    // Each job writes only its own row.
    std::vector<DesignMapRow> rows(points.size());
    // `rows` has its full size beforehand, so no reallocation can move a row while workers write.
    const std::size_t handed_out = run_sweep_points(
        points.size(), threads,
        [&](std::size_t p) {
            DesignMapRow& row = rows[p];
            row.values = points[p];
            try {
                // Each point starts from a fresh copy of the base, so no setting carries over from
                // another point.
                SimulationInput sim = base_sim;
                for (std::size_t k = 0; k < map.knobs.size(); ++k)
                    set_knob(sim, map.knobs[k], points[p][k]);
                const ValueMap out = solve(sim, run_options);
                row.converged = output_converged(out);
                row.foms = extract_foms(sim, out, figures_layer, materials.get());
            } catch (const std::exception& e) {
                // The failure may come after `converged` was set, for instance from the
                // extraction, so both results are reset. The knob values were stored before the
                // try block and stay in the row.
                row.foms = ValueMap{};
                row.converged = false;
                row.failure = describe(e);
            }
        },
        options.stop_requested, nullptr, options.tick_cb);
    // Cuts off rows of points that were never handed out; stopped() detects an early end by this
    // shorter length.
    rows.resize(handed_out);
    map.rows = std::move(rows);
    return map;
}

DesignMap run_design_grid(const SimulationInput& base_sim, const std::vector<MapAxis>& axes,
                          const DesignMapOptions& options) {
    std::vector<MapKnob> knobs;
    for (const MapAxis& axis : axes) knobs.push_back(axis.knob);
    // The knobs first: a misspelt parameter is a better message than the grid's size.
    if (!axes.empty()) resolve_knobs(base_sim, knobs);
    // run_design_map resolves the knobs again, as the call above serves only to raise errors. With
    // no axes that call is skipped and grid_points throws.
    return run_design_map(base_sim, knobs, grid_points(axes, options.max_points), options);
}

std::string map_column(const SweepKnob& knob) {
    if (is_global_param(knob.param)) return "temperature_K";
    return "L" + std::to_string(knob.layer_index) + "_" + knob.attr;
}

// Failed rows have no figures and add no column. A key that first turns up in a later row goes to
// the end, so column order can depend on which figures the early rows lack.
StringList map_fom_columns(const DesignMap& map) {
    StringList columns;
    for (const DesignMapRow& row : map.rows)
        for (const auto& [key, value] : row.foms)
            if (std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
    return columns;
}

std::string design_map_csv(const DesignMap& map) {
    const StringList foms = map_fom_columns(map);
    std::string text;
    for (const SweepKnob& knob : map.knobs) text += csv_field(map_column(knob)) + ",";
    for (const std::string& key : foms) text += csv_field(key) + ",";
    text += "converged,failure\r\n";
    for (const DesignMapRow& row : map.rows) {
        for (double v : row.values) text += repr_double(v) + ",";
        // Going through the common column list, not the row's own keys, keeps every line at the
        // same number of fields; a failed row gets nan in each figure column.
        for (const std::string& key : foms) {
            const Value* v = row.foms.find(key);
            text += repr_double(v ? v->as_double() : kNaN) + ",";
        }
        text += row.converged ? "1," : "0,";
        text += csv_field(row.failure) + "\r\n";
    }
    return text;
}

// The text is complete before the file is touched, so an error while formatting leaves the path
// alone.
void write_design_map_csv(const DesignMap& map, const std::filesystem::path& path) {
    write_file_atomically(path, design_map_csv(map));
}

}  // namespace laminode
