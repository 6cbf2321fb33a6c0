/*
 * Provides a tagged value and a small map that keeps its entries in a vector, in insertion order.
 * The typed accessors ask the variant for their alternative and raise TypeError through wrong_kind
 * when it holds another. The map's typed getters reach those accessors through at, which throws
 * for an absent key. Equality passes back and forth between the two types for nested maps. Lookups
 * scan the vector from its start, so their cost grows with the number of keys.
 */
#include "common/value_map.h"

#include <algorithm>

namespace laminode {
namespace {

// [[noreturn]] lets the accessors end with this call and have no return statement after it.
[[noreturn]] void wrong_kind(const Value& v, std::string_view wanted) {
    throw TypeError("expected " + std::string(wanted) + ", got " + std::string(v.kind_name()));
}

}  // namespace

// Defined here because ValueMap is still an incomplete type where the header declares Value.
Value::Value(ValueMap m) : v_(std::make_shared<const ValueMap>(std::move(m))) {}
Value::Value(MapList m) : v_(std::make_shared<const MapList>(std::move(m))) {}

bool Value::as_bool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    wrong_kind(*this, "bool");
}

std::int64_t Value::as_int() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    wrong_kind(*this, "int");
}

double Value::as_double() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    // Integers beyond 2^53 may be rounded by this conversion. Booleans are refused.
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    wrong_kind(*this, "float");
}

const std::string& Value::as_string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    wrong_kind(*this, "str");
}

// Hands out the shared pointer itself, so a caller can keep the array alive or store it in another
// Value without copying the numbers.
const std::shared_ptr<const DoubleArray>& Value::array_ptr() const {
    if (auto* a = std::get_if<std::shared_ptr<const DoubleArray>>(&v_)) return *a;
    wrong_kind(*this, "array");
}

// The stored pointer must not be null, as it is dereferenced without a test.
const DoubleArray& Value::as_array() const { return *array_ptr(); }

const StringList& Value::as_strings() const {
    if (auto* a = std::get_if<std::shared_ptr<const StringList>>(&v_)) return **a;
    wrong_kind(*this, "list of str");
}

const ValueMap& Value::as_map() const {
    if (auto* a = std::get_if<std::shared_ptr<const ValueMap>>(&v_)) return **a;
    wrong_kind(*this, "dict");
}

const MapList& Value::as_maps() const {
    if (auto* a = std::get_if<std::shared_ptr<const MapList>>(&v_)) return **a;
    wrong_kind(*this, "list of dict");
}

const std::shared_ptr<const ValueRecord>& Value::as_record() const {
    if (auto* a = std::get_if<std::shared_ptr<const ValueRecord>>(&v_)) return *a;
    wrong_kind(*this, "record");
}

bool Value::truthy() const {
    switch (kind()) {
        case Kind::None: return false;
        case Kind::Bool: return std::get<bool>(v_);
        case Kind::Int: return std::get<std::int64_t>(v_) != 0;
        // NaN counts as true, since it differs from 0.0.
        case Kind::Double: return std::get<double>(v_) != 0.0;
        case Kind::String: return !std::get<std::string>(v_).empty();
        case Kind::Array: return !as_array().empty();
        case Kind::Strings: return !as_strings().empty();
        case Kind::Map: return !as_map().empty();
        case Kind::Maps: return !as_maps().empty();
        case Kind::Record: return as_record() != nullptr;
    }
    return false;
}

std::string_view Value::kind_name() const {
    switch (kind()) {
        case Kind::None: return "NoneType";
        case Kind::Bool: return "bool";
        case Kind::Int: return "int";
        case Kind::Double: return "float";
        case Kind::String: return "str";
        case Kind::Array: return "ndarray";
        // Maps gives the same name below, so the text cannot be used to tell the kinds apart.
        case Kind::Strings: return "list";
        case Kind::Map: return "dict";
        case Kind::Maps: return "list";
        case Kind::Record: return "object";
    }
    return "object";
}

bool operator==(const Value& a, const Value& b) {
    // Int 1 and Double 1.0 are therefore unequal. The check also means that the accessors below
    // are called on matching kinds and do not throw.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::None: return true;
        case Value::Kind::Bool: return a.as_bool() == b.as_bool();
        case Value::Kind::Int: return a.as_int() == b.as_int();
        // A NaN is unequal to itself, so a map that holds one does not equal its own copy.
        case Value::Kind::Double: return a.as_double() == b.as_double();
        case Value::Kind::String: return a.as_string() == b.as_string();
        case Value::Kind::Array: return a.as_array() == b.as_array();
        case Value::Kind::Strings: return a.as_strings() == b.as_strings();
        // Compares the entries in order, so two maps with the same keys set in a different order
        // are unequal.
        case Value::Kind::Map: return a.as_map() == b.as_map();
        case Value::Kind::Maps: return a.as_maps() == b.as_maps();
        case Value::Kind::Record: return a.as_record() == b.as_record();
    }
    return false;
}

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    // Goes through set, so a key listed twice keeps its first place and takes its last value.
    for (const auto& e : entries) set(e.first, e.second);
}

// The result points into the entry vector, so adding or erasing a key can leave it dangling.
const Value* ValueMap::find(std::string_view key) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

Value* ValueMap::find(std::string_view key) {
    // Without std::as_const this call would choose the same overload again and recurse without
    // end. Casting const away is allowed because this object is not const.
    return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value& ValueMap::at(std::string_view key) const {
    if (const Value* v = find(key)) return *v;
    throw key_error(key);
}

void ValueMap::set(std::string_view key, Value value) {
    if (Value* v = find(key)) {
        *v = std::move(value);
        return;
    }
    // Reached only when find saw no such key, which keeps the keys unique.
    entries_.emplace_back(std::string(key), std::move(value));
}

bool ValueMap::erase(std::string_view key) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end()) return false;
    // The later entries move down one place, so their order is kept.
    entries_.erase(it);
    return true;
}

StringList ValueMap::keys() const {
    StringList out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

Value ValueMap::get(std::string_view key, Value fallback) const {
    // A key that is present with a none value returns that none, not the fallback.
    if (const Value* v = find(key)) return *v;
    return fallback;
}

}  // namespace laminode
