// The local charge model: rho(phi) at each node from its own potential and material data.
#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "solver/vector_math.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

constexpr std::size_t kBlock = 128;

}  // namespace

void Vurazez1DSolver::check_charge_state(std::size_t n_nodes) const {
    const auto sized = [n_nodes](const std::vector<double>& v) { return v.size() == n_nodes; };
    const bool ok = Ef && VT && sized(Ec_base) && sized(Ev_base) && sized(Eg_eV) && sized(Nc) &&
                    sized(Nv) && sized(ND) && sized(NA) && sized(Ed_bind_eV) && sized(Ea_bind_eV) &&
                    is_insulator.size() == n_nodes &&
                    (fully_ionized || (sized(Ed_ref_m3) && sized(Ea_ref_m3) && sized(ioniz_c) &&
                                       use_schenk.size() == n_nodes)) &&
                    (!Fn || sized(*Fn)) && (!Fp || sized(*Fp)) &&
                    (!external_charge_Cpm3 || sized(*external_charge_Cpm3));
    // A use before the set-up stored the state: an internal invariant, not a user message.
    if (!ok) throw RuntimeError("");
}

ChargeDensities Vurazez1DSolver::rho_and_drho(std::span<const double> phi) const {
    const std::size_t N = phi.size();
    ChargeDensities out{std::vector<double>(N), std::vector<double>(N), std::vector<double>(N),
                        std::vector<double>(N)};
    rho_and_drho(phi, out.rho, out.drho, out.n, out.p);
    return out;
}

void Vurazez1DSolver::rho_and_drho(std::span<const double> phi, std::span<double> rho,
                                   std::span<double> drho, std::span<double> n,
                                   std::span<double> p) const {
    check_charge_state(phi.size());
    rho_and_drho_range(0, phi.size(), phi.data(), rho.data(), drho.data(), n.data(), p.data());
}

