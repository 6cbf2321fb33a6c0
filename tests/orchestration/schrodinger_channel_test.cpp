// The effective-mass channel solve against closed forms: the finite square well with
// position-dependent mass, the hard-wall box, the 2-D occupation of one subband.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"
#include "orchestration/schrodinger_mesh_channels.h"

namespace laminode {
namespace {

// A flat-band square well on a uniform mesh. The well edges sit half-way between nodes, so
// every node lies in one material and the discretisation is second order.
struct Well {
    DoubleArray x_nm, V_eV, mass;
};

Well square_well(double step_nm, double barrier_nm, double well_nm, double V0_eV, double m_well,
                 double m_barrier) {
    Well w;
    const double total = 2.0 * barrier_nm + well_nm;
    const auto n = static_cast<std::size_t>(std::llround(total / step_nm)) + 1;
    w.x_nm = linspace(0.0, total, n);
    const double left = barrier_nm + 0.5 * step_nm;
    const double right = left + well_nm;
    for (double x : w.x_nm) {
        const bool inside = x > left && x < right;
        w.V_eV.push_back(inside ? 0.0 : V0_eV);
        w.mass.push_back(inside ? m_well : m_barrier);
    }
    return w;
}

ChannelSolveInput electron_input(const Well& w) {
    return {.key = "electron",
            .label = "Electron",
            .band_kind = "conduction",
            .band_label = "Ec",
            .reference_label = "relative to min(Ec)",
            .x_nm_region = w.x_nm,
            .band_profile_eV_region = w.V_eV,
            .potential_eV_region = w.V_eV,
            .mass_m0_region = w.mass,
            .compute_density = false};
}

// Bound levels of a finite well with the BenDaniel-Duke matching (psi and psi'/m continuous):
// even states (k/mw) sin(kL/2) = (kappa/mb) cos(kL/2), odd (k/mw) cos(kL/2) = -(kappa/mb)
// sin(kL/2), found by scanning for sign changes and bisecting.
std::vector<double> finite_well_levels(double L_nm, double V0_eV, double mw, double mb) {
    const double L = L_nm * 1e-9;
    auto k_of = [&](double E, double m) { return std::sqrt(2.0 * m * m0 * E * q) / hbar; };
    const std::function<double(double)> parities[] = {
        [&](double E) {
            const double k = k_of(E, mw), kap = k_of(V0_eV - E, mb);
            return k / mw * std::sin(k * L / 2) - kap / mb * std::cos(k * L / 2);
        },
        [&](double E) {
            const double k = k_of(E, mw), kap = k_of(V0_eV - E, mb);
            return k / mw * std::cos(k * L / 2) + kap / mb * std::sin(k * L / 2);
        }};
    std::vector<double> levels;
    for (const auto& f : parities) {
        const int steps = 20000;
        for (int s = 0; s < steps; ++s) {
            double a = V0_eV * (s + 1e-6) / steps, b = V0_eV * (s + 1 - 1e-6) / steps;
            if (f(a) * f(b) > 0) continue;
            for (int it = 0; it < 200; ++it) {
                const double m = 0.5 * (a + b);
                (f(a) * f(m) <= 0 ? b : a) = m;
            }
            levels.push_back(0.5 * (a + b));
        }
    }
    std::sort(levels.begin(), levels.end());
    return levels;
}

TEST(SchrodingerChannel, FiniteSquareWellMatchesTranscendentalEquation) {
    // GaAs between Al0.3Ga0.7As: offset and masses of that pair.
    const double V0 = 0.23, mw = 0.067, mb = 0.092, L = 10.0;
    const Well w = square_well(0.05, 25.0, L, V0, mw, mb);
    const SchrodingerChannelResult r = _solve_channel(electron_input(w));
    // Levels close to the barrier top leak through the 25 nm barriers to the region ends;
    // the ones at least 20 meV below it are those of the isolated well.
    std::vector<double> expected;
    for (double e : finite_well_levels(L, V0, mw, mb)) {
        if (e < V0 - 0.02) expected.push_back(e);
    }
    ASSERT_GE(expected.size(), 2u);
    ASSERT_GE(r.E_levels_eV.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(k));
        EXPECT_CLOSE_ABS(r.E_levels_eV[k], expected[k], 1e-3);
    }
    EXPECT_DOUBLE_EQ(r.barrier_eV, V0);
    EXPECT_DOUBLE_EQ(r.reference_abs_eV, 0.0);
}

TEST(SchrodingerChannel, HardWallBoxGivesSquareLaw) {
    // 0 eV inside, 1 eV on the two end points only: a box of width (N-1) delta whose discrete
    // levels are (2 hbar^2 / (m delta^2)) sin^2(k pi / (2 (N-1))).
    const std::size_t n = 101;
    const double step_nm = 0.1, m = 0.067;
    Well w{linspace(0.0, step_nm * (n - 1), n), DoubleArray(n, 0.0), DoubleArray(n, m)};
    w.V_eV.front() = w.V_eV.back() = 1.0;
    const SchrodingerChannelResult r = _solve_channel(electron_input(w));
    const double expected[] = {0.056119, 0.224422, 0.504741};
    ASSERT_GE(r.E_levels_eV.size(), 3u);
    const double delta = step_nm * 1e-9;
    for (std::size_t k = 0; k < r.E_levels_eV.size(); ++k) {
        const double s = std::sin((k + 1) * std::numbers::pi / (2.0 * (n - 1)));
        EXPECT_CLOSE(r.E_levels_eV[k], 2.0 * hbar * hbar / (m * m0 * delta * delta) * s * s / q,
                     1e-9);
    }
    for (std::size_t k = 0; k < 3; ++k) EXPECT_CLOSE_ABS(r.E_levels_eV[k], expected[k], 1e-6);
    // The continuum limit: the low levels go as n^2 E1 with E1 = hbar^2 pi^2 / (2 m L^2).
    const double L = step_nm * 1e-9 * (n - 1);
    const double e1 = hbar * hbar * std::numbers::pi * std::numbers::pi / (2 * m * m0 * L * L) / q;
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_CLOSE(r.E_levels_eV[k], (k + 1) * (k + 1) * e1, 2e-3 * (k + 1) * (k + 1));
    }
}

