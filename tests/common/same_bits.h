// Two results compared bit for bit, so that a NaN equals itself: numbers, arrays, values and
// maps, nested maps included. A record value (an opaque result object) is compared by the
// caller's `same_record`; without one, two records are the same only when they are one.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "common/value_map.h"

namespace laminode::testing {

using SameRecordFn = std::function<bool(const Value& a, const Value& b)>;

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool same_bits(const ValueMap& a, const ValueMap& b, const SameRecordFn& same_record = {});

inline bool same_bits(const Value& a, const Value& b, const SameRecordFn& same_record = {}) {
    if (a.kind() != b.kind()) return false;
    if (a.is_double()) return same_bits(a.as_double(), b.as_double());
    if (a.is_array()) return same_bits(a.as_array(), b.as_array());
    if (a.is_map()) return same_bits(a.as_map(), b.as_map(), same_record);
    if (a.is_record() && same_record) return same_record(a, b);
    return a == b;
}

inline bool same_bits(const ValueMap& a, const ValueMap& b, const SameRecordFn& same_record) {
    if (a.keys() != b.keys()) return false;
    for (const auto& [key, value] : a)
        if (!same_bits(value, b.at(key), same_record)) return false;
    return true;
}

}  // namespace laminode::testing
