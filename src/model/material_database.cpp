/*
 * Keeps material records in a vector of name and shared record pairs, so listing follows the order
 * of insertion and a lookup is a linear scan. Reads by name go through resolve, which falls back
 * on the alias table, while set and erase match the stored name exactly. The consistency override
 * at the end expects a filled database and replaces records instead of editing them, since they
 * are held as const.
 */
#include "model/material_database.h"

#include <algorithm>

#include "common/errors.h"

namespace laminode {

const NameAliases NAME_ALIASES = {
    {"MnTe", "MnTe_NiAs"}, {"B8-MnTe", "MnTe_NiAs"}, {"B8-MgTe", "MgTe_NiAs"}};

const NameAliases MaterialDB::kNoAliases = {};

const MaterialDB::Entry* MaterialDB::find_stored(std::string_view name) const {
    for (const auto& e : entries_) {
        if (e.first == name) return &e;
    }
    return nullptr;
}

const MaterialDB::Entry* MaterialDB::resolve(std::string_view name) const {
    if (const Entry* e = find_stored(name)) return e;
    // A stored name wins over an alias. The target goes to find_stored, not back into resolve, so
    // an alias of an alias is not followed.
    for (const auto& [legacy, current] : *aliases_) {
        if (legacy == name) return find_stored(current);
    }
    return nullptr;
}

bool MaterialDB::contains(std::string_view name) const { return resolve(name) != nullptr; }

const MaterialLike& MaterialDB::at(std::string_view name) const {
    if (const Entry* e = resolve(name)) return *e->second;
    throw key_error(name);
}

const MaterialLike* MaterialDB::get(std::string_view name, const MaterialLike* fallback) const {
    const Entry* e = resolve(name);
    return e != nullptr ? e->second.get() : fallback;
}

void MaterialDB::set(std::string_view name, Record rec) {
    for (auto& e : entries_) {
        if (e.first == name) {
            e.second = std::move(rec);
            return;
        }
    }
    entries_.emplace_back(std::string(name), std::move(rec));
}

bool MaterialDB::erase(std::string_view name) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.first == name; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

std::vector<std::string> MaterialDB::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

void _apply_material_consistency_overrides(MaterialDB& mats) {
    const auto* algaas = dynamic_cast<const TernaryMaterial*>(mats.get("AlGaAs"));
    if (algaas == nullptr) return;
    const double gap = algaas->get("eg", 0.0);
    for (std::string_view name : {"GaAs", "SIGaAs"}) {
        if (const auto* binary = dynamic_cast<const BinaryMaterial*>(mats.get(name))) {
            // with_gap finishes its copy before set lets go of the old record, which binary still
            // points to.
            mats.set(name, std::make_shared<const BinaryMaterial>(binary->with_gap(gap)));
        }
    }
}

}  // namespace laminode
