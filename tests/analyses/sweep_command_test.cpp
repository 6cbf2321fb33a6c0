/*
 * Takes the text command of a parameter sweep from characters to numbers and checks three stages
 * apart: splitting into words, reading the words into a settings map, and expanding start, stop
 * and num into the swept values. The tables run in loops under SCOPED_TRACE, so a failure shows
 * which row broke. Errors are compared by their full text, so a reworded message has to be changed
 * here too. A splitter error comes back from the parser behind the prefix "could not parse
 * command: ".
 */
#include "analyses/sweep_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// Fixes the error type to SweepError for the tables below, whose rows then hold just the message.
std::string sweep_error_text(const std::function<void()>& call) {
    return testing::error_message<SweepError>(call);
}

// ---------------------------------------------------------------- tokenizer

struct SplitCase {
    const char* name;
    std::string text;
    // Expected words in order. An empty string here is a word of its own, which is not the same as
    // an empty list.
    std::vector<std::string> words;
};

// Quotes vanish but do not end a word: --x'1 2'"3" joins --x, 1 2 and 3 into the one word --x1 23,
// blank included. Inside double quotes \c keeps its backslash, while outside quotes the backslash
// is dropped. The vertical tab row rules out isspace as the separator test, since isspace counts
// it as a blank.
TEST(ShellSplit, FollowsPosixShellQuoting) {
    const SplitCase cases[] = {
        {"blanks tabs and line breaks separate", " a\tb\r\nc  ", {"a", "b", "c"}},
        {"single quotes are literal", R"('a "b" \c')", {R"(a "b" \c)"}},
        {"double quotes escape only quote and backslash", R"("a\"b\\c\d")", {R"(a"b\c\d)"}},
        {"backslash outside quotes escapes anything", R"(a\ b \'c)", {"a b", "'c"}},
        {"quoted parts join the word they touch", R"(--x'1 2'"3")", {"--x1 23"}},
        {"an empty pair of quotes is an empty word", R"(a '' "" b)", {"a", "", "", "b"}},
        {"no comment character", "a #b", {"a", "#b"}},
        {"other control characters stay in the word", "a\vb", {"a\vb"}},
        {"nothing gives no words", "", {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_shell_split(c.text), c.words);
    }
}

