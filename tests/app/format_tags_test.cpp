// The materials file and the structure file in one program, as the application links them:
// each reader keeps its own format tag, however the two modules' objects are combined.
#include <gtest/gtest.h>

#include <string>

#include "app/structure_io.h"
#include "common/errors.h"
#include "common/json_read.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"
#include "model/materials_db.h"

namespace laminode {
namespace {

using testing::failure_of;

const char* const kFactoryMaterials = LAMINODE_RUNTIME_DIR "/materials.json";

TEST(FormatTags, EachReaderKeepsItsOwnTag) {
    EXPECT_EQ(materials_db::FORMAT, "laminode-materials");
    EXPECT_EQ(structure_io::FORMAT, "laminode-ui-structure");

    const auto db = load_materials_database(kFactoryMaterials);
    EXPECT_TRUE(db->contains("GaAs"));

    TempDir dir;
    const auto structure = dir.path() / "structure.pjson";
    const UIStructureDoc doc({{"GaAs", "100"}}, Json::object());
    save_structure(structure, doc);
    EXPECT_EQ(parse_json(read_file(structure))["format"], "laminode-ui-structure");
    EXPECT_EQ(load_structure(structure), doc);

    // Each reader refuses the other's file by its own tag.
    EXPECT_EQ(failure_of([&] { load_materials_database(structure.string()); }),
              "ValueError: " + structure.string() + ": not a laminode-materials file");
    EXPECT_EQ(failure_of([] { load_structure(kFactoryMaterials); }),
              "ValueError: Not a laminode-ui-structure file");
}

}  // namespace
}  // namespace laminode
