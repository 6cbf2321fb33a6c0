// Helpers of the materials tests: error texts of a call, scoped environment, working folder
// and platform probes, small materials files, and three copies of a materials file in a
// scratch folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"
#include "model/materials_db.h"

namespace laminode::testing {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ScopedCwd {
  public:
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

  private:
    fs::path old_;
};

// Restores the real installed-application probe and factory-copy folders after a test.
struct ScopedPlatform {
    ScopedPlatform(std::optional<bool> frozen, std::optional<std::vector<fs::path>> folders) {
        _override_frozen(frozen);
        _override_bundled_folders(std::move(folders));
    }
    ~ScopedPlatform() {
        _override_frozen(std::nullopt);
        _override_bundled_folders(std::nullopt);
    }
};

// The 21 required parameters of a binary entry, with Eg_eV given.
inline std::string binary_params_json(double gap = 1.424, const std::string& extra = "") {
    std::string out = "{";
    for (auto key : BINARY_PARAMS) {
        out += "\"" + std::string(key) + "\": " + (key == "Eg_eV" ? std::to_string(gap) : "1.0");
        out += ", ";
    }
    out += extra.empty() ? "\"pol\": 0.0" : extra;
    return out + "}";
}

inline std::string file_with(const std::string& entries) {
    return R"({"format": "laminode-materials", "revision": 3, "materials": [)" + entries + "]}";
}

inline std::string binary_entry(const std::string& name, double gap = 1.424,
                                const std::string& more = "") {
    return R"({"name": ")" + name + R"(", "type": "binary", )" + more + R"("params": )" +
           binary_params_json(gap) + "}";
}

inline const char* const kAlGaAsEntry = R"({"name": "AlGaAs", "type": "ternary",
    "curves": {"eg": [{"x": [0, 1], "coeffs": [1.45, 1.2, 0.1]}]}})";

inline std::shared_ptr<const MaterialDB> load_text(const TempDir& dir, const std::string& text,
                                                   const std::string& file = "materials.json") {
    write_file(dir.path() / file, text);
    return load_materials_database((dir.path() / file).string());
}

// A binary record with a few fields set and one optional parameter.
inline BinaryMaterial sample_binary() {
    return BinaryMaterial("GaAs", "III-V",
                          {.is_insulator = false,
                           .Eg_eV = 1.424,
                           .eps_r = 12.9,
                           .mu_e = 8500.0,
                           .abs_ = 3.0,
                           .Ed_ref_cm3 = 2e16});
}

// A per-user copy, a working-directory copy and a factory copy, each with its own name.
struct ThreeCopies {
    TempDir root;
    fs::path user_dir = root.path() / "appdata" / "Laminode";
    fs::path factory_dir = root.path() / "factory";
    fs::path work_dir = root.path() / "work";
    ScopedEnv appdata{"APPDATA", (root.path() / "appdata").string()};

    ThreeCopies() {
        fs::create_directories(user_dir);
        fs::create_directories(factory_dir);
        fs::create_directories(work_dir / "sub");
        write_file(user_dir / "materials.json", file_with(binary_entry("User")));
        write_file(factory_dir / "materials.json", file_with(binary_entry("Factory")));
        write_file(factory_dir / "other.json", file_with(binary_entry("FactoryOther")));
    }
};

}  // namespace laminode::testing
