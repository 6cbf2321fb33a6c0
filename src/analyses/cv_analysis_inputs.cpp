/*
 * Free functions that keep no state between calls, so their order matters only where one result
 * feeds another. A mask from _finite_mask goes through _true_indices to become the point list that
 * _bias_ends searches. Title, minority-carrier line and contact label share one lookup of the
 * curve kind, so they name the same kind for the same setting. Readers of solver output return an
 * empty optional when the data is absent or unusable, while point arrays of unequal length raise
 * ValueError.
 */
#include "analyses/cv_analysis_inputs.h"

#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/cv_contact.h"
#include "solver/output_keys.h"

namespace laminode::cv_results {
namespace {

// Brings a depth to the centimetres of eps0_Fpcm, so that 10 nm becomes 1e-6 cm and the
// capacitance comes out per cm².
constexpr double kNmToCm = 1e-7;

// The array under `key`; none when the key is missing, holds none or holds no array.
const DoubleArray* array_at(const ValueMap& out, std::string_view key) {
    const Value* v = out.find(key);
    return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

}  // namespace

std::string _fmt(double x, int ndp) {
    const double ax = std::fabs(x);
    // The choice falls before rounding: 9999.9996 with three decimals stays fixed and prints as
    // 10000.000. Infinity meets the upper test and goes to format_e.
    if (ax != 0.0 && (ax < 1e-3 || ax >= 1e4)) return format_e(x, 3);
    return format_f(x, ndp);
}

std::string _fmt(const Value& x, int ndp) {
    try {
        return _fmt(to_real(x), ndp);
    } catch (const Error&) {
        // Conversion failure is the signal for plain text; an exception outside the Error family
        // still propagates.
        return to_text(x);
    }
}

std::vector<bool> _finite_mask(std::initializer_list<std::span<const double>> arrs) {
    // The first array sets the expected length; an empty list gives an empty mask.
    const std::size_t n = arrs.size() == 0 ? 0 : arrs.begin()->size();
    std::vector<bool> mask(n, true);
    for (std::span<const double> a : arrs) {
        if (a.size() != n) {
            throw ValueError("arrays of the C-V result differ in length (" + std::to_string(n) +
                             " and " + std::to_string(a.size()) + ")");
        }
        for (std::size_t i = 0; i < n; ++i) mask[i] = mask[i] && std::isfinite(a[i]);
    }
    return mask;
}

std::vector<std::size_t> _true_indices(const std::vector<bool>& mask) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i]) indices.push_back(i);
    }
    return indices;
}

std::optional<BiasEnds> _bias_ends(std::span<const double> V,
                                   const std::vector<std::size_t>& points) {
    if (points.empty()) return std::nullopt;
    // Both ends start at the first point and move only on a strict comparison, so equal biases
    // keep the earliest: for 0, 1, 1, -1 V with all points given, at_max is 1 and at_min is 3. The
    // biases must be finite, because a NaN in first place would never be replaced.
    BiasEnds ends{points.front(), points.front()};
    for (std::size_t i : points) {
        if (V[i] > V[ends.at_max]) ends.at_max = i;
        if (V[i] < V[ends.at_min]) ends.at_min = i;
    }
    return ends;
}

namespace {

std::string key_text(const Value& v) { return v.is_none() ? std::string() : to_text(v); }

// The curve kind a MOS/MIS sweep's settings name; the default for an unknown one, whose
// sweep the runner refuses anyway.
const MosCurveRow& curve_row_of(const Value& curve) {
    return mos_curve_row(mos_curve_from_text(key_text(curve)).value_or(MOS_CURVES[0].curve));
}

}  // namespace

std::string _contact_type_label(const Value& ct, const Value& curve) {
    // The comparison is exact after trimming and lower-casing, so a row is found only if its own
    // key is in that form.
    const std::string key = lower(strip(key_text(ct)));
    for (const CVContactRow& row : CV_CONTACTS) {
        if (row.key != key) continue;
        if (row.contact != CVContact::MosMis) return std::string(row.label);
        return std::string(row.label) + " (" + std::string(curve_row_of(curve).label) + ")";
    }
    return key.empty() ? "unknown" : key;
}

