/*
 * Checks what survives a trip through the QSettings store: maps saved as JSON text, flags, and the
 * C-V defaults. Each test writes either through the save functions or straight into the store with
 * store(), then reads back through the loaders. The direct writes stand for hand-edited, damaged
 * or older entries, which must read as empty or as defaults instead of failing. The store is
 * shared by the tests, so the fixture clears it before and after each one.
 */
#include "app/settings_store_qt.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "app/qt_test_support.h"
#include "app/window_state_qt.h"

namespace laminode {
namespace {

class SettingsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        test_app();
        app_settings()->clear();
    }
    void TearDown() override { app_settings()->clear(); }
    static void store(const char* key, const QVariant& value) {
        app_settings()->setValue(key, value);
    }
};

TEST_F(SettingsStore, JsonSettingRoundTripThroughTheStoreFile) {
    const ValueMap form{{"temperature", " 300 "},
                        {"boundary", "contact bias"},
                        {"cv_enabled", false},
                        {"sch_stop", "40µ"}};
    save_json_setting("ui_defaults", form);
    const QString text = app_settings()->value("ui_defaults").toString();
    EXPECT_EQ(text.toStdString(),
              R"({"boundary": "contact bias", "cv_enabled": false, "sch_stop": "40\u00b5", )"
              R"("temperature": " 300 "})");
    const ValueMap back = load_json_setting("ui_defaults");
    EXPECT_EQ(back.keys(), (StringList{"boundary", "cv_enabled", "sch_stop", "temperature"}));
    for (const auto& [key, value] : form) {
        SCOPED_TRACE(key);
        EXPECT_EQ(back.at(key), value);
    }
}

TEST_F(SettingsStore, StoredValuesThatAreNoJsonObjectReadAsEmpty) {
    EXPECT_TRUE(load_json_setting("ui_defaults").empty());
    // Covers JSON of the wrong kind, text that does not parse, and variants that are no text at
    // all. Each overwrites the one before under the same key.
    const std::vector<QVariant> stored = {
        QString(""), QString("[1, 2]"),    QString("null"), QString("{not json"), 42,
        true,        QStringList{"a", "b"}};
    for (const QVariant& value : stored) {
        SCOPED_TRACE(value.toString().toStdString());
        store("ui_defaults", value);
        EXPECT_TRUE(load_json_setting("ui_defaults").empty());
    }
}

TEST_F(SettingsStore, NativeMapsAndSplitTextsAreTakenAsTheyAre) {
    store("ui_defaults", QVariantMap{{"boundary", "ohmic"}, {"cv_enabled", true}, {"n", 3}});
    const ValueMap native = load_json_setting("ui_defaults");
    EXPECT_EQ(native.get_string("boundary"), "ohmic");
    EXPECT_TRUE(native.get_bool("cv_enabled"));
    EXPECT_EQ(native.get_int("n"), 3);

    // A JSON text typed into the settings file without quotes comes back split at its commas.
    store("ui_defaults", QStringList{R"({"boundary": "ohmic")", R"("mesh_dx": "1.0 nm"})"});
    // The two pieces are valid JSON only when joined again with the comma that was lost, so the
    // loader has to put it back.
    const ValueMap split = load_json_setting("ui_defaults");
    EXPECT_EQ(split.get_string("boundary"), "ohmic");
    EXPECT_EQ(split.get_string("mesh_dx"), "1.0 nm");
}

TEST_F(SettingsStore, FlagsFromEveryKindOfStoredValue) {
    struct FlagCase {
        const char* name;
        QVariant value;
        bool expected;
    };
    // Texts are compared without outer blanks and without regard to case. Only the integer zero
    // counts as false: the real 0.0 and the text "0.0" are both true, so a change to a plain
    // numeric test would break these cases.
    const std::vector<FlagCase> cases = {
        {"nothing", QVariant(), false},
        {"true", true, true},
        {"false", false, false},
        {"text false", QString("false"), false},
        {"text No", QString(" No "), false},
        {"text 0", QString("0"), false},
        {"integer 0", 0, false},
        {"integer 1", 1, true},
        {"real 0.0", 0.0, true},
        {"text yes", QString("yes"), true},
        {"text 0.0", QString("0.0"), true},
        {"empty text", QString(""), false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool_setting(c.value), c.expected);
    }
    // The default applies only when there is no value. The two checks below pass the opposite of
    // the stored flag as default, so falling back to it would fail them.
    EXPECT_TRUE(bool_setting(QVariant(), true));
    // What the settings file hands back after a restart: texts.
    store("flag", false);
    EXPECT_FALSE(bool_setting(app_settings()->value("flag"), true));
    store("flag", true);
    EXPECT_TRUE(bool_setting(app_settings()->value("flag"), false));
}

TEST_F(SettingsStore, CvDefaultsThroughTheirRecord) {
    EXPECT_FALSE(load_cv_defaults());
    save_cv_defaults(std::nullopt);
    EXPECT_FALSE(app_settings()->contains(CV_DEFAULTS_KEY));

    CVSettings cv;
    cv.v_start = 0.2;
    cv.v_stop = -3.0;
    cv.store_profiles_every = 5;
    cv.contact_type = "ideal_ohmic_ohmic";
    cv.x_ref_nm = 12.5;
    save_cv_defaults(cv);
    EXPECT_EQ(load_cv_defaults(), cv);

    struct StoredCase {
        const char* text;
        std::optional<double> v_stop;  // none: nothing usable
    };
    // An object counts as nothing usable when no member of it can be read, and even {} gives none
    // instead of a default record. One good member is enough: the text "-2" becomes -2.0, an
    // unknown key is skipped and the other settings keep their defaults.
    const std::vector<StoredCase> cases = {
        {"{}", std::nullopt},
        {R"({"v_stop": "abc"})", std::nullopt},
        {R"({"v_stop": [1, 2]})", std::nullopt},
        {"[1, 2]", std::nullopt},
        {R"({"v_stop": "-2"})", -2.0},
        {R"({"v_stop": -4, "unknown": 1})", -4.0},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.text);
        store(CV_DEFAULTS_KEY, QString(c.text));
        const std::optional<CVSettings> loaded = load_cv_defaults();
        // Has to be an ASSERT: it guarantees that v_stop holds a value before it is dereferenced
        // below.
        ASSERT_EQ(loaded.has_value(), c.v_stop.has_value());
        if (loaded) {
            EXPECT_EQ(loaded->v_stop, *c.v_stop);
            EXPECT_EQ(loaded->v_start, CVSettings{}.v_start);
        }
    }
    // Read through the record: the old contact name becomes the current one.
    store(CV_DEFAULTS_KEY, QString(R"({"contact_type": "ohmic_ohmic"})"));
    EXPECT_EQ(load_cv_defaults()->contact_type, "ideal_ohmic_ohmic");
}

}  // namespace
}  // namespace laminode
