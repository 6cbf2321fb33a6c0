// Open, Save and Save As: the dialogs they show, what they write and read, the window title,
// the template rule for the delivered examples, and every way a file can fail to open.
#include <QMenu>
#include <QMessageBox>
#include <deque>
#include <functional>

#include "app/example_structures.h"
#include "common/file_io.h"
#include "common/json_read.h"
#include "ui/main/document_fixture.h"
#include "ui/main/editor_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }
QString qt(const fs::path& path) { return QString::fromStdString(path.string()); }

// Both strings are compared letter for letter with what the window hands to the dialog. Qt splits
// them into choices at ";;", so Save lists .pjson and .json as two choices while Open joins them
// in one.
const char* const kSaveFilter = "Laminode structure (*.pjson);;JSON (*.json);;All files (*)";
const char* const kOpenFilter = "Laminode structure (*.pjson *.json);;All files (*)";

// This path is relative to bundled_structures_dir(), so it must be joined to that folder before it
// can be opened.
const fs::path kExample = fs::path("quantum_devices") / "gaas_quantum_well.pjson";

// A structure file of one GaAs row, written the way the program writes it.
void write_structure(const fs::path& path, const std::string& material = "GaAs") {
    // The row fills the first two cells and the form is an empty object. A later test relies on
    // the "100": typing it back into cell (0, 1) after an edit must make the window equal to this
    // file again.
    save_structure(path, UIStructureDoc({{material, "100"}}, Json::object()));
}

// Works on real files in a temporary folder while the dialogs are answered from queues: a test
// puts names into save_names or open_names, and a file dialog that finds no name left counts as
// cancelled. Boxes and file dialogs are recorded in the order shown and stay recorded until a test
// clears them, so the counts expected below are running totals.
class StructureFilesTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // canonical() needs an existing folder and resolves symbolic links, so paths built from
        // root have one fixed spelling when they are compared with the paths the window holds.
        root = fs::canonical(dir.path());
    }
    // Reads the fixture's window. A test that constructs a window of its own has to pass that one
    // to shown_title instead.
    std::string title() const { return str(shown_title(*window)); }

    TempDir dir;
    fs::path root;
};

