// The application's name, version and copyright details, and the texts made from them.
// Its own namespace keeps `materials_revision` (text) apart from the materials database's
// reader of the same name (integer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace laminode::app_version {

inline constexpr std::string_view APP_NAME = "Laminode";
inline constexpr std::string_view APP_LONG_NAME = "Laminode - 1D Semiconductor Solver";
// Dot-separated numbers, optionally a hyphen and a pre-release suffix.
inline constexpr std::string_view VERSION = "1.0.0";
inline constexpr std::string_view COPYRIGHT_YEAR = "2026";
// Set at build time (LAMINODE_COPYRIGHT_HOLDER).
extern const std::string_view COPYRIGHT_HOLDER;

// "standard build", or "photocathode build" with the extension flag on. Never fails.
std::string build_label();
// The factory materials database's revision as decimal text; "?" when it cannot be had.
// Never fails.
std::string materials_revision();
// "Version 1.0.0 (standard build)".
std::string version_string();
// VERSION as at most three dot-separated integers ("1.0.0-beta" -> "1.0.0"; none -> "0").
std::string numeric_version();
// VERSION safe in a file name ("1.0 rc/2" -> "1.0_rc_2"; nothing left -> "unversioned").
std::string artifact_suffix();

// The texts above for a given version, and materials_revision with the database module's
// reader given: the reader's integer as text, or, when it throws, the "revision" member of
// the first of `file_candidates` that exists (the working directory's "materials.json",
// then the one beside the executable).
std::string _numeric_version(std::string_view version);
std::string _artifact_suffix(std::string_view version);
std::string _materials_revision(const std::function<std::int64_t()>& database_revision,
                                const std::vector<std::filesystem::path>& file_candidates);

}  // namespace laminode::app_version
