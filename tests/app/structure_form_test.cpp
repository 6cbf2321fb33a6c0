#include "app/structure_form.h"

#include <gtest/gtest.h>

#include "common/json_read.h"

namespace laminode {
namespace {

TEST(StructureFormFields, SeventeenKeysBoundaryKindFirst) {
    const auto& fields = structure_form_fields();
    ASSERT_EQ(fields.size(), 17u);
    EXPECT_EQ(fields[0].key, "barrierBox");
    EXPECT_EQ(fields[1].key, "heightEdit");
    EXPECT_EQ(fields[2].key, "contactEdit");
    EXPECT_EQ(fields[15].key, "meshDxCombo");
    EXPECT_EQ(fields[16].key, "polarizationCheckbox");
    int combos = 0;
    for (const FormField& f : fields) {
        if (f.kind != FormFieldKind::COMBO) continue;
        ++combos;
        EXPECT_FALSE(f.label.empty()) << f.key;
    }
    EXPECT_EQ(combos, 4);
}

TEST(FormCheckValue, TextsReadAsStoredFlagsOtherValuesByTruth) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true},    {"false", false},  {"\"false\"", false}, {"\"False \"", false},
        {"\"0\"", false},  {"\"no\"", false}, {"\" OFF\"", false},  {"\"\"", false},
        {"\"yes\"", true}, {"\"0.0\"", true}, {"\"x\"", true},      {"0", false},
        {"0.0", false},    {"2", true},       {"-1.5", true},       {"null", false},
        {"[]", false},     {"[0]", true},     {"{}", false},        {"{\"a\": 1}", true},
    };
    for (const auto& [json, want] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(form_check_value(parse_json(json)), want);
    }
}

TEST(FormTextValue, TextsAsTheyAreNumbersShortestNullEmpty) {
    const std::pair<const char*, const char*> cases[] = {
        {"\" 77 \"", " 77 "}, {"0.65", "0.65"}, {"300", "300"},   {"1e-05", "1e-05"},
        {"\"\"", ""},         {"null", ""},     {"true", "True"}, {"[1, \"a\"]", "[1, \"a\"]"},
    };
    for (const auto& [json, want] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(form_text_value(parse_json(json)), want);
    }
}

TEST(UnrecognisedSettingsText, EntriesIndentedBetweenBlankLines) {
    EXPECT_EQ(unrecognised_settings_text({"A: “x”", "B: “y”"}),
              "This structure was saved with settings this version does not recognise, so the "
              "defaults were used instead:\n\n  A: “x”\n  B: “y”\n\nCheck these before trusting "
              "the result.");
}

}  // namespace
}  // namespace laminode