// One window goes through the states in turn, so each title must also drop what the previous state
// left: the template removes pn.pjson, and the save removes the template's name.
TEST_F(StructureFilesTest, TitleNamesTheFileTheTemplateOrAnUntitledStructure) {
    MainWindow& w = make_window();
    EXPECT_EQ(title(), "Laminode - Untitled");
    write_structure(root / "pn.pjson");
    w.load_structure_from_path(root / "pn.pjson");
    EXPECT_EQ(title(), "Laminode - pn.pjson");
    w.load_structure_from_path(bundled_structures_dir() / kExample);
    EXPECT_EQ(title(), "Laminode - Untitled (from gaas_quantum_well.pjson)");
    // A template sets no current path. That is what makes the save below ask for a name instead of
    // writing into the example.
    EXPECT_FALSE(w._current_structure_path);
    dialogs.save_names = {qt(root / "mine.pjson")};
    w.save_structure_current();
    EXPECT_EQ(title(), "Laminode - mine.pjson");
    w.clear_all();
    EXPECT_EQ(title(), "Laminode - Untitled");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The dialog count carries the proof: 1 after the cancelled save, 2 after the named one, still 2
// after the save that has a file, and 3 after Save As.
TEST_F(StructureFilesTest, SaveWithoutAFileAsksWhereThenWritesWithoutAsking) {
    MainWindow& w = make_window();
    // Cancelled: nothing changes.
    w.save_structure_current();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    // This refers to an entry inside the record list, so it is read before the next save can add
    // another entry.
    const RecordedFileDialog& asked = dialogs.file_dialogs[0];
    EXPECT_EQ(asked.parent, &w);
    EXPECT_EQ(str(asked.caption), "Save structure as");
    EXPECT_EQ(fs::path(str(asked.dir)), home_folder() / "untitled.pjson");
    EXPECT_EQ(str(asked.filter), kSaveFilter);
    EXPECT_EQ(title(), "Laminode - Untitled");

    const fs::path file = root / "two words.pjson";
    dialogs.save_names = {qt(file)};
    w.save_structure_current();
    // Reading the file back and comparing whole documents checks the written content, not just
    // that a file appeared. The checks after it cover what a successful save also updates: current
    // path, title, recent files and last folder.
    EXPECT_EQ(load_structure(file), w.build_ui_structure_doc());
    EXPECT_EQ(w._current_structure_path, file);
    EXPECT_EQ(title(), "Laminode - two words.pjson");
    EXPECT_EQ(w._recent_files, std::vector<fs::path>{file});
    EXPECT_EQ(w._last_structure_dir(), root);

    // Save now writes the same file at once; Save As starts on it.
    type_rows(table(), {{"InP", "50"}});
    w.save_structure_current();
    EXPECT_EQ(dialogs.file_dialogs.size(), 2u);
    EXPECT_EQ(load_structure(file).table_rows.front().front(), "InP");
    // The one queued name was used up by the first successful save, so this dialog is cancelled
    // and just its starting path matters.
    w.save_structure_dialog();
    ASSERT_EQ(dialogs.file_dialogs.size(), 3u);
    EXPECT_EQ(fs::path(str(dialogs.file_dialogs[2].dir)), file);

    // The name is used as given: no extension is added.
    dialogs.save_names = {qt(root / "plain")};
    w.save_structure_dialog();
    EXPECT_TRUE(fs::is_regular_file(root / "plain"));
    EXPECT_EQ(title(), "Laminode - plain");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(StructureFilesTest, AnExampleOpensAsATemplateAndSaveNeverOverwritesIt) {
    MainWindow& w = make_window();
    const fs::path example = bundled_structures_dir() / kExample;
    // The raw bytes are taken before the window touches the example, so the comparison at the end
    // would also notice a rewrite that keeps the meaning but changes the layout.
    const std::string bytes = read_file(example);
    write_structure(root / "elsewhere.pjson");
    w.load_structure_from_path(root / "elsewhere.pjson");
    // Loading elsewhere.pjson first gives the recent list and the last folder known values.
    // Opening the example must leave both alone, otherwise later dialogs would start inside the
    // bundled folder.
    const auto recent = w._recent_files;

    // From the Open dialog as from the menu: location decides.
    dialogs.open_names = {qt(example)};
    w.load_structure_dialog();
    EXPECT_EQ(title(), "Laminode - Untitled (from gaas_quantum_well.pjson)");
    EXPECT_EQ(w._recent_files, recent);
    EXPECT_EQ(w._last_structure_dir(), root);

    // The edit makes the structure differ from the template, which gives the save something to
    // lose and the title its asterisk.
    type_rows(table(), {{"GaAs", "1"}});
    w.save_structure_current();
    // The first recorded dialog is the Open dialog above and the second is the Save dialog. With
    // no name queued it is cancelled, and its suggestion combines the last folder, root, with the
    // default name instead of the example's path.
    ASSERT_EQ(dialogs.file_dialogs.size(), 2u);
    EXPECT_EQ(fs::path(str(dialogs.file_dialogs[1].dir)), root / "untitled.pjson");
    EXPECT_EQ(read_file(example), bytes);
    // Nothing was written, so the edit is still marked.
    EXPECT_EQ(title(), "Laminode - Untitled (from gaas_quantum_well.pjson)*");
}

TEST_F(StructureFilesTest, OpenStartsInTheLastFolderAndCancelChangesNothing) {
    MainWindow& w = make_window();
    // The function takes a file path and keeps its folder; any.pjson does not exist and does not
    // need to.
    w._remember_structure_dir(root / "any.pjson");
    w.load_structure_dialog();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(str(dialogs.file_dialogs[0].caption), "Load structure");
    EXPECT_EQ(fs::path(str(dialogs.file_dialogs[0].dir)), root);
    EXPECT_EQ(str(dialogs.file_dialogs[0].filter), kOpenFilter);
    EXPECT_EQ(title(), "Laminode - Untitled");
    // A fresh table has two rows, a layer row and the substrate row, so this count shows that the
    // cancel left it alone.
    EXPECT_EQ(table().rowCount(), 2);
}

TEST_F(StructureFilesTest, AFailedSaveShowsTheErrorAndKeepsTheCurrentFile) {
    MainWindow& w = make_window();
    const fs::path good = root / "good.pjson";
    // The two names answer two dialogs in order: the first save succeeds, the second aims at a
    // folder that does not exist. The angle brackets would be taken for markup if a message
    // quoting the path were shown as rich text, which is why the box's format is checked too.
    dialogs.save_names = {qt(good), qt(root / "no <such> folder" / "x.pjson")};
    w.save_structure_current();
    w.save_structure_dialog();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(str(box.title), "Save failed");
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_NE(str(box.text).find("No such file or directory"), std::string::npos) << str(box.text);
    // The path, the title and the recent list may change only after the write has succeeded. Were
    // they set earlier, the next plain save would go to the file that could not be written.
    EXPECT_EQ(w._current_structure_path, good);
    EXPECT_EQ(title(), "Laminode - good.pjson");
    EXPECT_EQ(w._recent_files, std::vector<fs::path>{good});
}

// Loads one bad file after another into a window that already shows a good one. The document,
// title and recent list are recorded once before the loop and compared after each load, so damage
// done by one case cannot pass as the starting point of the next.
TEST_F(StructureFilesTest, AnyBadFileGivesLoadFailedAndLeavesTheWindowAsItWas) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // the start of the box's text
    };
    // The text stops right after the "ui" key with the outer brace still open. Each case that uses
    // it supplies the value of "ui" and then one more closing brace.
    const std::string rows_of = R"({"format": "laminode-ui-structure", "version": 1, "ui": )";
    // An empty message means that the wording is left open and the box just has to say something.
    // The binary case passes its length, 8, because the string contains a zero byte and would
    // otherwise end after two characters. The last case is 16 << 20, or 16,777,216, characters
    // that are no JSON.
    const Case cases[] = {
        {"not JSON", "hello", ""},
        {"empty", "", ""},
        {"binary", std::string("\xff\xfe\x00\x01\x89PNG", 8), ""},
        {"a materials database", R"({"format": "laminode-materials", "materials": []})",
         "Not a laminode-ui-structure file"},
        {"a JSON list", "[1, 2]", "Invalid structure file"},
        {"another version", R"({"format": "laminode-ui-structure", "version": 2})",
         "Unsupported structure version: 2"},
        {"no table", rows_of + R"({"form": {}}})", "Missing 'ui.table' section"},
        {"rows that are no list", rows_of + R"({"table": {"rows": {"a": 1}}}})",
         "ui.table.rows must be a list"},
        {"a row that is no list", rows_of + R"({"table": {"rows": ["GaAs"]}}})",
         "each table row must be a list"},
        {"a form that is no map", rows_of + R"({"table": {"rows": []}, "form": [1]}})",
         "ui.form must be a dict"},
        {"huge", std::string(16 << 20, 'x'), ""},
    };
    MainWindow& w = make_window();
    const fs::path good = root / "good.pjson";
    write_structure(good, "InP");
    w.load_structure_from_path(good);
    const UIStructureDoc before = w.build_ui_structure_doc();
    const auto recent = w._recent_files;
    const fs::path bad = root / "bad.pjson";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing here makes the count of one below apply to this load alone.
        dialogs.boxes.clear();
        write_file(bad, c.bytes);
        w.load_structure_from_path(bad);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const RecordedBox& box = dialogs.boxes.front();
        EXPECT_EQ(str(box.title), "Load failed");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text_format, Qt::PlainText);
        EXPECT_FALSE(box.text.isEmpty());
        // rfind with position 0 can match only at the start, so this tests for a prefix; an empty
        // prefix matches any text. The rest of the message may therefore vary.
        EXPECT_EQ(str(box.text).rfind(c.message, 0), 0u) << str(box.text);
        EXPECT_EQ(w.build_ui_structure_doc(), before);
        EXPECT_EQ(title(), "Laminode - good.pjson");
        EXPECT_EQ(w._recent_files, recent);
    }
    // A folder cannot be read either.
    dialogs.boxes.clear();
    // The path exists but is a directory, so it must end in the same failed-load box and not be
    // treated as a missing recent file.
    w.load_structure_from_path(root);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(str(dialogs.boxes.front().title), "Load failed");
}

