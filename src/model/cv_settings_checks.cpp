#include "model/cv_settings_checks.h"

#include <cmath>

#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "model/input_ranges.h"

namespace laminode {
namespace {

std::string refused_entry(const std::string& key, const Value& value) {
    std::string text;
    try {
        text = to_text(value);
    } catch (const std::exception&) {
        text = "?";
    }
    return "C-V setting " + key + ": “" + text + "”";
}

}  // namespace

std::vector<CVSettingProblem> cv_setting_problems(const CVSettings& s) {
    std::vector<CVSettingProblem> out;
    for (const auto& [key, value] : {std::pair{"v_start", s.v_start}, {"v_stop", s.v_stop}}) {
        if (auto problem = range_problem(value, key, VOLTAGE_RANGE_V))
            out.push_back({key, std::move(*problem)});
    }
    if (s.store_profiles_every < 0)
        out.push_back({"store_profiles_every",
                       "store_profiles_every must be 0 or more (got " +
                           std::to_string(s.store_profiles_every) + ")."});
    if (!(std::isfinite(s.ns_jump_factor) && s.ns_jump_factor > 0.0))
        out.push_back({"ns_jump_factor", "ns_jump_factor must be a positive number (got " +
                                             format_g(s.ns_jump_factor) + ")."});
    if (std::isnan(s.max_sweep_seconds))
        out.push_back({"max_sweep_seconds", "max_sweep_seconds must be a number (got nan)."});
    return out;
}

DocumentCVSettings cv_settings_from_document(const ValueMap& map) {
    DocumentCVSettings out;
    const ValueMap defaults = CVSettings{}.to_dict();
    // A value that does not read as its setting (a word for a number, a count past the
    // integer range) is refused on its own: the document's other settings still hold, so a
    // sweep never runs with a contact model or barrier the document did not ask for.
    ValueMap readable = map;
    for (const auto& [key, value] : map) {
        ValueMap alone = defaults;
        alone.set(key, value);
        try {
            (void)CVSettings::from_dict(alone);
        } catch (const std::exception&) {
            out.refused.push_back(refused_entry(key, value));
            if (const Value* fallback = defaults.find(key)) {
                readable.set(key, *fallback);
            } else {
                readable.erase(key);
            }
        }
    }
    out.settings = CVSettings::from_dict(readable);
    const std::vector<CVSettingProblem> problems = cv_setting_problems(out.settings);
    if (problems.empty()) return out;
    ValueMap fixed = out.settings.to_dict();
    for (const CVSettingProblem& p : problems) {
        out.refused.push_back(refused_entry(p.key, map.get(p.key)));
        fixed.set(p.key, defaults.get(p.key));
    }
    out.settings = CVSettings::from_dict(fixed);
    return out;
}

}  // namespace laminode
