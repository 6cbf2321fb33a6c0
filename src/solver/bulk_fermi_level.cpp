// The Fermi level of the neutral bulk: p - n + ND+ - NA- = 0 for one material, with the
// dopant statistics and Mott blend of the charge model but no cap on the carriers.
#include <cmath>

#include "common/arrays.h"
#include "common/errors.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {

// Newton iteration on the single unknown Ef_cur. The residual f falls as the level rises, since
// electrons and ionised acceptors grow while holes and ionised donors shrink, so the slope df is
// negative. The caller gets the last iterate whether or not the tolerance was met within 80
// passes.
double Vurazez1DSolver::_solve_bulk_Ef(const BulkEfArgs& a) const {
    constexpr double gD = 2.0, gA = 4.0;
    const double vt = *VT;
    // A zero thermal voltage is refused as the division it is, instead of stepping on inf/NaN.
    if (vt == 0.0) throw ZeroDivisionError("float division by zero");
    double Ef_cur = a.ND_L > a.NA_L   ? a.EvL + 0.2
                    : a.NA_L > a.ND_L ? a.EcL - 0.2
                                      : 0.5 * (a.EcL + a.EvL);
    // A dopant that is not active here keeps its full density as ionised charge and adds nothing
    // to the slope.
    const bool donor_active = !a.fully_ionized && std::isfinite(a.Ed_bind_L) && a.ND_L > 0.0;
    const bool acceptor_active = !a.fully_ionized && std::isfinite(a.Ea_bind_L) && a.NA_L > 0.0;
    const double ED = donor_active ? a.EcL - a.Ed_bind_L : 0.0;
    const double EA = acceptor_active ? a.EvL + a.Ea_bind_L : 0.0;

    for (int pass = 0; pass < 80; ++pass) {
        const double eta_n = (Ef_cur - a.EcL) / vt;
        const double eta_p = (a.EvL - Ef_cur) / vt;
        const double n = a.Nc_L * fermi_dirac_F12_approx(eta_n);
        const double p = a.Nv_L * fermi_dirac_F12_approx(eta_p);

        double NDp = a.ND_L, dNDp = 0.0;
        if (donor_active) {
            // With the level at ED, y = 2 leaves a third of the donors ionised; the Schenk factor
            // 0.5 leaves two thirds.
            const double y = (a.use_schenk ? 0.5 : gD) * safe_exp((Ef_cur - ED) / vt);
            const double part = a.ND_L / (1.0 + y);
            const double dpart = -(y * a.ND_L) / ((1.0 + y) * (1.0 + y) * vt);
            // w = 1 keeps the plain occupancy and w = 0 means full ionisation. A 0.1 eV level at N
            // = N_ref gives w = 1 - 0.5 * 0.5 = 0.75, so part = 0.4 ND_L becomes 0.55 ND_L.
            const double w = 1.0 - mott_applicability(a.Ed_bind_L) *
                                       mott_full_ionisation_weight(a.ND_L, a.Ed_ref_m3, a.ioniz_c);
            NDp = a.ND_L + (part - a.ND_L) * w;
            dNDp = w * dpart;
        }
        double NAm = a.NA_L, dNAm = 0.0;
        if (acceptor_active) {
            // The degeneracy enters as a logarithm so that the clamp acts on the whole exponent.
            const double lg = a.use_schenk ? -std::log(gA) : std::log(gA);
            const double X = nan_clip((EA - Ef_cur) / vt + lg, -ACC_X_CLAMP, ACC_X_CLAMP);
            const double frac = logistic01(X);
            const double part = a.NA_L * frac;
            const double dpart = a.NA_L * frac * (1.0 - frac) * (1.0 / vt);
            const double w = 1.0 - mott_applicability(a.Ea_bind_L) *
                                       mott_full_ionisation_weight(a.NA_L, a.Ea_ref_m3, a.ioniz_c);
            NAm = a.NA_L + (part - a.NA_L) * w;
            dNAm = w * dpart;
        }
        const double f = (p - n) + NDp - NAm;
        const double dn = a.Nc_L * fermi_dirac_F12_prime_approx(eta_n) * (1.0 / vt);
        const double dp = a.Nv_L * fermi_dirac_F12_prime_approx(eta_p) * (-1.0 / vt);
        const double df = dp - dn + dNDp - dNAm;
        if (std::fabs(df) < 1e-30) break;
        // The limit of 0.2 per pass stops a flat slope from throwing the level far outside the
        // gap.
        const double step = nan_clip(-f / df, -0.2, 0.2);
        const double Ef_new = Ef_cur + step;
        const bool done = std::fabs(Ef_new - Ef_cur) < 1e-12;
        Ef_cur = Ef_new;
        if (done) break;
    }
    return Ef_cur;
}

}  // namespace laminode
