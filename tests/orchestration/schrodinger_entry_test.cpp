// Bound states and the quantum feedback through the solve entry, on an AlGaAs/GaAs
// modulation-doped heterostructure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/value_map.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

// Layers run from the surface down: 35 nm of doped AlGaAs, a 10 nm undoped spacer, then GaAs from
// 45 nm on. The Schrödinger window of 40 to 140 nm therefore starts 5 nm above the interface and
// takes in part of the barrier as well as the well. Only the feedback flag varies, so two inputs
// built here differ in nothing else.
SimulationInput heterostructure(bool self_consistent) {
    return SimulationInput({LayerInput("AlGaAs", 35.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                            LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                            LayerInput("GaAs", 300.0, {.Na_cm3 = 1e15})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           {.enable_schrodinger = true,
                            .schrodinger_start_nm = 40.0,
                            .schrodinger_stop_nm = 140.0,
                            .schrodinger_mesh_nm = 0.1,
                            .quantum_self_consistent = self_consistent});
}

// Both the record and its optional density are dereferenced unchecked, so the output must hold a
// region result solved with densities.
double bound_sheet_m2(const ValueMap& out) {
    return *out.at("schrodinger").record_as<SchrodingerRegionResult>()->n_sheet_m2();
}

TEST(QuantumEntry, FeedbackRaisesTheBoundSheetDensityAndConverges) {
    SimulationInput classical = heterostructure(false);
    const ValueMap plain = run_vurazez(classical, {.materials_path = kMaterials, .dx_nm = 0.5});
    EXPECT_FALSE(plain.contains("quantum_feedback"));

    SimulationInput quantum = heterostructure(true);
    const ValueMap fed = run_vurazez(quantum, {.materials_path = kMaterials, .dx_nm = 0.5});
    const ValueMap& summary = fed.get_map("quantum_feedback");
    EXPECT_TRUE(summary.get_bool("converged"));
    // More than one iteration means the bound charge was recomputed from re-solved bands, not only
    // from the classical ones.
    EXPECT_GT(summary.get_int("iterations"), 1);
    EXPECT_TRUE(fed.get_bool("converged"));

    // The output's keys from the feedback on come in this order.
    const StringList keys = fed.keys();
    // A missing key yields keys.size(), which is less than no other position. The chain of strict
    // comparisons, closed by the size check, thus proves that all five keys are present as well as
    // ordered.
    const auto at = [&](const char* key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    EXPECT_LT(at("quantum_feedback"), at("quantum_feedback_charge_Cpm3"));
    EXPECT_LT(at("quantum_feedback_charge_Cpm3"), at("temperature_K"));
    EXPECT_LT(at("temperature_K"), at("schrodinger"));
    EXPECT_LT(at("schrodinger"), at("Efield_Vpcm"));
    EXPECT_LT(at("Efield_Vpcm"), static_cast<std::ptrdiff_t>(keys.size()));

    // The classical well is too narrow; self-consistency widens it and more electrons bind.
    EXPECT_GT(bound_sheet_m2(fed), 1.05 * bound_sheet_m2(plain));
}

}  // namespace
}  // namespace laminode
