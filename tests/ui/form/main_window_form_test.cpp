/*
 * Compares the main window that Ui_MainWindow::setupUi builds with tables written out by hand. The
 * fixture sets up a fresh window for each of its tests, and the tables pair pointers from ui with
 * the expected names, texts, places and sizes. form_objects, form_texts and form_item_lists serve
 * several tests, so a change to the form has to be entered there first. Several tests also count
 * or collect what the window really holds, so that additions are caught as well as losses. The
 * tests of the window name and of the icon build their own windows, because they must prepare
 * something before setupUi runs.
 */
#include "ui/form/main_window_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTranslator>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/qt_test_support.h"

namespace laminode {
namespace {

// GUI tests share the test process's one application object.
void ensure_application() { test_app(); }

std::string str(const QString& text) { return text.toStdString(); }

// Gives the item texts in index order, so comparing the vectors checks the order as well as the
// texts.
std::vector<std::string> combo_items(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(str(box->itemText(i)));
    return out;
}

class MainWindowForm : public ::testing::Test {
  protected:
    // Runs before the first fixture object is built. It cannot wait for SetUp, because the window
    // is a member and a widget must not be created before the application object.
    static void SetUpTestSuite() { ensure_application(); }
    void SetUp() override { ui.setupUi(&window); }

    QMainWindow window;
    // Holds the pointers to the form's objects; the objects themselves hang in the window's tree,
    // so the pointers are good only while the window lives.
    Ui_MainWindow ui;
};

// Every named object of the form: the member, its object name, its class and the object that
// owns it in the toolkit's tree once the set-up is done.
struct ObjectCase {
    const QObject* member;
    const char* name;
    const char* class_name;
    // For a widget in a layout this is the widget the layout manages, not the layout: label sits
    // in horizontalLayout but belongs to centralWidget. A nested layout belongs to its outer
    // layout, as horizontalLayout does to gridLayout_8.
    const char* owner;
};

// The pointers are read at the time of the call, so setupUi must have run. Spacers have no rows
// here because a QSpacerItem is not a QObject and has no name; they are checked through their
// layouts and in a test of their own.
std::vector<ObjectCase> form_objects(const Ui_MainWindow& ui) {
    return {
        {ui.actionOpen, "actionOpen", "QAction", "MainWindow"},
        {ui.actionSave, "actionSave", "QAction", "MainWindow"},
        {ui.actionSaveAs, "actionSaveAs", "QAction", "MainWindow"},
        {ui.actionAbout, "actionAbout", "QAction", "MainWindow"},
        {ui.centralWidget, "centralWidget", "QWidget", "MainWindow"},
        {ui.gridLayout_8, "gridLayout_8", "QGridLayout", "centralWidget"},
        {ui.horizontalLayout, "horizontalLayout", "QHBoxLayout", "gridLayout_8"},
        {ui.label, "label", "QLabel", "centralWidget"},
        {ui.barrierBox, "barrierBox", "QComboBox", "centralWidget"},
        {ui.setsButton, "setsButton", "QPushButton", "centralWidget"},
        {ui.label_2, "label_2", "QLabel", "centralWidget"},
        {ui.heightEdit, "heightEdit", "QPlainTextEdit", "centralWidget"},
        {ui.label_3, "label_3", "QLabel", "centralWidget"},
        {ui.contactEdit, "contactEdit", "QPlainTextEdit", "centralWidget"},
        {ui.tableWidget, "tableWidget", "QTableWidget", "centralWidget"},
        {ui.groupBox_2, "groupBox_2", "QGroupBox", "centralWidget"},
        {ui.verticalLayout_2, "verticalLayout_2", "QVBoxLayout", "groupBox_2"},
        {ui.topControlsBox, "topControlsBox", "QGroupBox", "groupBox_2"},
        {ui.verticalLayout_top, "verticalLayout_top", "QVBoxLayout", "topControlsBox"},
        {ui.addButton, "addButton", "QPushButton", "topControlsBox"},
        {ui.insertButton, "insertButton", "QPushButton", "topControlsBox"},
        {ui.deleteButton, "deleteButton", "QPushButton", "topControlsBox"},
        {ui.clearButton, "clearButton", "QPushButton", "topControlsBox"},
        {ui.runControlsBox, "runControlsBox", "QGroupBox", "groupBox_2"},
        {ui.verticalLayout_run, "verticalLayout_run", "QVBoxLayout", "runControlsBox"},
        {ui.meshDxLabel, "meshDxLabel", "QLabel", "runControlsBox"},
        {ui.meshDxCombo, "meshDxCombo", "QComboBox", "runControlsBox"},
        {ui.runButton, "runButton", "QPushButton", "runControlsBox"},
        {ui.groupBox_4, "groupBox_4", "QGroupBox", "centralWidget"},
        {ui.gridLayout, "gridLayout", "QGridLayout", "groupBox_4"},
        {ui.groupBox_5, "groupBox_5", "QGroupBox", "groupBox_4"},
        {ui.gridLayout_6, "gridLayout_6", "QGridLayout", "groupBox_5"},
        {ui.schStartEdit, "schStartEdit", "QPlainTextEdit", "groupBox_5"},
        {ui.label_5, "label_5", "QLabel", "groupBox_5"},
        {ui.groupBox_6, "groupBox_6", "QGroupBox", "groupBox_4"},
        {ui.gridLayout_2, "gridLayout_2", "QGridLayout", "groupBox_6"},
        {ui.schEndEdit, "schEndEdit", "QPlainTextEdit", "groupBox_6"},
        {ui.label_8, "label_8", "QLabel", "groupBox_6"},
        {ui.horizontalLayout_6, "horizontalLayout_6", "QHBoxLayout", "gridLayout"},
        {ui.schQuantBox, "schQuantBox", "QCheckBox", "groupBox_4"},
        {ui.directBox, "directBox", "QCheckBox", "groupBox_4"},
        {ui.groupBox_7, "groupBox_7", "QGroupBox", "groupBox_4"},
        {ui.gridLayout_4, "gridLayout_4", "QGridLayout", "groupBox_7"},
        {ui.schScaleBox, "schScaleBox", "QComboBox", "groupBox_7"},
        {ui.schMeshEdit, "schMeshEdit", "QPlainTextEdit", "groupBox_7"},
        {ui.groupBox, "groupBox", "QGroupBox", "centralWidget"},
        {ui.gridLayout_7, "gridLayout_7", "QGridLayout", "groupBox"},
        {ui.horizontalLayout_2, "horizontalLayout_2", "QHBoxLayout", "gridLayout_7"},
        {ui.cvButton, "cvButton", "QCheckBox", "groupBox"},
        {ui.ionisedButton, "ionisedButton", "QCheckBox", "groupBox"},
        {ui.groupBox_8, "groupBox_8", "QGroupBox", "groupBox"},
        {ui.gridLayout_5, "gridLayout_5", "QGridLayout", "groupBox_8"},
        {ui.carrierBox, "carrierBox", "QComboBox", "groupBox_8"},
        {ui.groupBox_9, "groupBox_9", "QGroupBox", "groupBox"},
        {ui.gridLayout_3, "gridLayout_3", "QGridLayout", "groupBox_9"},
        {ui.temperatureEdit, "temperatureEdit", "QPlainTextEdit", "groupBox_9"},
        {ui.label_11, "label_11", "QLabel", "groupBox_9"},
        {ui.menuBar, "menuBar", "QMenuBar", "MainWindow"},
        {ui.menuFile, "menuFile", "QMenu", "menuBar"},
        {ui.menuHelp, "menuHelp", "QMenu", "menuBar"},
        {ui.mainToolBar, "mainToolBar", "QToolBar", "MainWindow"},
        {ui.statusBar, "statusBar", "QStatusBar", "MainWindow"},
    };
}

TEST_F(MainWindowForm, EveryObjectHasItsNameClassAndOwner) {
    std::set<std::string> expected_names;
    for (const ObjectCase& c : form_objects(ui)) {
        SCOPED_TRACE(c.name);
        expected_names.insert(c.name);
        // An assertion and not an expectation, since the lines below read through the pointer.
        ASSERT_NE(c.member, nullptr);
        EXPECT_EQ(str(c.member->objectName()), c.name);
        // className() names the exact class, so a subclass put in place of the plain toolkit class
        // would fail.
        EXPECT_STREQ(c.member->metaObject()->className(), c.class_name);
        ASSERT_NE(c.member->parent(), nullptr);
        EXPECT_EQ(str(c.member->parent()->objectName()), c.owner);
        // The search covers the whole tree, so a second object of the same name is found at any
        // depth.
        EXPECT_EQ(window.findChildren<QObject*>(c.name).size(), 1);
    }
    // The form creates nothing else that carries a name of its own; the toolkit's internal
    // children are named "qt_...", and the window's own layout is the toolkit's too.
    std::set<std::string> found_names;
    for (const QObject* child : window.findChildren<QObject*>()) {
        const QString name = child->objectName();
        if (child != window.layout() && !name.isEmpty() && !name.startsWith("qt_")) {
            found_names.insert(str(name));
        }
    }
    // Comparing whole sets works both ways: it fails for a listed name that is gone and for a
    // named object that nobody listed.
    EXPECT_EQ(found_names, expected_names);
}

TEST(MainWindowFormWindow, IsNamedOnlyWhenUnnamedAndResized) {
    ensure_application();
    struct Case {
        const char* given_name;
        const char* expected_name;
    };
    // An unnamed window receives the form's name, while a name given beforehand must survive
    // setupUi.
    const Case cases[] = {{"", "MainWindow"}, {"shellWindow", "shellWindow"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given_name);
        QMainWindow window;
        // Has to come before setupUi, which is what decides whether the name is kept.
        window.setObjectName(c.given_name);
        Ui_MainWindow ui;
        ui.setupUi(&window);
        EXPECT_EQ(str(window.objectName()), c.expected_name);
        EXPECT_EQ(window.size(), QSize(960, 695));
        EXPECT_EQ(window.centralWidget(), ui.centralWidget);
        EXPECT_EQ(window.menuBar(), ui.menuBar);
        EXPECT_EQ(window.statusBar(), ui.statusBar);
        EXPECT_EQ(window.toolBarArea(ui.mainToolBar), Qt::TopToolBarArea);
    }
}

TEST_F(MainWindowForm, MenusHoldExactlyTheFormActions) {
    EXPECT_EQ(ui.menuBar->geometry(), QRect(0, 0, 960, 29));
    // The lists are compared whole, so order counts. A separator would fail too, because in Qt it
    // is an action of its own.
    EXPECT_EQ(ui.menuBar->actions(),
              (QList<QAction*>{ui.menuFile->menuAction(), ui.menuHelp->menuAction()}));
    EXPECT_EQ(ui.menuFile->actions(),
              (QList<QAction*>{ui.actionOpen, ui.actionSave, ui.actionSaveAs}));
    EXPECT_EQ(ui.menuHelp->actions(), QList<QAction*>{ui.actionAbout});
    EXPECT_TRUE(ui.mainToolBar->actions().isEmpty());
    EXPECT_TRUE(ui.statusBar->currentMessage().isEmpty());

    // TextHeuristicRole is what a QAction starts with, so three actions are left as they are. The
    // role of actionAbout is set explicitly, which on macOS moves the entry to the application
    // menu.
    struct RoleCase {
        const QAction* action;
        QAction::MenuRole role;
    };
    const RoleCase roles[] = {{ui.actionOpen, QAction::TextHeuristicRole},
                              {ui.actionSave, QAction::TextHeuristicRole},
                              {ui.actionSaveAs, QAction::TextHeuristicRole},
                              {ui.actionAbout, QAction::AboutRole}};
    for (const RoleCase& c : roles) {
        SCOPED_TRACE(str(c.action->objectName()));
        EXPECT_EQ(c.action->menuRole(), c.role);
    }
}

// Every single text the form sets: the property read back by name and the text it must hold.
struct TextCase {
    const QObject* object;
    // The name of a Qt property, so labels, titles, shortcuts and editor contents can all be read
    // by one loop.
    const char* property;
    const char* text;
};

// Empty texts are listed as well: they state that the object shows nothing, and the translation
// test leaves them out of its expected requests.
std::vector<TextCase> form_texts(const QMainWindow& window, const Ui_MainWindow& ui) {
    return {
        {&window, "windowTitle", "Device Structure"},
        {ui.actionOpen, "text", "Open"},
        {ui.actionOpen, "shortcut", "Ctrl+O"},
        {ui.actionSave, "text", "Save"},
        {ui.actionSave, "shortcut", "Ctrl+S"},
        {ui.actionSaveAs, "text", "Save As..."},
        {ui.actionSaveAs, "shortcut", "Ctrl+Shift+S"},
        {ui.actionAbout, "text", "About Laminode"},
        {ui.actionAbout, "shortcut", ""},
        {ui.menuFile, "title", "File"},
        {ui.menuHelp, "title", "Help"},
        {ui.label, "text", "Surface Boundary Conditions"},
        {ui.setsButton, "text", ""},
        {ui.label_2, "text", "Barrier Height"},
        {ui.heightEdit, "plainText", "v1"},
        {ui.label_3, "text", "Contact Voltage"},
        {ui.contactEdit, "plainText", "0.6"},
        {ui.groupBox_2, "title", ""},
        {ui.topControlsBox, "title", ""},
        {ui.addButton, "text", "Add Layer"},
        {ui.insertButton, "text", "Insert Layer"},
        {ui.deleteButton, "text", "Delete Layer"},
        {ui.clearButton, "text", "Clear Form"},
        {ui.runControlsBox, "title", ""},
        {ui.meshDxLabel, "text", "Mesh spacing"},
        {ui.runButton, "text", "Run Simulation"},
        {ui.groupBox_4, "title", "Schrodinger conditions"},
        {ui.groupBox_5, "title", "Start Depth"},
        {ui.schStartEdit, "plainText", ""},
        {ui.label_5, "text", "nm"},
        {ui.groupBox_6, "title", "Stop Depth"},
        {ui.schEndEdit, "plainText", ""},
        {ui.label_8, "text", "nm"},
        {ui.schQuantBox, "text", "Find Quantised States"},
        {ui.directBox, "text", "Γ-valley electron states"},
        {ui.groupBox_7, "title", "Schrodinger Mesh"},
        {ui.schMeshEdit, "plainText", ""},
        {ui.groupBox, "title", "Simulation parameters"},
        {ui.cvButton, "text", "CV calculation"},
        {ui.ionisedButton, "text", "FullyIonised"},
        {ui.groupBox_8, "title", "Carrier Calculations"},
        {ui.groupBox_9, "title", "Temperature"},
        {ui.temperatureEdit, "plainText", "300"},
        {ui.label_11, "text", "Kelvin"},
    };
}

std::string property_text(const QObject* object, const char* property) {
    const QVariant value = object->property(property);
    // A shortcut is held as a QKeySequence. The portable form reads "Ctrl+O" on every platform,
    // whereas the native form differs on macOS.
    if (value.metaType() == QMetaType::fromType<QKeySequence>()) {
        return str(value.value<QKeySequence>().toString(QKeySequence::PortableText));
    }
    return str(value.toString());
}

// The item lists of the form: combo-box items in index order and the table's header labels.
struct ItemListCase {
    const char* what;
    // Copied from the form when the row is built, so the list has to be fetched again after the
    // form changes.
    std::vector<std::string> items;
    std::vector<std::string> expected;
};

std::vector<std::string> header_labels(const QTableWidget* table) {
    std::vector<std::string> out;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(column);
        // The marker keeps a column without a header item apart from one whose label is empty.
        out.push_back(item != nullptr ? str(item->text()) : "<no header item>");
    }
    return out;
}

// The expected lists are used twice: here against the widgets, and in the translation test as the
// texts that must be requested.
std::vector<ItemListCase> form_item_lists(const Ui_MainWindow& ui) {
    return {
        {"barrierBox", combo_items(ui.barrierBox), {"schottky", "ohmic", "pinned"}},
        {"meshDxCombo",
         combo_items(ui.meshDxCombo),
         {"0.05 nm", "0.1 nm", "0.25 nm", "0.5 nm", "1.0 nm", "2.0 nm", "4.0 nm"}},
        {"schScaleBox", combo_items(ui.schScaleBox), {"Angstroms", "Nanometers"}},
        {"carrierBox", combo_items(ui.carrierBox), {"default", "no holes", "no electrons"}},
        {"tableWidget header",
         header_labels(ui.tableWidget),
         {"Material", "Thickness (nm)", "Fraction (%)", "p-doping (cm-3)", "n-doping (cm-3)",
          "Dopant depth (eV)", "Mobility", "Contact Voltage", "Carrier lifetime"}},
    };
}

TEST_F(MainWindowForm, TextsShortcutsAndItemListsAreTheFormTexts) {
    for (const TextCase& c : form_texts(window, ui)) {
        SCOPED_TRACE(str(c.object->objectName()) + "." + c.property);
        EXPECT_EQ(property_text(c.object, c.property), c.text);
    }
    for (const ItemListCase& c : form_item_lists(ui)) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.items, c.expected);
    }
    // An index of -1 would mean that nothing is chosen, so 0 says that each box starts on its
    // first item.
    for (const QComboBox* box : {ui.barrierBox, ui.meshDxCombo, ui.schScaleBox, ui.carrierBox}) {
        SCOPED_TRACE(str(box->objectName()));
        EXPECT_EQ(box->currentIndex(), 0);
    }
}

