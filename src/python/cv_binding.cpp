// A C-V sweep from Python: the runner the window uses, without the GIL, with Ctrl-C and the
// progress callback looked at between points, and the results window's four texts.
#include <pybind11/stl.h>

#include <cmath>

#include "analyses/cv_analysis_inputs.h"
#include "analyses/cv_results_text.h"
#include "analyses/cv_settings_fit.h"
#include "analyses/cv_wrapper.h"
#include "model/cv_settings_entries.h"
#include "model/materials_file.h"
#include "orchestration/solver_adapter.h"
#include "python/python_support.h"
#include "python/structure_binding.h"

namespace laminode::python {
namespace {

// None stands for a series the run did not record, which Python can tell from an empty array. The
// buffer is moved out while the optional itself stays engaged, so whatever still has to read the
// field must run before this call.
py::object optional_array(std::optional<std::vector<double>>& values) {
    return values ? py::object(array_from(std::move(*values))) : py::none();
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when an outcome is added. The final return is reached just by a value outside the
// enumerators.
std::string_view outcome_text(cv_results::OneOverC2Outcome outcome) {
    using O = cv_results::OneOverC2Outcome;
    switch (outcome) {
        case O::NOT_APPLIED:
            return "not applied";
        case O::NO_PERMITTIVITY:
            return "no permittivity";
        case O::TOO_FEW_POINTS:
            return "too few points";
        case O::NO_WINDOW:
            return "no linear window";
        case O::ZERO_SLOPE:
            return "zero slope";
        case O::WRONG_SIGN:
            return "wrong slope sign";
        case O::EXTRACTED:
            return "extracted";
    }
    return "";
}

// NaN marks a number the analysis did not obtain. It becomes None so that Python can test for it
// with `is None`; an infinity still passes as a float.
py::object number_or_none(double value) {
    return std::isnan(value) ? py::none() : py::object(py::float_(value));
}

// The 1/C² analysis and the depletion estimate as the texts state them.
py::dict analysis_dict(const cv_results::CVAnalysisNumbers& numbers) {
    const cv_results::OneOverC2Analysis& a = numbers.one_over_c2;
    py::dict d;
    d["outcome"] = std::string(outcome_text(a.outcome));
    // With the 1/C² analysis not applied, the model is reported as "mos" without consulting
    // `a.model`.
    d["model"] = a.outcome == cv_results::OneOverC2Outcome::NOT_APPLIED ? "mos" : a.model.mode;
    d["doping_cm3"] = number_or_none(a.doping_cm3);
    d["built_in_V"] = number_or_none(a.built_in_V);
    d["intercept_V"] = number_or_none(a.intercept_V);
    // The branch follows the window, not the outcome: a stored fit is reported even when the
    // outcome names a problem. Both branches set the same four keys, so Python can index them
    // without checking for their presence.
    if (a.window) {
        d["fit_window_V"] = py::make_tuple(a.window_V_start, a.window_V_stop);
        d["slope_cm4pF2pV"] = a.window->m_fit;
        d["intercept_cm4pF2"] = a.window->b_fit;
        d["r2"] = a.window->r2;
    } else {
        for (const char* key : {"fit_window_V", "slope_cm4pF2pV", "intercept_cm4pF2", "r2"})
            d[key] = py::none();
    }
    py::list widths;
    for (const cv_results::DepletionWidth& w : numbers.depletion.widths)
        widths.append(py::make_tuple(w.V, w.W_nm));
    d["depletion_widths_nm"] = std::move(widths);
    // The minimum and maximum are read just when the estimate had enough points; the widths above
    // are listed in either case.
    d["charge_range_Cpcm2"] = numbers.depletion.enough_points
                                  ? py::object(py::make_tuple(numbers.depletion.Q_min_Cpcm2,
                                                              numbers.depletion.Q_max_Cpcm2))
                                  : py::none();
    return d;
}

}  // namespace

// Takes the result by value because its series are moved into the NumPy arrays. The order is
// therefore fixed: texts and analysis first, while `cv` is whole, and the moves last.
py::dict cv_result_dict(CVResult cv, const CVSettings& settings, const SimulationInput& sim) {
    const ValueMap sdict = cv_results::_settings_to_dict(&settings);
    // Points into `cv`, so it holds good just as long as `cv.out0` is neither reset nor moved
    // from.
    const ValueMap* out0 = cv.out0 ? &*cv.out0 : nullptr;
    const cv_results::CVResultsTexts texts =
        cv_results::build_cv_results_texts(cv, sdict, out0, &sim);
    py::dict d;
    d["analysis"] = analysis_dict(cv_results::build_cv_analysis(cv, sdict, out0, &sim));
    d["valid"] = cv.valid();
    d["aborted"] = cv.aborted;
    d["abort_reason"] = cv.abort_reason;
    d["attempted_points"] = cv.attempted_points;
    d["total_points"] = cv.total_points;
    // Missing flags become an empty list, unlike the optional series below, which become None.
    d["flags"] = cv.flags ? py::cast(*cv.flags) : py::list();
    d["first_output"] = cv.out0 ? py::object(output_to_python(*cv.out0)) : py::none();
    // From here on `cv` is being emptied. A new entry that reads one of these series has to go
    // above this line, or it would see a moved-from vector.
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

namespace {

// ValueError naming the argument when `key` is none of the rows' keys, which it lists.
template <class Rows>
void require_one_of(std::string_view argument, const std::string& key, const Rows& rows) {
    // The list of choices grows while the search runs and is complete only when no row matched.
    // Rows with the keys a and b give the text 'a', 'b'.
    std::string choices;
    for (const auto& row : rows) {
        if (row.key == key) return;
        choices += (choices.empty() ? "'" : ", '") + std::string(row.key) + "'";
    }
    throw py::value_error(std::string(argument) + " must be one of " + choices + " (got '" +
                          key + "')");
}

// The settings the C-V settings dialog gives when it opens on `work` and the user changes the
// fields named in `changes` (texts as typed, the flat-band switch as a bool): the dialog's
// reading with its messages.
CVSettings dialog_settings(const ValueMap& work, const py::dict& changes) {
    // Starts from the texts the dialog would show for `work`, so a field without a change keeps
    // its value from there.
    CVSettingsEntries entries = cv_settings_entries(work);
    // Pairs each Python key with its member, so a further text field needs one more row here. Keys
    // outside this table and the switch below are passed over.
    const std::pair<const char*, std::string CVSettingsEntries::*> texts[] = {
        {"v_start", &CVSettingsEntries::v_start},
        {"v_stop", &CVSettingsEntries::v_stop},
        {"v_step", &CVSettingsEntries::v_step},
        {"contact_type", &CVSettingsEntries::contact_type},
        {"mos_curve_kind", &CVSettingsEntries::mos_curve_kind},
        {"schottky_barrier_height_eV", &CVSettingsEntries::schottky_barrier_height_eV},
        {"max_consecutive_failures", &CVSettingsEntries::max_consecutive_failures},
        {"max_sweep_seconds", &CVSettingsEntries::max_sweep_seconds},
    };
    for (const auto& [key, field] : texts)
        if (changes.contains(key)) entries.*field = changes[key].cast<std::string>();
    if (changes.contains("flatband_auto_barrier"))
        entries.flatband_auto_barrier = changes["flatband_auto_barrier"].cast<bool>();
    // Checked after the changes are merged, so a bad choice that came in with `work` is refused as
    // well as one from `changes`.
    require_one_of("contact_type", entries.contact_type, CV_CONTACTS);
    require_one_of("mos_curve_kind", entries.mos_curve_kind, MOS_CURVES);
    // `work` is passed again beside the edited entries, as the base the reading starts from.
    return CVSettings::from_dict(cv_settings_from_entries(work, entries));
}

}  // namespace

void bind_cv(py::module_& m) {
    // Reads the settings without a structure, so the fit that cv_sweep makes first, with its
    // warnings, does not take place here.
    m.def("cv_settings", [](const py::dict& work, const py::dict& changes) {
        return to_python(dialog_settings(map_from_python(work, "C-V setting"), changes).to_dict());
    });
    m.def(
        "cv_sweep",
        [](const InputHandle& input, const py::dict& work, const py::dict& changes,
           const std::string& materials_path, double dx_nm, py::object progress) {
            // As in the window, the settings follow the structure: its barrier, and a contact
            // model it can carry, unless the call chose them; each change is a warning.
            std::vector<std::string> chosen;
            // The presence of the key is what counts as a choice, even if its value equals the
            // default.
            for (const char* key : {"contact_type", "schottky_barrier_height_eV"})
                if (changes.contains(key)) chosen.emplace_back(key);
            // The temporary shared_ptr keeps the database alive until this whole call has
            // returned.
            const CVSettingsFit fit =
                cv_settings_for_structure(*input.sim, map_from_python(work, "C-V setting"),
                                          *load_materials_database(materials_path), chosen);
            const py::object warn = py::module_::import("warnings").attr("warn");
            // Level 2 places the warning at the caller of the Python function that called
            // cv_sweep, since a compiled function has no Python frame of its own. If the user's
            // filters turn warnings into errors, the call throws and no sweep starts.
            for (const std::string& note : fit.notes)
                warn(note, py::module_::import("builtins").attr("UserWarning"), 2);
            // The changes go on top of the fitted defaults, so what the call asked for wins over
            // the fit.
            const CVSettings settings = dialog_settings(fit.defaults, changes);
            PointCheck check(std::move(progress));
            // A copy, because the mesh spacing is set on it: the handle's own input stays as it
            // was for later calls. The same copy goes to the result texts, which then describe the
            // input that was solved.
            SimulationInput sim = *input.sim;
            sim.options.mesh_dx_nm = dx_nm;
            CVResult cv;
            {
                // No Python object may be touched in this block. The point check takes the GIL
                // back for itself each time it runs, and `cv` is declared outside so that its
                // conversion happens with the GIL held.
                py::gil_scoped_release released;
                const CVRunner runner(run_vurazez,
                                      {.materials_path = materials_path, .dx_nm = dx_nm});
                cv = runner.run(sim, settings, cv_point_check(check));
            }
            // Must follow the block above, as raising needs the GIL. Coming before the conversion,
            // it makes a Ctrl-C or a failed callback end in its exception instead of a partial
            // result.
            check.rethrow();
            return cv_result_dict(std::move(cv), settings, sim);
        },
        py::arg("input"), py::arg("work"), py::arg("changes"), py::kw_only(),
        py::arg("materials_path"), py::arg("dx_nm"), py::arg("progress"));
}

}  // namespace laminode::python
