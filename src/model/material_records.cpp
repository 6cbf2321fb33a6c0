/*
 * Answers requests for material numbers by name, from binary records holding plain fields and from
 * ternary records holding constants and curves over the composition x. A key is first turned into
 * its canonical spelling, then binary_lookup or ternary_lookup yields a Lookup: a value, or the
 * reason there is none. get() turns that reason into an exception and find() into nullopt, so both
 * agree on which keys have a value. PiecewiseQuadratic evaluates the curves, and
 * material_parameters lists a record's numbers. The two spelling indexes are shared, built on
 * first use and unchanged after that.
 */
#include "model/material_records.h"

#include <algorithm>
#include <unordered_map>

#include "common/errors.h"
#include "common/pyformat.h"
#include "model/record_fields.h"

namespace laminode {

// ---------------------------------------------------------------------------------------
// Parameter keys

const std::array<std::pair<std::string_view, std::string_view>, 19> EXTRA_ALIASES = {{
    {"Eg", "Eg_eV"},  {"EgEV", "Eg_eV"},  {"dec", "dec_eV"},  {"dec_eV", "dec_eV"},
    {"er", "eps_r"},  {"eps", "eps_r"},   {"epsr", "eps_r"},  {"mu_n", "mu_e"},
    {"mu_p", "mu_h"}, {"mu_e", "mu_e"},   {"mu_h", "mu_h"},   {"mue", "mu_e"},
    {"muh", "mu_h"},  {"tau_n", "tau_e"}, {"tau_p", "tau_h"}, {"tn", "tau_e"},
    {"tp", "tau_h"},  {"abs", "abs_"},    {"alpha", "abs_"},
}};

namespace {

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

// Why a record holds no number for a key: the one answer behind get(), which names the reason
// in its error, and find(), which has no error to raise.
enum class Miss { None, Absent, Text, Unknown, NeedsComposition, NoCurve, EmptyCurve };

// value counts only while miss is None; missing() leaves it at 0.0, which must not be taken for a
// stored zero.
struct Lookup {
    double value = 0.0;
    Miss miss = Miss::None;
};

Lookup found(double value) { return {value, Miss::None}; }
Lookup missing(Miss why) { return {0.0, why}; }
Lookup optional_value(const std::optional<double>& v) {
    return v ? found(*v) : missing(Miss::Absent);
}

// The key tables as two lookups: spellings matched as written (canonical keys, short keys,
// aliases) and spellings matched after lower-casing (short keys, aliases). The tables never
// map one spelling to two canonical keys, so merging them keeps every rule's answer.
using KeyIndex = std::unordered_map<std::string_view, std::string_view>;

const KeyIndex& exact_spellings() {
    static const KeyIndex index = [] {
        KeyIndex out;
        // emplace keeps the first entry for a spelling, so a repeat such as tn, both a short key
        // and an alias, changes nothing. The views point at the tables' text, so the index owns no
        // strings.
        for (auto c : CANONICAL_KEYS) out.emplace(c, c);
        for (auto [s, c] : SHORT_TO_CANON) out.emplace(s, c);
        for (auto [a, c] : EXTRA_ALIASES) out.emplace(a, c);
        return out;
    }();
    return index;
}

const KeyIndex& lowered_spellings() {
    static const KeyIndex index = [] {
        KeyIndex out;
        // Canonical keys are left out here, so one typed in another case resolves only if a short
        // key or alias matches it too: ME finds me, while EPS_R stays as typed.
        for (auto [s, c] : SHORT_TO_CANON) out.emplace(s, c);
        for (auto [a, c] : EXTRA_ALIASES) out.emplace(a, c);
        return out;
    }();
    return index;
}

}  // namespace

namespace {

// _canon_key without a copy: a view of the tables' own spelling, or of `key` itself.
std::string_view canonical_view(std::string_view key) {
    // The program's own lookups spell their keys exactly; stripping is for what users type.
    if (const auto it = exact_spellings().find(key); it != exact_spellings().end())
        return it->second;
    const std::string_view k = strip(key);
    // If stripping removed nothing, a second exact search would only repeat the first. For " EG "
    // this search fails as well, and the lower-cased eg then leads to Eg_eV.
    if (k.size() != key.size()) {
        if (const auto it = exact_spellings().find(k); it != exact_spellings().end())
            return it->second;
    }
    const std::string kl = lower(k);
    if (const auto it = lowered_spellings().find(kl); it != lowered_spellings().end())
        return it->second;
    // An unknown key comes back as typed, blanks included. The view then borrows the caller's
    // text, which must outlive it.
    return key;
}

}  // namespace

std::string _canon_key(std::string_view key) { return std::string(canonical_view(key)); }

// ---------------------------------------------------------------------------------------
// Composition curves

bool PiecewiseQuadratic::is_zero() const {
    // A curve with no segments counts as zero here, although evaluating it raises.
    return std::all_of(segments.begin(), segments.end(), [](const QuadraticSegment& s) {
        return s.a0 == 0.0 && s.a1 == 0.0 && s.a2 == 0.0;
    });
}

double PiecewiseQuadratic::operator()(double x) const {
    if (segments.empty()) throw IndexError("tuple index out of range");
    // Comparisons with NaN are false, so a NaN composition passes the clamp unchanged.
    if (x < 0.0) x = 0.0;
    if (x > 1.0) x = 1.0;
    const auto eval = [x](const QuadraticSegment& s) { return (s.a0 + s.a1 * x) + (s.a2 * x) * x; };
    // The first matching segment wins, so at x = 0.45, shared by [0, 0.45] and then [0.45, 1], the
    // earlier one answers. The tolerance catches an x that rounding has put just outside a bound.
    for (const auto& s : segments) {
        if (x >= s.xmin - 1e-12 && x <= s.xmax + 1e-12) return eval(s);
    }
    // Below the first segment its polynomial is extended: with xmin 0.2, x = 0.1 is evaluated at
    // 0.1, not at 0.2. The last segment takes the rest: x above its range, x in a gap between
    // segments, and NaN, which gives NaN back.
    if (x < segments.front().xmin) return eval(segments.front());
    return eval(segments.back());
}

// ---------------------------------------------------------------------------------------
// Material records

BinaryMaterial::BinaryMaterial(std::string name, std::string family, BinaryParams params)
    : BinaryParams(std::move(params)), name_(std::move(name)), family_(std::move(family)) {}

namespace {

Lookup binary_lookup(const BinaryMaterial& m, std::string_view ck) {
    if (const BinaryField* f = find_binary_field(ck)) {
        if (f->value != nullptr) return found(m.*(f->value));
        return optional_value(m.*(f->optional));
    }
    if (ck == "is_insulator") return found(m.is_insulator ? 1.0 : 0.0);
    if (ck == "name" || ck == "comment" || ck == "family") return missing(Miss::Text);
    return missing(Miss::Unknown);
}

}  // namespace

// The composition argument is ignored, as the lookup reads plain fields. An unset optional raises
// TypeError instead of giving a default.
double BinaryMaterial::get(std::string_view key, std::optional<double>) const {
    const std::string_view ck = canonical_view(key);
    const Lookup r = binary_lookup(*this, ck);
    switch (r.miss) {
        case Miss::None:
            return r.value;
        case Miss::Absent:
            throw absent_value_error();
        case Miss::Text:
            throw TypeError("BinaryMaterial field " + repr_string(ck) + " is text, not a number");
        default:
            throw AttributeError("'BinaryMaterial' object has no attribute " + repr_string(ck));
    }
}

std::optional<double> BinaryMaterial::find(std::string_view key, std::optional<double>) const {
    const Lookup r = binary_lookup(*this, canonical_view(key));
    if (r.miss != Miss::None) return std::nullopt;
    return r.value;
}

BinaryMaterial BinaryMaterial::with_gap(double gap_eV) const {
    BinaryMaterial copy = *this;
    copy.Eg_eV = gap_eV;
    return copy;
}

bool BinaryMaterial::operator==(const BinaryMaterial& other) const {
    return name_ == other.name_ && family_ == other.family_ && params() == other.params();
}

TernaryMaterial::TernaryMaterial(std::string name, std::string family, TernaryParams params)
    : TernaryParams(std::move(params)), name_(std::move(name)), family_(std::move(family)) {}

namespace {

Lookup curve_value(const PiecewiseQuadratic& curve, double x) {
    // An empty curve would raise; find() must not.
    if (curve.segments.empty()) return missing(Miss::EmptyCurve);
    return found(curve(x));
}

bool is_constant_key(std::string_view ck) {
    return std::any_of(kTernaryConstants.begin(), kTernaryConstants.end(),
                       [ck](const TernaryConstant& c) { return c.name == ck; });
}

const PiecewiseQuadratic* curve_of(const TernaryMaterial& m, std::string_view ck,
                                   std::string_view key) {
    // Canonical names come first. The raw curves are searched by the stripped, lower-cased key, so
    // they must be stored under lower-case names to be found.
    if (auto it = m.curves.find(ck); it != m.curves.end()) return it->second.get();
    if (auto it = m.raw_curves.find(lower(strip(key))); it != m.raw_curves.end())
        return it->second.get();
    return nullptr;
}

Lookup ternary_lookup(const TernaryMaterial& m, std::string_view ck, std::string_view key,
                      std::optional<double> x) {
    // Constants are checked before the composition, so they can be read without x. An unset one
    // ends the search as Absent, even if a curve has the same name.
    for (const TernaryConstant& c : kTernaryConstants) {
        if (c.name != ck) continue;
        if (c.value != nullptr) return found(m.*(c.value));
        return optional_value(m.*(c.optional));
    }
    // This test precedes the curve search, so an unknown key without x is reported as a missing
    // composition, not as a missing parameter.
    if (!x) return missing(Miss::NeedsComposition);
    if (const PiecewiseQuadratic* curve = curve_of(m, ck, key)) return curve_value(*curve, *x);
    return missing(Miss::NoCurve);
}

}  // namespace

const PiecewiseQuadratic* TernaryMaterial::curve(std::string_view key) const {
    const std::string_view ck = canonical_view(key);
    // A constant's key gives null even if a curve bears that name, in step with ternary_lookup,
    // which prefers the constant.
    return is_constant_key(ck) ? nullptr : curve_of(*this, ck, key);
}

double TernaryMaterial::get(std::string_view key, std::optional<double> x) const {
    const Lookup r = ternary_lookup(*this, canonical_view(key), key, x);
    switch (r.miss) {
        case Miss::None:
            return r.value;
        case Miss::Absent:
            throw absent_value_error();
        case Miss::NeedsComposition:
            throw ValueError("Ternary material '" + name_ +
                             "' requires a composition x in [0,1] for '" + std::string(key) + "'.");
        case Miss::EmptyCurve:
            throw IndexError("tuple index out of range");
        default:
            throw KeyError("Parameter '" + std::string(key) + "' not found for ternary material '" +
                           name_ + "'.");
    }
}

std::optional<double> TernaryMaterial::find(std::string_view key, std::optional<double> x) const {
    const Lookup r = ternary_lookup(*this, canonical_view(key), key, x);
    if (r.miss != Miss::None) return std::nullopt;
    return r.value;
}

namespace {

bool same_curves(const CurveMap& a, const CurveMap& b) {
    // Compares the curves behind the pointers, so records that share no curve objects can still be
    // equal. Maps of different size are unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return p.first == q.first && *p.second == *q.second;
    });
}

}  // namespace