TEST_F(MainWindowForm, SetsNoToolTipsStatusTipsOrHelpTexts) {
    for (const ObjectCase& c : form_objects(ui)) {
        SCOPED_TRACE(c.name);
        // Layouts pass neither cast and are skipped, since they have no such texts.
        if (const auto* widget = qobject_cast<const QWidget*>(c.member)) {
            EXPECT_TRUE(widget->toolTip().isEmpty());
            EXPECT_TRUE(widget->statusTip().isEmpty());
            EXPECT_TRUE(widget->whatsThis().isEmpty());
        } else if (const auto* action = qobject_cast<const QAction*>(c.member)) {
            // An action without a tool tip of its own derives one from its text.
            EXPECT_EQ(action->toolTip(), QAction(action->text()).toolTip());
            EXPECT_TRUE(action->statusTip().isEmpty());
            EXPECT_TRUE(action->whatsThis().isEmpty());
        }
    }
}

// Records what the form asks to be translated, and translates nothing.
class RecordingTranslator : public QTranslator {
  public:
    // The method is const in the base class, so the record has to be mutable. The empty return
    // value makes Qt fall back to the source text, and the form's texts stay as they were.
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int) const override {
        requests.push_back(std::string(context) + "|" + source + "|" +
                           (disambiguation != nullptr ? disambiguation : "<none>"));
        return {};
    }
    // A plain QTranslator with no file loaded counts as empty; this one is to be treated as having
    // something to offer.
    bool isEmpty() const override { return false; }

    mutable std::vector<std::string> requests;
};

