// Reading JSON text the way the program's files are read: standard JSON plus the bare
// words NaN, Infinity and -Infinity as numbers, members kept in file order (a repeated
// key keeps its first place and takes its last value).
#pragma once

#include <string_view>

#include "common/json_io.h"

namespace laminode {

// The value of a JSON text. ValueError naming the fault and its place for malformed text
// (a byte-order mark at the start included).
Json parse_json(std::string_view text);

// ValueError naming the first byte that is not part of a valid UTF-8 sequence.
void check_utf8(std::string_view bytes);

}  // namespace laminode
