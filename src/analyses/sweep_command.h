// The command of a parameter sweep, as typed into the sweep window: its shell-like words, its
// flags and the list of values its range spells.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "common/value_map.h"

namespace laminode {

// Largest number of points a sweep range may ask for; a longer range is refused before any
// solve so that a mistyped count cannot start a job of days.
inline constexpr std::int64_t MAX_SWEEP_POINTS = 10000;

// Splits a command line into words by POSIX shell rules (quotes, backslash escapes, no
// comments). ValueError "No closing quotation" or "No escaped character" on a bad line.
std::vector<std::string> _shell_split(std::string_view text);

// The flag parser of the sweep command: every problem is a SweepError, nothing is printed.
class RaisingArgumentParser {
  public:
    static constexpr std::array<std::string_view, 6> VALUE_FLAGS{"--layer", "--param", "--start",
                                                                 "--stop",  "--num",   "--dx"};
    static constexpr std::array<std::string_view, 2> BOOL_FLAGS{"--log", "--decompose"};

    // The sweep settings map: "layer" (int), "param" (text), "start", "stop" (double),
    // "num" (int), "log", "decompose" (bool), "dx" (double, nm).
    ValueMap parse(const std::vector<std::string>& tokens) const;
};

// The sweep settings of a typed command, e.g. "--layer 0 --param temperature --start 77
// --stop 400 --num 12". SweepError with a message fit to show the user.
ValueMap parse_sweep_command(std::string_view text);

// `num` values from start to stop, evenly spaced, or evenly spaced in log10 when `logx`.
// SweepError for fewer than 2 or more than MAX_SWEEP_POINTS points, non-finite ends, and
// non-positive ends of a logarithmic range.
std::vector<double> make_values(double start, double stop, std::int64_t num, bool logx);

}  // namespace laminode
