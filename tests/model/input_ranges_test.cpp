/*
 * Checks that physical inputs outside their allowed ranges are refused with a message that names
 * the field, the limits and the value. Three levels are covered: range_problem for a single
 * number, check_input_ranges for a finished SimulationInput, and build_simulation_input for typed
 * form and table text. The record check names fields as the record does, while the form uses its
 * own labels and row numbers. Each case changes a valid input, and an empty expected message means
 * that the input must pass.
 */
#include "model/input_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "model/structure_input.h"
#include "model/structure_test_materials.h"

namespace laminode {
namespace {

using testing::factory_materials_path;

// Every ordered comparison with NaN is false, so a check that only asks whether a value is below
// the minimum or above the maximum would let it through. The NaN cases guard against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(InputRanges, AValueOutsideOrNoNumberIsNamedWithTheRange) {
    // Both limits belong to the range: 1 and 2000 pass, 0.999 and 2000.5 do not.
    const struct {
        double value;
        const char* want;  // "" inside the range
    } cases[] = {
        {1.0, ""},
        {2000.0, ""},
        {300.0, ""},
        {0.999, "T must be between 1 and 2000 (got 0.999)."},
        {2000.5, "T must be between 1 and 2000 (got 2000.5)."},
        {1e308, "T must be between 1 and 2000 (got 1e+308)."},
        {-1e308, "T must be between 1 and 2000 (got -1e+308)."},
        {kNaN, "T must be between 1 and 2000 (got nan)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(range_problem(c.value, "T", TEMPERATURE_RANGE_K).value_or(""), c.want);
    }
}

// A valid Schottky input with one layer. The cases reach into layers[0] and overwrite single
// fields, so it needs at least that layer.
SimulationInput schottky_input() {
    return SimulationInput({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                       .contact_voltage_V = 0.0}),
                           SimulationOptions{});
}

// Returns an empty string when the input is accepted, which lets accepted and refused cases share
// one comparison.
std::string refusal_of(const SimulationInput& sim) {
    try {
        check_input_ranges(sim);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

TEST(InputRanges, TheSolveEntryRefusesTheFirstRecordFieldOutsideItsRange) {
    using Change = void (*)(SimulationInput&);
    // Layers are counted from 1 in the messages, so a bad value in layers[0] is reported as layer
    // 1. The end value of a grading is checked as well as its start.
    const struct {
        const char* name;
        Change change;
        const char* want;
    } cases[] = {
        {"as built", [](SimulationInput&) {}, ""},
        {"cold", [](SimulationInput& s) { s.options.temperature_K = 0.001; },
         "temperature_K must be between 1 and 2000 (got 0.001)."},
        {"hot", [](SimulationInput& s) { s.options.temperature_K = 1e308; },
         "temperature_K must be between 1 and 2000 (got 1e+308)."},
        {"barrier", [](SimulationInput& s) { s.boundary.barrier_height_eV = 1e308; },
         "barrier_height_eV must be between -10 and 10 (got 1e+308)."},
        {"bias", [](SimulationInput& s) { s.boundary.contact_voltage_V = -150.0; },
         "contact_voltage_V must be between -100 and 100 (got -150)."},
        {"an ohmic surface does not read the barrier",
         [](SimulationInput& s) {
             // Only fields that the boundary type uses are checked. The barrier of 1e308 must pass
             // here, though the same value is refused on a Schottky surface.
             s.boundary = BoundaryConditions(BoundaryType::OHMIC,
                                             {.barrier_height_eV = 1e308, .contact_voltage_V = 1});
         },
         ""},
        {"pinning",
         [](SimulationInput& s) {
             s.boundary = BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = kNaN});
         },
         "surface_pinning_eV must be between -10 and 10 (got nan)."},
        {"sheet density",
         [](SimulationInput& s) {
             s.boundary = BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 2e16});
         },
         "surface_ns_cm2 must be between -1e+16 and 1e+16 (got 2e+16)."},
        {"terminal", [](SimulationInput& s) { s.bottom_contact_V = 1e308; },
         "bottom_contact_V must be between -100 and 100 (got 1e+308)."},
        {"graded doping", [](SimulationInput& s) { s.layers[0].Nd_cm3_end = 1e24; },
         "layer 1 Nd_cm3_end must be between -1e+23 and 1e+23 (got 1e+24)."},
        {"substrate voltage",
         [](SimulationInput& s) { s.substrate = SubstrateInput("GaAs", {.contact_voltage_V = 200}); },
         "substrate contact_voltage_V must be between -100 and 100 (got 200)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_input();
        c.change(sim);
        EXPECT_EQ(refusal_of(sim), c.want);
    }
}

