/*
 * Converts settings between their stored text and typed values, without any window or store. For
 * JSON, settings_json_object parses the text and settings_map_from_json and
 * settings_value_from_json call each other down through nested objects. Unreadable JSON, thread
 * counts and window positions give a fallback instead of an exception, so a damaged setting does
 * not stop its reader.
 */
#include "app/settings_values.h"

#include <limits>
#include <vector>

#include "common/errors.h"
#include "common/json_read.h"
#include "common/parallel_map.h"
#include "common/pyformat.h"
#include "common/value_convert.h"

namespace laminode {

std::string settings_json_text(const ValueMap& map) {
    return dump_json(to_json(map), {.sort_keys = true});
}

Value settings_value_from_json(const Json& value) {
    // Objects are entered member by member before the general conversion is tried. In {"a": {"b":
    // [1, "x"], "c": 2}} only b becomes text; c stays a number.
    if (value.is_object()) return settings_map_from_json(value);
    try {
        return value_from_json(value);
    } catch (const TypeError&) {
        return json_value_text(value);
    }
}

ValueMap settings_map_from_json(const Json& object) {
    ValueMap out;
    for (const auto& [key, member] : object.items()) out.set(key, settings_value_from_json(member));
    return out;
}

ValueMap settings_json_object(std::string_view text) {
    try {
        const Json parsed = parse_json(text);
        if (parsed.is_object()) return settings_map_from_json(parsed);
    } catch (const std::exception&) {
    }
    return {};
}

bool tolerant_bool_text(std::string_view text) {
    const std::string word = lower(strip(text));
    return !(word.empty() || word == "0" || word == "false" || word == "no" || word == "off");
}

bool tolerant_bool(const Value& value, bool default_value) {
    if (value.is_none()) return default_value;
    if (value.is_bool()) return value.as_bool();
    return tolerant_bool_text(to_text(value));
}

std::string setting_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    return value.is_number() ? to_text(value) : std::string();
}

int stored_thread_count(const Value& value) {
    try {
        // A flag or a list has an empty setting_text, which is no integer and so ends in the
        // machine's count. The range is tested before the cast to int.
        const std::int64_t n = parse_int(setting_text(value));
        if (!thread_count_problem(n)) return static_cast<int>(n);
    } catch (const Error&) {
    }
    return machine_thread_count();
}

std::string window_position_text(int x, int y) {
    return std::to_string(x) + "," + std::to_string(y);
}

std::optional<std::pair<int, int>> parse_window_position(std::string_view text) {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the length is huge and substr stops at the end of the text:
        // "120,80" gives "120" from 0, then "80" from 4.
        const std::string_view piece = text.substr(start, comma - start);
        std::int64_t n = 0;
        try {
            n = parse_int(piece);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Checked in 64 bits, because the cast below would otherwise change an oversized number
        // into another position.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return std::nullopt;
        numbers.push_back(static_cast<int>(n));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // All pieces are read before they are counted, so "1,2,3" is refused and not cut to its first
    // two.
    if (numbers.size() != 2) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

}  // namespace laminode
