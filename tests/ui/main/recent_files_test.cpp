// The "Open Recent" submenu and the folder the file dialogs start in, as the settings store
// keeps them across windows.
#include <QMenu>

#include "common/file_io.h"
#include "ui/main/document_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }
QString qt(const fs::path& path) { return QString::fromStdString(path.string()); }

class RecentFilesTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // The temporary folder can lie behind a symbolic link, as /tmp does on macOS. With the
        // link resolved here, expected paths match whether or not the window resolves it too.
        root = fs::canonical(dir.path());
    }
    // Writes the raw value past the window, so the tests call it before they build the window that
    // is to read it.
    static void store(const QVariant& value) {
        app_settings()->setValue(MainWindow::RECENT_FILES_SETTINGS_KEY, value);
    }
    static QString stored() {
        return app_settings()->value(MainWindow::RECENT_FILES_SETTINGS_KEY).toString();
    }
    // Reads the fixture's window, so a test has to call make_window() first.
    QStringList menu() const { return entry_texts(*window->_recent_menu); }

    TempDir dir;
    fs::path root;
};

TEST_F(RecentFilesTest, WithNothingListedTheMenuSaysSo) {
    // An invalid QVariant stands for a missing key, which is removed below. The last value is JSON
    // cut off in the middle.
    for (const QVariant& value :
         {QVariant(), QVariant(QString("[]")), QVariant(QString("[oops"))}) {
        SCOPED_TRACE(str(value.toString()));
        if (value.isValid())
            store(value);
        else
            app_settings()->remove(MainWindow::RECENT_FILES_SETTINGS_KEY);
        MainWindow& w = make_window();
        EXPECT_TRUE(w._recent_files.empty());
        EXPECT_EQ(menu(), QStringList{"(No recent files)"});
        // The placeholder is an ordinary action, so it has to be disabled or it could be clicked
        // like a file.
        EXPECT_FALSE(w._recent_menu->actions().front()->isEnabled());
    }
    // A damaged value stays in the store until a change rewrites it.
    EXPECT_EQ(stored(), "[oops");
}

TEST_F(RecentFilesTest, TheMenuSitsBeforeSaveAndNumbersTheStoredFiles) {
    fs::create_directories(root / "R&D");
    // Empty texts are skipped and repeats of one normal form count once.
    Json stored_texts = Json::array({"", (root / "R&D" / "a&b.pjson").string(),
                                     (root / "x" / ".." / "R&D" / "a&b.pjson").string()});
    // With these nine the store holds twelve texts: one empty, two for the same file and nine
    // more. That makes ten different files, of which the menu shows eight.
    for (int i = 0; i < 9; ++i)
        stored_texts.push_back((root / ("f" + std::to_string(i) + ".pjson")).string());
    store(QString::fromStdString(stored_texts.dump()));
    MainWindow& w = make_window();

    const QStringList file_menu = entry_texts(*w.ui.menuFile);
    const auto at = file_menu.indexOf("Open &Recent >");
    // indexOf gives -1 for a missing entry, and the next check reads the entry before this one.
    ASSERT_GE(at, 1);
    EXPECT_EQ(file_menu[at - 1], "Open &Example... >");
    EXPECT_EQ(file_menu[at + 1], "---");
    EXPECT_EQ(file_menu[at + 2], "&Save");

    const QString folder = qt(root.filename());
    // The single ampersand marks the digit as accelerator; those in the file and folder names are
    // doubled so that they show as themselves.
    QStringList want{"&1 a&&b.pjson (R&&D)"};
    // The files f0 to f6 take the numbers 2 to 8, so f7 and f8 find no place.
    for (int i = 0; i < 7; ++i)
        want << "&" + QString::number(i + 2) + " f" + QString::number(i) + ".pjson (" + folder +
                    ")";
    want << "---"
         << "Clear Recent Files";
    EXPECT_EQ(menu(), want);
    // The path is escaped as plain text, so its "&" is not read as markup, and it does not wrap.
    EXPECT_EQ(w._recent_menu->actions().front()->toolTip(),
              Qt::convertFromPlainText(qt(root / "R&D" / "a&b.pjson"), Qt::WhiteSpaceNoWrap));

    // Reading changed nothing in the store; the next change writes eight entries.
    EXPECT_EQ(stored().count(".pjson"), 11);
    w._remember_recent_file(root / "new.pjson");
    EXPECT_EQ(w._recent_files.size(), 8u);
    EXPECT_EQ(w._recent_files.front(), root / "new.pjson");
    // The new file pushes the others down by one: new, a&b, then f0 to f5. f6, until now the
    // eighth, drops out.
    EXPECT_EQ(w._recent_files.back(), root / "f5.pjson");
    EXPECT_EQ(stored().count(".pjson"), 8);
    EXPECT_EQ(menu().front(), "&1 new.pjson (" + folder + ")");
}

