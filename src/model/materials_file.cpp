/*
 * Turns the bytes of a materials JSON file into a shared, immutable MaterialDB.
 * load_materials_database resolves the path, reads the bytes and looks them up in a process-wide
 * cache guarded by one mutex. On a miss the text is parsed and handed to FileReader, which builds
 * one record per entry and then applies the consistency overrides to the whole database. A file
 * that fails to parse or validate throws before the cache is written, so an earlier good load
 * stays in place. The JSON helpers at the top only word values for messages and turn members into
 * text.
 */
#include "model/materials_file.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "common/pyformat.h"
#include "model/materials_location.h"
#include "model/record_fields.h"

namespace laminode {

namespace {

// Decodes and parses the file's text; every failure is a ValueError naming the file.
Json parse_json_text(const std::string& bytes, const std::string& path) {
    try {
        // Runs ahead of the parser so that text in the wrong encoding is reported as such, not as
        // a JSON syntax error.
        check_utf8(bytes);
        return parse_json(bytes);
    } catch (const ValueError& e) {
        throw ValueError(path + ": " + e.what());
    }
}

// Integer, unsigned and floating values share the default branch, since messages need no finer
// distinction. The views point at string literals, so they stay valid for as long as a caller
// keeps them.
std::string_view json_kind(const Json& v) {
    switch (v.type()) {
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::boolean:
            return "a truth value";
        case Json::value_t::null:
            return "null";
        default:
            return "a number";
    }
}

// Python's literal form of a JSON value, for messages. Deep nesting is cut short so a
// hostile file cannot exhaust the stack here.
void append_literal(std::string& out, const Json& v, int depth) {
    // Only containers are cut; a scalar prints at any depth. The outermost value has depth 0, so
    // 21 nested lists print their brackets in full and the 22nd becomes "[...]".
    if (depth > 20 && (v.is_array() || v.is_object())) {
        out += v.is_array() ? "[...]" : "{...}";
        return;
    }
    switch (v.type()) {
        case Json::value_t::null:
            out += "None";
            return;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "True" : "False";
            return;
        case Json::value_t::string:
            out += repr_string(v.get_ref<const std::string&>());
            return;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            // Kept apart from the signed case so that integers above the signed 64-bit maximum
            // print with their true value.
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            out += repr_double(v.get<double>());
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ", ";
                first = false;
                append_literal(out, item, depth + 1);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ", ";
                first = false;
                out += repr_string(key);
                out += ": ";
                append_literal(out, item, depth + 1);
            }
            out += '}';
            return;
        }
        default:
            out += "None";
            return;
    }
}

std::string json_literal(const Json& v) {
    std::string out;
    append_literal(out, v, 0);
    return out;
}

// str() of a JSON value: texts as they are, everything else in literal form.
std::string json_text(const Json& v) {
    // Lets name, type, description and family be given as something other than text: a name
    // written as the number 5 becomes "5", and null becomes "None".
    return v.is_string() ? v.get<std::string>() : json_literal(v);
}

// Walks one materials file, naming the file and the place in every message of its own.
class FileReader {
  public:
    explicit FileReader(std::string path) : path_(std::move(path)) {}

    // One bad entry abandons the whole load: the exception leaves before the database is returned,
    // so callers never get a partly filled one. A file without "materials" is accepted and yields
    // a database to which no entry was added.
    std::shared_ptr<MaterialDB> read(const Json& data) const {
        if (!data.is_object()) {
            throw TypeError(path_ + ": the top level is " + std::string(json_kind(data)) +
                            ", not an object");
        }
        const auto format = data.find("format");
        if (format == data.end() || !format->is_string() ||
            format->get<std::string>() != materials_db::FORMAT) {
            throw ValueError(path_ + ": not a " + std::string(materials_db::FORMAT) + " file");
        }
        auto mats = std::make_shared<MaterialDB>();
        mats->set_aliases(NAME_ALIASES);
        const auto materials = data.find("materials");
        if (materials != data.end()) {
            if (!materials->is_array()) {
                throw TypeError(path_ + ": \"materials\" is " + std::string(json_kind(*materials)) +
                                ", not a list");
            }
            std::size_t index = 0;
            // The index is raised before the call, so messages count entries from 1.
            for (const auto& entry : *materials) read_entry(*mats, entry, ++index);
        }
        // Has to follow the loop, because it works on the complete set of records.
        _apply_material_consistency_overrides(*mats);
        return mats;
    }

