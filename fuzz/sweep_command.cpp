// The parameter-sweep command: the shell-like splitting, the flag parser and the value list
// of every command it accepts.
#include <cmath>
#include <cstdint>
#include <string>

#include "analyses/sweep_command.h"
#include "common/errors.h"
#include "fuzz_support.h"

using namespace laminode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    try {
        (void)_shell_split(text);
    } catch (const ValueError&) {
    }

    // Declared outside the try because the checks below read it once parsing has succeeded.
    // SweepError is the one refusal the parser may give; another exception escapes and ends the
    // run.
    ValueMap settings;
    try {
        settings = parse_sweep_command(text);
    } catch (const SweepError&) {
        return 0;
    }
    static const StringList kKeys = {"layer", "param", "start", "stop",
                                     "num",   "log",   "decompose", "dx"};
    if (settings.keys() != kKeys) fuzz::broken("the settings keys differ");
    const double start = settings.get_double("start"), stop = settings.get_double("stop");
    // The spacing is tested as "not greater than zero" so that a NaN fails along with zero and
    // negative values.
    if (!std::isfinite(start) || !std::isfinite(stop) || !(settings.get_double("dx") > 0.0))
        fuzz::broken("an accepted range or spacing is no usable number");
    const std::int64_t num = settings.get_int("num");
    // A command that parses may still have its range refused here with SweepError. When a list
    // does come back, it must hold exactly `num` values, each of them finite.
    try {
        const std::vector<double> values = make_values(start, stop, num, settings.get_bool("log"));
        if (values.size() != static_cast<std::size_t>(num)) fuzz::broken("wrong number of values");
        for (const double v : values)
            if (!std::isfinite(v)) fuzz::broken("a value of an accepted range is not finite");
    } catch (const SweepError&) {
    }
    return 0;
}
