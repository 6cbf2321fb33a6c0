/*
 * Reads two environment switches into one static struct that stays fixed for the life of the
 * process. Because the first accessor call fixes both, switch_extension_off has to run before any
 * other reader.
 */
#include "app/feature_flags.h"

#include <cstdlib>

#include "common/pyformat.h"

namespace laminode {
namespace {

struct Flags {
    bool enable_photocathode;
    bool show_diagnostic_plot_lines;
};

// Initialised on first use, the photoresponse switch first; thread-safe by the rules of
// function-local statics.
const Flags& flags() {
    static const Flags instance{
        .enable_photocathode = _env_bool("LAMINODE_ENABLE_PHOTOCATHODE", true),
        .show_diagnostic_plot_lines = _env_bool("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", false),
    };
    return instance;
}

}  // namespace

bool _env_bool(const std::string& name, bool default_value) {
    const char* raw = std::getenv(name.c_str());
    if (raw == nullptr) return default_value;
    // " Off " is stripped and lowered to "off" and so gives false.
    const std::string value = lower(strip(raw));
    return !(value == "0" || value == "false" || value == "off" || value == "no");
}

bool ENABLE_PHOTOCATHODE() { return flags().enable_photocathode; }

void switch_extension_off() {
    setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
    // The result is dropped; the call only makes flags() initialise now, with the value just set.
    ENABLE_PHOTOCATHODE();
}

bool SHOW_DIAGNOSTIC_PLOT_LINES() { return flags().show_diagnostic_plot_lines; }

}  // namespace laminode