TEST_F(StructureFilesTest, CellsOfOtherJsonKindsOpenAsTheirText) {
    MainWindow& w = make_window();
    write_file(root / "kinds.pjson",
               R"({"format": "laminode-ui-structure", "version": 1, "ui": {"table": {"rows": )"
               R"([["GaAs", 100, 2.5, null, true, [1, "a"]]]}, "form": {}}})");
    w.load_structure_from_path(root / "kinds.pjson");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(cell_texts(table()).front(),
              (std::vector<std::string>{"GaAs", "100", "2.5", "", "True", "[1, \"a\"]", "<none>",
                                        "<none>"}));
}

// A window whose cell writer refuses one text, as an error while applying a document would.
class RefusingWindow : public MainWindow {
  public:
    // Throws for one exact text and passes other texts on, so a load can get through parsing and
    // validation and still fail while the widgets are being filled. This depends on the loading
    // code writing its cells through this virtual method.
    void _set_table_text(int row, int col, const QString& text) override {
        if (text == "refused") throw ValueError("cell refused");
        MainWindow::_set_table_text(row, col, text);
    }
};

// A failure at this late stage needs a rollback, not just an early exit: the window may already
// hold part of the new document when the error arrives.
TEST_F(StructureFilesTest, AnErrorWhileApplyingIsAFailedLoad) {
    RefusingWindow w;
    // The table, a combo box and a text field all get values that differ from a fresh window, so
    // restoring the defaults would not be enough to pass.
    type_rows(*w.ui.tableWidget, {{"InP", "20"}, {"substrate: InP"}});
    w.ui.barrierBox->setCurrentText("ohmic");
    w.ui.temperatureEdit->setPlainText("77");
    const UIStructureDoc before = w.build_ui_structure_doc();
    // The refused text stands in the second row, behind a row that can be applied, and the form
    // switches cvButton on. Traces of either would show up in the document comparison at the end.
    save_structure(root / "refused.pjson", UIStructureDoc({{"GaAs", "5"}, {"refused"}},
                                                          parse_json(R"({"cvButton": true})")));
    w.load_structure_from_path(root / "refused.pjson");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(str(dialogs.boxes.front().title), "Load failed");
    EXPECT_EQ(str(dialogs.boxes.front().text), "cell refused");
    EXPECT_EQ(str(shown_title(w)), "Laminode - Untitled*");  // the typed rows are kept
    EXPECT_TRUE(w._recent_files.empty());
    // Both states must be reset on the error path as well. With its signals still blocked, the
    // table would stop reporting later edits.
    EXPECT_FALSE(w._loading_structure);
    EXPECT_FALSE(w.ui.tableWidget->signalsBlocked());
    EXPECT_EQ(w.build_ui_structure_doc(), before);
}

