#include "solver/stack_arrays.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "model/layer_profile.h"
#include "model/material_database.h"
#include "solver/band_gap.h"
#include "solver/band_gap_narrowing.h"
#include "solver/carrier_statistics.h"

namespace laminode {
namespace {

// Donor or acceptor density of one layer's nodes, graded by node index. An absent or empty
// mode reads as "ln"; a logarithmic grading needs positive ends, layer or no layer nodes.
std::vector<double> graded_doping(double a, const std::optional<double>& end,
                                  const std::optional<std::string>& mode, std::size_t n,
                                  const char* which, const std::string& material) {
    if (!end) return std::vector<double>(n, a);
    const double b = *end;
    const bool log_mode = !mode || mode->empty() || lower(*mode) == "ln";
    if (log_mode && (a <= 0.0 || b <= 0.0))
        throw ValueError(std::string("Log ") + which +
                         " gradient requires positive endpoints in layer '" + material + "'");
    const std::vector<double> f = linspace(0.0, 1.0, n);
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j)
        out[j] = log_mode ? std::exp(std::log(a) + (std::log(b) - std::log(a)) * f[j])
                          : a + (b - a) * f[j];
    return out;
}

template <class T>
void fill(std::vector<T>& v, NodeRange r, T value) {
    std::fill(v.begin() + r.begin, v.begin() + r.end, value);
}

std::vector<double> make_mesh(const std::vector<LayerSpec>& layers, double dx_nm, long max_points) {
    double total_nm = 0.0;
    for (const LayerSpec& layer : layers) total_nm += layer.thickness_nm;
    if (dx_nm <= 0.0) throw ValueError("dx_nm must be > 0");
    // Refused before any division or cast: a NaN or infinite spacing, and stacks without
    // depth, would otherwise give a meaningless or overflowing node count.
    if (!std::isfinite(dx_nm)) throw ValueError("dx_nm must be finite, got " + repr_double(dx_nm));
    if (!std::isfinite(total_nm))
        throw ValueError("the layer stack's total thickness must be finite, got " +
                         repr_double(total_nm) + " nm");
    if (!(total_nm > 0.0))
        throw ValueError(
            "the layer stack has zero total thickness; at least one layer needs "
            "a thickness > 0 nm");
    const double ratio = total_nm / dx_nm;
    if (!std::isfinite(ratio))
        throw ValueError("dx_nm = " + repr_double(dx_nm) + " is too small for a stack of " +
                         repr_double(total_nm) + " nm: the node count overflows");
    const std::size_t N = mesh_node_count(total_nm, dx_nm, max_points);
    std::vector<double> x_nm(N);
    const double step = total_nm / static_cast<double>(N - 1);
    for (std::size_t i = 0; i < N; ++i) x_nm[i] = static_cast<double>(i) * step;
    x_nm[N - 1] = total_nm;
    return x_nm;
}

// A material value that is no finite number (a composition far outside the alloy's range
// overflows its curves or the temperature shift) would end the solve as a Newton step that
// is not finite; it is refused here, naming the layer and the quantity. Only the gap, which
// the doping narrows, differs from node to node without a lookup; the other quantities are
// checked at the nodes `looked_up` lists (a node that repeats the one before is finite when
// that one is, so the first bad node of each is among them).
void check_finite_material(const StackArrays& s, NodeRange r,
                           std::span<const std::size_t> looked_up, std::size_t layer_number,
                           const std::string& material) {
    const std::pair<const char*, const std::vector<double>*> quantities[] = {
        {"band gap", &s.Eg_eV},      {"conduction-band edge", &s.dec_eV},
        {"permittivity", &s.eps_r},  {"electron mass", &s.me},
        {"valley count", &s.val},    {"heavy-hole mass", &s.mh},
        {"light-hole mass", &s.mlh},
    };
    const auto refuse = [&](const char* what, std::size_t i, double value) {
        throw ValueError("Layer " + std::to_string(layer_number) + " (" + material + "): the " +
                         what + " is not a finite number (" + repr_double(value) + ") at " +
                         format_g(s.x_nm[i], 6) +
                         " nm; check its composition and the materials file.");
    };
    for (const auto& [what, values] : quantities) {
        const std::vector<double>& v = *values;
        if (values == &s.Eg_eV) {
            for (std::size_t i = r.begin; i < r.end; ++i)
                if (!std::isfinite(v[i])) refuse(what, i, v[i]);
            continue;
        }
        for (const std::size_t i : looked_up)
            if (!std::isfinite(v[i])) refuse(what, i, v[i]);
    }
}

}  // namespace

