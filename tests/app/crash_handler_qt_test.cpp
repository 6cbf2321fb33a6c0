/*
 * Exercises the Qt side of the crash handler: errors are passed in directly or thrown from events,
 * slots and threads, then looked for in the log file and in the recorded message boxes. Tests on
 * the CrashHandlerQt fixture share one process and one log, so each looks at what was appended
 * after its own set-up. Behaviour that depends on a first install(), a missing application object
 * or the end of the process runs in child processes, whose logs are read afterwards.
 */
#include "app/crash_handler_qt.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <csignal>
#include <regex>
#include <thread>

#include "app/qt_test_support.h"
#include "common/errors.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

std::string log_text() { return read_file(log_file_path()); }

// The search moves on by one character after each hit, so overlapping matches count too.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

const char* kAdvice =
    "\n\nThe simulation may be in an inconsistent state; save your work to a new file rather "
    "than overwriting.\n\nDetails logged to:\n";

// Gives each test a view of its own log records. The log outlives a single test, so before_ marks
// its length once install() has run and new_log() returns what follows. This relies on the log not
// being rotated during a test, as the offset would then point into another file.
class CrashHandlerQt : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application object must come first: without one, install() sets the names itself and
        // the log folder changes with them.
        test_app();
        install();
        before_ = log_text().size();
    }
    // What this test appended to the log.
    std::string new_log() { return log_text().substr(before_); }

    RecordingProvider dialogs_;
    std::size_t before_ = 0;
};

TEST_F(CrashHandlerQt, InstallIsIdempotentAndKeepsTheApplicationName) {
    const auto handler = std::get_terminate();
    const fs::path path = install();
    EXPECT_EQ(path, log_file_path());
    EXPECT_EQ(std::get_terminate(), handler);
    EXPECT_EQ(new_log(), "");
    // Names already set by the application object stay; the folder follows them.
    EXPECT_EQ(QCoreApplication::applicationName(), "app_qt_tests");
    EXPECT_EQ(path,
              fs::path(std::getenv("XDG_DATA_HOME")) / "app_qt_tests" / "logs" / "laminode.log");
    const std::string text = log_text();
    // Searches the whole log, not new_log(), because the start record was written by the first
    // install() in this process, before before_ was taken. Later calls must not add another.
    EXPECT_EQ(count_of(text, "laminode: Laminode 1.0.0 | "), 1u);
    EXPECT_TRUE(std::regex_search(
        text, std::regex("^[0-9-]{10} [0-9:]{8},[0-9]{3} \\[INFO\\] laminode: Laminode 1\\.0\\.0 "
                         "\\| (standard|photocathode) build \\| materials revision [^ ]+ \\| "
                         "built with GCC [^\n]+, Qt 6[^\n]*\n")));
}

TEST_F(CrashHandlerQt, UnhandledErrorIsLoggedAndShownOnce) {
    handle_unhandled_exception(std::make_exception_ptr(ValueError("bad <b>thing</b>")),
                               {"frame one"});
    const std::string log = new_log();
    // A full match, so a second record or a stray line would fail. The angle brackets in the
    // message must arrive unchanged both here and in the box.
    EXPECT_TRUE(std::regex_match(
        log, std::regex("[0-9-]{10} [0-9:]{8},[0-9]{3} \\[CRITICAL\\] laminode: Unhandled "
                        "exception\nStack \\(most recent call first\\):\n  frame one\n"
                        "ValueError: bad <b>thing</b>\n")))
        << log;
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    const RecordedBox& box = dialogs_.boxes[0];
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, "Laminode");
    EXPECT_EQ(box.text, "An unexpected error occurred.");
    EXPECT_EQ(box.informative,
              QString("bad <b>thing</b>") + kAdvice +
                  QDir::toNativeSeparators(QString::fromStdString(log_file_path().string())));
    EXPECT_EQ(box.detailed,
              "Stack (most recent call first):\n  frame one\nValueError: bad <b>thing</b>\n");
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // With an empty message the box text starts directly with the advice, and the trace ends in
    // the bare type name without a colon. With no frames the stack heading is left out as well.
    handle_unhandled_exception(std::make_exception_ptr(KeyError("")), {});
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    EXPECT_TRUE(dialogs_.boxes[1].informative.startsWith(kAdvice));
    EXPECT_EQ(dialogs_.boxes[1].detailed, "KeyError\n");
}

