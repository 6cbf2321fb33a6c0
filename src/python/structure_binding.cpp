// A structure from Python: the structure table's cell texts and the form's values become the
// simulation input by the core's own reading, so a stack built in code is refused with the
// window's messages and gives the window's records. The input rides back as an opaque
// object that shows its records as dicts.
#include <pybind11/stl.h>

#include "model/structure_input.h"
#include "python/python_support.h"
#include "python/structure_binding.h"

namespace laminode::python {
namespace {

py::object optional_value(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::none();
}
py::object optional_text(const std::optional<std::string>& v) {
    return v ? py::object(py::str(*v)) : py::none();
}

py::dict layer_dict(const LayerInput& layer) {
    py::dict d;
    d["material"] = layer.material;
    d["thickness_nm"] = layer.thickness_nm;
    d["alloy_fraction"] = optional_value(layer.alloy_fraction);
    d["alloy_fraction_end"] = optional_value(layer.alloy_fraction_end);
    d["alloy_grad_mode"] = optional_text(layer.alloy_grad_mode);
    d["Na_cm3"] = layer.Na_cm3;
    d["Na_cm3_end"] = optional_value(layer.Na_cm3_end);
    d["Na_grad_mode"] = optional_text(layer.Na_grad_mode);
    d["Nd_cm3"] = layer.Nd_cm3;
    d["Nd_cm3_end"] = optional_value(layer.Nd_cm3_end);
    d["Nd_grad_mode"] = optional_text(layer.Nd_grad_mode);
    d["dopant_depth_eV"] = optional_value(layer.dopant_depth_eV);
    d["mu_n_cm2Vs"] = optional_value(layer.mu_n_cm2Vs);
    d["mu_p_cm2Vs"] = optional_value(layer.mu_p_cm2Vs);
    return d;
}

py::object substrate_dict(const std::optional<SubstrateInput>& substrate) {
    if (!substrate) return py::none();
    py::dict d;
    d["material"] = substrate->rear_open ? py::object(py::none()) : py::str(substrate->material);
    d["rear_open"] = substrate->rear_open;
    d["alloy_fraction"] = optional_value(substrate->alloy_fraction);
    d["Na_cm3"] = substrate->Na_cm3;
    d["Nd_cm3"] = substrate->Nd_cm3;
    d["dopant_depth_eV"] = optional_value(substrate->dopant_depth_eV);
    return d;
}

py::dict boundary_dict(const BoundaryConditions& b) {
    py::dict d;
    d["kind"] = std::string(value_text(b.bc_type));
    d["barrier_height_eV"] = optional_value(b.barrier_height_eV);
    d["contact_voltage_V"] = optional_value(b.contact_voltage_V);
    d["surface_pinning_eV"] = optional_value(b.surface_pinning_eV);
    d["surface_ns_cm2"] = optional_value(b.surface_ns_cm2);
    d["freeze_minority"] = b.freeze_minority;
    return d;
}

py::dict options_dict(const SimulationOptions& o) {
    py::dict d;
    d["temperature_K"] = o.temperature_K;
    d["fully_ionized"] = o.fully_ionized;
    d["include_electrons"] = o.include_electrons;
    d["include_holes"] = o.include_holes;
    d["enable_cv"] = o.enable_cv;
    d["enable_schrodinger"] = o.enable_schrodinger;
    d["schrodinger_start_nm"] = o.schrodinger_start_nm;
    d["schrodinger_stop_nm"] = o.schrodinger_stop_nm;
    d["schrodinger_mesh_nm"] = o.schrodinger_mesh_nm;
    d["use_direct_gap"] = o.use_direct_gap;
    d["quantum_self_consistent"] = o.quantum_self_consistent;
    d["mesh_dx_nm"] = o.mesh_dx_nm;
    return d;
}

// The window's reading of a table and a form. Everything it reads is a text, as typed.
InputHandle build_input(const TableCells& rows, const FormValues& form,
                        const std::string& materials_path, bool material_default_doping) {
    // The alias map the reading uses is shared by the process; the GIL serialises its users.
    InputBuild build = build_simulation_input(
        rows, form,
        {.materials_path = materials_path, .material_default_doping = material_default_doping});
    if (build.problem) raise_problem(*build.problem);
    return InputHandle{std::make_shared<const SimulationInput>(std::move(*build.input))};
}

}  // namespace

void bind_structure(py::module_& m) {
    py::class_<InputHandle>(m, "Input",
                            "The simulation input the core built from a structure.")
        .def_property_readonly("layers",
                               [](const InputHandle& h) {
                                   py::list layers;
                                   for (const LayerInput& l : h.sim->layers)
                                       layers.append(layer_dict(l));
                                   return layers;
                               })
        .def_property_readonly("substrate",
                               [](const InputHandle& h) { return substrate_dict(h.sim->substrate); })
        .def_property_readonly("boundary",
                               [](const InputHandle& h) { return boundary_dict(h.sim->boundary); })
        .def_property_readonly("options",
                               [](const InputHandle& h) { return options_dict(h.sim->options); })
        .def_property_readonly(
            "terminal_voltages_V",
            [](const InputHandle& h) {
                return py::make_tuple(optional_value(h.sim->top_contact_V),
                                      optional_value(h.sim->bottom_contact_V));
            })
        .def_property_readonly("material_notes",
                               [](const InputHandle& h) {
                                   const Value* notes = h.sim->extensions.find("material_notes");
                                   return notes ? to_python(*notes) : py::list();
                               })
        .def("__eq__", [](const InputHandle& a, const InputHandle& b) { return *a.sim == *b.sim; })
        .def("__eq__", [](const InputHandle&, const py::object&) { return false; });

    m.def(
        "build_input",
        [](const TableCells& rows, const std::string& materials_path, bool material_default_doping,
           const std::string& boundary, const std::string& height, const std::string& contact,
           const std::string& carriers, const std::string& temperature, bool fully_ionized,
           bool enable_cv, bool schrodinger, bool feedback, bool direct_gap,
           const std::string& sch_start, const std::string& sch_stop,
           const std::string& sch_mesh_nm, double mesh_dx_nm) {
            const FormValues form{.boundary_text = boundary,
                                  .boundary_key = boundary,
                                  .height_text = height,
                                  .contact_text = contact,
                                  .carrier_text = carriers,
                                  .temperature_text = temperature,
                                  .fully_ionized = fully_ionized,
                                  .enable_cv = enable_cv,
                                  .enable_schrodinger = schrodinger,
                                  .quantum_feedback = feedback,
                                  .use_direct_gap = direct_gap,
                                  .schrodinger_start_text = sch_start,
                                  .schrodinger_stop_text = sch_stop,
                                  .schrodinger_mesh_text = sch_mesh_nm,
                                  .schrodinger_scale_index = 1,
                                  .mesh_dx_nm = mesh_dx_nm};
            return build_input(rows, form, materials_path, material_default_doping);
        },
        py::arg("rows"), py::kw_only(), py::arg("materials_path"),
        py::arg("material_default_doping"), py::arg("boundary"), py::arg("height"),
        py::arg("contact"), py::arg("carriers"), py::arg("temperature"), py::arg("fully_ionized"),
        py::arg("enable_cv"), py::arg("schrodinger"), py::arg("feedback"),
        py::arg("direct_gap"), py::arg("sch_start"), py::arg("sch_stop"),
        py::arg("sch_mesh_nm"), py::arg("mesh_dx_nm"));
}

}  // namespace laminode::python