TEST_F(MainWindowForm, EveryNonEmptyTextGoesThroughTheFormContext) {
    std::vector<std::string> expected;
    const auto expect = [&](const std::string& text) {
        // Empty texts are left out, so a request for one would show up as an extra entry and fail
        // the comparison. The ending states that the form passes no disambiguation.
        if (!text.empty()) expected.push_back("MainWindow|" + text + "|<none>");
    };
    // Uses the expected texts from the tables and not those read from the widgets, so the widgets'
    // contents have no part in this comparison.
    for (const TextCase& c : form_texts(window, ui)) expect(c.text);
    for (const ItemListCase& c : form_item_lists(ui)) {
        for (const std::string& item : c.expected) expect(item);
    }
    // The one table cell with text. It is in neither of the two tables above, so it has to be
    // added by hand.
    expect("substrate");

    RecordingTranslator translator;
    // The translator is installed only around this one call and taken out before anything is
    // compared, because the application object is shared with the other tests.
    QCoreApplication::installTranslator(&translator);
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&translator);

    // The toolkit asks in its own contexts too (key names while parsing the shortcuts).
    std::vector<std::string> requested;
    std::copy_if(translator.requests.begin(), translator.requests.end(),
                 std::back_inserter(requested),
                 [](const std::string& r) { return r.starts_with("MainWindow|"); });
    // Sorting drops the order of the requests but keeps their number. "nm" stands beside both
    // depth fields, so it must be requested twice, as must "Contact Voltage", which is a label and
    // a column header.
    std::sort(requested.begin(), requested.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requested, expected);
}

