// The texts of the parameter-sweep window that need no widget: its example command and flag
// summary, the progress dialog's label of one point, the status line after a finished sweep
// and the file stem its saves propose.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/value_map.h"

namespace laminode {

// The command line's initial text.
inline constexpr std::string_view SWEEP_EXAMPLE_COMMAND =
    "--layer 0 --param temperature --start 77 --stop 400 --num 12";

// The flag summary shown under the window's top row; `photocathode` adds the switch that only
// the photoresponse extension reads.
std::string sweep_hint_text(bool photocathode);

// "Point 3 of 12:  temperature = 135.727": the 1-based number of the point at 0-based `i`,
// the knob as typed and the value as typed (a percentage for "x") with six significant digits.
std::string sweep_progress_label(std::size_t i, std::size_t total, std::string_view param,
                                 double value);

// "Done.", or "Done.  Note: " and the result's warning when it has one.
std::string sweep_done_status(const ValueMap& result);

// "qe_sweep" without a result (null or empty), else "qe_sweep_L", the layer index, "_" and
// the knob: "qe_sweep_L0_temperature".
std::string sweep_file_stem(const ValueMap* result);

}  // namespace laminode
