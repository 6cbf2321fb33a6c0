// A small materials file for solver tests: the factory GaAs, AlGaAs, SiO2 and MnTe_NiAs
// entries plus binaries derived from GaAs that isolate one property each.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/json_io.h"
#include "common/test_dirs.h"
#include "model/materials_file.h"

namespace laminode::testing {

struct FixtureOptions {
    bool algaas_bgn = false;  // give AlGaAs its own narrowing coefficients
    bool gaas_bgn = true;     // keep GaAs's narrowing coefficients
};

inline std::string factory_materials_path() {
    return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
}

inline Json materials_fixture_json(const FixtureOptions& opt) {
    std::ifstream in(factory_materials_path());
    const Json factory = Json::parse(in);
    Json out = factory;
    out["materials"] = Json::array();
    Json gaas;
    for (const Json& m : factory["materials"]) {
        const std::string name = m["name"];
        if (name == "GaAs") gaas = m;
        if (name == "GaAs" || name == "AlGaAs" || name == "SiO2" || name == "MnTe_NiAs") {
            Json copy = m;
            if (name == "GaAs" && !opt.gaas_bgn) copy["params"].erase("bgn_A_eV");
            if (name == "AlGaAs" && opt.algaas_bgn) {
                copy["bgn_N0_cm3"] = 1e18;
                copy["bgn_A_eV"] = 0.05;
                copy["bgn_dEg_max_eV"] = 0.2;
            }
            out["materials"].push_back(copy);
        }
    }
    const auto derived = [&](const std::string& name, auto edit) {
        Json m = gaas;
        m["name"] = name;
        edit(m["params"]);
        out["materials"].push_back(m);
    };
    derived("Plain", [](Json& p) {
        p.erase("bgn_N0_cm3");
        p.erase("bgn_A_eV");
        p.erase("bgn_dEg_max_eV");
    });
    derived("Narrow", [](Json& p) { p["Eg_eV"] = 0.15; });
    derived("OwnIonisation", [](Json& p) { p["ioniz_c"] = 2.0; });
    derived("HalfValley", [](Json& p) { p["val"] = 0.5; });
    return out;
}

// The fixture as a file in a scratch folder of its own, removed with the object.
class MaterialsFixtureFile {
  public:
    explicit MaterialsFixtureFile(const FixtureOptions& opt = {}) {
        write_file(path_, materials_fixture_json(opt).dump(1));
    }

    std::string path() const { return path_.string(); }

  private:
    TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "fixture_materials.json";
};

// The fixture's database; its file is gone again when this returns.
inline std::shared_ptr<const MaterialDB> load_materials_fixture(const FixtureOptions& opt = {}) {
    const MaterialsFixtureFile file(opt);
    return load_materials_database(file.path());
}

}  // namespace laminode::testing
