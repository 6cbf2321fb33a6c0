// One C-V point from one solver output: the top terminal's charge by the contact model's
// rule, the sheet densities, the peak field and the flag.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "analyses/cv_wrapper.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/cv_contact.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

constexpr double kNmToCm = 1e-7;
constexpr double kIntrinsicThresh_cm3 = 1e14;  // |ND - NA| below it: intrinsic node

// The contact model the point extraction follows: an unknown text takes the whole stack.
CVContact extraction_contact_of(const CVSettings& s) {
    return cv_contact_from_text(s.contact_type).value_or(CVContact::SchottkyOhmic);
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
    const DoubleArray& eps_r = out.get_array(out_key::eps_r);
    const std::vector<bool> oxide = as_flags(out.at(out_key::is_insulator));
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
    const DoubleArray& phi = out.get_array(out_key::phi_V);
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
    if (const Value* v = output_value(out, out_key::is_insulator)) ins = as_flags(*v);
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

}  // namespace

CVPoint CVRunner::_extract_point(const ValueMap& out, double V, const CVSettings& settings) const {
    const std::vector<double> x_nm = out.get_array(out_key::x_nm);
    const std::size_t N = x_nm.size();
    double spacing_sum_nm = 0.0;
    for (std::size_t i = 1; i < N; ++i) spacing_sum_nm += x_nm[i] - x_nm[i - 1];
    const double dx_cm = N >= 2 ? spacing_sum_nm / static_cast<double>(N - 1) * kNmToCm : kNaN;

    const Value* n_v = output_value(out, out_key::n_m3, "N_M3");
    const Value* p_v = output_value(out, out_key::p_m3, "P_M3");
    if (n_v == nullptr || p_v == nullptr) {
        throw ValueError("CV extraction requires n_m3 and p_m3 in solver output.");
    }
    const std::vector<double> n = scaled(*n_v, 1e-6), p = scaled(*p_v, 1e-6);

    const Value* field_v = output_value(out, out_key::Efield_Vpcm);
    if (field_v == nullptr || output_value(out, out_key::eps_r) == nullptr) {
        throw ValueError("CV extraction requires Efield_Vpcm and eps_r in solver output.");
    }
    const DoubleArray& field = field_v->as_array();

    const Value* nd_v = output_value(out, out_key::ND_m3, "Nd_m3");
    const Value* na_v = output_value(out, out_key::NA_m3, "Na_m3");
    if (nd_v == nullptr || na_v == nullptr) {
        throw ValueError("CV extraction requires ND_m3 and NA_m3 in solver output.");
    }
    const std::vector<double> ND = scaled(*nd_v, 1e-6), NA = scaled(*na_v, 1e-6);
    // The charge is the one the solve held: with partial ionisation only the ionised dopants
    // count, else the neutral bulk would carry the un-ionised ones and the slope would give
    // the bulk's ionised density instead of the doping. The junction is found by the doping.
    const Value* nd_ion_v = output_value(out, out_key::ND_ionized_m3);
    const Value* na_ion_v = output_value(out, out_key::NA_ionized_m3);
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

}  // namespace laminode
