// Value and ValueMap: the string-keyed maps that cross modules (solver output, keyword sets,
// sweep settings and results, form settings, the quantum summary). A ValueMap keeps its keys
// in insertion order, and setting an existing key keeps its place. Arrays, nested maps and
// records ride by shared pointer, so copying a whole output map is cheap; their payload is
// immutable once stored.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/errors.h"

namespace laminode {

class ValueMap;

// Base of the few records that ride inside a map (for example a bound-state result).
struct ValueRecord {
    virtual ~ValueRecord() = default;
};

using DoubleArray = std::vector<double>;
using StringList = std::vector<std::string>;
using MapList = std::vector<ValueMap>;

class Value {
  public:
    enum class Kind { None, Bool, Int, Double, String, Array, Strings, Map, Maps, Record };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i)
        : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(DoubleArray a) : v_(std::make_shared<const DoubleArray>(std::move(a))) {}
    Value(std::shared_ptr<const DoubleArray> a) : v_(std::move(a)) {}
    Value(StringList s) : v_(std::make_shared<const StringList>(std::move(s))) {}
    Value(ValueMap m);
    Value(MapList m);
    Value(std::shared_ptr<const ValueRecord> r) : v_(std::move(r)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_none() const { return kind() == Kind::None; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_int() const { return kind() == Kind::Int; }
    bool is_double() const { return kind() == Kind::Double; }
    // An int or a real (not a bool).
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_strings() const { return kind() == Kind::Strings; }
    bool is_map() const { return kind() == Kind::Map; }
    bool is_maps() const { return kind() == Kind::Maps; }
    bool is_record() const { return kind() == Kind::Record; }

    // Typed access; a value of another kind throws TypeError. as_double accepts ints.
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_double() const;
    const std::string& as_string() const;
    const DoubleArray& as_array() const;
    const std::shared_ptr<const DoubleArray>& array_ptr() const;
    const StringList& as_strings() const;
    const ValueMap& as_map() const;
    const MapList& as_maps() const;
    const std::shared_ptr<const ValueRecord>& as_record() const;
    template <class T>
    std::shared_ptr<const T> record_as() const {
        return std::dynamic_pointer_cast<const T>(as_record());
    }

    // Truth value: none, false, 0, 0.0, empty texts, lists and maps are false.
    bool truthy() const;
    // Name of the kind for messages ("NoneType", "float", "str", "list", "dict", ...).
    std::string_view kind_name() const;

    // Deep equality of payloads (records compare by identity).
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string,
                 std::shared_ptr<const DoubleArray>, std::shared_ptr<const StringList>,
                 std::shared_ptr<const ValueMap>, std::shared_ptr<const MapList>,
                 std::shared_ptr<const ValueRecord>>
        v_;
};

class ValueMap {
  public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Throws KeyError naming the key.
    const Value& at(std::string_view key) const;
    // Sets a key; an existing key keeps its position.
    void set(std::string_view key, Value value);
    // Removes a key; returns whether it was present.
    bool erase(std::string_view key);
    void clear() { entries_.clear(); }
    // Room for `n` keys, so that filling a map of known size moves no entry.
    void reserve(std::size_t n) { entries_.reserve(n); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    StringList keys() const;

    // Typed getters, KeyError for a missing key and TypeError for a value of another kind.
    bool get_bool(std::string_view key) const { return at(key).as_bool(); }
    std::int64_t get_int(std::string_view key) const { return at(key).as_int(); }
    double get_double(std::string_view key) const { return at(key).as_double(); }
    const std::string& get_string(std::string_view key) const { return at(key).as_string(); }
    const DoubleArray& get_array(std::string_view key) const { return at(key).as_array(); }
    const StringList& get_strings(std::string_view key) const { return at(key).as_strings(); }
    const ValueMap& get_map(std::string_view key) const { return at(key).as_map(); }
    // The value, or the fallback when the key is missing.
    Value get(std::string_view key, Value fallback = {}) const;

    friend bool operator==(const ValueMap& a, const ValueMap& b) {
        return a.entries_ == b.entries_;
    }

  private:
    std::vector<Entry> entries_;
};

}  // namespace laminode
