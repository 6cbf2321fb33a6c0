/*
 * Fills small in-memory databases with shared records and checks lookup by stored name, by alias
 * and by a name that is neither. Addresses are compared instead of contents, so a lookup has to
 * hand back the very record that was stored. Aliases take part only once set_aliases has been
 * called.
 */
#include "model/material_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/materials_test_support.h"

namespace laminode {
namespace {

using namespace laminode::testing;

// ---------------------------------------------------------------------------------------
// The database

TEST(MaterialDB, AliasesResolveOneLevelAndAreNeverListed) {
    MaterialDB db;
    db.set_aliases(NAME_ALIASES);
    auto mnte = std::make_shared<const BinaryMaterial>("MnTe_NiAs", "telluride");
    db.set("MnTe_NiAs", mnte);
    db.set("GaAs", std::make_shared<const BinaryMaterial>(sample_binary()));
    EXPECT_EQ(&db.at("MnTe"), mnte.get());
    EXPECT_EQ(db.get("B8-MnTe"), mnte.get());
    EXPECT_TRUE(db.contains("MnTe"));
    EXPECT_FALSE(db.contains("B8-MgTe"));  // its target is not stored
    // For a name without a record get answers null, while at throws a KeyError quoting the name
    // that was asked for.
    EXPECT_EQ(db.get("B8-MgTe"), nullptr);
    EXPECT_EQ(db.get("mnte", mnte.get()), mnte.get());  // names compare exactly: the default
    EXPECT_EQ(failure_of([&] { db.at("B8-MgTe"); }), "KeyError: 'B8-MgTe'");
    EXPECT_EQ(db.names(), (std::vector<std::string>{"MnTe_NiAs", "GaAs"}));
    EXPECT_EQ(db.size(), 2u);

    // A stored name wins over the alias of the same spelling.
    auto own = std::make_shared<const BinaryMaterial>("MnTe", "telluride");
    // Until this call MnTe reached the MnTe_NiAs record through its alias; now it is a third entry
    // of its own.
    db.set("MnTe", own);
    EXPECT_EQ(&db.at("MnTe"), own.get());

    // Replacing keeps the position.
    db.set("MnTe_NiAs", own);
    EXPECT_EQ(db.names(), (std::vector<std::string>{"MnTe_NiAs", "GaAs", "MnTe"}));
}

TEST(MaterialDB, ADatabaseMadeOtherwiseResolvesNoAlias) {
    MaterialDB db;
    db.set("MnTe_NiAs", std::make_shared<const BinaryMaterial>("MnTe_NiAs", "telluride"));
    EXPECT_FALSE(db.contains("MnTe"));
    EXPECT_TRUE(db.aliases().empty());
}

}  // namespace
}  // namespace laminode