  private:
    // Messages name the entry by its position until its name is known, and by that name
    // afterwards. The type is compared in lower case, so "Binary" and "binary" are the same. A
    // missing family falls back to the entry's own name, a missing description to an empty text.
    void read_entry(MaterialDB& mats, const Json& entry, std::size_t index) const {
        const std::string where = path_ + ": materials entry " + std::to_string(index);
        require_object(entry, where);
        const auto name_it = entry.find("name");
        if (name_it == entry.end()) throw missing_member("name", where);
        const std::string name = json_text(*name_it);
        const std::string place = path_ + ": " + name;
        const auto type_it = entry.find("type");
        const std::string kind = type_it == entry.end() ? "" : lower(json_text(*type_it));
        const auto desc_it = entry.find("description");
        std::string comment = desc_it == entry.end() ? "" : json_text(*desc_it);
        const auto family_it = entry.find("family");
        std::string family = family_it == entry.end() ? name : json_text(*family_it);

        if (kind == "binary") {
            mats.set(name, std::make_shared<const BinaryMaterial>(
                               name, std::move(family),
                               binary_params(entry, name, place, std::move(comment))));
        } else if (kind == "ternary") {
            mats.set(name, std::make_shared<const TernaryMaterial>(
                               name, std::move(family),
                               ternary_params(entry, place, std::move(comment))));
        } else {
            // Quotes the type as the file spells it, not the lower-cased form. A missing type has
            // left kind empty and so ends up here too, shown as None.
            throw ValueError(name + ": unknown material type " +
                             (type_it == entry.end() ? "None" : json_literal(*type_it)));
        }
    }

    BinaryParams binary_params(const Json& entry, const std::string& name, const std::string& place,
                               std::string comment) const {
        const auto params_it = entry.find("params");
        if (params_it == entry.end()) throw missing_member("params", place);
        const Json& params = *params_it;
        require_object(params, place + ": \"params\"");
        // Collects the missing keys before throwing, so that one message lists them all and the
        // user need not repair the file one key at a time.
        std::vector<std::string> missing;
        for (auto key : BINARY_PARAMS) {
            if (!params.contains(key)) missing.emplace_back(key);
        }
        if (!missing.empty()) {
            throw ValueError(name + ": missing binary parameters " + repr_strings(missing));
        }
        BinaryParams out;
        out.comment = std::move(comment);
        if (const auto ins = entry.find("is_insulator"); ins != entry.end()) {
            out.is_insulator = truthy(*ins);
        }
        // The table drives the reading: each row points at either a plain member or an optional
        // one, told apart by which pointer is null. An absent key leaves the member at its
        // default, and a key in the file without a row is ignored. Passing the row's name to
        // number() is what lets an onset density be infinite.
        for (const auto& f : kBinaryFields) {
            const auto it = params.find(f.name);
            if (it == params.end()) continue;
            const double v = number(*it, place + ": params " + repr_string(f.name), f.name);
            if (f.value != nullptr) {
                out.*(f.value) = v;
            } else {
                out.*(f.optional) = v;
            }
        }
        return out;
    }