TEST_F(StructureFilesTest, AFileGoneSinceItWasListedIsForgotten) {
    MainWindow& w = make_window();
    const fs::path kept = root / "kept.pjson";
    // The folder name contains angle brackets because the warning quotes the full path: as rich
    // text, "<b>" would vanish from it, hence the plain-text check below.
    const fs::path gone = root / "a<b>" / "gone.pjson";
    fs::create_directories(gone.parent_path());
    write_structure(kept);
    write_structure(gone);
    w.load_structure_from_path(kept);
    w.load_structure_from_path(gone);
    const UIStructureDoc before = w.build_ui_structure_doc();
    // The file is removed after loading, so it is at once the newest recent entry and the current
    // file.
    fs::remove(gone);

    // Chosen from the recent files: the newest entry is the file that is gone.
    w._recent_menu->actions().front()->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(str(box.title), "Recent file missing");
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_EQ(str(box.text), "The recent structure file could not be found:\n" + gone.string());
    // Only the missing entry goes; the other one stays. The shown structure and its title stay
    // too, since the window still holds the content even though the file is gone.
    EXPECT_EQ(w._recent_files, std::vector<fs::path>{kept});
    EXPECT_EQ(w.build_ui_structure_doc(), before);
    EXPECT_EQ(title(), "Laminode - gone.pjson");
    // The menu has to be rebuilt along with the list. The remaining entry moves up to number 1 and
    // shows its parent folder in brackets; "---" stands for the separator.
    EXPECT_EQ(
        entry_texts(*w._recent_menu),
        (QStringList{"&1 kept.pjson (" + qt(root.filename()) + ")", "---", "Clear Recent Files"}));
}

// The ways a user replaces the shown structure or leaves it, each done as the user does it,
// with what shows that it was done.
struct ReplacingAction {
    const char* name;
    std::function<void(MainWindow&, RecordingProvider&, const fs::path& other)> act;
    // Judges the action by the window's state alone. It must be false for the edited structure the
    // test starts from, because the same check has to prove that a cancelled action did nothing.
    std::function<bool(const MainWindow&)> done;
};

// Finds the entry by walking the menus by their texts, so renaming a menu, a category or an
// example means changing the strings here.
QAction* example_entry(const MainWindow& w) {
    QMenu* examples = entry(*w.ui.menuFile, "Open &Example...")->menu();
    return entry(*entry(*examples, "Quantum devices")->menu(), "GaAs Quantum Well");
}

