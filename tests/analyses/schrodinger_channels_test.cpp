/*
 * Checks how bound-state channels are read out of a region result: the order they are listed in,
 * their labels, colours, levels and densities, and the fallback used when a field is empty or when
 * the region result itself stands in for a channel. The results are built by hand, so no solver
 * runs. Each accessor takes an SchChannelView that points either at a channel or at a region, and
 * the tests pass both kinds to see which source wins. Tests that need band edges or region depths
 * wrap the result in a ValueMap through output_with_region().
 */
#include "analyses/schrodinger_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/arrays.h"

namespace laminode {
namespace {

// Leaves the band, density and wave-function fields at their defaults, so a test sets just the
// ones it examines.
SchrodingerChannelResult channel(std::string key, std::string label, DoubleArray rel = {},
                                 DoubleArray abs = {}) {
    SchrodingerChannelResult c;
    c.key = std::move(key);
    c.label = std::move(label);
    c.E_levels_eV = std::move(rel);
    c.E_levels_abs_eV = std::move(abs);
    return c;
}

std::vector<std::string> keys_of(const SchrodingerRegionResult* r) {
    std::vector<std::string> out;
    for (const auto& [key, view] : _iter_schrodinger_channels(r)) out.push_back(key);
    return out;
}

// A solver output over 0..40 nm whose region result spans 5..45 nm (beyond the last node).
ValueMap output_with_region(std::shared_ptr<const SchrodingerRegionResult> region) {
    ValueMap out;
    out.set("x_nm", DoubleArray{0, 10, 20, 30, 40});
    // Both edges fall by 0.02 eV per nm and stay 1.4 eV apart, so values between the nodes can be
    // worked out by hand: at 5 nm Ec is 0.9 and Ev is -0.5.
    out.set("Ec_eV", DoubleArray{1.0, 0.8, 0.6, 0.4, 0.2});
    out.set("Ev_eV", DoubleArray{-0.4, -0.6, -0.8, -1.0, -1.2});
    // Without a region the key stays unset instead of holding a null pointer; the fallback tests
    // rely on that difference.
    if (region) out.set("schrodinger", std::shared_ptr<const ValueRecord>(std::move(region)));
    return out;
}

TEST(SchrodingerChannels, DisplayOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> map_keys;  // insertion order
        std::vector<std::string> listed;
    };
    // The fixed keys come in a set order whatever their place in the map, and the rest keep the
    // order of insertion: split_off goes in before heavy_hole here but is listed after it.
    const Case cases[] = {
        {"no channels: the result stands for its electrons", {}, {"electron"}},
        {"fixed keys first", {"light_hole", "electron"}, {"electron", "light_hole"}},
        {"others after them, as inserted",
         {"split_off", "heavy_hole", "x2_valley", "electron"},
         {"electron", "heavy_hole", "split_off", "x2_valley"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchrodingerRegionResult r;
        for (const std::string& k : c.map_keys) r.channels.emplace_back(k, channel(k, k));
        EXPECT_EQ(keys_of(&r), c.listed);
    }
    // A null result lists nothing, while an existing result without channels lists one electron
    // entry.
    EXPECT_TRUE(_iter_schrodinger_channels(nullptr).empty());

    SchrodingerRegionResult empty;
    const auto only = _iter_schrodinger_channels(&empty);
    // The entry points back at the very object passed in and has no channel, so code that receives
    // a view must check which pointer is set before using it.
    EXPECT_EQ(only.front().second.region, &empty);
    EXPECT_EQ(only.front().second.channel, nullptr);
}

TEST(SchrodingerChannels, LabelsAndColours) {
    struct Case {
        const char* key;
        const char* label;
        const char* colour;
    };
    // The three fixed keys have their own label and colour, with a small second word as in "Heavy
    // hole". Other keys have each underscore turned into a space and each word capitalised with
    // the rest in lower case, so "GAMMA_lower" gives "Gamma Lower" and "a__b" keeps two spaces;
    // they share the grey "0.25".
    const Case cases[] = {
        {"electron", "Electron", "#1f77b4"},
        {"heavy_hole", "Heavy hole", "#8b1e3f"},
        {"light_hole", "Light hole", "#c97b00"},
        {"split_off", "Split Off", "0.25"},
        {"x2_valley", "X2 Valley", "0.25"},
        {"GAMMA_lower", "Gamma Lower", "0.25"},
        {"a__b", "A  B", "0.25"},
        {"", "", "0.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(_sch_channel_default_label(c.key), c.label);
        EXPECT_EQ(_sch_channel_color(c.key), c.colour);
        // The region result standing in has no label of its own.
        SchrodingerRegionResult r;
        EXPECT_EQ(_sch_channel_label(c.key, {.region = &r}), c.label);
    }
    // A channel's own label wins, even an empty one.
    const SchrodingerChannelResult own = channel("split_off", "SO band");
    EXPECT_EQ(_sch_channel_label("split_off", {.channel = &own}), "SO band");
    const SchrodingerChannelResult blank = channel("electron", "");
    EXPECT_EQ(_sch_channel_label("electron", {.channel = &blank}), "");
}

TEST(SchrodingerChannels, BandProfileFallsBackToTheBandEdgeOfTheKind) {
    auto region = std::make_shared<SchrodingerRegionResult>();
    // The first two depths lie midway between solver nodes and the third lies past the last node
    // at 40 nm.
    region->x_nm_region = {5, 15, 45};
    const ValueMap out = output_with_region(region);

    SchrodingerChannelResult own = channel("electron", "Electron");
    // These values differ from the interpolated Ec of 0.9, 0.7 and 0.2, so taking the wrong source
    // would show.
    own.band_profile_eV_region = {0.1, 0.2, 0.3};
    EXPECT_EQ(_sch_channel_band_profile("electron", {.channel = &own}, out),
              own.band_profile_eV_region);

    // Interpolated at the region depths; a depth beyond the last node takes its edge.
    const SchrodingerChannelResult bare = channel("split_off", "Split Off");
    // This key takes Ev: 5 nm lies halfway between -0.4 and -0.6, which gives -0.5, and 45 nm
    // keeps the -1.2 of the last node.
    EXPECT_EQ(_sch_channel_band_profile("split_off", {.channel = &bare}, out),
              (DoubleArray{-0.5, -0.7, -1.2}));
    EXPECT_EQ(_sch_channel_band_profile("electron", {.region = region.get()}, out),
              (DoubleArray{0.9, 0.7, 0.2}));
    // Without a region in the output there are no depths to interpolate at.
    EXPECT_TRUE(
        _sch_channel_band_profile("electron", {.channel = &bare}, output_with_region(nullptr))
            .empty());
}

TEST(SchrodingerChannels, AbsoluteLevelsAreTheChannelsOwn) {
    const ValueMap out = output_with_region(nullptr);
    // Present but empty stays empty: nothing is recomputed from the confinement energies.
    const SchrodingerChannelResult c = channel("electron", "Electron", {0.05, 0.1}, {});
    EXPECT_TRUE(_sch_channel_abs_levels("electron", {.channel = &c}, out).empty());
    const SchrodingerChannelResult h = channel("heavy_hole", "Heavy hole", {0.02}, {-1.3});
    EXPECT_EQ(_sch_channel_abs_levels("heavy_hole", {.channel = &h}, out), (DoubleArray{-1.3}));

    SchrodingerRegionResult r;
    EXPECT_TRUE(_sch_channel_abs_levels("electron", {.region = &r}, out).empty());
}

TEST(SchrodingerChannels, WarningsListedOnceInTheirFirstPlace) {
    SchrodingerRegionResult r;
    r.warnings = {"W1", "W2"};
    SchrodingerChannelResult lh = channel("light_hole", "Light hole");
    // W4 stands before W3 here and light_hole is inserted first, yet the text ends "W3; W4". The
    // region's warnings are read first, then the channels in display order, so the electron
    // channel supplies W3 before this one supplies W4.
    lh.warnings = {"W1", "W2", "W4", "W3"};
    SchrodingerChannelResult e = channel("electron", "Electron");
    e.warnings = {"W1", "W3"};
    r.channels.emplace_back("light_hole", lh);
    r.channels.emplace_back("electron", e);
    EXPECT_EQ(_sch_warning_text(&r), "W1; W2; W3; W4");

    SchrodingerRegionResult alone;
    alone.warnings = {"region only"};
    EXPECT_EQ(_sch_warning_text(&alone), "region only");
    // A null result and one without warnings give the same word, which _sch_warning_line() turns
    // into an empty line.
    EXPECT_EQ(_sch_warning_text(nullptr), "None");
    SchrodingerRegionResult quiet;
    quiet.channels.emplace_back("electron", channel("electron", "Electron"));
    EXPECT_EQ(_sch_warning_text(&quiet), "None");
}

TEST(SchrodingerChannels, SheetDensityText) {
    struct Case {
        std::optional<double> value_m2;
        const char* text;
    };
    // Densities come in per m² and are shown per cm², a factor of 1e4: 1.5e16 reads 1.50e+12. Zero
    // and negative values are printed as numbers; just a missing or non-finite value gets the
    // placeholder.
    const Case cases[] = {
        {1.5e16, "1.50e+12"},  {0.0, "0.00e+00"}, {-2e15, "-2.00e+11"}, {1e3, "1.00e-01"},
        {std::nullopt, "n/a"}, {kNaN, "n/a"},     {kInf, "n/a"},        {-kInf, "n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_sch_format_sheet_density_cm2(c.value_m2), c.text);
    }
    // The second argument replaces "n/a" for missing and non-finite values alike, and may be
    // empty.
    EXPECT_EQ(_sch_format_sheet_density_cm2(std::nullopt, "—"), "—");
    EXPECT_EQ(_sch_format_sheet_density_cm2(kNaN, ""), "");
}

TEST(SchrodingerChannels, FieldsOfTheRegionStandingIn) {
    SchrodingerRegionResult r;
    r.x_nm_region = {0, 1, 2, 3};
    const SchChannelView view{.region = &r};
    EXPECT_TRUE(_sch_channel_rel_levels(view).empty());
    EXPECT_EQ(_sch_channel_band_label("electron", view), "Ec");
    EXPECT_EQ(_sch_channel_band_label("heavy_hole", view), "Ev");
    // This accessor receives no key, so it cannot tell that the region stands in for electrons and
    // answers false, although the band label, which does get the key, is "Ec".
    EXPECT_FALSE(_sch_channel_is_conduction(view));
    // The empty wave-function matrix keeps one column per region depth, four here, so its width
    // still matches x_nm_region.
    EXPECT_EQ(_sch_channel_psi(view).rows, 0u);
    EXPECT_EQ(_sch_channel_psi(view).cols, 4u);
    EXPECT_FALSE(_sch_channel_sheet_density_m2(view));
    EXPECT_FALSE(_sch_channel_sheet_by_level_m2(view));

    SchrodingerChannelResult c = channel("electron", "Electron", {0.1});
    c.band_kind = "conduction";
    c.band_label = "Ec (Γ)";
    c.sheet_density_m2 = 2e15;
    c.sheet_density_by_level_m2 = DoubleArray{2e15};
    const SchChannelView cv{.channel = &c};
    EXPECT_EQ(_sch_channel_rel_levels(cv), (DoubleArray{0.1}));
    EXPECT_EQ(_sch_channel_band_label("electron", cv), "Ec (Γ)");
    EXPECT_TRUE(_sch_channel_is_conduction(cv));
    EXPECT_EQ(_sch_channel_sheet_density_m2(cv), 2e15);
    EXPECT_EQ(_sch_channel_sheet_by_level_m2(cv), (DoubleArray{2e15}));
}

}  // namespace
}  // namespace laminode
