// The two process-wide switches taken from the environment. Both are read together, once,
// at the first call of either function; later changes of the environment have no effect.
#pragma once

#include <string>

namespace laminode {

// The environment variable `name` as a switch: unset gives `default_value`; "0", "false",
// "off" and "no" (trimmed, any case) give false; every other value, the empty one
// included, gives true.
bool _env_bool(const std::string& name, bool default_value);

// LAMINODE_ENABLE_PHOTOCATHODE, on when unset. The entry sequence assigns "0" before the
// first read, so it is off in every run of the program.
bool ENABLE_PHOTOCATHODE();
// LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES, off when unset.
bool SHOW_DIAGNOSTIC_PLOT_LINES();

// The entry sequence's step before anything reads a flag: the extension off for the whole
// process and for the processes it starts, then the flags fixed.
void switch_extension_off();

}  // namespace laminode
