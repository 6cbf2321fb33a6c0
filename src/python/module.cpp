// The compiled half of the package `laminode`. Its functions take arguments the package's
// Python half has already checked for type; values are checked here, by the core.
#include "app/app_version.h"
#include "python/python_support.h"

PYBIND11_MODULE(_core, m) {
    namespace lp = laminode::python;
    m.doc() = "Compiled core of the laminode package; use the package, not this module.";
    m.attr("__version__") = std::string(laminode::app_version::VERSION);
    lp::register_error_translation();
    lp::bind_materials(m);
    lp::bind_structure(m);
    lp::bind_solve(m);
    lp::bind_cv(m);
    lp::bind_sweep(m);
    lp::bind_map(m);
}
