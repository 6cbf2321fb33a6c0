/*
 * Checks how stored C-V settings are matched to a layer stack, and how a barrier set for the sweep
 * finds its way back into the form. The tests build small stacks with the helpers below and load a
 * test materials database, which tells the code under test what each layer's material is. The
 * first test pins the contact models a stack allows, the next ones what replaces a stored value
 * and which note explains it, and the last the barrier handed back. Layers are listed from the top
 * of the stack down, so their order decides the expected result.
 */
#include "analyses/cv_settings_fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyses/test_materials.h"
#include "model/materials_db.h"

namespace laminode {
namespace {

using testing::TestMaterialsFile;

// The default ohmic boundary has no barrier to offer, so a test about barriers must pass its own
// Schottky boundary. Both arguments are taken by value and moved on.
SimulationInput stack(std::vector<LayerInput> layers,
                      BoundaryConditions boundary = BoundaryConditions(BoundaryType::OHMIC)) {
    return SimulationInput(std::move(layers), std::move(boundary), SimulationOptions{});
}

// Both helpers default to the same doping, in cm^-3, so a p_layer next to an n_layer differs in
// type alone and makes a plain junction.
LayerInput n_layer(double nm, double Nd = 1e17) { return LayerInput("Semi", nm, {.Nd_cm3 = Nd}); }
LayerInput p_layer(double nm, double Na = 1e17) { return LayerInput("Semi", nm, {.Na_cm3 = Na}); }

// An insulator on top leaves only the MOS model and a change of doping type only the ohmic pair. A
// stack of one type gets the Schottky model, and the ohmic pair as well once an undoped or
// insulating layer lies between its doped layers.
TEST(CVSettingsFit, ContactModelsAStackCanCarry) {
    TestMaterialsFile materials;
    const auto db = load_materials_database(materials.path());
    // The junction lies inside a single layer here: acceptors of 1e18 at its end outweigh the 1e17
    // donors, so comparing whole layers with each other would not find it.
    SimulationInput graded_pn = stack({n_layer(50)});
    graded_pn.layers[0].Na_cm3_end = 1e18;  // turns p-type towards the rear
    // The stack itself is n-type throughout; the p-type side comes from the substrate alone, which
    // must therefore count as the rear of the structure.
    SimulationInput on_substrate = stack({n_layer(50)});
    on_substrate.substrate = SubstrateInput("Semi", {.Na_cm3 = 1e17});
    using C = CVContact;
    // The rows with two entries also fix their order, with the ohmic pair first.
    const struct {
        const char* name;
        SimulationInput sim;
        std::vector<CVContact> fits;
    } cases[] = {
        {"insulator on top", stack({LayerInput("Oxide", 5), p_layer(50)}), {C::MosMis}},
        {"n on n+", stack({n_layer(50), n_layer(50, 1e19)}), {C::SchottkyOhmic}},
        {"p on n", stack({p_layer(50), n_layer(50)}), {C::IdealOhmicOhmic}},
        {"a grading that turns the type", graded_pn, {C::IdealOhmicOhmic}},
        {"n on a p substrate", on_substrate, {C::IdealOhmicOhmic}},
        {"n, undoped, n",
         stack({n_layer(50), LayerInput("Semi", 20), n_layer(50)}),
         {C::IdealOhmicOhmic, C::SchottkyOhmic}},
        {"a buried insulator",
         stack({n_layer(50), LayerInput("Oxide", 5), n_layer(50)}),
         {C::IdealOhmicOhmic, C::SchottkyOhmic}},
        {"a contact layer is no part of the stack",
         stack({LayerInput("contact", 1), n_layer(50), LayerInput(" Contact ", 1)}),
         {C::SchottkyOhmic}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Vectors compare element by element, so a missing, extra or reordered contact model fails
        // the row.
        EXPECT_EQ(fitting_cv_contacts(c.sim, *db), c.fits);
    }
}

// A contact type that does not fit is replaced by one that does, and a single note names both. An
// empty stored map stands for the dialog's own Schottky–Ohmic, which is tested against the stack
// like a stored type. With an unknown material the fit cannot be judged, so the stored type stays
// and no note is written.
TEST(CVSettingsFit, StoredSettingsGiveWayToOnesThatFitWithALineSayingWhy) {
    TestMaterialsFile materials;
    const auto db = load_materials_database(materials.path());
    const SimulationInput mos = stack({LayerInput("Oxide", 5), p_layer(50)});
    const SimulationInput diode = stack({n_layer(50), n_layer(50, 1e19)});
    const SimulationInput pn = stack({p_layer(50), n_layer(50)});
    const struct {
        const char* name;
        SimulationInput sim;
        ValueMap stored;
        std::string contact;  // what the dialog opens with
        std::vector<std::string> notes;
    } cases[] = {
        {"MOS settings on a diode",
         diode,
         {{"contact_type", "hf_mos_mis"}},
         "schottky_ohmic",
         {"The stored contact type MOS / MIS needs an insulator on top of the stack, which this "
          "stack has not; Schottky–Ohmic is selected instead."}},
        {"a Schottky model on a pn stack",
         pn,
         {{"contact_type", "schottky_ohmic"}},
         "ideal_ohmic_ohmic",
         {"The stored contact type Schottky–Ohmic does not fit a stack with a pn junction; Ideal "
          "Ohmic–Ohmic is selected instead."}},
        {"the dialog's own Schottky model on a MOS stack",
         mos,
         {},
         "hf_mos_mis",
         {"The stored contact type Schottky–Ohmic does not fit a stack with an insulator on top; "
          "MOS / MIS is selected instead."}},
        {"ohmic contacts with nothing between them",
         diode,
         {{"contact_type", "ideal_ohmic_ohmic"}},
         "schottky_ohmic",
         {"The stored contact type Ideal Ohmic–Ohmic needs a pn junction, an undoped layer or an "
          "insulator between its contacts, which this stack has not; Schottky–Ohmic is selected "
          "instead."}},
        {"fitting settings stay as they are",
         pn,
         {{"contact_type", "ideal_ohmic_ohmic"}},
         "ideal_ohmic_ohmic",
         {}},
        {"a material the database lacks leaves the model to the sweep",
         stack({LayerInput("Unobtainium", 5), p_layer(50)}),
         {{"contact_type", "schottky_ohmic"}},
         "schottky_ohmic",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVSettingsFit fit = cv_settings_for_structure(c.sim, c.stored, *db);
        EXPECT_EQ(fit.defaults.get_string("contact_type"), c.contact);
        EXPECT_EQ(fit.notes, c.notes);
        // The contact type is taken out of both copies because it may differ by design. What
        // remains must be equal, so the function may neither drop a stored key nor add one of its
        // own.
        ValueMap rest = fit.defaults, stored_rest = c.stored;
        rest.erase("contact_type");
        stored_rest.erase("contact_type");
        EXPECT_EQ(rest, stored_rest) << "nothing else changes";
    }
}

// The structure's barrier wins over the stored one, but only when the boundary is of the Schottky
// kind and has a value. The note appears only when the two values differ.
TEST(CVSettingsFit, TheSweepUsesTheBarrierOfTheStructure) {
    TestMaterialsFile materials;
    const auto db = load_materials_database(materials.path());
    const auto diode = [](BoundaryConditions b) { return stack({n_layer(50)}, std::move(b)); };
    // Three rows share this 0.7 eV boundary, so they differ only in what was stored: 0.8, nothing,
    // or the same 0.7.
    const BoundaryConditions schottky_07(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.7});
    const struct {
        const char* name;
        SimulationInput sim;
        ValueMap stored;
        double barrier_eV;
        std::vector<std::string> notes;
    } cases[] = {
        {"the form's barrier over the stored one",
         diode(schottky_07),
         {{"schottky_barrier_height_eV", 0.8}},
         0.7,
         {"Schottky barrier ΦBn 0.7 eV from the structure (the C-V settings held 0.8 eV)."}},
        {"over the dialog's own",
         diode(schottky_07),
         {},
         0.7,
         {"Schottky barrier ΦBn 0.7 eV from the structure (the C-V settings held 0.8 eV)."}},
        {"the same barrier says nothing",
         diode(schottky_07),
         {{"schottky_barrier_height_eV", 0.7}},
         0.7,
         {}},
        {"an ohmic boundary has no barrier to give",
         diode(BoundaryConditions(BoundaryType::OHMIC)),
         {{"schottky_barrier_height_eV", 0.85}},
         0.85,
         {}},
        {"a Schottky boundary without one",
         diode(BoundaryConditions(BoundaryType::SCHOTTKY)),
         {{"schottky_barrier_height_eV", 0.85}},
         0.85,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVSettingsFit fit = cv_settings_for_structure(c.sim, c.stored, *db);
        // A key left out means that the dialog's 0.8 eV would apply. A row that expects 0.7
        // therefore fails in the other branch if the structure's barrier was never written.
        if (fit.defaults.contains("schottky_barrier_height_eV")) {
            EXPECT_EQ(fit.defaults.get_double("schottky_barrier_height_eV"), c.barrier_eV);
        } else {
            EXPECT_EQ(c.barrier_eV, 0.8) << "absent: the dialog's own";
        }
        EXPECT_EQ(fit.notes, c.notes);
    }
}

// The optional last argument names the keys that the caller set on purpose. Those keys are neither
// replaced nor mentioned in a note.
TEST(CVSettingsFit, WhatTheCallerChoseStaysAsGiven) {
    TestMaterialsFile materials;
    const auto db = load_materials_database(materials.path());
    // Both stored values clash with this structure: the junction rules out the Schottky contact,
    // and its 0.7 eV differs from the stored 0.9. Without a list of chosen keys that makes two
    // notes.
    const SimulationInput pn =
        stack({p_layer(50), n_layer(50)},
              BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.7}));
    const ValueMap stored{{"contact_type", "schottky_ohmic"}, {"schottky_barrier_height_eV", 0.9}};
    const CVSettingsFit all = cv_settings_for_structure(pn, stored, *db);
    EXPECT_EQ(all.notes.size(), 2u);
    const CVSettingsFit chosen =
        cv_settings_for_structure(pn, stored, *db, {"contact_type", "schottky_barrier_height_eV"});
    EXPECT_EQ(chosen.defaults, stored);
    EXPECT_TRUE(chosen.notes.empty());
    // The protection works key by key: the contact type stays although it does not fit, while the
    // barrier still moves from 0.9 to 0.7.
    const CVSettingsFit barrier_only = cv_settings_for_structure(pn, stored, *db, {"contact_type"});
    EXPECT_EQ(barrier_only.defaults.get_string("contact_type"), "schottky_ohmic");
    EXPECT_EQ(barrier_only.defaults.get_double("schottky_barrier_height_eV"), 0.7);
}

// The result is empty unless the form has something to take over, which needs a Schottky boundary,
// a sweep that uses the barrier, and a value other than the form's own.
TEST(CVSettingsFit, ABarrierChangedInTheDialogBecomesTheForms) {
    const SimulationInput diode = stack(
        {n_layer(50)}, BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.7}));
    const auto settings = [](const char* contact, double barrier, bool flatband = false) {
        CVSettings s;
        s.contact_type = contact;
        s.schottky_barrier_height_eV = barrier;
        s.flatband_auto_barrier = flatband;
        return s;
    };
    EXPECT_EQ(cv_barrier_for_form(diode, settings("schottky_ohmic", 0.65)), 0.65);
    EXPECT_EQ(cv_barrier_for_form(diode, settings("hf_mos_mis", 3.1)), 3.1);
    // The same 0.7 eV on both sides is no change, so nothing is returned.
    EXPECT_FALSE(cv_barrier_for_form(diode, settings("schottky_ohmic", 0.7)));
    // Sweeps that do not use the barrier leave the form alone.
    EXPECT_FALSE(cv_barrier_for_form(diode, settings("schottky_ohmic", 0.65, true)));
    EXPECT_FALSE(cv_barrier_for_form(diode, settings("ideal_ohmic_ohmic", 0.65)));
    // An ohmic form has no barrier field to update, even if the sweep itself used a Schottky
    // contact.
    const SimulationInput ohmic = stack({n_layer(50)});
    EXPECT_FALSE(cv_barrier_for_form(ohmic, settings("schottky_ohmic", 0.65)));
}

}  // namespace
}  // namespace laminode
