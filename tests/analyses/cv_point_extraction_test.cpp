// One C-V point from one solver output, by the rule of each contact model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/cv_runner_fixtures.h"
#include "analyses/cv_wrapper.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

using testing::error_message;
using testing::mesh_output;

// The contact type selects the charge rule: an empty or unknown type integrates the whole stack,
// the ohmic-ohmic types stop at a junction node, and hf_mos_mis uses the field in the oxide.
CVSettings contact(std::string type) {
    CVSettings s;
    s.contact_type = std::move(type);
    return s;
}

TEST(CVExtractPoint, WholeStackChargeSheetDensitiesAndPeakField) {
    // Electrons and donors are both 1e23 per m³ and cancel, which leaves the 1e21 holes, 1e15 per
    // cm³.
    ValueMap out = mesh_output(101, 1e23, 1e21, 1e23, 0.0);
    std::vector<double> field(101, 1e3);
    // The larger peak is negative, so a maximum taken without the magnitude would report 2e5
    // instead of 5e5.
    field[3] = -5e5;
    field[7] = 2e5;
    out.set("Efield_Vpcm", field);
    const CVPoint p = CVRunner(nullptr)._extract_point(out, -0.5, contact(""));
    EXPECT_EQ(p.V, -0.5);
    // Only the holes are left uncompensated: rho = q p over 100 nm.
    EXPECT_CLOSE(p.Qtop_Cpcm2, -q * 1e15 * 100e-7, 1e-12);
    // The sheet densities weight each of the 101 nodes with 1 nm: 1e17 x 101 x 1e-7 = 1.01e12. The
    // charge above spans 100 intervals, hence its 100e-7.
    EXPECT_CLOSE(*p.Ns_total_cmpcm2, 1.01e12, 1e-12);
    EXPECT_CLOSE(*p.Np_total_cmpcm2, 1.01e10, 1e-12);
    EXPECT_EQ(*p.Emax_Vpcm, 5e5);
    EXPECT_TRUE(p.converged);
    EXPECT_EQ(p.flag, "");

    // A flag from the solver is carried over unchanged and marks the point as not converged, while
    // the charge is still computed.
    out.set("flag", "[SOLVER] odd");
    const CVPoint flagged = CVRunner(nullptr)._extract_point(out, -0.5, contact("unknown"));
    EXPECT_EQ(flagged.flag, "[SOLVER] odd");
    EXPECT_FALSE(flagged.converged);
    EXPECT_EQ(flagged.Qtop_Cpcm2, p.Qtop_Cpcm2) << "an unknown type takes the whole stack";
}

