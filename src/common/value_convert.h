// The conversions that readers of stored maps apply to a Value: to a real, an integer or a
// text, as float(v), int(v) and str(v) do. Truth values are Value::truthy().
#pragma once

#include <cstdint>
#include <string>

#include "common/value_map.h"

namespace laminode {

// Numbers and booleans convert; a text must spell a real (ValueError otherwise); any other
// kind is a TypeError "float() argument must be a string or a real number, not '<kind>'".
double to_real(const Value& v);
// Integers and booleans convert, reals truncate toward zero, texts must spell an integer;
// any other kind is a TypeError.
std::int64_t to_integer(const Value& v);
// The text form: texts unchanged, reals in shortest round-trip form ("0.5", "3.0"),
// "True"/"False", "None", lists and maps in their printed form.
std::string to_text(const Value& v);

}  // namespace laminode
