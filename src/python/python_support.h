// What every part of the compiled module shares: the core's error kinds as Python exceptions,
// NumPy arrays over the core's own memory, conversion of result maps to Python objects, the
// program folder of the module, and the bridge that lets Ctrl-C and a Python progress
// callback reach a solve running without the GIL.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "analyses/qe_sweep_core.h"
#include "common/value_map.h"
#include "model/simulation_input.h"
#include "model/structure_grammar.h"

namespace laminode::python {

namespace py = pybind11;

// Registers the translation of the core's error kinds to Python's built-in exceptions
// (ValueError, KeyError, FileNotFoundError, ...), the message kept as it is.
void register_error_translation();

// A refused input as the exception of its kind: KeyError for an unknown material, ValueError
// for every other box; the message is the box's text.
[[noreturn]] void raise_problem(const InputProblem& problem);

// A read-only one-dimensional array over `data`, kept alive by `owner`: no copy is made.
py::array_t<double> array_view(std::span<const double> data, std::shared_ptr<const void> owner);
// The same for rows x cols values stored row after row.
py::array_t<double> matrix_view(const double* data, std::size_t rows, std::size_t cols,
                                std::shared_ptr<const void> owner);
// An array that takes over `values` without copying them.
py::array_t<double> array_from(std::vector<double> values);

// A map value as Python sees it: arrays as read-only views, maps as dicts, lists as lists,
// none as None; records (such as the bound states) are left to their owners and give None.
py::object to_python(const Value& value);
py::dict to_python(const ValueMap& map);
// A solver output: to_python, with the bound states (when present) under "schrodinger" as a
// dict of region arrays and channels.
py::dict output_to_python(const ValueMap& out);
// A Python mapping of plain values (None, bool, int, float, str) as a map; TypeError naming
// `what` and the key for any other value.
ValueMap map_from_python(const py::dict& dict, std::string_view what);

// The folder of the program the module belongs to: in an installed tree the folder of the
// application and its delivered files; in a build tree the folder the build gives them.
std::filesystem::path program_folder();
// The materials file a run reads when none is named: in an installed tree the per-user copy
// when there is one, else the factory copy in the program folder.
std::filesystem::path default_materials_path();
// The delivered example structures' folder, in the program folder.
std::filesystem::path examples_folder();

// Between the points of a long run: calls the user's progress callback (when there is one)
// and looks for Ctrl-C, each with the GIL taken. A Python error of either is kept, and the
// run is asked to stop; rethrow() raises it once the run has returned.
class PointCheck {
  public:
    explicit PointCheck(py::object progress) : progress_(std::move(progress)) {}

    // False when the run should stop; `report` hands (done, total) to the progress callback.
    // Safe to call without the GIL.
    bool passed(std::int64_t done, std::int64_t total, bool report = true);
    bool stopped() const { return pending_.has_value(); }
    // Raises the kept error, if any. Call with the GIL held.
    void rethrow();

  private:
    py::object progress_;
    std::optional<py::error_already_set> pending_;
};

// The check between the iterations of a quantum-feedback loop, and between the points of a
// C-V sweep (its progress told after each finished point).
std::function<bool(int, int, double)> feedback_check(PointCheck& check);
std::function<bool(std::int64_t, std::int64_t, double, std::string_view)> cv_point_check(
    PointCheck& check);
// The check at the ticks of a sweep or map (its finished points told), which stops the run
// by throwing SweepCancelled.
SweepTick sweep_tick_check(PointCheck& check);

// A C-V sweep's result with the results window's texts and numbers, for its settings and input.
py::dict cv_result_dict(CVResult cv, const CVSettings& settings, const SimulationInput& sim);

void bind_materials(py::module_& m);
void bind_structure(py::module_& m);
void bind_solve(py::module_& m);
void bind_cv(py::module_& m);
void bind_sweep(py::module_& m);
void bind_map(py::module_& m);

}  // namespace laminode::python
