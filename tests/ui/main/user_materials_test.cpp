// The per-user materials file of the installed application, in an installed layout of this
// test process's own: the factory copy beside a stand-in executable folder, the per-user
// folder inside the test's sandbox.
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include "common/json_read.h"
#include "model/materials_db.h"
#include "ui/main/document_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

std::string str(const QString& text) { return text.toStdString(); }

// Collects the locations that QDesktopServices::openUrl is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Every file URL the process asks to open now arrives at open() instead of the desktop. Qt
    // calls the handler by its name, so open() must stay a slot of a class with Q_OBJECT.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // The registration is process-wide, so it ends with the catcher; otherwise later file URLs
    // would still be routed to it.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

// Each make_window() stands for one start of the application. The per-user folder and the settings
// carry over from one start to the next within a test, which is how a test plays a first start, a
// change on disk and a later start.
class UserMaterialsTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // canonical() fails on a path that does not exist, so it resolves only the temporary
        // folder, and the two subfolders are appended before they are created.
        bin = fs::canonical(dir.path()) / "prefix" / "bin";
        fs::create_directories(bin);
        write_file(bin / "laminode.installed", "");
        // Needs `bin` set and its folder created, since factory() is built from it.
        set_factory_revision(1);
        _override_frozen(true);
        _override_bundled_folders(std::vector<fs::path>{bin});
        // Leaves no per-user copy behind, so the first make_window() of a test is a first start.
        fs::remove_all(user_materials_dir());
    }
    void TearDown() override {
        DocumentTest::TearDown();
        // An empty optional ends the override, whereas false would still force an answer. Both
        // overrides outlive the fixture object unless they are ended here.
        _override_frozen(std::nullopt);
        _override_bundled_folders(std::nullopt);
        fs::remove_all(user_materials_dir());
    }

    // The delivered factory file with another revision.
    void set_factory_revision(int revision) {
        // Reads the source tree's file and not the one in `bin`, so it works again after a test
        // has changed or spoilt the factory copy. The data is written out anew, so its layout may
        // differ from the source file; tests therefore compare with factory().
        Json data =
            parse_json(read_file(fs::path(LAMINODE_SOURCE_DIR) / "data" / "materials.json"));
        data["revision"] = revision;
        write_file(factory(), data.dump(2));
    }
    fs::path factory() const { return bin / "materials.json"; }
    static fs::path user_copy() { return user_materials_path(); }
    static fs::path backup() { return user_materials_dir() / "materials.json.bak"; }
    // The variant is invalid when nothing was ever stored. Check isValid() for that case, because
    // toInt() gives 0 both for a missing value and for a stored 0.
    static QVariant stored_revision() {
        return app_settings()->value(MainWindow::MATERIALS_REVISION_SETTINGS_KEY);
    }
    // A per-user copy that loads but is not the factory's.
    static std::string edited_copy() {
        // Needs a copy that parses, so a start must have created one. It only returns the edited
        // text; the caller writes it. The revision and the materials stay as they were, so the
        // copy differs in content but not in age.
        Json data = parse_json(read_file(user_copy()));
        data["comment"] = "edited by the user";
        return data.dump(2);
    }
    // Answers are matched by exact window title, and a box without an entry gets Ok. Each call
    // replaces the whole earlier set; the lambda holds its own copy of the map, so it stays valid
    // after this returns.
    void answer(std::map<QString, QMessageBox::StandardButton> answers) {
        dialogs.answer_box = [answers](QMessageBox& box) {
            const auto it = answers.find(box.windowTitle());
            return int(it == answers.end() ? QMessageBox::Ok : it->second);
        };
    }
    // The texts still contain their ampersands, so an entry with the shortcut mark inside the word
    // "Materials" would be missed.
    QStringList materials_entries() const {
        QStringList out;
        for (const QString& text : entry_texts(*window->ui.menuFile))
            if (text.contains("Materials")) out << text;
        return out;
    }

    TempDir dir;
    fs::path bin;
};

// These titles serve both as keys for answer() and as expected values. If one no longer matched
// the program's text, its box would be answered with Ok instead of the chosen button.
const char* const kUpdateTitle = "Materials database updated";
const char* const kBrokenTitle = "Materials database could not be read";

TEST_F(UserMaterialsTest, OutsideTheInstalledApplicationNothingHappens) {
    // Replaces the value from SetUp() and must come before the window is made, as the start is
    // what is being tested.
    _override_frozen(false);
    make_window();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(fs::exists(user_copy()));
    EXPECT_FALSE(stored_revision().isValid());
    EXPECT_TRUE(materials_entries().isEmpty());
}

