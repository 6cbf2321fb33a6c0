/*
 * Checks how a saved document becomes the values of the structure form and how the form is written
 * back. The table from structure_form_fields drives both directions: it gives each key its kind,
 * its place in FormValues and, for combos, the accepted items. apply_document_form first resets
 * the form to its defaults, then applies the document in table order, with BoundaryMemory
 * supplying the contact text kept for a boundary kind. What it cannot use is returned as a list of
 * readable entries, and C-V settings are returned beside the form. document_form is the reverse,
 * and the round trip must give equal values.
 */
#include "app/structure_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/json_read.h"

namespace laminode {
namespace {

TEST(StructureFormFields, SeventeenKeysBoundaryKindFirst) {
    // Bound by reference because find_form_field is later compared by address with the elements of
    // this same table.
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
        // The label opens the entry shown when a combo value is refused, as in "Mesh spacing:
        // “0.5nm”", so no combo may go without one.
        EXPECT_FALSE(f.label.empty()) << f.key;
    }
    EXPECT_EQ(combos, 4);
    // Every field has its place among the form values, and each combo its items with the
    // default among them.
    const FormValues defaults;
    for (const FormField& f : fields) {
        SCOPED_TRACE(std::string(f.key));
        // The members check and text are pointers to FormValues members, and exactly one of them
        // is set, as the kind says. Code that follows the wrong one would dereference a null
        // member pointer.
        EXPECT_EQ(f.kind == FormFieldKind::CHECK, f.check != nullptr);
        EXPECT_EQ(f.kind != FormFieldKind::CHECK, f.text != nullptr);
        EXPECT_EQ(f.kind == FormFieldKind::COMBO, !f.items.empty());
        if (f.kind == FormFieldKind::COMBO) {
            EXPECT_NE(std::find(f.items.begin(), f.items.end(), defaults.*f.text), f.items.end());
        }
        EXPECT_EQ(find_form_field(f.key), &f);
    }
    EXPECT_EQ(find_form_field("lifetimeEdit"), nullptr);
    EXPECT_EQ(
        find_form_field("carrierBox")->items,
        (std::vector<std::string_view>{"default", "no holes", "no electrons", "freeze minority"}));
    EXPECT_EQ(find_form_field("schScaleBox")->items,
              (std::vector<std::string_view>{"Angstroms", "Nanometers"}));
}

// The form a document gives, built from the defaults by the changes a case names.
using FormChange = std::function<void(FormValues&)>;

// An empty change, written {} in the tables, means that the form is expected to equal the
// defaults.
FormValues changed(const FormChange& change) {
    FormValues form;
    if (change) change(form);
    return form;
}

TEST(ApplyDocumentForm, SettingsOfEveryKindAndShape) {
    struct Case {
        const char* name;
        const char* document;
        FormChange form;
        std::vector<std::string> unrecognised;
    };
    // Edit fields keep their text exactly, blanks included, while combo values are trimmed and
    // must then match an item with the same case. A blank combo value is passed over silently, but
    // null is listed as “None”. Refused combos stay at the default and do not stop the other keys
    // from being read. The unchecking cases show up mainly in material_default_doping, because
    // that box is on by default and the others they name are off.
    const Case cases[] = {
        {"no settings", "{}", {}, {}},
        {"not an object", "[1, 2]", {}, {}},
        {"a number in a text field",
         R"({"heightEdit": 0.65})",
         [](FormValues& f) { f.height_text = "0.65"; },
         {}},
        {"an empty text empties the field",
         R"({"temperatureEdit": ""})",
         [](FormValues& f) { f.temperature_text = ""; },
         {}},
        {"null in a text field",
         R"({"schStartEdit": null})",
         [](FormValues& f) { f.schrodinger_start_text = ""; },
         {}},
        {"texts keep their blanks",
         R"({"temperatureEdit": " 77 "})",
         [](FormValues& f) { f.temperature_text = " 77 "; },
         {}},
        {"blanks around a combo value",
         R"({"carrierBox": "  no holes "})",
         [](FormValues& f) { f.carrier_text = "no holes"; },
         {}},
        {"an empty or blank combo value changes nothing",
         R"({"barrierBox": "", "carrierBox": "   "})",
         {},
         {}},
        {"the text false unchecks",
         R"({"cvButton": "false", "ionisedButton": true})",
         [](FormValues& f) { f.fully_ionized = true; },
         {}},
        {"No and off in any case uncheck",
         R"({"schQuantBox": " No ", "materialDopingCheckbox": "OFF"})",
         [](FormValues& f) { f.material_default_doping = false; },
         {}},
        {"zero and null uncheck",
         R"({"materialDopingCheckbox": 0, "cvButton": null})",
         [](FormValues& f) { f.material_default_doping = false; },
         {}},
        {"other texts, numbers and lists check",
         R"({"cvButton": "yes", "schQuantBox": 2, "directBox": [0], "schFeedbackBox": "x"})",
         [](FormValues& f) {
             f.enable_cv = f.enable_schrodinger = f.use_direct_gap = f.quantum_feedback = true;
         },
         {}},
        {"the boundary kind comes first, so the document's field texts win",
         R"({"contactEdit": "0.3", "heightEdit": "0.95", "barrierBox": "pinned"})",
         [](FormValues& f) {
             // The document lists barrierBox last, yet it is applied first because the table order
             // counts. Applied in document order, the boundary kind could replace the height and
             // contact texts already read.
             f.boundary_text = "pinned";
             f.height_text = "0.95";
             f.contact_text = "0.3";
         },
         {}},
        {"keys of other versions are ignored",
         R"({"illumination": {"enabled": true}, "lifetimeEdit": "3", "meshDxCombo": "1.0 nm"})",
         [](FormValues& f) { f.mesh_dx_text = "1.0 nm"; },
         {}},
        {"combos that match no item are listed, the others still read",
         R"({"barrierBox": "photoresponse", "carrierBox": "", "schScaleBox": "Ohm<b>s</b>",
             "meshDxCombo": "0.5nm", "heightEdit": "0.8"})",
         [](FormValues& f) { f.height_text = "0.8"; },
         {"Surface boundary condition: “photoresponse”", "Schrodinger mesh units: “Ohm<b>s</b>”",
          "Mesh spacing: “0.5nm”"}},
        {"the match is case-sensitive",
         R"({"barrierBox": "Ohmic"})",
         {},
         {"Surface boundary condition: “Ohmic”"}},
        {"an old kind name",
         R"({"barrierBox": "pinning"})",
         {},
         {"Surface boundary condition: “pinning”"}},
        {"a number for the mesh", R"({"meshDxCombo": 0.5})", {}, {"Mesh spacing: “0.5”"}},
        {"null in a combo", R"({"carrierBox": null})", {}, {"Carrier calculations: “None”"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the form showed before, the document starts from the defaults.
        FormValues form{.boundary_text = "surface charge",
                        .height_text = "9",
                        .carrier_text = "no electrons",
                        .enable_cv = true};
        BoundaryMemory memory;
        const FormReading reading = apply_document_form(parse_json(c.document), form, memory);
        EXPECT_EQ(form, changed(c.form));
        EXPECT_EQ(reading.unrecognised, c.unrecognised);
        EXPECT_FALSE(reading.cv_settings);
    }
}

TEST(ApplyDocumentForm, ABoundaryKindWithoutItsFieldsShowsWhatTheMemoryGives) {
    BoundaryMemory memory;
    // The memory holds a contact text for each boundary kind and the kind now shown. Switching
    // from schottky to ohmic must fetch the remembered 0.42, since the document gives no contact
    // text of its own.
    memory.current = "schottky";
    memory.values["ohmic"] = "0.42";
    FormValues form;
    apply_document_form(parse_json(R"({"barrierBox": "ohmic"})"), form, memory);
    EXPECT_EQ(form.boundary_text, "ohmic");
    EXPECT_EQ(form.contact_text, "0.42");
    EXPECT_EQ(memory.current, "ohmic");
    // Opening started from the defaults, which the memory took note of on the way.
    form.contact_text = "7";
    // The form now shows pinned with the contact text 7. Applying an empty document returns to
    // schottky, and on leaving pinned the 7 is filed under that kind, so it is not lost although
    // the form itself ends at its defaults.
    form.boundary_text = "pinned";
    memory.current = "pinned";
    apply_document_form(parse_json("{}"), form, memory);
    EXPECT_EQ(form, FormValues{});
    EXPECT_EQ(memory.values.at("pinned"), "7");
    EXPECT_EQ(memory.current, "schottky");
}

TEST(ApplyDocumentForm, CvSettingsThatReadRideAlong) {
    CVSettings settings;
    settings.v_start = 1.0;
    settings.contact_type = "hf_mos_mis";
    Json document = parse_json(R"({"cvButton": true})");
    document[std::string(CV_SETTINGS_FORM_KEY)] = to_json(settings.to_dict());
    // The settings are returned whether or not the document switches C-V on, as the last case has
    // no cvButton. An empty object gives a full record of defaults here, unlike load_cv_defaults,
    // which treats {} as nothing stored. A value that is no object gives none.
    const std::pair<Json, std::optional<CVSettings>> cases[] = {
        {document, settings},
        {parse_json(R"({"cv_settings": 3})"), std::nullopt},
        {parse_json(R"({"cv_settings": {}})"), CVSettings{}},
    };
    for (const auto& [json, want] : cases) {
        SCOPED_TRACE(dump_json(json));
        FormValues form;
        BoundaryMemory memory;
        EXPECT_EQ(apply_document_form(json, form, memory).cv_settings, want);
    }
}

// The C-V settings dialog shows only some settings and passes the others on as they are, so
// a document's values for those are checked on reading and listed when refused.
TEST(ApplyDocumentForm, CvSettingsTheDialogDoesNotShowAreChecked) {
    // A value can be of the right type and still be refused for its range: 1e308 is a valid double
    // but no accepted voltage, whereas 0 is allowed for max_sweep_seconds.
    const Json document = parse_json(R"({"temperatureEdit": "300", "carrierBox": "sideways",
        "cv_settings": {"cv_only": false, "max_sweep_seconds": 0, "store_profiles_every": -5,
                        "ns_jump_factor": -1, "v_stop": 1e308}})");
    FormValues form;
    BoundaryMemory memory;
    const FormReading reading = apply_document_form(document, form, memory);
    ASSERT_TRUE(reading.cv_settings);
    CVSettings want;
    want.cv_only = false;
    want.max_sweep_seconds = 0.0;
    EXPECT_EQ(*reading.cv_settings, want);
    // Combo entries come before the C-V entries. The latter follow a fixed order of the settings,
    // not the document, where v_stop stands last.
    EXPECT_EQ(reading.unrecognised,
              (std::vector<std::string>{
                  "Carrier calculations: “sideways”", "C-V setting v_stop: “1e+308”",
                  "C-V setting store_profiles_every: “-5”", "C-V setting ns_jump_factor: “-1”"}));
}