TEST(CVExtractPoint, ChargeHoldsTheIonisedDopantsWhereTheOutputHasThem) {
    // A neutral bulk with nine tenths of its donors ionised; holes rising with depth give a
    // charge to measure against.
    ValueMap out = mesh_output(101, 9e22, 0.0, 1e23, 0.0);
    std::vector<double> p(101), rho_ionised(101), rho_doping(101), x_cm(101);
    // Densities go in per m³ and depth in nm, whereas the expected integrals use cm, hence the
    // factors 1e-6 and 1e-7. The doping version has 1e16 more at each node, (1e23 - 9e22) x 1e-6,
    // the gap between donors and electrons.
    for (std::size_t i = 0; i < 101; ++i) {
        p[i] = 1e20 * static_cast<double>(i);
        rho_ionised[i] = q * p[i] * 1e-6;
        rho_doping[i] = q * (p[i] * 1e-6 + 1e16);
        x_cm[i] = static_cast<double>(i) * 1e-7;
    }
    out.set("p_m3", p);
    const double Q_ionised = -trapz(rho_ionised, x_cm), Q_doping = -trapz(rho_doping, x_cm);
    const auto Q_of = [](const ValueMap& o) {
        return CVRunner(nullptr)._extract_point(o, 0.0, contact("")).Qtop_Cpcm2;
    };
    const double Q_plain = Q_of(out);
    EXPECT_CLOSE(Q_plain, Q_doping, 1e-12) << "without them the doping counts";

    // Ionised densities replace the doping when both arrays are present. With the donors alone the
    // result must equal Q_plain, which a partial replacement would miss, as 9e22 differs from
    // 1e23.
    const struct {
        const char* name;
        std::optional<DoubleArray> ND_ionized, NA_ionized;
        double Q_Cpcm2;
        bool exact;
    } cases[] = {
        {"both", DoubleArray(101, 9e22), DoubleArray(101, 0.0), Q_ionised, false},
        {"one of them alone", DoubleArray(101, 9e22), std::nullopt, Q_plain, true},
        {"equal to the doping", DoubleArray(101, 1e23), DoubleArray(101, 0.0), Q_plain, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap with = out;
        if (c.ND_ionized) with.set("ND_ionized_m3", *c.ND_ionized);
        if (c.NA_ionized) with.set("NA_ionized_m3", *c.NA_ionized);
        // The exact cases must follow the same arithmetic as the plain output, so they are
        // compared without tolerance; the integral built by hand needs one.
        if (c.exact) {
            EXPECT_EQ(Q_of(with), c.Q_Cpcm2);
        } else {
            EXPECT_CLOSE(Q_of(with), c.Q_Cpcm2, 1e-12);
        }
    }

    // The junction of an ohmic-ohmic stack is found by the doping: donors frozen out near the
    // top are no intrinsic spacer.
    std::vector<double> nd(30, 1e23), na(30, 0.0), nd_ion(30), p_pn(30), rho_pn(30), x_pn(30);
    for (std::size_t i = 20; i < 30; ++i) std::swap(nd[i], na[i]);
    nd_ion = nd;
    // 1e19 per m³ is 1e13 per cm³. Were the junction sought in these values, the integral would
    // stop at node 3 and cover 4 nodes instead of 21.
    for (std::size_t i = 3; i < 6; ++i) nd_ion[i] = 1e19;
    for (std::size_t i = 0; i < 30; ++i) {
        p_pn[i] = 1e22 * static_cast<double>(i);
        // The sum has no electron term, so it holds as long as mesh_output(30) supplies no
        // electrons by default.
        rho_pn[i] = q * (p_pn[i] + nd_ion[i] - na[i]) * 1e-6;
        x_pn[i] = static_cast<double>(i) * 1e-7;
    }
    ValueMap pn = mesh_output(30);
    pn.set("ND_m3", nd);
    pn.set("NA_m3", na);
    pn.set("p_m3", p_pn);
    pn.set("ND_ionized_m3", nd_ion);
    pn.set("NA_ionized_m3", na);
    EXPECT_CLOSE(CVRunner(nullptr)._extract_point(pn, 0.0, contact("ideal_ohmic_ohmic")).Qtop_Cpcm2,
                 -trapz(std::span(rho_pn).first(21), std::span(x_pn).first(21)), 1e-12);
}

TEST(CVExtractPoint, ReportsTheFirstMissingInput) {
    struct MissingCase {
        std::string name;
        std::vector<std::string> erase;
        std::vector<std::pair<std::string, Value>> set;
        std::string message;
    };
    // The checks run in this order: densities, then field and permittivity, then doping. The first
    // case lacks a key from each group and must report the densities.
    const std::string np = "CV extraction requires n_m3 and p_m3 in solver output.";
    const std::string field = "CV extraction requires Efield_Vpcm and eps_r in solver output.";
    const std::string doping = "CV extraction requires ND_m3 and NA_m3 in solver output.";
    // A key that is present with an empty Value counts as missing, and N_M3 is not taken in its
    // place; the alternative spellings are read when the usual key is absent.
    const std::vector<MissingCase> cases = {
        {"densities before everything", {"p_m3", "Efield_Vpcm", "ND_m3"}, {}, np},
        {"a none density is not replaced", {}, {{"n_m3", Value()}, {"N_M3", DoubleArray(5)}}, np},
        {"field before doping", {"Efield_Vpcm", "NA_m3"}, {}, field},
        {"permittivity", {"eps_r"}, {}, field},
        {"doping", {"ND_m3"}, {}, doping},
        {"alternative doping key is read", {"ND_m3"}, {{"Nd_m3", DoubleArray(5, 1e23)}}, ""},
        {"alternative density keys are read",
         {"n_m3", "p_m3"},
         {{"N_M3", DoubleArray(5)}, {"P_M3", DoubleArray(5)}},
         ""},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out = mesh_output(5);
        for (const auto& key : c.erase) out.erase(key);
        for (const auto& [key, value] : c.set) out.set(key, value);
        EXPECT_EQ(error_message<ValueError>(
                      [&] { CVRunner(nullptr)._extract_point(out, 0.0, contact("")); }),
                  c.message.empty() ? "(no error)" : c.message);
    }
    // Keys without a message of their own fail as lookups naming the key.
    const std::vector<std::pair<std::string, std::string>> lookups = {
        {"x_nm", ""}, {"is_insulator", "hf_mos_mis"}, {"phi_V", "hf_mos_mis"}};
    for (const auto& [key, type] : lookups) {
        SCOPED_TRACE(key);
        ValueMap out = mesh_output(5);
        // Two insulating nodes on top meet the oxide requirement of hf_mos_mis, so the erased key
        // is what fails. The erase has to follow this set, or is_insulator would be back in the
        // map.
        out.set("is_insulator", DoubleArray{1, 1, 0, 0, 0});
        out.erase(key);
        try {
            CVRunner(nullptr)._extract_point(out, 0.0, contact(type));
            ADD_FAILURE() << "no error";
        } catch (const KeyError& e) {
            EXPECT_EQ(e.what(), "'" + key + "'");
        }
    }
}

TEST(CVExtractPoint, MosChargeFromTheFieldInTheLastOxideInterval) {
    struct MosCase {
        std::string name;
        std::vector<double> insulating;
        std::vector<double> eps_r;
        std::size_t iox1;  // 0: an error is expected
        std::string message;
    };
    // iox1 is the last node of the insulating run that starts at the top. In the high-k case that
    // is node 2: the field is (0.9 - 0.7) / 1e-7 = 2e6 V/cm, eps is (9 + 25) / 2 = 17, and the
    // charge is about 3.01e-6 C/cm². The insulator at node 4 lies past a semiconductor node and
    // does not move it.
    const std::vector<MosCase> cases = {
        {"two oxide nodes", {1, 1, 0, 0, 0}, {3.9, 3.9, 12.9, 12.9, 12.9}, 1, ""},
        {"high-k oxide, later insulator ignored", {1, 1, 1, 0, 1}, {25, 9, 25, 12.9, 3.9}, 2, ""},
        {"one oxide node",
         {1, 0, 0, 0, 0},
         {3.9, 12.9, 12.9, 12.9, 12.9},
         0,
         "HF MOS / MIS requires at least two grid nodes in the top oxide layer."},
        {"semiconductor on top",
         {0, 1, 1, 0, 0},
         {3.9, 3.9, 3.9, 12.9, 12.9},
         0,
         "HF MOS / MIS requires the top physical layer to be oxide (eps_r < 5)."},
    };
    for (const MosCase& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out = mesh_output(5);
        out.set("is_insulator", c.insulating);
        out.set("eps_r", c.eps_r);
        out.set("phi_V", DoubleArray{1.0, 0.9, 0.7, 0.6, 0.6});
        // Error cases must leave here: their iox1 of 0 would make the unsigned iox1 - 1 wrap
        // around and index far outside phi.
        if (!c.message.empty()) {
            EXPECT_EQ(error_message<ValueError>([&] {
                          CVRunner(nullptr)._extract_point(out, 0.0, contact("hf_mos_mis"));
                      }),
                      c.message);
            continue;
        }
        const std::vector<double>& phi = out.get_array("phi_V");
        const double E_Vpcm = (phi[c.iox1 - 1] - phi[c.iox1]) / 1e-7;
        const double eps = (c.eps_r[c.iox1 - 1] + c.eps_r[c.iox1]) / 2.0;
        EXPECT_CLOSE(CVRunner(nullptr)._extract_point(out, 0.0, contact("hf_mos_mis")).Qtop_Cpcm2,
                     8.8541878128e-14 * eps * E_Vpcm, 1e-12);
    }
}

TEST(CVExtractPoint, OhmicChargeUpToTheJunctionNode) {
    struct JunctionCase {
        std::string name;
        std::vector<std::size_t> insulating;
        std::vector<double> net_cm3;  // per node; empty: 1e17 everywhere
        std::size_t ij;
    };
    std::vector<double> intrinsic(30, 1e17), pn(30, 1e17), intrinsic_top(30, 1e17);
    for (std::size_t i = 10; i <= 12; ++i) intrinsic[i] = 5e13;
    for (std::size_t i = 20; i < 30; ++i) pn[i] = -1e17;
    intrinsic_top[0] = 0.0;
    // ij is the last node of the integral. Insulating nodes give the middle of the outermost two,
    // rounded down: 3 and 7 give 5, and 2 and 9 give 5.5, so 5 again. An intrinsic spacer gives
    // its first node, a sign change the first node beyond it. Node 0 is raised to 1, because an
    // integral needs two nodes.
    const std::vector<JunctionCase> cases = {
        {"middle of an insulator", {3, 4, 5, 6, 7}, {}, 5},
        {"outermost insulating nodes", {2, 9}, {}, 5},
        {"start of an intrinsic spacer", {}, intrinsic, 10},
        {"past the sign change", {}, pn, 20},
        {"an intrinsic first node is clamped", {}, intrinsic_top, 1},
    };
    for (const JunctionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> net =
            c.net_cm3.empty() ? std::vector<double>(30, 1e17) : c.net_cm3;
        ValueMap out = mesh_output(30);
        // Holes rising with depth make the charge depend on where the integral stops.
        std::vector<double> nd(30), na(30), p(30), ins(30, 0.0), rho(30), x_cm(30);
        // The sign of net picks the array, as ND_m3 and NA_m3 both hold magnitudes; the zero of
        // intrinsic_top goes to the donors.
        for (std::size_t i = 0; i < 30; ++i) {
            (net[i] >= 0 ? nd[i] : na[i]) = std::fabs(net[i]) * 1e6;
            p[i] = 1e16 * double(i) * 1e6;
            rho[i] = q * (1e16 * double(i) + net[i]);
            x_cm[i] = double(i) * 1e-7;
        }
        for (std::size_t i : c.insulating) ins[i] = 1.0;
        out.set("ND_m3", nd);
        out.set("NA_m3", na);
        out.set("p_m3", p);
        out.set("is_insulator", ins);
        // The leading blank and the capitals must not affect which contact rule is chosen.
        const CVPoint point =
            CVRunner(nullptr)._extract_point(out, 0.0, contact(" IDEAL_ohmic_ohmic"));
        // ij is an index and the spans take a count, so node ij itself is included: 21 nodes for
        // the pn case.
        const std::size_t m = c.ij + 1;
        EXPECT_CLOSE(point.Qtop_Cpcm2, -trapz(std::span(rho).first(m), std::span(x_cm).first(m)),
                     1e-12);
    }

    // One intrinsic node: the clamp asks for two nodes, the mesh has one, the integral is 0.
    ValueMap single = mesh_output(1, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(CVRunner(nullptr)._extract_point(single, 0.0, contact("ohmic_ohmic")).Qtop_Cpcm2,
              0.0);

    // Uniform doping without an insulator, a sign change or an intrinsic region offers no node to
    // stop at. This contact type then throws, unlike an unknown type, which integrates the whole
    // stack.
    ValueMap uniform = mesh_output(30);
    EXPECT_EQ(error_message<ValueError>(
                  [&] { CVRunner(nullptr)._extract_point(uniform, 0.0, contact("ohmic_ohmic")); }),
              "Ideal ohmic-ohmic CV extraction could not locate a pn junction, insulating "
              "barrier, or intrinsic spacer.");
}

}  // namespace
}  // namespace laminode
