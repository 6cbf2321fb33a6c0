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
#include "model/cv_contact.h"
#include "model/cv_settings_checks.h"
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

// The settings' contact model; ValueError naming the text for one there is none of.
CVContact contact_of(const CVSettings& s) {
    if (auto contact = cv_contact_from_text(s.contact_type)) return *contact;
    throw ValueError("Unsupported CV contact type '" + lower(strip(s.contact_type)) + "'.");
}

// The contact model the point extraction follows: an unknown text takes the whole stack.
CVContact extraction_contact_of(const CVSettings& s) {
    return cv_contact_from_text(s.contact_type).value_or(CVContact::SchottkyOhmic);
}

bool is_contact_layer(const LayerInput& layer) { return lower(strip(layer.material)) == "contact"; }

// A layer's composition as a fraction; a value above 1 is a percentage.
double layer_composition(const LayerInput& layer) {
    const double x = layer.alloy_fraction.value_or(0.0);
    return x > 1.0 ? x * 0.01 : x;
}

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

// Tags a point by the residual its solve ended with: a failure at or above CV_RESIDUAL_FAIL
// (or without one), a mark from CV_RESIDUAL_WARN. `what` names the solve in the tags.
void apply_residual_verdict(CVPoint& point, const ValueMap& out, const std::string& what) {
    const Value* residual_v = out.find("residual_max");
    const double residual = residual_v ? to_real(*residual_v) : kInf;
    // The solver relaxes its own threshold on fine meshes; a point it reports converged is
    // not failed by the fixed limits.
    const Value* verdict = out.find("converged");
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
    const Value *x_v = out.find("x_nm"), *ins_v = out.find("is_insulator");
    const Value *eps_v = out.find("eps_r"), *ni_v = out.find("ni_m3");
    const Value *nd_v = out.find("ND_m3"), *na_v = out.find("NA_m3"),
                *T_v = out.find("temperature_K");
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
    copy._external_charge_Cpm3.reset();
    return copy;
}

MosCurve mos_curve_of(const CVSettings& settings) {
    if (auto curve = mos_curve_from_text(settings.mos_curve_kind)) return *curve;
    throw ValueError("Unsupported MOS / MIS curve kind '" + lower(strip(settings.mos_curve_kind)) +
                     "'.");
}

