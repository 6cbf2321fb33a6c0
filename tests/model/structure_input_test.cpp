/*
 * Checks how texts stored for the mesh, carrier and unit choices become numbers and switches. An
 * unrecognised text raises no error in these lookups: it falls back to a usable setting.
 */
#include "model/structure_input.h"

#include <gtest/gtest.h>

#include <string>

namespace laminode {
namespace {

TEST(StructureInput, MeshSpacingIsTheFirstWordOfTheMeshComboText) {
    // Only a positive finite number is taken from the first word; otherwise the spacing is 0.5,
    // the same as the default of SimulationOptions::mesh_dx_nm.
    const std::pair<const char*, double> cases[] = {
        {"0.05 nm", 0.05},
        {"0.1 nm", 0.1},
        {"0.25 nm", 0.25},
        {"0.5 nm", 0.5},
        {"1.0 nm", 1.0},
        {"2.0 nm", 2.0},
        {"4.0 nm", 4.0},
        {" 3\tnm", 3.0},
        // Texts no item has, as an edited or damaged document could hold them.
        {"", 0.5},
        {"   ", 0.5},
        {"0 nm", 0.5},
        {"-1 nm", 0.5},
        {"fine", 0.5},
        {"nan nm", 0.5},
        {"inf", 0.5},
    };
    for (const auto& [text, dx_nm] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(mesh_dx_from_text(text), dx_nm);
    }
    for (std::string_view item : mesh_spacing_items()) EXPECT_NE(mesh_dx_from_text(item), 0.0);
}

TEST(StructureInput, CarrierModesAndSchrodingerUnitsByTheirTexts) {
    // Texts match after trimming and without regard to case. Freezing the minority carriers still
    // keeps both kinds included, and "both" gives the same switches as "default".
    const struct {
        const char* text;
        bool electrons, holes, freeze;
    } modes[] = {
        {"default", true, true, false},       {" No Holes ", true, false, false},
        {"no electrons", false, true, false}, {"freeze minority", true, true, true},
        {"both", true, true, false},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.text);
        const CarrierMode& mode = carrier_mode(m.text);
        EXPECT_EQ(mode.include_electrons, m.electrons);
        EXPECT_EQ(mode.include_holes, m.holes);
        EXPECT_EQ(mode.freeze_minority, m.freeze);
    }
    // The result is a factor to nanometres: a spacing of 5 angstroms is 5 x 0.1 = 0.5 nm. An empty
    // text counts as nanometres.
    EXPECT_EQ(schrodinger_mesh_unit_nm("Angstroms"), 0.1);
    EXPECT_EQ(schrodinger_mesh_unit_nm("Nanometers"), 1.0);
    EXPECT_EQ(schrodinger_mesh_unit_nm(""), 1.0);
}

}  // namespace
}  // namespace laminode
