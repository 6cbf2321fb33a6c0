/*
 * Checks the rules that turn bound-state results into what a reader sees: the summary lines, the
 * state table, panel titles, axis limits, drawn envelopes and the report text, together with the
 * decision whether the region's edge, not the structure, confines a level. Most tests fill a
 * Region by hand and pass its channels() and output() to a rule, comparing with texts or numbers
 * written out in full. The summary text joins the lines that the states, density, feedback and
 * warning rules give, so a change to one of those shows up in several tests. Two tests use real
 * solver outputs; the shared ones are solved once per process and must not be modified.
 */
#include "analyses/schrodinger_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyses/schrodinger_outputs.h"
#include "common/arrays.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// The given levels serve as both confinement and absolute energies; a test that tells them apart
// overwrites E_levels_abs_eV afterwards.
SchrodingerChannelResult channel(std::string key, std::string label, DoubleArray rel,
                                 std::optional<double> total_m2 = std::nullopt,
                                 std::optional<DoubleArray> by_level_m2 = std::nullopt) {
    SchrodingerChannelResult c;
    c.key = key;
    c.label = std::move(label);
    // This copy has to come before the next line moves rel away; in the other order it would read
    // a moved-from array.
    c.E_levels_abs_eV = rel;
    c.E_levels_eV = std::move(rel);
    c.sheet_density_m2 = total_m2;
    c.sheet_density_by_level_m2 = std::move(by_level_m2);
    return c;
}

// Holds the result through a shared pointer, so a copied Region and an output made from it refer
// to the same result and later additions show in both. The views from channels() are plain
// pointers, so the Region must outlive them.
struct Region {
    std::shared_ptr<SchrodingerRegionResult> result = std::make_shared<SchrodingerRegionResult>();
    // Stores a copy under the channel's own key, so changes made to the argument afterwards have
    // no effect. The returned reference allows calls to be chained.
    Region& add(const SchrodingerChannelResult& c) {
        result->channels.emplace_back(c.key, c);
        return *this;
    }
    SchChannels channels() const { return _iter_schrodinger_channels(result.get()); }
    ValueMap output() const {
        ValueMap out;
        out.set("schrodinger", std::shared_ptr<const ValueRecord>(result));
        return out;
    }
};

// Splits at each newline and keeps empty pieces. Even an empty text gives one line, so front() and
// back() can be used on the outcome without a check.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // On the last line `end` is npos; the huge length that results is cut by substr() to what
        // remains.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

TEST(SchrodingerRules, TableHeading) {
    const SchStatesHeading normal = _sch_states_heading(false);
    EXPECT_EQ(normal.label, "States and sheet density");
    EXPECT_EQ(normal.headers,
              (std::array<std::string, 5>{"Channel", "Level", "Confinement\nenergy (eV)",
                                          "Absolute\nenergy (eV)", "Sheet density\n(cm⁻²)"}));
    const SchStatesHeading omitted = _sch_states_heading(true);
    EXPECT_EQ(omitted.label, "States (occupation omitted)");
    EXPECT_EQ(omitted.headers[4], "Occupation");
}

TEST(SchrodingerRules, StatesLine) {
    // No channel at all reads "none" without a label, unlike a listed channel that has no levels.
    EXPECT_EQ(_sch_states_line({}), "none");
    Region r;
    // Heavy holes are added first to show that the line follows the display order, not the
    // insertion order.
    r.add(channel("heavy_hole", "Heavy hole", {}))
        .add(channel("electron", "Electron", {0.01, 0.02, 0.03}))
        .add(channel("light_hole", "Light hole", {0.02}));
    EXPECT_EQ(_sch_states_line(r.channels()), "Electron 3 · Heavy hole none · Light hole 1");
    // The region result standing for its electrons has none.
    EXPECT_EQ(_sch_states_line(Region().channels()), "Electron none");
}

