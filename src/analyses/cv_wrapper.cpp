// The sweep loop of the C-V runner: a point per bias with its warm start, tags and stops,
// the high-frequency small-signal step, and the stack check of a MOS/MIS sweep.
#include "analyses/cv_wrapper.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/cv_contact.h"
#include "model/cv_settings_checks.h"
#include "model/materials_file.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

double seconds_now() {
    using std::chrono::duration;
    using std::chrono::steady_clock;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void append_tag(CVPoint& point, const std::string& tag) {
    point.flag = point.flag.empty() ? tag : point.flag + " " + tag;
}

// Tags a point by the residual its solve ended with: a failure at or above CV_RESIDUAL_FAIL
// (or without one), a mark from CV_RESIDUAL_WARN. `what` names the solve in the tags.
void apply_residual_verdict(CVPoint& point, const ValueMap& out, const std::string& what) {
    const Value* residual_v = out.find(out_key::residual_max);
    const double residual = residual_v ? to_real(*residual_v) : kInf;
    // The solver relaxes its own threshold on fine meshes; a point it reports converged is
    // not failed by the fixed limits.
    const Value* verdict = out.find(out_key::converged);
    const bool solver_converged =
        verdict && verdict->is_bool() && verdict->as_bool() && std::isfinite(residual);
    if (!solver_converged && !(residual < CV_RESIDUAL_FAIL)) {
        point.converged = false;
        append_tag(point, "[NO_CONVERGENCE " + what + "residual=" + format_e(residual, 3) + "]");
    } else if (residual >= CV_RESIDUAL_WARN) {
        append_tag(point, "[MARGINAL_RESIDUAL " + what + "residual=" + format_e(residual, 3) + "]");
    }
}

// Why the inversion layer of a MOS/MIS stack cannot form within the mesh, from the first
// point's solution: the depletion at threshold, W_max = sqrt(4 eps kT ln(N/n_i) / (q^2 N))
// for the doping N of the first semiconductor node below the insulator, reaches past the
// mesh end. None when it fits, or when the output cannot tell.
std::optional<std::string> inversion_out_of_mesh(const ValueMap& out) {
    const Value *x_v = out.find(out_key::x_nm), *ins_v = out.find(out_key::is_insulator);
    const Value *eps_v = out.find(out_key::eps_r), *ni_v = out.find(out_key::ni_m3);
    const Value *nd_v = out.find(out_key::ND_m3), *na_v = out.find(out_key::NA_m3),
                *T_v = out.find(out_key::temperature_K);
    for (const Value* v : {x_v, ins_v, eps_v, ni_v, nd_v, na_v})
        if (v == nullptr || !v->is_array()) return std::nullopt;
    const DoubleArray& ins = ins_v->as_array();
    const DoubleArray& x_nm = x_v->as_array();
    std::size_t semi = 0;
    while (semi < ins.size() && ins[semi] != 0.0) ++semi;
    if (semi >= ins.size() || semi >= x_nm.size()) return std::nullopt;
    const double N_m3 = std::fabs(nd_v->as_array().at(semi) - na_v->as_array().at(semi));
    const double ni_m3 = ni_v->as_array().at(semi);
    if (!(N_m3 > 10.0 * ni_m3)) return std::nullopt;  // nearly intrinsic: no depletion limit
    const double T_K = T_v != nullptr ? to_real(*T_v) : 300.0;
    const double eps_Fpm = eps0 * eps_v->as_array().at(semi);
    const double W_max_nm =
        std::sqrt(4.0 * eps_Fpm * kB * T_K * std::log(N_m3 / ni_m3) / (q * q * N_m3)) * 1e9;
    const double room_nm = x_nm.back() - x_nm[semi];
    if (W_max_nm < room_nm) return std::nullopt;
    return "The inversion layer cannot form within the mesh: at threshold the depletion reaches "
           "about " +
           format_f(W_max_nm, 0) + " nm below the insulator, but the mesh ends " +
           format_f(room_nm, 0) +
           " nm below it. Make the semiconductor under the insulator thicker than that, or "
           "choose the curve kind \"Deep depletion\".";
}

}  // namespace