bool TernaryMaterial::operator==(const TernaryMaterial& other) const {
    const bool same_constants =
        std::all_of(kTernaryConstants.begin(), kTernaryConstants.end(), [&](const auto& c) {
            // An unset optional equals only another unset one, not a stored 0.0.
            return c.value != nullptr ? this->*(c.value) == other.*(c.value)
                                      : this->*(c.optional) == other.*(c.optional);
        });
    return name_ == other.name_ && family_ == other.family_ && comment == other.comment &&
           same_constants && same_curves(curves, other.curves) &&
           same_curves(raw_curves, other.raw_curves);
}

bool is_insulator(const MaterialLike& material) {
    const auto* binary = dynamic_cast<const BinaryMaterial*>(&material);
    return binary != nullptr && binary->is_insulator;
}

namespace {

using ParameterList = std::vector<std::pair<std::string, double>>;

// The fields of a record's table that it holds: every plain one, the optional ones when set.
template <class Fields, class Record>
void append_fields(ParameterList& out, const Fields& fields, const Record& record) {
    for (const auto& f : fields) {
        if (f.value != nullptr) {
            out.emplace_back(f.name, record.*(f.value));
        } else if (const std::optional<double>& v = record.*(f.optional)) {
            out.emplace_back(f.name, *v);
        }
    }
}

}  // namespace