TEST(SchrodingerChannel, WavefunctionsAreNormalisedAndVanishAtTheEnds) {
    const Well w = square_well(0.1, 10.0, 8.0, 0.3, 0.067, 0.092);
    ChannelSolveInput in = electron_input(w);
    in.compute_density = true;
    in.Ef_eV = 0.05;
    const SchrodingerChannelResult r = _solve_channel(in);
    ASSERT_GT(r.psi.rows, 1u);
    ASSERT_EQ(r.psi.cols, w.x_nm.size());
    const double delta = 0.1e-9;
    for (std::size_t k = 0; k < r.psi.rows; ++k) {
        double s = 0.0;
        for (double v : r.psi.row(k)) s += v * v * delta;
        EXPECT_CLOSE(s, 1.0, 1e-12);
        EXPECT_EQ(r.psi.row(k).front(), 0.0);
        EXPECT_EQ(r.psi.row(k).back(), 0.0);
    }
    double integral = 0.0;
    for (double v : *r.density_m3_region) integral += v * delta;
    EXPECT_CLOSE(integral, *r.sheet_density_m2, 1e-12);
    double by_level = 0.0;
    for (double v : *r.sheet_density_by_level_m2) by_level += v;
    EXPECT_CLOSE(by_level, *r.sheet_density_m2, 1e-15);
}

// One subband at the Fermi level holds g m kT / (pi hbar^2) ln 2.
TEST(SchrodingerChannel, SubbandAtFermiLevelHoldsLn2OfTheDensityOfStates) {
    const Well w = square_well(0.1, 10.0, 8.0, 0.3, 0.067, 0.067);
    const SchrodingerChannelResult probe = _solve_channel(electron_input(w));
    ChannelSolveInput in = electron_input(w);
    in.compute_density = true;
    in.T_K = 300.0;
    in.Ef_eV = probe.E_levels_abs_eV.at(0);
    const SchrodingerChannelResult r = _solve_channel(in);
    EXPECT_CLOSE(r.sheet_density_by_level_m2->at(0), 5.0152e15, 1e-4);
    EXPECT_CLOSE(r.sheet_density_by_level_m2->at(0),
                 0.067 * m0 * kB * 300.0 / (std::numbers::pi * hbar * hbar) * std::log(2.0), 1e-12);

    // A valley degeneracy of 2 doubles the subband's density.
    const DoubleArray two(w.x_nm.size(), 2.0);
    in.density_multiplier_region = two;
    const SchrodingerChannelResult r2 = _solve_channel(in);
    EXPECT_CLOSE(r2.sheet_density_by_level_m2->at(0), 2.0 * r.sheet_density_by_level_m2->at(0),
                 1e-12);
}