bool CVResult::valid() const {
    if (aborted) return false;
    if (!flags) return true;
    return std::none_of(flags->begin(), flags->end(), [](const std::string& f) {
        return lower(f).find("accumulation") != std::string::npos;
    });
}

SimulationInput copy_sim(const SimulationInput& sim) {
    SimulationInput copy = sim;
    copy._phi_init_V.reset();
    copy._external_charge_Cpm3.reset();
    return copy;
}

CVRunner::CVRunner(CVSolveFn solve_fn, CVRunnerOptions options)
    : solve_fn(std::move(solve_fn)),
      materials_path(std::move(options.materials_path)),
      dx_nm(static_cast<double>(options.dx_nm)),
      profile_budget_bytes(options.profile_budget_bytes) {}

void CVRunner::_small_signal_step(CVPoint& point, const SimulationInput& sim_k, const ValueMap& dc,
                                  const CVSettings& settings, const RunOptions& run_options) const {
    // The minority carriers keep their DC density: frozen out of the solve, their charge
    // comes back as fixed space charge, so only the majority carriers answer the step.
    const DoubleArray& n = dc.get_array(out_key::n_m3);
    const DoubleArray& p = dc.get_array(out_key::p_m3);
    const DoubleArray& ND = dc.get_array(out_key::ND_m3);
    const DoubleArray& NA = dc.get_array(out_key::NA_m3);
    std::vector<double> minority_Cpm3(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) {
        const double net = ND.at(i) - NA.at(i);
        minority_Cpm3[i] = net > 0.0 ? q * p.at(i) : net < 0.0 ? -q * n.at(i) : 0.0;
    }
    SimulationInput step = sim_k;
    const double V_step = point.V + CV_SMALL_SIGNAL_STEP_V;
    step.boundary.contact_voltage_V = V_step;
    step.boundary.freeze_minority = true;
    step._external_charge_Cpm3 = std::move(minority_Cpm3);
    step._phi_init_V = dc.get_array(out_key::phi_V);
    try {
        const ValueMap out = solve_fn(step, run_options);
        CVPoint stepped = _extract_point(out, V_step, settings);
        apply_residual_verdict(stepped, out, "small-signal ");
        if (!stepped.converged) {
            point.converged = false;
            append_tag(point, stepped.flag);
            return;
        }
        point.C_Fpcm2 = std::fabs(stepped.Qtop_Cpcm2 - point.Qtop_Cpcm2) / CV_SMALL_SIGNAL_STEP_V;
    } catch (const std::exception& e) {
        point.converged = false;
        append_tag(point, "[ERROR small-signal step: " + describe(e) + "]");
    }
}

