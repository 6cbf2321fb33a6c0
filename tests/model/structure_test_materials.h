// Materials files for the structure-table tests: the factory file beside the test programs,
// and small files written into a scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_dirs.h"
#include "model/materials_db.h"

namespace laminode::testing {

inline std::string factory_materials_path() {
    return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
}

// A binary entry with every required parameter; `na_cm3` is its default acceptor density.
inline std::string binary_material_entry(const std::string& name, double na_cm3 = 0.0) {
    std::string params;
    for (auto key : BINARY_PARAMS) {
        if (!params.empty()) params += ", ";
        const double value = key == "NA_cm3" ? na_cm3 : key == "ND_cm3" ? 0.0 : 1.0;
        params += "\"" + std::string(key) + "\": " + std::to_string(value);
    }
    return R"({"name": ")" + name + R"(", "type": "binary", "params": {)" + params + "}}";
}

inline std::string ternary_material_entry(const std::string& name) {
    return R"({"name": ")" + name +
           R"(", "type": "ternary", "curves": {"eg": [{"x": [0, 1], "coeffs": [1.4, 1.2, 0.0]}]}})";
}

// A materials file of the given entries in a scratch folder; rewrite() replaces its content.
class ScratchMaterials {
  public:
    explicit ScratchMaterials(const std::vector<std::string>& entries) { rewrite(entries); }

    void rewrite(const std::vector<std::string>& entries) {
        std::string list;
        for (const auto& entry : entries) list += (list.empty() ? "" : ", ") + entry;
        write_file(path(), R"({"format": "laminode-materials", "revision": 1, "materials": [)" +
                               list + "]}");
    }
    std::string path() const { return (dir_.path() / "materials.json").string(); }

  private:
    TempDir dir_;
};

}  // namespace laminode::testing