TEST_F(MainWindowForm, TableHasTwoRowsOfNineColumnsWithTwoCellItems) {
    const QTableWidget* table = ui.tableWidget;
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 9);
    for (int row = 0; row < 2; ++row) {
        // No row has a header item; the vertical header is hidden in any case, as checked further
        // down.
        EXPECT_EQ(table->verticalHeaderItem(row), nullptr);
        for (int column = 0; column < 9; ++column) {
            SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
            const QTableWidgetItem* item = table->item(row, column);
            // Only the first column has items: an empty one in row 0 and "substrate" in row 1. The
            // other cells must have no item at all, which is not the same as an item with empty
            // text.
            if (column != 0) {
                EXPECT_EQ(item, nullptr);
                continue;
            }
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(str(item->text()), row == 0 ? "" : "substrate");
        }
    }
    EXPECT_FALSE(table->isSortingEnabled());
    EXPECT_EQ(table->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(table->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(table->minimumSize(), QSize(780, 350));
    EXPECT_EQ(table->sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
    EXPECT_EQ(table->iconSize(), QSize(20, 20));
    EXPECT_TRUE(table->isCornerButtonEnabled());

    const QHeaderView* across = table->horizontalHeader();
    EXPECT_FALSE(across->isHidden());
    EXPECT_FALSE(across->cascadingSectionResizes());
    EXPECT_EQ(across->minimumSectionSize(), 60);
    EXPECT_EQ(across->defaultSectionSize(), 85);
    EXPECT_FALSE(across->highlightSections());
    EXPECT_FALSE(across->isSortIndicatorShown());
    EXPECT_TRUE(across->stretchLastSection());
    const QHeaderView* down = table->verticalHeader();
    EXPECT_TRUE(down->isHidden());
    EXPECT_EQ(down->minimumSectionSize(), 25);
    // Although the header is hidden, its section size is still what sets the height of the rows.
    EXPECT_EQ(down->defaultSectionSize(), 25);
}

TEST_F(MainWindowForm, RetranslatingKeepsTheTableSortingState) {
    for (const bool sorting : {true, false}) {
        SCOPED_TRACE(sorting ? "sorting on" : "sorting off");
        // Each pass sets the state itself, so the result does not depend on how setupUi or the
        // pass before left the table.
        ui.tableWidget->setSortingEnabled(sorting);
        ui.retranslateUi(&window);
        EXPECT_EQ(ui.tableWidget->isSortingEnabled(), sorting);
        ASSERT_NE(ui.tableWidget->item(1, 0), nullptr);
        // Writing the text again must leave it in the same cell whether sorting is on or off.
        EXPECT_EQ(str(ui.tableWidget->item(1, 0)->text()), "substrate");
    }
}

// Relative luminance and contrast ratio as the web accessibility guidelines define them
// (WCAG 2.1, 1.4.3 and 1.4.6): 21 for black on white, 1 for a colour on itself.
double luminance(const QColor& c) {
    // Turns a gamma-coded channel from 0 to 1 into linear light: straight division near black, a
    // power curve above it. For 0.5 this gives (0.555 / 1.055)^2.4, about 0.214.
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The larger value goes on top, so the order of the arguments does not matter and the ratio is
    // at least 1. The 0.05 keeps the divisor above zero: black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The form's own palette keeps every text readable on the background it is drawn on: enabled
// text at the guidelines' enhanced level, disabled text at the level for large text, and
// disabled text visibly apart from enabled text.
TEST_F(MainWindowForm, PaletteKeepsEveryTextReadableOnItsBackground) {
    // Each pair names a text role and the role of the surface it is drawn on. Text occurs twice
    // because table rows may alternate between two backgrounds.
    const struct {
        const char* name;
        QPalette::ColorRole text, background;
    } pairs[] = {
        {"window text", QPalette::WindowText, QPalette::Window},
        {"field text", QPalette::Text, QPalette::Base},
        {"field text on alternate rows", QPalette::Text, QPalette::AlternateBase},
        {"button text", QPalette::ButtonText, QPalette::Button},
        {"tool tip", QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    const QPalette palette = window.palette();
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        // A window without the focus is drawn with the Inactive colours, so both groups have to
        // meet the limit.
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            EXPECT_GE(
                contrast(palette.color(group, pair.text), palette.color(group, pair.background)),
                7.0);
        const QColor disabled = palette.color(QPalette::Disabled, pair.text);
        // Disabled text is measured against the disabled background, since the two are drawn
        // together.
        EXPECT_GE(contrast(disabled, palette.color(QPalette::Disabled, pair.background)), 3.0);
        if (pair.text != QPalette::ToolTipText) {
            // Here the ratio compares two text colours with each other: 1 would mean that disabled
            // text looks just like enabled text.
            EXPECT_GE(contrast(disabled, palette.color(QPalette::Active, pair.text)), 1.5);
        }
    }
}

// A layout entry is a widget, a nested layout or a spacer.
using Placed = std::variant<QWidget*, QLayoutItem*>;

// indexOf has one overload for widgets and one for layout items, and the visitor picks the right
// one. The result is -1 when the entry is not in this layout directly.
int index_in(QLayout* layout, const Placed& placed) {
    return std::visit([layout](auto* p) { return layout->indexOf(p); }, placed);
}

TEST_F(MainWindowForm, GridChildrenSitInTheirCells) {
    struct Cell {
        QGridLayout* grid;
        const char* what;
        // Widgets convert to the first alternative, nested layouts and spacers to the second, so
        // the rows below can name any of them directly.
        Placed placed;
        // Rows and columns count from 0. schMeshEdit at 1, 0 with spans 2, 2 covers rows 1 and 2
        // and columns 0 and 1, which leaves column 2 free for schScaleBox.
        int row, column, row_span, column_span;
    };
    const Cell cells[] = {
        {ui.gridLayout_8, "horizontalLayout", ui.horizontalLayout, 0, 0, 1, 3},
        {ui.gridLayout_8, "tableWidget", ui.tableWidget, 1, 0, 1, 2},
        {ui.gridLayout_8, "groupBox_2", ui.groupBox_2, 1, 2, 1, 1},
        {ui.gridLayout_8, "groupBox_4", ui.groupBox_4, 2, 0, 1, 1},
        {ui.gridLayout_8, "groupBox", ui.groupBox, 2, 1, 1, 2},
        {ui.gridLayout, "groupBox_5", ui.groupBox_5, 2, 0, 1, 1},
        {ui.gridLayout, "groupBox_6", ui.groupBox_6, 2, 1, 1, 1},
        {ui.gridLayout, "horizontalLayout_6", ui.horizontalLayout_6, 0, 0, 1, 3},
        {ui.gridLayout, "verticalSpacer_3", ui.verticalSpacer_3, 1, 0, 1, 1},
        {ui.gridLayout, "groupBox_7", ui.groupBox_7, 2, 2, 1, 1},
        {ui.gridLayout_6, "schStartEdit", ui.schStartEdit, 0, 0, 1, 1},
        {ui.gridLayout_6, "label_5", ui.label_5, 0, 1, 1, 1},
        {ui.gridLayout_2, "schEndEdit", ui.schEndEdit, 0, 0, 1, 1},
        {ui.gridLayout_2, "label_8", ui.label_8, 0, 1, 1, 1},
        {ui.gridLayout_4, "schScaleBox", ui.schScaleBox, 1, 2, 1, 1},
        {ui.gridLayout_4, "schMeshEdit", ui.schMeshEdit, 1, 0, 2, 2},
        {ui.gridLayout_7, "horizontalSpacer_9", ui.horizontalSpacer_9, 0, 0, 1, 1},
        {ui.gridLayout_7, "horizontalLayout_2", ui.horizontalLayout_2, 0, 1, 1, 3},
        {ui.gridLayout_7, "horizontalSpacer_10", ui.horizontalSpacer_10, 0, 4, 1, 1},
        {ui.gridLayout_7, "verticalSpacer_2", ui.verticalSpacer_2, 1, 1, 1, 1},
        {ui.gridLayout_7, "horizontalSpacer_8", ui.horizontalSpacer_8, 2, 0, 1, 1},
        {ui.gridLayout_7, "groupBox_8", ui.groupBox_8, 2, 1, 1, 1},
        {ui.gridLayout_7, "horizontalSpacer_5", ui.horizontalSpacer_5, 2, 2, 1, 1},
        {ui.gridLayout_7, "groupBox_9", ui.groupBox_9, 2, 3, 1, 1},
        {ui.gridLayout_7, "horizontalSpacer_6", ui.horizontalSpacer_6, 2, 4, 1, 1},
        {ui.gridLayout_5, "carrierBox", ui.carrierBox, 0, 0, 1, 1},
        {ui.gridLayout_3, "temperatureEdit", ui.temperatureEdit, 0, 0, 1, 1},
        {ui.gridLayout_3, "label_11", ui.label_11, 0, 1, 1, 1},
    };
    // Counts the table rows for each grid, to be compared with the grid's own count afterwards.
    std::map<const QGridLayout*, int> items_per_grid;
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.what);
        ++items_per_grid[c.grid];
        const int index = index_in(c.grid, c.placed);
        // A missing entry gives -1, and getItemPosition needs a valid index, so the test stops
        // here.
        ASSERT_GE(index, 0);
        // getItemPosition writes its results through these pointers. The -1 matches no expected
        // value, so a position that was never filled in cannot pass.
        int row = -1, column = -1, row_span = -1, column_span = -1;
        c.grid->getItemPosition(index, &row, &column, &row_span, &column_span);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row_span, c.row_span);
        EXPECT_EQ(column_span, c.column_span);
        // An empty alignment means that the item fills its cell instead of keeping its size hint
        // at one edge.
        EXPECT_EQ(c.grid->itemAt(index)->alignment(), Qt::Alignment());
    }
    for (const auto& [grid, count] : items_per_grid) {
        SCOPED_TRACE(str(grid->objectName()));
        // Catches an entry that no row above mentions. gridLayout_7 is listed nine times, so it
        // must hold exactly nine items.
        EXPECT_EQ(grid->count(), count);
    }

    struct GridShape {
        const QGridLayout* grid;
        int rows, columns;
    };
    // The counts follow from the highest cell in use, with empty rows included: gridLayout_4 has
    // items in rows 1 and 2 only and still counts 3 rows.
    const GridShape shapes[] = {{ui.gridLayout_8, 3, 3},
                                {ui.gridLayout, 3, 3},
                                {ui.gridLayout_7, 3, 5},
                                {ui.gridLayout_4, 3, 3}};
    for (const GridShape& s : shapes) {
        SCOPED_TRACE(str(s.grid->objectName()));
        EXPECT_EQ(s.grid->rowCount(), s.rows);
        EXPECT_EQ(s.grid->columnCount(), s.columns);
    }
    // Shows that the first row of gridLayout_4 is the empty one. No span reaches into it either,
    // since itemAtPosition would return an item that covers the cell.
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(ui.gridLayout_4->itemAtPosition(0, column), nullptr);
    }
}

