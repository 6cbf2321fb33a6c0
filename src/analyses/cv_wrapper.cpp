#include "analyses/cv_wrapper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <numeric>

#include "analyses/pchip_slopes.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/materials_file.h"

namespace laminode {
namespace {

constexpr double kNmToCm = 1e-7;
constexpr double kIntrinsicThresh_cm3 = 1e14;  // |ND - NA| below it: intrinsic node

double seconds_now() {
    using std::chrono::duration;
    using std::chrono::steady_clock;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The settings' contact type as compared: blank means the Schottky model, then trimmed and
// lower-cased, with the short alias of the ohmic-ohmic model resolved.
std::string contact_type_of(const CVSettings& s) {
    std::string ct = lower(strip(s.contact_type.empty() ? "schottky_ohmic" : s.contact_type));
    if (ct == "ohmic_ohmic") ct = "ideal_ohmic_ohmic";
    return ct;
}

bool is_contact_layer(const LayerInput& layer) { return lower(strip(layer.material)) == "contact"; }

void append_tag(CVPoint& point, const std::string& tag) {
    point.flag = point.flag.empty() ? tag : point.flag + " " + tag;
}

// The output's value under `key`, else under `alternative` when `key` is absent; a key that
// is present with none is not replaced. Null when neither gives a value.
const Value* output_value(const ValueMap& out, std::string_view key,
                          std::string_view alternative = {}) {
    const Value* v = out.find(key);
    if (v == nullptr && !alternative.empty()) v = out.find(alternative);
    return (v == nullptr || v->is_none()) ? nullptr : v;
}

std::vector<double> scaled(const Value& v, double factor) {
    std::vector<double> a = v.as_array();
    for (double& e : a) e *= factor;
    return a;
}

std::vector<bool> as_flags(const Value& v) {
    const DoubleArray& a = v.as_array();
    std::vector<bool> flags(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) flags[i] = a[i] != 0.0;
    return flags;
}

// Gauss's law in the last mesh interval of the insulator run that starts at the surface.
double mos_top_charge_Cpcm2(const ValueMap& out, const std::vector<double>& x_nm) {
    const DoubleArray& eps_r = out.get_array("eps_r");
    const std::vector<bool> oxide = as_flags(out.at("is_insulator"));
    if (oxide.empty() || !oxide[0]) {
        throw ValueError("HF MOS / MIS requires the top physical layer to be oxide (eps_r < 5).");
    }
    std::size_t oxide_end = 0;
    while (oxide_end + 1 < oxide.size() && oxide[oxide_end + 1]) ++oxide_end;
    if (oxide_end < 1) {
        throw ValueError("HF MOS / MIS requires at least two grid nodes in the top oxide layer.");
    }
    const std::size_t i0 = oxide_end - 1, i1 = oxide_end;
    const double dx_ox_cm = (x_nm.at(i1) - x_nm.at(i0)) * kNmToCm;
    if (!(dx_ox_cm > 0.0)) {
        throw ValueError("Invalid oxide grid spacing for HF MOS / MIS CV extraction.");
    }
    const DoubleArray& phi = out.get_array("phi_V");
    const double E_ox_Vpcm = (phi.at(i0) - phi.at(i1)) / dx_ox_cm;
    const double eps_ox = (eps_r.at(i0) + eps_r.at(i1)) / 2.0;
    return eps0_Fpcm * eps_ox * E_ox_Vpcm;
}

// The node that separates the two terminals of an ohmic-ohmic stack: the middle of the
// insulating nodes, else the start of an intrinsic spacer, else the first node past a sign
// change of the net doping.
std::size_t ohmic_junction_node(const ValueMap& out, const std::vector<double>& net_cm3) {
    const std::size_t n = net_cm3.size();
    std::vector<bool> ins(n, false);
    if (const Value* v = output_value(out, "is_insulator")) ins = as_flags(*v);
    const auto first_ins = std::find(ins.begin(), ins.end(), true);
    if (first_ins != ins.end()) {
        const auto last_ins = std::find(ins.rbegin(), ins.rend(), true);
        const std::size_t first = static_cast<std::size_t>(first_ins - ins.begin());
        const std::size_t last = ins.size() - 1 - static_cast<std::size_t>(last_ins - ins.rbegin());
        return (first + last) / 2;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(net_cm3[i]) < kIntrinsicThresh_cm3) return i;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (net_cm3[i] * net_cm3[i + 1] < 0.0) return i + 1;
    }
    throw ValueError(
        "Ideal ohmic-ohmic CV extraction could not locate a pn junction, insulating barrier, or "
        "intrinsic spacer.");
}

// The values of one optional point field over the sorted points, present only when the
// lowest-bias point carries one.
std::optional<std::vector<double>> optional_column(const std::vector<CVPoint>& points,
                                                   std::optional<double> CVPoint::*field) {
    if (points.empty() || !(points.front().*field)) return std::nullopt;
    std::vector<double> column;
    column.reserve(points.size());
    for (const CVPoint& p : points) column.push_back((p.*field).value_or(kNaN));
    return column;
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
    return copy;
}

CVRunner::CVRunner(CVSolveFn solve_fn, CVRunnerOptions options)
    : solve_fn(std::move(solve_fn)),
      materials_path(std::move(options.materials_path)),
      dx_nm(static_cast<double>(options.dx_nm)) {}

std::vector<double> CVRunner::_build_voltage_list(const CVSettings& s) const {
    const double v_start = s.v_start, v_stop = s.v_stop, v_step = s.v_step;
    if (v_step == 0.0) throw ValueError("v_step must be non-zero.");
    if (std::fabs(v_stop - v_start) < 1e-15) return {v_start};
    const double dv = v_stop > v_start ? std::fabs(v_step) : -std::fabs(v_step);
    const double count = std::ceil((v_stop + dv / 2.0 - v_start) / dv);
    const bool finite_settings =
        std::isfinite(v_start) && std::isfinite(v_stop) && std::isfinite(v_step);
    if (finite_settings && count > static_cast<double>(MAX_CV_POINTS)) {
        throw ValueError("The bias list from " + format_g(v_start) + " V to " + format_g(v_stop) +
                         " V in steps of " + format_g(std::fabs(v_step)) + " V would hold " +
                         (std::isinf(count) ? "more than 1e+308" : format_g(count, 15)) +
                         " points; at most " + std::to_string(MAX_CV_POINTS) + " are allowed.");
    }
    // A NaN or infinite bound gives no count: ValueError or OverflowError, as int() would.
    const std::int64_t n = trunc_to_int(count);
    std::vector<double> biases(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < biases.size(); ++i) {
        biases[i] = v_start + static_cast<double>(i) * dv;
    }
    biases.back() = v_stop;
    return biases;
}

SimulationInput CVRunner::_with_cv_boundary(const SimulationInput& sim, double V,
                                            const CVSettings& settings) const {
    const std::string ct = contact_type_of(settings);
    // Loaded for every type, so an unreadable file stops the sweep here rather than in a solve.
    const auto mats = load_materials_database(materials_path);
    const BoundaryFields cv_fields{
        .contact_voltage_V = V, .cv_mode = true, .cv_high_frequency = true};

    if (ct == "schottky_ohmic") {
        SimulationInput copy = copy_sim(sim);
        std::erase_if(copy.layers, is_contact_layer);
        const double barrier = settings.flatband_auto_barrier ? _estimate_flatband_barrier_eV(copy)
                                                              : settings.schottky_barrier_height_eV;
        BoundaryFields fields = cv_fields;
        fields.barrier_height_eV = barrier;
        copy.boundary = BoundaryConditions(BoundaryType::SCHOTTKY, fields);
        // With both terminal voltages the solve runs in contact-bias mode, where the
        // terminals carry the bias: the top one takes V and the rear stays at 0 V.
        if (copy.top_contact_V && copy.bottom_contact_V) {
            copy.top_contact_V = V;
            copy.bottom_contact_V = 0.0;
        }
        return copy;
    }
    if (ct == "hf_mos_mis") {
        if (sim.layers.empty() || !is_insulator(mats->at(sim.layers.front().material))) {
            throw ValueError("HF MIS requires the top layer in the stack to be an insulator.");
        }
    } else if (ct != "ideal_ohmic_ohmic") {
        throw ValueError("Unsupported CV contact type '" + ct + "'.");
    }
    SimulationInput copy = copy_sim(sim);
    copy.top_contact_V = V;
    copy.bottom_contact_V = 0.0;
    copy.boundary = BoundaryConditions(BoundaryType::OHMIC, cv_fields);
    return copy;
}

double CVRunner::_estimate_flatband_barrier_eV(const SimulationInput& sim) const {
    const auto mats = load_materials_database(materials_path);
    const auto composition = [](const LayerInput& layer) {
        const double x = layer.alloy_fraction.value_or(0.0);
        return x > 1.0 ? x * 0.01 : x;  // a percentage
    };
    const auto mobility = [](const MaterialLike& rec, std::string_view key, double x) {
        try {
            return rec.get(key, x);
        } catch (const KeyError&) {
            return 0.0;
        }
    };
    for (const LayerInput& layer : sim.layers) {
        if (is_contact_layer(layer)) continue;
        const MaterialLike& rec = mats->at(layer.material);
        const double x = composition(layer);
        if (!(mobility(rec, "mu_e", x) > 0.0 || mobility(rec, "mu_h", x) > 0.0)) continue;

        const double me = rec.get("me", x);
        const double val = std::max(1.0, rec.get("val", x));
        const double N_net = layer.Nd_cm3 - layer.Na_cm3;
        if (N_net <= 0.0) {
            throw ValueError(
                "Auto-set Schottky flat-band barrier currently supports n-type top semiconductors "
                "only (requires Nd > Na). The Schottky C-V helper uses the electron barrier "
                "Phi_Bn; for p-type Schottky structures, enter an explicit barrier or use a "
                "pn/MIS contact model.");
        }
        const double T = sim.options.temperature_K;
        // Effective conduction-band density of states per valley, m^-3.
        const double Nc_m3 =
            2.0 * std::pow(2.0 * std::numbers::pi * me * m0 * kB * T / (h * h), 1.5);
        const double Nc_cm3 = Nc_m3 * val / 1e6;
        const double VT_eV = kB / q * T;
        // Non-degenerate neutral bulk: Ec - Ef = kT ln(Nc / Nd).
        const double phi_bn = VT_eV * std::log(Nc_cm3 / std::max(N_net, 1.0));
        return std::max(phi_bn, 0.0);
    }
    return 0.0;
}

CVPoint CVRunner::_extract_point(const ValueMap& out, double V, const CVSettings& settings) const {
    const std::vector<double> x_nm = out.get_array("x_nm");
    const std::size_t N = x_nm.size();
    double spacing_sum_nm = 0.0;
    for (std::size_t i = 1; i < N; ++i) spacing_sum_nm += x_nm[i] - x_nm[i - 1];
    const double dx_cm = N >= 2 ? spacing_sum_nm / static_cast<double>(N - 1) * kNmToCm : kNaN;

    const Value* n_v = output_value(out, "n_m3", "N_M3");
    const Value* p_v = output_value(out, "p_m3", "P_M3");
    if (n_v == nullptr || p_v == nullptr) {
        throw ValueError("CV extraction requires n_m3 and p_m3 in solver output.");
    }
    const std::vector<double> n = scaled(*n_v, 1e-6), p = scaled(*p_v, 1e-6);

    const Value* field_v = output_value(out, "Efield_Vpcm");
    if (field_v == nullptr || output_value(out, "eps_r") == nullptr) {
        throw ValueError("CV extraction requires Efield_Vpcm and eps_r in solver output.");
    }
    const DoubleArray& field = field_v->as_array();

    const Value* nd_v = output_value(out, "ND_m3", "Nd_m3");
    const Value* na_v = output_value(out, "NA_m3", "Na_m3");
    if (nd_v == nullptr || na_v == nullptr) {
        throw ValueError("CV extraction requires ND_m3 and NA_m3 in solver output.");
    }
    const std::vector<double> ND = scaled(*nd_v, 1e-6), NA = scaled(*na_v, 1e-6);
    // The charge is the one the solve held: with partial ionisation only the ionised dopants
    // count, else the neutral bulk would carry the un-ionised ones and the slope would give
    // the bulk's ionised density instead of the doping. The junction is found by the doping.
    const Value* nd_ion_v = output_value(out, "ND_ionized_m3");
    const Value* na_ion_v = output_value(out, "NA_ionized_m3");
    const bool ionised = nd_ion_v != nullptr && na_ion_v != nullptr;
    const std::vector<double> ND_ion = ionised ? scaled(*nd_ion_v, 1e-6) : std::vector<double>{};
    const std::vector<double> NA_ion = ionised ? scaled(*na_ion_v, 1e-6) : std::vector<double>{};

    const std::string ct = contact_type_of(settings);
    std::vector<double> rho_Cpcm3(N), net_cm3(N), x_cm(N);
    for (std::size_t i = 0; i < N; ++i) {
        net_cm3[i] = ND.at(i) - NA.at(i);
        const double dopants_cm3 = ionised ? ND_ion.at(i) - NA_ion.at(i) : net_cm3[i];
        rho_Cpcm3[i] = q * (p.at(i) - n.at(i) + dopants_cm3);
        x_cm[i] = x_nm[i] * kNmToCm;
    }

    CVPoint point{.V = V, .Qtop_Cpcm2 = kNaN};
    if (ct == "hf_mos_mis") {
        point.Qtop_Cpcm2 = mos_top_charge_Cpcm2(out, x_nm);
    } else if (ct == "ideal_ohmic_ohmic") {
        const std::size_t ij =
            std::max<std::size_t>(1, std::min(ohmic_junction_node(out, net_cm3), N - 1));
        // A one-node mesh has no second node to integrate to.
        const std::size_t m = std::min(ij + 1, N);
        point.Qtop_Cpcm2 = -trapz(std::span(rho_Cpcm3).first(m), std::span(x_cm).first(m));
    } else {
        point.Qtop_Cpcm2 = -trapz(rho_Cpcm3, x_cm);
    }

    // A plain node sum times the mean spacing, as the sheet densities have always been read.
    point.Ns_total_cmpcm2 = std::accumulate(n.begin(), n.end(), 0.0) * dx_cm;
    point.Np_total_cmpcm2 = std::accumulate(p.begin(), p.end(), 0.0) * dx_cm;
    point.Emax_Vpcm = max_abs(field);
    if (const Value* flag = out.find("flag")) point.flag = to_text(*flag);
    point.converged = point.flag.empty();
    return point;
}

std::vector<double> CVRunner::_differentiate(const std::vector<double>& y,
                                             const std::vector<double>& x) {
    if (y.size() != x.size()) throw ValueError("y and x must have the same shape");
    const std::size_t n = y.size();
    std::vector<double> d(n, 0.0);
    if (n < 2) return d;
    const auto quotient = [&](std::size_t hi, std::size_t lo) {
        return x[hi] == x[lo] ? 0.0 : (y[hi] - y[lo]) / (x[hi] - x[lo]);
    };
    d[0] = quotient(1, 0);
    d[n - 1] = quotient(n - 1, n - 2);
    for (std::size_t i = 1; i + 1 < n; ++i) d[i] = quotient(i + 1, i - 1);
    return d;
}

CVResult CVRunner::_result_from_points(std::vector<CVPoint> points, const CVSettings& settings,
                                       CVSweepEnd end) const {
    CVResult result;
    result.out0 = std::move(end.out0);
    if (!end.outs_kept.empty()) result.outs_kept = std::move(end.outs_kept);
    result.aborted = end.aborted;
    result.abort_reason = std::move(end.abort_reason);
    result.attempted_points = static_cast<std::int64_t>(points.size());
    result.total_points = end.total_points;
    if (points.empty()) {
        result.flags.emplace();
        return result;
    }

    std::stable_sort(points.begin(), points.end(),
                     [](const CVPoint& a, const CVPoint& b) { return a.V < b.V; });
    const std::size_t n = points.size();
    std::vector<bool> good(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CVPoint& p = points[i];
        result.V.push_back(p.V);
        result.Qtop_Cpcm2.push_back(p.Qtop_Cpcm2);
        good[i] = p.converged && std::isfinite(p.Qtop_Cpcm2) && std::isfinite(p.V);
    }

    result.C_Fpcm2.assign(n, kNaN);
    if (settings.cap_method == "pchip") {
        std::vector<double> Vg, Qg;
        for (std::size_t i = 0; i < n; ++i) {
            if (!good[i]) continue;
            Vg.push_back(result.V[i]);
            Qg.push_back(result.Qtop_Cpcm2[i]);
        }
        if (Vg.size() >= 2) {
            for (std::size_t k = 1; k < Vg.size(); ++k) {
                if (Vg[k] == Vg[k - 1]) {
                    throw ValueError("Duplicate voltages found in CV sweep (after filtering).");
                }
            }
            const std::vector<double> slopes = pchip_knot_slopes(Vg, Qg);
            for (std::size_t i = 0, k = 0; i < n; ++i) {
                if (good[i]) result.C_Fpcm2[i] = std::fabs(slopes[k++]);
            }
        }
    } else {
        const std::vector<double> dQdV = _differentiate(result.Qtop_Cpcm2, result.V);
        for (std::size_t i = 0; i < n; ++i) {
            if (points[i].converged) result.C_Fpcm2[i] = std::fabs(dQdV[i]);
        }
    }

    result.Ns_total_cmpcm2 = optional_column(points, &CVPoint::Ns_total_cmpcm2);
    result.Np_total_cmpcm2 = optional_column(points, &CVPoint::Np_total_cmpcm2);
    result.Emax_Vpcm = optional_column(points, &CVPoint::Emax_Vpcm);
    result.flags.emplace();
    for (CVPoint& p : points) result.flags->push_back(std::move(p.flag));
    return result;
}

CVResult CVRunner::run(const SimulationInput& sim, const CVSettings& settings,
                       const CVProgressFn& progress_callback) const {
    const std::vector<double> V_list = _build_voltage_list(settings);

    std::vector<CVPoint> points;
    CVSweepEnd end;
    std::optional<double> last_Ns;
    std::optional<std::vector<double>> phi_prev;
    const double started = seconds_now();
    std::int64_t consecutive_failures = 0;
    end.total_points = static_cast<std::int64_t>(V_list.size());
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
            sim_k = _with_cv_boundary(sim, V, settings);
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
            if (const Value* phi = output_value(out, "phi_V")) phi_prev = phi->as_array();
            if (!end.out0) end.out0 = out;
            const bool keep_every =
                settings.store_profiles_every != 0 && index % settings.store_profiles_every == 0;
            if (!settings.cv_only || keep_every) end.outs_kept[index] = out;

            point = _extract_point(out, V, settings);
            const Value* residual_v = out.find("residual_max");
            const double residual = residual_v ? to_real(*residual_v) : kInf;
            // The solver relaxes its own threshold on fine meshes; a point it reports
            // converged is not failed by the fixed limits.
            const Value* verdict = out.find("converged");
            const bool solver_converged =
                verdict && verdict->is_bool() && verdict->as_bool() && std::isfinite(residual);
            if (!solver_converged && !(residual < CV_RESIDUAL_FAIL)) {
                point.converged = false;
                append_tag(point, "[NO_CONVERGENCE residual=" + format_e(residual, 3) + "]");
            } else if (residual >= CV_RESIDUAL_WARN) {
                append_tag(point, "[MARGINAL_RESIDUAL residual=" + format_e(residual, 3) + "]");
            }
        } catch (const std::exception& e) {
            point = CVPoint{.V = V,
                            .Qtop_Cpcm2 = kNaN,
                            .converged = false,
                            .flag = "[ERROR " + describe(e) + "]"};
            phi_prev.reset();
        }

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
