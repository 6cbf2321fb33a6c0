#include "solver/polarization.h"

#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "model/layer_profile.h"
#include "model/material_database.h"
#include "model/material_records.h"
#include "solver/stack_arrays.h"

namespace laminode {

double piezoelectric_polarization_Cpm2(double a_substrate_nm, double a_nm, double e31_Cpm2,
                                       double e33_Cpm2, double C13_GPa, double C33_GPa) {
    return 2.0 * (a_substrate_nm - a_nm) / a_nm * (e31_Cpm2 - e33_Cpm2 * C13_GPa / C33_GPa);
}

namespace {

// A parameter of a record at composition x (NaN: none), absent when the record lacks it.
std::optional<double> parameter_at(const MaterialLike& m, const char* key, double x) {
    return std::isnan(x) ? m.find(key) : m.find(key, x);
}

// Whether a record's pol is zero at every composition (or not given at all).
bool zero_polarization(const MaterialLike& m) {
    if (const auto* alloy = dynamic_cast<const TernaryMaterial*>(&m))
        if (const PiecewiseQuadratic* curve = alloy->curve("pol")) return curve->is_zero();
    const std::optional<double> P = m.find("pol");
    return !P || *P == 0.0;
}

// Whether a record can give the stack a polarisation or a polarisation warning: a pol that
// is not zero everywhere, or a lattice constant where the record gives no pol (with or
// without a composition, as a layer may ask). An unknown name (nullptr) is left to the
// full walk, which reports it as the solve always has.
bool may_polarize(const MaterialLike* m) {
    if (m == nullptr) return true;
    if (!m->find("pol") && m->find("lattice_a_nm")) return true;
    if (!m->find("pol", 0.5) && m->find("lattice_a_nm", 0.5)) return true;
    return !zero_polarization(*m);
}

std::string composition_text(double x) { return format_f(x, 2); }

// Nodes of one composition share their parameters, so a uniform layer costs one lookup.
bool same_composition(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// "AlGaN (x=0.30)", "AlGaN (x=0.30 to 0.10)" for a graded layer, "GaN" for a binary: the
// compositions as the layer gives them, surface side first.
std::string layer_label(const LayerSpec& layer) {
    if (!layer.x) return layer.material_name;
    const std::string top = composition_text(*layer.x);
    if (!layer.x_end || composition_text(*layer.x_end) == top)
        return layer.material_name + " (x=" + top + ")";
    return layer.material_name + " (x=" + top + " to " + composition_text(*layer.x_end) + ")";
}

// What one meshed layer holds for the polarisation, over the nodes it owns.
struct LayerPolarization {
    std::size_t begin = 0, end = 0;  // owned nodes [begin, end); empty for a layer too thin
    const MaterialLike* material = nullptr;
    std::vector<double> x;     // composition per owned node, NaN for a binary
    std::vector<double> P_sp;  // C/m^2 per owned node
    bool wurtzite = false;
    std::string label;  // for sheets
    std::string name;   // for warnings: "Layer 2 (AlGaN)"
};

// The piezoelectric parameters of a record at x, in kPiezoParameters order, and the names of
// those it lacks.
struct PiezoParameters {
    double a_nm = 0, e31 = 0, e33 = 0, C13 = 0, C33 = 0;
    std::vector<std::string> missing;
};

PiezoParameters piezo_parameters(const MaterialLike& m, double x) {
    PiezoParameters p;
    double* fields[] = {&p.a_nm, &p.e31, &p.e33, &p.C13, &p.C33};
    for (std::size_t k = 0; k < std::size(kPiezoParameters); ++k) {
        if (const auto v = parameter_at(m, kPiezoParameters[k], x)) {
            *fields[k] = *v;
        } else {
            p.missing.emplace_back(kPiezoParameters[k]);
        }
    }
    return p;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += k + 1 == names.size() ? " and " : ", ";
        out += names[k];
    }
    return out;
}

// The composition range a curve's segments cover.
std::pair<double, double> curve_range(const PiecewiseQuadratic& curve) {
    double lo = kInf, hi = -kInf;
    for (const QuadraticSegment& s : curve.segments) {
        lo = std::min({lo, s.xmin, s.xmax});
        hi = std::max({hi, s.xmin, s.xmax});
    }
    return {lo, hi};
}

// A warning for the curves of an alloy record that the compositions x leave: each is
// evaluated beyond its segments there, which the file does not vouch for.
std::optional<std::string> outside_curves_warning(const MaterialLike& m,
                                                  const std::vector<double>& x,
                                                  const std::string& who) {
    const auto* alloy = dynamic_cast<const TernaryMaterial*>(&m);
    if (!alloy || x.empty()) return std::nullopt;
    const auto [x_lo, x_hi] = std::minmax_element(x.begin(), x.end());
    std::vector<const char*> used = {"pol"};
    used.insert(used.end(), std::begin(kPiezoParameters), std::end(kPiezoParameters));
    std::vector<std::string> keys;
    std::string detail;
    for (const char* key : used) {
        const auto it = alloy->curves.find(_canon_key(key));
        if (it == alloy->curves.end() || it->second->segments.empty()) continue;
        const auto [lo, hi] = curve_range(*it->second);
        const double outside = *x_lo < lo - 1e-12 ? *x_lo : *x_hi > hi + 1e-12 ? *x_hi : kNaN;
        if (std::isnan(outside)) continue;
        keys.emplace_back(key);
        if (detail.empty())
            detail = "composition " + composition_text(outside) + " lies outside " +
                     format_g(lo, 4) + " to " + format_g(hi, 4);
    }
    if (keys.empty()) return std::nullopt;
    return who + ": " + detail + ", the range of its " + joined(keys) +
           (keys.size() > 1 ? " curves" : " curve") +
           " in the materials file; the polarisation there is extrapolated.";
}

}  // namespace

std::optional<StackPolarization> stack_polarization(const MaterialDB& mats,
                                                    const std::vector<LayerSpec>& layers,
                                                    const std::optional<LayerSpec>& substrate,
                                                    const std::vector<double>& x_nm) {
    // Most stacks hold no wurtzite material; they are told apart without walking the nodes.
    const auto candidate = [&](const LayerSpec& layer) {
        return may_polarize(mats.get(layer.material_name));
    };
    if (std::none_of(layers.begin(), layers.end(), candidate) &&
        !(substrate && candidate(*substrate)))
        return std::nullopt;

    const std::size_t N = x_nm.size();
    // The layer owning each node: the deeper one at an interface, as in the mesh's arrays.
    std::vector<std::size_t> owner(N, layers.size());
    std::vector<double> node_x(N, kNaN);
    double x0 = 0.0;
    for (std::size_t j = 0; j < layers.size(); ++j) {
        const double x1 = x0 + layers[j].thickness_nm;
        const NodeRange r = layer_node_range(x_nm, x0, x1);
        const std::vector<double> depths(x_nm.begin() + r.begin, x_nm.begin() + r.end);
        const std::vector<double> xs = alloy_fraction_profile_for_layer(layers[j], depths, x0, x1);
        for (std::size_t k = 0; k < depths.size(); ++k) {
            owner[r.begin + k] = j;
            node_x[r.begin + k] = xs[k];
        }
        x0 = x1;
    }
    std::vector<LayerPolarization> info(layers.size());
    for (std::size_t i = 0; i < N; ++i) {
        if (owner[i] >= layers.size()) continue;
        LayerPolarization& L = info[owner[i]];
        if (L.x.empty()) L.begin = i;
        L.end = i + 1;
        L.x.push_back(node_x[i]);
    }
    StackPolarization out;
    bool any_wurtzite = false;
    for (std::size_t j = 0; j < layers.size(); ++j) {
        LayerPolarization& L = info[j];
        if (L.x.empty()) continue;
        L.material = &mats.at(layers[j].material_name);
        L.label = layer_label(layers[j]);
        L.name = "Layer " + std::to_string(j + 1) + " (" + layers[j].material_name + ")";
        const bool has_pol = parameter_at(*L.material, "pol", L.x.front()).has_value();
        for (std::size_t k = 0; k < L.x.size(); ++k)
            L.P_sp.push_back(k > 0 && same_composition(L.x[k], L.x[k - 1])
                                 ? L.P_sp[k - 1]
                                 : parameter_at(*L.material, "pol", L.x[k]).value_or(0.0));
        L.wurtzite = std::any_of(L.P_sp.begin(), L.P_sp.end(), [](double P) { return P != 0.0; });
        any_wurtzite = any_wurtzite || L.wurtzite;
        // An alloy record can leave out its pol curve; with piezoelectric data it is plainly a
        // wurtzite material whose polarisation is then unknown.
        if (!has_pol && parameter_at(*L.material, "lattice_a_nm", L.x.front()))
            out.warnings.push_back(L.name + ": the materials file gives no pol for " +
                                   layers[j].material_name +
                                   ", so the layer carries no polarisation.");
    }

    // The reservoir is relaxed: it is the strain reference when it is wurtzite.
    const MaterialLike* reservoir = substrate ? &mats.at(substrate->material_name) : nullptr;
    const double x_res = substrate && substrate->x ? *substrate->x : kNaN;
    const double P_res = reservoir ? parameter_at(*reservoir, "pol", x_res).value_or(0.0) : 0.0;
    if (!any_wurtzite && P_res == 0.0 && out.warnings.empty()) return std::nullopt;

    std::vector<double> P(N, 0.0);
    for (const LayerPolarization& L : info)
        if (L.wurtzite) std::copy(L.P_sp.begin(), L.P_sp.end(), P.begin() + L.begin);

    // From the rear up: each wurtzite layer is held to the lattice constant of the reference
    // below it; one that sits on a layer that is not wurtzite starts a new, relaxed reference.
    std::optional<double> a_ref;
    std::string ref_name;
    bool have_ref = false, ref_warned = false;
    std::string below_other;  // the non-wurtzite layer or reservoir right below, if any
    if (reservoir) {
        const std::string res_name = "the substrate (" + substrate->material_name + ")";
        if (P_res != 0.0) {
            have_ref = true;
            a_ref = parameter_at(*reservoir, "lattice_a_nm", x_res);
            ref_name = res_name;
            if (auto w = outside_curves_warning(*reservoir, {x_res},
                                                "The substrate (" + substrate->material_name + ")"))
                out.warnings.push_back(std::move(*w));
        } else {
            below_other = res_name;
        }
    }
    for (std::size_t j = layers.size(); j-- > 0;) {
        const LayerPolarization& L = info[j];
        if (L.x.empty()) continue;
        if (!L.wurtzite) {
            below_other = L.name;
            continue;
        }
        if (auto w = outside_curves_warning(*L.material, L.x, L.name))
            out.warnings.push_back(std::move(*w));
        if (!have_ref || !below_other.empty()) {
            if (!below_other.empty())
                out.warnings.push_back(
                    L.name + ": a wurtzite layer on " + below_other +
                    ", which is not wurtzite, so its strain is unknown; it is taken relaxed, "
                    "and the wurtzite layers above it are strained to it.");
            have_ref = true;
            ref_warned = false;
            a_ref = parameter_at(*L.material, "lattice_a_nm", L.x.back());
            ref_name = L.name;
            below_other.clear();
            continue;
        }
        const PiezoParameters first = piezo_parameters(*L.material, L.x.front());
        if (!first.missing.empty()) {
            out.warnings.push_back(L.name + ": the materials file gives no " +
                                   joined(first.missing) + " for " + layers[j].material_name +
                                   ", so its piezoelectric polarisation is left out "
                                   "(spontaneous polarisation only).");
            continue;
        }
        if (!a_ref) {
            if (!ref_warned)
                out.warnings.push_back(
                    ref_name +
                    ", the strain reference, has no lattice_a_nm in the materials file, so "
                    "the wurtzite layers strained to it get spontaneous polarisation only.");
            ref_warned = true;
            continue;
        }
        double P_pz = 0.0;
        for (std::size_t k = 0; k < L.x.size(); ++k) {
            if (k == 0 || !same_composition(L.x[k], L.x[k - 1])) {
                const PiezoParameters p = k == 0 ? first : piezo_parameters(*L.material, L.x[k]);
                P_pz = piezoelectric_polarization_Cpm2(*a_ref, p.a_nm, p.e31, p.e33, p.C13, p.C33);
            }
            P[L.begin + k] += P_pz;
        }
    }

    // The sheet on each node is the step of P from the node above, vacuum above the surface.
    out.node_sigma_Cpm2.resize(N);
    for (std::size_t i = 0; i < N; ++i) out.node_sigma_Cpm2[i] = P[i] - (i > 0 ? P[i - 1] : 0.0);
    if (reservoir) out.rear_sigma_Cpm2 = P_res - P[N - 1];

    const auto label_of = [&](std::size_t i) {
        return owner[i] < layers.size() ? info[owner[i]].label : std::string("?");
    };
    using Kind = PolarizationSheet::Kind;
    if (out.node_sigma_Cpm2[0] != 0.0)
        out.sheets.push_back(
            {Kind::surface, "Surface / " + label_of(0), x_nm[0], out.node_sigma_Cpm2[0]});
    for (std::size_t j = 0; j < layers.size(); ++j) {
        const LayerPolarization& L = info[j];
        if (L.x.empty()) continue;
        if (L.begin > 0 && out.node_sigma_Cpm2[L.begin] != 0.0)
            out.sheets.push_back({Kind::interface, label_of(L.begin - 1) + " / " + L.label,
                                  x_nm[L.begin], out.node_sigma_Cpm2[L.begin]});
        double spread = 0.0;
        for (std::size_t i = L.begin + 1; i < L.end; ++i) spread += out.node_sigma_Cpm2[i];
        if (spread != 0.0)
            out.sheets.push_back({Kind::graded, "within " + L.label,
                                  0.5 * (x_nm[L.begin] + x_nm[L.end - 1]), spread});
    }
    if (out.rear_sigma_Cpm2 != 0.0)
        out.sheets.push_back({Kind::rear,
                              label_of(N - 1) + " / substrate " + layer_label(*substrate),
                              x_nm[N - 1], out.rear_sigma_Cpm2});
    return out;
}

}  // namespace laminode
