// The database: name-keyed material records in file order, with the legacy names they
// still answer to.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/material_records.h"

namespace laminode {

using NameAliases = std::vector<std::pair<std::string, std::string>>;

// Legacy material name -> current name, one level.
extern const NameAliases NAME_ALIASES;

// Name-keyed material records in file order. Lookup, get and membership resolve the legacy
// names of `aliases()` one level; listing, iteration and size show stored names only.
class MaterialDB {
  public:
    using Record = std::shared_ptr<const MaterialLike>;
    using Entry = std::pair<std::string, Record>;
    using const_iterator = std::vector<Entry>::const_iterator;

    MaterialDB() = default;

    bool contains(std::string_view name) const;
    // KeyError carrying the name when neither stored nor an alias of a stored name.
    const MaterialLike& at(std::string_view name) const;
    const MaterialLike& operator[](std::string_view name) const { return at(name); }
    // The record, or `fallback` when the name does not resolve.
    const MaterialLike* get(std::string_view name, const MaterialLike* fallback = nullptr) const;

    // Stores a record; a name already present keeps its position. No alias is applied.
    void set(std::string_view name, Record record);
    bool erase(std::string_view name);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::vector<std::string> names() const;

    const NameAliases& aliases() const { return *aliases_; }
    // The alias table is referred to, not copied; it must outlive the database.
    void set_aliases(const NameAliases& aliases) { aliases_ = &aliases; }

  private:
    const Entry* find_stored(std::string_view name) const;
    const Entry* resolve(std::string_view name) const;

    static const NameAliases kNoAliases;
    std::vector<Entry> entries_;
    const NameAliases* aliases_ = &kNoAliases;
};

// Ties the binary gaps of GaAs and SIGaAs to the AlGaAs gap curve at x = 0, so a graded
// AlGaAs layer meets GaAs without an artificial offset.
void _apply_material_consistency_overrides(MaterialDB& mats);

}  // namespace laminode