TEST_F(UserMaterialsTest, TheFirstStartCreatesTheCopyQuietlyAndLaterStartsKeepIt) {
    make_window();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(read_file(user_copy()), read_file(factory()));
    EXPECT_EQ(stored_revision().toInt(), 1);
    EXPECT_EQ(materials_entries(),
              (QStringList{"Reveal &Materials File", "Reset Materials to &Defaults..."}));

    // The edited copy still has revision 1, equal to the stored one, so this start has no reason
    // to ask or to overwrite it.
    write_file(user_copy(), edited_copy());
    const std::string edited = read_file(user_copy());
    make_window();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(read_file(user_copy()), edited);
}

TEST_F(UserMaterialsTest, ANewerFactoryRevisionIsOfferedOnceWhateverTheAnswer) {
    for (const QMessageBox::StandardButton choice : {QMessageBox::Yes, QMessageBox::No}) {
        SCOPED_TRACE(choice == QMessageBox::Yes ? "accepted" : "declined");
        // The second pass begins with 2 stored by the first. Creating a fresh copy from factory
        // revision 1 has to store 1 again, or revision 2 would not count as newer below and no
        // question would come.
        fs::remove_all(user_materials_dir());
        set_factory_revision(1);
        make_window();
        write_file(user_copy(), edited_copy());
        const std::string edited = read_file(user_copy());
        set_factory_revision(2);
        // Drops what earlier starts recorded, so the titles checked next belong to the following
        // start alone.
        dialogs.boxes.clear();
        answer({{kUpdateTitle, choice}});
        make_window();

        ASSERT_EQ(dialogs.titles(), QStringList{kUpdateTitle});
        const RecordedBox& box = dialogs.boxes.front();
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.default_button, QMessageBox::No);
        EXPECT_EQ(str(box.text),
                  "This version of Laminode ships an updated materials database.\n\n"
                  "Replace your copy with the new one? Your current file will be kept alongside "
                  "it as materials.json.bak.\n\n"
                  "Keep yours if you have edited it; you can update later with File > Reset "
                  "Materials to Defaults.");
        if (choice == QMessageBox::Yes) {
            EXPECT_EQ(read_file(user_copy()), read_file(factory()));
            EXPECT_EQ(read_file(backup()), edited);
        } else {
            EXPECT_EQ(read_file(user_copy()), edited);
        }
        // Declining stores the new revision too. The start below then compares 2 with 2 and stays
        // quiet, even though the declined copy is still the old one.
        EXPECT_EQ(stored_revision().toInt(), 2);

        dialogs.boxes.clear();
        make_window();
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

TEST_F(UserMaterialsTest, TheStoredRevisionDecidesWhetherToAsk) {
    make_window();
    struct Case {
        QVariant stored;
        bool asks;
    };
    // The factory revision is 1 here. "abc" does not convert and counts as 0, so 1 is newer and
    // the question comes; the text "1" counts as the number 1, and 5 is already ahead, so neither
    // asks.
    const Case cases[] = {
        {QString("abc"), true}, {0, true}, {1, false}, {5, false}, {QString("1"), false}};
    // Declining stores revision 1, but every case sets its own value first, so no case depends on
    // the one before.
    answer({{kUpdateTitle, QMessageBox::No}});
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.stored.toString()));
        app_settings()->setValue(MainWindow::MATERIALS_REVISION_SETTINGS_KEY, c.stored);
        dialogs.boxes.clear();
        make_window();
        EXPECT_EQ(dialogs.titles(), c.asks ? QStringList{kUpdateTitle} : QStringList{});
    }
    // An unreadable factory file has revision 0: nothing newer.
    app_settings()->setValue(MainWindow::MATERIALS_REVISION_SETTINGS_KEY, 0);
    // The per-user copy from the first start is untouched and still loads, so the box for a broken
    // copy does not appear either.
    write_file(factory(), "{ not json");
    dialogs.boxes.clear();
    make_window();
    EXPECT_EQ(dialogs.titles(), QStringList{});
}

TEST_F(UserMaterialsTest, AFailedUpdateIsReportedAndAskedAgainAtTheNextStart) {
    make_window();
    set_factory_revision(2);
    fs::create_directories(backup());  // no copy can be written over a folder
    answer({{kUpdateTitle, QMessageBox::Yes}});
    dialogs.boxes.clear();
    make_window();
    ASSERT_EQ(dialogs.titles(), (QStringList{kUpdateTitle, "Materials database"}));
    const RecordedBox& warning = dialogs.boxes[1];
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.text_format, Qt::PlainText);
    // rfind() with position 0 matches only at the very start, so this is a prefix test. What
    // follows is the reason for the failure, of which the next check requires only that it is not
    // empty.
    EXPECT_EQ(str(warning.text).rfind("Could not update:\n", 0), 0u) << str(warning.text);
    EXPECT_GT(warning.text.size(), QString("Could not update:\n").size());
    // The revision is stored only once the update has worked. It stays 1 against the factory's 2,
    // which brings the question back at the next start.
    EXPECT_EQ(stored_revision().toInt(), 1);

    // remove() deletes a folder only when it is empty, so this also relies on the failed update
    // having left nothing inside.
    fs::remove(backup());
    dialogs.boxes.clear();
    make_window();
    EXPECT_EQ(dialogs.titles(), QStringList{kUpdateTitle});
}

