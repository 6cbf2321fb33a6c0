/*
 * Pins down the values that simulation records start with and the conversions that rewrite them:
 * pinned-surface fields filled from each other, log gradings turned linear, and sweep settings
 * carried to and from a string-keyed map. Most tests run a table of inputs and expected results
 * under SCOPED_TRACE, so a failure names its row. The sweep-setting tests build on each other: the
 * first fixes keys and defaults, the next two feed loose and bad values, and the last sends a
 * changed record through its map and back.
 */
#include "model/simulation_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.h"

// Required fields and immutable records are enforced at compile time: LayerInput, LayerSpec,
// SubstrateInput, BoundaryConditions and SimulationInput take their required fields as
// constructor arguments, and layer records reach the solver only by const reference.

namespace laminode {
namespace {

// For a PINNED boundary the constructor fills whichever of the two fields is absent from the
// other: field 0.35 alone gives 0.35 in both, value 0.2 alone gives 0.2 in both. When both are
// given they stay as given, even if they differ, as with 0.1 and 0.3.
TEST(BoundaryConditions, ConstructionKeepsPinningFieldsInStep) {
    struct Case {
        const char* name;
        std::optional<double> field, value, want_field, want_value;
    };
    // The zero case guards the presence test: 0.0 must be copied like other numbers, so the
    // constructor has to ask whether the optional holds a value, not whether that value is
    // non-zero.
    const Case cases[] = {
        {"only field", 0.35, std::nullopt, 0.35, 0.35},
        {"only value", std::nullopt, 0.2, 0.2, 0.2},
        {"zero field counts as present", 0.0, std::nullopt, 0.0, 0.0},
        {"both kept", 0.1, 0.3, 0.1, 0.3},
        {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundaryConditions bc(BoundaryType::PINNED,
                              {.surface_value = c.value, .surface_pinning_eV = c.field});
        EXPECT_EQ(bc.surface_pinning_eV, c.want_field);
        EXPECT_EQ(bc.surface_value, c.want_value);
    }
    // Code that changes one field later must change the other itself: here the two end up as 0.9
    // and 0.4.
    BoundaryConditions bc(BoundaryType::PINNED, {.surface_pinning_eV = 0.4});
    bc.surface_value = 0.9;
    EXPECT_EQ(bc.surface_pinning_eV, 0.4);  // the hook runs at construction only
}

// The defaults are spelled out as literals, so a changed default fails here instead of quietly
// altering simulations that leave the field unset.
TEST(SimulationRecords, Defaults) {
    BoundaryConditions bc(BoundaryType::SCHOTTKY);
    EXPECT_FALSE(bc.cv_mode);
    EXPECT_TRUE(bc.cv_high_frequency);
    EXPECT_FALSE(bc.freeze_minority);
    SimulationOptions o;
    EXPECT_EQ(o.temperature_K, 300.0);
    EXPECT_EQ(o.mesh_dx_nm, 0.5);
    EXPECT_EQ(o.schrodinger_mesh_nm, 0.1);
    EXPECT_TRUE(o.fully_ionized && o.include_electrons && o.include_holes);
    LayerInput l("GaAs", 100.0);
    // Doping defaults to a plain zero, while composition and grading mode default to absent. A
    // reader can therefore tell a composition that was not given from one of 0.0.
    EXPECT_EQ(l.Na_cm3, 0.0);
    EXPECT_FALSE(l.alloy_fraction.has_value());
    EXPECT_FALSE(l.Nd_grad_mode.has_value());

    // Both inputs are built from the same parts, so they start equal. Equality takes in the
    // extensions: one note set on a makes the two differ, while the map of b stays empty because
    // each input owns its own.
    SimulationInput a({l}, bc, o), b({l}, bc, o);
    EXPECT_EQ(a, b);
    a.extensions.set("material_notes", StringList{"note"});
    EXPECT_TRUE(b.extensions.empty());
    EXPECT_NE(a, b);
    EXPECT_FALSE(a._phi_init_V.has_value());

    struct Named {
        BoundaryType type;
        const char* text;
    };
    // Each text is checked in both directions. The texts are not the enumerator names in small
    // letters: S_CHARGE is written "surface charge", with a space.
    for (auto [type, text] :
         {Named{BoundaryType::SCHOTTKY, "schottky"}, Named{BoundaryType::OHMIC, "ohmic"},
          Named{BoundaryType::PINNED, "pinned"}, Named{BoundaryType::S_CHARGE, "surface charge"},
          Named{BoundaryType::PHOTO, "photo"}}) {
        EXPECT_EQ(value_text(type), text);
        EXPECT_EQ(boundary_type_from_text(text), type);
    }
    // The lookup is exact, so a capital letter is refused with ValueError and not folded to
    // "schottky".
    EXPECT_THROW(boundary_type_from_text("Schottky"), ValueError);
    EXPECT_EQ(value_text(TransportBCType::SURFACE_RECOMB), "surface_recomb");
}

// Builds the full sentence expected from sanitize_gradient_modes. The position counts from 1, so
// the layer at index 0 is "Layer 1".
std::string warning(int position, const std::string& material, const std::string& label) {
    return "Layer " + std::to_string(position) + " (" + material + "): the " + label +
           " log gradient has a non-positive endpoint (log grading needs both endpoints > 0); "
           "using a linear gradient.";
}

// A grading is rewritten in place to "lin", with one warning returned, when its mode reads as
// "ln", an end value is present and an endpoint is not above zero.
TEST(SanitizeGradientModes, TurnsIllPosedLogGradingsLinear) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        LayerInputFields fields;
        std::optional<std::string> want_na_mode;
        std::size_t warnings;
    };
    // The mode is compared trimmed and without regard to case, but a sound grading keeps its exact
    // spelling: " LN " from 1e16 to 1e18 stays " LN ", while from 0 it becomes "lin". NaN fails
    // because it does not compare greater than zero; infinity does, so it passes. An absent mode
    // stays absent even when the start is zero.
    const Case cases[] = {
        {"zero start", {.Na_cm3 = 0.0, .Na_cm3_end = 1e18, .Na_grad_mode = "ln"}, "lin", 1},
        {"linear mode untouched",
         {.Na_cm3 = 0.0, .Na_cm3_end = 1e18, .Na_grad_mode = "lin"},
         "lin",
         0},
        {"uniform untouched", {.Na_cm3 = 0.0, .Na_grad_mode = "ln"}, "ln", 0},
        {"both positive", {.Na_cm3 = 1e16, .Na_cm3_end = 1e18, .Na_grad_mode = " LN "}, " LN ", 0},
        {"padded mode, zero start",
         {.Na_cm3 = 0.0, .Na_cm3_end = 1e18, .Na_grad_mode = " LN "},
         "lin",
         1},
        {"negative end", {.Na_cm3 = 1e16, .Na_cm3_end = -1.0, .Na_grad_mode = "ln"}, "lin", 1},
        {"nan end", {.Na_cm3 = 1e16, .Na_cm3_end = nan, .Na_grad_mode = "ln"}, "lin", 1},
        {"infinite end", {.Na_cm3 = 1e16, .Na_cm3_end = 1.0 / 0.0, .Na_grad_mode = "ln"}, "ln", 0},
        {"absent mode", {.Na_cm3 = 0.0, .Na_cm3_end = 1e18}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LayerInput> layers{LayerInput("GaAs", 10.0, c.fields)};
        auto w = sanitize_gradient_modes(layers);
        EXPECT_EQ(w.size(), c.warnings);
        EXPECT_EQ(layers[0].Na_grad_mode, c.want_na_mode);
        // The size check above does not stop the test, so this guard keeps a missing warning from
        // being read past the end of an empty vector.
        if (!w.empty()) {
            EXPECT_EQ(w[0], warning(1, "GaAs", "acceptor doping"));
        }
    }
}

// Warnings come layer by layer, and within a layer composition precedes doping and lifetime. A
// layer with an empty material name is shown as "?".
TEST(SanitizeGradientModes, OrderLabelsAndAbsentStart) {
    std::vector<LayerInput> layers{
        LayerInput("AlGaAs", 10.0,
                   {.alloy_fraction = 0.0,
                    .alloy_fraction_end = 0.3,
                    .alloy_grad_mode = "ln",
                    .Nd_cm3 = 0.0,
                    .Nd_cm3_end = 1e18,
                    .Nd_grad_mode = "ln"}),
        LayerInput("", 5.0,
                   {.alloy_fraction_end = 0.2,
                    .alloy_grad_mode = "ln",
                    .tau_mult = 1.0,
                    .tau_mult_end = -2.0,
                    .tau_grad_mode = "ln"}),
    };
    auto w = sanitize_gradient_modes(layers);
    // ASSERT ends the test on a wrong count, since the next lines index four elements.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], warning(1, "AlGaAs", "composition"));
    EXPECT_EQ(w[1], warning(1, "AlGaAs", "donor doping"));
    EXPECT_EQ(w[2], warning(2, "?", "composition"));  // absent start is not acceptable
    EXPECT_EQ(w[3], warning(2, "?", "lifetime multiplier"));
    EXPECT_EQ(layers[1].tau_grad_mode, "lin");
    std::vector<LayerInput> none;
    EXPECT_TRUE(sanitize_gradient_modes(none).empty());
}

// The keys are compared as an ordered list, so a new setting must be added here at its own place.
TEST(CVSettings, DefaultMapInFieldOrder) {
    CVSettings s;
    s.cv_high_frequency = false;
    ValueMap m = s.to_dict();
    EXPECT_EQ(
        m.keys(),
        (StringList{"v_start", "v_stop", "v_step", "cv_only", "x_ref_mode", "x_ref_nm",
                    "store_profiles_every", "accumulation_guard", "ns_jump_factor", "contact_type",
                    "contact_thickness_nm", "contact_doping_cm3", "schottky_barrier_height_eV",
                    "flatband_auto_barrier", "schottky_side", "cap_method", "cv_high_frequency",
                    "max_consecutive_failures", "max_sweep_seconds", "mos_curve_kind"}));
    // The map says true although the field was set to false above, so this field does not survive
    // a trip through the map.
    EXPECT_TRUE(m.get_bool("cv_high_frequency"));
    EXPECT_EQ(m.get_string("mos_curve_kind"), "high_frequency");
    EXPECT_EQ(m.get_double("v_step"), -0.02);
    // An unset reference position is stored as none under its key; the key is not left out.
    EXPECT_TRUE(m.at("x_ref_nm").is_none());
    EXPECT_EQ(m.get_string("contact_type"), "schottky_ohmic");
    EXPECT_EQ(CVSettings::from_dict({}), CVSettings{});
}

TEST(CVSettings, FromDictConversions) {
    ValueMap m{{"v_start", "0.5"},
               {"store_profiles_every", 2.9},
               {"cv_only", 0},
               {"x_ref_nm", 12},
               {"cv_high_frequency", false},
               {"v_sotp", 3.0},
               {"contact_type", "ohmic_ohmic"},
               {"accumulation_guard", "false"},
               {"max_consecutive_failures", "5"},
               {"cap_method", 1.5}};
    CVSettings s = CVSettings::from_dict(m);
    EXPECT_EQ(s.v_start, 0.5);
    // A number is cut, not rounded: 2.9 gives 2.
    EXPECT_EQ(s.store_profiles_every, 2);
    EXPECT_FALSE(s.cv_only);
    EXPECT_EQ(s.x_ref_nm, Value(12));
    EXPECT_TRUE(s.cv_high_frequency);
    EXPECT_EQ(s.v_stop, -1.0);
    EXPECT_EQ(s.contact_type, "ideal_ohmic_ohmic");
    EXPECT_TRUE(s.accumulation_guard);  // a non-empty text is true
    EXPECT_EQ(s.max_consecutive_failures, 5);
    EXPECT_EQ(s.cap_method, "1.5");
    // Only the exact text "ohmic_ohmic" is renamed. Its capital form and unknown texts come
    // through unchanged and unchecked.
    for (const char* kept : {"hf_mos_mis", "OHMIC_OHMIC", "anything"})
        EXPECT_EQ(CVSettings::from_dict({{"contact_type", kept}}).contact_type, kept);
}

// The exception type tells the cause: none or a list cannot be a number and gives TypeError, while
// unreadable text gives ValueError. Text for an integer field must be whole, so "2.5" is refused
// although the number 2.9 is accepted.
TEST(CVSettings, FromDictFailures) {
    EXPECT_THROW(CVSettings::from_dict({{"v_step", Value()}}), TypeError);
    EXPECT_THROW(CVSettings::from_dict({{"v_step", "abc"}}), ValueError);
    EXPECT_THROW(CVSettings::from_dict({{"store_profiles_every", "2.5"}}), ValueError);
    EXPECT_THROW(CVSettings::from_dict({{"max_sweep_seconds", StringList{}}}), TypeError);
    // The first failing key in field order is the one reported.
    try {
        CVSettings::from_dict({{"v_stop", "bad"}, {"v_start", "worse"}});
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "could not convert string to float: 'worse'");
    }
}

// cv_high_frequency is left at its default because a false would not come back.
TEST(CVSettings, RoundTripsThroughItsMap) {
    CVSettings s;
    s.v_start = 0.3;
    s.v_stop = -2.0;
    s.v_step = -0.05;
    s.cv_only = false;
    s.x_ref_nm = 4.5;
    s.store_profiles_every = 5;
    // This contact type passes through unchanged; "ohmic_ohmic" would return under its new name
    // and break the equality.
    s.contact_type = "hf_mos_mis";
    s.flatband_auto_barrier = true;
    s.cap_method = "fd";
    s.max_sweep_seconds = 0.0;
    EXPECT_EQ(CVSettings::from_dict(s.to_dict()), s);
}

}  // namespace
}  // namespace laminode
