// The finished menus: entries, order, accelerators and shortcuts, and what New, Parameter
// Sweep and Exit do.
#include <QKeySequence>
#include <QMenu>
#include <functional>
#include <string>

#include "model/materials_db.h"
#include "model/structure_grammar.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/main/document_fixture.h"
#include "ui/main/editor_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }

// The letter after each single "&" of a menu's entries, lower-cased.
QStringList accelerators(const QMenu& menu) {
    // "Save &As..." yields "a" and "E&xit" yields "x". An entry without an accelerator adds
    // nothing, so the list can be shorter than the menu.
    QStringList out;
    for (const QAction* action : menu.actions()) {
        // A doubled "&&" is Qt's way to write a literal ampersand. It goes first, or the search
        // below would stop at it and report "&" as a letter.
        const QString text = QString(action->text()).replace("&&", "");
        const auto at = text.indexOf('&');
        // The bound on at + 1 keeps a text that ends in a lone "&" from giving an empty letter.
        if (!action->isSeparator() && at >= 0 && at + 1 < text.size())
            out << text.mid(at + 1, 1).toLower();
    }
    return out;
}

TEST_F(DocumentTest, TheFileMenuOfADevelopmentRunAndOfTheInstalledApplication) {
    const QStringList common_head = {"&New", "&Open", "Open &Example... >", "Open &Recent >",
                                     "---",  "&Save", "Save &As..."};
    const QStringList common_tail = {"---", "&Parameter Sweep...", "---", "E&xit"};
    // The destructor runs however the test is left, so the forced answer and the user's materials
    // folder do not reach later tests in the same process.
    struct InstalledAnswer {
        ~InstalledAnswer() {
            _override_frozen(std::nullopt);
            fs::remove_all(user_materials_dir());
        }
    } restore;
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "development");
        // Set before the window is built, since the expected menu differs with this answer.
        _override_frozen(installed);
        MainWindow& w = make_window();
        QStringList want = common_head;
        if (installed)
            want << "---"
                 << "Reveal &Materials File"
                 << "Reset Materials to &Defaults...";
        want << common_tail;
        EXPECT_EQ(entry_texts(*w.ui.menuFile), want);
        const QStringList letters = accelerators(*w.ui.menuFile);
        // A set drops repeats, so equal sizes mean that no two entries share a letter. The
        // development menu gives n, o, e, r, s, a, p and x; the installed one adds m and d.
        EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size())
            << str(letters.join(""));
    }
}

TEST_F(DocumentTest, MenuTitlesHelpMenuShortcutsAndTips) {
    MainWindow& w = make_window();
    EXPECT_EQ(str(w.ui.menuFile->title()), "&File");
    EXPECT_EQ(str(w.ui.menuHelp->title()), "&Help");
    EXPECT_EQ(entry_texts(*w.ui.menuHelp), QStringList{"&About Laminode"});
    // On macOS Qt uses this role to move the entry into the application menu.
    EXPECT_EQ(w.ui.actionAbout->menuRole(), QAction::AboutRole);

    // New and Quit are compared with Qt's standard keys, which follow the platform, while the
    // other three are fixed combinations.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {w.action_new, QKeySequence(QKeySequence::New)},
        {w.ui.actionOpen, QKeySequence("Ctrl+O")},
        {w.ui.actionSave, QKeySequence("Ctrl+S")},
        {w.ui.actionSaveAs, QKeySequence("Ctrl+Shift+S")},
        {entry(*w.ui.menuFile, "E&xit"), QKeySequence(QKeySequence::Quit)},
    };
    for (const auto& [action, keys] : shortcuts) {
        SCOPED_TRACE(str(action->text()));
        EXPECT_EQ(action->shortcut(), keys);
    }
    EXPECT_EQ(str(w.action_new->statusTip()), "Start a new, empty structure");
    EXPECT_EQ(str(entry(*w.ui.menuFile, "E&xit")->statusTip()), "Exit the application");
    const std::string sweep_tip =
        "Sweep a parameter (thickness, doping, Al, temperature) against a figure of merit "
        "(sheet resistance, sheet density)";
    EXPECT_EQ(str(w.action_sweep->statusTip()), sweep_tip);
    EXPECT_EQ(str(w.action_sweep->toolTip()), sweep_tip);
}

