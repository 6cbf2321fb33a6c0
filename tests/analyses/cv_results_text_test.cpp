/*
 * Checks the texts that report a C-V sweep: summary, raw table, analysis and depletion. The
 * summary and raw builders are first called directly with small results whose numbers can be
 * followed by hand. Then build_cv_results_texts makes all four, which shows that it takes the
 * permittivity from a solver output and the temperature from the simulation input. Summary and raw
 * table are compared character by character, so a change of wording, unit or digits has to be
 * repeated here.
 */
#include "analyses/cv_results_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/arrays.h"

namespace laminode::cv_results {
namespace {

// Bias rises along the vectors, as in an assembled result, so the last entry is the top bias.
CVResult three_points() {
    CVResult r;
    r.V = {-1.0, -0.5, 0.0};
    r.C_Fpcm2 = {2.0e-8, 3.0e-8, 4.5e-8};
    r.Qtop_Cpcm2 = {-1.2e-7, -9.0e-8, -6.0e-8};
    r.attempted_points = r.total_points = 3;
    return r;
}

ValueMap requested(double start, double stop, double step, const char* contact) {
    return {{"v_start", start}, {"v_stop", stop}, {"v_step", step}, {"contact_type", contact}};
}

TEST(SummaryText, ReportsTheSweepAndItsEnds) {
    // The request runs from 0 down to -1 V while the points are stored upwards, and the bias line
    // must show the request. Capacitances are scaled to nF, 4.5e-8 F becoming 45.000, and the top
    // bias comes first.
    const CVTextContext ctx{.sdict = requested(0.0, -1.0, -0.5, "schottky_ohmic"),
                            .epsr_top = 12.9};
    EXPECT_EQ(_build_summary_text(three_points(), ctx),
              "C–V sweep summary\n"
              "\n"
              "Number of points: 3\n"
              "Bias start / stop / step (V): 0.000  -1.000  -0.500\n"
              "Contact configuration: Schottky / Ohmic\n"
              "Minority carriers: frozen for C-V\n"
              "Relative permittivity: 12.900\n"
              "\n"
              "Capacitance (@ 0.00 V): 45.000 nF/cm²\n"
              "Capacitance (@ -1.00 V): 20.000 nF/cm²\n"
              "\n"
              "Free charge density (@ 0.00 V): -6.000e-08 C/cm²\n"
              "Free charge density (@ -1.00 V): -1.200e-07 C/cm²\n");
}

// The summary's lines from `first` up to the end or to the line before `stop`.
std::string lines_between(const std::string& text, const std::string& first,
                          const std::string& stop = "") {
    const std::size_t a = text.find(first);
    // Returns a text that no case expects, so a missing line shows up as a readable mismatch
    // instead of an exception from substr.
    if (a == std::string::npos) return "(no '" + first + "')";
    const std::size_t b = stop.empty() ? std::string::npos : text.find(stop, a);
    // The stop text itself is left out, and a stop that is not found means the rest of the
    // summary.
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

struct SummaryCase {
    std::string name;
    CVResult cv;
    ValueMap sdict;
    std::string first, stop;  // the part of the text compared
    std::string part;
};

TEST(SummaryText, FillsGapsFromThePointsAndLeavesOutWhatIsMissing) {
    CVResult stopped = three_points();
    stopped.aborted = true;
    // 40 attempts against three stored points show that the status line uses the counters and the
    // first line the vector.
    stopped.attempted_points = 40;
    stopped.total_points = 51;
    stopped.abort_reason = "  Stopped by user. ";
    // Copied after the counters are set, so the two cases differ in the reason alone.
    CVResult stopped_blank = stopped;
    stopped_blank.abort_reason = " \t";
    CVResult empty;
    CVResult stopped_empty;
    stopped_empty.aborted = true;
    stopped_empty.total_points = 51;
    CVResult no_capacitance = three_points();
    no_capacitance.C_Fpcm2.assign(3, kNaN);
    CVResult one_point;
    one_point.V = {-0.25};
    one_point.C_Fpcm2 = {1e-7};
    one_point.Qtop_Cpcm2 = {1e-8};
    CVResult same_top_bias = three_points();
    // Indices 1 and 2 share the top bias; the first of them, with 3.0e-8, is the one to report.
    same_top_bias.V = {-1.0, 0.0, 0.0};
    CVResult nan_top = three_points();
    // The capacitance here stays valid, yet the point drops out of both blocks and -0.50 V takes
    // its place as the top bias.
    nan_top.Qtop_Cpcm2[2] = kNaN;

    const ValueMap full = requested(0.0, -1.0, -0.5, "schottky_ohmic");
    // Missing settings are filled from the points: start and stop from the first and last bias,
    // the step from the spacing, -0.5 + 1.0 = 0.5, or 0 for a single point. A start given as text
    // is printed as it stands, and blanks and capitals in the contact type do not matter.
    const std::vector<SummaryCase> cases = {
        {"stopped early with its reason", stopped, full, "Number", "Bias",
         "Number of points: 3\nStatus: stopped early (40 of 51 requested points)\n"
         "Stop reason: Stopped by user.\n"},
        {"blank reason: no reason line", stopped_blank, full, "Number", "Bias",
         "Number of points: 3\nStatus: stopped early (40 of 51 requested points)\n"},
        {"no points", empty, full, "C–V", "", "C–V sweep summary\n\nNumber of points: 0\n"},
        {"no points, stopped", stopped_empty, full, "Number", "",
         "Number of points: 0\nStatus: stopped early (0 of 51 requested points)\n"},
        {"all capacitances not a number", no_capacitance, full, "Minority", "",
         "Minority carriers: frozen for C-V\n"},
        {"one point and no step",
         one_point,
         {{"v_start", 0.0}, {"v_stop", -1.0}},
         "Bias",
         "Contact",
         "Bias start / stop / step (V): 0.000  -1.000  0.000\n"},
        {"no start and stop: the ends of the points",
         three_points(),
         {{"v_step", -0.5}},
         "Bias",
         "Contact",
         "Bias start / stop / step (V): -1.000  0.000  -0.500\n"},
        {"no settings",
         three_points(),
         {},
         "Bias",
         "Minority",
         "Bias start / stop / step (V): -1.000  0.000  0.500\nContact configuration: unknown\n"},
        {"a text setting stays text",
         three_points(),
         {{"v_start", "soon"}, {"contact_type", " HF_MOS_MIS "}},
         "Bias",
         "Minority",
         "Bias start / stop / step (V): soon  0.000  0.500\n"
         "Contact configuration: MOS / MIS (high frequency)\n"},
        {"a MOS sweep names its curve kind",
         three_points(),
         {{"contact_type", "hf_mos_mis"}, {"mos_curve_kind", "quasi_static"}},
         "Contact",
         "\n\n",
         "Contact configuration: MOS / MIS (quasi-static)\n"
         "Minority carriers: in equilibrium at each bias, following the sweep (the inversion "
         "charge adds to the capacitance)"},
        {"the first of two points at the top bias", same_top_bias, full, "Capacitance (@ 0.00",
         "\n\n", "Capacitance (@ 0.00 V): 30.000 nF/cm²\nCapacitance (@ -1.00 V): 20.000 nF/cm²"},
        {"a point without charge is left out", nan_top, full, "Capacitance", "",
         "Capacitance (@ -0.50 V): 30.000 nF/cm²\nCapacitance (@ -1.00 V): 20.000 nF/cm²\n\n"
         "Free charge density (@ -0.50 V): -9.000e-08 C/cm²\n"
         "Free charge density (@ -1.00 V): -1.200e-07 C/cm²\n"},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No permittivity is passed, so its line is absent; this is why the case without
        // capacitances ends right after the line on minority carriers.
        const std::string text = _build_summary_text(c.cv, {.sdict = c.sdict});
        EXPECT_EQ(lines_between(text, c.first, c.stop), c.part) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(RawText, ListsEveryPointWithTwelveDigits) {
    // A zero capacitance gives nan, not infinity, in the last column, and a row of NaN is still
    // printed, so that rows and points match one to one.
    const std::vector<double> V = {-1.0, -0.5, 0.0, 0.5, 1.0},
                              C = {2.0e-8, 3.0e-8, 4.5e-8, 0.0, kNaN},
                              Q = {-1.2e-7, -9.0e-8, -6.0e-8, 0.0, kNaN};
    EXPECT_EQ(_build_raw_text(V, C, Q),
              "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 (cm^4/F^2)\n"
              "-1\t2e-08\t-1.2e-07\t2.5e+15\n"
              "-0.5\t3e-08\t-9e-08\t1.11111111111e+15\n"
              "0\t4.5e-08\t-6e-08\t4.93827160494e+14\n"
              "0.5\t0\t0\tnan\n"
              "1\tnan\tnan\tnan\n");
    // The header stays even without points.
    EXPECT_EQ(_build_raw_text({}, {}, {}),
              "V (V)\tCapacitance (F/cm^2)\tFree charge (C/cm^2)\t1/C^2 (cm^4/F^2)\n");
}

TEST(CVResultsTexts, ReadThePermittivityAndTemperatureOfTheirInputs) {
    // A one-sided line of 1/C² crossing zero at 0.8 V.
    CVResult r;
    // The root needs v below 0.8 V. The sweep ends at 0 V, where 1/C² is still 1.0929e14 x 0.8 =
    // 8.74e13.
    for (int i = 0; i <= 20; ++i) {
        const double v = -2.0 + 0.1 * i;
        r.V.push_back(v);
        r.C_Fpcm2.push_back(1.0 / std::sqrt(-1.0929e14 * (v - 0.8)));
        r.Qtop_Cpcm2.push_back(-1e-7 + 1e-9 * i);
    }
    const ValueMap out0{{"eps_r", std::vector<double>(10, 12.9)}};
    const ValueMap sdict = requested(-2.0, 0.0, 0.1, "schottky_ohmic");
    // At 77 K, kT/q is 0.0066 V and lifts the intercept of 0.800 V to 0.807 V. At 300 K it would
    // be 0.826 V, so the analysis text reveals which temperature was used.
    const SimulationInput cold({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
                               BoundaryConditions(BoundaryType::SCHOTTKY),
                               SimulationOptions{.temperature_K = 77.0});

    const CVResultsTexts with = build_cv_results_texts(r, sdict, &out0, &cold);
    EXPECT_NE(with.summary.find("Relative permittivity: 12.900\n"), std::string::npos);
    EXPECT_NE(with.analysis.find("Built-in potential: 0.807 V  (intercept 0.800 V + 1·kT/q)"),
              std::string::npos)
        << with.analysis;
    EXPECT_NE(with.depletion.find("≈ "), std::string::npos);
    EXPECT_EQ(with.raw, _build_raw_text(r.V, r.C_Fpcm2, r.Qtop_Cpcm2));

    // Both pointers may be null. The summary then omits its permittivity line, while the analysis
    // and depletion texts say that the value is not available.
    const CVResultsTexts without = build_cv_results_texts(r, sdict, nullptr, nullptr);
    EXPECT_EQ(without.summary.find("Relative permittivity"), std::string::npos);
    EXPECT_NE(without.analysis.find("Relative permittivity not available"), std::string::npos);
    EXPECT_NE(without.depletion.find("Relative permittivity not available"), std::string::npos);
}

}  // namespace
}  // namespace laminode::cv_results