TEST_F(MainWindowForm, BoxLayoutsHoldTheirItemsInOrder) {
    struct Order {
        QBoxLayout* box;
        std::vector<Placed> items;
    };
    // Spacers are listed along with the widgets, because they take up an index in the layout too.
    const Order orders[] = {
        {ui.horizontalLayout,
         {ui.label, ui.horizontalSpacer_2, ui.barrierBox, ui.setsButton, ui.horizontalSpacer_3,
          ui.label_2, ui.heightEdit, ui.horizontalSpacer, ui.label_3, ui.contactEdit,
          ui.horizontalSpacer_7}},
        {ui.verticalLayout_2, {ui.topControlsBox, ui.verticalSpacer, ui.runControlsBox}},
        {ui.verticalLayout_top, {ui.addButton, ui.insertButton, ui.deleteButton, ui.clearButton}},
        {ui.verticalLayout_run, {ui.meshDxLabel, ui.meshDxCombo, ui.meshRunSpacer, ui.runButton}},
        {ui.horizontalLayout_6, {ui.schQuantBox, ui.horizontalSpacer_14, ui.directBox}},
        {ui.horizontalLayout_2, {ui.cvButton, ui.horizontalSpacer_4, ui.ionisedButton}},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(str(o.box->objectName()));
        // The equal count, together with the index of each entry, fixes the whole content: nothing
        // is missing, added or moved.
        EXPECT_EQ(o.box->count(), static_cast<int>(o.items.size()));
        for (std::size_t i = 0; i < o.items.size(); ++i) {
            SCOPED_TRACE("index " + std::to_string(i));
            EXPECT_EQ(index_in(o.box, o.items[i]), static_cast<int>(i));
        }
    }
}