std::vector<ReplacingAction> replacing_actions() {
    // The other file starts with InP while the test types GaAs, so the first cell tells which
    // structure is shown.
    const auto reads_other = [](const MainWindow& w) {
        return str(w.ui.tableWidget->item(0, 0)->text()) == "InP";
    };
    // The row count is tested before item(1, 0) is used, since that pointer is null when the row
    // is missing. The test's typed table also has two rows, but its second reads "substrate: GaAs"
    // and so does not match.
    const auto fresh = [](const MainWindow& w) {
        return !w._current_structure_path && w.ui.tableWidget->rowCount() == 2 &&
               str(w.ui.tableWidget->item(1, 0)->text()) == "substrate";
    };
    return {
        {"File > New",
         [](MainWindow& w, RecordingProvider&, const fs::path&) { w.action_new->trigger(); },
         fresh},
        {"Clear Form",
         [](MainWindow& w, RecordingProvider&, const fs::path&) { w.ui.clearButton->click(); },
         fresh},
        {"File > Open",
         [](MainWindow& w, RecordingProvider& dialogs, const fs::path& other) {
             // Assigning replaces the queue, so a name left unused when an earlier round was
             // cancelled cannot linger.
             dialogs.open_names = {qt(other)};
             w.ui.actionOpen->trigger();
         },
         reads_other},
        {"an example",
         [](MainWindow& w, RecordingProvider&, const fs::path&) { example_entry(w)->trigger(); },
         [](const MainWindow& w) { return w._template_source_name.has_value(); }},
        {"a recent file",
         [](MainWindow& w, RecordingProvider&, const fs::path&) {
             w._recent_menu->actions().front()->trigger();
         },
         reads_other},
        {"closing the window",
         [](MainWindow& w, RecordingProvider&, const fs::path&) { w.close(); },
         [](const MainWindow& w) { return !w.isVisible(); }},
    };
}

// Runs six actions with three answers, 18 rounds, each with a new window. The expectations come
// from the Answer row alone, so an action added to replacing_actions() is checked in the same way
// without further code.
TEST_F(StructureFilesTest, EveryWayOfLeavingAChangedStructureAsksToSaveIt) {
    const fs::path mine = root / "mine.pjson";
    const fs::path other = root / "other.pjson";
    write_structure(other, "InP");
    struct Answer {
        QMessageBox::StandardButton button;
        bool done;   // the action goes ahead
        bool saved;  // the file holds the changed structure afterwards
    };
    const Answer answers[] = {{QMessageBox::Cancel, false, false},
                              {QMessageBox::Discard, true, false},
                              {QMessageBox::Save, true, true}};
    for (const ReplacingAction& action : replacing_actions()) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(action.name) + ", answered " +
                         std::to_string(static_cast<int>(answer.button)));
            // Written anew each round because the Save answer puts the changed structure into this
            // file; without this, the next round would find it already saved and the check for
            // Discard would fail.
            write_structure(mine, "Si");
            MainWindow& w = make_window();
            // The window must be visible first, or the check for a closed window would hold before
            // anything was closed.
            w.show();
            w.load_structure_from_path(other);
            w.load_structure_from_path(mine);  // the newest recent file is `other` once more:
            w._remember_recent_file(other);    // the recent-file action opens it
            EXPECT_EQ(title(), "Laminode - mine.pjson");
            type_rows(table(), {{"GaAs", "250"}, {"substrate: GaAs"}});
            w.ui.temperatureEdit->setPlainText("77");
            EXPECT_EQ(title(), "Laminode - mine.pjson*");
            const UIStructureDoc changed = w.build_ui_structure_doc();
            // Loading may have left records behind. Clearing them just before the action makes the
            // counts below describe the action alone.
            dialogs.boxes.clear();
            dialogs.file_dialogs.clear();
            dialogs.answer = answer.button;

            action.act(w, dialogs, other);

            ASSERT_EQ(dialogs.boxes.size(), 1u) << str(dialogs.titles().join(", "));
            const RecordedBox& box = dialogs.boxes.front();
            EXPECT_EQ(str(box.title), "Unsaved changes");
            EXPECT_EQ(str(box.text), "The structure has been modified.");
            EXPECT_EQ(str(box.informative), "Do you want to save your changes?");
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            EXPECT_EQ(box.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            EXPECT_EQ(box.default_button, QMessageBox::Save);
            EXPECT_EQ(action.done(w), answer.done);
            // The file starts with Si, so it equals the changed document only if the save took
            // place. For Cancel and Discard the comparison has to come out false.
            EXPECT_EQ(load_structure(mine) == changed, answer.saved);
            if (!answer.done) {
                EXPECT_EQ(w.build_ui_structure_doc(), changed);
                EXPECT_EQ(title(), "Laminode - mine.pjson*");
                EXPECT_TRUE(dialogs.file_dialogs.empty());  // Open asks before its dialog
            }
        }
    }
}

