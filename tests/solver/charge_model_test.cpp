/*
 * Checks the space charge that a solver state gives for a potential, without running a solve. At
 * each node the potential yields electrons, holes and ionised dopants, and from these the charge
 * and its slope. The tests fill a small GaAs state, change its fields between calls and compare
 * with closed forms or finite differences. The neutral-potential search and the bulk Fermi level
 * build on the same statistics and are checked through charge balance. Densities are per cubic
 * metre and VT is in volts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/errors.h"
#include "common/test_helpers.h"
#include "gaas_state.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

using testing::gaas_state;
using testing::kVT300;

// Covers both ionisation models with and without the Schenk factors, as each takes its own path to
// the slope.
TEST(ChargeModel, DerivativeMatchesFiniteDifference) {
    for (bool fully : {true, false}) {
        for (bool schenk : {false, true}) {
            SCOPED_TRACE(std::string(fully ? "fully ionised" : "partial") +
                         (schenk ? ", schenk" : ""));
            auto s = gaas_state(9, 1e23, 3e22, -0.6);
            s.fully_ionized = fully;
            s.use_schenk.assign(9, schenk ? 1 : 0);
            // Together with the Fermi level of -0.6 these put the electron level from 1.6 eV below
            // the conduction edge to 0.6 eV above it, so holes, dopants and electrons each get
            // their turn to dominate.
            std::vector<double> phi = {-1.0, -0.6, -0.3, -0.1, 0.0, 0.2, 0.5, 0.75, 1.2};
            const auto base = s.rho_and_drho(phi);
            for (std::size_t i = 0; i < phi.size(); ++i) {
                const double h = 1e-6;
                auto up = phi, dn = phi;
                // One node is moved at a time and only its own charge is read, since the charge at
                // a node depends on the potential there.
                up[i] += h;
                dn[i] -= h;
                const double fd = (s.rho_and_drho(up).rho[i] - s.rho_and_drho(dn).rho[i]) / (2 * h);
                // The absolute part of the tolerance is for nodes where the slope is close to zero
                // and a relative bound alone would be too strict.
                EXPECT_CLOSE_ABS(base.drho[i], fd, 1e-5 * std::fabs(fd) + 1e-3) << "node " << i;
            }
        }
    }
}

// Near 1 K the donor occupancy exponent reaches its clip, where N y / (1 + y)^2 of the slope
// overflows in double; the oracle evaluates the same closed form in long double, which holds
// (1 + y)^2 up to 1e4932.
TEST(ChargeModel, DonorSlopeStaysFiniteInDeepFreezeOut) {
    // At 1 K, VT is about 8.6e-5 V. A potential of 0.05 V then makes the exponent larger than 500,
    // where (1 + y)^2 already exceeds the range of a double, and 0.3 V makes it larger than 3400,
    // far past the clip at 700.
    const std::vector<double> phi = {0.0, 0.02, 0.05, 0.07, 0.3};
    for (const bool schenk : {false, true}) {
        SCOPED_TRACE(schenk ? "schenk" : "plain");
        auto s = gaas_state(phi.size(), 1e23, 0.0, -0.003);
        s.VT = kB * 1.0 / q;
        // Leaves the donors as the only source of charge, so the slope can be compared with the
        // donor formula alone.
        s.include_electrons = s.include_holes = false;
        // An infinite reference density makes the full-ionisation weight zero.
        s.Ed_ref_m3.assign(phi.size(), INFINITY);  // no Mott blend
        s.use_schenk.assign(phi.size(), schenk ? 1 : 0);
        const auto r = s.rho_and_drho(phi);
        for (std::size_t i = 0; i < phi.size(); ++i) {
            SCOPED_TRACE(phi[i]);
            // The reference needs the same clip at 700, or it would differ from the solver at the
            // higher potentials.
            const long double x = std::min<long double>(
                (*s.Ef - (s.Ec_base[i] - phi[i] - s.Ed_bind_eV[i])) / *s.VT, 700.0L);
            // The occupancy factor is 2 for plain donors and 0.5 with Schenk, so Schenk donors
            // hold fewer electrons.
            const long double y = (schenk ? 0.5L : 2.0L) * std::exp(x);
            // The donor charge is q N / (1 + y), and y grows as exp(phi / VT). Its derivative
            // therefore carries y / VT over (1 + y)^2 and a minus sign.
            const long double want = -q * 1e23L * y / (*s.VT * (1.0L + y) * (1.0L + y));
            ASSERT_TRUE(std::isfinite(r.drho[i])) << r.drho[i];
            EXPECT_CLOSE(r.drho[i], static_cast<double>(want), 1e-12);
        }
    }
}

// The density follows n_cap * tanh(n_raw / n_cap) with n_cap = 1e6 * Nc. It is near n_raw for
// small values and can't exceed the cap, while the slope is scaled by 1 / cosh^2 of the same
// ratio.
TEST(ChargeModel, SoftCap) {
    auto s = gaas_state(2, 0.0, 0.0);
    // eta_n such that n_raw = n_cap (F = 1e6) and far above it.
    const double F_at = [] {
        double lo = 0, hi = 1e6;
        // Bisection inverts the integral; 200 halvings are more than a double can resolve, so lo
        // ends at the root to rounding.
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (fermi_dirac_F12_approx(mid) < 1e6 ? lo : hi) = mid;
        }
        return lo;
    }();
    const double phi1 = F_at * kVT300 - s.Ef.value();  // Fn - Ec_abs = phi + Ef
    // Thirty times the level raises the raw density about 30^1.5, or 164 times, where tanh rounds
    // to exactly 1. Hence the exact comparison of the density below.
    const double phi_far = phi1 * 30.0;
    const auto r = s.rho_and_drho(std::vector<double>{phi1, phi_far});
    EXPECT_CLOSE(r.n[0], std::tanh(1.0) * 1e6 * 4.35e23, 1e-6);
    EXPECT_EQ(r.n[1], 1e6 * 4.35e23);
    const double raw = 4.35e23 * fermi_dirac_F12_prime_approx((phi_far + *s.Ef) / kVT300) / kVT300;
    // The ratio inside cosh is limited to 20, so the slope becomes tiny but does not vanish or
    // overflow.
    EXPECT_CLOSE(r.drho[1], -q * raw / (std::cosh(20.0) * std::cosh(20.0)), 1e-6);
}

TEST(ChargeModel, DopantsAndSwitches) {
    const std::vector<double> phi(3, 0.0);
    {
        SCOPED_TRACE("fully ionised ignores binding energies");
        auto s = gaas_state(3, 1e23, 2e22);
        s.fully_ionized = true;
        s.include_electrons = s.include_holes = false;
        // The NaN must not reach the result: with full ionisation the level is not used at all.
        s.Ed_bind_eV = {0.3, NAN, 0.0};
        const auto r = s.rho_and_drho(phi);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.rho[i], q * (1e23 - 2e22));
            EXPECT_EQ(r.drho[i], 0.0);
        }
    }
    {
        SCOPED_TRACE("non-finite binding energy means full ionisation; no donors no charge");
        auto s = gaas_state(3, 1e23, 0.0);
        s.include_electrons = s.include_holes = false;
        // The three nodes separate the cases: no level, a normal level, and a normal level without
        // donors.
        s.Ed_bind_eV = {NAN, 0.0058, 0.0058};
        s.ND = {1e23, 1e23, 0.0};
        const auto r = s.rho_and_drho(phi);
        EXPECT_EQ(r.rho[0], q * 1e23);
        EXPECT_EQ(r.drho[0], 0.0);
        EXPECT_LT(r.rho[1], q * 1e23);
        EXPECT_EQ(r.rho[2], 0.0);
    }
    {
        SCOPED_TRACE("schenk nodes ionise more donors and more acceptors");
        // The Fermi levels lie near the donor and the acceptor level, where the ionised share
        // reacts to the occupancy factor. The sign makes both charges positive, so that a larger
        // value means more ionised for either kind.
        const struct {
            double ND, NA, Ef, sign;  // sign of the dopant charge
        } dopants[] = {{1e23, 0.0, -0.02, 1.0}, {0.0, 1e24, -1.35, -1.0}};
        for (const auto& d : dopants) {
            auto plain = gaas_state(1, d.ND, d.NA, d.Ef);
            plain.include_electrons = plain.include_holes = false;
            auto schenk = plain;
            schenk.use_schenk = {1};
            EXPECT_GT(d.sign * schenk.rho_and_drho(std::vector<double>{0.0}).rho[0],
                      d.sign * plain.rho_and_drho(std::vector<double>{0.0}).rho[0]);
        }
    }
    {
        SCOPED_TRACE("acceptor exponent clamp");
        // A Fermi level of 10 eV would give an exponent of several hundred; it is held at 25
        // instead.
        auto s = gaas_state(1, 0.0, 1e22, 10.0);
        s.include_electrons = s.include_holes = false;
        s.Ea_ref_m3 = {1e40};  // no Mott blend
        const double ionised = -s.rho_and_drho(std::vector<double>{0.0}).rho[0] / q;
        // exp(-25) is about 1.4e-11, more than the tolerance of 1e-12, so the clamp can be told
        // from complete ionisation.
        EXPECT_CLOSE(ionised, 1e22 * (1.0 / (1.0 + std::exp(-25.0))), 1e-12);
    }
    {
        SCOPED_TRACE("electrons off: n zero, donors still partially ionised");
        auto s = gaas_state(1, 1e23, 0.0, -0.02);
        s.include_electrons = false;
        const auto r = s.rho_and_drho(std::vector<double>{0.0});
        EXPECT_EQ(r.n[0], 0.0);
        EXPECT_LT(r.rho[0], q * 1e23);
    }
}

TEST(ChargeModel, IonisedDopantsAreThoseOfTheCharge) {
    // 70 nodes: two whole blocks and a short one; a range that starts inside the first block
    // and ends in the last.
    const std::size_t N = 70, begin = 5, end = 69, M = end - begin;
    for (bool fully : {true, false}) {
        SCOPED_TRACE(fully ? "fully ionised" : "partial");
        auto s = gaas_state(N, 0.0, 0.0, -0.05);
        s.fully_ionized = fully;
        std::vector<double> phi(N);
        for (std::size_t i = 0; i < N; ++i) {
            phi[i] = -0.4 + 0.012 * static_cast<double>(i);
            // The periods 3, 4 and 17 don't line up, so the nodes show donors alone, acceptors
            // alone, both, neither, and insulators.
            s.ND[i] = i % 3 == 0 ? 0.0 : 1e23;
            s.NA[i] = i % 4 == 0 ? 3e22 : 0.0;
            s.is_insulator[i] = i % 17 == 0 ? 1 : 0;
        }
        s.external_charge_Cpm3 = std::vector<double>(N, 2.0);
        // The dopant outputs start at -1, which no ionised density can be, so an insulator node
        // that was skipped without being written would be noticed.
        std::vector<double> rho(M), drho(M), n(M), p(M), ND_ion(M, -1.0), NA_ion(M, -1.0);
        // Potential and outputs start at the first node of the range, while the fields of the
        // state are indexed from the start of the mesh. Hence the offset on phi and none on the
        // outputs.
        s.rho_and_drho_range(begin, end, phi.data() + begin, rho.data(), drho.data(), n.data(),
                             p.data(), ND_ion.data(), NA_ion.data());
        std::size_t partly = 0;
        for (std::size_t k = 0; k < M; ++k) {
            const std::size_t i = begin + k;
            SCOPED_TRACE(i);
            if (s.is_insulator[i] != 0) {
                EXPECT_EQ(ND_ion[k], 0.0);
                EXPECT_EQ(NA_ion[k], 0.0);
                // An insulator holds no carriers or ionised dopants, so just the external charge
                // is left.
                EXPECT_EQ(rho[k], 2.0);
                continue;
            }
            // The reported parts must add up to the reported charge. The bound is absolute because
            // the terms can nearly cancel.
            EXPECT_CLOSE_ABS(rho[k], q * (p[k] - n[k] + ND_ion[k] - NA_ion[k]) + 2.0,
                             1e-12 * q * 1e23);
            EXPECT_LE(ND_ion[k], s.ND[i]);
            EXPECT_LE(NA_ion[k], s.NA[i]);
            if (fully) {
                EXPECT_EQ(ND_ion[k], s.ND[i]);
                EXPECT_EQ(NA_ion[k], s.NA[i]);
            }
            if (ND_ion[k] < 0.99 * s.ND[i]) ++partly;
        }
        // Makes sure the partial run really met partly ionised donors; with all of them ionised,
        // the checks above would say little.
        if (!fully) {
            EXPECT_GT(partly, 10u);
        }
        // Without the two arrays the charge is the same.
        std::vector<double> rho_alone(M), drho_alone(M), n_alone(M), p_alone(M);
        s.rho_and_drho_range(begin, end, phi.data() + begin, rho_alone.data(), drho_alone.data(),
                             n_alone.data(), p_alone.data());
        // Compared exactly: asking for the ionised densities may not change how the charge itself
        // is computed.
        EXPECT_EQ(rho_alone, rho);
        EXPECT_EQ(drho_alone, drho);
    }
}

TEST(ChargeModel, MottBlendMatchesTheCriterion) {
    // Exponents that differ per node (one block) and one whose power overflows.
    auto s = gaas_state(3, 5e23, 0.0, -0.02);
    s.include_electrons = s.include_holes = false;
    // In the last node the density ratio is 5000, and 5000^400 is far beyond a double. Its weight
    // must become 1 and not NaN.
    s.ioniz_c = {1.0, 2.0, 400.0};
    s.Ed_ref_m3 = {1.6e22, 1e24, 1e20};
    s.Ed_bind_eV = {0.0058, 0.12, 0.0058};
    const auto r = s.rho_and_drho(std::vector<double>(3, 0.0));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double ED = 0.0 - s.Ed_bind_eV[i];
        const double y = 2.0 * safe_exp((*s.Ef - ED) / kVT300);
        const double f = 1.0 / (1.0 + y);
        // The blend moves the ionised share from f towards 1 by SW. In the first node the density
        // ratio is 31.25, so the weight is 31.25 / 32.25, about 0.97, before the applicability is
        // applied.
        const double SW = mott_applicability(s.Ed_bind_eV[i]) *
                          mott_full_ionisation_weight(5e23, s.Ed_ref_m3[i], s.ioniz_c[i]);
        EXPECT_CLOSE(r.rho[i] / q, 5e23 * (f + (1.0 - f) * SW), 1e-12);
    }
    EXPECT_EQ(mott_full_ionisation_weight(5e23, 1e20, 400.0), 1.0);  // the overflowing node
}

// With both C-V flags set, the minority carriers are frozen to zero: holes where donors prevail,
// electrons where acceptors do. The third node has equal doping, hence no minority, and keeps
// both.
TEST(ChargeModel, FreezingInsulatorsExternalCharge) {
    const std::vector<double> phi(3, 0.0);
    auto s = gaas_state(3, 0.0, 0.0, -0.7);
    s.ND = {1e23, 0.0, 5e22};
    s.NA = {0.0, 1e23, 5e22};
    s.fully_ionized = true;
    s.cv_mode = true;
    s.cv_high_frequency = true;
    auto r = s.rho_and_drho(phi);
    EXPECT_EQ(r.p[0], 0.0);
    EXPECT_GT(r.n[0], 0.0);
    EXPECT_EQ(r.n[1], 0.0);
    EXPECT_GT(r.p[1], 0.0);
    EXPECT_GT(r.n[2], 0.0);
    EXPECT_GT(r.p[2], 0.0);
    s.cv_mode = false;  // high frequency alone freezes nothing
    r = s.rho_and_drho(phi);
    EXPECT_GT(r.p[0], 0.0);
    EXPECT_GT(r.n[1], 0.0);

    s.is_insulator = {0, 1, 0};
    // Gives the insulator a charge of its own; with no mobile part, its slope has to be zero.
    s.external_charge_Cpm3 = std::vector<double>{0.0, 3.5, 0.0};
    r = s.rho_and_drho(phi);
    EXPECT_EQ(r.rho[1], 3.5);
    EXPECT_EQ(r.drho[1], 0.0);
    EXPECT_EQ(r.n[1], 0.0);
    EXPECT_EQ(r.p[1], 0.0);
}

// A separate electron level shifts the electrons, while the donor occupancy stays tied to Ef.
// Electrons are switched off first so that a change in the donors could not hide behind them.
TEST(ChargeModel, QuasiFermiLevelsMoveCarriersNotDopants) {
    auto s = gaas_state(1, 1e23, 0.0, -0.05);
    const auto base = s.rho_and_drho(std::vector<double>{0.0});
    s.Fn = std::vector<double>{-0.05 + 0.1};
    s.include_electrons = false;
    const auto shifted = s.rho_and_drho(std::vector<double>{0.0});
    auto s0 = gaas_state(1, 1e23, 0.0, -0.05);
    s0.include_electrons = false;
    EXPECT_EQ(shifted.rho[0], s0.rho_and_drho(std::vector<double>{0.0}).rho[0]);
    s.include_electrons = true;
    // 0.1 V is nearly 3.9 VT, a factor of about 48 for a dilute gas. Degeneracy weakens this, so
    // the test asks for a factor of 10.
    EXPECT_GT(s.rho_and_drho(std::vector<double>{0.0}).n[0], base.n[0] * 10.0);
}

// The first solver has no state at all, and the second is given two potentials for three nodes.
// Both must throw before any array is read past its end.
TEST(ChargeModel, UseBeforeSetUpIsAnInternalError) {
    Vurazez1DSolver s;
    EXPECT_THROW(s.rho_and_drho(std::vector<double>{0.0}), RuntimeError);
    auto t = gaas_state(3, 1e23, 0.0);
    EXPECT_THROW(t.rho_and_drho(std::vector<double>{0.0, 0.0}), RuntimeError);
}

TEST(NeutralSearch, FindsNeutralPotentialAndReportsFailure) {
    auto s = gaas_state(4, 1e23, 0.0, -0.05);
    s.fully_ionized = true;
    // A negative index counts from the end, so -1 is node 3, the one filled in and checked below.
    const double v = s._phi_neutral_at_index(-1);
    std::vector<double> phi(4, 0.0);
    phi[3] = v;
    // The remaining charge is compared with 1e12, eleven orders below the doping of 1e23.
    EXPECT_LT(std::fabs(s.rho_and_drho(phi).rho[3]), q * 1e12);
    EXPECT_FALSE(s._neutral_bracket_failed);
    // Electrons only, no dopants: the charge is negative at every potential.
    auto t = gaas_state(2, 0.0, 0.0);
    t.include_holes = false;
    // With no sign change to bracket, the search gives back its start value and sets the failure
    // flag, so a caller has to look at the flag and not just at the number.
    EXPECT_EQ(t._phi_neutral_at_index(0, 0.3), 0.3);
    EXPECT_TRUE(t._neutral_bracket_failed);
    // An exact zero at the first bracket end is returned at once.
    auto u = gaas_state(1, 0.0, 0.0);
    u.include_electrons = u.include_holes = false;
    u.external_charge_Cpm3 = std::vector<double>{0.0};
    // The bracket begins at the start value minus the span, 1.0 - 2.0 = -1.0. The charge is zero
    // there already, and that end is the answer.
    EXPECT_EQ(u._phi_neutral_at_index(0, 1.0, 2.0), -1.0);
}

struct BulkCase {
    const char* name;
    BulkEfArgs args;
    double Ef;
    double tol;
};

// Each case copies an earlier one and changes a few fields, so the comparisons show the effect of
// those fields alone. The solver needs nothing but VT, since everything else comes in through the
// arguments.
TEST(BulkFermiLevel, Examples) {
    Vurazez1DSolver s;
    s.VT = kVT300;
    const BulkEfArgs n_type{.ND_L = 1e23,
                            .NA_L = 0.0,
                            .Nc_L = 4.35e23,
                            .Nv_L = 9.0e24,
                            .EcL = 0.0,
                            .EvL = -1.424,
                            .Ed_bind_L = 0.0058,
                            .Ea_bind_L = 0.026,
                            .Ed_ref_m3 = 1.6e22,
                            .Ea_ref_m3 = 1e24,
                            .ioniz_c = 1.0,
                            .fully_ionized = true};
    EXPECT_CLOSE_ABS(s._solve_bulk_Ef(n_type), -0.035841, 2e-6);
    // A non-finite binding energy is full ionisation even with partial ionisation on.
    auto no_level = n_type;
    no_level.fully_ionized = false;
    no_level.Ed_bind_L = NAN;
    EXPECT_EQ(s._solve_bulk_Ef(no_level), s._solve_bulk_Ef(n_type));
    // Partial ionisation lowers an n-type level; Schenk factors ionise more.
    auto partial = n_type;
    partial.fully_ionized = false;
    // A reference this high switches the Mott blend off in practice, which would otherwise push
    // the donors back towards full ionisation.
    partial.Ed_ref_m3 = 1e40;
    auto partial_schenk = partial;
    partial_schenk.use_schenk = true;
    // Fewer ionised donors are balanced by fewer electrons, so the level drops; more ionisation
    // through Schenk raises it again.
    EXPECT_LT(s._solve_bulk_Ef(partial), s._solve_bulk_Ef(n_type));
    EXPECT_GT(s._solve_bulk_Ef(partial_schenk), s._solve_bulk_Ef(partial));
    // p-type with Schenk factors lies lower.
    BulkEfArgs p_type = n_type;
    p_type.ND_L = 0.0;
    p_type.NA_L = 1e24;
    p_type.fully_ionized = false;
    auto p_schenk = p_type;
    p_schenk.use_schenk = true;
    EXPECT_LT(s._solve_bulk_Ef(p_schenk), s._solve_bulk_Ef(p_type));
    // Intrinsic: n = p at the result.
    BulkEfArgs intrinsic = n_type;
    intrinsic.ND_L = 0.0;
    const double Ei = s._solve_bulk_Ef(intrinsic);
    // Neutrality without dopants means equal densities, so this checks the result without a stored
    // number.
    EXPECT_CLOSE(4.35e23 * fermi_dirac_F12_approx(Ei / kVT300),
                 9.0e24 * fermi_dirac_F12_approx((-1.424 - Ei) / kVT300), 1e-9);
    // No densities at all: the derivative vanishes and the start value comes back.
    BulkEfArgs empty = intrinsic;
    empty.Nc_L = empty.Nv_L = 0.0;
    // The start value is the middle of the gap, -0.712.
    EXPECT_EQ(s._solve_bulk_Ef(empty), 0.5 * (0.0 - 1.424));
    Vurazez1DSolver cold;
    cold.VT = 0.0;
    // A thermal voltage of zero is refused with an error, since every exponent is divided by it.
    EXPECT_THROW(cold._solve_bulk_Ef(n_type), ZeroDivisionError);
}

}  // namespace
}  // namespace laminode