TEST_F(UserMaterialsTest, ACopyThatDoesNotLoadIsRestoredOnRequestWithTheEditsKept) {
    struct Case {
        const char* name;
        std::string content;
        std::string problem;  // the start of the problem line
    };
    // The three ways to fail differ: text that ends too early, a proper file with an empty list,
    // and valid JSON of another format. Only the empty list has a fixed message; the others are
    // checked up to their prefix.
    const Case cases[] = {
        {"syntax error", "{ \"format\": \"laminode-materials\", ", "ValueError: "},
        {"no materials", R"({"format": "laminode-materials", "revision": 1, "materials": []})",
         "The file contains no materials."},
        {"another file", R"({"format": "laminode-ui-structure"})", "ValueError: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(user_materials_dir());
        make_window();
        // 7 is above the factory's 1, so no update question can mix in, and the 1 expected at the
        // end can only have been written by the restore.
        app_settings()->setValue(MainWindow::MATERIALS_REVISION_SETTINGS_KEY, 7);
        write_file(user_copy(), c.content);
        dialogs.boxes.clear();
        answer({{kBrokenTitle, QMessageBox::Yes}});
        make_window();

        ASSERT_EQ(dialogs.titles(), QStringList{kBrokenTitle});
        const RecordedBox& box = dialogs.boxes.front();
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        // Here Return restores the file, while the update question defaults to No and keeps the
        // user's copy.
        EXPECT_EQ(box.default_button, QMessageBox::Yes);
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.text_format, Qt::PlainText);
        // Only the beginning and the end of the message are compared, because the detail after the
        // problem's prefix is left open.
        const std::string lead = "Your materials database could not be loaded:\n\n" +
                                 user_copy().string() + "\n\n" + c.problem;
        EXPECT_EQ(str(box.text).rfind(lead, 0), 0u) << str(box.text);
        EXPECT_TRUE(str(box.text).ends_with(
            "\n\nRestore the version shipped with Laminode? Your current file will be kept "
            "alongside it as materials.json.bak, so your edits are not lost."));
        EXPECT_EQ(read_file(user_copy()), read_file(factory()));
        EXPECT_EQ(read_file(backup()), c.content);
        EXPECT_EQ(stored_revision().toInt(), 1);
    }
}

