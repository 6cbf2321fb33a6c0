// A C-V sweep from Python: the runner the window uses, without the GIL, with Ctrl-C and the
// progress callback looked at between points, and the results window's four texts.
#include <pybind11/stl.h>

#include "analyses/cv_analysis_inputs.h"
#include "analyses/cv_results_text.h"
#include "analyses/cv_wrapper.h"
#include "model/cv_settings_entries.h"
#include "orchestration/solver_adapter.h"
#include "python/python_support.h"
#include "python/structure_binding.h"

namespace laminode::python {
namespace {

py::object optional_array(std::optional<std::vector<double>>& values) {
    return values ? py::object(array_from(std::move(*values))) : py::none();
}

py::dict cv_result_dict(CVResult cv, const CVSettings& settings, const SimulationInput& sim) {
    const ValueMap sdict = cv_results::_settings_to_dict(&settings);
    const cv_results::CVResultsTexts texts = cv_results::build_cv_results_texts(
        cv, sdict, cv.out0 ? &*cv.out0 : nullptr, &sim);
    py::dict d;
    d["valid"] = cv.valid();
    d["aborted"] = cv.aborted;
    d["abort_reason"] = cv.abort_reason;
    d["attempted_points"] = cv.attempted_points;
    d["total_points"] = cv.total_points;
    d["flags"] = cv.flags ? py::cast(*cv.flags) : py::list();
    d["first_output"] = cv.out0 ? py::object(output_to_python(*cv.out0)) : py::none();
    d["V"] = array_from(std::move(cv.V));
    d["C_Fpcm2"] = array_from(std::move(cv.C_Fpcm2));
    d["Qtop_Cpcm2"] = array_from(std::move(cv.Qtop_Cpcm2));
    d["Ns_total_cmpcm2"] = optional_array(cv.Ns_total_cmpcm2);
    d["Np_total_cmpcm2"] = optional_array(cv.Np_total_cmpcm2);
    d["Emax_Vpcm"] = optional_array(cv.Emax_Vpcm);
    py::dict t;
    t["summary"] = texts.summary;
    t["analysis"] = texts.analysis;
    t["depletion"] = texts.depletion;
    t["raw"] = texts.raw;
    d["texts"] = std::move(t);
    d["settings"] = to_python(settings.to_dict());
    return d;
}

// The settings the C-V settings dialog gives when it opens on `work` and the user changes the
// fields named in `changes` (texts as typed, the flat-band switch as a bool): the dialog's
// reading with its messages.
CVSettings dialog_settings(const ValueMap& work, const py::dict& changes) {
    CVSettingsEntries entries = cv_settings_entries(work);
    const std::pair<const char*, std::string CVSettingsEntries::*> texts[] = {
        {"v_start", &CVSettingsEntries::v_start},
        {"v_stop", &CVSettingsEntries::v_stop},
        {"v_step", &CVSettingsEntries::v_step},
        {"contact_type", &CVSettingsEntries::contact_type},
        {"schottky_barrier_height_eV", &CVSettingsEntries::schottky_barrier_height_eV},
        {"max_consecutive_failures", &CVSettingsEntries::max_consecutive_failures},
        {"max_sweep_seconds", &CVSettingsEntries::max_sweep_seconds},
    };
    for (const auto& [key, field] : texts)
        if (changes.contains(key)) entries.*field = changes[key].cast<std::string>();
    if (changes.contains("flatband_auto_barrier"))
        entries.flatband_auto_barrier = changes["flatband_auto_barrier"].cast<bool>();
    bool known = false;
    std::string choices;
    for (const CVContactType& type : CV_CONTACT_TYPES) {
        known = known || type.key == entries.contact_type;
        choices += (choices.empty() ? "'" : ", '") + std::string(type.key) + "'";
    }
    if (!known)
        throw py::value_error("contact_type must be one of " + choices + " (got '" +
                              entries.contact_type + "')");
    return CVSettings::from_dict(cv_settings_from_entries(work, entries));
}

}  // namespace

void bind_cv(py::module_& m) {
    m.def("cv_settings", [](const py::dict& work, const py::dict& changes) {
        return to_python(dialog_settings(map_from_python(work, "C-V setting"), changes).to_dict());
    });
    m.def(
        "cv_sweep",
        [](const InputHandle& input, const py::dict& work, const py::dict& changes,
           const std::string& materials_path, double dx_nm, py::object progress) {
            const CVSettings settings =
                dialog_settings(map_from_python(work, "C-V setting"), changes);
            PointCheck check(std::move(progress));
            SimulationInput sim = *input.sim;
            sim.options.mesh_dx_nm = dx_nm;
            CVResult cv;
            {
                py::gil_scoped_release released;
                const CVRunner runner(run_vurazez,
                                      {.materials_path = materials_path, .dx_nm = dx_nm});
                cv = runner.run(sim, settings,
                                [&check](std::int64_t done, std::int64_t total, double,
                                         std::string_view state) {
                                    return check.passed(done, total, state == "Done");
                                });
            }
            check.rethrow();
            return cv_result_dict(std::move(cv), settings, sim);
        },
        py::arg("input"), py::arg("work"), py::arg("changes"), py::kw_only(), py::arg("materials_path"),
        py::arg("dx_nm"), py::arg("progress"));
}

}  // namespace laminode::python
