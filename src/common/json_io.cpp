/*
 * Turns Json trees into text and converts between Json and the program's Value and ValueMap.
 * dump_json hands the tree to a Writer, which walks it recursively and appends everything to one
 * string. The to_json pair and the value_from_json and map_from_json pair call each other to
 * descend through nested maps. What one side cannot represent is either widened, as large unsigned
 * numbers are, or refused with a TypeError.
 */
#include "common/json_io.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

void append_hex4(std::string& out, unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; returns U+FFFD for a malformed one and advances i.
unsigned next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is caught here, before the loop below could read
    // past it.
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    unsigned cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b >> 6) != 0x2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            // In these cases continue belongs to the for loop, so a byte with a short escape skips
            // the range tests below.
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            default: break;
        }
        if (c < 0x20) {
            append_hex4(out, c);
            ++i;
        } else if (c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
        } else if (!ensure_ascii) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == 0x7f) {
            append_hex4(out, c);
            ++i;
        } else {
            unsigned cp = next_code_point(s, i);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                append_hex4(out, 0xD800 + (cp >> 10));
                append_hex4(out, 0xDC00 + (cp & 0x3FF));
            } else {
                append_hex4(out, cp);
            }
        }
    }
    out += '"';
}

void write_number(std::string& out, double d) {
    // Only NaN differs from itself. JSON has no literal for these three values, so a strict parser
    // rejects text that contains them.
    if (d != d) out += "NaN";
    else if (d == kInf) out += "Infinity";
    else if (d == -kInf) out += "-Infinity";
    else out += repr_double(d);
}

// Holds the state of one dump. The layout is kept by reference and must outlive the writer.
struct Writer {
    const JsonLayout& layout;
    std::string item_sep;
    std::string out;

    // A container at depth d is nesting level d + 1.
    static void check_depth(int depth) {
        // The outermost container has depth 0, so the deepest one accepted has depth
        // MAX_JSON_DEPTH - 1. This also bounds the recursion of write; an empty container counts
        // as a level too.
        if (depth >= MAX_JSON_DEPTH)
            throw ValueError("arrays and objects nested deeper than " +
                             std::to_string(MAX_JSON_DEPTH) + " levels cannot be written");
    }

    void newline(int depth) {
        // No indent keeps everything on one line, while an indent of 0 still breaks lines. With
        // indent 2, depth 3 starts the line with 6 spaces.
        if (!layout.indent) return;
        out += '\n';
        out.append(static_cast<std::size_t>(*layout.indent * depth), ' ');
    }

    void write(const Json& j, int depth) {
        switch (j.type()) {
            case Json::value_t::null: out += "null"; break;
            case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: out += std::to_string(j.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: out += std::to_string(j.get<std::uint64_t>()); break;
            case Json::value_t::number_float: write_number(out, j.get<double>()); break;
            case Json::value_t::string: write_string(out, j.get_ref<const std::string&>(), layout.ensure_ascii); break;
            case Json::value_t::array: {
                check_depth(depth);
                // Returning early keeps an empty array as "[]" even when indenting; otherwise the
                // closing newline would split the brackets.
                if (j.empty()) {
                    out += "[]";
                    break;
                }
                out += '[';
                bool first = true;
                for (const auto& item : j) {
                    if (!first) out += item_sep;
                    first = false;
                    newline(depth + 1);
                    write(item, depth + 1);
                }
                newline(depth);
                out += ']';
                break;
            }
            case Json::value_t::object: {
                check_depth(depth);
                if (j.empty()) {
                    out += "{}";
                    break;
                }
                // Pointers avoid copying whole subtrees; they stay valid because the object is not
                // changed while it is written.
                std::vector<const std::string*> keys;
                std::vector<const Json*> values;
                for (auto it = j.begin(); it != j.end(); ++it) {
                    keys.push_back(&it.key());
                    values.push_back(&it.value());
                }
                // Sorting indices instead of the keys keeps each key with its value: keys "b", "a"
                // give the order 1, 0. Without sort_keys the object's own iteration order stands.
                std::vector<std::size_t> order(keys.size());
                for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
                if (layout.sort_keys)
                    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                        return *keys[a] < *keys[b];
                    });
                out += '{';
                bool first = true;
                for (std::size_t idx : order) {
                    if (!first) out += item_sep;
                    first = false;
                    newline(depth + 1);
                    write_string(out, *keys[idx], layout.ensure_ascii);
                    out += layout.key_separator;
                    write(*values[idx], depth + 1);
                }
                newline(depth);
                out += '}';
                break;
            }
            // Kinds without a JSON text form, such as binary, are written as null.
            default: out += "null"; break;
        }
    }
};

}  // namespace