NodeRange layer_node_range(const std::vector<double>& x_nm, double x0_nm, double x1_nm) {
    const auto lo = std::lower_bound(x_nm.begin(), x_nm.end(), x0_nm - 1e-12);
    const auto hi = std::upper_bound(lo, x_nm.end(), x1_nm + 1e-12);
    return {static_cast<std::size_t>(lo - x_nm.begin()),
            static_cast<std::size_t>(hi - x_nm.begin())};
}

std::size_t mesh_node_count(double total_nm, double dx_nm, long max_points) {
    const double ratio = total_nm / dx_nm;
    if (!(dx_nm > 0.0) || !(total_nm > 0.0) || !std::isfinite(ratio)) return 0;
    const double wanted = round_half_even(ratio) + 1.0;
    const double capped = std::max(3.0, std::min(wanted, static_cast<double>(max_points)));
    return static_cast<std::size_t>(capped);
}

StackArrays build_stack_arrays(const MaterialDB& mats, const std::vector<LayerSpec>& layers,
                               double dx_nm, long max_points, double T_K) {
    StackArrays s;
    s.x_nm = make_mesh(layers, dx_nm, max_points);
    const std::size_t N = s.x_nm.size();
    s.dx_m = (s.x_nm[1] - s.x_nm[0]) * 1e-9;
    for (auto* v : {&s.eps_r, &s.Eg_eV, &s.dec_eV, &s.me, &s.val, &s.mh, &s.mlh, &s.ND_cm3,
                    &s.NA_cm3, &s.Ed_bind_eV, &s.Ea_bind_eV, &s.Ed_ref_cm3, &s.Ea_ref_cm3,
                    &s.ioniz_c, &s.mu_n_cm2Vs, &s.mu_p_cm2Vs, &s.dEg_bgn_eV})
        v->assign(N, 0.0);
    s.use_schenk.assign(N, 0);
    s.is_insulator.assign(N, 0);

    double x0 = 0.0;
    for (const LayerSpec& layer : layers) {
        const double x1 = x0 + layer.thickness_nm;
        const NodeRange r = layer_node_range(s.x_nm, x0, x1);
        const std::size_t n = r.size();
        const MaterialLike& mat = mats.at(layer.material_name);
        const std::string& name = layer.material_name;
        const auto donors = [&] {
            return graded_doping(layer.ND_cm3, layer.ND_cm3_end, layer.ND_grad_mode, n, "ND", name);
        };
        const auto acceptors = [&] {
            return graded_doping(layer.NA_cm3, layer.NA_cm3_end, layer.NA_grad_mode, n, "NA", name);
        };
        // A layer thinner than the spacing that holds no node writes nothing; it is passed
        // over before the lookups, so an alloy there does not fail for want of a composition.
        // Its doping grading is still checked.
        if (n == 0) {
            donors();
            acceptors();
            x0 = x1;
            continue;
        }
        const std::vector<double> xs(s.x_nm.begin() + r.begin, s.x_nm.begin() + r.end);
        const std::vector<double> xloc = alloy_fraction_profile_for_layer(layer, xs, x0, x1);
        const bool composition_path =
            std::any_of(xloc.begin(), xloc.end(), [](double v) { return std::isfinite(v); });
        fill<std::uint8_t>(s.is_insulator, r, is_insulator(mat) ? 1 : 0);

        std::vector<double> Eg_before(n);
        // The nodes whose material values were looked up rather than repeated.
        std::vector<std::size_t> looked_up{r.begin};
        if (composition_path) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t i = r.begin + j;
                const double xc = xloc[j];
                // A uniform alloy repeats its composition node after node: the values are
                // those of the node before, without looking each one up again.
                if (j > 0 && xc == xloc[j - 1]) {
                    Eg_before[j] = Eg_before[j - 1];
                    s.dec_eV[i] = s.dec_eV[i - 1];
                    s.eps_r[i] = s.eps_r[i - 1];
                    s.me[i] = s.me[i - 1];
                    s.val[i] = s.val[i - 1];
                    s.mh[i] = s.mh[i - 1];
                    s.mlh[i] = s.mlh[i - 1];
                    continue;
                }
                if (j > 0) looked_up.push_back(i);
                const double Eg_ref = mat.get("eg", xc);
                const auto ab = _varshni_ab(name, xc);
                Eg_before[j] = ab ? _eg_varshni_from_ref(
                                        Eg_ref, T_K,
                                        {.alpha_eV_perK = ab->alpha_eV_perK, .beta_K = ab->beta_K})
                                  : Eg_ref;
                s.dec_eV[i] = mat.get("dec", xc);
                s.eps_r[i] = mat.get("er", xc);
                s.me[i] = mat.get("me", xc);
                s.val[i] = mat.get("val", xc);
                s.mh[i] = mat.get("mh", xc);
                s.mlh[i] = mat.get("mlh", xc);
            }
        } else {
            const double Eg_ref = mat.get("Eg_eV");
            const auto ab = _varshni_ab(name, std::nullopt);
            const double gap =
                ab ? _eg_varshni_from_ref(
                         Eg_ref, T_K, {.alpha_eV_perK = ab->alpha_eV_perK, .beta_K = ab->beta_K})
                   : Eg_ref;
            std::fill(Eg_before.begin(), Eg_before.end(), gap);
            fill(s.dec_eV, r, mat.get("dec_eV"));
            fill(s.eps_r, r, mat.get("eps_r"));
            fill(s.me, r, mat.get("me"));
            fill(s.val, r, mat.get("val"));
            fill(s.mh, r, mat.get("mh"));
            fill(s.mlh, r, mat.get("mlh"));
        }
        const std::vector<double> nd = donors();
        const std::vector<double> na = acceptors();
        std::copy(nd.begin(), nd.end(), s.ND_cm3.begin() + r.begin);
        std::copy(na.begin(), na.end(), s.NA_cm3.begin() + r.begin);

        const auto bgn = _bgn_params_for_nodes(
            mat, &mats,
            composition_path ? std::optional<std::span<const double>>(xloc) : std::nullopt);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = r.begin + j;
            if (!bgn) {
                s.Eg_eV[i] = Eg_before[j];
                s.dEg_bgn_eV[i] = 0.0;
                continue;
            }
            const auto at = [j](const std::vector<double>& v) { return v[v.size() == 1 ? 0 : j]; };
            const double Nloc = nan_max(nd[j], na[j]);
            const double N0 = at(bgn->N0);
            double dEg = 0.0;
            if (Nloc > N0) dEg = nan_min(at(bgn->A) * std::log10(Nloc / N0), at(bgn->dEg_max));
            // A guard, not a physical limit: the log-law narrowing is fitted only up to about
            // 1e20 cm^-3, and beyond that it must not close the gap of a narrow-gap material.
            const double gap = nan_max(Eg_before[j] - dEg, 0.2);
            s.Eg_eV[i] = gap;
            s.dEg_bgn_eV[i] = Eg_before[j] - gap;
        }

        if (layer.dopant_depth_eV) {
            fill(s.Ed_bind_eV, r, *layer.dopant_depth_eV);
            fill(s.Ea_bind_eV, r, *layer.dopant_depth_eV);
        } else if (composition_path) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t i = r.begin + j;
                const bool same = j > 0 && xloc[j] == xloc[j - 1];
                s.Ed_bind_eV[i] = same ? s.Ed_bind_eV[i - 1] : mat.get("ed", xloc[j]);
                s.Ea_bind_eV[i] = same ? s.Ea_bind_eV[i - 1] : mat.get("ea", xloc[j]);
            }
        } else {
            fill(s.Ed_bind_eV, r, mat.get("Ed_eV"));
            fill(s.Ea_bind_eV, r, mat.get("Ea_eV"));
        }

        const auto c_ion = _material_opt(mat, "ioniz_c");
        const auto nref_d = _material_opt(mat, "Ed_ref_cm3");
        const auto nref_a = _material_opt(mat, "Ea_ref_cm3");
        fill(s.ioniz_c, r, c_ion.value_or(IONISATION_C_DEFAULT));
        for (std::size_t i = r.begin; i < r.end; ++i) {
            // A node with the masses and binding energies of the one before repeats its value.
            const bool same = i > r.begin && s.me[i] == s.me[i - 1] && s.mh[i] == s.mh[i - 1] &&
                              s.Ed_bind_eV[i] == s.Ed_bind_eV[i - 1] &&
                              s.Ea_bind_eV[i] == s.Ea_bind_eV[i - 1];
            s.Ed_ref_cm3[i] = nref_d ? *nref_d
                              : same ? s.Ed_ref_cm3[i - 1]
                                     : mott_density_cm3(s.me[i], s.Ed_bind_eV[i]);
            s.Ea_ref_cm3[i] = nref_a ? *nref_a
                              : same ? s.Ea_ref_cm3[i - 1]
                                     : mott_density_cm3(s.mh[i], s.Ea_bind_eV[i]);
        }
        fill<std::uint8_t>(s.use_schenk, r, (c_ion || nref_d || nref_a) ? 1 : 0);
        fill(s.mu_n_cm2Vs, r, layer.mu_n_cm2Vs.value_or(kNaN));
        fill(s.mu_p_cm2Vs, r, layer.mu_p_cm2Vs.value_or(kNaN));
        check_finite_material(s, r, looked_up, static_cast<std::size_t>(&layer - layers.data()) + 1,
                              name);
        x0 = x1;
    }
    return s;
}

}  // namespace laminode
