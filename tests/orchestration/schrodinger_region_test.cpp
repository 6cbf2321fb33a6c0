// The region solve on hand-built solver outputs with flat bands, and the result records.
#include "orchestration/schrodinger_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// Al0.3Ga0.7As / GaAs / Al0.3Ga0.7As with flat bands: a 10 nm electron and hole well.
constexpr double kStep_nm = 0.1;
constexpr double kBarrier_nm = 20.0;
constexpr double kWell_nm = 10.0;
constexpr double kX = 0.3;

// The list and the arrays of flat_bands describe the same stack. The thicknesses are shared
// through the constants, but the band values there are written for a fraction of 0.3 and have to
// follow if kX changes.
const std::vector<LayerSpec> kLayers = {LayerSpec("AlGaAs", kBarrier_nm, {.x = kX}),
                                        LayerSpec("GaAs", kWell_nm),
                                        LayerSpec("AlGaAs", kBarrier_nm, {.x = kX})};

// Both comparisons are strict, so a node exactly on a face takes the barrier values. gaas_node
// differs at 20 nm, where the face already counts as GaAs.
bool in_well(double x) { return x > kBarrier_nm && x < kBarrier_nm + kWell_nm; }
// A node on an interface belongs to the deeper layer.
bool gaas_node(double x) { return x > kBarrier_nm - 1e-9 && x < kBarrier_nm + kWell_nm - 1e-9; }

struct FlatBands {
    ValueMap out;
    ValueMap bands;
};

FlatBands flat_bands() {
    const double total = 2 * kBarrier_nm + kWell_nm;
    const DoubleArray x = linspace(0.0, total, static_cast<std::size_t>(total / kStep_nm) + 1);
    DoubleArray ec, ev, phi, me, val, mh, mlh;
    for (double d : x) {
        const bool w = in_well(d);
        // The electron well is 0.237 eV deep. For holes the edge is -1.324 eV in the well and
        // 0.337 - 1.798 + 0.1 = -1.361 eV in the barrier, a well of only 0.037 eV.
        ec.push_back(w ? 0.1 : 0.1 + 0.237);
        ev.push_back(w ? 0.1 - 1.424 : 0.1 + 0.237 - 1.798 + 0.1);
        phi.push_back(0.0);
        me.push_back(w ? 0.067 : 0.092);
        val.push_back(w ? 1.0 : 1.0);
        mh.push_back(w ? 0.5 : 0.55);
        mlh.push_back(w ? 0.08 : 0.1);
    }
    // No temperature is set here, so a solve on the unchanged maps falls back to 300 K and carries
    // the warning; a test that wants no warning sets T_K.
    FlatBands f;
    f.out.set("x_nm", x);
    f.out.set("phi_V", phi);
    f.out.set("Ec_eV", ec);
    f.out.set("Ev_eV", ev);
    f.out.set("Ef_eV", 0.0);
    f.bands = ValueMap{{"me", me}, {"val", val}, {"mh", mh}, {"mlh", mlh}};
    return f;
}

// Solved on the Vurazez nodes unless a spacing is given, with the callers' cap.
SchrodingerRegionResult solve(const FlatBands& f, SchrodingerRegionOptions opts = {},
                              double start = 0.0, double stop = 50.0) {
    // This overrides any cap the caller put in opts. Neither the 501 nodes nor the 1001 points of
    // a 0.05 nm spacing reach it, so no mesh in these tests is thinned.
    opts.max_region_points = 3000;
    return solve_schrodinger_region_on_bands(f.out, f.bands, kLayers, start, stop, opts);
}

const char kNoTemperature[] =
    "Vurazez output did not include temperature; assuming 300 K for Schrödinger occupations.";

