/*
 * Carries data, errors and interrupts between the core and Python, and finds the program's files
 * on disk. Core errors become Python exceptions by their type name; values are converted in both
 * directions, with arrays handed over as NumPy views whose capsule keeps the memory alive. During
 * a long run without the GIL, the core calls one of the check functions, which goes to PointCheck;
 * that takes the GIL, looks for Ctrl-C, may call the progress callback, and stores a Python
 * exception instead of letting it cross the core. The binding has to call rethrow afterwards, with
 * the GIL held, to raise what was stored.
 */
#include "python/python_support.h"

#include <dlfcn.h>

#include <system_error>

#include "common/errors.h"
#include "model/materials_location.h"

namespace laminode::python {
namespace fs = std::filesystem;

namespace {

// Goes by the text of type_name(), not by the C++ class, so a renamed error silently falls through
// to RuntimeError, as does a name not listed.
PyObject* python_type_of(const Error& e) {
    const std::string_view name = e.type_name();
    // SweepError is a ValueError; SweepCancelled comes only from an interrupted run.
    const std::pair<std::string_view, PyObject*> kinds[] = {
        {"ValueError", PyExc_ValueError},
        {"SweepError", PyExc_ValueError},
        {"KeyError", PyExc_KeyError},
        {"TypeError", PyExc_TypeError},
        {"AttributeError", PyExc_AttributeError},
        {"IndexError", PyExc_IndexError},
        {"OverflowError", PyExc_OverflowError},
        {"ZeroDivisionError", PyExc_ZeroDivisionError},
        {"FileNotFoundError", PyExc_FileNotFoundError},
        {"PermissionError", PyExc_PermissionError},
        {"OSError", PyExc_OSError},
        {"SweepCancelled", PyExc_KeyboardInterrupt},
    };
    for (const auto& [kind, type] : kinds)
        if (kind == name) return type;
    return PyExc_RuntimeError;
}

// Keeps the owner of viewed memory alive for as long as NumPy holds the array.
py::capsule owner_capsule(std::shared_ptr<const void> owner) {
    // A capsule's destructor receives nothing but a raw pointer, so the shared_ptr itself is put
    // on the heap. Deleting it drops one reference, and the data goes when the last owner does.
    auto* held = new std::shared_ptr<const void>(std::move(owner));
    return py::capsule(held, [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); });
}

// Clears NumPy's flag directly. The viewed memory is const and shared with the core, so an
// assignment from Python would otherwise change the core's own numbers.
void make_read_only(py::array& array) {
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    return fs::exists(path, ec);
}

bool installed() { return path_exists(program_folder() / "laminode.installed"); }

}  // namespace

void register_error_translation() {
    // Errors of other types leave this lambda again, and pybind11 then tries its next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Error& e) {
            PyErr_SetString(python_type_of(e), e.what());
        }
    });
}

// Never returns. The kind of exception hangs on the exact titles, so rewording one of them would
// turn its KeyError into a ValueError.
void raise_problem(const InputProblem& problem) {
    const bool unknown_material =
        problem.title == "Unknown material" || problem.title == "Unknown substrate material";
    if (unknown_material) throw py::key_error(problem.text);
    throw py::value_error(problem.text);
}

py::array_t<double> array_view(std::span<const double> data, std::shared_ptr<const void> owner) {
    // Passing an owner makes pybind11 wrap the memory; without one it would copy. `owner` must be
    // what keeps `data` alive, which is not checked here.
    py::array_t<double> array({data.size()}, {sizeof(double)}, data.data(),
                              owner_capsule(std::move(owner)));
    make_read_only(array);
    return array;
}

py::array_t<double> matrix_view(const double* data, std::size_t rows, std::size_t cols,
                                std::shared_ptr<const void> owner) {
    // Row-major, with strides in bytes: for 2 rows of 3 columns they are 24 and 8, so element [1,
    // 2] lies at byte 40, which is data[5].
    py::array_t<double> array({rows, cols}, {cols * sizeof(double), sizeof(double)}, data,
                              owner_capsule(std::move(owner)));
    make_read_only(array);
    return array;
}

py::array_t<double> array_from(std::vector<double> values) {
    auto held = std::make_shared<std::vector<double>>(std::move(values));
    // `held` is copied into the capsule, not moved, because arguments are evaluated in no fixed
    // order and `held->data()` must still find it. The array stays writable, as its memory belongs
    // to it alone.
    py::array_t<double> array({held->size()}, {sizeof(double)}, held->data(),
                              owner_capsule(held));
    return array;
}

py::object to_python(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
        // A record has no Python form and shows up as None.
        case Value::Kind::Record:
            return py::none();
        case Value::Kind::Bool:
            return py::bool_(value.as_bool());
        case Value::Kind::Int:
            return py::int_(value.as_int());
        case Value::Kind::Double:
            return py::float_(value.as_double());
        case Value::Kind::String:
            return py::str(value.as_string());
        case Value::Kind::Array: {
            // No copy: the array shares ownership with the Value, so it outlives the map it came
            // from.
            const auto& array = value.array_ptr();
            return array_view(*array, array);
        }
        case Value::Kind::Strings: {
            py::list list;
            for (const std::string& s : value.as_strings()) list.append(py::str(s));
            return list;
        }
        case Value::Kind::Map:
            return to_python(value.as_map());
        case Value::Kind::Maps: {
            py::list list;
            for (const ValueMap& m : value.as_maps()) list.append(to_python(m));
            return list;
        }
    }
    return py::none();
}

