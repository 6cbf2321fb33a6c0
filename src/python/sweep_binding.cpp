// The parameter sweep from Python with the sweep window's command grammar: the command read
// as the window reads it, the value list, the engine on its worker threads without the GIL
// (Ctrl-C looked for before each point, the progress callback at the engine's ticks), and its
// table as one array per column.
#include <pybind11/stl.h>

#include <cmath>

#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "analyses/sweep_window_text.h"
#include "common/parallel_map.h"
#include "common/pyformat.h"
#include "python/python_support.h"
#include "python/structure_binding.h"

namespace laminode::python {
namespace {

// One array per column: the swept value first, then the figures of merit in the order the
// table shows them; NaN where a row has no number.
py::dict columns_of(const ValueMap& result) {
    const MapList& rows = result.at("rows").as_maps();
    StringList columns{"value"};
    for (const std::string& key : fom_columns(result)) columns.push_back(key);
    py::dict out;
    for (const std::string& key : columns) {
        std::vector<double> values;
        values.reserve(rows.size());
        for (const ValueMap& row : rows) {
            const Value* v = row.find(key);
            values.push_back(v && v->is_number() ? v->as_double() : std::nan(""));
        }
        out[py::str(key)] = array_from(std::move(values));
    }
    return out;
}

// The sweep's result map, kept for the window's CSV file.
struct SweepTable {
    ValueMap result;
};

py::dict sweep_result_dict(const ValueMap& result, const ValueMap& settings) {
    py::dict d;
    d["csv"] = SweepTable{result};
    for (const char* key : {"layer_index", "layer_material", "param", "attr", "label", "warning"})
        d[key] = to_python(result.at(key));
    d["settings"] = to_python(settings);
    d["columns"] = columns_of(result);
    d["table"] = format_table(result);
    d["status"] = sweep_done_status(result);
    return d;
}

}  // namespace

void bind_sweep(py::module_& m) {
    m.attr("MAX_WORKER_THREADS") = MAX_WORKER_THREADS;
    py::class_<SweepTable>(m, "SweepTable", "A parameter sweep's table, as the window saves it.")
        .def("write_csv", [](const SweepTable& t, const std::string& path) {
            write_csv(t.result, path);
        });
    m.def("parse_sweep_command",
          [](const std::string& command) { return to_python(parse_sweep_command(strip(command))); });
    m.def("sweep_values", [](double start, double stop, std::int64_t num, bool log) {
        return array_from(make_values(start, stop, num, log));
    });
    m.def(
        "sweep",
        [](const InputHandle& input, const std::string& command,
           const std::string& materials_path, py::object progress,
           std::optional<std::int64_t> threads) {
            const ValueMap settings = parse_sweep_command(strip(command));
            const std::vector<double> values =
                make_values(settings.get_double("start"), settings.get_double("stop"),
                            settings.get_int("num"), settings.get_bool("log"));
            PointCheck check(std::move(progress));
            // Ctrl-C is looked for before each point is handed to a worker; the progress
            // callback hears of finished points at the engine's ticks, the last at the end.
            const SweepOptions options{
                .dx_nm = settings.get_double("dx"),
                .materials_path = materials_path,
                .progress_cb =
                    [&check](std::size_t i, std::size_t total, double) {
                        if (!check.passed(static_cast<std::int64_t>(i),
                                          static_cast<std::int64_t>(total), false))
                            throw SweepCancelled("");
                    },
                .threads = threads,
                .tick_cb = sweep_tick_check(check)};
            ValueMap result;
            try {
                py::gil_scoped_release released;
                result = sweep_from_sim(*input.sim, settings.get_int("layer"),
                                        settings.get_string("param"), values, options);
            } catch (const SweepCancelled&) {
                check.rethrow();
                throw;
            }
            // A stop asked for at the last tick, when no point was left to skip.
            check.rethrow();
            return sweep_result_dict(result, settings);
        },
        py::arg("input"), py::arg("command"), py::kw_only(), py::arg("materials_path"),
        py::arg("progress"), py::arg("threads"));
}

}  // namespace laminode::python
