/*
 * Checks the translation of a simulation input into solver arguments. layerspecs_from_sim and
 * substrate_layerspec_from_sim turn the layers and the rear reservoir into solver records, and
 * build_solve_kwargs_non_contact combines these with the options that the boundary kind calls for.
 * No solver runs: the tests compare the finished records and options field by field. The reservoir
 * helpers are also tested directly, since the doping types present in the stack help decide which
 * quasi-Fermi level is tied to the metal.
 */
#include "orchestration/solver_boundary_keywords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "orchestration_stacks.h"

namespace laminode {
namespace {

// An empty layer list is replaced by one 200 nm n-type GaAs layer, so a test that passes {} gets
// this default stack and cannot use the helper to build an input without layers.
SimulationInput input_with(BoundaryConditions boundary, std::vector<LayerInput> layers = {},
                           SimulationInputFields fields = {}) {
    if (layers.empty()) layers.emplace_back("GaAs", 200.0, LayerInputFields{.Nd_cm3 = 1e17});
    return SimulationInput(std::move(layers), std::move(boundary), SimulationOptions{},
                           std::move(fields));
}

// ---- Layer records ----

TEST(LayerRecords, CarryEveryFieldOfAGradedLayerAndNothingElse) {
    // Each field gets a value of its own where types allow, so that swapped fields, such as donors
    // and acceptors or the two mobilities, would show up in the comparison.
    LayerInput graded("AlGaAs", 50.0,
                      {.alloy_fraction = 0.3,
                       .alloy_fraction_end = 0.1,
                       .alloy_grad_mode = "lin",
                       .Na_cm3 = 2e16,
                       .Na_cm3_end = 4e16,
                       .Na_grad_mode = "lin",
                       .Nd_cm3 = 1e17,
                       .Nd_cm3_end = 1e18,
                       .Nd_grad_mode = "ln",
                       .dopant_depth_eV = 0.02,
                       .Ef_eV = 1.5,
                       .mu_p_cm2Vs = 200.0,
                       .mu_n_cm2Vs = 3000.0,
                       .tau_mult = 2.0});
    LayerInput plain("GaAs", 100.0);
    const SimulationInput sim =
        input_with(BoundaryConditions(BoundaryType::OHMIC), {graded, plain, plain});
    const std::vector<LayerSpec> specs = layerspecs_from_sim(sim);
    // The two equal plain layers must stay two records; merging them would change the layer count
    // and with it the indices.
    ASSERT_EQ(specs.size(), 3u);
    // The comparison covers the whole record. Ef_eV and tau_mult were set on the input but have no
    // counterpart in the expected record.
    EXPECT_EQ(specs[0], LayerSpec("AlGaAs", 50.0,
                                  {.x = 0.3,
                                   .x_end = 0.1,
                                   .x_grad_mode = "lin",
                                   .ND_cm3 = 1e17,
                                   .ND_cm3_end = 1e18,
                                   .ND_grad_mode = "ln",
                                   .NA_cm3 = 2e16,
                                   .NA_cm3_end = 4e16,
                                   .NA_grad_mode = "lin",
                                   .dopant_depth_eV = 0.02,
                                   .mu_n_cm2Vs = 3000.0,
                                   .mu_p_cm2Vs = 200.0}));
    EXPECT_EQ(specs[1], LayerSpec("GaAs", 100.0));
    EXPECT_FALSE(specs[0].contact_V.has_value());
    EXPECT_TRUE(
        layerspecs_from_sim(input_with(BoundaryConditions(BoundaryType::OHMIC), {plain})).size() ==
        1);
}

TEST(LayerRecords, RearReservoirAndOpenRear) {
    struct Case {
        const char* name;
        std::optional<SubstrateInput> substrate;
        std::optional<LayerSpec> expected;
        bool open;
    };
    // A missing substrate and an open rear both give no record, so _rear_is_open is what tells
    // them apart. The reservoir gets a thickness of 1.0, and its contact voltage of 0.4 V does not
    // appear in the record.
    const std::vector<Case> cases = {
        {"no substrate row", std::nullopt, std::nullopt, false},
        {"open rear", SubstrateInput("", {.rear_open = true}), std::nullopt, true},
        {"doped reservoir",
         SubstrateInput("AlGaAs", {.alloy_fraction = 0.2,
                                   .Na_cm3 = 1e15,
                                   .Nd_cm3 = 3e18,
                                   .dopant_depth_eV = 0.01,
                                   .contact_voltage_V = 0.4}),
         LayerSpec("AlGaAs", 1.0,
                   {.x = 0.2, .ND_cm3 = 3e18, .NA_cm3 = 1e15, .dopant_depth_eV = 0.01}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim =
            input_with(BoundaryConditions(BoundaryType::OHMIC), {}, {.substrate = c.substrate});
        EXPECT_EQ(substrate_layerspec_from_sim(sim), c.expected);
        EXPECT_EQ(_rear_is_open(sim), c.open);
    }
}

// ---- Keyword sets ----

TEST(KeywordSets, EachKindCarriesTheMaterialsLayersAndSpacing) {
    // Each entry supplies just the values its kind needs, which also shows that the other values
    // may stay absent.
    for (const BoundaryConditions& boundary :
         {BoundaryConditions(BoundaryType::SCHOTTKY,
                             {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
          BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}),
          BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = 0.1}),
          BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 1e12}),
          BoundaryConditions(BoundaryType::PHOTO, {.surface_pinning_eV = 0.1})}) {
        SCOPED_TRACE(std::string(value_text(boundary.bc_type)));
        const SimulationInput sim = input_with(boundary);
        const std::shared_ptr<const MaterialDB> mats = testing::no_materials();
        const SolveKwargs kw =
            build_solve_kwargs_non_contact(sim, mats, layerspecs_from_sim(sim), 0.5);
        // Shared pointers compare by address, so this requires the same database object and not an
        // equal copy.
        EXPECT_EQ(kw.materials, mats);
        EXPECT_EQ(kw.layers, layerspecs_from_sim(sim));
        EXPECT_EQ(kw.options.dx_nm, 0.5);
    }
}

