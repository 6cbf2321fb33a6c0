/*
 * Checks the part of the crash handler that needs no Qt: formatting records and traces, writing
 * them to a size-limited log with numbered backups, and choosing where that log goes. A Logger
 * formats each record and hands it to its RotatingLogFile, which adds the line end and rotates
 * first when needed. The file tests work in temporary folders and compare the resulting contents,
 * often starting from a file that already exists.
 */
#include "app/crash_handler.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/errors.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// Builds the instant from local calendar fields, so the expected texts hold in any time zone. tm
// counts years from 1900 and months from 0, and an isdst of -1 lets mktime decide on daylight
// saving. Milliseconds are added afterwards because time_t is used here for whole seconds.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second, int millis) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) +
           std::chrono::milliseconds(millis);
}

// Milliseconds are padded to three digits, so 42 becomes "042". A trace follows on its own line,
// and the record carries no final line end, since write_record adds it.
TEST(FormatLogRecord, LocalTimeMillisecondsLevelAndName) {
    const auto t = local_time(2026, 3, 1, 14, 5, 9, 42);
    EXPECT_EQ(format_log_record(t, LogLevel::CRITICAL, "laminode", "Unhandled exception",
                                "Stack\nValueError: x"),
              "2026-03-01 14:05:09,042 [CRITICAL] laminode: Unhandled exception\nStack\n"
              "ValueError: x");
    EXPECT_EQ(format_log_record(t, LogLevel::INFO, "laminode", "hello"),
              "2026-03-01 14:05:09,042 [INFO] laminode: hello");
    EXPECT_EQ(level_name(LogLevel::ERROR), "ERROR");
    EXPECT_EQ(format_log_record(t, LogLevel::WARNING, "laminode", "half drawn"),
              "2026-03-01 14:05:09,042 [WARNING] laminode: half drawn");
}

// An empty message drops the colon, std::out_of_range is reported as IndexError, and a thrown int
// is named by its type alone.
TEST(FormatTrace, EndsWithTypeAndMessage) {
    const struct {
        const char* name;
        std::exception_ptr error;
        const char* last_line;
    } cases[] = {
        {"our kind", std::make_exception_ptr(ValueError("bad value")), "ValueError: bad value"},
        {"no message", std::make_exception_ptr(KeyError("")), "KeyError"},
        {"standard kind", std::make_exception_ptr(std::out_of_range("pos")), "IndexError: pos"},
        {"not an exception class", std::make_exception_ptr(42), "int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = format_trace(c.error, {"frame a", "frame b"});
        EXPECT_EQ(trace.rfind("Stack (most recent call first):\n  frame a\n  frame b\n", 0), 0u);
        // Taking the text after the last line break works because the trace does not end with one.
        EXPECT_EQ(trace.substr(trace.rfind('\n') + 1), c.last_line);
        EXPECT_EQ(format_trace(c.error, {}), c.last_line);
    }
    EXPECT_FALSE(capture_stack().empty());
}

std::string sized(std::size_t bytes, char fill) { return std::string(bytes, fill); }

// A file that is not empty rotates when its size plus the record plus one line end reaches the
// limit. LOG_MAX_BYTES - 10 with a 9-byte record gives 10 more and hits it exactly, while starting
// one byte lower stays just below. An empty file takes even an oversized record, as rotating it
// would gain nothing.
TEST(RotatingLogFile, RotatesBeforeARecordThatWouldReachTheLimit) {
    const struct {
        const char* name;
        std::size_t existing;  // bytes already in the file
        std::size_t record;    // record length without its line end
        bool rotates;
    } cases[] = {
        {"reaches the limit exactly", LOG_MAX_BYTES - 10, 9, true},
        {"one byte short of the limit", LOG_MAX_BYTES - 11, 9, false},
        {"empty file never rotates", 0, LOG_MAX_BYTES + 1000, false},
        {"full file, short record", LOG_MAX_BYTES, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path log = dir.path() / "laminode.log";
        const std::string before = sized(c.existing, 'a');
        write_file(log, before);
        // The file is filled before this opens it, so the existing size has to count towards the
        // limit.
        RotatingLogFile file(log);
        file.write_record(sized(c.record, 'b'));
        const std::string record = sized(c.record, 'b') + "\n";
        if (c.rotates) {
            EXPECT_EQ(read_file(dir.path() / "laminode.log.1"), before);
            EXPECT_EQ(read_file(log), record);
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "laminode.log.1"));
            EXPECT_EQ(read_file(log), before + record);
        }
    }
}

