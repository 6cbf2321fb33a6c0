// Checks of C-V settings that did not come through the C-V settings dialog: those a document
// brings (the dialog shows only some of them, and passes the others on untouched) and those
// a sweep is started with from the command line or the Python module.
#pragma once

#include <string>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

// A setting a sweep cannot run with: its key and the message that names it.
struct CVSettingProblem {
    std::string key;
    std::string message;

    bool operator==(const CVSettingProblem&) const = default;
};

// Every such setting, in field order: a bias bound outside VOLTAGE_RANGE_V (or no number),
// a negative store_profiles_every, an ns_jump_factor that is no positive finite number, a
// max_sweep_seconds that is no number.
std::vector<CVSettingProblem> cv_setting_problems(const CVSettings& settings);

// The C-V settings of a document, read as CVSettings::from_dict reads them. A value that
// does not read as its setting, or that cv_setting_problems names, is not taken: its setting
// keeps the default, and `refused` names it as the "Unrecognised settings in file" box lists
// entries ("C-V setting store_profiles_every: “-5”"), those that do not read first.
struct DocumentCVSettings {
    CVSettings settings;
    std::vector<std::string> refused;
};
DocumentCVSettings cv_settings_from_document(const ValueMap& map);

}  // namespace laminode
