// The numeric fields of the material records by name, for the records' lookups and the file
// reader, derived from the declarations in model/material_parameters.h.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/material_records.h"

namespace laminode {

// A numeric field of a record's parameters: a plain one points at a double, an optional one
// at an optional double.
template <class Params>
struct NumericField {
    std::string_view name;
    double Params::*value;
    std::optional<double> Params::*optional;
};

template <class Params>
constexpr NumericField<Params> numeric_field(std::string_view name, double Params::*value) {
    return {name, value, nullptr};
}
template <class Params>
constexpr NumericField<Params> numeric_field(std::string_view name,
                                             std::optional<double> Params::*optional) {
    return {name, nullptr, optional};
}

// The fields of a binary record: required parameters plain, optional ones optional.
using BinaryField = NumericField<BinaryParams>;
#define LAMINODE_BINARY_FIELD_ROW(field, presence, short_key, meaning) \
    numeric_field(#field, &BinaryParams::field),
inline constexpr std::array kBinaryFields = {LAMINODE_BINARY_PARAMETERS(LAMINODE_BINARY_FIELD_ROW)};
#undef LAMINODE_BINARY_FIELD_ROW

// The composition-free constants of an alloy record: plain ones kept in "doping", optional
// ones in the entry itself.
using TernaryConstant = NumericField<TernaryParams>;
#define LAMINODE_TERNARY_CONSTANT_ROW(field, place, meaning) \
    numeric_field(#field, &TernaryParams::field),
inline constexpr std::array kTernaryConstants = {
    LAMINODE_TERNARY_CONSTANTS(LAMINODE_TERNARY_CONSTANT_ROW)};
#undef LAMINODE_TERNARY_CONSTANT_ROW

}  // namespace laminode
