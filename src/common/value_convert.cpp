/*
 * Converts a Value to a double, a 64-bit integer or text by switching on its kind. Strings go
 * through the parsers of pyformat, whose ValueError and OverflowError pass on to the caller, while
 * kinds without a numeric meaning raise TypeError here. to_text calls itself for the contents of
 * nested maps.
 */
#include "common/value_convert.h"

#include "common/pyformat.h"

namespace laminode {

double to_real(const Value& v) {
    switch (v.kind()) {
        // Value::as_double refuses booleans, so they are mapped to numbers here.
        case Value::Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
        case Value::Kind::Int:
        case Value::Kind::Double: return v.as_double();
        case Value::Kind::String: return parse_float(v.as_string());
        default:
            throw TypeError("float() argument must be a string or a real number, not " +
                            repr_string(v.kind_name()));
    }
}

std::int64_t to_integer(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool: return v.as_bool() ? 1 : 0;
        case Value::Kind::Int: return v.as_int();
        // A real 2.9 gives 2, but the string "2.9" is refused by parse_int below.
        case Value::Kind::Double: return trunc_to_int(v.as_double());
        case Value::Kind::String: return parse_int(v.as_string());
        default:
            throw TypeError(
                "int() argument must be a string, a bytes-like object or a real number, not " +
                repr_string(v.kind_name()));
    }
}

std::string to_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None: return "None";
        case Value::Kind::Bool: return v.as_bool() ? "True" : "False";
        case Value::Kind::Int: return std::to_string(v.as_int());
        case Value::Kind::Double: return repr_double(v.as_double());
        case Value::Kind::String: return v.as_string();
        case Value::Kind::Array: {
            std::string out = "[";
            const auto& a = v.as_array();
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out += ", ";
                out += repr_double(a[i]);
            }
            return out + "]";
        }
        case Value::Kind::Strings: return repr_strings(v.as_strings());
        case Value::Kind::Map: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, item] : v.as_map()) {
                if (!first) out += ", ";
                first = false;
                out += repr_string(key) + ": ";
                // Strings inside a map are quoted while a string on its own is returned bare, so
                // they cannot go through to_text: key a with text b prints as {'a': 'b'}.
                out += item.is_string() ? repr_string(item.as_string()) : to_text(item);
            }
            return out + "}";
        }
        case Value::Kind::Maps: {
            std::string out = "[";
            const auto& maps = v.as_maps();
            for (std::size_t i = 0; i < maps.size(); ++i) {
                if (i) out += ", ";
                // Wrapping a copy of the map in a Value lets the Map case above print it.
                out += to_text(Value(maps[i]));
            }
            return out + "]";
        }
        case Value::Kind::Record: return "<record>";
    }
    return {};
}

}  // namespace laminode
