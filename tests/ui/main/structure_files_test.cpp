// Open, Save and Save As: the dialogs they show, what they write and read, the window title,
// the template rule for the delivered examples, and every way a file can fail to open.
#include <QMenu>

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

const char* const kSaveFilter = "Laminode structure (*.pjson);;JSON (*.json);;All files (*)";
const char* const kOpenFilter = "Laminode structure (*.pjson *.json);;All files (*)";

const fs::path kExample = fs::path("quantum_devices") / "gaas_quantum_well.pjson";

// A structure file of one GaAs row, written the way the program writes it.
void write_structure(const fs::path& path, const std::string& material = "GaAs") {
    save_structure(path, UIStructureDoc({{material, "100"}}, Json::object()));
}

class StructureFilesTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        root = fs::canonical(dir.path());
    }
    std::string title() const { return str(window->windowTitle()); }

    TempDir dir;
    fs::path root;
};

TEST_F(StructureFilesTest, TitleNamesTheFileTheTemplateOrAnUntitledStructure) {
    MainWindow& w = make_window();
    EXPECT_EQ(title(), "Laminode - Untitled");
    write_structure(root / "pn.pjson");
    w.load_structure_from_path(root / "pn.pjson");
    EXPECT_EQ(title(), "Laminode - pn.pjson");
    w.load_structure_from_path(bundled_structures_dir() / kExample);
    EXPECT_EQ(title(), "Laminode - Untitled (from gaas_quantum_well.pjson)");
    EXPECT_FALSE(w._current_structure_path);
    dialogs.save_names = {qt(root / "mine.pjson")};
    w.save_structure_current();
    EXPECT_EQ(title(), "Laminode - mine.pjson");
    w.clear_all();
    EXPECT_EQ(title(), "Laminode - Untitled");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(StructureFilesTest, SaveWithoutAFileAsksWhereThenWritesWithoutAsking) {
    MainWindow& w = make_window();
    // Cancelled: nothing changes.
    w.save_structure_current();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    const RecordedFileDialog& asked = dialogs.file_dialogs[0];
    EXPECT_EQ(asked.parent, &w);
    EXPECT_EQ(str(asked.caption), "Save structure as");
    EXPECT_EQ(fs::path(str(asked.dir)), home_folder() / "untitled.pjson");
    EXPECT_EQ(str(asked.filter), kSaveFilter);
    EXPECT_EQ(title(), "Laminode - Untitled");

    const fs::path file = root / "two words.pjson";
    dialogs.save_names = {qt(file)};
    w.save_structure_current();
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
    const std::string bytes = read_file(example);
    write_structure(root / "elsewhere.pjson");
    w.load_structure_from_path(root / "elsewhere.pjson");
    const auto recent = w._recent_files;

    // From the Open dialog as from the menu: location decides.
    dialogs.open_names = {qt(example)};
    w.load_structure_dialog();
    EXPECT_EQ(title(), "Laminode - Untitled (from gaas_quantum_well.pjson)");
    EXPECT_EQ(w._recent_files, recent);
    EXPECT_EQ(w._last_structure_dir(), root);

    type_rows(table(), {{"GaAs", "1"}});
    w.save_structure_current();
    ASSERT_EQ(dialogs.file_dialogs.size(), 2u);
    EXPECT_EQ(fs::path(str(dialogs.file_dialogs[1].dir)), root / "untitled.pjson");
    EXPECT_EQ(read_file(example), bytes);
    EXPECT_EQ(title(), "Laminode - Untitled (from gaas_quantum_well.pjson)");
}

TEST_F(StructureFilesTest, OpenStartsInTheLastFolderAndCancelChangesNothing) {
    MainWindow& w = make_window();
    w._remember_structure_dir(root / "any.pjson");
    w.load_structure_dialog();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(str(dialogs.file_dialogs[0].caption), "Load structure");
    EXPECT_EQ(fs::path(str(dialogs.file_dialogs[0].dir)), root);
    EXPECT_EQ(str(dialogs.file_dialogs[0].filter), kOpenFilter);
    EXPECT_EQ(title(), "Laminode - Untitled");
    EXPECT_EQ(table().rowCount(), 2);
}

TEST_F(StructureFilesTest, AFailedSaveShowsTheErrorAndKeepsTheCurrentFile) {
    MainWindow& w = make_window();
    const fs::path good = root / "good.pjson";
    dialogs.save_names = {qt(good), qt(root / "no <such> folder" / "x.pjson")};
    w.save_structure_current();
    w.save_structure_dialog();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(str(box.title), "Save failed");
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_NE(str(box.text).find("No such file or directory"), std::string::npos) << str(box.text);
    EXPECT_EQ(w._current_structure_path, good);
    EXPECT_EQ(title(), "Laminode - good.pjson");
    EXPECT_EQ(w._recent_files, std::vector<fs::path>{good});
}

TEST_F(StructureFilesTest, AnyBadFileGivesLoadFailedAndLeavesTheWindowAsItWas) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // the start of the box's text
    };
    const std::string rows_of = R"({"format": "laminode-ui-structure", "version": 1, "ui": )";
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
        dialogs.boxes.clear();
        write_file(bad, c.bytes);
        w.load_structure_from_path(bad);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const RecordedBox& box = dialogs.boxes.front();
        EXPECT_EQ(str(box.title), "Load failed");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text_format, Qt::PlainText);
        EXPECT_FALSE(box.text.isEmpty());
        EXPECT_EQ(str(box.text).rfind(c.message, 0), 0u) << str(box.text);
        EXPECT_EQ(w.build_ui_structure_doc(), before);
        EXPECT_EQ(title(), "Laminode - good.pjson");
        EXPECT_EQ(w._recent_files, recent);
    }
    // A folder cannot be read either.
    dialogs.boxes.clear();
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
    void _set_table_text(int row, int col, const QString& text) override {
        if (text == "refused") throw ValueError("cell refused");
        MainWindow::_set_table_text(row, col, text);
    }
};