// What the form and the table refuse, with their own labels, before anything is solved.
TEST(InputRanges, TheFormRefusesAFieldOutsideItsRangeByItsLabel) {
    // Cell 4 holds the n-doping, and "1e17/1e308" there is a grading whose end alone is out of
    // range. The substrate is a table row too, so its voltage is reported under row 2.
    const TableCells rows = {{"GaAs", "400", "", "", "2e16"}, {"substrate: GaAs", "", "", "", "2e18"}};
    using Change = void (*)(FormValues&, TableCells&);
    // Zero kelvin lies outside 1 to 2000 as well, so its own message appears only if that test
    // comes before the range check. 0.001 K gets the range message.
    const struct {
        const char* name;
        Change change;
        const char* want;  // "" when the input is built
    } cases[] = {
        {"as typed", [](FormValues&, TableCells&) {}, ""},
        {"1 K", [](FormValues& f, TableCells&) { f.temperature_text = "1"; }, ""},
        {"2000 K", [](FormValues& f, TableCells&) { f.temperature_text = "2000"; }, ""},
        {"0.001 K", [](FormValues& f, TableCells&) { f.temperature_text = "0.001"; },
         "Temperature (K) must be between 1 and 2000 (got 0.001)."},
        {"1e308 K", [](FormValues& f, TableCells&) { f.temperature_text = "1e308"; },
         "Temperature (K) must be between 1 and 2000 (got 1e+308)."},
        {"zero kelvin keeps its own message",
         [](FormValues& f, TableCells&) { f.temperature_text = "0"; },
         "Temperature must be greater than zero."},
        {"barrier", [](FormValues& f, TableCells&) { f.height_text = "1e308"; },
         "Schottky barrier Phi_Bn (eV) must be between -10 and 10 (got 1e+308)."},
        {"Schottky bias", [](FormValues& f, TableCells&) { f.contact_text = "1e308"; },
         "Schottky bias Vtop-Vrear (V) must be between -100 and 100 (got 1e+308)."},
        {"ohmic value",
         [](FormValues& f, TableCells&) {
             // The one contact text takes its label and range from the boundary choice: up to 100
             // either way for an ohmic contact, 10 for pinning and 1e16 for a surface charge.
             f.boundary_text = "ohmic";
             f.contact_text = "-1e308";
         },
         "Ohmic contact value must be between -100 and 100 (got -1e+308)."},
        {"pinning",
         [](FormValues& f, TableCells&) {
             f.boundary_text = "pinned";
             // 11 would be a valid contact voltage, so this refusal shows that the pinning range
             // is the one applied.
             f.contact_text = "11";
         },
         "Surface pinning value (eV) must be between -10 and 10 (got 11)."},
        {"sheet density",
         [](FormValues& f, TableCells&) {
             f.boundary_text = "surface charge";
             f.contact_text = "1e17";
         },
         "Surface electron sheet density (cm^-2) must be between -1e+16 and 1e+16 (got 1e+17)."},
        {"doping", [](FormValues&, TableCells& t) { t[0][4] = "1e17/1e308"; },
         "Row 1: n-doping (cm^-3) must be between -1e+23 and 1e+23 (got 1e+308)."},
        {"layer voltage",
         [](FormValues& f, TableCells& t) {
             f.boundary_text = "contact bias";
             // The row has five cells. It must grow to eight before cell 7, the voltage, can be
             // written, and the cells between stay empty.
             t[0].resize(8);
             t[0][7] = "1e308";
         },
         "Row 1: Layer voltage (V) must be between -100 and 100 (got 1e+308)."},
        {"substrate voltage",
         [](FormValues&, TableCells& t) {
             t[1].resize(8);
             t[1][7] = "-500";
         },
         "Row 2: substrate contact voltage (V) must be between -100 and 100 (got -500)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No boundary text is set, so the form's default applies. The messages of the barrier and
        // bias cases show that it is the Schottky contact.
        FormValues form{.height_text = "0.8", .contact_text = "0"};
        TableCells cells = rows;
        c.change(form, cells);
        const InputBuild build =
            build_simulation_input(cells, form, factory_materials_path());
        if (*c.want == '\0') {
            // The problem's text is read only when this check fails, which is just when there is a
            // problem to read.
            EXPECT_FALSE(build.problem) << build.problem->text;
            EXPECT_TRUE(build.input);
        } else {
            // The test must stop here if no problem is reported, because the next lines read
            // through it.
            ASSERT_TRUE(build.problem);
            EXPECT_EQ(build.problem->title, "Bad value");
            EXPECT_EQ(build.problem->text, c.want);
        }
    }
}

}  // namespace
}  // namespace laminode