TEST_F(MainWindowForm, SpacersHaveTheirSizeHintsAndPolicies) {
    // Horizontal spacers expand across and stay minimal down, and vertical ones the other way
    // round. The short names keep one spacer to a line.
    constexpr auto kExpanding = QSizePolicy::Expanding;
    constexpr auto kMinimum = QSizePolicy::Minimum;
    struct SpacerCase {
        const char* name;
        const QSpacerItem* spacer;
        QSize hint;
        QSizePolicy::Policy horizontal, vertical;
    };
    // meshRunSpacer is the exception: its height is fixed, so the gap above the run button stays
    // at 10 pixels. verticalSpacer takes the spare height between the two control boxes instead.
    const SpacerCase spacers[] = {
        {"horizontalSpacer_2", ui.horizontalSpacer_2, {26, 18}, kExpanding, kMinimum},
        {"horizontalSpacer_3", ui.horizontalSpacer_3, {18, 13}, kExpanding, kMinimum},
        {"horizontalSpacer", ui.horizontalSpacer, {30, 18}, kExpanding, kMinimum},
        {"horizontalSpacer_7", ui.horizontalSpacer_7, {40, 20}, kExpanding, kMinimum},
        {"verticalSpacer", ui.verticalSpacer, {117, 40}, kMinimum, kExpanding},
        {"meshRunSpacer", ui.meshRunSpacer, {0, 10}, kMinimum, QSizePolicy::Fixed},
        {"horizontalSpacer_14", ui.horizontalSpacer_14, {40, 20}, kExpanding, kMinimum},
        {"verticalSpacer_3", ui.verticalSpacer_3, {20, 40}, kMinimum, kExpanding},
        {"horizontalSpacer_9", ui.horizontalSpacer_9, {59, 20}, kExpanding, kMinimum},
        {"horizontalSpacer_4", ui.horizontalSpacer_4, {40, 20}, kExpanding, kMinimum},
        {"horizontalSpacer_10", ui.horizontalSpacer_10, {40, 20}, kExpanding, kMinimum},
        {"verticalSpacer_2", ui.verticalSpacer_2, {20, 40}, kMinimum, kExpanding},
        {"horizontalSpacer_8", ui.horizontalSpacer_8, {59, 20}, kExpanding, kMinimum},
        {"horizontalSpacer_5", ui.horizontalSpacer_5, {88, 20}, kExpanding, kMinimum},
        {"horizontalSpacer_6", ui.horizontalSpacer_6, {58, 20}, kExpanding, kMinimum},
    };
    for (const SpacerCase& c : spacers) {
        SCOPED_TRACE(c.name);
        // Stops before the hint and the policy are read through a null pointer.
        ASSERT_NE(c.spacer, nullptr);
        EXPECT_EQ(c.spacer->sizeHint(), c.hint);
        EXPECT_EQ(c.spacer->sizePolicy().horizontalPolicy(), c.horizontal);
        EXPECT_EQ(c.spacer->sizePolicy().verticalPolicy(), c.vertical);
    }
}

