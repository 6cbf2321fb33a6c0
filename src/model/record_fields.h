// The numeric fields of the material records by name, for the records' lookups and the file
// reader, derived from the declarations in model/material_parameters.h.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/material_records.h"

namespace laminode {

// A numeric field of BinaryParams: required ones point at a double, optional ones at an
// optional double.
struct BinaryField {
    std::string_view name;
    double BinaryParams::*value;
    std::optional<double> BinaryParams::*optional;
};

constexpr BinaryField binary_field(std::string_view name, double BinaryParams::*value) {
    return {name, value, nullptr};
}
constexpr BinaryField binary_field(std::string_view name,
                                   std::optional<double> BinaryParams::*optional) {
    return {name, nullptr, optional};
}

#define LAMINODE_BINARY_FIELD_ROW(field, presence, short_key, meaning) \
    binary_field(#field, &BinaryParams::field),
inline constexpr std::array kBinaryFields = {LAMINODE_BINARY_PARAMETERS(LAMINODE_BINARY_FIELD_ROW)};
#undef LAMINODE_BINARY_FIELD_ROW

// A composition-free constant of TernaryParams: a plain number kept in "doping", or an
// optional one kept in the entry itself.
struct TernaryConstant {
    std::string_view name;
    double TernaryParams::*value;
    std::optional<double> TernaryParams::*optional;
};

constexpr TernaryConstant ternary_constant(std::string_view name, double TernaryParams::*value) {
    return {name, value, nullptr};
}
constexpr TernaryConstant ternary_constant(std::string_view name,
                                           std::optional<double> TernaryParams::*optional) {
    return {name, nullptr, optional};
}

#define LAMINODE_TERNARY_CONSTANT_ROW(field, place, meaning) \
    ternary_constant(#field, &TernaryParams::field),
inline constexpr std::array kTernaryConstants = {
    LAMINODE_TERNARY_CONSTANTS(LAMINODE_TERNARY_CONSTANT_ROW)};
#undef LAMINODE_TERNARY_CONSTANT_ROW

}  // namespace laminode
