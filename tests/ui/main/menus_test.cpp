// The finished menus: entries, order, accelerators and shortcuts, and what New, Parameter
// Sweep and Exit do.
#include <QKeySequence>
#include <QMenu>

#include "model/materials_db.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/main/document_fixture.h"
#include "ui/main/editor_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }

// The letter after each single "&" of a menu's entries, lower-cased.
QStringList accelerators(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        const QString text = QString(action->text()).replace("&&", "");
        const auto at = text.indexOf('&');
        if (!action->isSeparator() && at >= 0 && at + 1 < text.size())
            out << text.mid(at + 1, 1).toLower();
    }
    return out;
}

TEST_F(DocumentTest, TheFileMenuOfADevelopmentRunAndOfTheInstalledApplication) {
    const QStringList common_head = {"&New", "&Open", "Open &Example... >", "Open &Recent >",
                                     "---",  "&Save", "Save &As..."};
    const QStringList common_tail = {"---", "&Parameter Sweep...", "---", "E&xit"};
    struct InstalledAnswer {
        ~InstalledAnswer() {
            _override_frozen(std::nullopt);
            fs::remove_all(user_materials_dir());
        }
    } restore;
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "development");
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
        EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size())
            << str(letters.join(""));
    }
}

TEST_F(DocumentTest, MenuTitlesHelpMenuShortcutsAndTips) {
    MainWindow& w = make_window();
    EXPECT_EQ(str(w.ui.menuFile->title()), "&File");
    EXPECT_EQ(str(w.ui.menuHelp->title()), "&Help");
    EXPECT_EQ(entry_texts(*w.ui.menuHelp), QStringList{"&About Laminode"});
    EXPECT_EQ(w.ui.actionAbout->menuRole(), QAction::AboutRole);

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

TEST_F(DocumentTest, NewStartsAnEmptyStructureAtOnce) {
    MainWindow& w = make_window();
    TempDir dir;
    dialogs.save_names = {QString::fromStdString((dir.path() / "s.pjson").string())};
    w.save_structure_current();
    type_rows(table(), {{"GaAs", "100"}, {"InP", "5"}});
    w.ui.temperatureEdit->setPlainText("4");
    w.ui.barrierBox->setCurrentText("ohmic");
    w.action_new->trigger();
    EXPECT_EQ(str(w.windowTitle()), "Laminode - Untitled");
    EXPECT_EQ(cell_texts(table()).size(), 1u);
    EXPECT_EQ(cell_texts(table())[0][0], "substrate");
    EXPECT_EQ(str(w.ui.temperatureEdit->toPlainText()), "300");
    EXPECT_EQ(str(w.ui.barrierBox->currentText()), "schottky");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(DocumentTest, ParameterSweepStaysEnabledInEveryBoundaryMode) {
    MainWindow& w = make_window();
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
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* r) { return dynamic_cast<SweepDialog*>(r); }),
              1);
    EXPECT_TRUE(dialogs.boxes.empty()) << str(dialogs.boxes.front().text);
}

TEST_F(DocumentTest, ExitStoresTheWindowStateAsClosingDoes) {
    MainWindow& w = make_window();
    w.show();
    w.ui.temperatureEdit->setPlainText("123");
    entry(*w.ui.menuFile, "E&xit")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(app_settings()->contains(MainWindow::MAIN_WINDOW_POS_SETTINGS_KEY));
    EXPECT_NE(str(app_settings()->value(MainWindow::UI_DEFAULTS_SETTINGS_KEY).toString())
                  .find("\"temperature\": \"123\""),
              std::string::npos);
}

}  // namespace
}  // namespace laminode::testing