TEST(SchrodingerChannel, HoleLevelsLieBelowTheValenceTop) {
    // A valence-band well for holes: Ev raised by 0.2 eV inside the well, solved on -Ev.
    const Well w = square_well(0.1, 10.0, 8.0, 0.2, 0.5, 0.5);
    DoubleArray ev, minus_ev;
    for (double v : w.V_eV) {
        ev.push_back(-1.0 - v + 0.2);  // -0.8 inside, -1.0 in the barriers
        minus_ev.push_back(-ev.back());
    }
    ChannelSolveInput in = electron_input(w);
    in.key = "heavy_hole";
    in.label = "Heavy hole";
    in.band_kind = "valence";
    in.band_label = "Ev";
    in.reference_label = "relative to max(Ev)";
    in.band_profile_eV_region = ev;
    in.potential_eV_region = minus_ev;
    in.compute_density = false;
    const SchrodingerChannelResult probe = _solve_channel(in);
    ASSERT_GE(probe.E_levels_eV.size(), 2u);
    EXPECT_DOUBLE_EQ(probe.reference_abs_eV, -0.8);
    EXPECT_CLOSE(probe.barrier_eV, 0.2, 1e-12);
    for (std::size_t k = 0; k < probe.E_levels_eV.size(); ++k) {
        EXPECT_GT(probe.E_levels_eV[k], 0.0);
        if (k > 0) {
            EXPECT_GT(probe.E_levels_eV[k], probe.E_levels_eV[k - 1]);
        }
        EXPECT_LT(probe.E_levels_abs_eV[k], -0.8);
        EXPECT_DOUBLE_EQ(probe.E_levels_eV[k], -0.8 - probe.E_levels_abs_eV[k]);
    }
    // eta = (E_abs - Ef) / kT for holes: a level at the Fermi level again holds ln 2.
    in.compute_density = true;
    in.Ef_eV = probe.E_levels_abs_eV[0];
    const SchrodingerChannelResult r = _solve_channel(in);
    EXPECT_CLOSE(r.sheet_density_by_level_m2->at(0),
                 0.5 * m0 * kB * 300.0 / (std::numbers::pi * hbar * hbar) * std::log(2.0), 1e-12);
    // Holes are depleted when the Fermi level lies above their levels.
    in.Ef_eV = probe.E_levels_abs_eV[0] + 0.3;
    EXPECT_LT(_solve_channel(in).sheet_density_m2.value(), 1e13);
}

TEST(SchrodingerChannel, WithoutBoundLevels) {
    const std::size_t n = 21;
    Well w{linspace(0.0, 2.0, n), DoubleArray(n, 0.1), DoubleArray(n, 0.067)};
    const std::string global[] = {"region warning"};
    ChannelSolveInput in = electron_input(w);
    in.compute_density = true;
    in.global_warnings = global;
    const SchrodingerChannelResult r = _solve_channel(in);
    EXPECT_TRUE(r.E_levels_eV.empty());
    EXPECT_TRUE(r.E_levels_abs_eV.empty());
    EXPECT_EQ(r.psi.rows, 0u);
    EXPECT_EQ(r.psi.cols, n);
    EXPECT_EQ(r.sheet_density_m2, 0.0);
    EXPECT_EQ(*r.density_m3_region, DoubleArray(n, 0.0));
    EXPECT_EQ(r.warnings, (StringList{"region warning",
                                      "No bound electron states found in the specified "
                                      "Schrödinger region."}));
}

