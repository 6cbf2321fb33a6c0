// The local charge model: rho(phi) at each node from its own potential and material data.
#include <algorithm>
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "solver/vector_math.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

constexpr std::size_t kBlock = 32;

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

namespace {

// Inputs of one block of kBlock nodes: pointers into the solver's arrays, or into padded
// copies for the last, shorter block.
struct BlockIn {
    const double *phi, *Ec, *Eg, *Nc, *Nv, *ND, *NA, *Fn, *Fp, *ext;
    const std::uint8_t* ins;
};

// Reduced Fermi levels: electrons in eta[0, kBlock), holes in eta[kBlock, 2 kBlock).
LAMINODE_VECTOR_CLONES
void block_eta(const BlockIn& in, double vt, double* __restrict eta) {
    const double* __restrict phi = in.phi, * __restrict Ec = in.Ec, * __restrict Eg = in.Eg, * __restrict Fn = in.Fn, * __restrict Fp = in.Fp;
    for (std::size_t k = 0; k < kBlock; ++k) {
        const double Ec_abs = Ec[k] - phi[k];
        const double Ev_abs = Ec_abs - Eg[k];
        eta[k] = (Fn[k] - Ec_abs) / vt;
        eta[kBlock + k] = (Ev_abs - Fp[k]) / vt;
    }
}

// Ratios of the raw densities to the soft cap 1e6 N, clipped to [-20, 20]. The cap is a
// numerical guard, not physics: n = 1e6 Nc tanh(F / 1e6) differs from Nc F by (F / 1e6)^2 / 3,
// 3e-9 relative even at n = 100 Nc, while 1e6 Nc lies above the atomic density of every
// material; it keeps a wild Newton trial from overflowing the residual.
LAMINODE_VECTOR_CLONES
void block_cap_ratio(const BlockIn& in, const double* __restrict F, double* __restrict z) {
    const double* __restrict Nc = in.Nc, * __restrict Nv = in.Nv;
    for (std::size_t k = 0; k < kBlock; ++k) {
        z[k] = nan_clip(Nc[k] * F[k] / (1e6 * Nc[k]), -20.0, 20.0);
        z[kBlock + k] = nan_clip(Nv[k] * F[kBlock + k] / (1e6 * Nv[k]), -20.0, 20.0);
    }
}

struct CarrierSwitches {
    bool freeze, electrons, holes;
};

// Capped densities and their derivatives, with minority freezing and carrier switches.
LAMINODE_VECTOR_CLONES
void block_carriers(const BlockIn& in, const double* __restrict dF, const double* __restrict th,
                    const double* __restrict ch, double inv_vt, CarrierSwitches sw,
                    double* __restrict n, double* __restrict p, double* __restrict dn,
                    double* __restrict dp) {
    const double* __restrict Nc = in.Nc, * __restrict Nv = in.Nv, * __restrict ND = in.ND, * __restrict NA = in.NA;
    // Switch factors 1 or 0 per node; multiplying keeps the loop free of branches.
    const double on_n = sw.electrons ? 1.0 : 0.0, on_p = sw.holes ? 1.0 : 0.0;
    const double fr = sw.freeze ? 1.0 : 0.0;
    for (std::size_t k = 0; k < kBlock; ++k) {
        const double net = ND[k] - NA[k];
        const double keep_n = on_n * (1.0 - fr * static_cast<double>(-net > 0.0));
        const double keep_p = on_p * (1.0 - fr * static_cast<double>(net > 0.0));
        const double cn = ch[k], cp = ch[kBlock + k];
        const double nk = 1e6 * Nc[k] * th[k];
        const double pk = 1e6 * Nv[k] * th[kBlock + k];
        const double dnk = Nc[k] * dF[k] * inv_vt * (1.0 / (cn * cn));
        const double dpk = Nv[k] * dF[kBlock + k] * (-inv_vt) * (1.0 / (cp * cp));
        n[k] = keep_n != 0.0 ? nk : 0.0;
        p[k] = keep_p != 0.0 ? pk : 0.0;
        dn[k] = keep_n != 0.0 ? dnk : 0.0;
        dp[k] = keep_p != 0.0 ? dpk : 0.0;
    }
}

// Space charge from carriers and ionised dopants; insulators carry none, the external
// charge is added everywhere.
LAMINODE_VECTOR_CLONES
void block_charge(const BlockIn& in, const double* __restrict n, const double* __restrict p,
                  const double* __restrict dn, const double* __restrict dp,
                  const double* __restrict NDp, const double* __restrict NAm,
                  const double* __restrict dNDp, const double* __restrict dNAm,
                  const double* __restrict conducts, double* __restrict rho,
                  double* __restrict drho, double* __restrict n_out, double* __restrict p_out) {
    const double* __restrict ext = in.ext;
    for (std::size_t k = 0; k < kBlock; ++k) {
        const bool conductor = conducts[k] != 0.0;
        const double r = q * (p[k] - n[k] + NDp[k] - NAm[k]);
        const double dr = q * (dp[k] - dn[k]) + q * (dNDp[k] - dNAm[k]);
        rho[k] = (conductor ? r : 0.0) + ext[k];
        drho[k] = conductor ? dr : 0.0;
        n_out[k] = conductor ? n[k] : 0.0;
        p_out[k] = conductor ? p[k] : 0.0;
    }
}

// Blend weights 1 - S(E_bind) W(N/N_ref) of the Mott criterion for m nodes, the powers
// through the vector backend (the exponent c is usually one value for a whole block).
void mott_blend_weights(const double* E_bind, const double* N, const double* N_ref, const double* c,
                        std::size_t m, double* w) {
    alignas(64) double r[kBlock] = {}, S[kBlock], ratio[kBlock] = {}, rc[kBlock];
    for (std::size_t k = 0; k < m; ++k) {
        r[k] = E_bind[k] / MOTT_DEEP_EV;
        ratio[k] = nan_max(N[k], 0.0) / nan_max(N_ref[k], 1e-30);
    }
    vecmath::pow(r, static_cast<double>(MOTT_DEEP_K), S, m);
    if (std::all_of(c, c + m, [c](double v) { return v == c[0]; })) {
        vecmath::pow(ratio, c[0], rc, m);
    } else {
        for (std::size_t k = 0; k < m; ++k) rc[k] = std::pow(ratio[k], c[k]);
    }
    for (std::size_t k = 0; k < m; ++k) {
        // rc/(1+rc) is inf/inf once the power overflows; its limit there is 1.
        const double W = std::isinf(rc[k]) ? 1.0 : rc[k] / (1.0 + rc[k]);
        w[k] = 1.0 - (1.0 / (1.0 + S[k])) * W;
    }
}

}  // namespace