TEST(KeywordSets, ValuesOfEachKind) {
    // The boundary is filled with values for several kinds at once. Only the kind changes between
    // the builds below, so a value that reaches the options was picked by the kind, and one that
    // does not was left out on purpose.
    SimulationInput sim =
        input_with(BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.7,
                                                               .contact_voltage_V = 3.0,
                                                               .surface_ns_cm2 = 5e11,
                                                               .surface_pinning_eV = 0.2,
                                                               .cv_mode = false,
                                                               .cv_high_frequency = true,
                                                               .freeze_minority = true}),
                   {}, {.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e18})});
    sim.options.temperature_K = 77.0;
    sim.options.include_holes = false;
    sim.options.fully_ionized = false;
    // The lambda changes sim itself, so after a call sim keeps the last kind that was built.
    const auto build = [&](BoundaryType type) {
        sim.boundary.bc_type = type;
        return build_solve_kwargs_non_contact(sim, testing::no_materials(),
                                              layerspecs_from_sim(sim), 1.0)
            .options;
    };

    const SolveOptions s = build(BoundaryType::SCHOTTKY);
    EXPECT_EQ(s.T, 77.0);
    EXPECT_EQ(s.schottky_Bn_eV, 0.7);
    EXPECT_EQ(s.contact_voltage_V, 3.0);
    EXPECT_TRUE(s.cv_high_frequency);
    EXPECT_TRUE(s.freeze_minority);
    // The input holds a sheet density of 5e11 and a pinning value of 0.2 eV, yet a Schottky build
    // must pass on neither.
    EXPECT_FALSE(s.surface_ns_cm2.has_value());
    EXPECT_EQ(s.Delta_pin_eV, 0.0);
    EXPECT_FALSE(s.include_holes);
    EXPECT_FALSE(s.fully_ionized);
    EXPECT_EQ(s.substrate_layer, substrate_layerspec_from_sim(sim));

    const SolveOptions o = build(BoundaryType::OHMIC);
    EXPECT_TRUE(o.ohmic_contact);
    EXPECT_EQ(o.contact_voltage_V, 3.0);
    EXPECT_FALSE(o.schottky_Bn_eV.has_value());
    EXPECT_FALSE(o.cv_mode);

    // The pinned kind takes over the pinning value and still honours freeze_minority, unlike the
    // photo kind below.
    const SolveOptions p = build(BoundaryType::PINNED);
    EXPECT_EQ(p.Delta_pin_eV, 0.2);
    EXPECT_FALSE(p.ohmic_contact);
    EXPECT_FALSE(p.use_surface_sheet_bc);
    EXPECT_TRUE(p.freeze_minority);

    // A surface-charge build needs both the density and the sheet flag, while the pinning value
    // drops back to zero.
    const SolveOptions q = build(BoundaryType::S_CHARGE);
    EXPECT_EQ(q.surface_ns_cm2, 5e11);
    EXPECT_EQ(q.Delta_pin_eV, 0.0);
    EXPECT_TRUE(q.use_surface_sheet_bc);

    const SolveOptions ph = build(BoundaryType::PHOTO);
    // The photo kind overrides the input here: the 3 V bias becomes 0 V, and the request to freeze
    // minority carriers is turned off.
    EXPECT_EQ(ph.contact_voltage_V, 0.0);
    EXPECT_EQ(ph.Delta_pin_eV, 0.2);
    EXPECT_FALSE(ph.freeze_minority);
    EXPECT_FALSE(ph.surface_Qs_Cpm2.has_value());
}