TEST(SchrodingerChannel, LevelsMustLieClearlyBelowTheLowerEnd) {
    // Three points: one unknown whose eigenvalue is V1 + 2p/m; a lower end less than 1e-9 eV
    // above it leaves it unbound.
    const double step_nm = 1.0, m = 1.0;
    const double p_eV = hbar * hbar / (2 * 1e-18) / (m * m0) / q;
    const double level = 0.0 + 2.0 * p_eV;
    struct Case {
        const char* name;
        double end_eV;
        std::size_t bound;
    };
    const Case cases[] = {{"within the margin", level + 0.5e-9, 0},
                          {"below the level", level - 0.01, 0},
                          {"beyond the margin", level + 2e-9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Well w{{0.0, step_nm, 2 * step_nm}, {c.end_eV, 0.0, c.end_eV + 1.0}, {m, m, m}};
        ChannelSolveInput in = electron_input(w);
        in.n_eigs = 0;  // still one level asked for
        EXPECT_EQ(_solve_channel(in).E_levels_eV.size(), c.bound);
    }
}

TEST(SchrodingerChannel, OnlyTheRequestedNumberOfStates) {
    const std::size_t n = 201;
    Well w{linspace(0.0, 20.0, n), DoubleArray(n, 0.0), DoubleArray(n, 0.067)};
    w.V_eV.front() = w.V_eV.back() = 100.0;
    ChannelSolveInput in = electron_input(w);
    in.n_eigs = 4;
    const SchrodingerChannelResult r = _solve_channel(in);
    EXPECT_EQ(r.E_levels_eV.size(), 4u);
    in.n_eigs = 30;
    const SchrodingerChannelResult all = _solve_channel(in);
    ASSERT_EQ(all.E_levels_eV.size(), 30u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_CLOSE(r.E_levels_eV[k], all.E_levels_eV[k], 1e-12);
}

TEST(SchrodingerChannel, InvalidTemperatureGivesZeroDensitiesAndAWarning) {
    const Well w = square_well(0.1, 10.0, 8.0, 0.3, 0.067, 0.067);
    for (double t : {0.0, -5.0, kNaN, kInf}) {
        SCOPED_TRACE(t);
        ChannelSolveInput in = electron_input(w);
        in.compute_density = true;
        in.T_K = t;
        const SchrodingerChannelResult r = _solve_channel(in);
        ASSERT_FALSE(r.E_levels_eV.empty());
        EXPECT_EQ(r.sheet_density_m2, 0.0);
        EXPECT_EQ(*r.sheet_density_by_level_m2, DoubleArray(r.E_levels_eV.size(), 0.0));
        EXPECT_EQ(r.warnings,
                  StringList{"Invalid temperature for electron sheet-density estimate."});
    }
    // Without densities the temperature is not looked at.
    ChannelSolveInput in = electron_input(w);
    in.T_K = kNaN;
    const SchrodingerChannelResult r = _solve_channel(in);
    EXPECT_FALSE(r.density_m3_region || r.sheet_density_m2 || r.sheet_density_by_level_m2);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(SchrodingerChannel, RefusesUnusableMeshesAndMasses) {
    struct Case {
        const char* name;
        DoubleArray x, mass;
        const char* message;
    };
    const Case cases[] = {
        {"two points",
         {0.0, 1.0},
         {1, 1},
         "Schrodinger region too small (need at least 3 points)."},
        {"no step", {1.0, 1.0, 2.0}, {1, 1, 1}, "Invalid region grid spacing."},
        {"descending", {2.0, 1.0, 0.0}, {1, 1, 1}, "Invalid region grid spacing."},
        {"uneven",
         {0.0, 1.0, 2.0, 2.5},
         {1, 1, 1, 1},
         "Non-uniform Schr region grid spacing detected; resampling not yet implemented."},
        {"zero mass",
         {0.0, 1.0, 2.0},
         {1, 0, 1},
         "Effective mass of the electron channel must be positive and finite in the "
         "Schrödinger region."},
        {"NaN mass",
         {0.0, 1.0, 2.0},
         {1, kNaN, 1},
         "Effective mass of the electron channel must be positive and finite in the "
         "Schrödinger region."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DoubleArray v(c.x.size(), 0.0);
        Well w{c.x, v, c.mass};
        try {
            _solve_channel(electron_input(w));
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Steps equal within 1e-9 nm pass.
    Well w{{0.0, 1.0, 2.0 + 5e-10}, {1.0, 0.0, 1.0}, {1, 1, 1}};
    EXPECT_NO_THROW(_solve_channel(electron_input(w)));
}

TEST(SchrodingerChannel, Log1pexp) {
    struct Case {
        double x, expected;
    };
    const Case cases[] = {{0.0, std::log(2.0)},
                          {60.0, 60.0},
                          {-60.0, std::exp(-60.0)},
                          {50.0, std::log1p(std::exp(50.0))},
                          {-50.0, std::log1p(std::exp(-50.0))},
                          {-30.0, std::exp(-30.0) - 0.5 * std::exp(-60.0)},
                          {1e308, 1e308}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_CLOSE(_log1pexp(c.x), c.expected, 1e-15);
    }
    EXPECT_TRUE(std::isnan(_log1pexp(kNaN)));
}

}  // namespace
}  // namespace laminode