CVRunner::CVRunner(CVSolveFn solve_fn, CVRunnerOptions options)
    : solve_fn(std::move(solve_fn)),
      materials_path(std::move(options.materials_path)),
      dx_nm(static_cast<double>(options.dx_nm)),
      profile_budget_bytes(options.profile_budget_bytes) {}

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
    if (std::fabs(v_step) < CV_MIN_STEP_V) {
        throw ValueError("v_step " + format_g(std::fabs(v_step)) +
                         " V is smaller than the solver can resolve; a C-V step needs at least " +
                         format_g(CV_MIN_STEP_V) + " V.");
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
    // Loaded for every type, so an unreadable file stops the sweep here rather than in a solve.
    const auto mats = load_materials_database(materials_path);
    const CVContact contact = contact_of(settings);
    const BoundaryFields cv_fields{
        .contact_voltage_V = V, .cv_mode = true, .cv_high_frequency = true};

    if (contact == CVContact::MosMis) return mos_boundary(sim, V, settings, *mats);
    if (contact == CVContact::SchottkyOhmic) {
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
    SimulationInput copy = copy_sim(sim);
    copy.top_contact_V = V;
    copy.bottom_contact_V = 0.0;
    copy.boundary = BoundaryConditions(BoundaryType::OHMIC, cv_fields);
    return copy;
}

SimulationInput CVRunner::mos_boundary(const SimulationInput& sim, double V,
                                       const CVSettings& settings, const MaterialDB& mats) const {
    if (sim.layers.empty() || !is_insulator(mats.at(sim.layers.front().material))) {
        throw ValueError("MOS / MIS C-V requires the top layer in the stack to be an insulator.");
    }
    const MosCurve curve = mos_curve_of(settings);
    // The gate metal's Fermi level sits the barrier below the insulator's conduction band;
    // outside the insulator's gap the gate would not be insulated from the semiconductor.
    const LayerInput& gate_oxide = sim.layers.front();
    const double barrier_eV = settings.schottky_barrier_height_eV;
    const double gap_eV = mats.at(gate_oxide.material).get("Eg_eV", layer_composition(gate_oxide));
    if (!(barrier_eV > 0.0 && barrier_eV < gap_eV)) {
        throw ValueError("Schottky barrier Phi_Bn of " + format_g(barrier_eV) +
                         " eV puts the gate's Fermi level outside the gap of " +
                         gate_oxide.material + ": a MOS / MIS gate barrier lies between 0 and " +
                         format_g(gap_eV) + " eV below the insulator's conduction band.");
    }
    SimulationInput copy = copy_sim(sim);
    // The gate is the surface boundary of the solve, biased against the rear; terminal
    // voltages of the form would make it a contact-bias solve between two faces instead.
    copy.top_contact_V.reset();
    copy.bottom_contact_V.reset();
    copy.boundary = BoundaryConditions(BoundaryType::SCHOTTKY,
                                       {.barrier_height_eV = barrier_eV,
                                        .contact_voltage_V = V,
                                        .cv_mode = true,
                                        .cv_high_frequency = curve == MosCurve::DeepDepletion});
    return copy;
}

double CVRunner::_estimate_flatband_barrier_eV(const SimulationInput& sim) const {
    const auto mats = load_materials_database(materials_path);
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
        const double x = layer_composition(layer);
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

    const CVContact ct = extraction_contact_of(settings);
    std::vector<double> rho_Cpcm3(N), net_cm3(N), x_cm(N);
    for (std::size_t i = 0; i < N; ++i) {
        net_cm3[i] = ND.at(i) - NA.at(i);
        const double dopants_cm3 = ionised ? ND_ion.at(i) - NA_ion.at(i) : net_cm3[i];
        rho_Cpcm3[i] = q * (p.at(i) - n.at(i) + dopants_cm3);
        x_cm[i] = x_nm[i] * kNmToCm;
    }

    CVPoint point{.V = V, .Qtop_Cpcm2 = kNaN};
    if (ct == CVContact::MosMis) {
        point.Qtop_Cpcm2 = mos_top_charge_Cpcm2(out, x_nm);
    } else if (ct == CVContact::IdealOhmicOhmic) {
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
    result.profiles_note = std::move(end.profiles_note);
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
    const bool small_signal =
        cv_contact_from_text(settings.contact_type) == CVContact::MosMis &&
        mos_curve_from_text(settings.mos_curve_kind) == MosCurve::HighFrequency;
    if (small_signal) {
        // Each point measured its own capacitance with a small bias step.
        for (std::size_t i = 0; i < n; ++i) {
            if (good[i] && points[i].C_Fpcm2) result.C_Fpcm2[i] = *points[i].C_Fpcm2;
        }
    } else if (settings.cap_method == "pchip") {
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

void CVRunner::_small_signal_step(CVPoint& point, const SimulationInput& sim_k, const ValueMap& dc,
                                  const CVSettings& settings, const RunOptions& run_options) const {
    // The minority carriers keep their DC density: frozen out of the solve, their charge
    // comes back as fixed space charge, so only the majority carriers answer the step.
    const DoubleArray& n = dc.get_array("n_m3");
    const DoubleArray& p = dc.get_array("p_m3");
    const DoubleArray& ND = dc.get_array("ND_m3");
    const DoubleArray& NA = dc.get_array("NA_m3");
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
    step._phi_init_V = dc.get_array("phi_V");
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
    bool inversion_checked = false;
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
            if (keeping.stride != 0 && index % keeping.stride == 0) end.outs_kept[index] = out;

            // The first solution tells whether the stack can hold an inversion layer.
            if (!inversion_checked && curve && *curve != MosCurve::DeepDepletion) {
                inversion_checked = true;
                inversion_problem = inversion_out_of_mesh(out);
            }

            point = _extract_point(out, V, settings);
            apply_residual_verdict(point, out, "");
            if (curve == MosCurve::HighFrequency && point.converged) {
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
