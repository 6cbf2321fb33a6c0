// JSON in the layouts the program's files fix: the text form of json.dumps (indent or one
// line, ", " / ": " separators, optionally sorted keys, \uXXXX escapes of non-ASCII text),
// and conversion between JSON values and ValueMap.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/value_map.h"

namespace laminode {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that is read or written (Python's reader stops near
// it too): every walk over a document may recurse this deep, and no deeper.
inline constexpr int MAX_JSON_DEPTH = 1000;

struct JsonLayout {
    std::optional<int> indent;                 // absent: one line
    bool sort_keys = false;
    bool ensure_ascii = true;                  // escape every character outside ' '..'~'
    std::optional<std::string> item_separator; // absent: ", " on one line, "," when indented
    std::string key_separator = ": ";
};

// The text of a JSON value in the given layout. Reals are written in their shortest
// round-trip form ("1e-05", "3.0"); NaN and infinities as NaN, Infinity, -Infinity.
// ValueError for arrays and objects nested deeper than MAX_JSON_DEPTH.
std::string dump_json(const Json& value, const JsonLayout& layout = {});

// True when the text starts with the UTF-8 byte-order mark.
bool starts_with_utf8_bom(std::string_view text);

// JSON value of a Value (arrays, texts, maps and lists of maps; records are refused with
// TypeError) and back. A JSON array becomes a real array when all its items are numbers,
// a text list when all are texts (also when empty), a map list when all are objects;
// anything else is refused with TypeError.
Json to_json(const Value& value);
Json to_json(const ValueMap& map);
Value value_from_json(const Json& json);
ValueMap map_from_json(const Json& json);

}  // namespace laminode
