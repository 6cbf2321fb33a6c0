#include "model/boundary_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/pyformat.h"

namespace laminode {
namespace {

TEST(BoundaryKinds, TheComboOffersFiveKindsAndEveryTypeHasItsResultsName) {
    EXPECT_EQ(boundary_combo_items(),
              (std::vector<std::string_view>{"schottky", "ohmic", "pinned", "surface charge",
                                             "contact bias"}));
    const std::pair<BoundaryType, const char*> named[] = {
        {BoundaryType::SCHOTTKY, "Schottky contact"},
        {BoundaryType::OHMIC, "Ohmic contact"},
        {BoundaryType::PINNED, "Pinned surface"},
        {BoundaryType::S_CHARGE, "Fixed surface charge"},
        {BoundaryType::PHOTO, "Photoemission (illuminated)"},
    };
    for (const auto& [type, label] : named) {
        SCOPED_TRACE(label);
        EXPECT_EQ(boundary_kind_of(type).bc_type, type);
        EXPECT_EQ(boundary_kind_of(type).results_label, label);
    }
    // Contact bias builds ohmic conditions; the results name the plain ohmic kind.
    EXPECT_EQ(boundary_kind_of(BoundaryType::OHMIC).kind, BoundaryKind::OHMIC);
    for (const BoundaryKindInfo& kind : boundary_kinds()) {
        SCOPED_TRACE(std::string(kind.combo_text));
        // A kind the build offers builds conditions of its type; one it lacks says why not.
        EXPECT_EQ(kind.offered, kind.build != nullptr);
        EXPECT_EQ(kind.offered, kind.unavailable_text.empty());
        if (kind.build) {
            EXPECT_EQ(kind.build(0.5, 0.25).bc_type, kind.bc_type);
        }
        EXPECT_EQ(kind.results_value == nullptr, kind.results_value_text == nullptr);
    }
}

TEST(BoundaryKinds, ComboTextsAreFoundWithoutBlanksInAnyCase) {
    const std::pair<const char*, std::optional<BoundaryKind>> cases[] = {
        {"schottky", BoundaryKind::SCHOTTKY},
        {" Surface Charge ", BoundaryKind::SURFACE_CHARGE},
        {"CONTACT BIAS", BoundaryKind::CONTACT_BIAS},
        {"photoresponse", BoundaryKind::PHOTORESPONSE},
        {"surface  charge", std::nullopt},
        {"pinning", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        const BoundaryKindInfo* kind = find_boundary_kind(text);
        EXPECT_EQ(kind ? std::optional(kind->kind) : std::nullopt, want);
    }
}

// One step of a user moving through the boundary kinds: what the value field holds when the
// kind is chosen, and what the two fields hold afterwards.
struct Step {
    const char* choose;
    std::optional<const char*> typed_value;  // typed into the value field first
    const char* value_after;
    const char* barrier_after = "0.55";
};

TEST(BoundaryMemory, TheValueFieldIsRememberedPerKind) {
    const Step steps[] = {
        {"schottky", "0.3", "0.3", "0.7"},  // the Schottky kind writes its barrier default
        {"ohmic", std::nullopt, "0.0"},
        {"schottky", std::nullopt, "0.3", "0.7"},
        // Kinds never visited keep what the field held; "pinned" starts at 0.0.
        {"surface charge", std::nullopt, "0.3"},
        {"pinned", "1e12", "0.0"},
        {"surface charge", std::nullopt, "1e12"},
        // Leaving an empty field keeps the text remembered before; blanks are remembered.
        {"pinned", "", "0.0"},
        {"surface charge", std::nullopt, "1e12"},
        {"contact bias", "  ", "  "},
        {"surface charge", std::nullopt, "  "},
        {"contact bias", "", "  "},
        // A text no kind has is remembered under its own key.
        {"Pinning", "0.4", "0.4"},
        {"ohmic", std::nullopt, "0.0"},
        {" PINNING ", std::nullopt, "0.4"},
    };
    BoundaryMemory memory;
    memory.current = "schottky";
    BoundaryFieldTexts fields{"0.55", "0.0"};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.choose) + " after " + *memory.current);
        if (step.typed_value) fields.value = *step.typed_value;
        fields.barrier = "0.55";
        const BoundaryChange change = change_boundary_kind(step.choose, fields, memory);
        EXPECT_EQ(change.combo_text, step.choose);
        EXPECT_TRUE(change.unavailable_text.empty());
        EXPECT_EQ(change.kind, find_boundary_kind(step.choose));
        EXPECT_EQ(fields.value, step.value_after);
        EXPECT_EQ(fields.barrier, step.barrier_after);
        EXPECT_EQ(memory.current, lower(strip(step.choose)));
    }
}

TEST(BoundaryMemory, AKindThisBuildLacksFallsBackToSurfaceCharge) {
    for (const char* text : {"photoresponse", "Photoresponse (QE)"}) {
        SCOPED_TRACE(text);
        BoundaryMemory memory;
        memory.current = "pinned";
        memory.values["surface charge"] = "2e12";
        BoundaryFieldTexts fields{"0.7", "0.1"};
        const BoundaryChange change = change_boundary_kind(text, fields, memory);
        EXPECT_EQ(change.unavailable_text, "Photoresponse mode is not included in this build.");
        ASSERT_TRUE(change.kind);
        EXPECT_EQ(change.kind->kind, BoundaryKind::SURFACE_CHARGE);
        EXPECT_EQ(change.combo_text, "surface charge");
        EXPECT_EQ(memory.current, "surface charge");
        EXPECT_EQ(fields.value, "2e12");
        EXPECT_EQ(fields.barrier, "0.7");
        // The pinned value was kept on the way out.
        EXPECT_EQ(memory.values.at("pinned"), "0.1");
    }
}

TEST(BoundaryMemory, AFreshFormStartsWithNoKindSetUp) {
    BoundaryMemory memory;
    BoundaryFieldTexts fields{"0.6", "0.0"};
    change_boundary_kind("ohmic", fields, memory);
    // Nothing was left, so nothing was remembered for a kind before.
    EXPECT_EQ(memory,
              (BoundaryMemory{.values = {{"schottky", "0.0"}, {"ohmic", "0.0"}, {"pinned", "0.0"}},
                              .current = "ohmic"}));
}

}  // namespace
}  // namespace laminode