TEST_F(MainWindowForm, LayoutsHaveTheirSpacingAndMargins) {
    const QMargins eleven(11, 11, 11, 11);
    const QMargins three(3, 3, 3, 3);
    // Nested box layouts keep the toolkit's default, which is no margin inside another layout.
    const QMargins nested(0, 0, 0, 0);
    struct LayoutCase {
        const QLayout* layout;
        QMargins margins;
    };
    // These are the fourteen layouts of form_objects. Nothing here counts them, so a layout added
    // to the form needs a row of its own to be checked.
    const LayoutCase layouts[] = {
        {ui.gridLayout_8, eleven},       {ui.horizontalLayout, nested},
        {ui.verticalLayout_2, eleven},   {ui.verticalLayout_top, three},
        {ui.verticalLayout_run, three},  {ui.gridLayout, eleven},
        {ui.gridLayout_6, eleven},       {ui.gridLayout_2, eleven},
        {ui.horizontalLayout_6, nested}, {ui.gridLayout_4, eleven},
        {ui.gridLayout_7, eleven},       {ui.horizontalLayout_2, nested},
        {ui.gridLayout_5, eleven},       {ui.gridLayout_3, eleven},
    };
    for (const LayoutCase& c : layouts) {
        SCOPED_TRACE(str(c.layout->objectName()));
        // For a grid, spacing() returns one number only if the horizontal and vertical spacing
        // agree and -1 otherwise, so 6 covers both directions.
        EXPECT_EQ(c.layout->spacing(), 6);
        EXPECT_EQ(c.layout->contentsMargins(), c.margins);
    }
}

TEST_F(MainWindowForm, WidgetsHaveTheirSizeLimitsAndPolicies) {
    constexpr int kMax = 16777215;  // the toolkit's largest widget size
    struct SizeCase {
        const QWidget* widget;
        // A minimum of 0 or a maximum of kMax states that there is no limit in that direction.
        QSize minimum, maximum;
    };
    // Equal limits fix a size: groupBox_7 is 210 to 210 wide. groupBox_4 and groupBox share a row
    // of the outer grid, and both are held between 200 and 220 high.
    const SizeCase sizes[] = {
        {ui.barrierBox, {0, 0}, {100, kMax}},    {ui.heightEdit, {0, 0}, {100, 30}},
        {ui.contactEdit, {0, 0}, {100, 30}},     {ui.tableWidget, {780, 350}, {kMax, kMax}},
        {ui.groupBox_2, {130, 0}, {140, kMax}},  {ui.addButton, {0, 0}, {kMax, 30}},
        {ui.insertButton, {0, 0}, {kMax, 30}},   {ui.deleteButton, {0, 0}, {kMax, 30}},
        {ui.clearButton, {0, 0}, {kMax, 30}},    {ui.meshDxCombo, {0, 0}, {kMax, 30}},
        {ui.runButton, {0, 30}, {kMax, kMax}},   {ui.groupBox_4, {0, 200}, {500, 220}},
        {ui.groupBox_5, {0, 0}, {120, kMax}},    {ui.schStartEdit, {0, 0}, {60, 30}},
        {ui.groupBox_6, {0, 0}, {120, kMax}},    {ui.schEndEdit, {0, 0}, {60, 30}},
        {ui.schQuantBox, {0, 20}, {kMax, kMax}}, {ui.directBox, {0, 20}, {kMax, kMax}},
        {ui.groupBox_7, {210, 0}, {210, kMax}},  {ui.schMeshEdit, {0, 0}, {60, 30}},
        {ui.groupBox, {400, 200}, {420, 220}},   {ui.temperatureEdit, {0, 0}, {60, 30}},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(str(c.widget->objectName()));
        EXPECT_EQ(c.widget->minimumSize(), c.minimum);
        EXPECT_EQ(c.widget->maximumSize(), c.maximum);
    }
    // The list type is spelled out because the pointers have three different classes, from which a
    // bare braced list could not deduce a common type.
    for (const QWidget* widget :
         std::initializer_list<const QWidget*>{ui.tableWidget, ui.addButton, ui.insertButton,
                                               ui.deleteButton, ui.clearButton, ui.groupBox}) {
        SCOPED_TRACE(str(widget->objectName()));
        const QSizePolicy policy = widget->sizePolicy();
        EXPECT_EQ(policy.horizontalPolicy(), QSizePolicy::Preferred);
        EXPECT_EQ(policy.verticalPolicy(), QSizePolicy::Preferred);
        // Stretch 0 in both directions means that none of these widgets claims a larger share of
        // the spare room through its own policy.
        EXPECT_EQ(policy.horizontalStretch(), 0);
        EXPECT_EQ(policy.verticalStretch(), 0);
    }
}