TEST_F(UserMaterialsTest, DecliningTheRestoreSaysWhatFollowsAndChangesNothing) {
    make_window();
    write_file(user_copy(), "{ broken");
    answer({{kBrokenTitle, QMessageBox::No}});
    dialogs.boxes.clear();
    make_window();
    ASSERT_EQ(dialogs.titles(), (QStringList{kBrokenTitle, "Materials database"}));
    EXPECT_EQ(str(dialogs.boxes[1].text),
              "Laminode will not be able to run until the materials database loads. Fix the "
              "file, or use File > Reset Materials to Defaults.");
    EXPECT_EQ(read_file(user_copy()), "{ broken");
    // A backup is made only when the copy is really replaced, so declining leaves none.
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(UserMaterialsTest, ResetAsksReplacesAndKeepsEveryEarlierEdit) {
    MainWindow& w = make_window();
    QAction* reset = entry(*w.ui.menuFile, "Reset Materials to &Defaults...");
    ASSERT_NE(reset, nullptr);
    // This is not even JSON: a reset must replace and back up the file without having to load it.
    write_file(user_copy(), "my edits");
    // 0 differs from the factory's 1, so the checks can tell a declined reset, which leaves it,
    // from an accepted one, which writes 1.
    app_settings()->setValue(MainWindow::MATERIALS_REVISION_SETTINGS_KEY, 0);

    answer({{"Reset materials to defaults", QMessageBox::No}});
    reset->trigger();
    ASSERT_EQ(dialogs.titles(), QStringList{"Reset materials to defaults"});
    EXPECT_EQ(str(dialogs.boxes.front().text),
              "Replace your materials database with the version shipped with Laminode?\n\n"
              "Your current file will be kept alongside it as materials.json.bak.");
    EXPECT_EQ(read_file(user_copy()), "my edits");
    EXPECT_EQ(stored_revision().toInt(), 0);

    answer({{"Reset materials to defaults", QMessageBox::Yes}});
    dialogs.boxes.clear();
    reset->trigger();
    ASSERT_EQ(dialogs.titles(), (QStringList{"Reset materials to defaults", "Materials reset"}));
    const RecordedBox& done = dialogs.boxes[1];
    EXPECT_EQ(done.icon, QMessageBox::Information);
    EXPECT_EQ(done.text_format, Qt::PlainText);
    EXPECT_EQ(str(done.text), "Restored the shipped materials database.\n\n" +
                                  user_copy().string() +
                                  "\n\nRestart Laminode for the change to take effect.");
    EXPECT_EQ(read_file(user_copy()), read_file(factory()));
    EXPECT_EQ(read_file(backup()), "my edits");
    EXPECT_EQ(stored_revision().toInt(), 1);

    // A second reset backs up the factory copy and keeps the edits under a numbered name.
    reset->trigger();
    EXPECT_EQ(read_file(backup()), read_file(factory()));
    EXPECT_EQ(read_file(fs::path(backup().string() + ".1")), "my edits");
}

TEST_F(UserMaterialsTest, AFailedResetSaysSoAndStoresNothing) {
    MainWindow& w = make_window();
    app_settings()->setValue(MainWindow::MATERIALS_REVISION_SETTINGS_KEY, 0);
    // The folder is taken away only after the start has made its copy, so the reset is the one
    // step that fails.
    _override_bundled_folders(std::vector<fs::path>{bin / "nowhere"});
    answer({{"Reset materials to defaults", QMessageBox::Yes}});
    w.reset_materials_file();
    ASSERT_EQ(dialogs.titles(), (QStringList{"Reset materials to defaults", "Materials database"}));
    EXPECT_EQ(str(dialogs.boxes[1].text),
              "Could not reset:\nbundled materials database not found: materials.json");
    EXPECT_EQ(stored_revision().toInt(), 0);
}

TEST_F(UserMaterialsTest, RevealOpensTheFolderAndCreatesTheCopyFirst) {
    MainWindow& w = make_window();
    UrlCatcher catcher;
    // The start has already created the copy; removing it makes the menu entry create it again.
    fs::remove(user_copy());
    entry(*w.ui.menuFile, "Reveal &Materials File")->trigger();
    EXPECT_TRUE(fs::exists(user_copy()));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(),
              QUrl::fromLocalFile(QString::fromStdString(user_materials_dir().string())));
    EXPECT_TRUE(dialogs.boxes.empty());

    // When the copy cannot be made, only the warning shows.
    fs::remove(user_copy());
    _override_bundled_folders(std::vector<fs::path>{bin / "nowhere"});
    w.reveal_materials_file();
    // Still the one location from before: the failed attempt opened nothing.
    EXPECT_EQ(catcher.urls.size(), 1);
    ASSERT_EQ(dialogs.titles(), QStringList{"Materials database"});
    EXPECT_EQ(str(dialogs.boxes.front().text),
              "Could not create it:\nbundled materials database not found: materials.json");
}

TEST_F(UserMaterialsTest, AStartWithoutAFactoryCopyWarnsAndStillOpens) {
    _override_bundled_folders(std::vector<fs::path>{bin / "nowhere"});
    // Without this entry the box would get Ok, which is neither of its two buttons.
    answer({{kBrokenTitle, QMessageBox::No}});
    MainWindow& w = make_window();
    // The copy cannot be made, so it cannot be read either; declining the restore says what
    // that means.
    const struct {
        const char* title;
        std::string text_start;
    } expected[] = {
        {"Materials database",
         "Could not create a writable materials database:\nbundled materials database not "
         "found: materials.json"},
        {kBrokenTitle,
         "Your materials database could not be loaded:\n\n" + user_copy().string() + "\n\n"},
        {"Materials database",
         "Laminode will not be able to run until the materials database loads."},
    };
    // Must stop the test on a mismatch, since the loop below indexes the boxes by position. The
    // order counts as well: the failed creation, the failed load, then the result of declining.
    ASSERT_EQ(dialogs.boxes.size(), std::size(expected)) << str(dialogs.titles().join(", "));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(str(dialogs.boxes[i].title), expected[i].title);
        EXPECT_EQ(str(dialogs.boxes[i].text).substr(0, expected[i].text_start.size()),
                  expected[i].text_start);
    }
    // No copy was made, so no revision is recorded, and a later start with a factory file is not
    // taken for an up-to-date one.
    EXPECT_FALSE(stored_revision().isValid());
    EXPECT_EQ(str(shown_title(w)), "Laminode - Untitled");
}

}  // namespace
}  // namespace laminode::testing

#include "user_materials_test.moc"
