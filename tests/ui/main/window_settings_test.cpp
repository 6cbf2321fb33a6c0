/*
 * Checks what the main window keeps between runs: the form's defaults, the C-V settings, its
 * position and the geometry of the result windows. A test writes a raw value with store() or lets
 * a window save it, then makes another window, which reads the settings while it is created, and
 * inspects the outcome. Settings therefore have to be stored before make_window(), except where a
 * test calls _restore_ui_defaults() itself. Unusable text is expected to leave the start state and
 * to raise no message box.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_store_qt.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_fixture.h"
#include "ui/plots/band_diagram_window.h"

namespace laminode {
namespace {

std::string str(const QString& text) { return text.toStdString(); }
std::string text_of(const QPlainTextEdit* field) { return str(field->toPlainText()); }

// Keys stand in alphabetical order and the pieces join into one line, each but the last ending in
// its own separator. Edit fields and lists are stored as strings, even when they hold numbers
// ("300"), and switches as JSON booleans.
const char* const kDefaultForm =
    R"({"boundary": "schottky", "carrier": "default", "cv_enabled": false, "direct_gap": false, )"
    R"("material_default_doping": true, "mesh_dx": "0.5 nm", "quantum_feedback": false, )"
    R"("sch_mesh": "0", "sch_scale": "Angstroms", "sch_start": "0", "sch_stop": "0", )"
    R"("schrodinger_enabled": false, "temperature": "300"})";

using FormDefaults = MainWindowTest;

TEST_F(FormDefaults, StoredAsOneSortedLineAndTheSameTextEachTime) {
    auto w = make_window();
    w->_save_ui_defaults();
    EXPECT_EQ(str(stored("ui_defaults").toString()), kDefaultForm);
    w->_save_ui_defaults();
    EXPECT_EQ(str(stored("ui_defaults").toString()), kDefaultForm);
    // No C-V settings held: none stored.
    EXPECT_FALSE(stored("cv_defaults").isValid());
}

TEST_F(FormDefaults, EveryMemberComesBackInTheNextWindow) {
    CVSettings cv;
    cv.v_start = 0.5;
    cv.cap_method = "fd";
    {
        // The inner scope destroys the first window before the second is made, so the values can
        // reach it only through the settings.
        auto w = make_window();
        MainWindowUi& ui = w->ui;
        ui.barrierBox->setCurrentText("surface charge");
        ui.temperatureEdit->setPlainText(" 77 ");
        ui.carrierBox->setCurrentText("no holes");
        w->material_doping_checkbox->setChecked(false);
        ui.cvButton->setChecked(true);
        ui.schQuantBox->setChecked(true);
        ui.directBox->setChecked(true);
        ui.schFeedbackBox->setChecked(true);
        ui.schStartEdit->setPlainText("5");
        ui.schEndEdit->setPlainText("40µ");
        ui.schMeshEdit->setPlainText("0.2");
        ui.schScaleBox->setCurrentIndex(1);
        ui.meshDxCombo->setCurrentText("0.1 nm");
        ui.ionisedButton->setChecked(true);
        w->_last_cv_settings = cv;
        dialogs_.answer = QMessageBox::Discard;
        // No save function is called here: closing alone has to store the form and the C-V
        // settings.
        w->close();
    }
    const std::string text = str(stored("ui_defaults").toString());
    // The form's text is kept as typed; non-ASCII characters are escaped.
    EXPECT_NE(text.find(R"("temperature": " 77 ")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("sch_stop": "40\u00b5")"), std::string::npos) << text;
    EXPECT_EQ(load_cv_defaults(), cv);

    auto w = make_window();
    const MainWindowUi& ui = w->ui;
    EXPECT_EQ(str(ui.barrierBox->currentText()), "surface charge");
    // Stored as " 77 " and trimmed only on the way back into the form.
    EXPECT_EQ(text_of(ui.temperatureEdit), "77");
    EXPECT_EQ(str(ui.carrierBox->currentText()), "no holes");
    EXPECT_FALSE(w->material_doping_checkbox->isChecked());
    EXPECT_TRUE(ui.cvButton->isChecked());
    EXPECT_TRUE(ui.schQuantBox->isChecked());
    EXPECT_TRUE(ui.directBox->isChecked());
    EXPECT_TRUE(ui.schFeedbackBox->isChecked());
    EXPECT_EQ(text_of(ui.schStartEdit), "5");
    EXPECT_EQ(text_of(ui.schEndEdit), "40µ");
    EXPECT_EQ(text_of(ui.schMeshEdit), "0.2");
    EXPECT_EQ(ui.schScaleBox->currentIndex(), 1);
    EXPECT_EQ(str(ui.meshDxCombo->currentText()), "0.1 nm");
    // Not among the stored defaults: off at every start.
    EXPECT_FALSE(ui.ionisedButton->isChecked());
    EXPECT_EQ(w->_last_cv_settings, cv);
}

// What one stored "ui_defaults" text leaves in a window whose form was at its start state.
struct RestoreCase {
    const char* name;
    const char* stored;
    std::function<void(const MainWindow&)> check;
};

// Expected after a stored text that is unusable as a whole, or a map without keys. It samples
// fields that other cases change, so a value slipping through would show.
void expect_start_state(const MainWindow& w) {
    EXPECT_EQ(str(w.ui.barrierBox->currentText()), "schottky");
    EXPECT_EQ(text_of(w.ui.temperatureEdit), "300");
    EXPECT_EQ(str(w.ui.carrierBox->currentText()), "default");
    EXPECT_TRUE(w.material_doping_checkbox->isChecked());
    EXPECT_FALSE(w.ui.cvButton->isChecked());
    EXPECT_EQ(str(w.ui.meshDxCombo->currentText()), "0.5 nm");
    EXPECT_EQ(w.ui.schScaleBox->currentIndex(), 0);
    EXPECT_EQ(text_of(w.ui.schStartEdit), "0");
}

std::vector<RestoreCase> restore_cases() {
    auto boundary = [](const char* expected) {
        return [expected](const MainWindow& w) {
            EXPECT_EQ(str(w.ui.barrierBox->currentText()), expected);
        };
    };
    auto mesh = [](const char* expected) {
        return [expected](const MainWindow& w) {
            EXPECT_EQ(str(w.ui.meshDxCombo->currentText()), expected);
        };
    };
    auto temperature = [](const char* expected) {
        return
            [expected](const MainWindow& w) { EXPECT_EQ(text_of(w.ui.temperatureEdit), expected); };
    };
    // Edit fields also take a JSON number, written out as text: 77.5 gives "77.5". Null, lists,
    // maps and blank text leave the start temperature. The scale is matched with its case:
    // "Nanometers" selects index 1, "nanometers" selects nothing.
    return {
        {"contact bias", R"({"boundary": "contact bias"})", boundary("contact bias")},
        {"surface charge", R"({"boundary": " surface charge "})", boundary("surface charge")},
        {"boundary in other case", R"({"boundary": "Schottky"})", boundary("schottky")},
        {"unknown boundary", R"({"boundary": "photoresponse"})", boundary("schottky")},
        {"boundary as a number", R"({"boundary": 3})", boundary("schottky")},
        {"mesh", R"({"mesh_dx": "2.0 nm"})", mesh("2.0 nm")},
        {"mesh without unit", R"({"mesh_dx": "0.5"})", mesh("0.5 nm")},
        {"temperature trimmed", R"({"temperature": " 310 "})", temperature("310")},
        {"blank temperature", R"({"temperature": "   "})", temperature("300")},
        {"null temperature", R"({"temperature": null})", temperature("300")},
        {"integer temperature", R"({"temperature": 300})", temperature("300")},
        {"real temperature", R"({"temperature": 77.5})", temperature("77.5")},
        {"temperature as a list", R"({"temperature": [290]})", temperature("300")},
        {"temperature as a map", R"({"temperature": {"K": 290}})", temperature("300")},
        {"boundary as a flag", R"({"boundary": true})", boundary("schottky")},
        {"carrier", R"({"carrier": "freeze minority"})",
         [](const MainWindow& w) {
             EXPECT_EQ(str(w.ui.carrierBox->currentText()), "freeze minority");
         }},
        {"scale", R"({"sch_scale": "Nanometers"})",
         [](const MainWindow& w) { EXPECT_EQ(w.ui.schScaleBox->currentIndex(), 1); }},
        {"unknown scale", R"({"sch_scale": "nanometers"})",
         [](const MainWindow& w) { EXPECT_EQ(w.ui.schScaleBox->currentIndex(), 0); }},
        {"Schrödinger fields trimmed", R"({"sch_start": " 2 ", "sch_stop": "30", "sch_mesh": 1})",
         [](const MainWindow& w) {
             EXPECT_EQ(text_of(w.ui.schStartEdit), "2");
             EXPECT_EQ(text_of(w.ui.schEndEdit), "30");
             EXPECT_EQ(text_of(w.ui.schMeshEdit), "1");
         }},
        {"default doping null", R"({"material_default_doping": null})",
         [](const MainWindow& w) { EXPECT_TRUE(w.material_doping_checkbox->isChecked()); }},
        {"default doping off", R"({"material_default_doping": "off"})",
         [](const MainWindow& w) { EXPECT_FALSE(w.material_doping_checkbox->isChecked()); }},
        {"list instead of a map", "[1, 2]", expect_start_state},
        {"JSON null", "null", expect_start_state},
        {"not JSON", "{boundary: ohmic", expect_start_state},
        {"empty text", "", expect_start_state},
        {"empty map", "{}", expect_start_state},
    };
}

TEST_F(FormDefaults, RestoreTakesWhatMatchesAndSkipsTheRest) {
    // Each case gets a new window, since a value restored by one case would otherwise be the next
    // one's start state.
    for (const RestoreCase& c : restore_cases()) {
        SCOPED_TRACE(c.name);
        store("ui_defaults", QString(c.stored));
        auto w = make_window();
        c.check(*w);
        EXPECT_TRUE(dialogs_.boxes.empty());
    }
}

TEST_F(FormDefaults, ASwitchFollowsTheTolerantReadingOfItsStoredValue) {
    struct SwitchCase {
        const char* stored;
        bool checked;
    };
    // Text is read without regard to case or outer blanks, and "no", "off", "0" and the empty text
    // mean off. The spelling counts rather than the numeric value: 0 is off, yet 0.0 and "0.0" are
    // on. Lists and maps are on, even an empty list. Null turns this switch off, whereas the
    // default-doping box above stays checked on null.
    const std::vector<SwitchCase> cases = {
        {R"("No")", false}, {R"(" off ")", false}, {R"("0")", false}, {R"("")", false},
        {"false", false},   {"null", false},       {"0", false},      {R"("yes")", true},
        {R"("1")", true},   {R"("0.0")", true},    {"true", true},    {"1", true},
        {"0.0", true},      {"[1, 2]", true},      {"[]", true},      {R"({"a": 1})", true},
    };
    auto w = make_window();
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Starting from both states shows that the stored value decides, and not the state the
        // switch happened to have.
        for (bool before : {false, true}) {
            w->ui.cvButton->setChecked(before);
            store("ui_defaults", QString(R"({"cv_enabled": %1})").arg(c.stored));
            w->_restore_ui_defaults();
            EXPECT_EQ(w->ui.cvButton->isChecked(), c.checked);
        }
    }
    // An absent key leaves the switch as it is.
    store("ui_defaults", R"({"temperature": "290"})");
    for (bool before : {false, true}) {
        w->ui.cvButton->setChecked(before);
        w->_restore_ui_defaults();
        EXPECT_EQ(w->ui.cvButton->isChecked(), before);
    }
}

using CvDefaults = MainWindowTest;

TEST_F(CvDefaults, StoredOnlyWhenTheWindowHoldsSettings) {
    auto w = make_window();
    w->_save_cv_defaults();
    EXPECT_FALSE(stored("cv_defaults").isValid());

    CVSettings cv;
    cv.max_sweep_seconds = 0.0;
    cv.schottky_side = "bottom";
    w->_last_cv_settings = cv;
    w->_save_cv_defaults();
    const std::string text = str(stored("cv_defaults").toString());
    // rfind with start 0 returns 0 only when the text begins with this piece. The keys are sorted,
    // so accumulation_guard comes first, followed by cap_method with its default.
    EXPECT_EQ(text.rfind(R"({"accumulation_guard": true, "cap_method": "pchip", )", 0), 0u) << text;
    EXPECT_EQ(load_cv_defaults(), cv);
}

TEST_F(CvDefaults, UnusableStoredSettingsReadAsNone) {
    // Even an empty map counts as no settings, not as a record of defaults, and one field of the
    // wrong type rejects the whole record.
    for (const char* text : {"{}", R"({"v_start": "abc"})", R"({"max_consecutive_failures": [1]})",
                             "[1, 2]", "not json"}) {
        SCOPED_TRACE(text);
        store("cv_defaults", QString(text));
        auto w = make_window();
        EXPECT_FALSE(w->_last_cv_settings);
    }
}

using WindowPosition = MainWindowTest;

TEST_F(WindowPosition, RestoredWhereVisibleCentredWhereNot) {
    // The temporary window is destroyed at the end of this statement; its position, with nothing
    // stored, is what malformed values have to lead to as well.
    const QPoint unmoved = make_window()->pos();
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // The form's size, which the window has when it is placed.
    const QPoint centred = primary->availableGeometry().center() - QRect(0, 0, 960, 695).center();
    // Were the two equal, the table could not tell a rejected value from a position moved to the
    // centre. The form's rectangle has its centre at (479, 347), so a screen area of 1920 by 1080
    // at the origin, centred on (959, 539), gives (480, 192).
    ASSERT_NE(centred, unmoved);

    struct PositionCase {
        const char* name;
        // A variant, because a settings file in INI form can hand back "120,80" as a list of two
        // strings, split at the comma.
        QVariant stored;
        QPoint expected;
    };
    // Two whole numbers within int are required; otherwise the position is left alone. A position
    // that parses but shows on no screen is replaced by the centred one: at x = -1600 a window 960
    // wide ends near -640, left of a screen that begins at 0. The slightly negative y of -20 is
    // kept.
    const std::vector<PositionCase> cases = {
        {"on screen", QString("120,80"), {120, 80}},
        {"blanks around the numbers", QString(" 120 , 80 "), {120, 80}},
        {"signs", QString("+10,-20"), {10, -20}},
        {"split by the settings file", QStringList{"120", "80"}, {120, 80}},
        {"one number", QString("120"), unmoved},
        {"three numbers", QString("120,80,5"), unmoved},
        {"empty", QString(""), unmoved},
        {"not an integer", QString("120.5,80"), unmoved},
        {"words", QString("x,y"), unmoved},
        {"empty piece", QString("120,"), unmoved},
        {"beyond int", QString("99999999999,0"), unmoved},
        {"off every screen", QString("5000,5000"), centred},
        {"screen removed on the left", QString("-1600,40"), centred},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        store("main_window_pos", c.stored);
        EXPECT_EQ(make_window()->pos(), c.expected);
        EXPECT_TRUE(dialogs_.boxes.empty());
    }
}

using Closing = MainWindowTest;

TEST_F(Closing, StoresPositionFormAndTheResultWindowsThatExist) {
    {
        auto w = make_window();
        w->move(130, 90);
        EXPECT_TRUE(w->close());
    }
    EXPECT_EQ(str(stored("main_window_pos").toString()), "130,90");
    EXPECT_EQ(str(stored("ui_defaults").toString()), kDefaultForm);
    EXPECT_FALSE(stored("plot_geometry").isValid());
    EXPECT_FALSE(stored("schrodinger_geometry").isValid());
    EXPECT_FALSE(stored("cv_defaults").isValid());

    // A result window is stored whether it is shown or was closed by the user.
    auto w = make_window();
    w->move(-40, 12);
    const auto depths = std::make_shared<const DoubleArray>(DoubleArray{0.0, 1.0, 2.0});
    const auto level = std::make_shared<const DoubleArray>(DoubleArray{0.5, 0.4, 0.3});
    w->show_plot(ValueMap{
        {"x_nm", Value(depths)}, {"Ec_eV", Value(level)}, {"Ev_eV", Value(level)}, {"Ef_eV", 0.0}});
    // A guarded pointer turns null when the dialog is deleted, which the last check relies on.
    QPointer<PlotDialog> plot = w->plot_dlg;
    ASSERT_TRUE(plot);
    plot->move(60, 70);
    const QByteArray placed = plot->saveGeometry();
    plot->close();
    // Clears whatever closing the plot may have stored, so the value found below can come only
    // from the main window's own close.
    app_settings()->remove("plot_geometry");
    QCloseEvent event;
    // sendEvent delivers at once, so the close handler has finished when the flag and the settings
    // are read.
    QCoreApplication::sendEvent(w.get(), &event);
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(str(stored("main_window_pos").toString()), "-40,12");
    EXPECT_EQ(stored("plot_geometry").toByteArray(), placed);
    EXPECT_TRUE(plot.isNull()) << "result windows close with the main window";
}

}  // namespace
}  // namespace laminode
