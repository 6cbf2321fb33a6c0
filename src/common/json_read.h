// Reading JSON text the way the program's files are read: standard JSON plus the bare
// words NaN, Infinity and -Infinity as numbers, members kept in file order (a repeated
// key keeps its first place and takes its last value).
#pragma once

#include <string>
#include <string_view>

#include "common/json_io.h"

namespace laminode {

// The value of a JSON text. ValueError naming the fault and its place for malformed text
// (a byte-order mark at the start included).
Json parse_json(std::string_view text);

// Python's str() of a parsed value: a text unchanged, an integer in decimal, a real in its
// shortest form ("2.5", "1e+17", "nan"), True/False, None, and arrays and objects as one-line
// JSON ("[1, \"a\"]").
std::string json_value_text(const Json& value);

// ValueError naming the first byte that is not part of a valid UTF-8 sequence.
void check_utf8(std::string_view bytes);

}  // namespace laminode