TEST_F(CrashHandlerQt, ErrorsWhileTheBoxIsOpenAreLoggedWithoutASecondBox) {
    int nested = 0;
    // Runs while the box is open, standing in for an error raised from its nested event loop. The
    // counter limits it to one report, so the callback cannot feed itself.
    dialogs_.while_open = [&] {
        if (nested++ == 0)
            handle_unhandled_exception(std::make_exception_ptr(ValueError("second")), {});
    };
    handle_unhandled_exception(std::make_exception_ptr(ValueError("first")), {});
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
    // Both errors reach the log although only the first got a box.
    EXPECT_EQ(count_of(new_log(), "[CRITICAL] laminode: Unhandled exception"), 2u);

    // A box step that fails leaves the guard open for the next error.
    dialogs_.while_open = [] { throw RuntimeError("box failed"); };
    handle_unhandled_exception(std::make_exception_ptr(ValueError("third")), {});
    dialogs_.while_open = nullptr;
    handle_unhandled_exception(std::make_exception_ptr(ValueError("fourth")), {});
    // These are the boxes for "first", "third" and "fourth": the one whose step threw was already
    // recorded, and "second" never had one.
    EXPECT_EQ(dialogs_.boxes.size(), 3u);
}

// Throws on the first user event and accepts later ones, so handled tells whether delivery went on
// after the error. Other event types keep their normal handling.
class Throwing : public QObject {
  public:
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        if (++handled == 1) throw ValueError("action failed");
        return true;
    }
};

TEST_F(CrashHandlerQt, AnErrorEscapingAnEventEndsOnlyThatAction) {
    Throwing target;
    // postEvent takes ownership of the event, so it must be allocated with new and not deleted
    // here.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // Both events were queued before a single processEvents() call, so a count of 2 means the
    // first error did not stop the delivery of the second.
    EXPECT_EQ(target.handled, 2);
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
    const std::string log = new_log();
    EXPECT_EQ(count_of(log, "Unhandled exception"), 1u);
    EXPECT_NE(log.find("ValueError: action failed"), std::string::npos);
}

// A press and a release in the middle of the button, delivered as the event loop would.
void click_with_the_mouse(QPushButton& button) {
    const QPointF centre = QRectF(button.rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The fifth argument is the button state after the event: left is held after a press, and
        // nothing is held after a release.
        QMouseEvent event(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
        // here, unlike with postEvent.
        QCoreApplication::sendEvent(&button, &event);
    }
}

TEST_F(CrashHandlerQt, AnErrorEscapingAButtonsSlotEndsOnlyThatClick) {
    QPushButton button("Run");
    // The button is never shown, so no layout sizes it. At 80 by 30 the click lands at (40, 15).
    button.resize(80, 30);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] {
        if (++clicks == 1) throw ValueError("slot failed");
    });
    click_with_the_mouse(button);
    click_with_the_mouse(button);
    EXPECT_EQ(clicks, 2);
    // The slot throws in the middle of the release handling, so this checks that the button is not
    // left pressed.
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(count_of(new_log(), "ValueError: slot failed"), 1u);
}

TEST_F(CrashHandlerQt, ReportingSlotsReportTheirErrorsWhereTheyAreConnected) {
    QPushButton button("Run");
    int clicks = 0;
    // The wrapper catches inside the slot, so the error never travels back through the signal to
    // the caller of click().
    QObject::connect(&button, &QPushButton::clicked, reporting_errors([&clicks] {
        if (++clicks == 1) throw KeyError("'layer'");
    }));
    // Called directly by the signal: no event, so only the slot's own handler can catch.
    EXPECT_NO_THROW(button.click());
    EXPECT_NO_THROW(button.click());
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_NE(new_log().find("KeyError: 'layer'"), std::string::npos);

    // The signal's arguments reach a slot that takes them; one that takes none gets none.
    QComboBox box;
    box.addItems({"schottky", "ohmic"});
    QStringList texts;
    int changes = 0;
    // Connected after addItems, because filling an empty combo box selects its first entry and
    // would already emit the signal. Going from index 0 to 1 then gives exactly one change,
    // "ohmic".
    QObject::connect(&box, &QComboBox::currentTextChanged,
                     reporting_errors([&texts](const QString& text) { texts << text; }));
    QObject::connect(&box, &QComboBox::currentTextChanged,
                     reporting_errors([&changes] { ++changes; }));
    box.setCurrentIndex(1);
    EXPECT_EQ(texts, QStringList{"ohmic"});
    EXPECT_EQ(changes, 1);
}

