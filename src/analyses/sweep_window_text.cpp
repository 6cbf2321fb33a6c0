/*
 * Builds short display texts and one file stem from plain arguments and the sweep's result map; no
 * state is kept, so the functions can be called in any order.
 */
#include "analyses/sweep_window_text.h"

#include "common/pyformat.h"

namespace laminode {

std::string sweep_hint_text(bool photocathode) {
    std::string hint =
        "Flags:  --param thickness|doping|x|temperature  --start X  --stop Y  [--layer N]  "
        "[--num K]  [--log]  [--dx nm]  ";
    if (photocathode) hint += "[--decompose]  ";
    return hint +
           "(temperature sweeps the whole structure; add --layer for a per-layer report. Doping "
           "follows the layer's own type.)";
}

std::string sweep_progress_label(std::size_t i, std::size_t total, std::string_view param,
                                 double value) {
    return "Point " + std::to_string(i + 1) + " of " + std::to_string(total) + ":  " +
           std::string(param) + " = " + format_g(value, 6);
}

std::string sweep_done_status(const ValueMap& result) {
    const Value* warning = result.find("warning");
    // A warning that is stored but not truthy counts as none, so no bare "Note:" is shown.
    if (!warning || !warning->truthy()) return "Done.";
    return "Done.  Note: " + warning->as_string();
}

std::string sweep_file_stem(const ValueMap* result) {
    // The null test has to come first because the map is dereferenced right after it; an empty map
    // stops here too, before the layer and knob lookups.
    if (!result || result->empty()) return "qe_sweep";
    return "qe_sweep_L" + std::to_string(result->get_int("layer_index")) + "_" +
           result->get_string("param");
}

}  // namespace laminode