std::string cv_sweep_title(const ValueMap& sdict) {
    // An empty optional also differs from MosMis, so an unrecognised contact text takes the plain
    // title.
    if (analysis_contact(sdict) != CVContact::MosMis) return "CV sweep";
    return "CV sweep (" + std::string(cv_contact_row(CVContact::MosMis).label) + ", " +
           std::string(curve_row_of(sdict.get("mos_curve_kind")).label) + ")";
}

std::string _minority_carriers_line(const ValueMap& sdict) {
    if (analysis_contact(sdict) != CVContact::MosMis) return "Minority carriers: frozen for C-V";
    return std::string(curve_row_of(sdict.get("mos_curve_kind")).minority);
}

std::optional<CVContact> analysis_contact(const ValueMap& sdict) {
    return cv_contact_from_text(key_text(sdict.get("contact_type")));
}

ValueMap _settings_to_dict(const CVSettings* settings) {
    return settings != nullptr ? settings->to_dict() : ValueMap{};
}

std::optional<double> _infer_epsr_top(const ValueMap* out0) {
    if (out0 == nullptr || out0->empty()) return std::nullopt;
    const Value* v = out0->find(out_key::eps_r);
    if (v == nullptr || v->is_none()) return std::nullopt;
    if (v->is_array()) {
        const DoubleArray& a = v->as_array();
        if (a.empty()) return std::nullopt;
        // Depth runs from the surface down, so the first element belongs to the surface node.
        return a.front();
    }
    try {
        return to_real(*v);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<MosSurfaceSeries> _mos_surface_series(const ValueMap* out0) {
    if (out0 == nullptr || out0->empty()) return std::nullopt;
    const DoubleArray* ins = array_at(*out0, out_key::is_insulator);
    const DoubleArray* eps_r = array_at(*out0, out_key::eps_r);
    const DoubleArray* x_nm = array_at(*out0, out_key::x_nm);
    if (ins == nullptr || eps_r == nullptr || x_nm == nullptr || ins->empty()) return std::nullopt;
    // One node index is used in all three arrays, so their lengths must agree.
    if (eps_r->size() != ins->size() || x_nm->size() != ins->size()) return std::nullopt;
    const auto is_ins = [](double flag) { return flag != 0.0; };
    if (!is_ins(ins->front())) return std::nullopt;
    const auto semi_it = std::find_if_not(ins->begin(), ins->end(), is_ins);
    if (semi_it == ins->end()) return std::nullopt;
    const auto semi = static_cast<std::size_t>(semi_it - ins->begin());

    // The depth of the first semiconductor node stands for the insulator thickness.
    const double t_ox_nm = (*x_nm)[semi];
    // The thickness is a divisor below; zero or NaN would spoil the capacitance.
    if (!std::isfinite(t_ox_nm) || t_ox_nm <= 0.0) return std::nullopt;
    std::vector<double> eps_ins;
    for (std::size_t i = 0; i < ins->size(); ++i) {
        if (is_ins((*ins)[i])) eps_ins.push_back((*eps_r)[i]);
    }
    // The list holds at least the surface node, checked above. With a median of 3.9 and 10 nm, the
    // result is about 3.45e-7 F/cm².
    const double eps_ox = median(eps_ins);
    return MosSurfaceSeries{.eps_s = (*eps_r)[semi],
                            .C_ox_Fpcm2 = eps_ox * eps0_Fpcm / (t_ox_nm * kNmToCm)};
}

std::string _joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

double _kt_over_q_V(const SimulationInput* sim) {
    const double T_K = sim != nullptr ? sim->options.temperature_K : 300.0;
    // Joules divided by coulombs give volts: about 0.02585 V at 300 K.
    return kB * T_K / q;
}

}  // namespace laminode::cv_results
