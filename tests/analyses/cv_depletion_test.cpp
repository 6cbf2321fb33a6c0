/*
 * Checks the depletion-width estimate drawn from a C-V curve, first as the complete report text
 * and then as the numbers behind it. Bias, capacitance and charge arrays go in together with a
 * context of settings, surface permittivity and first-point output; the doping and insulator nodes
 * in that output decide which model and note apply. Widths are given for the two ends of the bias
 * range, and the charge range covers the valid points. The expected texts are put together from
 * the shared notes below, so a change of wording there reaches many cases at once.
 */
#include "analyses/cv_depletion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analyses/cv_first_points.h"
#include "common/arrays.h"
#include "common/physical_constants.h"

namespace laminode::cv_results {
namespace {

const std::string kHeading = "Depletion width estimate (from capacitance)\n\n";
const std::string kOneSidedNote =
    "Note: Depletion width is estimated from the capacitance assuming a simple one-sided "
    "depletion model.\n\n";
const std::string kSymmetricNote =
    "Note: Depletion width is estimated from the capacitance assuming a symmetric pn junction "
    "(both sides deplete); the width shown is the total across the junction, about half of it "
    "on each side.\n\n";
const std::string kTwoSidedNote =
    "Note: Depletion width is estimated from the capacitance assuming a pn junction whose two "
    "sides both deplete; the width shown is the total across the junction, the more lightly "
    "doped side holding the larger part.\n\n";
const std::string kMosNote =
    "Note: MOS/MIS — the semiconductor depletion width, de-embedded from the oxide capacitance "
    "in series (C_ox from the surface insulator). Accumulation points (C ≥ C_ox, or a gate "
    "charge that draws the majority carriers) show no depletion.\n\n";

using testing::mos_output;
using testing::semiconductor_output;

// Takes the bias and the width as finished text, so each case also pins how the numbers are
// rounded and written.
std::string width_line(const char* bias, const char* width) {
    return std::string("Estimated depletion width (@ ") + bias + " V) " + width + "\n";
}

// One sweep with its expected report. An empty out0 stands for a solve without output, which also
// leaves the permittivity unknown.
struct DepletionCase {
    std::string name;
    std::vector<double> V, C, Q;
    std::string contact;
    std::optional<ValueMap> out0;
    std::string text;
};

// With eps_r 12.9 the width is 12.9 * 8.854e-14 / C: 114 nm at 1e-7 F/cm² and 57 nm at 2e-7. The
// uniform and junction rows share these widths because doping changes the note and not the total.
// Sides of equal doping count as symmetric, a ratio of 2.5 as two-sided and a ratio of 10 as
// one-sided.
TEST(DepletionText, WidthsAtBothEndsAndTheChargeRange) {
    const std::vector<double> V = {-1.0, -0.5, 0.0}, Q = {-1.2e-7, -9e-8, -6e-8};
    const std::string charge =
        "Swept terminal free charge density range: -1.200e-07 to -6.000e-08 C/cm²\n";
    // 12.9 eps0 / C is 1.234e-3 cm at this capacitance.
    const double C_wide = 12.9 * eps0_Fpcm / 1.234e-3;
    // The MOS stack with its semiconductor p-type.
    ValueMap p_type_mos = mos_output();
    {
        std::vector<double> NA(16, 0.0);
        // Nodes 0 to 9 are the insulator, so acceptors go on the six semiconductor nodes; 1e23 m⁻³
        // is 1e17 cm⁻³.
        for (std::size_t i = 10; i < 16; ++i) NA[i] = 1e23;
        p_type_mos.set("NA_m3", NA);
        p_type_mos.set("ND_m3", std::vector<double>(16, 0.0));
    }
    // The MOS rows take C_ox = 3.453e-7 F/cm² off in series: at 1e-7 the semiconductor keeps
    // 1.408e-7, or 74 nm at eps_r 11.7, while 4e-7 exceeds C_ox and has no width. On p-type a
    // negative gate charge means accumulation even below C_ox. The first MOS row has contact type
    // schottky_ohmic, so the layer stack selects the model and not the setting. Its output has no
    // doping, and its negative charge at -1 V does not suppress the width.
    const std::vector<DepletionCase> cases = {
        {"one-sided",
         V,
         {1e-7, 1.5e-7, 2e-7},
         Q,
         "schottky_ohmic",
         semiconductor_output(),
         kHeading + width_line("0.00", "≈ 57 nm") + width_line("-1.00", "≈ 114 nm") + "\n" +
             kOneSidedNote + charge},
        {"symmetric junction: the total width",
         V,
         {1e-7, 1.5e-7, 2e-7},
         Q,
         "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 1e17}}),
         kHeading + width_line("0.00", "≈ 57 nm") + width_line("-1.00", "≈ 114 nm") + "\n" +
             kSymmetricNote + charge},
        {"two-sided junction: the total width",
         V,
         {1e-7, 1.5e-7, 2e-7},
         Q,
         "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 4e16}}),
         kHeading + width_line("0.00", "≈ 57 nm") + width_line("-1.00", "≈ 114 nm") + "\n" +
             kTwoSidedNote + charge},
        {"one-sided junction",
         V,
         {1e-7, 1.5e-7, 2e-7},
         Q,
         "ideal_ohmic_ohmic",
         semiconductor_output({{-1e17, 1e16}}),
         kHeading + width_line("0.00", "≈ 57 nm") + width_line("-1.00", "≈ 114 nm") + "\n" +
             kOneSidedNote + charge},
        {"MOS de-embedded, accumulation without width, no eps_r needed",
         V,
         {1e-7, 2e-7, 4e-7},
         Q,
         "schottky_ohmic",
         mos_output(),
         kHeading + width_line("0.00", "— (accumulation, no depletion)") +
             width_line("-1.00", "≈ 74 nm") + "\n" + kMosNote + charge},
        {"MOS in accumulation below the oxide capacitance: no width",
         V,
         {1e-7, 2e-7, 3e-7},
         {-1.2e-7, -1e-8, -5e-9},
         "hf_mos_mis",
         p_type_mos,
         kHeading + width_line("0.00", "— (accumulation, no depletion)") +
             width_line("-1.00", "— (accumulation, no depletion)") + "\n" + kMosNote +
             "Swept terminal free charge density range: -1.200e-07 to -5.000e-09 C/cm²\n"},
        {"MOS depleted by a positive gate charge on p-type",
         V,
         {1e-7, 2e-7, 3e-7},
         {1.2e-7, 9e-8, -6e-8},
         "hf_mos_mis",
         p_type_mos,
         kHeading + width_line("0.00", "— (accumulation, no depletion)") +
             width_line("-1.00", "≈ 74 nm") + "\n" + kMosNote +
             "Swept terminal free charge density range: -6.000e-08 to 1.200e-07 C/cm²\n"},
        {"widths from 1e4 nm in scientific notation",
         V,
         {C_wide, 1e-7, 0.0},
         Q,
         "schottky_ohmic",
         semiconductor_output(),
         kHeading + width_line("0.00", "— (accumulation, no depletion)") +
             width_line("-1.00", "≈ 1.234e+04 nm") + "\n" + kOneSidedNote + charge},
        {"no permittivity keeps the charge range",
         V,
         {1e-7, 1.5e-7, 2e-7},
         Q,
         "schottky_ohmic",
         std::nullopt,
         kHeading + "Relative permittivity not available → cannot estimate depletion width.\n" +
             charge},
        {"one valid point",
         {-1.0, kNaN},
         {1e-7, 1e-7},
         {-1e-7, -1e-7},
         "schottky_ohmic",
         semiconductor_output(),
         kHeading + "Not enough valid points.\n"},
        {"a point without charge counts for nothing",
         {-1.0, -0.5, 0.0},
         {1e-7, 2e-7, 4e-7},
         {-1.2e-7, -9e-8, kNaN},
         "schottky_ohmic",
         semiconductor_output(),
         kHeading + width_line("-0.50", "≈ 57 nm") + width_line("-1.00", "≈ 114 nm") + "\n" +
             kOneSidedNote +
             "Swept terminal free charge density range: -1.200e-07 to -9.000e-08 C/cm²\n"},
        {"the first of equal biases",
         {-0.5, -0.5, 0.0005},
         {1e-7, 2e-7, 4e-7},
         {-1e-7, -2e-7, -3e-7},
         "schottky_ohmic",
         semiconductor_output(),
         kHeading + width_line("5.000e-04", "≈ 29 nm") + width_line("-0.50", "≈ 114 nm") + "\n" +
             kOneSidedNote +
             "Swept terminal free charge density range: -3.000e-07 to -1.000e-07 C/cm²\n"},
    };
    for (const DepletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds a plain pointer into the case, which stays alive in the table for the whole loop.
        // The permittivity comes from the same output, so the two can't disagree.
        const CVTextContext ctx{.sdict = {{"contact_type", c.contact}},
                                .epsr_top = _infer_epsr_top(c.out0 ? &*c.out0 : nullptr),
                                .out0 = c.out0 ? &*c.out0 : nullptr};
        EXPECT_EQ(_build_depletion_text(c.V, c.C, c.Q, ctx), c.text);
    }
}

// The numbers behind the text: the parallel-plate gap W = ε/C at both bias ends, and for a
// MOS stack the gap of the semiconductor once C_ox is taken off in series.
TEST(DepletionEstimate, ParallelPlateWidths) {
    // The biases rise in the input, but the estimate lists the 0 V end first and the -1 V end
    // second, so widths[0] belongs to C[1].
    const std::vector<double> V = {-1.0, 0.0}, C = {1e-7, 2e-7}, Q = {-2e-7, -1e-7};
    const ValueMap semiconductor = semiconductor_output();
    const DepletionEstimate one_sided = _estimate_depletion(
        V, C, Q, {.sdict = {}, .epsr_top = 12.9, .out0 = &semiconductor});
    ASSERT_EQ(one_sided.widths.size(), 2u);
    EXPECT_EQ(one_sided.model, "one_sided");
    EXPECT_EQ(one_sided.widths[0].V, 0.0);
    // The factor 1e7 converts cm to nm: 12.9 * 8.854e-14 / 2e-7 is 5.71e-6 cm, or 57.1 nm.
    EXPECT_NEAR(one_sided.widths[0].W_nm, 12.9 * eps0_Fpcm / 2e-7 * 1e7, 1e-9);
    EXPECT_EQ(one_sided.widths[1].V, -1.0);
    EXPECT_NEAR(one_sided.widths[1].W_nm, 12.9 * eps0_Fpcm / 1e-7 * 1e7, 1e-9);
    EXPECT_EQ(one_sided.Q_min_Cpcm2, -2e-7);
    EXPECT_EQ(one_sided.Q_max_Cpcm2, -1e-7);

    const ValueMap mos = mos_output();
    const double C_ox = 3.9 * eps0_Fpcm / 10e-7;
    // Built backwards from the answer: the first point is C_ox in series with a semiconductor of
    // 1e-7 F/cm², so taking C_ox off has to return exactly that. The second, at twice C_ox, can't
    // be such a series pair.
    const std::vector<double> C_mos = {1.0 / (1.0 / C_ox + 1.0 / 1e-7), 2.0 * C_ox};
    // The context carries the insulator's 3.9 as surface permittivity. The expected width uses
    // 11.7, so the MOS model has to read the semiconductor's value from the output.
    const DepletionEstimate de_embedded =
        _estimate_depletion(V, C_mos, Q, {.sdict = {}, .epsr_top = 3.9, .out0 = &mos});
    EXPECT_EQ(de_embedded.model, "mos");
    EXPECT_TRUE(std::isnan(de_embedded.widths[0].W_nm));  // C above C_ox: accumulation
    EXPECT_NEAR(de_embedded.widths[1].W_nm, 11.7 * eps0_Fpcm / 1e-7 * 1e7, 1e-6);

    // An empty context has no permittivity and no output, which leaves the width list empty and
    // raises no error.
    EXPECT_TRUE(_estimate_depletion(V, C, Q, {}).widths.empty());
    // A length of 1 over the same arrays leaves a single valid point, and a range of biases needs
    // at least two.
    EXPECT_FALSE(_estimate_depletion({V.data(), 1}, {C.data(), 1}, {Q.data(), 1}, {})
                     .enough_points);
}

}  // namespace
}  // namespace laminode::cv_results