// File > New and Clear Form give what a fresh start gives: table, form, boundary memory and
// title, with and without remembered form defaults.
TEST_F(DocumentTest, NewAndClearFormGiveWhatAFreshStartGives) {
    // Both ways of starting over go through the same checks, so they cannot drift apart unnoticed.
    struct Trigger {
        const char* name;
        std::function<void(MainWindow&)> pull;
    };
    const Trigger triggers[] = {
        {"File > New", [](MainWindow& w) { w.action_new->trigger(); }},
        {"Clear Form", [](MainWindow& w) { w.ui.clearButton->click(); }},
    };
    // The null entry leaves the defaults out of the store. The other is one JSON object, its
    // adjacent literals joined into a single text.
    const char* const remembered[] = {
        nullptr,
        R"({"boundary": "ohmic", "temperature": "77", "carrier": "no holes", )"
        R"("cv_enabled": true, "schrodinger_enabled": true, "direct_gap": true, )"
        R"("quantum_feedback": true, "material_default_doping": false, "sch_start": "5", )"
        R"("sch_stop": "40", "sch_mesh": "2", "sch_scale": "Nanometers", "mesh_dx": "0.1 nm"})",
    };
    const QString note = QString::fromStdString(_substrate_reference_note());
    for (const char* stored : remembered) {
        for (const Trigger& trigger : triggers) {
            SCOPED_TRACE(std::string(trigger.name) + (stored ? ", remembered defaults" : ""));
            // Four passes, two stores by two triggers, each start from an empty store, so what a
            // previous pass saved cannot leak into the comparison.
            app_settings()->clear();
            if (stored) app_settings()->setValue(MainWindow::UI_DEFAULTS_SETTINGS_KEY, stored);
            // Built from the same store as w and then left alone, this window is what w is
            // measured against after the reset.
            const MainWindow fresh;
            MainWindow& w = make_window();
            // Everything the structure holds changed, and the boundary memory with it.
            type_rows(table(), {{"GaAs", "100"}, {"InP", "5"}, {"substrate: InP"}});
            // Each value is typed while its kind is selected, and switching to the next kind
            // leaves it behind: 0.2 under pinned, 0.3 under ohmic. That fills the memory the reset
            // has to empty.
            w.ui.barrierBox->setCurrentText("pinned");
            w.ui.contactEdit->setPlainText("0.2");
            w.ui.barrierBox->setCurrentText("ohmic");
            w.ui.contactEdit->setPlainText("0.3");
            w.ui.barrierBox->setCurrentText("schottky");
            w.ui.heightEdit->setPlainText("0.9");
            w.ui.temperatureEdit->setPlainText("4");
            w.ui.ionisedButton->setChecked(true);
            w.polarization_checkbox->setChecked(false);
            // Toggled rather than set, so it differs from the starting state with and without
            // remembered defaults.
            w.ui.cvButton->setChecked(!w.ui.cvButton->isChecked());
            w.ui.schStartEdit->setPlainText("12");
            w.ui.meshDxCombo->setCurrentText("4.0 nm");
            TempDir dir;
            // The file dialog's answer must be queued before the save asks for it. The save gives
            // the window a path, so the later check for no path has something to clear.
            dialogs.save_names = {QString::fromStdString((dir.path() / "s.pjson").string())};
            w.save_structure_current();

            trigger.pull(w);
            // The structure was saved just before, so starting over has nothing to ask about.
            EXPECT_TRUE(dialogs.boxes.empty()) << str(dialogs.titles().join(", "));
            EXPECT_EQ(cell_texts(table()), cell_texts(*fresh.ui.tableWidget));
            EXPECT_EQ(w.form_values(), fresh.form_values());
            EXPECT_EQ(w._bc_memory, fresh._bc_memory);
            EXPECT_EQ(w.build_ui_structure_doc(), fresh.build_ui_structure_doc());
            EXPECT_EQ(str(shown_title(w)), "Laminode - Untitled");
            EXPECT_EQ(str(shown_title(fresh)), "Laminode - Untitled");
            EXPECT_FALSE(w._current_structure_path);
            EXPECT_FALSE(w.isWindowModified());  // remembered defaults are no edit
            EXPECT_EQ(str(w.ui.label_3->text()), str(fresh.ui.label_3->text()));
            EXPECT_EQ(w.ui.contactEdit->isEnabled(), fresh.ui.contactEdit->isEnabled());
            // A layer row to fill above the substrate row, which carries its note.
            ASSERT_EQ(table().rowCount(), 2);
            // The row count is asserted first because item(1, 0) is null in a shorter table.
            EXPECT_EQ(str(table().item(1, 0)->text()), "substrate");
            EXPECT_EQ(table().item(1, 0)->toolTip(), note);
            EXPECT_EQ(table().currentRow(), 0);
            EXPECT_EQ(table().currentColumn(), 0);
            // The kinds left before forget their values, as at a fresh start.
            w.ui.barrierBox->setCurrentText("pinned");
            // Had the memory survived, the field would show the 0.2 typed under pinned earlier.
            EXPECT_EQ(str(w.ui.contactEdit->toPlainText()), "0.0");
        }
    }
}