// The spacing makes 50 / 0.05 + 1 = 1001 region points, while i0 and i1 stay indices of the 501
// solver nodes and must not be used on the region arrays.
TEST(SchrodingerRegion, ChannelsInOrderWithTheirBands) {
    FlatBands f = flat_bands();
    f.out.set("T_K", 300.0);
    const SchrodingerRegionResult r = solve(f, {.dy_nm = 0.05});
    ASSERT_EQ(r.channels.size(), 3u);
    EXPECT_EQ(r.channels[0].first, "electron");
    EXPECT_EQ(r.channels[1].first, "heavy_hole");
    EXPECT_EQ(r.channels[2].first, "light_hole");
    EXPECT_EQ(r.x_nm_region.size(), 1001u);
    EXPECT_EQ(r.i0, 0);
    EXPECT_EQ(r.i1, 500);
    EXPECT_TRUE(r.warnings.empty());

    struct Expect {
        const char* key;
        const char* label;
        const char* band_kind;
        const char* band_label;
        const char* reference_label;
        double reference;
    };
    const Expect expected[] = {
        {"electron", "Electron", "conduction", "Ec", "relative to min(Ec)", 0.1},
        {"heavy_hole", "Heavy hole", "valence", "Ev", "relative to max(Ev)", 0.1 - 1.424},
        {"light_hole", "Light hole", "valence", "Ev", "relative to max(Ev)", 0.1 - 1.424},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.key);
        const SchrodingerChannelResult* ch = r.get_channel(e.key);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->key, e.key);
        EXPECT_EQ(ch->label, e.label);
        EXPECT_EQ(ch->band_kind, e.band_kind);
        EXPECT_EQ(ch->band_label, e.band_label);
        EXPECT_EQ(ch->reference_label, e.reference_label);
        // The reference is the edge inside the well: the lowest Ec, 0.1 eV, or the highest Ev,
        // -1.324 eV. Levels are counted from it into the well, downwards for holes, so hole levels
        // are positive too.
        EXPECT_DOUBLE_EQ(ch->reference_abs_eV, e.reference);
        EXPECT_EQ(ch->band_profile_eV_region.size(), r.x_nm_region.size());
        ASSERT_FALSE(ch->E_levels_eV.empty());
        EXPECT_GT(ch->E_levels_eV[0], 0.0);
        EXPECT_TRUE(ch->warnings.empty());
        ASSERT_TRUE(ch->sheet_density_m2.has_value());
    }
    // The heavier hole binds deeper; the electron sees the conduction edge itself.
    EXPECT_LT(r.get_channel("heavy_hole")->E_levels_eV[0],
              r.get_channel("light_hole")->E_levels_eV[0]);
    EXPECT_EQ(r.get_channel("electron")->band_profile_eV_region.front(), 0.1 + 0.237);
    EXPECT_DOUBLE_EQ(r.get_channel("heavy_hole")->band_profile_eV_region.front(),
                     0.1 + 0.237 - 1.798 + 0.1);
}

// T_K is looked at first, and temperature_K only when T_K is absent. A T_K that is present but not
// finite does not pass the search on: with NaN and 77 the solve warns and uses 300 K instead of
// taking the 77.
TEST(SchrodingerRegion, TemperatureSource) {
    struct Case {
        const char* name;
        std::optional<double> T_K, temperature_K;
        bool warned;
        double used_T;
    };
    const Case cases[] = {
        {"neither key", std::nullopt, std::nullopt, true, 300.0},
        {"temperature_K only", std::nullopt, 77.0, false, 77.0},
        {"T_K wins", 150.0, 77.0, false, 150.0},
        {"NaN T_K falls back", kNaN, 77.0, true, 300.0},
        {"infinite temperature_K falls back", std::nullopt, kInf, true, 300.0},
    };
    FlatBands ref = flat_bands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatBands f = flat_bands();
        if (c.T_K) f.out.set("T_K", *c.T_K);
        if (c.temperature_K) f.out.set("temperature_K", *c.temperature_K);
        const SchrodingerRegionResult r = solve(f);
        const StringList expect_warn = c.warned ? StringList{kNoTemperature} : StringList{};
        EXPECT_EQ(r.warnings, expect_warn);
        // Region warnings are repeated at the head of the channel's own list. The channel may add
        // more after them, hence the comparison of the first entries only, and the size check that
        // keeps the end iterator inside the list.
        for (const auto& [key, ch] : r.channels) {
            ASSERT_GE(ch.warnings.size(), expect_warn.size());
            EXPECT_EQ(StringList(ch.warnings.begin(), ch.warnings.begin() + expect_warn.size()),
                      expect_warn);
        }
        // The reference solve gets the expected temperature explicitly. Occupations depend on
        // temperature, so equal sheet densities show which one was really used.
        ref.out.set("T_K", c.used_T);
        EXPECT_DOUBLE_EQ(*r.n_sheet_m2(), *solve(ref).n_sheet_m2());
    }
}