TEST_F(StructureFilesTest, AnErrorWhileApplyingIsAFailedLoad) {
    RefusingWindow w;
    type_rows(*w.ui.tableWidget, {{"InP", "20"}, {"substrate: InP"}});
    w.ui.barrierBox->setCurrentText("ohmic");
    w.ui.temperatureEdit->setPlainText("77");
    const UIStructureDoc before = w.build_ui_structure_doc();
    save_structure(root / "refused.pjson", UIStructureDoc({{"GaAs", "5"}, {"refused"}},
                                                          parse_json(R"({"cvButton": true})")));
    w.load_structure_from_path(root / "refused.pjson");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(str(dialogs.boxes.front().title), "Load failed");
    EXPECT_EQ(str(dialogs.boxes.front().text), "cell refused");
    EXPECT_EQ(str(w.windowTitle()), "Laminode - Untitled");
    EXPECT_TRUE(w._recent_files.empty());
    EXPECT_FALSE(w._loading_structure);
    EXPECT_FALSE(w.ui.tableWidget->signalsBlocked());
    EXPECT_EQ(w.build_ui_structure_doc(), before);
}

TEST_F(StructureFilesTest, AFileGoneSinceItWasListedIsForgotten) {
    MainWindow& w = make_window();
    const fs::path kept = root / "kept.pjson";
    const fs::path gone = root / "a<b>" / "gone.pjson";
    fs::create_directories(gone.parent_path());
    write_structure(kept);
    write_structure(gone);
    w.load_structure_from_path(kept);
    w.load_structure_from_path(gone);
    const UIStructureDoc before = w.build_ui_structure_doc();
    fs::remove(gone);

    // Chosen from the recent files: the newest entry is the file that is gone.
    w._recent_menu->actions().front()->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(str(box.title), "Recent file missing");
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_EQ(str(box.text), "The recent structure file could not be found:\n" + gone.string());
    EXPECT_EQ(w._recent_files, std::vector<fs::path>{kept});
    EXPECT_EQ(w.build_ui_structure_doc(), before);
    EXPECT_EQ(title(), "Laminode - gone.pjson");
    EXPECT_EQ(
        entry_texts(*w._recent_menu),
        (QStringList{"&1 kept.pjson (" + qt(root.filename()) + ")", "---", "Clear Recent Files"}));
}

}  // namespace
}  // namespace laminode::testing
