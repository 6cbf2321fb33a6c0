// The numeric fields of BinaryParams by name, for the record's lookup and the file reader.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/material_records.h"

namespace laminode {

// The numeric fields of BinaryParams in declaration order: required ones point at a double,
// optional ones at an optional double. Both the required-parameter list and the lookup by
// name are derived from this one table.
struct BinaryField {
    std::string_view name;
    double BinaryParams::*value;
    std::optional<double> BinaryParams::*optional;
};

inline constexpr std::array<BinaryField, 27> kBinaryFields = {{
    {"Eg_eV", &BinaryParams::Eg_eV, nullptr},
    {"dec_eV", &BinaryParams::dec_eV, nullptr},
    {"eps_r", &BinaryParams::eps_r, nullptr},
    {"me", &BinaryParams::me, nullptr},
    {"val", &BinaryParams::val, nullptr},
    {"mh", &BinaryParams::mh, nullptr},
    {"mlh", &BinaryParams::mlh, nullptr},
    {"Ed_eV", &BinaryParams::Ed_eV, nullptr},
    {"Ea_eV", &BinaryParams::Ea_eV, nullptr},
    {"Edd_eV", &BinaryParams::Edd_eV, nullptr},
    {"Eda_eV", &BinaryParams::Eda_eV, nullptr},
    {"ND_cm3", &BinaryParams::ND_cm3, nullptr},
    {"NA_cm3", &BinaryParams::NA_cm3, nullptr},
    {"Ndd_cm3", &BinaryParams::Ndd_cm3, nullptr},
    {"Nda_cm3", &BinaryParams::Nda_cm3, nullptr},
    {"mu_e", &BinaryParams::mu_e, nullptr},
    {"mu_h", &BinaryParams::mu_h, nullptr},
    {"tau_e", &BinaryParams::tau_e, nullptr},
    {"tau_h", &BinaryParams::tau_h, nullptr},
    {"pol", &BinaryParams::pol, nullptr},
    {"abs_", &BinaryParams::abs_, nullptr},
    {"Ed_ref_cm3", nullptr, &BinaryParams::Ed_ref_cm3},
    {"Ea_ref_cm3", nullptr, &BinaryParams::Ea_ref_cm3},
    {"ioniz_c", nullptr, &BinaryParams::ioniz_c},
    {"bgn_N0_cm3", nullptr, &BinaryParams::bgn_N0_cm3},
    {"bgn_A_eV", nullptr, &BinaryParams::bgn_A_eV},
    {"bgn_dEg_max_eV", nullptr, &BinaryParams::bgn_dEg_max_eV},
}};

}  // namespace laminode
