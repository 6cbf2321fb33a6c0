#include "model/materials_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/errors.h"

namespace laminode {
namespace {

// The delivered file answers every canonical key of every material: binaries without a
// composition, alloys over the whole composition range.
TEST(DeliveredMaterials, EveryMaterialAnswersEveryCanonicalKey) {
    const auto db = load_materials_database(LAMINODE_RUNTIME_DIR "/materials.json");
    for (const char* name :
         {"GaAs",      "SIGaAs", "AlAs",  "AlGaAs",     "InAs",       "InGaAs",
          "InP",       "SIInP",  "GaP",   "Si",         "SiO2",       "GaN",
          "PGaN",      "AlGaN",  "InGaN", "InGaAs_InP", "InAlAs_InP", "MnTe_NiAs",
          "MgTe_NiAs", "Si3N4",  "Al2O3", "HfO2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(db->contains(name));
        const MaterialLike& m = db->at(name);
        const bool alloy = dynamic_cast<const TernaryMaterial*>(&m) != nullptr;
        for (auto key : _CANONICAL_KEYS) {
            SCOPED_TRACE(std::string(key));
            if (!alloy) {
                EXPECT_TRUE(std::isfinite(m.get(key)));
                continue;
            }
            for (double x : {0.0, 0.25, 0.45, 0.5, 1.0}) EXPECT_TRUE(std::isfinite(m.get(key, x)));
        }
        EXPECT_GT(m.get("eg", 0.3), 0.0);
        EXPECT_GT(m.get("er", 0.3), 1.0);
    }
}

}  // namespace
}  // namespace laminode