// The log record is written on the worker, so it is there right after join(). The box is only
// queued for the GUI thread, which is why the list stays empty until processEvents() runs.
TEST_F(CrashHandlerQt, ThreadErrorIsLoggedThereAndShownOnTheGuiThread) {
    std::thread worker([] { run_thread_body([] { throw ValueError("in a thread"); }); });
    worker.join();
    EXPECT_NE(new_log().find("ValueError: in a thread"), std::string::npos);
    EXPECT_TRUE(dialogs_.boxes.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(dialogs_.boxes[0].on_gui_thread);
    EXPECT_TRUE(dialogs_.boxes[0].informative.startsWith("in a thread\n\n"));
}

// Logged at ERROR, not CRITICAL, with the given object text in the heading. No box is shown.
TEST_F(CrashHandlerQt, UnraisableErrorIsOnlyLogged) {
    handle_unraisable_exception(
        {"<ResultsDialog object at 0x1f>", std::make_exception_ptr(ValueError("cleanup")), {}});
    EXPECT_TRUE(std::regex_match(
        new_log(),
        std::regex("[0-9-]{10} [0-9:]{8},[0-9]{3} \\[ERROR\\] laminode: Unraisable "
                   "exception in <ResultsDialog object at 0x1f>\nValueError: cleanup\n")));
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST(CandidateLogDirs, FallBackFromThePerUserFolder) {
    test_app();
    const fs::path home = std::getenv("HOME");
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const std::vector<fs::path> expected = {
        data / "app_qt_tests" / "logs", home / ".laminode" / "logs",
        fs::path(QDir::tempPath().toStdString()) / "laminode-logs"};
    EXPECT_EQ(_candidate_log_dirs(), expected);

    // A per-user folder that cannot be created gives way to the home folder.
    TempDir scratch;
    // A plain file used as the data folder makes creating any folder below it fail, which forces
    // the next candidate.
    write_file(scratch.path() / "file", "x");
    const std::string saved = data.string();
    setenv("XDG_DATA_HOME", (scratch.path() / "file").c_str(), 1);
    EXPECT_EQ(_resolve_log_file_path(), home / ".laminode" / "logs" / "laminode.log");
    // The environment belongs to the whole process, so later tests would otherwise look for their
    // log under the scratch path.
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// The scenarios below need a process of their own: no application object, no set-up yet.
class CrashHandlerFreshProcess : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    Sandbox sandbox_;
};

TEST_F(CrashHandlerFreshProcess, WithoutAnApplicationNamesAreSetAndNoBoxShows) {
    // The child folds its checks into one exit code, and the parent then reads the log it left.
    // With both names set, the path holds "Laminode" twice, first as organization and then as
    // application. The error must be logged even though no box can be shown.
    EXPECT_EXIT(
        {
            RecordingProvider dialogs;
            const fs::path path = install();
            handle_unhandled_exception(std::make_exception_ptr(ValueError("early")), {});
            const bool ok = QCoreApplication::organizationName() == "Laminode" &&
                            QCoreApplication::applicationName() == "Laminode" &&
                            path == fs::path(std::getenv("XDG_DATA_HOME")) / "Laminode" /
                                        "Laminode" / "logs" / "laminode.log" &&
                            dialogs.boxes.empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string log =
        read_file(sandbox_.dir("data") / "Laminode" / "Laminode" / "logs" / "laminode.log");
    EXPECT_EQ(count_of(log, "[INFO] laminode: Laminode 1.0.0 | "), 1u);
    EXPECT_NE(log.find("[CRITICAL] laminode: Unhandled exception\nValueError: early"),
              std::string::npos);
}

TEST_F(CrashHandlerFreshProcess, ExistingLogKeepsItsRecords) {
    const fs::path dir = sandbox_.dir("data") / "Laminode" / "Laminode" / "logs";
    fs::create_directories(dir);
    write_file(dir / "laminode.log", "record of an earlier run\n");
    EXPECT_EXIT(
        {
            install();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string log = read_file(dir / "laminode.log");
    EXPECT_EQ(log.rfind("record of an earlier run\n", 0), 0u);
    // One line end belongs to the earlier record and one to the start record, so install() appends
    // a single line and does not truncate the file.
    EXPECT_EQ(count_of(log, "\n"), 2u);
}

TEST_F(CrashHandlerFreshProcess, TerminateIsLoggedBeforeTheProcessEnds) {
    EXPECT_EXIT(
        {
            install();
            try {
                throw ValueError("fatal in noexcept code");
            } catch (...) {
                // Called inside the catch block so that the exception is still the current one and
                // the terminate handler can name it in the log.
                std::terminate();
            }
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string log =
        read_file(sandbox_.dir("data") / "Laminode" / "Laminode" / "logs" / "laminode.log");
    // No frames are passed in on this path, so the heading shows that the handler captured a stack
    // by itself.
    EXPECT_NE(log.find("[CRITICAL] laminode: Unhandled exception\nStack"), std::string::npos);
    EXPECT_NE(log.find("ValueError: fatal in noexcept code"), std::string::npos);
}

}  // namespace
}  // namespace laminode