TEST_F(MainWindowForm, SwitchesAndGroupBoxesAreAsTheSetUpLeavesThem) {
    // Independent on/off settings: check boxes, none of them a member of a group.
    for (const QCheckBox* box : {ui.schQuantBox, ui.directBox, ui.cvButton, ui.ionisedButton}) {
        SCOPED_TRACE(str(box->objectName()));
        // With autoExclusive on, checking one box would clear its siblings under the same parent,
        // such as schQuantBox and directBox in groupBox_4.
        EXPECT_FALSE(box->autoExclusive());
        // Two states only, so a caller can read each box as a plain yes or no.
        EXPECT_FALSE(box->isTristate());
        EXPECT_FALSE(box->isChecked());
    }

    constexpr Qt::Alignment kTopCentre = Qt::AlignHCenter | Qt::AlignTop;
    struct BoxCase {
        const QGroupBox* box;
        Qt::Alignment alignment;
        bool flat;
    };
    // The flat boxes are the titled ones nested in groupBox_4 and groupBox; drawn flat, they do
    // not put a full frame inside another frame. AlignLeft is the toolkit's default and goes with
    // the three boxes that have no title.
    const BoxCase boxes[] = {
        {ui.groupBox_2, Qt::AlignLeft, false},     {ui.topControlsBox, Qt::AlignLeft, false},
        {ui.runControlsBox, Qt::AlignLeft, false}, {ui.groupBox_4, Qt::AlignCenter, false},
        {ui.groupBox_5, kTopCentre, true},         {ui.groupBox_6, kTopCentre, true},
        {ui.groupBox_7, kTopCentre, true},         {ui.groupBox, Qt::AlignCenter, false},
        {ui.groupBox_8, kTopCentre, true},         {ui.groupBox_9, kTopCentre, true},
    };
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(str(c.box->objectName()));
        EXPECT_EQ(Qt::Alignment(c.box->alignment()), c.alignment);
        EXPECT_EQ(c.box->isFlat(), c.flat);
    }

    EXPECT_EQ(ui.meshDxLabel->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(ui.meshDxLabel->wordWrap());
}

TEST(MainWindowFormIcon, SetsButtonTakesTheKeyboardIconFromTheTheme) {
    ensure_application();
    // Holds a small icon theme made for this test, so the result does not depend on the themes
    // installed on the machine. The directory is removed when the test ends.
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    // The directory name is the name by which the theme is selected below, so the two have to
    // agree.
    const QString theme_dir = themes.filePath("formtest");
    ASSERT_TRUE(QDir().mkpath(theme_dir + "/16x16"));
    QFile index(theme_dir + "/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Directories names the folders to be searched, and each of them needs a section with its
    // size; an icon in an unlisted folder would not be found.
    index.write("[Icon Theme]\nName=formtest\nDirectories=16x16\n\n[16x16]\nSize=16\n");
    // Closing writes out the buffered text, so the index is complete on disk before Qt reads the
    // theme.
    index.close();
    QImage pixels(16, 16, QImage::Format_ARGB32);
    pixels.fill(Qt::darkBlue);
    // The file name without its ending is the name under which the icon is looked up.
    ASSERT_TRUE(pixels.save(theme_dir + "/16x16/input-keyboard.png"));

    // Search paths and theme name belong to the whole process, so both are saved here and put back
    // before the checks.
    const QStringList old_paths = QIcon::themeSearchPaths();
    const QString old_theme = QIcon::themeName();
    // Both settings have to be in place before setupUi runs, so that the button's icon is looked
    // up in this theme.
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("formtest");
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    // A theme icon looks itself up again whenever the theme changes, so read it before the
    // theme of the other tests comes back.
    const bool found = !ui.setsButton->icon().isNull();
    const std::string icon_name = str(ui.setsButton->icon().name());
    // No assertion stands between the switch of the theme and this point, since leaving the test
    // early would hand the temporary theme on to the tests that follow.
    QIcon::setThemeName(old_theme);
    QIcon::setThemeSearchPaths(old_paths);

    EXPECT_TRUE(found);
    EXPECT_EQ(icon_name, "input-keyboard");
    // The button carries no text, so the icon is all that it shows.
    EXPECT_TRUE(ui.setsButton->text().isEmpty());
}

}  // namespace
}  // namespace laminode