    TernaryParams ternary_params(const Json& entry, const std::string& place,
                                 std::string comment) const {
        TernaryParams out;
        out.comment = std::move(comment);
        // Plain constants live in "doping", read before the curves; optional ones in the
        // entry itself, read after them.
        if (const auto doping = entry.find("doping"); doping != entry.end()) {
            require_object(*doping, place + ": \"doping\"");
            for (const TernaryConstant& c : kTernaryConstants) {
                // Rows without a plain member are the optional constants, left for the last loop
                // of this method.
                if (c.value == nullptr) continue;
                if (const auto it = doping->find(c.name); it != doping->end())
                    out.*(c.value) = number(*it, place + ": doping " + repr_string(c.name));
            }
        }
        const auto curves_it = entry.find("curves");
        if (curves_it == entry.end()) throw missing_member("curves", place);
        require_object(*curves_it, place + ": \"curves\"");
        for (const auto& [key, segments] : curves_it->items()) {
            // Curves are stored under the canonical key while messages quote the key as written.
            // Two spellings of one parameter therefore share a slot, and the one visited last
            // replaces the other.
            out.curves[_canon_key(key)] = std::make_shared<const PiecewiseQuadratic>(
                curve(segments, place + ": curve " + repr_string(key)));
        }
        // Publishes the curves again under their short keys. Both maps point at the same curve
        // object, so nothing is copied, and a short key whose curve is absent gets no entry. This
        // needs the curves map to be complete.
        for (auto [short_key, canonical] : SHORT_TO_CANON) {
            if (const auto it = out.curves.find(canonical); it != out.curves.end()) {
                out.raw_curves[std::string(short_key)] = it->second;
            }
        }
        for (const TernaryConstant& c : kTernaryConstants) {
            if (c.optional == nullptr) continue;
            if (const auto it = entry.find(c.name); it != entry.end())
                out.*(c.optional) = number(*it, place + ": " + repr_string(c.name), c.name);
        }
        return out;
    }

    // Segments keep their file order, and an empty list gives a curve without segments. A segment
    // with "x": [0, 0.45] and "coeffs": [1, 2, 3] is stored as {0, 0.45, 1, 2, 3}.
    PiecewiseQuadratic curve(const Json& segments, const std::string& where) const {
        if (!segments.is_array()) {
            throw TypeError(where + " is " + std::string(json_kind(segments)) +
                            ", not a list of segments");
        }
        PiecewiseQuadratic out;
        std::size_t index = 0;
        for (const auto& seg : segments) {
            const std::string at = where + " segment " + std::to_string(++index);
            require_object(seg, at);
            const auto xs = items(seg, "x", 2, at);
            const auto cs = items(seg, "coeffs", 3, at);
            out.segments.push_back({number(xs[0], at + ": x[0]"), number(xs[1], at + ": x[1]"),
                                    number(cs[0], at + ": coeffs[0]"),
                                    number(cs[1], at + ": coeffs[1]"),
                                    number(cs[2], at + ": coeffs[2]")});
        }
        return out;
    }

    // The first `count` items of the list `member` of a segment.
    std::vector<Json> items(const Json& seg, std::string_view member, std::size_t count,
                            const std::string& at) const {
        const auto it = seg.find(member);
        if (it == seg.end()) throw missing_member(member, at);
        if (!it->is_array()) {
            throw TypeError(at + ": \"" + std::string(member) + "\" is " +
                            std::string(json_kind(*it)) + ", not a list");
        }
        // Surplus items are accepted and dropped: with a count of 2, [0, 0.45, 9] yields 0 and
        // 0.45. A shorter list has to be refused here, since the range built below would run past
        // its end.
        if (it->size() < count) {
            throw IndexError(at + ": \"" + std::string(member) + "\" needs at least " +
                             std::to_string(count) + " numbers, has " + std::to_string(it->size()));
        }
        return {it->begin(), it->begin() + static_cast<std::ptrdiff_t>(count)};
    }

    static void require_object(const Json& v, const std::string& what) {
        if (!v.is_object()) {
            throw TypeError(what + " is " + std::string(json_kind(v)) + ", not an object");
        }
    }

    static KeyError missing_member(std::string_view member, const std::string& where) {
        return KeyError(repr_string(member) + " (missing in " + where + ")");
    }

    // Follows Python's truth rules: null, zero, and an empty text, list or object are false. The
    // text "false" is not empty and therefore counts as true.
    static bool truthy(const Json& v) {
        switch (v.type()) {
            case Json::value_t::null:
                return false;
            case Json::value_t::boolean:
                return v.get<bool>();
            case Json::value_t::number_integer:
                return v.get<std::int64_t>() != 0;
            case Json::value_t::number_unsigned:
                return v.get<std::uint64_t>() != 0;
            case Json::value_t::number_float:
                return v.get<double>() != 0.0;
            case Json::value_t::string:
                return !v.get_ref<const std::string&>().empty();
            default:
                return !v.empty();
        }
    }

