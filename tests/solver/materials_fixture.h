// A small materials file for solver tests: the factory GaAs, AlGaAs, SiO2 and MnTe_NiAs
// entries plus binaries derived from GaAs that isolate one property each.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/json_io.h"

namespace laminode::testing {

struct FixtureOptions {
    bool algaas_bgn = false;  // give AlGaAs its own narrowing coefficients
    bool gaas_bgn = true;     // keep GaAs's narrowing coefficients
};

inline std::string factory_materials_path() {
    return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
}

// Writes the fixture into the test's temporary folder and returns its path.
inline std::string write_materials_fixture(const std::string& file_name,
                                           const FixtureOptions& opt = {}) {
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
    const std::string path =
        (std::filesystem::temp_directory_path() / ("laminode_solver_" + file_name)).string();
    std::ofstream(path) << out.dump(1);
    return path;
}

}  // namespace laminode::testing
