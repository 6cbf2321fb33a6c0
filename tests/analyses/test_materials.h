// A small materials file written for one test into a scratch folder of its own: a GaAs-like
// n-type semiconductor "Semi", an insulator "Oxide" and an alloy "Alloy" whose mobility and
// mass curves depend on x.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/test_dirs.h"

namespace laminode::testing {

class TestMaterialsFile {
  public:
    TestMaterialsFile() {
        std::ofstream(path_) << R"({"format": "laminode-materials", "revision": 1, "materials": [
  {"name": "Semi", "type": "binary", "params": )"
                             << binary_params(12.9, 8000.0, 400.0) << R"(},
  {"name": "Oxide", "type": "binary", "is_insulator": true, "params": )"
                             << binary_params(3.9, 0.0, 0.0) << R"(},
  {"name": "Alloy", "type": "ternary", "curves": {
     "me": [{"x": [0, 1], "coeffs": [0.067, 0.083, 0.0]}],
     "val": [{"x": [0, 1], "coeffs": [1.0, 0.0, 0.0]}],
     "er": [{"x": [0, 1], "coeffs": [12.9, -2.84, 0.0]}],
     "emo": [{"x": [0, 1], "coeffs": [8000.0, -10000.0, 0.0]}],
     "hmo": [{"x": [0, 1], "coeffs": [400.0, -200.0, 0.0]}]}}
]})";
    }
    TestMaterialsFile(const TestMaterialsFile&) = delete;
    TestMaterialsFile& operator=(const TestMaterialsFile&) = delete;

    std::string path() const { return path_.string(); }

  private:
    static std::string binary_params(double eps_r, double mu_e, double mu_h) {
        return R"({"Eg_eV": 1.424, "dec_eV": 0.0, "eps_r": )" + std::to_string(eps_r) +
               R"(, "me": 0.067, "val": 1.0, "mh": 0.5, "mlh": 0.08, "Ed_eV": 0.006,
                  "Ea_eV": 0.03, "Edd_eV": 0.0, "Eda_eV": 0.0, "ND_cm3": 0.0, "NA_cm3": 0.0,
                  "Ndd_cm3": 0.0, "Nda_cm3": 0.0, "mu_e": )" +
               std::to_string(mu_e) + R"(, "mu_h": )" + std::to_string(mu_h) +
               R"(, "tau_e": 1e-9, "tau_h": 1e-9, "pol": 0.0, "abs_": 0.0})";
    }

    TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "test_materials.json";
};

}  // namespace laminode::testing