TEST(SchrodingerRules, SheetDensityLine) {
    struct Case {
        const char* name;
        std::vector<SchrodingerChannelResult> channels;
        bool omitted;
        const char* line;
    };
    // Totals are per m² and shown per cm². A channel is negligible below a thousandth of the
    // largest magnitude: with 1e16 the bound is 1e13, so 9.9e12 is dropped to the bracket and
    // exactly 1e13 stays. Zero differs from missing: an empty per-level array sums to zero and its
    // channel is named negligible, whereas a channel with no density, a NaN total or no levels is
    // not mentioned. Per-level values serve when there is no total: 1e15 and 2e15 give 3.00e+11.
    const Case cases[] = {
        {"omitted",
         {channel("electron", "Electron", {0.1}, 1e16)},
         true,
         "not calculated in contact-bias mode"},
        {"one channel",
         {channel("electron", "Electron", {0.1}, 1.25e16)},
         false,
         "Electron 1.25e+12 cm⁻²"},
        {"a negative total counts by its magnitude",
         {channel("electron", "Electron", {0.1}, -2e16)},
         false,
         "Electron 2.00e+12 cm⁻²"},
        {"below a thousandth of the largest",
         {channel("electron", "Electron", {0.1}, 1e16),
          channel("heavy_hole", "Heavy hole", {0.02}, 9.9e12),
          channel("light_hole", "Light hole", {0.03}, 1e13)},
         false,
         "Electron 1.00e+12 cm⁻²; Light hole 1.00e+09 cm⁻²  (Heavy hole negligible)"},
        {"all zero",
         {channel("electron", "Electron", {0.1}, 0.0),
          channel("heavy_hole", "Heavy hole", {0.02}, 0.0)},
         false,
         "n/a  (Electron, Heavy hole negligible)"},
        {"per-level values summed without NaN",
         {channel("electron", "Electron", {0.1, 0.2, 0.3}, std::nullopt,
                  DoubleArray{1e15, kNaN, 2e15})},
         false,
         "Electron 3.00e+11 cm⁻²"},
        {"no per-level values sum to zero",
         {channel("electron", "Electron", {0.1}, std::nullopt, DoubleArray{}),
          channel("heavy_hole", "Heavy hole", {0.02}, 4e14)},
         false,
         "Heavy hole 4.00e+10 cm⁻²  (Electron negligible)"},
        {"no density in either form", {channel("electron", "Electron", {0.1})}, false, "n/a"},
        {"a density that is no number is left out",
         {channel("electron", "Electron", {0.1}, kNaN),
          channel("heavy_hole", "Heavy hole", {0.02}, 4e14)},
         false,
         "Heavy hole 4.00e+10 cm⁻²"},
        {"a channel without states is left out",
         {channel("electron", "Electron", {}, 1e16),
          channel("heavy_hole", "Heavy hole", {0.02}, 4e14)},
         false,
         "Heavy hole 4.00e+10 cm⁻²"},
        {"no channel", {}, false, "n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region r;
        for (const auto& ch : c.channels) r.add(ch);
        EXPECT_EQ(_sch_sheet_line(r.channels(), c.omitted), c.line);
    }
}

TEST(SchrodingerRules, FeedbackLine) {
    struct Case {
        const char* name;
        std::optional<Value> feedback;
        const char* line;
    };
    // The "enabled" entry decides first: when it is false, a "converged" of true is ignored. An
    // empty line means there is nothing to report, and a missing iteration count is shown as "?".
    const Case cases[] = {
        {"absent", std::nullopt, ""},
        {"not a map", Value("on"), ""},
        {"did not run", Value(ValueMap{{"enabled", false}, {"converged", true}}), ""},
        {"converged", Value(ValueMap{{"enabled", true}, {"converged", true}, {"iterations", 7}}),
         "converged, 7 iterations"},
        {"one iteration has no singular",
         Value(ValueMap{{"enabled", true}, {"converged", true}, {"iterations", 1}}),
         "converged, 1 iterations"},
        {"no count", Value(ValueMap{{"enabled", true}, {"converged", false}}),
         "not converged, ? iterations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out;
        // An absent case leaves the key unset, which is not the same input as a value of the wrong
        // type.
        if (c.feedback) out.set("quantum_feedback", *c.feedback);
        EXPECT_EQ(_sch_feedback_line(out), c.line);
    }
}

TEST(SchrodingerRules, WarningLineFoldsTheChannelsWithoutStates) {
    const std::string e = "No bound electron states found in the specified Schrödinger region.";
    const std::string lh = "No bound light hole states found in the specified Schrödinger region.";
    struct Case {
        std::string text;
        const char* line;
    };
    // The text is split at "; ", the separator that _sch_warning_text() writes. The kinds without
    // states are gathered into one phrase at the front and the other warnings follow in their
    // order, so the coarse-mesh warning moves behind the light holes that came after it.
    const Case cases[] = {
        {"None", ""},
        {"", ""},
        {e, "no bound electron states in the region"},
        {e + "; Mesh is coarse; " + lh,
         "no bound electron, light hole states in the region; Mesh is coarse"},
        {"Mesh is coarse; Region clipped", "Mesh is coarse; Region clipped"},
        // Only a warning that starts with the phrase is folded.
        {"Note: " + e, "Note: No bound electron states found in the specified Schrödinger region."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_sch_warning_line(c.text), c.line);
    }
}

TEST(SchrodingerRules, SummaryLinesAndTemperature) {
    Region r;
    r.result->x_nm_region = {12.5, 13.0, 13.5, 14.0};
    r.result->warnings = {"Mesh is coarse"};
    r.add(channel("electron", "Electron", {0.05}, 1e16));
    struct Case {
        const char* name;
        std::optional<Value> temperature;
        const char* region_line;
    };
    // Numbers are printed with six significant digits and no trailing zeros, so 14.0 reads "14"
    // and 293.15678 reads "293.157". An integer is accepted as a temperature, but a boolean is
    // not, nor is text that looks like a number; these read "?" and lose the unit.
    const Case cases[] = {
        {"real", Value(300.0), "Region 12.5–14 nm · 4 points · T 300 K"},
        {"integer", Value(77), "Region 12.5–14 nm · 4 points · T 77 K"},
        {"six digits", Value(293.15678), "Region 12.5–14 nm · 4 points · T 293.157 K"},
        {"missing", std::nullopt, "Region 12.5–14 nm · 4 points · T ?"},
        {"text", Value("300"), "Region 12.5–14 nm · 4 points · T ?"},
        {"truth value", Value(true), "Region 12.5–14 nm · 4 points · T ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out = r.output();
        if (c.temperature) out.set("temperature_K", *c.temperature);
        // No iteration count is given, so the feedback line below shows "?".
        out.set("quantum_feedback", ValueMap{{"enabled", true}, {"converged", true}});
        EXPECT_EQ(lines_of(_sch_summary_text(out, *r.result)),
                  (std::vector<std::string>{
                      c.region_line, "States: Electron 1", "Sheet density: Electron 1.00e+12 cm⁻²",
                      "Feedback: converged, ? iterations", "Warnings: Mesh is coarse"}));
    }
    // A region without depths still reads.
    SchrodingerRegionResult bare;
    EXPECT_EQ(lines_of(_sch_summary_text(ValueMap{}, bare)).front(),
              "Region ?–? nm · 0 points · T ?");
}

TEST(SchrodingerRules, StateRows) {
    Region r;
    // The first level has 2e15 per m², which reads 2.00e+11, and the third has no density of its
    // own and reads "n/a"; the channel total of 3e15 is not used to fill the gap.
    SchrodingerChannelResult e =
        channel("electron", "Electron", {0.0123456, 0.1, 0.2}, 3e15, DoubleArray{2e15, 1e15});
    e.E_levels_abs_eV = {-0.01, 0.05};  // shorter than the levels
    // add() copies the channel, so the absolute energies have to be set before this call. The
    // heavy holes have no levels and therefore give no row.
    r.add(channel("heavy_hole", "Heavy hole", {})).add(e);
    const std::vector<SchStateRow> rows = _sch_state_rows(r.output(), r.channels());
    EXPECT_EQ(rows, (std::vector<SchStateRow>{{"Electron", "1", "0.0123", "-0.0100", "2.00e+11"},
                                              {"Electron", "2", "0.1000", "0.0500", "1.00e+11"},
                                              {"Electron", "3", "0.2000", "nan", "n/a"}}));

    ValueMap omitted = r.output();
    // The flag belongs to the output, not to a channel, and overrides the densities the channel
    // still carries.
    omitted.set("schrodinger_density_omitted", true);
    for (const SchStateRow& row : _sch_state_rows(omitted, r.channels()))
        EXPECT_EQ(row[4], "omitted");

    Region nan_levels;
    SchrodingerChannelResult h = channel("heavy_hole", "Heavy hole", {kNaN});
    // An energy that is NaN prints as "nan", the same text as an absolute energy that is missing,
    // while a missing density prints "n/a".
    h.E_levels_abs_eV = {kNaN};
    nan_levels.add(h);
    EXPECT_EQ(_sch_state_rows(nan_levels.output(), nan_levels.channels()),
              (std::vector<SchStateRow>{{"Heavy hole", "1", "nan", "nan", "n/a"}}));
}

// Works out the expected texts from each output's own data instead of fixed energies, so it checks
// that lines, rows and accessors agree with one another. The closing checks then compare the cases
// physically.
TEST(SchrodingerRules, RealOutputs) {
    using namespace laminode::testing;
    struct Case {
        const char* name;
        const ValueMap* out;
        std::vector<std::string> channel_keys;
        bool omitted;
        bool feedback;
    };
    // The pointers refer to function-local statics, which live until the process ends. Building
    // this table is what triggers the solves that have not yet run. A solve without bound states
    // still lists its electron channel.
    const Case cases[] = {
        {"2DEG, electrons only", &two_deg_electrons_output(), {"electron"}, false, false},
        {"2DEG with feedback", &two_deg_feedback_output(), {"electron"}, false, true},
        {"quantum well",
         &quantum_well_output(),
         {"electron", "heavy_hole", "light_hole"},
         false,
         false},
        {"contact bias", &contact_bias_output(), {"electron"}, true, false},
        {"no bound states", &no_bound_states_output(), {"electron"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel views point into this result, so it is kept in a named variable for the
        // whole pass.
        const auto sch = _sch_result_of(*c.out);
        ASSERT_TRUE(sch);
        const SchChannels channels = _iter_schrodinger_channels(sch.get());
        std::vector<std::string> keys;
        std::size_t n_states = 0;
        for (const auto& [key, ch] : channels) {
            keys.push_back(key);
            // The table has one row per level, so the sum over the channels is the row count
            // expected below.
            n_states += _n_levels(ch);
        }
        EXPECT_EQ(keys, c.channel_keys);
        EXPECT_EQ(_sch_density_omitted(*c.out), c.omitted);

        const std::vector<std::string> lines = lines_of(_sch_summary_text(*c.out, *sch));
        const DoubleArray& x = sch->x_nm_region;
        EXPECT_EQ(lines[0], "Region " + format_g(x.front()) + "–" + format_g(x.back()) + " nm · " +
                                std::to_string(x.size()) + " points · T 300 K");
        EXPECT_EQ(lines[1], "States: " + _sch_states_line(channels, *c.out));
        EXPECT_EQ(lines[2], "Sheet density: " + _sch_sheet_line(channels, c.omitted));
        // The fourth line is not fixed: without feedback it may be something else or not exist, so
        // both its presence and its prefix are tested.
        const bool has_feedback = lines.size() > 3 && lines[3].starts_with("Feedback: ");
        EXPECT_EQ(has_feedback, c.feedback);
        if (c.feedback) {
            const ValueMap& fb = c.out->get_map("quantum_feedback");
            EXPECT_EQ(lines[3], std::string("Feedback: ") +
                                    (fb.get_bool("converged") ? "converged, " : "not converged, ") +
                                    std::to_string(fb.get_int("iterations")) + " iterations");
        }

        const std::vector<SchStateRow> rows = _sch_state_rows(*c.out, channels);
        // A mismatch has to end the test here, because the loop below indexes rows by a counter
        // that runs on across channels.
        ASSERT_EQ(rows.size(), n_states);
        std::size_t r = 0;
        for (const auto& [key, ch] : channels) {
            const DoubleArray rel = _sch_channel_rel_levels(ch);
            const DoubleArray abs = _sch_channel_abs_levels(key, ch, *c.out);
            const std::vector<bool> edge = _sch_edge_confined(key, ch, *c.out);
            for (std::size_t n = 0; n < rel.size(); ++n, ++r) {
                EXPECT_EQ(rows[r][0], _sch_channel_label(key, ch));
                EXPECT_EQ(rows[r][1], std::to_string(n + 1) + (edge[n] ? " (edge)" : ""));
                EXPECT_EQ(rows[r][2], format_f(rel[n], 4));
                EXPECT_EQ(rows[r][3], format_f(abs[n], 4));
                if (c.omitted) {
                    EXPECT_EQ(rows[r][4], "omitted");
                } else {
                    // A region standing in has no levels, so this line is reached with a real
                    // channel. It also needs per-level densities, which is why the omitted case is
                    // handled first.
                    const DoubleArray& sheets = *ch.channel->sheet_density_by_level_m2;
                    EXPECT_EQ(rows[r][4], format_e(sheets[n] / 1e4, 2));
                }
            }
        }
    }

    // What the rows and lines say about the physics of each case.
    const auto two_deg = _sch_result_of(two_deg_electrons_output());
    // The bounds that follow are two decades wide, so they check the order of magnitude of the
    // sheet density per cm² and not an exact value.
    const double ns_cm2 = *two_deg->electron()->sheet_density_m2 / 1e4;
    EXPECT_GT(ns_cm2, 1e11);
    EXPECT_LT(ns_cm2, 1e13);
    const auto fed = _sch_result_of(two_deg_feedback_output());
    EXPECT_GT(*fed->electron()->sheet_density_m2, *two_deg->electron()->sheet_density_m2)
        << "the bound charge fed back deepens the well";
    EXPECT_EQ(lines_of(_sch_summary_text(no_bound_states_output(),
                                         *_sch_result_of(no_bound_states_output())))
                  .back(),
              "Warnings: no bound electron states in the region");
    const std::string qw = _sch_sheet_line(
        _iter_schrodinger_channels(_sch_result_of(quantum_well_output()).get()), false);
    // Electrons lead the display order, so this holds as long as they are not negligible beside
    // the holes.
    EXPECT_TRUE(qw.starts_with("Electron ")) << qw;

    // A failed bound-state solve leaves no result, only its reason.
    EXPECT_FALSE(_sch_result_of(failed_region_output()));
    EXPECT_EQ(failed_region_output().get_string("schrodinger_error"),
              "ValueError: cannot convert float NaN to integer");
}

TEST(SchrodingerRules, PanelTitles) {
    // The singular is used for exactly one bound state, so zero takes the plural. Levels confined
    // by the edge are counted apart from the bound ones, and their part is left out when there are
    // none.
    EXPECT_EQ(_sch_panel_title("Heavy hole", {}), "Heavy hole: 0 bound states");
    EXPECT_EQ(_sch_panel_title("Electron", {.bound = 1}), "Electron: 1 bound state");
    EXPECT_EQ(_sch_panel_title("Light hole", {.bound = 2}), "Light hole: 2 bound states");
    EXPECT_EQ(_sch_panel_title("Electron", {.bound = 1, .edge = 3}),
              "Electron: 1 bound state, 3 confined by the region edge");
    EXPECT_EQ(_sch_panel_title("Electron", {.bound = 0, .edge = 1}),
              "Electron: 0 bound states, 1 confined by the region edge");
}

// One level of a channel on a 100 nm region of 1 001 nodes: its band edge, its energy and its
// wave function as functions of depth (nm).
struct LevelOnRegion {
    const char* name;
    std::function<double(double)> band;
    // On the same absolute scale as the band edge, since the two are compared with each other.
    double level_eV;
    // Not normalised: the decaying functions below are simply 1 inside the well.
    std::function<double(double)> wave;
    bool valence = false;
};

// Builds one channel whose first level has a wave function. Each extra level repeats the same
// energies but gets no row in psi, which gives levels without a wave function.
Region region_with(const LevelOnRegion& c, std::size_t extra_levels = 0) {
    Region r;
    // Multiplying the index avoids the rounding error that repeated adding of 0.1 would build up,
    // so the last node lies at 100 nm.
    for (std::size_t j = 0; j <= 1000; ++j) r.result->x_nm_region.push_back(0.1 * double(j));
    SchrodingerChannelResult ch =
        channel(c.valence ? "heavy_hole" : "electron", c.valence ? "Heavy hole" : "Electron",
                DoubleArray(1 + extra_levels, 0.01));
    ch.band_kind = c.valence ? "valence" : "conduction";
    ch.E_levels_abs_eV = DoubleArray(1 + extra_levels, c.level_eV);
    // The matrix holds one row with a value per depth, so its column count must equal the number
    // of nodes pushed below.
    ch.psi.cols = r.result->x_nm_region.size();
    for (double d : r.result->x_nm_region) {
        ch.band_profile_eV_region.push_back(c.band(d));
        ch.psi.values.push_back(c.wave(d));
    }
    ch.psi.rows = 1;
    // The returned copy shares the result with the local Region, which keeps it alive after this
    // function ends.
    return r.add(ch);
}

TEST(SchrodingerRules, TheEdgeConfinesALevelWhoseWaveFunctionHasNotDecayedAtTheWall) {
    const double pi = std::acos(-1.0);
    // Walls on the two end nodes only: a box, which its walls alone hold.
    const auto box = [](double d) { return d < 0.05 || d > 99.95 ? 1.0 : 0.0; };
    // A well from 40 to 60 nm; barriers of 0.3 eV out to the walls, or out to 95 nm on the far
    // side, where a thin barrier ends the region.
    const auto well = [](double d) { return d < 40.0 || d > 60.0 ? 0.3 : 0.0; };
    // The far barrier is just 5 nm thick, from 95 to 100 nm, and its midpoint lies 2.5 nm in.
    const auto thin_far = [](double d) { return d < 40.0 || d >= 95.0 ? 0.3 : 0.0; };
    // A level at the middle, decaying by `kappa` per nm on either side of the well.
    const auto decaying = [](double kappa, double from, double to) {
        // Captured by value, because the returned function outlives the parameters of this call.
        return [=](double d) {
            if (d < from) return std::exp(-kappa * (from - d));
            if (d > to) return std::exp(-kappa * (d - to));
            return 1.0;
        };
    };
    // With a decay of 1.0 per nm the thick barriers bring the wave down to e^-40 at the walls,
    // while 0.02 leaves e^-0.8, about 0.45, at both. Inside the thin barrier the midpoint values
    // are about 0.08 and 0.78, and just the second counts as confined by the edge. A level at 0.05
    // eV over a wall edge of -0.1 eV is marked however far its wave has decayed. For holes the
    // energies are mirrored and the comparison turns round.
    const LevelOnRegion cases[] = {
        {"a box's ground state", box, 0.01, [pi](double d) { return std::sin(pi * d / 100.0); }},
        {"held by thick barriers", well, 0.05, decaying(1.0, 40.0, 60.0)},
        // 35 nm of weak decay before the far wall.
        {"barely decaying", well, 0.29, decaying(0.02, 40.0, 60.0)},
        // A thin barrier: half way through it the level has fallen to e^-2.5 or to e^-0.25.
        {"through a thin barrier, steeply", thin_far, 0.05, decaying(1.0, 40.0, 95.0)},
        {"through a thin barrier, gently", thin_far, 0.05, decaying(0.1, 40.0, 95.0)},
        {"above the band edge at a wall", [&](double d) { return d > 99.95 ? -0.1 : well(d); }, 0.05,
         decaying(1.0, 40.0, 60.0)},
        {"holes, held", [&](double d) { return -well(d); }, -0.05, decaying(1.0, 40.0, 60.0), true},
        {"holes, in a box", [&](double d) { return -box(d); }, -0.01,
         [pi](double d) { return std::sin(pi * d / 100.0); }, true},
    };
    // Paired with `cases` by position: a new case needs its flag at the same index, and the two
    // arrays must stay equally long.
    const bool edge[] = {true, false, true, false, true, true, false, true};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Named so that the result outlives the views taken from it on the next line.
        const Region r = region_with(cases[i]);
        const SchChannels channels = r.channels();
        const auto& [key, view] = channels.front();
        EXPECT_EQ(_sch_edge_confined(key, view, r.output()), std::vector<bool>{edge[i]});
        // With a single level in the output, the answer for the whole output must equal that
        // level's flag.
        EXPECT_EQ(_sch_any_edge_confined(r.output()), edge[i]);
    }
    // Levels without a wave function count as bound; so does all without the region.
    const Region r = region_with(cases[0], 2);
    const SchChannels channels = r.channels();
    const auto& [key, view] = channels.front();
    EXPECT_EQ(_sch_edge_confined(key, view, r.output()), (std::vector<bool>{true, false, false}));
    // The output has no region and so no depths to judge by, but there is still one flag per
    // level.
    EXPECT_EQ(_sch_edge_confined(key, view, ValueMap{}), (std::vector<bool>{false, false, false}));
    const std::vector<std::string> lines = lines_of(_sch_summary_text(r.output(), *r.result));
    // The split into bound and confined appears once a level is marked; otherwise the line has a
    // plain count.
    EXPECT_EQ(lines[1], "States: Electron 2 bound, 1 confined by the region edge");
    // The advice is the last line of the summary.
    EXPECT_EQ(lines.back(),
              "Widen the region: the levels its edge confines depend on where it ends, not on the "
              "structure.");
    const std::vector<SchStateRow> rows = _sch_state_rows(r.output(), r.channels());
    EXPECT_EQ(rows[0][1], "1 (edge)");
    EXPECT_EQ(rows[1][1], "2");
    EXPECT_EQ(_sch_panel_title("Electron", _sch_level_counts(key, view, r.output())),
              "Electron: 2 bound states, 1 confined by the region edge");
}

// A real 2DEG: with the region's far wall a few nanometres behind the interface the ground
// state reaches it, is marked, and lies higher than with the wall far away, where it decays
// inside the region and counts as bound.
TEST(SchrodingerRules, AWallCloseToTheWellConfinesTheGroundState) {
    SimulationInput narrow = testing::two_deg_input(false);
    narrow.options.schrodinger_start_nm = 40.0;
    // The doped layer and the spacer end at 45 nm, so the far wall now stands 11 nm behind the
    // interface instead of 95 nm.
    narrow.options.schrodinger_stop_nm = 56.0;
    const ValueMap near_wall = testing::solve(narrow);
    const auto close = _sch_result_of(near_wall);
    const auto wide = _sch_result_of(testing::two_deg_electrons_output());
    ASSERT_TRUE(close && wide);
    // Returns the view by value, since the list it is taken from is gone when the lambda returns;
    // the view's pointers stay valid while the region lives. Holes are switched off in this input,
    // so the first channel is the electron one.
    const auto ground = [](const SchrodingerRegionResult& region) {
        return _iter_schrodinger_channels(&region).front().second;
    };
    // These checks guard the front() calls below, which need at least one level.
    ASSERT_GE(_n_levels(ground(*close)), 1u);
    ASSERT_GE(_n_levels(ground(*wide)), 1u);
    EXPECT_TRUE(_sch_edge_confined("electron", ground(*close), near_wall).front());
    EXPECT_FALSE(
        _sch_edge_confined("electron", ground(*wide), testing::two_deg_electrons_output()).front());
    // The closer wall must raise the ground state by more than 3 meV, so a tiny numerical
    // difference does not pass.
    EXPECT_GT(close->electron()->E_levels_abs_eV.front(),
              wide->electron()->E_levels_abs_eV.front() + 0.003);
}

TEST(SchrodingerRules, EnergyLimitsFromFiniteValuesOnly) {
    struct Case {
        const char* name;
        std::vector<double> yvals;
        double margin;
        std::optional<std::pair<double, double>> limits;
    };
    // The pad on each side is 8 % of the finite span, but not less than a floor set by the margin.
    // Values 1 and 2 get 0.08, giving 0.92 to 2.08; a lone 0.5 has no span and gets 0.015 with the
    // split margin or 0.02 with the combined one. Without a finite value there are no limits.
    const Case cases[] = {
        {"span above the floor", {1.0, 2.0}, kSchSplitMarginEv, std::pair{0.92, 2.08}},
        {"one value, split floor", {0.5}, kSchSplitMarginEv, std::pair{0.485, 0.515}},
        {"one value, combined floor", {0.5}, kSchCombinedMarginEv, std::pair{0.48, 0.52}},
        {"NaN and infinities ignored",
         {kNaN, 1.0, kInf, 2.0, -kInf},
         kSchSplitMarginEv,
         std::pair{0.92, 2.08}},
        {"nothing finite", {kNaN, kInf}, kSchSplitMarginEv, std::nullopt},
        {"empty", {}, kSchCombinedMarginEv, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lim = _sch_energy_limits(c.yvals, c.margin);
        ASSERT_EQ(lim.has_value(), c.limits.has_value());
        // Both sides are known to be empty here, so there is nothing to dereference.
        if (!lim) continue;
        EXPECT_CLOSE_ABS(lim->first, c.limits->first, 1e-12);
        EXPECT_CLOSE_ABS(lim->second, c.limits->second, 1e-12);
    }
}

TEST(SchrodingerRules, EnvelopeAmplitude) {
    struct Case {
        const char* name;
        std::vector<double> drawn;
        std::vector<double> levels;
        double amp;
    };
    // The amplitude is 4 % of the drawn span, capped at 0.28 of the smallest level spacing and
    // then raised to at least 0.003. In the first case 4 % of 0.5 is 0.02, the spacing of 0.01
    // caps it at 0.0028, and the floor lifts it to 0.003. In the fourth, sorting brings 0.3 and
    // 0.32 together, so the cap is 0.0056; neighbours in the given order are at least 0.2 apart
    // and would leave 0.04.
    const Case cases[] = {
        {"close levels: capped, then raised to the floor",
         {0.0, 0.5, 0.1, 0.11},
         {0.1, 0.11},
         0.003},
        {"wide levels: 4 % of the span below the cap", {-0.2, 0.4, 0.1, 0.2}, {0.1, 0.2}, 0.024},
        {"spacings of a µeV or less do not cap",
         {0.0, 1.0, 0.5, 0.5000005},
         {0.5, 0.5000005},
         0.04},
        {"spacings of the sorted levels",
         {0.0, 1.0, 0.3, 0.1, 0.32},
         {0.3, 0.1, 0.32},
         0.28 * 0.02},
        {"a single level with no band drawn", {-1.2}, {-1.2}, 0.003},
        {"NaN levels count neither in the span nor the spacings",
         {0.0, 0.6, kNaN, 0.1, 0.2},
         {kNaN, 0.1, 0.2},
         0.024},
        {"nothing finite", {kNaN}, {kNaN}, 0.003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_CLOSE_ABS(_sch_envelope_amplitude(c.drawn, c.levels), c.amp, 1e-12);
    }
}

TEST(SchrodingerRules, EnvelopeRisesOrHangsFromItsLevel) {
    const std::vector<double> psi = {0.0, 1.0, -2.0, 1.0, 0.0};
    // The wave function is squared relative to its largest magnitude, here 2, and scaled by the
    // amplitude. The value 1 gives a quarter of 0.01, hence 0.1025, and the negative peak rises to
    // 0.11 like a positive one.
    const std::vector<double> up = _sch_envelope(psi, 0.1, 0.01, true);
    EXPECT_EQ(up.size(), psi.size());
    EXPECT_CLOSE(up[2], 0.11, 1e-12);
    EXPECT_CLOSE(up[1], 0.1025, 1e-12);
    EXPECT_EQ(up.front(), 0.1);
    // With the last argument false the same shape is subtracted, so no point may lie above the
    // level.
    const std::vector<double> down = _sch_envelope(psi, -1.2, 0.01, false);
    EXPECT_CLOSE(down[2], -1.21, 1e-12);
    for (double v : down) EXPECT_LE(v, -1.2);
    // A row of zeros lies flat on its level.
    for (double v : _sch_envelope(std::vector<double>(4, 0.0), 0.3, 0.01, true)) EXPECT_EQ(v, 0.3);
}

TEST(SchrodingerRules, ReportBody) {
    const std::string note(kSchTableNote);
    struct Case {
        const char* name;
        std::string summary;
        std::vector<std::string> table;
        std::string note;
        std::string body;
    };
    // Sections are separated by a blank line, and a summary or note of nothing but whitespace is
    // dropped with its separator. The summary loses its outer whitespace but keeps its inner line
    // break, while table lines are copied as they are, including the indent and the trailing space
    // of an empty cell.
    const Case cases[] = {
        {"never filled",
         "",
         {"  Channel | Level"},
         note,
         "States and sheet density\n  Channel | Level\n\n" + note},
        {"summary and rows",
         "  Region 1–2 nm\nStates: none \n",
         {"  Channel | Level", "  Electron | 1", "  Electron | "},
         note,
         "Region 1–2 nm\nStates: none\n\nStates and sheet density\n  Channel | Level\n"
         "  Electron | 1\n  Electron | \n\n" +
             note},
        {"blank summary and note",
         " \n\t",
         {"  Channel"},
         "  \n",
         "States and sheet density\n  Channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_sch_report_body(c.summary, "States and sheet density", c.table, c.note), c.body);
    }
}

}  // namespace
}  // namespace laminode