// In direct-gap mode the profile is offset - phi - Ef_shift, whatever Ec_eV holds. At the surface
// that is 0.237 - 0 - 0.2 = 0.037 eV, and at 25 nm it is 0 - 0.005 - 0.2 = -0.205 eV. With
// potential and shift both non-zero, a dropped term or a wrong sign shows.
TEST(SchrodingerRegion, DirectGapElectronsUseTheGammaOffset) {
    FlatBands f = flat_bands();
    f.out.set("T_K", 300.0);
    // The band edge is rebuilt from the offset, the potential and the Fermi-level shift.
    DoubleArray phi;
    for (double d : f.out.get_array("x_nm")) phi.push_back(0.01 * d / 50.0);
    f.out.set("phi_V", phi);
    f.out.set("Ef_shift_eV", 0.2);
    DoubleArray val(phi.size(), 2.0);
    f.bands.set("val", val);
    const SchrodingerRegionResult direct = solve(f, {.use_direct_gap = true});
    const SchrodingerChannelResult* e = direct.electron();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->band_label, "Ec (Γ)");
    const DoubleArray& x = f.out.get_array("x_nm");
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The offset is assigned by layer, so interface nodes follow gaas_node and not in_well.
        const double offset = gaas_node(x[i]) ? 0.0 : 0.79 * kX;
        EXPECT_CLOSE_ABS(e->band_profile_eV_region[i], offset - phi[i] - 0.2, 1e-15);
    }
    // The valley degeneracy counts on the output's own edge, not in the Γ valley.
    FlatBands g = f;
    // Feeding the direct profile back as Ec_eV gives both solves the same well. Their levels must
    // then be equal, which leaves the factor val = 2 as the only difference between the sheet
    // densities.
    DoubleArray ec = e->band_profile_eV_region;
    g.out.set("Ec_eV", ec);
    const SchrodingerRegionResult indirect = solve(g);
    EXPECT_EQ(indirect.electron()->band_label, "Ec");
    ASSERT_EQ(indirect.E_levels_eV(), direct.E_levels_eV());
    EXPECT_CLOSE(*indirect.n_sheet_m2(), 2.0 * *direct.n_sheet_m2(), 1e-12);
}

// Up to x = 0.45 the offset is 0.79 x, so 0.2 gives 0.158 and 0.45 gives 0.3555. Above that it
// rises faster: 0.5 gives 0.430825 where the line would give 0.395. The name must match in case as
// well, and AlGaAs without a fraction gets zero like the other materials.
TEST(SchrodingerRegion, GammaValleyOffset) {
    struct Case {
        LayerSpec layer;
        double offset_eV;
    };
    const Case cases[] = {
        {LayerSpec("AlGaAs", 10.0, {.x = 0.2}), 0.158},
        {LayerSpec("AlGaAs", 10.0, {.x = 0.45}), 0.3555},
        {LayerSpec("AlGaAs", 10.0, {.x = 0.5}), 0.430825},
        {LayerSpec("AlGaAs", 10.0, {.x = 1.0}), 1.285825},
        {LayerSpec("GaAs", 10.0), 0.0},
        {LayerSpec("algaas", 10.0, {.x = 0.3}), 0.0},
        {LayerSpec("AlGaAs", 10.0), 0.0},
        {LayerSpec("InGaAs", 10.0, {.x = 0.3}), 0.0},
    };
    std::vector<LayerSpec> layers;
    DoubleArray x_mid;
    for (const Case& c : cases) {
        // The size is read before the push, so the depths are 5, 15, 25 nm and so on, the middle
        // of each 10 nm layer and clear of the interfaces.
        x_mid.push_back(10.0 * static_cast<double>(layers.size()) + 5.0);
        layers.push_back(c.layer);
    }
    const DoubleArray offset = _build_direct_gamma_offset_full(layers, x_mid);
    ASSERT_EQ(offset.size(), std::size(cases));
    for (std::size_t i = 0; i < offset.size(); ++i) {
        SCOPED_TRACE(cases[i].layer.material_name + " " +
                     std::to_string(cases[i].layer.x.value_or(-1)));
        EXPECT_CLOSE_ABS(offset[i], cases[i].offset_eV, 1e-12);
    }
}

