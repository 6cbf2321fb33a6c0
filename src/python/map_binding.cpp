// Design maps from Python: several knobs of a structure on a grid or over a list of points,
// solved by the core's map on its worker threads without the GIL (Ctrl-C looked for before
// each point, the progress callback at the engine's ticks). The rows come back as plain
// Python values, so that a map whose points were solved elsewhere (on a cluster) is put
// together, and saved, as a local one is.
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyses/design_map.h"
#include "python/python_support.h"
#include "python/structure_binding.h"

namespace laminode::python {
namespace {

using KnobArgument = std::pair<std::int64_t, std::string>;

std::vector<MapKnob> map_knobs(const std::vector<KnobArgument>& knobs) {
    std::vector<MapKnob> out;
    out.reserve(knobs.size());
    for (const auto& [layer, param] : knobs) out.push_back({.layer_index = layer, .param = param});
    return out;
}

py::dict knob_dict(const SweepKnob& knob) {
    py::dict d;
    d["layer_index"] = knob.layer_index;
    d["param"] = knob.param;
    d["attr"] = knob.attr;
    d["label"] = knob.label;
    d["column"] = map_column(knob);
    return d;
}

SweepKnob knob_from_dict(const py::dict& d) {
    return {.layer_index = d["layer_index"].cast<std::int64_t>(),
            .param = d["param"].cast<std::string>(),
            .attr = d["attr"].cast<std::string>(),
            .label = d["label"].cast<std::string>()};
}

// One row as (values, figures of merit, converged, failure).
py::tuple row_tuple(const DesignMapRow& row) {
    return py::make_tuple(py::tuple(py::cast(row.values)), to_python(row.foms), row.converged,
                          row.failure);
}

DesignMapRow row_from_tuple(const py::handle& row) {
    const auto t = row.cast<py::tuple>();
    return {.values = t[0].cast<std::vector<double>>(),
            .foms = map_from_python(t[1].cast<py::dict>(), "figure of merit"),
            .converged = t[2].cast<bool>(),
            .failure = t[3].cast<std::string>()};
}

py::dict map_dict(const DesignMap& map) {
    py::dict d;
    py::list knobs;
    for (const SweepKnob& knob : map.knobs) knobs.append(knob_dict(knob));
    py::list rows;
    for (const DesignMapRow& row : map.rows) rows.append(row_tuple(row));
    d["knobs"] = knobs;
    d["warnings"] = py::cast(map.warnings);
    d["rows"] = rows;
    return d;
}

}  // namespace

void bind_map(py::module_& m) {
    m.attr("MAX_MAP_POINTS") = MAX_MAP_POINTS;
    // With `check_only` the request is checked as a map checks it (knobs, points, threads, the
    // materials file) and no point is solved: the knobs and warnings come back without rows.
    m.def(
        "design_map",
        [](const InputHandle& input, const std::vector<KnobArgument>& knobs,
           const std::optional<std::vector<std::vector<double>>>& axes,
           const std::optional<std::vector<std::vector<double>>>& points,
           const std::string& materials_path, double dx_nm, std::optional<std::int64_t> threads,
           py::object progress, bool check_only) {
            PointCheck check(std::move(progress));
            DesignMapOptions options{
                .dx_nm = dx_nm,
                .materials_path = materials_path,
                .threads = threads,
                .tick_cb = sweep_tick_check(check),
                // Ctrl-C (or a failed callback) hands out no further point.
                .stop_requested = [&check, check_only] {
                    return check_only || !check.passed(0, 0, false);
                }};
            const std::vector<MapKnob> map_knob_list = map_knobs(knobs);
            DesignMap map;
            try {
                py::gil_scoped_release released;
                if (axes) {
                    std::vector<MapAxis> grid;
                    for (std::size_t k = 0; k < map_knob_list.size() && k < axes->size(); ++k)
                        grid.push_back({.knob = map_knob_list[k], .values = (*axes)[k]});
                    map = run_design_grid(*input.sim, grid, options);
                } else {
                    map = run_design_map(*input.sim, map_knob_list, points.value_or(
                                             std::vector<std::vector<double>>{}), options);
                }
            } catch (const SweepCancelled&) {
                check.rethrow();
                throw;
            }
            check.rethrow();
            return map_dict(map);
        },
        py::arg("input"), py::arg("knobs"), py::kw_only(), py::arg("axes"), py::arg("points"),
        py::arg("materials_path"), py::arg("dx_nm"), py::arg("threads"), py::arg("progress"),
        py::arg("check_only") = false);
    // Every combination of the axes' values, first axis slowest; refused, with the count,
    // beyond `max_points`.
    m.def(
        "grid_points",
        [](const std::vector<std::vector<double>>& axes, std::int64_t max_points) {
            std::vector<MapAxis> grid;
            for (const std::vector<double>& values : axes) grid.push_back({.values = values});
            return grid_points(grid, max_points);
        },
        py::arg("axes"), py::kw_only(), py::arg("max_points"));
    // The map of `knobs` (as design_map gives them) and `rows` written as the runner writes it.
    m.def(
        "write_map_csv",
        [](const std::string& path, const py::list& knobs, const py::list& rows) {
            DesignMap map;
            for (const py::handle& knob : knobs)
                map.knobs.push_back(knob_from_dict(knob.cast<py::dict>()));
            for (const py::handle& row : rows) map.rows.push_back(row_from_tuple(row));
            map.point_count = map.rows.size();
            write_design_map_csv(map, path);
        },
        py::arg("path"), py::arg("knobs"), py::arg("rows"));
}

}  // namespace laminode::python