TEST(RotatingLogFile, KeepsThreeBackupsNewestFirst) {
    TempDir dir;
    const fs::path log = dir.path() / "laminode.log";
    write_file(log, "earlier run\n");
    // Each record takes 17 characters with its line end, so one fits below 20 but two do not. The
    // 12 characters of the earlier run force a rotation at the first record too. After five
    // rotations, the earlier run and record-1 have dropped off the end.
    RotatingLogFile file(log, 20, 3);
    for (const char* record : {"record-1", "record-2", "record-3", "record-4", "record-5"})
        file.write_record(std::string(record) + "-padding");  // each fills the file alone
    EXPECT_EQ(read_file(log), "record-5-padding\n");
    EXPECT_EQ(read_file(dir.path() / "laminode.log.1"), "record-4-padding\n");
    EXPECT_EQ(read_file(dir.path() / "laminode.log.2"), "record-3-padding\n");
    EXPECT_EQ(read_file(dir.path() / "laminode.log.3"), "record-2-padding\n");
    EXPECT_FALSE(fs::exists(dir.path() / "laminode.log.4"));
}

TEST(RotatingLogFile, LengthCountsCharactersNotBytes) {
    TempDir dir;
    const fs::path log = dir.path() / "laminode.log";
    write_file(log, "0123456789");
    RotatingLogFile file(log, 20, 3);
    // Eight two-byte characters: counted as bytes, 10 + 16 + 1 = 27 would rotate.
    file.write_record("\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5");
    EXPECT_FALSE(fs::exists(dir.path() / "laminode.log.1"));  // 10 + 9 characters < 20
}

TEST(RotatingLogFile, RecordsFromManyThreadsStayWhole) {
    TempDir dir;
    const fs::path log = dir.path() / "laminode.log";
    {
        // The inner scope closes the file before its contents are read back.
        RotatingLogFile file(log, 4000, 3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&file, t] {
                // 800 records of 31 characters against a limit of 4000 put 129 in a full file, so
                // the threads also meet during six rotations.
                for (int i = 0; i < 200; ++i) file.write_record(std::string(30, char('a' + t)));
            });
        for (auto& th : threads) th.join();
    }
    for (const char* name : {"laminode.log", "laminode.log.1", "laminode.log.2"}) {
        SCOPED_TRACE(name);
        const std::string text = read_file(dir.path() / name);
        // The back reference demands 30 equal letters per line, so a record torn or mixed with
        // another thread's fails.
        EXPECT_TRUE(std::regex_match(text, std::regex("(([a-d])\\2{29}\n)+")));
    }
}

TEST(RotatingLogFile, UnopenableFileIsAnError) {
    TempDir dir;
    // The constructor does not create missing parent folders; it reports the failure at once
    // instead of at the first write.
    EXPECT_THROW(RotatingLogFile(dir.path() / "missing" / "laminode.log"), OSError);
}

TEST(Logger, WritesOnlyWithAHandler) {
    TempDir dir;
    Logger logger("laminode");
    // Without a handler the record is discarded, not held back: the full match below finds only
    // the later one.
    logger.log(LogLevel::INFO, "dropped");
    EXPECT_FALSE(logger.has_handler());
    logger.set_handler(std::make_unique<RotatingLogFile>(dir.path() / "laminode.log"));
    logger.log(LogLevel::ERROR, "kept", "trace line");
    EXPECT_TRUE(std::regex_match(
        read_file(dir.path() / "laminode.log"),
        std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} \\[ERROR\\] "
                   "laminode: kept\ntrace line\n")));
}

TEST(ResolveLogFilePath, FirstWorkingCandidate) {
    TempDir dir;
    const fs::path plain_file = dir.path() / "plain";
    write_file(plain_file, "x");
    // Two ways to fail: a folder cannot be created below a plain file, and a log cannot be opened
    // where a folder has its name.
    const fs::path blocked = dir.path() / "blocked" / "logs";
    fs::create_directories(blocked / "laminode.log");  // a folder where the file should be
    const fs::path good = dir.path() / "good" / "logs";
    fs::create_directories(good);
    write_file(good / "laminode.log", "earlier");
    const fs::path temp = dir.path() / "tmp";

    EXPECT_EQ(resolve_log_file_path({plain_file / "logs", blocked, good}, temp),
              good / "laminode.log");
    // Trying a candidate must not truncate or add to a log that is already there.
    EXPECT_EQ(read_file(good / "laminode.log"), "earlier");

    const fs::path fresh = dir.path() / "fresh" / "a" / "logs";
    EXPECT_EQ(resolve_log_file_path({fresh}, temp), fresh / "laminode.log");
    EXPECT_TRUE(fs::exists(fresh / "laminode.log"));
    // The missing folders were created and the trial left an empty log behind.
    EXPECT_EQ(fs::file_size(fresh / "laminode.log"), 0u);

    EXPECT_EQ(resolve_log_file_path({plain_file / "logs", blocked}, temp), temp / "laminode.log");
    // The last resort is returned without being tried or created, so a caller cannot assume that
    // its folder exists.
    EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace laminode