    // float(v) of a number, a truth value or a text that spells one. A NaN or an infinity
    // (the reader takes NaN and Infinity, and texts such as "nan") is refused here, naming the
    // material and the parameter: in a solve it would surface only as a Newton step that is
    // not finite. The density a model starts at may be +infinity, which means never.
    static double number(const Json& v, const std::string& where, std::string_view key = {}) {
        const double value = any_number(v, where);
        // Stays false for a NaN, which equals nothing, and for minus infinity, so both are refused
        // whatever the key. A caller that passes no key gets plus infinity refused as well.
        const bool never = value == kInf && is_onset_density(key);
        if (!std::isfinite(value) && !never)
            throw ValueError(where + " is not a finite number (" + repr_double(value) + ")");
        return value;
    }

    // Mott reference densities and the onset of band-gap narrowing.
    static bool is_onset_density(std::string_view key) {
        // Matches exact spellings, so callers must pass the field table's name for the parameter.
        return key == "Ed_ref_cm3" || key == "Ea_ref_cm3" || key == "bgn_N0_cm3";
    }

    static double any_number(const Json& v, const std::string& where) {
        switch (v.type()) {
            case Json::value_t::number_integer:
                return static_cast<double>(v.get<std::int64_t>());
            case Json::value_t::number_unsigned:
                return static_cast<double>(v.get<std::uint64_t>());
            case Json::value_t::number_float:
                return v.get<double>();
            case Json::value_t::boolean:
                // Truth values count as numbers, as in Python: true is 1.0 and false is 0.0.
                return v.get<bool>() ? 1.0 : 0.0;
            case Json::value_t::string:
                try {
                    return parse_float(v.get_ref<const std::string&>());
                } catch (const ValueError& e) {
                    // The parser knows only the text, so the place in the file is added to its
                    // message here.
                    throw ValueError(where + ": " + e.what());
                }
            default:
                throw TypeError(where + ": expected a number, got " + std::string(json_kind(v)));
        }
    }

    std::string path_;
};

// A load is reused while the file holds the same bytes. Comparing the bytes rather than
// size and modification time also catches a rewrite within the clock's granularity.
struct CachedLoad {
    std::string bytes;
    // Shared with the callers, so emptying the cache drops just this reference and a database
    // still in use lives on.
    std::shared_ptr<const MaterialDB> db;
};

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

// Keyed by the resolved path. Hold cache_mutex() for as long as the returned reference, or an
// iterator into it, is in use.
std::map<std::string, CachedLoad>& load_cache() {
    static std::map<std::string, CachedLoad> cache;
    return cache;
}

// A handful of distinct files per process is the normal case; the bound only keeps a
// program that walks many files from holding them all.
constexpr std::size_t kMaxCachedFiles = 16;

}  // namespace

std::shared_ptr<const MaterialDB> load_materials_database(const std::string& path) {
    // The result may still be relative, and then names another file once the working directory
    // changes. The byte comparison below keeps such a key from returning the wrong database.
    const std::string materials_path = _resolve_resource_path(path).string();
    std::string bytes = read_regular_file(materials_path, MATERIALS_FILE_LIMIT);
    {
        // The lock covers the lookup alone; reading and parsing run without it, so a slow file
        // does not hold up other threads. Two threads that miss together both parse, each returns
        // its own database, and the later store stays in the cache.
        std::lock_guard lock(cache_mutex());
        const auto& cache = load_cache();
        if (const auto it = cache.find(materials_path);
            it != cache.end() && it->second.bytes == bytes) {
            return it->second.db;
        }
    }
    const Json data = parse_json_text(bytes, materials_path);
    std::shared_ptr<const MaterialDB> db = FileReader(materials_path).read(data);
    std::lock_guard lock(cache_mutex());
    auto& cache = load_cache();
    // Empties the whole cache instead of choosing a victim: with 16 files held, a 17th path leaves
    // just itself. A path already present only has its entry replaced, which does not grow the
    // map, so nothing is cleared.
    if (cache.size() >= kMaxCachedFiles && !cache.contains(materials_path)) cache.clear();
    // The bytes are moved away here, so this must stay after the parse that reads them.
    cache[materials_path] = CachedLoad{std::move(bytes), db};
    return db;
}

}  // namespace laminode
