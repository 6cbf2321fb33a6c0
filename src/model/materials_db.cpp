/*
 * Turns a JSON materials file into a database of shared, read-only records and answers parameter
 * lookups on them. A load resolves the path, reads the bytes and returns the cached database if
 * the bytes match; otherwise FileReader builds a new one entry by entry and finishes with the
 * band-gap override. Lookups on a record first reduce the key to its canonical spelling, then pick
 * a field or evaluate a curve. The last part decides which file is meant (user copy, working
 * folder or bundled copy) and creates the user copy, with backups. The load cache and the two
 * overrides are process-wide, each group behind its own mutex.
 */
#include "model/materials_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "common/pyformat.h"

namespace laminode {
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Parameter keys

const std::array<std::string_view, 21> _CANONICAL_KEYS = {
    "Eg_eV",   "dec_eV", "eps_r",  "me",     "val",    "mh",     "mlh",
    "Ed_eV",   "Ea_eV",  "Edd_eV", "Eda_eV", "ND_cm3", "NA_cm3", "Ndd_cm3",
    "Nda_cm3", "mu_e",   "mu_h",   "tau_e",  "tau_h",  "pol",    "abs_"};

// Each canonical key appears at most once here, so ternary_params gives a curve one short key in
// raw_curves. The four doping densities (ND_cm3, NA_cm3, Ndd_cm3, Nda_cm3) have no short key,
// which is why there are 17 rows for 21 canonical keys.
const std::array<std::pair<std::string_view, std::string_view>, 17> _SHORT_TO_CANON = {{
    {"eg", "Eg_eV"},
    {"dec", "dec_eV"},
    {"er", "eps_r"},
    {"me", "me"},
    {"val", "val"},
    {"mh", "mh"},
    {"mlh", "mlh"},
    {"ed", "Ed_eV"},
    {"ea", "Ea_eV"},
    {"edd", "Edd_eV"},
    {"eda", "Eda_eV"},
    {"emo", "mu_e"},
    {"hmo", "mu_h"},
    {"tn", "tau_e"},
    {"tp", "tau_h"},
    {"pol", "pol"},
    {"al", "abs_"},
}};

// Rows with capitals, such as "EgEV", match only in exactly that case, because the second lookup
// in _canon_key compares a lower-cased key. "EGEV" becomes "egev", which no row spells, and so
// stays unrecognised.
const std::array<std::pair<std::string_view, std::string_view>, 19> _EXTRA_ALIASES = {{
    {"Eg", "Eg_eV"},  {"EgEV", "Eg_eV"},  {"dec", "dec_eV"},  {"dec_eV", "dec_eV"},
    {"er", "eps_r"},  {"eps", "eps_r"},   {"epsr", "eps_r"},  {"mu_n", "mu_e"},
    {"mu_p", "mu_h"}, {"mu_e", "mu_e"},   {"mu_h", "mu_h"},   {"mue", "mu_e"},
    {"muh", "mu_h"},  {"tau_n", "tau_e"}, {"tau_p", "tau_h"}, {"tn", "tau_e"},
    {"tp", "tau_h"},  {"abs", "abs_"},    {"alpha", "abs_"},
}};

// These names repeat the optional rows of kBinaryFields, so a new optional parameter has to be
// added in both places.
const std::array<std::string_view, 6> _OPTIONAL_BINARY_PARAMS = {
    "Ed_ref_cm3", "Ea_ref_cm3", "ioniz_c", "bgn_N0_cm3", "bgn_A_eV", "bgn_dEg_max_eV"};

namespace {

// The numeric fields of BinaryParams in declaration order: required ones point at a double,
// optional ones at an optional double. Both the required-parameter list and the lookup by
// name are derived from this one table.
struct BinaryField {
    std::string_view name;
    // Exactly one of the two member pointers is set in each row. Readers test this one and, when
    // it is null, use the other without a further check.
    double BinaryParams::*value;
    std::optional<double> BinaryParams::*optional;
};

// The order of the rows matters: missing required parameters are reported in it, and the file
// reader converts values in it, so it decides which bad value is named first. The 21 required rows
// must match the size of the array that required_binary_params() fills.
constexpr std::array<BinaryField, 27> kBinaryFields = {{
    {"Eg_eV", &BinaryParams::Eg_eV, nullptr},
    {"dec_eV", &BinaryParams::dec_eV, nullptr},
    {"eps_r", &BinaryParams::eps_r, nullptr},
    {"me", &BinaryParams::me, nullptr},
    {"val", &BinaryParams::val, nullptr},
    {"mh", &BinaryParams::mh, nullptr},
    {"mlh", &BinaryParams::mlh, nullptr},
    {"Ed_eV", &BinaryParams::Ed_eV, nullptr},
    {"Ea_eV", &BinaryParams::Ea_eV, nullptr},
    {"Edd_eV", &BinaryParams::Edd_eV, nullptr},
    {"Eda_eV", &BinaryParams::Eda_eV, nullptr},
    {"ND_cm3", &BinaryParams::ND_cm3, nullptr},
    {"NA_cm3", &BinaryParams::NA_cm3, nullptr},
    {"Ndd_cm3", &BinaryParams::Ndd_cm3, nullptr},
    {"Nda_cm3", &BinaryParams::Nda_cm3, nullptr},
    {"mu_e", &BinaryParams::mu_e, nullptr},
    {"mu_h", &BinaryParams::mu_h, nullptr},
    {"tau_e", &BinaryParams::tau_e, nullptr},
    {"tau_h", &BinaryParams::tau_h, nullptr},
    {"pol", &BinaryParams::pol, nullptr},
    {"abs_", &BinaryParams::abs_, nullptr},
    {"Ed_ref_cm3", nullptr, &BinaryParams::Ed_ref_cm3},
    {"Ea_ref_cm3", nullptr, &BinaryParams::Ea_ref_cm3},
    {"ioniz_c", nullptr, &BinaryParams::ioniz_c},
    {"bgn_N0_cm3", nullptr, &BinaryParams::bgn_N0_cm3},
    {"bgn_A_eV", nullptr, &BinaryParams::bgn_A_eV},
    {"bgn_dEg_max_eV", nullptr, &BinaryParams::bgn_dEg_max_eV},
}};

// Collects the names of the rows that have a plain double, at compile time. With fewer than 21
// such rows the tail would stay as empty names, which the reader would then demand as parameters;
// with more, the surplus would be dropped. Change the array size together with the table.
constexpr std::array<std::string_view, 21> required_binary_params() {
    std::array<std::string_view, 21> out{};
    std::size_t n = 0;
    for (const auto& f : kBinaryFields) {
        if (f.value != nullptr && n < out.size()) out[n++] = f.name;
    }
    return out;
}

// Compares the name exactly, so callers pass a key that has already been through _canon_key. The
// pointer refers to the static table and stays valid for the whole run; null means that no numeric
// field has this name.
const BinaryField* find_binary_field(std::string_view name) {
    for (const auto& f : kBinaryFields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// float(None): what an absent optional value gives when a number is asked of it.
TypeError absent_value_error() {
    return TypeError("float() argument must be a string or a real number, not 'NoneType'");
}

// Separates "absent" from zero: an optional that holds 0.0 is returned as a number, an empty one
// throws.
double value_or_type_error(const std::optional<double>& v) {
    if (!v) throw absent_value_error();
    return *v;
}

}  // namespace

const std::array<std::string_view, 21> _BINARY_PARAMS = required_binary_params();

namespace {

// The key tables as two lookups: spellings matched as written (canonical keys, short keys,
// aliases) and spellings matched after lower-casing (short keys, aliases). The tables never
// map one spelling to two canonical keys, so merging them keeps every rule's answer.
using KeyIndex = std::unordered_map<std::string_view, std::string_view>;

// Built on the first call and then only read; initialisation of a local static is thread-safe, so
// no lock is needed. The views point at string literals, which outlive the map. emplace keeps the
// first entry for a repeated spelling, for example "dec", which both tables map to "dec_eV".
const KeyIndex& exact_spellings() {
    static const KeyIndex index = [] {
        KeyIndex out;
        for (auto c : _CANONICAL_KEYS) out.emplace(c, c);
        for (auto [s, c] : _SHORT_TO_CANON) out.emplace(s, c);
        for (auto [a, c] : _EXTRA_ALIASES) out.emplace(a, c);
        return out;
    }();
    return index;
}

// Canonical keys are left out on purpose of the lookup rule: "EG_EV" lower-cases to "eg_ev", which
// is not found here, so a canonical key has to be written in its own case.
const KeyIndex& lowered_spellings() {
    static const KeyIndex index = [] {
        KeyIndex out;
        for (auto [s, c] : _SHORT_TO_CANON) out.emplace(s, c);
        for (auto [a, c] : _EXTRA_ALIASES) out.emplace(a, c);
        return out;
    }();
    return index;
}

}  // namespace

// Tries the stripped key as written, then in lower case. " EG " strips to "EG", misses the exact
// table, becomes "eg" and gives "Eg_eV"; "Mu_N" becomes "mu_n" and gives "mu_e". The exact pass
// has to come first, since mixed-case spellings such as "Eg_eV" cannot match once lowered.
std::string _canon_key(std::string_view key) {
    const std::string_view k = strip(key);
    if (const auto it = exact_spellings().find(k); it != exact_spellings().end()) {
        return std::string(it->second);
    }
    const std::string kl = lower(k);
    if (const auto it = lowered_spellings().find(kl); it != lowered_spellings().end()) {
        return std::string(it->second);
    }
    // The original key is returned, blanks included, not the stripped one. Names outside the
    // tables, such as "ioniz_c" or "is_insulator", therefore reach the field lookups unchanged and
    // must be written there without surrounding blanks.
    return std::string(key);
}

// ---------------------------------------------------------------------------------------
// Composition curves

double PiecewiseQuadratic::operator()(double x) const {
    if (segments.empty()) throw IndexError("tuple index out of range");
    // Comparisons with NaN are false, so a NaN composition passes the clamp unchanged.
    if (x < 0.0) x = 0.0;
    if (x > 1.0) x = 1.0;
    // The grouping fixes the order of the floating-point operations; rearranging it can change the
    // last digits of a result. With a0 = 1, a1 = 2, a2 = 4 and x = 0.5 it gives (1 + 1) + 2 * 0.5
    // = 3.
    const auto eval = [x](const QuadraticSegment& s) { return (s.a0 + s.a1 * x) + (s.a2 * x) * x; };
    for (const auto& s : segments) {
        // The tolerance absorbs rounding at the joints. Where two segments share a bound, the
        // earlier one answers: with [0, 0.45] and [0.45, 1], x = 0.45 uses the first.
        if (x >= s.xmin - 1e-12 && x <= s.xmax + 1e-12) return eval(s);
    }
    if (x < segments.front().xmin) return eval(segments.front());
    // Also reached for an x in a gap between segments and for NaN. With [0, 0.4] and [0.5, 1], x =
    // 0.45 is not below the first start, so the last segment is extended down to it.
    return eval(segments.back());
}

// ---------------------------------------------------------------------------------------
// Material records

BinaryMaterial::BinaryMaterial(std::string name, std::string family, BinaryParams params)
    : BinaryParams(std::move(params)), name_(std::move(name)), family_(std::move(family)) {}

// Resolves the key to a row of kBinaryFields and reads the member through its pointer, so a field
// added to that table can be looked up without a change here. What is left are the names that hold
// no plain number: the insulator flag and the text fields.
double BinaryMaterial::get(std::string_view key, std::optional<double>) const {
    const std::string ck = _canon_key(key);
    if (const BinaryField* f = find_binary_field(ck)) {
        if (f->value != nullptr) return this->*(f->value);
        return value_or_type_error(this->*(f->optional));
    }
    if (ck == "is_insulator") return is_insulator ? 1.0 : 0.0;
    if (ck == "name" || ck == "comment" || ck == "family") {
        throw TypeError("BinaryMaterial field " + repr_string(ck) + " is text, not a number");
    }
    throw AttributeError("'BinaryMaterial' object has no attribute " + repr_string(ck));
}

// Records are shared as pointers to const, so a change means a new record. The copy keeps the
// name, the family and the other parameters.
BinaryMaterial BinaryMaterial::with_gap(double gap_eV) const {
    BinaryMaterial copy = *this;
    copy.Eg_eV = gap_eV;
    return copy;
}

// Going through params() selects the field-by-field comparison of the base; comparing the objects
// themselves would call this operator again. The comment text counts too, and a NaN field makes a
// record unequal even to itself.
bool BinaryMaterial::operator==(const BinaryMaterial& other) const {
    return name_ == other.name_ && family_ == other.family_ && params() == other.params();
}

TernaryMaterial::TernaryMaterial(std::string name, std::string family, TernaryParams params)
    : TernaryParams(std::move(params)), name_(std::move(name)), family_(std::move(family)) {}

// The composition-free keys are tested before x is, which lets them answer without a composition.
// This also means that a curve stored under one of these names, such as "ND_cm3", is not evaluated
// here: the constant wins.
double TernaryMaterial::get(std::string_view key, std::optional<double> x) const {
    const std::string canonical = _canon_key(key);
    const std::string_view ck = canonical;
    if (ck == "ND_cm3") return ND_cm3;
    if (ck == "NA_cm3") return NA_cm3;
    if (ck == "Ndd_cm3") return Ndd_cm3;
    if (ck == "Nda_cm3") return Nda_cm3;
    if (ck == "bgn_N0_cm3") return value_or_type_error(bgn_N0_cm3);
    if (ck == "bgn_A_eV") return value_or_type_error(bgn_A_eV);
    if (ck == "bgn_dEg_max_eV") return value_or_type_error(bgn_dEg_max_eV);
    // Tested before the curve lookup, so an unknown key without a composition gives this
    // ValueError and not the KeyError below.
    if (!x) {
        throw ValueError("Ternary material '" + name_ +
                         "' requires a composition x in [0,1] for '" + std::string(key) + "'.");
    }
    // The map's transparent comparison accepts the string_view directly. Stored curve pointers
    // must not be null: they are dereferenced here, and in same_curves, without a check.
    if (auto it = curves.find(ck); it != curves.end()) return (*it->second)(*x);
    // The file reader fills raw_curves from curves, so for its records this finds nothing that the
    // line above has missed. It serves records whose raw_curves hold a short key that curves
    // lacks.
    if (auto it = raw_curves.find(lower(strip(key))); it != raw_curves.end()) {
        return (*it->second)(*x);
    }
    throw KeyError("Parameter '" + std::string(key) + "' not found for ternary material '" + name_ +
                   "'.");
}

namespace {

// Both maps are sorted by key, so walking them in step pairs equal keys. The four-iterator form of
// std::equal returns false for different lengths instead of running past the shorter map. Curves
// are compared by content, so separately loaded records can be equal.
bool same_curves(const CurveMap& a, const CurveMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return p.first == q.first && *p.second == *q.second;
    });
}

}  // namespace

bool TernaryMaterial::operator==(const TernaryMaterial& other) const {
    return name_ == other.name_ && family_ == other.family_ && comment == other.comment &&
           ND_cm3 == other.ND_cm3 && NA_cm3 == other.NA_cm3 && Ndd_cm3 == other.Ndd_cm3 &&
           Nda_cm3 == other.Nda_cm3 && same_curves(curves, other.curves) &&
           same_curves(raw_curves, other.raw_curves) && bgn_N0_cm3 == other.bgn_N0_cm3 &&
           bgn_A_eV == other.bgn_A_eV && bgn_dEg_max_eV == other.bgn_dEg_max_eV;
}

// The pointer form of dynamic_cast gives null for any other kind of record, so an alloy answers
// false instead of throwing.
bool is_insulator(const MaterialLike& material) {
    const auto* binary = dynamic_cast<const BinaryMaterial*>(&material);
    return binary != nullptr && binary->is_insulator;
}

// ---------------------------------------------------------------------------------------
// The database

const NameAliases _NAME_ALIASES = {
    {"MnTe", "MnTe_NiAs"}, {"B8-MnTe", "MnTe_NiAs"}, {"B8-MgTe", "MgTe_NiAs"}};

// An empty table makes the alias loop in resolve() do nothing, so that function needs no separate
// case for a database without aliases.
const NameAliases _MaterialDB::kNoAliases = {};

// A linear scan that keeps the entries in insertion order. The returned pointer leads into
// entries_, so do not hold it across an erase() or a set() that adds an entry.
const _MaterialDB::Entry* _MaterialDB::find_stored(std::string_view name) const {
    for (const auto& e : entries_) {
        if (e.first == name) return &e;
    }
    return nullptr;
}

// A stored name wins over an alias with the same spelling. Otherwise "MnTe" is looked up as
// "MnTe_NiAs", in one step: the target is not itself looked up as an alias, and the result is null
// if no record has that name.
const _MaterialDB::Entry* _MaterialDB::resolve(std::string_view name) const {
    if (const Entry* e = find_stored(name)) return e;
    for (const auto& [legacy, current] : *aliases_) {
        if (legacy == name) return find_stored(current);
    }
    return nullptr;
}

bool _MaterialDB::contains(std::string_view name) const { return resolve(name) != nullptr; }

// The reference is to the shared record, not to a copy. After a set() or erase() of that entry it
// stays valid only if someone else still owns the record.
const MaterialLike& _MaterialDB::at(std::string_view name) const {
    if (const Entry* e = resolve(name)) return *e->second;
    throw key_error(name);
}

const MaterialLike* _MaterialDB::get(std::string_view name, const MaterialLike* fallback) const {
    const Entry* e = resolve(name);
    return e != nullptr ? e->second.get() : fallback;
}

// Matches the stored name without aliases. A replaced record keeps its position, so names() keeps
// its order. Setting "MnTe" while only "MnTe_NiAs" is stored adds a second entry, which resolve()
// then prefers for that name.
void _MaterialDB::set(std::string_view name, Record rec) {
    for (auto& e : entries_) {
        if (e.first == name) {
            e.second = std::move(rec);
            return;
        }
    }
    entries_.emplace_back(std::string(name), std::move(rec));
}

// Aliases are not followed here either: erasing "MnTe" returns false when only "MnTe_NiAs" is
// stored, although contains("MnTe") is true.
bool _MaterialDB::erase(std::string_view name) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.first == name; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

std::vector<std::string> _MaterialDB::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

// Makes the gap of both binaries equal to the alloy's at x = 0. There the x terms vanish, so a
// curve whose answering segment has a0 = 1.42 gives both 1.42, whatever their own entries said.
// Nothing changes without an "AlGaAs" alloy; an alloy without a gap curve makes get() throw, and
// the load fails with it.
void _apply_material_consistency_overrides(_MaterialDB& mats) {
    const auto* algaas = dynamic_cast<const TernaryMaterial*>(mats.get("AlGaAs"));
    if (algaas == nullptr) return;
    const double gap = algaas->get("eg", 0.0);
    for (std::string_view name : {"GaAs", "SIGaAs"}) {
        if (const auto* binary = dynamic_cast<const BinaryMaterial*>(mats.get(name))) {
            // The copy is complete before set() runs, which matters because set() may release the
            // very record that `binary` points to.
            mats.set(name, std::make_shared<const BinaryMaterial>(binary->with_gap(gap)));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Reading the file

namespace {

// Decodes and parses the file's text; every failure is a ValueError naming the file.
Json parse_json_text(const std::string& bytes, const std::string& path) {
    // Bytes are checked as UTF-8 before parsing, inside the same try, so both kinds of failure get
    // the path in front.
    try {
        check_utf8(bytes);
        return parse_json(bytes);
    } catch (const ValueError& e) {
        throw ValueError(path + ": " + e.what());
    }
}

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
        // Integer, unsigned and floating values are separate JSON types but read the same in a
        // message.
        default:
            return "a number";
    }
}

// Python's literal form of a JSON value, for messages. Deep nesting is cut short so a
// hostile file cannot exhaust the stack here.
void append_literal(std::string& out, const Json& v, int depth) {
    // The outermost value has depth 0, so 21 nested levels are written out and a container on the
    // 22nd becomes "[...]" or "{...}". Plain values are still written at that depth.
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
        // Kept apart from the signed case because values above the signed 64-bit maximum would
        // come out wrong through std::int64_t.
        case Json::value_t::number_unsigned:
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
    // Used for names, types, descriptions and families, so these need not be texts in the file: 5
    // gives "5", null gives "None" and true gives "True".
    return v.is_string() ? v.get<std::string>() : json_literal(v);
}

// Walks one materials file, naming the file and the place in every message of its own.
class FileReader {
  public:
    explicit FileReader(std::string path) : path_(std::move(path)) {}

    std::shared_ptr<_MaterialDB> read(const Json& data) const {
        if (!data.is_object()) {
            throw TypeError(path_ + ": the top level is " + std::string(json_kind(data)) +
                            ", not an object");
        }
        const auto format = data.find("format");
        // The type test must precede get<std::string>(), which would throw the library's own error
        // on a value that is not a text.
        if (format == data.end() || !format->is_string() || format->get<std::string>() != FORMAT) {
            throw ValueError(path_ + ": not a " + std::string(FORMAT) + " file");
        }
        auto mats = std::make_shared<_MaterialDB>();
        mats->set_aliases(_NAME_ALIASES);
        // A file without "materials" is accepted and gives an empty database; a value of another
        // type is an error.
        const auto materials = data.find("materials");
        if (materials != data.end()) {
            if (!materials->is_array()) {
                throw TypeError(path_ + ": \"materials\" is " + std::string(json_kind(*materials)) +
                                ", not a list");
            }
            std::size_t index = 0;
            // Entries are counted from 1 in messages. When two entries share a name, set() lets
            // the later one replace the earlier one in the earlier one's position.
            for (const auto& entry : *materials) read_entry(*mats, entry, ++index);
        }
        // Has to follow the loop, since the alloy may be listed after the binaries that take their
        // gap from it.
        _apply_material_consistency_overrides(*mats);
        return mats;
    }

  private:
    // Until the name is known, messages identify the entry by its number; after that they use the
    // name. The type is compared in lower case, so "Binary" works, and a missing family falls back
    // to the material's name. Any error leaves read() by exception, so no partly filled database
    // is returned.
    void read_entry(_MaterialDB& mats, const Json& entry, std::size_t index) const {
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
        // Missing keys are collected first, so one message lists them together instead of one per
        // attempt.
        std::vector<std::string> missing;
        for (auto key : _BINARY_PARAMS) {
            if (!params.contains(key)) missing.emplace_back(key);
        }
        if (!missing.empty()) {
            throw ValueError(name + ": missing binary parameters " + repr_strings(missing));
        }
        BinaryParams out;
        out.comment = std::move(comment);
        // The flag is read from the entry itself, not from "params", and stays false when absent.
        if (const auto ins = entry.find("is_insulator"); ins != entry.end()) {
            out.is_insulator = truthy(*ins);
        }
        for (const auto& f : kBinaryFields) {
            const auto it = params.find(f.name);
            // Only optional fields can be absent here, because the required ones were checked
            // above. An optional key that is present with null is not skipped: number() rejects it
            // with a TypeError.
            if (it == params.end()) continue;
            const double v = number(*it, place + ": params " + repr_string(f.name));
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
        // Doping is optional as a whole and key by key; a density that is not given keeps the
        // default of its field.
        if (const auto doping = entry.find("doping"); doping != entry.end()) {
            require_object(*doping, place + ": \"doping\"");
            const std::pair<std::string_view, double TernaryParams::*> fields[] = {
                {"ND_cm3", &TernaryParams::ND_cm3},
                {"NA_cm3", &TernaryParams::NA_cm3},
                {"Ndd_cm3", &TernaryParams::Ndd_cm3},
                {"Nda_cm3", &TernaryParams::Nda_cm3}};
            for (const auto& [key, member] : fields) {
                if (const auto it = doping->find(key); it != doping->end()) {
                    out.*member = number(*it, place + ": doping " + repr_string(key));
                }
            }
        }
        const auto curves_it = entry.find("curves");
        if (curves_it == entry.end()) throw missing_member("curves", place);
        require_object(*curves_it, place + ": \"curves\"");
        for (const auto& [key, segments] : curves_it->items()) {
            // Any known spelling may name a curve, and an unknown one is stored as written. If two
            // spellings lead to the same key, such as "eg" and "Eg_eV", the one that items()
            // yields last is kept.
            out.curves[_canon_key(key)] = std::make_shared<const PiecewiseQuadratic>(
                curve(segments, place + ": curve " + repr_string(key)));
        }
        // Runs after the curves are complete and copies the pointers, so both maps share one
        // object per curve. An "Eg_eV" curve is then also found under "eg".
        for (auto [short_key, canonical] : _SHORT_TO_CANON) {
            if (const auto it = out.curves.find(canonical); it != out.curves.end()) {
                out.raw_curves[std::string(short_key)] = it->second;
            }
        }
        // The narrowing constants sit directly in the entry, unlike the doping values, which have
        // an object of their own.
        const std::pair<std::string_view, std::optional<double> TernaryParams::*> bgn[] = {
            {"bgn_N0_cm3", &TernaryParams::bgn_N0_cm3},
            {"bgn_A_eV", &TernaryParams::bgn_A_eV},
            {"bgn_dEg_max_eV", &TernaryParams::bgn_dEg_max_eV}};
        for (const auto& [key, member] : bgn) {
            if (const auto it = entry.find(key); it != entry.end()) {
                out.*member = number(*it, place + ": " + repr_string(key));
            }
        }
        return out;
    }

    // Segments are stored in file order without sorting or a check of their bounds, and that order
    // decides which one answers where they overlap. An empty list is accepted here and gives a
    // curve that throws IndexError when it is evaluated.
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
            // The values fill QuadraticSegment by position: x [0, 0.45] with coeffs [1.4, 1.2, 0]
            // becomes xmin 0, xmax 0.45, a0 1.4, a1 1.2, a2 0. A braced list is evaluated left to
            // right, so the first bad number is the one reported.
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
        // The length is a minimum: with four coefficients the first three are used and the fourth
        // is ignored.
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

    // Follows Python's truth rules: zero, null and empty texts, lists and objects are false. A
    // text is judged by its length alone, so "false" counts as true.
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

    // float(v): numbers and truth values, or a text that spells a number.
    static double number(const Json& v, const std::string& where) {
        switch (v.type()) {
            case Json::value_t::number_integer:
                return static_cast<double>(v.get<std::int64_t>());
            case Json::value_t::number_unsigned:
                return static_cast<double>(v.get<std::uint64_t>());
            case Json::value_t::number_float:
                return v.get<double>();
            case Json::value_t::boolean:
                return v.get<bool>() ? 1.0 : 0.0;
            case Json::value_t::string:
                // parse_float does not know the place in the file, so its message is rethrown with
                // `where` in front.
                try {
                    return parse_float(v.get_ref<const std::string&>());
                } catch (const ValueError& e) {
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
    // The full text the database was built from, kept as long as the entry so that later reads can
    // be compared with it.
    std::string bytes;
    std::shared_ptr<const _MaterialDB> db;
};

// Must be held for every use of the map from load_cache(), including reads, because another thread
// may clear or replace entries.
std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, CachedLoad>& load_cache() {
    static std::map<std::string, CachedLoad> cache;
    return cache;
}

// A handful of distinct files per process is the normal case; the bound only keeps a
// program that walks many files from holding them all.
constexpr std::size_t kMaxCachedFiles = 16;

}  // namespace

// The file is read on every call; the cache saves the parsing, not the reading. Callers that hit
// the cache share one const database, and their pointer keeps it alive after the cache drops it.
std::shared_ptr<const _MaterialDB> load_materials_database(const std::string& path) {
    const std::string materials_path = _resolve_resource_path(path).string();
    std::string bytes = read_file_bytes(materials_path);
    {
        std::lock_guard lock(cache_mutex());
        const auto& cache = load_cache();
        if (const auto it = cache.find(materials_path);
            it != cache.end() && it->second.bytes == bytes) {
            return it->second.db;
        }
    }
    // Parsing runs without the lock, so a slow file does not hold up other loads. Two threads may
    // then parse the same file, each gets a complete database, and the later one stays cached. If
    // parsing throws, the cache is left as it was.
    const Json data = parse_json_text(bytes, materials_path);
    std::shared_ptr<const _MaterialDB> db = FileReader(materials_path).read(data);
    std::lock_guard lock(cache_mutex());
    auto& cache = load_cache();
    // Empties the whole cache when a 17th path arrives, then stores that one. Reloading a path
    // that is already cached replaces its entry and leaves the others.
    if (cache.size() >= kMaxCachedFiles && !cache.contains(materials_path)) cache.clear();
    cache[materials_path] = CachedLoad{std::move(bytes), db};
    return db;
}

// ---------------------------------------------------------------------------------------
// Which file is read, the per-user copy and the revision

namespace {

// Guards both overrides below. It is not recursive, so it must be released before calling a
// function that takes it, such as is_frozen().
std::mutex& override_mutex() {
    static std::mutex m;
    return m;
}
std::optional<bool>& frozen_override() {
    static std::optional<bool> v;
    return v;
}
std::optional<std::vector<fs::path>>& folders_override() {
    static std::optional<std::vector<fs::path>> v;
    return v;
}

// Argument 0 of the running process, as the kernel recorded it.
std::string argument_zero() {
    // The kernel separates the arguments with NUL bytes, so reading up to the first '\0' gives
    // argument 0 alone. If the file cannot be opened the result is empty, and the caller skips
    // this candidate.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg0;
    std::getline(in, arg0, '\0');
    return arg0;
}

// Symbolic links are followed, so a link in /usr/bin to /opt/app/run gives /opt/app, where the
// data lies beside the real file. weakly_canonical also accepts a path whose last parts do not
// exist; if it fails, the absolute path is used with its links unresolved.
fs::path resolved_folder_of(const fs::path& file) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(file, ec), ec);
    if (ec) full = fs::absolute(file, ec);
    return full.parent_path();
}

constexpr std::string_view kInstalledMarker = "laminode.installed";

// A failed test, for instance in a folder that may not be searched, counts as "does not exist"
// instead of throwing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Runs a file-system step, reporting its failure as the program's own error kinds.
template <class F>
void file_step(const fs::path& subject, F&& step) {
    try {
        step();
    } catch (const fs::filesystem_error& e) {
        throw_os_error(e.code().value(), (e.path1().empty() ? subject : e.path1()).string());
    }
}

// Content, permission bits and access and modification times of `from` onto `to`.
void copy_with_metadata(const fs::path& from, const fs::path& to) {
    // Taken before the copy, since reading the source may update its access time.
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) throw_os_error(errno, from.string());
    file_step(to, [&] {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        // The mask drops the file-type bits and keeps the permission bits: 0100644 becomes 0644.
        fs::permissions(to, static_cast<fs::perms>(st.st_mode & 07777), fs::perm_options::replace);
    });
    // Set last, because writing the content would change the modification time again. The array
    // order is fixed: access time first, then modification time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_os_error(errno, to.string());
}

// An earlier backup may hold the only copy of the user's edits (a restore replaced them, and
// a reset now backs up the restored file): unless it holds the bytes about to replace it, it
// moves to the first free "<backup>.N".
void keep_earlier_backup(const fs::path& backup, const fs::path& user_copy) {
    // Nothing moves when the backup already equals the user copy, so repeated resets do not pile
    // up identical files. Otherwise "m.json.bak" becomes "m.json.bak.1", or ".2" if that is taken,
    // and the plain name is free for the new backup.
    if (!path_exists(backup) || read_file_bytes(backup) == read_file_bytes(user_copy)) return;
    for (int n = 1;; ++n) {
        fs::path numbered = backup;
        numbered += "." + std::to_string(n);
        if (path_exists(numbered)) continue;
        file_step(backup, [&] { fs::rename(backup, numbered); });
        return;
    }
}

}  // namespace

fs::path development_data_folder() {
    return resolved_folder_of(fs::path(__FILE__)).parent_path().parent_path() / "data";
}

void _override_frozen(std::optional<bool> frozen) {
    std::lock_guard lock(override_mutex());
    frozen_override() = frozen;
}

void _override_bundled_folders(std::optional<std::vector<fs::path>> folders) {
    std::lock_guard lock(override_mutex());
    folders_override() = std::move(folders);
}

// An override wins over both the build setting and the marker file. The lock covers just the
// override, not the file-system tests that follow.
bool is_frozen() {
    {
        std::lock_guard lock(override_mutex());
        if (frozen_override()) return *frozen_override();
    }
#ifdef LAMINODE_PACKAGED
    return true;
#else
    const fs::path exe = executable_path();
    return !exe.empty() && path_exists(resolved_folder_of(exe) / kInstalledMarker);
#endif
}

fs::path user_materials_dir() {
    // Variables that are set but empty count as unset. APPDATA is taken first on any platform, and
    // a relative XDG_DATA_HOME is ignored, so the folder does not depend on the working directory
    // in that case.
    if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
        return fs::path(appdata) / APP_DIR_NAME;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME");
        xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / APP_DIR_NAME;
    }
    return home_folder() / ".local" / "share" / APP_DIR_NAME;
}

fs::path user_materials_path() { return user_materials_dir() / MATERIALS_FILENAME; }

// Lists places in order of preference without testing that they exist; callers take the first that
// does. Overridden folders replace the usual list completely.
std::vector<fs::path> _bundled_candidates(const fs::path& requested) {
    {
        std::lock_guard lock(override_mutex());
        if (folders_override()) {
            std::vector<fs::path> out;
            for (const auto& folder : *folders_override()) out.push_back(folder / requested);
            return out;
        }
    }
    // The lock has to be released by now: is_frozen() below takes the same mutex, and calling it
    // with the lock held would deadlock.
    std::vector<fs::path> out;
    const fs::path exe = executable_path();
    if (!exe.empty()) out.push_back(resolved_folder_of(exe) / requested);
    if (const std::string arg0 = argument_zero(); !arg0.empty()) {
        // An argument 0 without a folder part is resolved against the working directory, which
        // need not be where the program lies.
        out.push_back(resolved_folder_of(arg0) / requested);
    }
    if (is_frozen()) {
        if (!exe.empty()) out.push_back(resolved_folder_of(exe) / requested);
    } else {
        out.push_back(development_data_folder() / requested);
    }
    return out;
}

// Falls back to the bare file name when no candidate exists, so a returned path is no proof of a
// file; seed_user_materials tests it again.
fs::path bundled_materials_path() {
    const fs::path requested{std::string(MATERIALS_FILENAME)};
    for (const auto& candidate : _bundled_candidates(requested)) {
        if (path_exists(candidate)) return candidate;
    }
    return requested;
}

// An absolute path is taken as it is. In a frozen program a relative path that ends in the
// materials file name, with or without folders in front, goes to the user copy if there is one.
// After that come the working directory and the bundled places. If nothing exists the request is
// returned unchanged, so the later read error names what was asked for.
fs::path _resolve_resource_path(const fs::path& path) {
    const fs::path requested = expand_user(path);
    if (requested.is_absolute()) return requested;
    if (requested.filename() == MATERIALS_FILENAME && is_frozen()) {
        if (const fs::path user_copy = user_materials_path(); path_exists(user_copy))
            return user_copy;
    }
    if (path_exists(requested)) return requested;
    for (const auto& candidate : _bundled_candidates(requested)) {
        if (path_exists(candidate)) return candidate;
    }
    return requested;
}

// Every failure gives 0, including an unreadable file, broken JSON and a number that does not
// convert, so callers cannot tell these from a real revision 0. A given path is used directly,
// without the search in _resolve_resource_path.
std::int64_t materials_revision(const std::optional<fs::path>& path) {
    try {
        const std::string target = (path ? *path : bundled_materials_path()).string();
        const Json data = parse_json_text(read_file_bytes(target), target);
        if (!data.is_object()) return 0;
        const auto it = data.find("revision");
        if (it == data.end()) return 0;
        switch (it->type()) {
            case Json::value_t::number_integer:
                return it->get<std::int64_t>();
            case Json::value_t::number_unsigned:
                return trunc_to_int(it->get<double>());
            case Json::value_t::number_float:
                return trunc_to_int(it->get<double>());
            case Json::value_t::boolean:
                return it->get<bool>() ? 1 : 0;
            case Json::value_t::string:
                return parse_int(it->get_ref<const std::string&>());
            default:
                return 0;
        }
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns the path with "kept", "created" or "replaced". The steps are ordered to protect the
// user's edits: the source must exist before anything is touched, and the backup must be finished
// before the copy is overwritten. A failure in an earlier step throws and leaves the user copy as
// it was.
SeedResult seed_user_materials(const SeedOptions& options) {
    const fs::path user_copy = user_materials_path();
    if (path_exists(user_copy) && !options.overwrite) return {user_copy, "kept"};
    const fs::path source = bundled_materials_path();
    if (!path_exists(source)) {
        throw FileNotFoundError("bundled materials database not found: " + source.string());
    }
    file_step(user_copy.parent_path(), [&] { fs::create_directories(user_copy.parent_path()); });
    std::string action = "created";
    if (path_exists(user_copy)) {
        fs::path backup = user_copy;
        // Replaces the last extension, so "m.json" becomes "m.json.bak" and not "m.json.json.bak".
        backup.replace_extension(".json.bak");
        // Must come before the copy below, which overwrites whatever still has the backup's plain
        // name.
        keep_earlier_backup(backup, user_copy);
        copy_with_metadata(user_copy, backup);
        action = "replaced";
    }
    copy_with_metadata(source, user_copy);
    return {user_copy, action};
}

}  // namespace laminode
