/*
 * Loads the materials.json from the runtime directory and checks its data, not the loader: each
 * expected material answers the canonical keys with finite numbers, insulators have zero mobility,
 * and band edges on the common scale give known interface offsets. Each test loads its own
 * database through delivered(), so they share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "model/materials_file.h"
#include "model/materials_test_support.h"

namespace laminode {
namespace {

using namespace laminode::testing;

// ---------------------------------------------------------------------------------------
// The delivered file

const char* const kDeliveredMaterials[] = {
    "GaAs",       "SIGaAs",    "AlAs",      "AlGaAs", "InAs",  "InGaAs", "InP",   "SIInP",
    "GaP",        "Si",        "SiO2",      "GaN",    "PGaN",  "AlGaN",  "InGaN", "InGaAs_InP",
    "InAlAs_InP", "MnTe_NiAs", "MgTe_NiAs", "Si3N4",  "Al2O3", "HfO2"};

// LAMINODE_RUNTIME_DIR must expand to a string literal, because the path is formed by joining
// adjacent literals.
std::shared_ptr<const MaterialDB> delivered() {
    return load_materials_database(LAMINODE_RUNTIME_DIR "/materials.json");
}

// Binaries answer without a composition, alloys over the whole composition range.
TEST(DeliveredMaterials, EveryMaterialAnswersEveryCanonicalKey) {
    const auto db = delivered();
    for (const char* name : kDeliveredMaterials) {
        SCOPED_TRACE(name);
        // Stops the test before at() is asked for a name that the file does not hold.
        ASSERT_TRUE(db->contains(name));
        const MaterialLike& m = db->at(name);
        const bool alloy = dynamic_cast<const TernaryMaterial*>(&m) != nullptr;
        for (auto key : CANONICAL_KEYS) {
            SCOPED_TRACE(std::string(key));
            if (!alloy) {
                EXPECT_TRUE(std::isfinite(m.get(key)));
                continue;
            }
            // The range includes both pure ends and 0.45, where the gap of AlGaAs changes branch.
            for (double x : {0.0, 0.25, 0.45, 0.5, 1.0}) EXPECT_TRUE(std::isfinite(m.get(key, x)));
        }
        // The same composition goes to binaries and alloys, so a binary must still answer when it
        // is given one.
        const double x = 0.3;
        EXPECT_GT(m.get("eg", x), 0.0);
        EXPECT_GT(m.get("er", x), 1.0);
        EXPECT_GT(m.get("me", x), 0.0);
        EXPECT_GE(m.get("val", x), 1.0);
        EXPECT_GT(m.get("mh", x), 0.0);
        EXPECT_GT(m.get("mlh", x), 0.0);
        EXPECT_GE(m.get("ed", x), 0.0);
        EXPECT_GE(m.get("ea", x), 0.0);
    }
    EXPECT_GT(materials_revision(fs::path(LAMINODE_RUNTIME_DIR) / "materials.json"), 0);
}

TEST(DeliveredMaterials, InsulatorsCarryNoCarriers) {
    const auto db = delivered();
    // This walks the whole database instead of the list above, so an insulator added to the file
    // must also be named here.
    for (const auto& [name, record] : *db) {
        SCOPED_TRACE(name);
        const bool oxide = name == "SiO2" || name == "Si3N4" || name == "Al2O3" || name == "HfO2";
        EXPECT_EQ(is_insulator(*record), oxide);
        if (oxide) {
            EXPECT_EQ(record->get("mu_e"), 0.0);
            EXPECT_EQ(record->get("mu_h"), 0.0);
        } else {
            EXPECT_GT(record->get("mu_e", 0.3), 0.0);
            EXPECT_GT(record->get("mu_h", 0.3), 0.0);
        }
    }
}

// Offsets on the common scale reproduce the textbook heterojunctions.
TEST(DeliveredMaterials, BandOffsetsOfKnownInterfaces) {
    const auto db = delivered();
    const auto ec = [&](const char* name, std::optional<double> x = std::nullopt) {
        return db->at(name).get("dec", x);
    };
    // The valence edge lies one gap below the conduction edge. Electron offsets are therefore
    // barrier minus well, and hole offsets well minus barrier, which makes both positive.
    const auto ev = [&](const char* name, std::optional<double> x = std::nullopt) {
        return ec(name, x) - db->at(name).get("eg", x);
    };
    // Al0.3Ga0.7As/GaAs: about 60 % of the 0.37 eV gap step in the conduction band.
    EXPECT_NEAR(ec("AlGaAs", 0.3) - ec("GaAs"), 0.22, 0.02);
    // With the 0.22 eV above, the two steps add up to about the whole gap difference, and 0.22 of
    // 0.37 is 59 %.
    EXPECT_NEAR(ev("GaAs") - ev("AlGaAs", 0.3), 0.16, 0.02);
    // Si/SiO2: 3.2 eV for electrons, about 4.7 eV for holes.
    EXPECT_NEAR(ec("SiO2") - ec("Si"), 3.2, 0.05);
    EXPECT_NEAR(ev("Si") - ev("SiO2"), 4.7, 0.1);
    // In0.53Ga0.47As/In0.52Al0.48As and /InP lattice-matched to InP.
    EXPECT_NEAR(ec("InAlAs_InP") - ec("InGaAs_InP"), 0.50, 0.03);
    EXPECT_NEAR(ec("InP") - ec("InGaAs_InP"), 0.25, 0.03);
    // The gap curve of AlGaAs meets GaAs, and its direct and indirect branches meet.
    EXPECT_DOUBLE_EQ(db->at("GaAs").get("Eg_eV"), db->at("AlGaAs").get("eg", 0.0));
    // The two compositions lie 1e-9 apart on either side of the change of branch, so a jump of
    // more than 1 meV between the branches fails.
    EXPECT_NEAR(db->at("AlGaAs").get("eg", 0.45), db->at("AlGaAs").get("eg", 0.45 + 1e-9), 1e-3);
    EXPECT_NEAR(db->at("AlGaAs").get("eg", 1.0), db->at("AlAs").get("Eg_eV"), 0.01);
}

}  // namespace
}  // namespace laminode