void Vurazez1DSolver::rho_and_drho_range(std::size_t begin, std::size_t end, const double* phi,
                                         double* rho, double* drho, double* n_out,
                                         double* p_out) const {
    const double ef = *Ef, vt = *VT, inv_vt = 1.0 / vt;
    const bool freeze = (cv_high_frequency && cv_mode) || freeze_minority;
    const double* fn = Fn ? Fn->data() : nullptr;
    const double* fp = Fp ? Fp->data() : nullptr;
    const double* ext = external_charge_Cpm3 ? external_charge_Cpm3->data() : nullptr;
    const double ln_g4 = std::log(4.0);

    // Electron values sit in [0, m) and hole values in [m, 2m) of each scratch block, so
    // one vector call serves both carriers.
    double eta[2 * kBlock], F[2 * kBlock], dF[2 * kBlock], z[2 * kBlock], th[2 * kBlock],
        ch[2 * kBlock], ed[kBlock], ea[kBlock];
    for (std::size_t start = begin; start < end; start += kBlock) {
        const std::size_t m = std::min(kBlock, end - start);
        const double* ph = phi + (start - begin);
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t i = start + k;
            const double Ec_abs = Ec_base[i] - ph[k];
            const double Ev_abs = Ec_abs - Eg_eV[i];
            eta[k] = ((fn ? fn[i] : ef) - Ec_abs) / vt;
            eta[m + k] = (Ev_abs - (fp ? fp[i] : ef)) / vt;
        }
        fermi_dirac_F12_with_prime(eta, F, dF, 2 * m);
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t i = start + k;
            z[k] = nan_clip(Nc[i] * F[k] / (1e6 * Nc[i]), -20.0, 20.0);
            z[m + k] = nan_clip(Nv[i] * F[m + k] / (1e6 * Nv[i]), -20.0, 20.0);
        }
        vecmath::tanh(z, th, 2 * m);
        vecmath::cosh(z, ch, 2 * m);
        if (!fully_ionized) {
            for (std::size_t k = 0; k < m; ++k) {
                const std::size_t i = start + k;
                const double Ec_abs = Ec_base[i] - ph[k];
                const double Ev_abs = Ec_abs - Eg_eV[i];
                // Donor occupancy exponent (Ef - ED)/VT and acceptor exponent X, both
                // clipped as safe_exp and the acceptor clamp require.
                ed[k] = nan_clip((ef - (Ec_abs - Ed_bind_eV[i])) / vt, -700.0, 700.0);
                const double lg = use_schenk[i] ? -ln_g4 : ln_g4;
                ea[k] =
                    nan_clip(((Ev_abs + Ea_bind_eV[i]) - ef) / vt + lg, -ACC_X_CLAMP, ACC_X_CLAMP);
            }
            vecmath::exp(ed, ed, m);
            vecmath::exp(ea, ea, m);
        }
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t i = start + k, o = i - begin;
            const double n_cap = 1e6 * Nc[i], p_cap = 1e6 * Nv[i];
            double n = n_cap * th[k];
            double p = p_cap * th[m + k];
            double dn = Nc[i] * dF[k] * inv_vt * (1.0 / (ch[k] * ch[k]));
            double dp = Nv[i] * dF[m + k] * (-inv_vt) * (1.0 / (ch[m + k] * ch[m + k]));
            if (freeze) {
                const double net = ND[i] - NA[i];
                if (net > 0.0) p = dp = 0.0;
                if (-net > 0.0) n = dn = 0.0;
            }
            if (!include_electrons) n = dn = 0.0;
            if (!include_holes) p = dp = 0.0;

            double NDp = ND[i], NAm = NA[i], dNDp = 0.0, dNAm = 0.0;
            if (!fully_ionized) {
                if (std::isfinite(Ed_bind_eV[i]) && ND[i] > 0.0) {
                    const double w =
                        1.0 - mott_applicability(Ed_bind_eV[i]) *
                                  mott_full_ionisation_weight(ND[i], Ed_ref_m3[i], ioniz_c[i]);
                    const double y = (use_schenk[i] ? 0.5 : 2.0) * ed[k];
                    const double part = ND[i] / (1.0 + y);
                    const double dpart = -(ND[i] * y) / (vt * ((1.0 + y) * (1.0 + y)));
                    NDp = ND[i] + w * (part - ND[i]);
                    dNDp = w * dpart;
                }
                if (std::isfinite(Ea_bind_eV[i]) && NA[i] > 0.0) {
                    const double w =
                        1.0 - mott_applicability(Ea_bind_eV[i]) *
                                  mott_full_ionisation_weight(NA[i], Ea_ref_m3[i], ioniz_c[i]);
                    const double frac = 1.0 / (1.0 + ea[k]);
                    const double part = NA[i] * frac;
                    const double dpart = NA[i] * frac * (1.0 - frac) / vt;
                    NAm = NA[i] + w * (part - NA[i]);
                    dNAm = w * dpart;
                }
            }
            double r = q * (p - n + NDp - NAm);
            double dr = q * (dp - dn) + q * (dNDp - dNAm);
            if (is_insulator[i]) r = dr = n = p = 0.0;
            if (ext) r += ext[i];
            rho[o] = r;
            drho[o] = dr;
            n_out[o] = n;
            p_out[o] = p;
        }
    }
}

double Vurazez1DSolver::_phi_neutral_at_index(long idx, double phi_center_V, double span_V,
                                              int max_iter, double tol_Cm3) {
    const double tol_SI = q * (tol_Cm3 * 1e6);
    const long N = static_cast<long>(ND.size());
    const long i = idx < 0 ? idx + N : idx;
    if (i < 0 || i >= N) throw IndexError("node index " + std::to_string(idx) + " is out of range");
    check_charge_state(static_cast<std::size_t>(N));
    // The model is local, so the node's charge at potential v (others at 0) needs that
    // node alone.
    const auto rho_at = [this, i](double v) {
        double r, dr, n, p;
        rho_and_drho_range(static_cast<std::size_t>(i), static_cast<std::size_t>(i) + 1, &v, &r,
                           &dr, &n, &p);
        return r;
    };
    double a = phi_center_V - span_V, b = phi_center_V + span_V;
    double fa = rho_at(a), fb = rho_at(b);
    for (int pass = 0; pass < 8; ++pass) {
        if (fa == 0.0) return a;
        if (fb == 0.0) return b;
        if (fa * fb < 0.0) break;
        span_V *= 2.0;
        a = phi_center_V - span_V;
        b = phi_center_V + span_V;
        fa = rho_at(a);
        fb = rho_at(b);
    }
    if (fa * fb > 0.0) {
        _neutral_bracket_failed = true;
        return phi_center_V;
    }
    for (int it = 0; it < max_iter; ++it) {
        const double mid = 0.5 * (a + b);
        const double fm = rho_at(mid);
        if (std::fabs(fm) < tol_SI) return mid;
        if (fa * fm <= 0.0) {
            b = mid;
            fb = fm;
        } else {
            a = mid;
            fa = fm;
        }
    }
    return 0.5 * (a + b);
}

}  // namespace laminode