ParameterList material_parameters(const MaterialLike& material, std::optional<double> x) {
    ParameterList out;
    if (const auto* binary = dynamic_cast<const BinaryMaterial*>(&material)) {
        append_fields(out, kBinaryFields, binary->params());
        return out;
    }
    const auto* alloy = dynamic_cast<const TernaryMaterial*>(&material);
    // A record of neither kind yields an empty list, not an error.
    if (alloy == nullptr) return out;
    if (!x) {
        throw ValueError("Ternary material '" + alloy->name() +
                         "' requires a composition x in [0,1].");
    }
    // These curves follow the order of CANONICAL_KEYS, whatever order the map has; the next loop
    // adds the remaining ones without repeating them. An empty curve raises IndexError here, since
    // it is called directly.
    for (const std::string_view key : CANONICAL_KEYS) {
        if (const auto it = alloy->curves.find(key); it != alloy->curves.end())
            out.emplace_back(key, (*it->second)(*x));
    }
    for (const auto& [key, curve] : alloy->curves) {
        if (std::find(CANONICAL_KEYS.begin(), CANONICAL_KEYS.end(), key) == CANONICAL_KEYS.end())
            out.emplace_back(key, (*curve)(*x));
    }
    append_fields(out, kTernaryConstants, alloy->params());
    return out;
}

}  // namespace laminode