// A value that does not read as its setting is refused on its own, so that the document's
// contact model and barrier still hold and the sweep is not run with someone else's.
TEST(ApplyDocumentForm, CvSettingsThatDoNotReadAreRefusedOneByOne) {
    // Mixes readable values with a word for a number, a list, a negative factor and 1e19, which
    // exceeds the signed 64-bit range of about 9.2e18. The three good ones must come through
    // between them.
    const Json document = parse_json(R"({"cv_settings": {"v_start": "abc",
        "contact_type": "hf_mos_mis", "store_profiles_every": "many",
        "schottky_barrier_height_eV": 3.2, "max_consecutive_failures": 1e19,
        "max_sweep_seconds": [1, 2], "v_stop": -1.5, "ns_jump_factor": -1}})");
    FormValues form;
    BoundaryMemory memory;
    const FormReading reading = apply_document_form(document, form, memory);
    ASSERT_TRUE(reading.cv_settings);
    // Only the accepted settings are changed here; each refused one has to keep the default of the
    // record.
    CVSettings want;
    want.contact_type = "hf_mos_mis";
    want.schottky_barrier_height_eV = 3.2;
    want.v_stop = -1.5;
    EXPECT_EQ(*reading.cv_settings, want);
    // The list [1, 2] is shown as [1.0, 2.0], so the entry gives the value after conversion to
    // reals and not the text of the document.
    EXPECT_EQ(reading.unrecognised,
              (std::vector<std::string>{"C-V setting v_start: “abc”",
                                        "C-V setting store_profiles_every: “many”",
                                        "C-V setting max_consecutive_failures: “1e+19”",
                                        "C-V setting max_sweep_seconds: “[1.0, 2.0]”",
                                        "C-V setting ns_jump_factor: “-1”"}));
}

