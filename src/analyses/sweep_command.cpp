/*
 * Turns a typed sweep command into checked settings, and sweep settings into the list of values to
 * run. parse_sweep_command splits the text into words and hands them to
 * RaisingArgumentParser::parse, which collects raw texts per flag, checks what is required and
 * only then converts to numbers. make_values is a separate step taking start, stop, point count
 * and spacing, and it enforces the limits on the count. Bad input ends in a SweepError; the
 * splitter itself throws ValueError, which parse_sweep_command rewords. No state is kept between
 * calls.
 */
#include "analyses/sweep_command.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

bool contains(std::span<const std::string_view> list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string join(std::span<const std::string_view> items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

bool is_shell_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The state machine of a POSIX-mode shell lexer that splits on white space only.
std::vector<std::string> _shell_split(std::string_view text) {
    // Escape is entered from plain text or from double quotes, and escaped_from remembers which to
    // go back to. Quotes do not end a word, so ab"c d"e comes out as the single word "abc de".
    enum class State { Space, Word, Single, Double, Escape };
    std::vector<std::string> words;
    std::string token;
    bool quoted = false;  // the current word had quotes, so an empty word still counts
    State state = State::Space;
    State escaped_from = State::Word;

    auto finish_word = [&] {
        // A run of blanks leaves the token empty and unquoted, so it adds nothing, while "" adds
        // an empty word.
        if (!token.empty() || quoted) words.push_back(token);
        token.clear();
        quoted = false;
    };

    for (char c : text) {
        switch (state) {
            case State::Space:
            case State::Word:
                if (is_shell_space(c)) {
                    finish_word();
                    state = State::Space;
                } else if (c == '\\') {
                    // Word is stored even when the backslash follows a blank, because the escaped
                    // character begins a word: a backslash and a space before "a" give " a".
                    escaped_from = State::Word;
                    state = State::Escape;
                } else if (c == '\'') {
                    quoted = true;
                    state = State::Single;
                } else if (c == '"') {
                    quoted = true;
                    state = State::Double;
                } else {
                    token += c;
                    state = State::Word;
                }
                break;
            // A backslash has no special meaning here; everything up to the next single quote is
            // taken as it stands.
            case State::Single:
                if (c == '\'') {
                    state = State::Word;
                } else {
                    token += c;
                }
                break;
            case State::Double:
                if (c == '"') {
                    state = State::Word;
                } else if (c == '\\') {
                    escaped_from = State::Double;
                    state = State::Escape;
                } else {
                    token += c;
                }
                break;
            case State::Escape:
                // Inside double quotes only a double quote or a backslash can be escaped; any
                // other character keeps its backslash.
                if (escaped_from == State::Double && c != '"' && c != '\\') token += '\\';
                token += c;
                state = escaped_from;
                break;
        }
    }
    // Text may end only between words or in an unquoted one. A backslash as the last character
    // inside double quotes leaves the state at Escape, so it is reported as a missing character
    // rather than a missing quotation mark.
    if (state == State::Single || state == State::Double) throw ValueError("No closing quotation");
    if (state == State::Escape) throw ValueError("No escaped character");
    // The last word has no blank after it to close it.
    finish_word();
    return words;
}

ValueMap RaisingArgumentParser::parse(const std::vector<std::string>& tokens) const {
    std::optional<std::string> layer, param, start, stop, num, dx;
    bool log = false, decompose = false;
    // Returns a reference to the variable a flag fills. Any name not listed falls through to dx,
    // so it must be called only after the VALUE_FLAGS check, and a new value flag needs its own
    // line here.
    auto slot = [&](std::string_view flag) -> std::optional<std::string>& {
        if (flag == "--layer") return layer;
        if (flag == "--param") return param;
        if (flag == "--start") return start;
        if (flag == "--stop") return stop;
        if (flag == "--num") return num;
        return dx;
    };

    // The loop header has no increment because a switch uses one token and a valued flag two.
    for (std::size_t i = 0; i < tokens.size();) {
        const std::string& word = tokens[i];
        if (contains(BOOL_FLAGS, word)) {
            (word == "--log" ? log : decompose) = true;
            i += 1;
        } else if (contains(VALUE_FLAGS, word)) {
            if (i + 1 == tokens.size()) throw SweepError(word + " needs a value");
            // The next token is taken whatever it looks like, so a negative number such as -5
            // works as a value. A repeated flag overwrites the earlier value.
            slot(word) = tokens[i + 1];
            i += 2;
        } else {
            throw SweepError("unrecognised token: " + word);
        }
    }

    if (!param) throw SweepError("--param is required");
    if (!start) throw SweepError("--start is required");
    if (!stop) throw SweepError("--stop is required");
    // The name is validated before the layer check, which asks whether this parameter is global.
    if (!contains(PARAM_CHOICES, *param))
        throw SweepError("--param must be one of " + join(PARAM_CHOICES, ", "));
    if (!layer) {
        if (!is_global_param(*param)) throw SweepError("--layer is required");
        // Stored as text so that the default passes through the same conversion as a typed layer.
        layer = "0";
    }

    // Conversion errors are reworded to name the flag, since the number parser knows only the
    // text.
    auto to_integer = [](const std::string& text, std::string_view flag) {
        try {
            return parse_int(text);
        } catch (const Error&) {
            throw SweepError(std::string(flag) + " must be an integer");
        }
    };
    // Infinity and NaN spell no usable range or mesh, so they count as no number.
    auto to_number = [](const std::string& text, std::string_view flag) {
        // Starting from NaN lets the one finiteness test below cover both a failed parse and a
        // parsed infinity or NaN.
        double value = kNaN;
        try {
            value = parse_float(text);
        } catch (const Error&) {
        }
        if (!std::isfinite(value)) throw SweepError(std::string(flag) + " must be a number");
        return value;
    };

    const std::int64_t layer_index = to_integer(*layer, "--layer");
    const double start_value = to_number(*start, "--start");
    const double stop_value = to_number(*stop, "--stop");
    const double dx_nm = dx ? to_number(*dx, "--dx") : 1.0;
    // Every solve of the sweep refuses a mesh spacing that is not positive; say so here.
    if (!(dx_nm > 0.0)) throw SweepError("--dx must be > 0");
    // Only the integer form is checked here; the permitted number of points is enforced in
    // make_values.
    const std::int64_t points = num ? to_integer(*num, "--num") : 11;

    // Numbers are stored converted, and optional flags appear with their defaults, so a reader of
    // the map finds all eight keys.
    return ValueMap{{"layer", layer_index},   {"param", *param}, {"start", start_value},
                    {"stop", stop_value},     {"num", points},   {"log", log},
                    {"decompose", decompose}, {"dx", dx_nm}};
}

ValueMap parse_sweep_command(std::string_view text) {
    std::vector<std::string> words;
    try {
        words = _shell_split(text);
    } catch (const ValueError& e) {
        // Gives callers one error type for bad commands, whether splitting or parsing failed.
        throw SweepError(std::string("could not parse command: ") + e.what());
    }
    if (words.empty()) throw SweepError("empty command");
    return RaisingArgumentParser().parse(words);
}

std::vector<double> make_values(double start, double stop, std::int64_t num, bool logx) {
    // The limits come before the casts to std::size_t below, where a negative count would become a
    // huge one. Start may exceed stop; no order is demanded.
    if (num < 2) throw SweepError("number of points must be >= 2");
    if (num > MAX_SWEEP_POINTS)
        throw SweepError("number of points must be <= " + std::to_string(MAX_SWEEP_POINTS));
    if (!std::isfinite(start) || !std::isfinite(stop))
        throw SweepError("start and stop must be finite numbers");
    std::vector<double> values;
    if (logx) {
        // Must precede std::log10, which gives minus infinity for zero and NaN for negative
        // numbers.
        if (start <= 0.0 || stop <= 0.0)
            throw SweepError("log spacing needs positive start and stop");
        // logspace takes exponents: 1 to 100 goes in as 0 to 2, and three points give 1, 10 and
        // 100.
        values = logspace(std::log10(start), std::log10(stop), static_cast<std::size_t>(num));
    } else {
        // Finite ends do not ensure a finite step: from -1.5e308 to 1.5e308 the difference is
        // 3e308, beyond the largest double of about 1.8e308.
        values = linspace(start, stop, static_cast<std::size_t>(num));
    }
    // Ends near the limits of a double can make the step overflow.
    if (!all_finite(values)) throw SweepError("the range is too wide: its values overflow");
    return values;
}

}  // namespace laminode