std::string dump_json(const Json& value, const JsonLayout& layout) {
    // With an indent a line break follows each comma, so the default separator drops its space to
    // leave none at line ends.
    Writer w{layout, layout.item_separator.value_or(layout.indent ? "," : ", "), {}};
    w.write(value, 0);
    // A member is not moved implicitly on return; without std::move the whole text would be
    // copied.
    return std::move(w.out);
}

bool starts_with_utf8_bom(std::string_view text) {
    return text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
}

Json to_json(const ValueMap& map) {
    // Starting from an explicit object makes an empty map "{}" rather than null.
    Json out = Json::object();
    for (const auto& [key, value] : map) out[key] = to_json(value);
    return out;
}

Json to_json(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None: return nullptr;
        case Value::Kind::Bool: return value.as_bool();
        case Value::Kind::Int: return value.as_int();
        case Value::Kind::Double: return value.as_double();
        case Value::Kind::String: return value.as_string();
        case Value::Kind::Array: {
            Json arr = Json::array();
            for (double d : value.as_array()) arr.push_back(d);
            return arr;
        }
        case Value::Kind::Strings: {
            Json arr = Json::array();
            for (const auto& s : value.as_strings()) arr.push_back(s);
            return arr;
        }
        case Value::Kind::Map: return to_json(value.as_map());
        case Value::Kind::Maps: {
            Json arr = Json::array();
            for (const auto& m : value.as_maps()) arr.push_back(to_json(m));
            return arr;
        }
        // Leaves the switch for the throw below. Since maps are converted recursively, a record at
        // any depth stops the whole conversion.
        case Value::Kind::Record: break;
    }
    throw TypeError("a record cannot be written as JSON");
}

Value value_from_json(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null: return {};
        case Json::value_t::boolean: return json.get<bool>();
        case Json::value_t::number_integer: return json.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = json.get<std::uint64_t>();
            // Value holds signed 64-bit integers, so 9223372036854775808 (2^63) becomes a double,
            // which can round large values; up to INT64_MAX the number stays exact.
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<double>(u);
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: return json.get<double>();
        case Json::value_t::string: return json.get<std::string>();
        case Json::value_t::object: return map_from_json(json);
        case Json::value_t::array: {
            // This must come first: all_of is true for an empty range, so "[]" would otherwise
            // become a DoubleArray. An empty number list therefore comes back from JSON as an
            // empty StringList.
            if (json.empty()) return StringList{};
            // Integers in a list turn into doubles, so [1, 2.5] gives 1.0 and 2.5. A boolean is
            // not a number here, which makes [1, true] a mixed list.
            if (std::all_of(json.begin(), json.end(), [](const Json& j) { return j.is_number(); })) {
                DoubleArray a;
                for (const auto& j : json) a.push_back(j.get<double>());
                return a;
            }
            if (std::all_of(json.begin(), json.end(), [](const Json& j) { return j.is_string(); })) {
                StringList s;
                for (const auto& j : json) s.push_back(j.get<std::string>());
                return s;
            }
            if (std::all_of(json.begin(), json.end(), [](const Json& j) { return j.is_object(); })) {
                MapList m;
                for (const auto& j : json) m.push_back(map_from_json(j));
                return m;
            }
            // Lists of lists, and lists holding booleans or nulls, end here too, even when their
            // items are all of one kind.
            throw TypeError("a JSON list of mixed kinds has no value form");
        }
        default: break;
    }
    throw TypeError("unsupported JSON value");
}

ValueMap map_from_json(const Json& json) {
    // Checked before the loop because only iterators over an object have a key().
    if (!json.is_object()) throw TypeError("expected a JSON object");
    ValueMap out;
    for (auto it = json.begin(); it != json.end(); ++it) out.set(it.key(), value_from_json(it.value()));
    return out;
}

}  // namespace laminode