// Input can stop short inside a quote or right after a backslash. In the second row the last quote
// is escaped, so the quoted part is still open at the end. In the fourth row both faults are
// present and the dangling backslash is the one reported.
TEST(ShellSplit, RefusesUnterminatedInput) {
    const std::pair<std::string, std::string> cases[] = {
        {"'abc", "No closing quotation"},
        {"a \"b\\\"", "No closing quotation"},
        {"abc\\", "No escaped character"},
        {"\"abc\\", "No escaped character"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            _shell_split(text);
            // Without this, a call that returns normally would pass the row with nothing checked.
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// ---------------------------------------------------------------- command grammar

struct CommandCase {
    const char* command;
    // Either the error text, or the settings.
    const char* error = nullptr;
    std::int64_t layer = 0;
    const char* param = "";
    double start = 0.0, stop = 0.0;
    // From here down the defaults are also what the parser gives for flags left out: the second
    // row has no --num and expects 11 points, both switches off and dx 1.0. A changed parser
    // default has to be matched here.
    std::int64_t num = 11;
    bool log = false, decompose = false;
    double dx = 1.0;
};

// A flag that needs a value takes the next word whatever it looks like: in "--layer --num 5" the
// layer value is "--num", so 5 is left over as the unrecognised token. The same rule lets "--layer
// -1" through. When a flag is repeated the last value counts, so "--num 4 --num 6" gives 6. The
// count of 1000000 is accepted because the upper limit belongs to make_values, not to the parser.
TEST(ParseSweepCommand, ReadsSettingsOrReportsTheFirstProblem) {
    // Rows with two faults fix the order of the checks. A missing --param is reported before a
    // missing --layer, a bad layer before a bad start, and a bad start before a bad dx. The layer
    // may be left out for temperature, where it becomes 0, but doping without it is an error.
    // Number text that overflows, such as 1e999, is refused like text that is no number.
    const CommandCase cases[] = {
        {"--layer 0 --param temperature --start 77 --stop 400 --num 12", nullptr, 0, "temperature",
         77, 400, 12},
        {"--param temperature --start 77 --stop 400", nullptr, 0, "temperature", 77, 400},
        {"--layer 2 --param x --start 10 --stop 40 --num 7 --dx 0.5", nullptr, 2, "x", 10, 40, 7,
         false, false, 0.5},
        {"--param 'temperature' --start 77 --stop 400", nullptr, 0, "temperature", 77, 400},
        {"--layer -1 --param x --start 1 --stop 2", nullptr, -1, "x", 1, 2},
        {"--layer 0 --param thickness --start 10 --stop 50 --num 4 --num 6", nullptr, 0,
         "thickness", 10, 50, 6},
        {"--layer 0 --param thickness --start 10 --stop 50 --log --log --decompose", nullptr, 0,
         "thickness", 10, 50, 11, true, true},
        {"--layer ' 3 ' --param doping --start -1.5e3 --stop +2E2 --num ' 5'", nullptr, 3, "doping",
         -1500, 200, 5},
        {"--num 1000000 --param temperature --start 1 --stop 2", nullptr, 0, "temperature", 1, 2,
         1000000},

        {"", "empty command"},
        {"  \t ", "empty command"},
        {"''", "unrecognised token: "},
        {"--param 'x --start 1", "could not parse command: No closing quotation"},
        {"--param x --start 1 --stop 2 \\", "could not parse command: No escaped character"},
        {"--help", "unrecognised token: --help"},
        {"--layer=1 --param x --start 1 --stop 2", "unrecognised token: --layer=1"},
        {"--layer --num 5 --param x --start 1 --stop 2", "unrecognised token: 5"},
        {"--Param x --start 1 --stop 2", "unrecognised token: --Param"},
        {"--param x --start 1 --stop 2 --num", "--num needs a value"},
        {"--param x --start 1 --stop 2 --log --dx", "--dx needs a value"},
        {"--start 1 --stop 2", "--param is required"},
        {"--param x --layer 0", "--start is required"},
        {"--param x --layer 0 --start 1", "--stop is required"},
        {"--param Thickness --start 1 --stop 2 --layer 0",
         "--param must be one of thickness, doping, x, temperature"},
        {"--param doping --start 1e16 --stop 1e19 --log", "--layer is required"},
        {"--layer 1.5 --param x --start 1 --stop 2", "--layer must be an integer"},
        {"--layer one --param x --start abc --stop 2", "--layer must be an integer"},
        {"--layer 99999999999999999999 --param x --start 1 --stop 2", "--layer must be an integer"},
        {"--layer 0 --param thickness --start abc --stop 50", "--start must be a number"},
        {"--layer 0 --param thickness --start abc --stop 50 --dx zz", "--start must be a number"},
        {"--layer 0 --param thickness --start 1 --stop 0x10", "--stop must be a number"},
        {"--layer 0 --param thickness --start 1 --stop 2 --dx ''", "--dx must be a number"},
        {"--layer 0 --param thickness --start inf --stop 50", "--start must be a number"},
        {"--layer 0 --param thickness --start 1 --stop nan", "--stop must be a number"},
        {"--layer 0 --param thickness --start 1e999 --stop 50", "--start must be a number"},
        {"--layer 0 --param thickness --start 1 --stop 50 --dx -Infinity", "--dx must be a number"},
        {"--layer 0 --param thickness --start 1 --stop 50 --dx 0", "--dx must be > 0"},
        {"--layer 0 --param thickness --start 1 --stop 50 --dx -0.5", "--dx must be > 0"},
        {"--layer 0 --param thickness --start 1 --stop 50 --num 12.0", "--num must be an integer"},
        {"--layer 0 --param thickness --start 1 --stop 50 --num 1e2", "--num must be an integer"},
        {"--layer 0 --param thickness --start 1 --stop 50 --num 99999999999999999999999",
         "--num must be an integer"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        if (c.error) {
            EXPECT_EQ(sweep_error_text([&] { parse_sweep_command(c.command); }), c.error);
            // An error row leaves its settings at the defaults, which say nothing about the
            // command.
            continue;
        }
        const ValueMap settings = parse_sweep_command(c.command);
        // The full key list is compared, so a setting whose flag was left out must still be
        // present, and an extra key fails the row.
        EXPECT_EQ(settings.keys(),
                  (StringList{"layer", "param", "start", "stop", "num", "log", "decompose", "dx"}));
        EXPECT_EQ(settings.at("layer"), Value(c.layer));
        EXPECT_EQ(settings.at("param"), Value(c.param));
        EXPECT_EQ(settings.at("start"), Value(c.start));
        EXPECT_EQ(settings.at("stop"), Value(c.stop));
        EXPECT_EQ(settings.at("num"), Value(c.num));
        EXPECT_EQ(settings.at("log"), Value(c.log));
        EXPECT_EQ(settings.at("decompose"), Value(c.decompose));
        EXPECT_EQ(settings.at("dx"), Value(c.dx));
    }
}

// Code that catches ValueError for bad input also gets a bad command, but a cancelled sweep passes
// it by and is not mistaken for one.
TEST(ParseSweepCommand, SweepErrorIsAValueErrorAndCancelIsNot) {
    EXPECT_THROW(parse_sweep_command("--nope"), ValueError);
    // The const reference keeps the temporary alive to the end of the test, so the cast below
    // looks at a live object.
    const Error& cancelled = SweepCancelled("");
    EXPECT_EQ(dynamic_cast<const ValueError*>(&cancelled), nullptr);
}

// ---------------------------------------------------------------- value list

TEST(MakeValues, LinearAndLogarithmicRanges) {
    struct Case {
        const char* name;
        double start, stop;
        std::int64_t num;
        bool logx;
        std::vector<double> values;
    };
    // Linear rows move by (stop - start) / (num - 1): 10 to 0 in 3 points steps by -5. Log rows
    // move evenly in the exponent: 1e19 to 1e16 in 4 points drops one decade a step.
    const Case cases[] = {
        {"log decades", 1, 100, 3, true, {1, 10, 100}},
        {"equal ends", 5, 5, 3, false, {5, 5, 5}},
        {"falling", 10, 0, 3, false, {10, 5, 0}},
        {"last value is exactly stop", 0.1, 0.7, 7, false, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
        {"falling log", 1e19, 1e16, 4, true, {1e19, 1e18, 1e17, 1e16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> values = make_values(c.start, c.stop, c.num, c.logx);
        // Has to stop the test on a mismatch, because the loop below indexes c.values by the size
        // of values.
        ASSERT_EQ(values.size(), c.values.size());
        for (std::size_t k = 0; k < values.size(); ++k) EXPECT_CLOSE(values[k], c.values[k], 1e-12);
        // A linear range must end on stop bit for bit, even where adding up steps of 0.1 would
        // miss 0.7 by rounding. A log range is held to the tolerance alone.
        if (!c.logx) {
            EXPECT_EQ(values.back(), c.stop);
        }
    }
}

TEST(MakeValues, RefusesBadRanges) {
    struct Case {
        double start, stop;
        std::int64_t num;
        bool logx;
        const char* error;
    };
    // Rows with two faults show that the count is checked before the log rule: the first has one
    // point and a negative start, yet reports the count. In the last row both ends are finite, but
    // their distance of 3.4e308 is beyond the largest double, about 1.8e308.
    const Case cases[] = {
        {-1, 1, 1, true, "number of points must be >= 2"},
        {0, 1, -5, false, "number of points must be >= 2"},
        {0, 1, 5, true, "log spacing needs positive start and stop"},
        {1, -1, 5, true, "log spacing needs positive start and stop"},
        {0, 1, 10001, false, "number of points must be <= 10000"},
        {0, 1, std::numeric_limits<std::int64_t>::max(), true, "number of points must be <= 10000"},
        {0, kInf, 3, false, "start and stop must be finite numbers"},
        {kNaN, 1, 3, true, "start and stop must be finite numbers"},
        {-1.7e308, 1.7e308, 3, false, "the range is too wide: its values overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(sweep_error_text([&] { make_values(c.start, c.stop, c.num, c.logx); }), c.error);
    }
    // The limit itself is allowed: 10000 points pass where 10001 are refused above.
    EXPECT_EQ(make_values(0, 1, 10000, false).size(), 10000u);
}

}  // namespace
}  // namespace laminode