TEST(DocumentForm, SeventeenSettingsInOrderAndTheCvSettingsWhileCvIsOn) {
    const FormValues form{.boundary_text = "pinned",
                          .height_text = "0.91",
                          .contact_text = "-0.25",
                          .temperature_text = "77",
                          .carrier_text = "freeze minority",
                          .fully_ionized = true,
                          .material_default_doping = false,
                          .enable_cv = true,
                          .enable_schrodinger = true,
                          .quantum_feedback = true,
                          .use_direct_gap = true,
                          .polarization = false,
                          .schrodinger_start_text = "12.5",
                          .schrodinger_stop_text = "40",
                          .schrodinger_mesh_text = "0.2",
                          .schrodinger_unit_text = "Nanometers",
                          .mesh_dx_text = "0.1 nm"};
    CVSettings cv;
    cv.v_stop = -2.0;
    const Json written = document_form(form, cv);
    // Keys are written in table order, not sorted as settings_json_text does, with cv_settings
    // added after the seventeen form keys. All texts are stored as strings, numbers included, so
    // they return exactly as typed.
    EXPECT_EQ(dump_json(written),
              R"({"barrierBox": "pinned", "heightEdit": "0.91", "contactEdit": "-0.25", )"
              R"("temperatureEdit": "77", "carrierBox": "freeze minority", "ionisedButton": )"
              R"(true, "materialDopingCheckbox": false, "cvButton": true, "schQuantBox": true, )"
              R"("schFeedbackBox": true, "directBox": true, "schStartEdit": "12.5", )"
              R"("schEndEdit": "40", "schMeshEdit": "0.2", "schScaleBox": "Nanometers", )"
              R"("meshDxCombo": "0.1 nm", "polarizationCheckbox": false, "cv_settings": )" +
                  dump_json(to_json(cv.to_dict())) + "}");
    // Read back, the document gives the same form and settings.
    FormValues reread;
    BoundaryMemory memory;
    const FormReading reading = apply_document_form(written, reread, memory);
    EXPECT_EQ(reread, form);
    EXPECT_EQ(reading.cv_settings, cv);
    EXPECT_TRUE(reading.unrecognised.empty());

    // Two conditions must both hold before cv_settings is written: C-V is switched on and settings
    // were passed. Each check below takes one of them away.
    FormValues cv_off = form;
    cv_off.enable_cv = false;
    EXPECT_FALSE(document_form(cv_off, cv).contains("cv_settings"));
    EXPECT_FALSE(document_form(form, std::nullopt).contains("cv_settings"));
    EXPECT_EQ(document_form(form, std::nullopt).size(), 17u);
}

TEST(FormCheckValue, TextsReadAsStoredFlagsOtherValuesByTruth) {
    // Texts follow the same false forms as tolerant_bool, but other values do not: the number 0.0
    // and an empty list or object are false here, while tolerant_bool takes a real 0.0 and an
    // empty list as true. The two functions cannot replace each other.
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
    // A text passes through with its blanks, and null gives an empty field. A boolean becomes
    // "True" with a capital, and a list keeps its JSON text, so an odd value stays visible in the
    // field.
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
    // The entries are inserted as they are, each indented by two blanks on a line of its own, and
    // the message ends without a line feed.
    EXPECT_EQ(unrecognised_settings_text({"A: “x”", "B: “y”"}),
              "This structure was saved with settings this version does not recognise, so the "
              "defaults were used instead:\n\n  A: “x”\n  B: “y”\n\nCheck these before trusting "
              "the result.");
}

}  // namespace
}  // namespace laminode