TEST_F(DocumentTest, ParameterSweepStaysEnabledInEveryBoundaryMode) {
    MainWindow& w = make_window();
    // Looping over the box's own entries also covers a kind added later.
    for (int i = 0; i < w.ui.barrierBox->count(); ++i) {
        w.ui.barrierBox->setCurrentIndex(i);
        EXPECT_TRUE(w.action_sweep->isEnabled()) << str(w.ui.barrierBox->currentText());
    }
}

TEST_F(DocumentTest, ParameterSweepOpensOneWindowAndBringsItBack) {
    MainWindow& w = make_window();
    type_rows(table(), {{"GaAs", "100", "", "", "1e17"}, {"substrate: GaAs", "", "", "", "1e17"}});
    w.show();
    w.action_sweep->trigger();
    ASSERT_TRUE(w._sweep_dialog);
    // This plain pointer is used again after close(), so the test relies on closing to hide the
    // window and not delete it.
    QWidget* sweep = w._sweep_dialog;
    EXPECT_TRUE(sweep->isVisible());
    EXPECT_FALSE(sweep->isModal());
    EXPECT_EQ(sweep->parentWidget(), nullptr);  // a window of its own beside the main window
    EXPECT_EQ(str(sweep->windowTitle()), "Parameter Sweep");
    sweep->close();
    EXPECT_FALSE(sweep->isVisible());
    w.action_sweep->trigger();
    EXPECT_EQ(w._sweep_dialog, sweep);
    EXPECT_TRUE(sweep->isVisible());
    const std::vector<QWidget*> windows = w.result_windows();
    // The cast gives null for other window types, so the count covers sweep windows alone; a
    // second one made by the second trigger would make it 2.
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* r) { return dynamic_cast<SweepDialog*>(r); }),
              1);
    // The streamed message is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs.boxes.empty()) << str(dialogs.boxes.front().text);
}

TEST_F(DocumentTest, ExitStoresTheWindowStateAsClosingDoes) {
    MainWindow& w = make_window();
    w.show();
    w.ui.temperatureEdit->setPlainText("123");
    // The edited temperature leaves unsaved changes. Discard answers the question about them, so
    // that the exit can go through.
    dialogs.answer = QMessageBox::Discard;
    entry(*w.ui.menuFile, "E&xit")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(app_settings()->contains(MainWindow::MAIN_WINDOW_POS_SETTINGS_KEY));
    // The defaults are stored as JSON text, so the value is searched for as written there. Finding
    // 123 shows that the form's last state is kept even though the structure was discarded.
    EXPECT_NE(str(app_settings()->value(MainWindow::UI_DEFAULTS_SETTINGS_KEY).toString())
                  .find("\"temperature\": \"123\""),
              std::string::npos);
}

}  // namespace
}  // namespace laminode::testing