CVResult CVRunner::run(const SimulationInput& sim, const CVSettings& settings,
                       const CVProgressFn& progress_callback) const {
    const std::vector<double> V_list = _build_voltage_list(settings);
    // Settings that came past no dialog (a document's, the command line's) meet the same
    // limits here as on the way through one.
    if (const auto problems = cv_setting_problems(settings); !problems.empty())
        throw ValueError(problems.front().message);

    std::vector<CVPoint> points;
    CVSweepEnd end;
    std::optional<double> last_Ns;
    std::optional<std::vector<double>> phi_prev;
    const double started = seconds_now();
    std::int64_t consecutive_failures = 0;
    end.total_points = static_cast<std::int64_t>(V_list.size());
    // Decided before the first solve, so that a sweep never runs out of memory half-way.
    const ProfileKeeping keeping = plan_profile_keeping(
        end.total_points, sweep_node_count(sim, dx_nm), settings, profile_budget_bytes);
    end.profiles_note = keeping.note;
    const std::int64_t max_failures = std::max<std::int64_t>(0, settings.max_consecutive_failures);
    const double max_seconds = std::max(0.0, settings.max_sweep_seconds);
    // Contact-bias points start from the last converged point of this sweep, as other
    // points start from the previous potential; another sweep's record is never seen.
    ContactRunCache warm_start;
    RunOptions run_options;
    run_options.materials_path = materials_path;
    run_options.dx_nm = dx_nm;
    run_options.contact_warm_start = &warm_start;

    const auto stop = [&end](std::string reason) {
        end.aborted = true;
        end.abort_reason = std::move(reason);
    };
    // The minority-carrier treatment of a MOS/MIS sweep; an unknown kind is refused with
    // the first point's boundary.
    const std::optional<MosCurve> curve =
        cv_contact_from_text(settings.contact_type) == CVContact::MosMis
            ? mos_curve_from_text(settings.mos_curve_kind)
            : std::nullopt;
    const bool small_signal = curve == MosCurve::HighFrequency;
    bool inversion_checked = !(small_signal || curve == MosCurve::QuasiStatic);
    std::optional<std::string> inversion_problem;

    for (std::size_t k = 0; k < V_list.size(); ++k) {
        const double V = V_list[k];
        const auto index = static_cast<std::int64_t>(k);
        if (max_seconds > 0.0 && seconds_now() - started >= max_seconds) {
            stop("Stopped after " + format_f(max_seconds, 1) + " s time limit.");
            break;
        }
        if (progress_callback && !progress_callback(index, end.total_points, V, "Solving")) {
            stop("Stopped by user.");
            break;
        }

        std::optional<SimulationInput> sim_k;
        try {
            // Read once, with the first point's boundary: an unreadable file stops the sweep
            // there rather than in a solve, and every later point and solve shares the read.
            if (!run_options.materials)
                run_options.materials = load_materials_database(materials_path);
            sim_k = cv_boundary(sim, V, settings, *run_options.materials);
        } catch (const std::exception& e) {
            // Nothing solved yet: the settings or the stack are at fault and the caller
            // reports it. Later, the points already solved are kept.
            if (points.empty()) throw;
            stop("Stopped at " + format_g(V, 4) + " V: " + describe(e));
            break;
        }
        if (phi_prev) sim_k->_phi_init_V = phi_prev;

        CVPoint point{.V = V, .Qtop_Cpcm2 = kNaN};
        try {
            ValueMap out = solve_fn(*sim_k, run_options);
            phi_prev.reset();
            const Value* phi = out.find(out_key::phi_V);
            if (phi != nullptr && !phi->is_none()) phi_prev = phi->as_array();
            if (!end.out0) end.out0 = out;
            if (keeping.stride != 0 && index % keeping.stride == 0) end.outs_kept[index] = out;

            // The first solution tells whether the stack can hold the inversion layer the
            // curve needs.
            if (!inversion_checked) {
                inversion_checked = true;
                inversion_problem = inversion_out_of_mesh(out);
            }

            point = _extract_point(out, V, settings);
            apply_residual_verdict(point, out, "");
            if (small_signal && point.converged) {
                _small_signal_step(point, *sim_k, out, settings, run_options);
            }
        } catch (const std::exception& e) {
            point = CVPoint{.V = V,
                            .Qtop_Cpcm2 = kNaN,
                            .converged = false,
                            .flag = "[ERROR " + describe(e) + "]"};
            phi_prev.reset();
        }

        if (inversion_problem) throw ValueError(*inversion_problem);

        if (settings.accumulation_guard && point.Ns_total_cmpcm2 && last_Ns && *last_Ns > 0.0 &&
            *point.Ns_total_cmpcm2 / *last_Ns > settings.ns_jump_factor) {
            append_tag(point, "[ACCUMULATION] Ns jump");
        }
        if (point.Ns_total_cmpcm2) last_Ns = point.Ns_total_cmpcm2;
        const bool converged = point.converged;
        const std::string detail(strip(point.flag));
        points.push_back(std::move(point));

        consecutive_failures = converged ? 0 : consecutive_failures + 1;
        if (max_failures > 0 && consecutive_failures >= max_failures) {
            std::string reason = "Stopped after " + std::to_string(consecutive_failures) +
                                 " consecutive failed CV points.";
            if (!detail.empty()) reason += " Last failure: " + detail;
            stop(std::move(reason));
            break;
        }
        if (progress_callback && !progress_callback(index + 1, end.total_points, V, "Done")) {
            stop("Stopped by user.");
            break;
        }
    }
    return _result_from_points(std::move(points), settings, std::move(end));
}

}  // namespace laminode
