// One solve from Python, run without the GIL so that threads solve side by side, with Ctrl-C
// and the progress callback looked at between the iterations of the quantum feedback. The
// output map comes back as a dict whose arrays view the solve's own memory, and the bound
// states as a dict of channels whose arrays view the bound-state record.
#include <pybind11/stl.h>

#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_adapter.h"
#include "python/python_support.h"
#include "python/structure_binding.h"
#include "solver/output_keys.h"

namespace laminode::python {
namespace {

// An absent array becomes None, while one that is present but has no values still goes through
// array_view, so Python can tell the two apart. Both branches are made py::object because the
// conditional needs a single type.
py::object optional_array(const std::optional<DoubleArray>& values,
                          const std::shared_ptr<const void>& owner) {
    return values ? py::object(array_view(*values, owner)) : py::none();
}

py::list text_list(const StringList& texts) {
    py::list list;
    for (const std::string& t : texts) list.append(py::str(t));
    return list;
}

// The arrays are views into `c` itself, so `c` has to be a channel inside the record that `owner`
// keeps alive. A temporary copy of a channel would leave them pointing at freed memory. Texts and
// single numbers are copied into the dict.
py::dict channel_dict(const SchrodingerChannelResult& c,
                      const std::shared_ptr<const void>& owner) {
    py::dict d;
    d["key"] = c.key;
    d["label"] = c.label;
    d["band_kind"] = c.band_kind;
    d["band_label"] = c.band_label;
    d["reference_label"] = c.reference_label;
    d["reference_abs_eV"] = c.reference_abs_eV;
    d["barrier_eV"] = c.barrier_eV;
    d["E_levels_eV"] = array_view(c.E_levels_eV, owner);
    d["E_levels_abs_eV"] = array_view(c.E_levels_abs_eV, owner);
    // psi is one flat buffer stored row after row; its own rows and cols give the shape of the
    // two-dimensional view.
    d["psi"] = matrix_view(c.psi.values.data(), c.psi.rows, c.psi.cols, owner);
    d["band_profile_eV"] = array_view(c.band_profile_eV_region, owner);
    d["density_m3"] = optional_array(c.density_m3_region, owner);
    d["sheet_density_m2"] =
        c.sheet_density_m2 ? py::object(py::float_(*c.sheet_density_m2)) : py::none();
    d["sheet_density_by_level_m2"] = optional_array(c.sheet_density_by_level_m2, owner);
    d["warnings"] = text_list(c.warnings);
    return d;
}

// None stands for three cases: no entry under the key, an entry that is not a record, and a record
// that does not come back as a SchrodingerRegionResult.
py::object bound_states_dict(const ValueMap& out) {
    const Value* value = out.find(out_key::schrodinger);
    if (!value || !value->is_record()) return py::none();
    const auto region = value->record_as<SchrodingerRegionResult>();
    if (!region) return py::none();
    // Shares ownership of the whole region, so a single array kept in Python holds the record
    // alive after `out` is gone.
    const std::shared_ptr<const void> owner = region;
    py::dict channels;
    // Bound by reference, since channel_dict makes views into the channel; a copy in the loop
    // would die while its arrays live on.
    for (const auto& [key, channel] : region->channels)
        channels[py::str(key)] = channel_dict(channel, owner);
    py::dict d;
    d["x_nm"] = array_view(region->x_nm_region, owner);
    d["i0"] = region->i0;
    d["i1"] = region->i1;
    d["channels"] = std::move(channels);
    d["warnings"] = text_list(region->warnings);
    return d;
}

}  // namespace

py::dict output_to_python(const ValueMap& out) {
    py::dict d = to_python(out);
    // to_python has left None under this key, as it does for records, and the dict of bound states
    // replaces it. An output without the key gets none added.
    if (out.contains(out_key::schrodinger)) d["schrodinger"] = bound_states_dict(out);
    return d;
}

void bind_solve(py::module_& m) {
    m.def(
        "solve",
        [](const InputHandle& input, const std::string& materials_path, double dx_nm,
           py::object progress) {
            // Made while the GIL is still held, because it takes over a Python object, and
            // declared outside the block so that it outlives the run that calls back into it.
            PointCheck check(std::move(progress));
            ValueMap out;
            {
                py::gil_scoped_release released;
                // The handle's input is shared and const, so the mesh step is set on a copy. Two
                // threads solving one input at 0.1 and 0.5 nm therefore do not disturb each other.
                SimulationInput sim = *input.sim;
                sim.options.mesh_dx_nm = dx_nm;
                out = run_vurazez(sim, {.materials_path = materials_path,
                                        .dx_nm = dx_nm,
                                        .feedback_progress = feedback_check(check)});
            }
            // Needs the GIL, so it stands after the released block. It comes before the conversion
            // so that a run stopped by Ctrl-C or by a failing callback raises its error instead of
            // returning an output.
            check.rethrow();
            return output_to_python(out);
        },
        py::arg("input"), py::kw_only(), py::arg("materials_path"), py::arg("dx_nm"),
        py::arg("progress"));
}

}  // namespace laminode::python