// The hole level is pinned to the metal in a biased stack with n-type regions only, the electron
// level in one with p-type regions only. Zero bias, C-V mode, or having both types present leaves
// both levels free.
TEST(KeywordSets, MetalPinningFollowsBiasCvModeAndReservoirs) {
    const LayerInput n_layer("GaAs", 100.0, {.Nd_cm3 = 1e17});
    const LayerInput p_layer("GaAs", 100.0, {.Na_cm3 = 1e17});
    struct Case {
        const char* name;
        double bias;
        bool cv_mode;
        std::vector<LayerInput> layers;
        std::optional<SubstrateInput> substrate;
        bool pin_h, pin_e;
    };
    // Minus zero has to count as unbiased. The p-type reservoir under an n stack supplies the
    // second doping type and so cancels the pinning, whereas an open rear adds no reservoir and
    // leaves the n stack pinned.
    const std::vector<Case> cases = {
        {"unbiased", 0.0, false, {n_layer}, std::nullopt, false, false},
        {"minus zero", -0.0, false, {n_layer}, std::nullopt, false, false},
        {"C-V point", 1.0, true, {n_layer}, std::nullopt, false, false},
        {"n stack", 1.0, false, {n_layer}, std::nullopt, true, false},
        {"n stack on p reservoir",
         -1.0,
         false,
         {n_layer},
         SubstrateInput("GaAs", {.Na_cm3 = 1e18}),
         false,
         false},
        {"n stack, open rear",
         1.0,
         false,
         {n_layer},
         SubstrateInput("", {.rear_open = true}),
         true,
         false},
        {"p stack", 0.5, false, {p_layer}, std::nullopt, false, true},
        {"pn stack", 0.5, false, {n_layer, p_layer}, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim = input_with(
            BoundaryConditions(
                BoundaryType::SCHOTTKY,
                {.barrier_height_eV = 0.8, .contact_voltage_V = c.bias, .cv_mode = c.cv_mode}),
            c.layers, {.substrate = c.substrate});
        const SolveOptions o = build_solve_kwargs_non_contact(sim, testing::no_materials(),
                                                              layerspecs_from_sim(sim), 1.0)
                                   .options;
        EXPECT_EQ(o.pin_hole_qfl_to_metal, c.pin_h);
        EXPECT_EQ(o.pin_electron_qfl_to_metal, c.pin_e);
        EXPECT_EQ(o.cv_mode, c.cv_mode);
    }
}

TEST(KeywordSets, MissingValuesAndUnknownKind) {
    struct Case {
        const char* name;
        BoundaryConditions boundary;
    };
    // Each row leaves out one value that its kind must read. The text expected below is what
    // Python's float() reports for None.
    const std::vector<Case> missing = {
        {"schottky without barrier",
         BoundaryConditions(BoundaryType::SCHOTTKY, {.contact_voltage_V = 0.0})},
        {"schottky without bias",
         BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8})},
        {"ohmic without bias", BoundaryConditions(BoundaryType::OHMIC)},
        {"pinned without value", BoundaryConditions(BoundaryType::PINNED)},
        {"surface charge without density", BoundaryConditions(BoundaryType::S_CHARGE)},
        {"photo without value", BoundaryConditions(BoundaryType::PHOTO)},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim = input_with(c.boundary);
        try {
            build_solve_kwargs_non_contact(sim, testing::no_materials(), layerspecs_from_sim(sim),
                                           1.0);
            // Reached only when the build returns normally. Without it, a missing error would let
            // the test pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const TypeError& e) {
            EXPECT_STREQ(e.what(),
                         "float() argument must be a string or a real number, not 'NoneType'");
        }
    }
    // Values another kind would need are not read.
    const SimulationInput ohmic =
        input_with(BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.1}));
    // Barrier, pinning value and sheet density are all absent here, and the layer list is empty,
    // yet an ohmic build succeeds.
    EXPECT_NO_THROW(build_solve_kwargs_non_contact(ohmic, testing::no_materials(), {}, 1.0));

    // The cast makes a value that the builder does not recognise, which must end in an error and
    // not in default options.
    const SimulationInput bad = input_with(BoundaryConditions(static_cast<BoundaryType>(17)));
    try {
        build_solve_kwargs_non_contact(bad, testing::no_materials(), {}, 1.0);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown boundary condition");
    }
}

