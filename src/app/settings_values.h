// The stored forms of the per-user settings that need no window: structured values as one
// line of JSON text, flags read tolerantly from whatever was stored, and the window position
// text "x,y".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_io.h"
#include "common/value_map.h"

namespace laminode {

// One line, keys sorted, ", " between members and ": " after keys, non-ASCII characters as
// \u escapes: {"a": 1, "b": "x"}.
std::string settings_json_text(const ValueMap& map);
// The map that a stored JSON text holds; the empty map for text that is not JSON or holds
// another JSON value than an object.
ValueMap settings_json_object(std::string_view text);
// A stored JSON value; one that has no Value form (a list of mixed kinds) is kept as its
// printed text, so that one odd member of a map does not cost the others.
Value settings_value_from_json(const Json& value);
// The members of a JSON object, each as above.
ValueMap settings_map_from_json(const Json& object);

// A stored flag: none gives the default, a boolean itself; anything else by its text,
// trimmed and lower-cased: "", "0", "false", "no" and "off" are false, all else true (so
// "0.0" and "yes" are true, the number 0 false).
bool tolerant_bool(const Value& value, bool default_value = false);
bool tolerant_bool_text(std::string_view text);

// The text of a stored member of a text setting: texts unchanged, numbers in their printed
// form (300 -> "300", 2.5 -> "2.5"). Any other kind (none, a flag, a list, a map) is no text
// a field or a choice could take and gives the empty text, which restores nothing.
std::string setting_text(const Value& value);

// The worker count of a stored setting: a whole number from 1 to MAX_WORKER_THREADS as a
// number or a text; anything else (nothing stored, a hand-edited "many") gives one worker per
// processor.
int stored_thread_count(const Value& value);

// "120,80", "-1600,40".
std::string window_position_text(int x, int y);
// The two integers of a stored position; none unless the text is exactly two comma-separated
// decimal integers (blanks around each allowed).
std::optional<std::pair<int, int>> parse_window_position(std::string_view text);

}  // namespace laminode