// With the three channels off the mesh is still built and checked: 501 points come back, and the
// empty range 10 .. 10 is refused just the same.
TEST(SchrodingerRegion, SwitchesAndDensities) {
    FlatBands f = flat_bands();
    const SchrodingerRegionResult none = solve(
        f,
        {.include_electrons = false, .include_heavy_holes = false, .include_light_holes = false});
    EXPECT_TRUE(none.channels.empty());
    EXPECT_EQ(none.x_nm_region.size(), 501u);
    EXPECT_THROW(solve(f,
                       {.include_electrons = false,
                        .include_heavy_holes = false,
                        .include_light_holes = false},
                       10.0, 10.0),
                 ValueError);

    const SchrodingerRegionResult holes = solve(f, {.include_electrons = false});
    ASSERT_EQ(holes.channels.size(), 2u);
    EXPECT_EQ(holes.channels[0].first, "heavy_hole");

    const SchrodingerRegionResult no_density = solve(f, {.compute_density = false});
    ASSERT_EQ(no_density.channels.size(), 3u);
    for (const auto& [key, ch] : no_density.channels) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(ch.density_m3_region || ch.sheet_density_m2 || ch.sheet_density_by_level_m2);
    }
}

// Erasing one key at a time shows that none of the five has a default, unlike the temperature. The
// message is the bare key in single quotes.
TEST(SchrodingerRegion, MissingKeys) {
    for (const char* key : {"x_nm", "Ec_eV", "Ev_eV", "phi_V", "Ef_eV"}) {
        SCOPED_TRACE(key);
        FlatBands f = flat_bands();
        f.out.erase(key);
        try {
            solve(f);
            ADD_FAILURE() << "no error";
        } catch (const KeyError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(key) + "'");
        }
    }
}

TEST(SchrodingerRegion, AccessorsFollowTheElectronChannel) {
    FlatBands f = flat_bands();
    const SchrodingerRegionResult full = solve(f);
    const SchrodingerChannelResult* e = full.electron();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(full.barrier_eV(), e->barrier_eV);
    EXPECT_EQ(full.E_levels_eV(), e->E_levels_eV);
    EXPECT_EQ(full.E_levels_abs_eV(), e->E_levels_abs_eV);
    EXPECT_EQ(full.psi(), e->psi);
    EXPECT_EQ(full.n_q_m3_region(), e->density_m3_region);
    EXPECT_EQ(full.n_sheet_m2(), e->sheet_density_m2);

    // Here the electron channel exists but has no densities, so an empty n_sheet_m2 does not mean
    // that electrons were left out; electron() answers that.
    const SchrodingerRegionResult no_density = solve(f, {.compute_density = false});
    EXPECT_NE(no_density.electron(), nullptr);
    EXPECT_FALSE(no_density.n_q_m3_region().has_value());
    EXPECT_FALSE(no_density.n_sheet_m2().has_value());

    const SchrodingerRegionResult holes = solve(f, {.include_electrons = false});
    EXPECT_EQ(holes.electron(), nullptr);
    EXPECT_EQ(holes.get_channel("electron"), nullptr);
    EXPECT_EQ(holes.get_channel("conduction"), nullptr);
    EXPECT_TRUE(std::isnan(holes.barrier_eV()));
    EXPECT_TRUE(holes.E_levels_eV().empty());
    EXPECT_TRUE(holes.E_levels_abs_eV().empty());
    EXPECT_EQ(holes.psi().rows, 0u);
    EXPECT_EQ(holes.psi().cols, holes.x_nm_region.size());
    EXPECT_FALSE(holes.n_q_m3_region().has_value());
    EXPECT_FALSE(holes.n_sheet_m2().has_value());
}

// The map holds the result as a shared pointer to a const ValueRecord, and record_as has to bring
// back the concrete type with its channels intact.
TEST(SchrodingerRegion, ResultRidesInAnOutputMap) {
    FlatBands f = flat_bands();
    f.out.set("schrodinger", std::shared_ptr<const ValueRecord>(
                                 std::make_shared<SchrodingerRegionResult>(solve(f))));
    const auto back = f.out.at("schrodinger").record_as<SchrodingerRegionResult>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channels.size(), 3u);
}

}  // namespace
}  // namespace laminode