py::dict to_python(const ValueMap& map) {
    py::dict dict;
    for (const auto& [key, value] : map) dict[py::str(key)] = to_python(value);
    return dict;
}

ValueMap map_from_python(const py::dict& dict, std::string_view what) {
    ValueMap map;
    for (const auto& [key, value] : dict) {
        // Keys that are not strings are turned into text, so 1 becomes "1".
        const std::string name = py::str(key);
        if (value.is_none()) {
            map.set(name, Value());
        } else if (py::isinstance<py::bool_>(value)) {
            // Has to be tested before int: a Python bool is an int too, and True would be stored
            // as the number 1.
            map.set(name, value.cast<bool>());
        } else if (py::isinstance<py::int_>(value)) {
            int overflow = 0;
            // Reports overflow through the flag without setting a Python error. 2**63 - 1 still
            // fits; 2**63 gives the ValueError below.
            const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
            if (overflow != 0)
                throw py::value_error(std::string(what) + " '" + name + "' is out of range");
            map.set(name, static_cast<std::int64_t>(number));
        } else if (py::isinstance<py::float_>(value)) {
            map.set(name, value.cast<double>());
        } else if (py::isinstance<py::str>(value)) {
            map.set(name, value.cast<std::string>());
        } else {
            // NumPy integers end up here as well, as they do not derive from Python's int;
            // numpy.float64 derives from float and is accepted.
            throw py::type_error(std::string(what) + " '" + name +
                                 "' must be None, a bool, a number or a str, not " +
                                 std::string(py::str(py::type::of(value).attr("__name__"))));
        }
    }
    return map;
}

fs::path program_folder() {
    Dl_info info{};
    static const int here = 0;
    // The address of a static in this library makes dladdr name the module's own file, not the
    // Python executable. On failure the empty path makes the callers' results relative to the
    // working directory.
    if (dladdr(&here, &info) == 0 || info.dli_fname == nullptr) return {};
    const fs::path package = fs::path(info.dli_fname).parent_path();
    if (path_exists(package / LAMINODE_PACKAGE_TO_PROGRAM_DIR / "laminode.installed"))
        return fs::weakly_canonical(package / LAMINODE_PACKAGE_TO_PROGRAM_DIR);
    // In the build tree the module sits in <build>/python/laminode, the program in <build>/bin.
    return fs::weakly_canonical(package / ".." / ".." / "bin");
}

fs::path default_materials_path() {
    if (installed()) {
        // A user's copy takes precedence just in an installed program; a build tree keeps to the
        // file beside its binary.
        if (const fs::path user_copy = user_materials_path(); path_exists(user_copy))
            return user_copy;
    }
    return program_folder() / MATERIALS_FILENAME;
}

fs::path examples_folder() { return program_folder() / "structures"; }

bool PointCheck::passed(std::int64_t done, std::int64_t total, bool report) {
    // After a first failure each further call answers false at once, without the GIL and without
    // calling the callback again.
    if (pending_) return false;
    py::gil_scoped_acquire gil;
    try {
        // Runs Python's signal handlers, which happens on the main thread alone; on another thread
        // it returns 0.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (report && !progress_.is_none()) {
            progress_(done, total);
            // Ctrl-C pressed while the callback ran.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    } catch (py::error_already_set& e) {
        // Kept while the GIL is still held. The callback's return value is ignored, so raising is
        // its way to stop a run.
        pending_ = std::move(e);
        return false;
    }
    return true;
}

void PointCheck::rethrow() {
    if (!pending_) return;
    py::error_already_set error = std::move(*pending_);
    // A moved-from optional is still engaged, so without the reset a second call would throw an
    // emptied error.
    pending_.reset();
    throw error;
}

std::function<bool(int, int, double)> feedback_check(PointCheck& check) {
    return [&check](int iteration, int max_iterations, double) {
        return check.passed(iteration, max_iterations);
    };
}

std::function<bool(std::int64_t, std::int64_t, double, std::string_view)> cv_point_check(
    PointCheck& check) {
    // Other states just look for Ctrl-C; "Done" at point 3 of 20 calls progress(3, 20). The lambda
    // refers to `check`, which must outlive the run.
    return [&check](std::int64_t done, std::int64_t total, double, std::string_view state) {
        return check.passed(done, total, state == "Done");
    };
}

SweepTick sweep_tick_check(PointCheck& check) {
    return [&check](std::size_t finished, std::size_t total) {
        // A tick has no return value to stop with, so it throws; the binding that catches this
        // raises the stored Python error in its place.
        if (!check.passed(static_cast<std::int64_t>(finished), static_cast<std::int64_t>(total)))
            throw SweepCancelled("");
    };
}

}  // namespace laminode::python