TEST_F(RecentFilesTest, ReadsAPlainPathAndAListOfTheStore) {
    // The value may be a bare path that is not JSON, which counts as a list of one.
    store(qt(root / "one.pjson"));
    EXPECT_EQ(make_window()._recent_files, std::vector<fs::path>{root / "one.pjson"});
    // A native string list is read as well, and its empty text is skipped.
    store(QStringList{qt(root / "a.pjson"), "", qt(root / "b.pjson")});
    EXPECT_EQ(make_window()._recent_files,
              (std::vector<fs::path>{root / "a.pjson", root / "b.pjson"}));
}

TEST_F(RecentFilesTest, ChangesAreStoredAndShownAtOnce) {
    MainWindow& w = make_window();
    w._remember_recent_file(root / "a.pjson");
    w._remember_recent_file(root / "caf\xc3\xa9.pjson");
    EXPECT_EQ(str(stored()), "[\"" + (root / "caf\\u00e9.pjson").string() + "\", \"" +
                                 (root / "a.pjson").string() + "\"]");
    // Remembering a listed file in another written form moves it to the front.
    w._remember_recent_file(root / "." / "a.pjson");
    EXPECT_EQ(w._recent_files.front(), root / "a.pjson");
    EXPECT_EQ(w._recent_files.size(), 2u);

    // Forgetting a file that is not listed writes nothing.
    app_settings()->setValue(MainWindow::RECENT_FILES_SETTINGS_KEY, "sentinel");
    w._forget_recent_file(root / "other.pjson");
    EXPECT_EQ(stored(), "sentinel");
    // This file is listed, so the store is rewritten from the window's own list, which replaces
    // the sentinel.
    w._forget_recent_file(root / "a.pjson");
    EXPECT_EQ(w._recent_files.size(), 1u);
    // One file, the separator and the clearing entry.
    EXPECT_EQ(menu().size(), 3);

    entry(*w._recent_menu, "Clear Recent Files")->trigger();
    // Clearing writes an empty list instead of removing the key.
    EXPECT_EQ(stored(), "[]");
    EXPECT_EQ(menu(), QStringList{"(No recent files)"});
}

TEST_F(RecentFilesTest, AnEntryOpensItsFile) {
    const fs::path file = root / "pn.pjson";
    // The entry is triggered for real below, so the file must exist and hold a readable structure.
    save_structure(file, UIStructureDoc({{"Si", "100"}}, Json::object()));
    MainWindow& w = make_window();
    w._remember_recent_file(file);
    w._recent_menu->actions().front()->trigger();
    EXPECT_EQ(str(shown_title(w)), "Laminode - pn.pjson");
    EXPECT_EQ(str(w.ui.tableWidget->item(0, 0)->text()), "Si");
}

TEST_F(RecentFilesTest, TheDialogsStartInTheStoredFolderElseBesideTheCurrentFileElseAtHome) {
    MainWindow& w = make_window();
    EXPECT_EQ(w._last_structure_dir(), home_folder());
    fs::create_directories(root / "work");
    w._remember_structure_dir(root / "work");
    EXPECT_EQ(w._last_structure_dir(), root / "work");
    // For a file its parent folder is stored, while the existing folder given above was stored as
    // it is.
    w._remember_structure_dir(root / "work" / "file.pjson");
    EXPECT_EQ(w._last_structure_dir(), root / "work");
    // A path that is no existing folder is taken for a file, so its parent is stored even though
    // that does not exist either.
    w._remember_structure_dir(root / "missing" / "file.pjson");
    EXPECT_EQ(app_settings()->value(MainWindow::STRUCTURE_DIR_SETTINGS_KEY).toString(),
              qt(root / "missing"));

    // A stored folder that is gone gives way to the current file's folder, tested or not.
    EXPECT_EQ(w._last_structure_dir(), home_folder());
    w._current_structure_path = root / "gone" / "too.pjson";
    EXPECT_EQ(w._last_structure_dir(), root / "gone");
    w._remember_structure_dir(root / "work" / "x.pjson");
    // A stored folder that exists wins over the folder of the current file, which is still set
    // here.
    EXPECT_EQ(w._last_structure_dir(), root / "work");
}

}  // namespace
}  // namespace laminode::testing