// A layer counts by the sign of its net doping, donors minus acceptors, at its two faces, so a
// graded layer can be n-type and p-type at once. Equal donors and acceptors cancel and count as
// neither.
TEST(KeywordSets, ReservoirTests) {
    struct Case {
        const char* name;
        std::vector<LayerSpec> layers;
        std::optional<LayerSpec> substrate;
        bool p, n;
    };
    // In the row with an absent end value, the donors stay at 1e17 at the far face, so the net is
    // 1e17 - 1e16 = 9e16 and still n-type. Reading the absent value as zero would give -1e16 and
    // wrongly report a p-type region. A substrate is judged by its base values alone.
    const std::vector<Case> cases = {
        {"compensated",
         {LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 1e17})},
         std::nullopt,
         false,
         false},
        {"undoped", {LayerSpec("GaAs", 10)}, std::nullopt, false, false},
        {"graded n to p",
         {LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .ND_cm3_end = 0.0, .NA_cm3_end = 1e18})},
         std::nullopt,
         true,
         true},
        {"end value absent reads the base",
         {LayerSpec("GaAs", 10, {.ND_cm3 = 1e17, .NA_cm3 = 0.0, .NA_cm3_end = 1e16})},
         std::nullopt,
         false,
         true},
        {"substrate only",
         {LayerSpec("GaAs", 10)},
         LayerSpec("GaAs", 1.0, {.NA_cm3 = 1e18}),
         true,
         false},
        {"substrate end values ignored",
         {LayerSpec("GaAs", 10)},
         LayerSpec("GaAs", 1.0, {.ND_cm3_end = 1e18}),
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_has_p_type_reservoir(c.layers, c.substrate), c.p);
        EXPECT_EQ(_has_n_type_reservoir(c.layers, c.substrate), c.n);
    }
}

}  // namespace
}  // namespace laminode