void Vurazez1DSolver::rho_and_drho_range(std::size_t begin, std::size_t end, const double* phi,
                                         double* rho, double* drho, double* n_out, double* p_out,
                                         double* ND_ionized, double* NA_ionized) const {
    const double ef = *Ef, vt = *VT, inv_vt = 1.0 / vt;
    const CarrierSwitches sw{(cv_high_frequency && cv_mode) || freeze_minority, include_electrons,
                             include_holes};
    const double ln_g4 = std::log(4.0);

    alignas(64) double flat_ef[kBlock], zeros[kBlock];
    std::fill(flat_ef, flat_ef + kBlock, ef);
    std::fill(zeros, zeros + kBlock, 0.0);
    // Padded copies for a short block; zeros are harmless there, their results are dropped.
    alignas(64) double pad[10][kBlock];
    alignas(64) std::uint8_t pad_ins[kBlock];
    alignas(64) double eta[2 * kBlock], F[2 * kBlock], dF[2 * kBlock], z[2 * kBlock],
        th[2 * kBlock], ch[2 * kBlock];
    alignas(64) double n[kBlock], p[kBlock], dn[kBlock], dp[kBlock], NDp[kBlock], NAm[kBlock],
        dNDp[kBlock], dNAm[kBlock], ed[kBlock], ea[kBlock], w_n[kBlock], w_p[kBlock];
    alignas(64) double conducts[kBlock];
    alignas(64) double o_rho[kBlock], o_drho[kBlock], o_n[kBlock], o_p[kBlock];

    for (std::size_t start = begin; start < end; start += kBlock) {
        const std::size_t m = std::min(kBlock, end - start);
        const double* ph = phi + (start - begin);
        BlockIn in{ph,
                   Ec_base.data() + start,
                   Eg_eV.data() + start,
                   Nc.data() + start,
                   Nv.data() + start,
                   ND.data() + start,
                   NA.data() + start,
                   Fn ? Fn->data() + start : flat_ef,
                   Fp ? Fp->data() + start : flat_ef,
                   external_charge_Cpm3 ? external_charge_Cpm3->data() + start : zeros,
                   is_insulator.data() + start};
        if (m < kBlock) {
            const double** fields[10] = {&in.phi, &in.Ec, &in.Eg, &in.Nc, &in.Nv,
                                         &in.ND,  &in.NA, &in.Fn, &in.Fp, &in.ext};
            for (std::size_t f = 0; f < 10; ++f) {
                std::fill(pad[f], pad[f] + kBlock, 0.0);
                std::copy(*fields[f], *fields[f] + m, pad[f]);
                *fields[f] = pad[f];
            }
            std::fill(pad_ins, pad_ins + kBlock, 0);
            std::copy(in.ins, in.ins + m, pad_ins);
            in.ins = pad_ins;
        }
        block_eta(in, vt, eta);
        fermi_dirac_F12_with_prime(eta, F, dF, 2 * kBlock);
        block_cap_ratio(in, F, z);
        vecmath::tanh(z, th, 2 * kBlock);
        vecmath::cosh(z, ch, 2 * kBlock);
        block_carriers(in, dF, th, ch, inv_vt, sw, n, p, dn, dp);

        std::copy(in.ND, in.ND + kBlock, NDp);
        std::copy(in.NA, in.NA + kBlock, NAm);
        std::fill(dNDp, dNDp + kBlock, 0.0);
        std::fill(dNAm, dNAm + kBlock, 0.0);
        if (!fully_ionized) {
            for (std::size_t k = 0; k < m; ++k) {
                const std::size_t i = start + k;
                const double Ec_abs = in.Ec[k] - ph[k];
                const double Ev_abs = Ec_abs - in.Eg[k];
                // Donor occupancy exponent (Ef - ED)/VT and acceptor exponent X, clipped as
                // safe_exp and the acceptor clamp require.
                ed[k] = nan_clip((ef - (Ec_abs - Ed_bind_eV[i])) / vt, -700.0, 700.0);
                const double lg = use_schenk[i] ? -ln_g4 : ln_g4;
                ea[k] =
                    nan_clip(((Ev_abs + Ea_bind_eV[i]) - ef) / vt + lg, -ACC_X_CLAMP, ACC_X_CLAMP);
            }
            vecmath::exp(ed, ed, m);
            vecmath::exp(ea, ea, m);
            mott_blend_weights(&Ed_bind_eV[start], &ND[start], &Ed_ref_m3[start], &ioniz_c[start],
                               m, w_n);
            mott_blend_weights(&Ea_bind_eV[start], &NA[start], &Ea_ref_m3[start], &ioniz_c[start],
                               m, w_p);
            for (std::size_t k = 0; k < m; ++k) {
                const std::size_t i = start + k;
                if (std::isfinite(Ed_bind_eV[i]) && ND[i] > 0.0) {
                    const double y = (use_schenk[i] ? 0.5 : 2.0) * ed[k];
                    const double part = ND[i] / (1.0 + y);
                    // N y / (1 + y)^2 overflows to inf / inf once y passes 1e154 (deep
                    // freeze-out near 1 K); the same slope as f (1 - f) with f = 1 / (1 + y)
                    // stays finite there.
                    const double dpart =
                        y < 1e150 ? -(ND[i] * y) / (vt * ((1.0 + y) * (1.0 + y)))
                                  : -ND[i] * (1.0 / (1.0 + y)) * (y / (1.0 + y)) / vt;
                    NDp[k] = ND[i] + w_n[k] * (part - ND[i]);
                    dNDp[k] = w_n[k] * dpart;
                }
                if (std::isfinite(Ea_bind_eV[i]) && NA[i] > 0.0) {
                    const double frac = 1.0 / (1.0 + ea[k]);
                    const double part = NA[i] * frac;
                    const double dpart = NA[i] * frac * (1.0 - frac) / vt;
                    NAm[k] = NA[i] + w_p[k] * (part - NA[i]);
                    dNAm[k] = w_p[k] * dpart;
                }
            }
        }
        // Insulator flags as reals, so the charge loop works on one element type.
        for (std::size_t k = 0; k < kBlock; ++k) conducts[k] = in.ins[k] == 0 ? 1.0 : 0.0;
        if (ND_ionized) {
            double* out = ND_ionized + (start - begin);
            for (std::size_t k = 0; k < m; ++k) out[k] = conducts[k] != 0.0 ? NDp[k] : 0.0;
        }
        if (NA_ionized) {
            double* out = NA_ionized + (start - begin);
            for (std::size_t k = 0; k < m; ++k) out[k] = conducts[k] != 0.0 ? NAm[k] : 0.0;
        }
        double* out_rho = rho + (start - begin);
        double* out_drho = drho + (start - begin);
        double* out_n = n_out + (start - begin);
        double* out_p = p_out + (start - begin);
        if (m < kBlock) {
            block_charge(in, n, p, dn, dp, NDp, NAm, dNDp, dNAm, conducts, o_rho, o_drho, o_n, o_p);
            std::copy(o_rho, o_rho + m, out_rho);
            std::copy(o_drho, o_drho + m, out_drho);
            std::copy(o_n, o_n + m, out_n);
            std::copy(o_p, o_p + m, out_p);
        } else {
            block_charge(in, n, p, dn, dp, NDp, NAm, dNDp, dNAm, conducts, out_rho, out_drho, out_n,
                         out_p);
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
