// A structure from Python: a structure document, opened from a file or made of the table's
// cell texts and the form's settings in code, read by the core's one road from a document to
// what Run builds, so a stack built in code is refused with the window's messages and gives
// the window's records. The inputs ride back as opaque objects that show their records as
// dicts.
#include <pybind11/stl.h>

#include "app/structure_form.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "common/pyformat.h"
#include "model/materials_file.h"
#include "model/structure_input.h"
#include "python/python_support.h"
#include "python/structure_binding.h"

namespace laminode::python {
namespace {

// The test is on presence, not on the number: a stored 0.0 reaches Python as 0.0, and only a
// missing value as None.
py::object optional_value(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::none();
}
py::object optional_text(const std::optional<std::string>& v) {
    return v ? py::object(py::str(*v)) : py::none();
}

// Fields that may be unset come through as None, so a missing end value differs from an end value
// of zero. The plain numbers, such as the thickness and the starting doping, are there for each
// layer.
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

// None means the input has no substrate at all. An open rear is a different case: it still gives a
// dict, with rear_open true and no material.
py::object substrate_dict(const std::optional<SubstrateInput>& substrate) {
    if (!substrate) return py::none();
    py::dict d;
    // With an open rear the material is given as None whatever text the record holds, so Python
    // never takes that text for a real material.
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

// These are the options the input was built with. A solve sets its own mesh step on a copy, so
// mesh_dx_nm here does not follow the dx_nm of earlier solves.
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
    d["polarization"] = o.polarization;
    return d;
}

// Walks the form's field table instead of naming settings, so a field added there with a text or
// check member shows up here without a change. The keys are the document's keys, the same ones a
// form dict from Python is read by.
py::dict form_dict(const FormValues& form) {
    py::dict d;
    for (const FormField& field : structure_form_fields()) {
        // field.text and field.check are pointers to members of FormValues, null when the field
        // has no member of that sort. Texts therefore arrive as str and switches as bool, and a
        // field with neither is left out.
        if (field.text) d[py::str(field.key)] = form.*field.text;
        if (field.check) d[py::str(field.key)] = form.*field.check;
    }
    return d;
}

py::dict choices_dict(const RunChoices& choices) {
    py::dict d;
    d["cv_sweep"] = choices.cv_sweep;
    d["bound_states"] = choices.bound_states;
    d["dx_nm"] = choices.dx_nm;
    return d;
}

py::list notices_list(const std::vector<RunMessage>& notices) {
    py::list list;
    for (const RunMessage& m : notices) list.append(py::make_tuple(m.title, m.text));
    return list;
}

// The materials file is read first, so that its failures reach Python as the file errors
// they are (FileNotFoundError, OSError, ValueError naming the file) rather than as the box
// the table shows for them.
const std::string& readable_materials(const std::string& materials_path) {
    // Called for its exceptions alone: the database it returns is dropped, and the build
    // afterwards is given the path.
    load_materials_database(materials_path);
    // Handing the path back lets the check sit inside the constructor's initializer, ahead of the
    // build. The reference is good only as long as the caller's string.
    return materials_path;
}

}  // namespace

// run_ is declared before materials_path_ and so is initialized first, while the parameter still
// holds the path; the move comes after. Swapping the two members in the class would build the run
// from a moved-from string.
DocumentHandle::DocumentHandle(const UIStructureDoc& doc, std::string materials_path)
    : run_(build_document_run(doc, {.materials_path = readable_materials(materials_path)})),
      materials_path_(std::move(materials_path)) {
    // A refused document does not throw here. It leaves the map empty and the problem in run_, so
    // Python can still read its rows, form and notices; the refusal is raised when an input or a
    // run is asked for.
    if (run_.input) {
        // Stored under the document's own switch state, so that asking for that state later
        // returns this input without a second build.
        inputs_.emplace(run_.form.enable_cv,
                        InputHandle{std::make_shared<const SimulationInput>(*run_.input)});
    }
}

// Looks for a stored input first, then for a known refusal, and builds only when neither answers.
// For a document opened with the switch on, input(true) returns the stored input; the first
// input(false) builds one from the same cells, and later calls return that one.
InputHandle DocumentHandle::input(bool enable_cv) {
    if (const auto it = inputs_.find(enable_cv); it != inputs_.end()) return it->second;
    // The kept problem speaks only for the switch state the document was read with. The other
    // state gets a build of its own, which may succeed or be refused for another reason.
    if (run_.problem && run_.form.enable_cv == enable_cv) raise_problem(*run_.problem);
    // The switch is changed on a copy, because run_.form is also what the form property shows and
    // what document() saves.
    FormValues form = run_.form;
    form.enable_cv = enable_cv;
    InputBuild build = build_simulation_input(run_.cells, form, materials_path_);
    // raise_problem does not return, so the input is taken out below only when the build reported
    // no problem. A refused build stores nothing, and the next call tries again.
    if (build.problem) raise_problem(*build.problem);
    InputHandle handle{std::make_shared<const SimulationInput>(std::move(*build.input))};
    // The map and the caller get copies of the handle, which share one SimulationInput; the input
    // itself is not copied.
    inputs_.emplace(enable_cv, handle);
    return handle;
}

UIStructureDoc DocumentHandle::document() const {
    // With the switch off the settings are left out of the document, although run_ still holds
    // them. The switch meant is the one in the form: a call of input() with the other state does
    // not change what is saved.
    const std::optional<CVSettings> cv =
        run_.form.enable_cv ? std::optional<CVSettings>(run_.cv_settings) : std::nullopt;
    return UIStructureDoc(run_.cells, document_form(run_.form, cv));
}

void bind_structure(py::module_& m) {
    // No constructor is bound, so Python obtains an Input from a document instead of making one.
    // Equality compares the contents of the inputs, not the handles; the second __eq__ catches
    // operands of any other type and answers False instead of raising TypeError.
    py::class_<InputHandle>(m, "Input",
                            "The simulation input the core built from a structure.")
        .def_property_readonly("layers",
                               [](const InputHandle& h) {
                                   // A new list on each access: changing it or its dicts in Python
                                   // leaves the input as it was.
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
                // The order is top contact, then bottom contact, with None for a voltage that is
                // not set.
                return py::make_tuple(optional_value(h.sim->top_contact_V),
                                      optional_value(h.sim->bottom_contact_V));
            })
        .def_property_readonly("material_notes",
                               [](const InputHandle& h) {
                                   const Value* notes = h.sim->extensions.find("material_notes");
                                   // An input without notes gives an empty list, so Python can
                                   // loop over the result without testing for None.
                                   return notes ? to_python(*notes) : py::list();
                               })
        .def("__eq__", [](const InputHandle& a, const InputHandle& b) { return *a.sim == *b.sim; })
        .def("__eq__", [](const InputHandle&, const py::object&) { return false; });

    py::class_<DocumentHandle>(m, "Document", "A structure document as Run reads it.")
        .def(py::init([](const TableCells& rows, const py::dict& form,
                         const std::string& materials_path) {
                 // The form dict is turned into the same JSON form a structure file carries, so a
                 // stack made in code takes the constructor path that open_document takes. A value
                 // that is not plain raises TypeError, naming the key, before anything is built.
                 return DocumentHandle(
                     UIStructureDoc(rows, to_json(map_from_python(form, "form setting"))),
                     materials_path);
             }),
             py::arg("rows"), py::arg("form"), py::kw_only(), py::arg("materials_path"))
        .def_property_readonly("rows", [](const DocumentHandle& d) { return d.run().cells; })
        .def_property_readonly("materials_path", &DocumentHandle::materials_path)
        .def_property_readonly("form", [](const DocumentHandle& d) { return form_dict(d.run().form); })
        .def_property_readonly("notices",
                               [](const DocumentHandle& d) { return notices_list(d.run().notices); })
        .def_property_readonly(
            "cv_settings", [](const DocumentHandle& d) { return to_python(d.run().cv_settings.to_dict()); })
        .def_property_readonly("cv_settings_from_document",
                               [](const DocumentHandle& d) { return d.run().cv_settings_from_document; })
        .def_property_readonly("choices",
                               [](const DocumentHandle& d) { return choices_dict(d.run().choices); })
        .def("input", &DocumentHandle::input, py::arg("enable_cv"))
        // What Run does with the document: ("cv", the sweep) with its C-V switch on, else
        // ("solve", the output), on `dx_nm`.
        .def(
            "run",
            [](const DocumentHandle& d, double dx_nm, py::object progress) {
                // Raised while the GIL is held and before any work starts, so a refused document
                // never reaches the run or the use of run.input below.
                if (d.run().problem) raise_problem(*d.run().problem);
                // The step is set on a copy, so the document's own choices stay as read and it can
                // be run again with another dx_nm.
                DocumentRun run = d.run();
                run.choices.dx_nm = dx_nm;
                PointCheck check(std::move(progress));
                RunOutcome outcome;
                {
                    py::gil_scoped_release released;
                    // Both checks are made over the one PointCheck, so an error met in the
                    // feedback loop or between sweep points ends up in the same place, and a
                    // single rethrow covers both.
                    outcome = run_document(run, d.materials_path(),
                                           {.feedback = feedback_check(check),
                                            .cv_points = cv_point_check(check)});
                }
                // Comes before the outcome is looked at, because a stopped run must raise its kept
                // error and not pass for a finished one.
                check.rethrow();
                // A sweep result decides the kind of the returned pair. Without one the solver
                // output is read directly, so run_document has to fill one of the two.
                if (outcome.cv) {
                    return py::make_tuple(
                        "cv", cv_result_dict(std::move(*outcome.cv), run.sweep_settings, *run.input));
                }
                return py::make_tuple("solve", output_to_python(*outcome.out));
            },
            py::arg("dx_nm"), py::arg("progress"))
        .def("save", [](const DocumentHandle& d, const std::string& path) {
            // Writes the document as document() puts it together from the table and form, not a
            // copy of the file it was opened from.
            save_structure(path, d.document());
        })
        // The document the window would save, as its file's text.
        .def_property_readonly("text", [](const DocumentHandle& d) {
            return dump_json(ui_to_dict(d.document()), {.indent = 2});
        });

    // The items of each combo of the form, by its document key.
    m.def("form_items", [] {
        py::dict items;
        for (const FormField& field : structure_form_fields()) {
            // Only combos have a list of items to choose from; other fields get no key at all, not
            // an empty list.
            if (field.kind != FormFieldKind::COMBO) continue;
            py::list texts;
            for (std::string_view item : field.items) texts.append(py::str(std::string(item)));
            items[py::str(field.key)] = texts;
        }
        return items;
    });
    m.def("mesh_dx_from_text", [](const std::string& text) { return mesh_dx_from_text(text); });
    // What the table makes of a material cell's text that is no material name: "substrate"
    // for a substrate row, "repeat" for a repeat block's marker, else None.
    m.def("marker_kind", [](const std::string& text) -> py::object {
        // The substrate test comes first and sees the text as typed, so a text that would pass
        // both tests counts as a substrate.
        if (is_substrate_row_text(text)) return py::str("substrate");
        const std::string_view trimmed = strip(text);
        // Either end of a block counts: its closing marker, or any text whose last character after
        // trimming is an opening brace. Trimming matters for the second test, since a trailing
        // blank would otherwise hide the brace.
        if (is_repeat_close(trimmed) || trimmed.ends_with('{')) return py::str("repeat");
        return py::none();
    });

    m.def(
        "open_document",
        [](const std::string& path, const std::string& materials_path) {
            // The structure file is read before the constructor looks at the materials file, so
            // when both are unreadable the structure file's error is the one raised.
            return DocumentHandle(load_structure(path), materials_path);
        },
        py::arg("path"), py::kw_only(), py::arg("materials_path"));
    // A document from its file's text, as open_document reads the file.
    m.def(
        "document_from_text",
        [](const std::string& text, const std::string& materials_path) {
            // pybind11 also accepts a bytes object for a std::string and passes its bytes on
            // unchanged, so the text may not be valid UTF-8 and is checked before parsing.
            check_utf8(text);
            const Json raw = parse_json(text);
            // Text such as [1, 2] is valid JSON and parses, but a structure is read from an
            // object's keys, so any other top-level value is refused here.
            if (!raw.is_object()) throw ValueError("Invalid structure file");
            return DocumentHandle(ui_from_dict(raw), materials_path);
        },
        py::arg("text"), py::kw_only(), py::arg("materials_path"));
}

}  // namespace laminode::python