// Choosing Save does not by itself permit the action to go on: if the save then fails or is
// cancelled, the structure would be lost.
TEST_F(StructureFilesTest, ASaveThatFailsOrIsCancelledKeepsTheChangedStructure) {
    struct Case {
        const char* name;
        std::deque<QString> save_names;
        QStringList boxes;
    };
    const Case cases[] = {
        {"file dialog cancelled", {}, {"Unsaved changes"}},
        {"folder missing",
         {qt(root / "no such folder" / "s.pjson")},
         {"Unsaved changes", "Save failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = make_window();
        w.show();
        // The window has no file, so the Save answer leads to a file dialog, where the two cases
        // part ways.
        type_rows(table(), {{"GaAs", "250"}, {"substrate: GaAs"}});
        const UIStructureDoc changed = w.build_ui_structure_doc();
        dialogs.boxes.clear();
        dialogs.save_names = c.save_names;
        dialogs.answer = QMessageBox::Save;
        w.action_new->trigger();
        // The order matters: the question comes first, and the error box follows only if a name
        // was chosen and the write failed.
        EXPECT_EQ(dialogs.titles(), c.boxes);
        EXPECT_EQ(w.build_ui_structure_doc(), changed);
        EXPECT_EQ(title(), "Laminode - Untitled*");
        // Closing asks again with the answer still set to Save. The name queue is empty by now in
        // both cases, so the file dialog is cancelled, and close() returns false because the close
        // was refused.
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        // The structure is still changed here. From now on a question about it is answered with
        // Discard, so that a later close is not held back.
        dialogs.answer = QMessageBox::Discard;
    }
}

TEST_F(StructureFilesTest, OnlyAStructureThatDiffersFromItsFileIsMarkedAndAsked) {
    MainWindow& w = make_window();
    EXPECT_FALSE(w.isWindowModified());
    // A fresh start, an opened file, a template and a saved structure leave without asking.
    w.action_new->trigger();
    write_structure(root / "pn.pjson");
    w.ui.actionOpen->trigger();  // cancelled file dialog
    w.load_structure_from_path(root / "pn.pjson");
    example_entry(w)->trigger();
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_TRUE(dialogs.boxes.empty()) << str(dialogs.titles().join(", "));

    // Each kind of edit marks the structure; undoing it takes the mark away again.
    w.load_structure_from_path(root / "pn.pjson");
    // The lambdas capture by reference and are run while the window is alive. They go through the
    // widgets, so the mark has to come from the widgets' own signals.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"cell", [&] { table().item(0, 1)->setText("101"); }},
        {"row added", [&] { w.ui.addButton->click(); }},
        {"text field", [&] { w.ui.temperatureEdit->setPlainText("77"); }},
        {"check box", [&] { w.ui.schQuantBox->click(); }},
        {"combo", [&] { w.ui.carrierBox->setCurrentText("no holes"); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        EXPECT_TRUE(w.isWindowModified());
        EXPECT_EQ(title(), "Laminode - pn.pjson*");
    }
    // The question belongs to the user actions, not to this function: called directly, it replaces
    // the edited structure without a box, as the empty list at the end confirms.
    w.load_structure_from_path(root / "pn.pjson");  // opening a file asks nothing by itself
    EXPECT_FALSE(w.isWindowModified());
    // The mark follows a comparison of contents, not a record that something was touched: "5"
    // differs from the file, and going back to "100" matches it again.
    table().item(0, 1)->setText("5");
    table().item(0, 1)->setText("100");
    EXPECT_FALSE(w.isWindowModified());

    // After this save the file holds "5", and that becomes the state later edits are compared
    // with, so the window can close without a question.
    table().item(0, 1)->setText("5");
    w.save_structure_current();
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(title(), "Laminode - pn.pjson");
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(dialogs.boxes.empty()) << str(dialogs.titles().join(", "));
}

}  // namespace
}  // namespace laminode::testing
