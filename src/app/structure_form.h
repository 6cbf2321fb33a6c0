// The form settings of a structure document: the seventeen keys in their fixed order with
// their kind and report label, how a stored value reads for a text field and for a check,
// and the text of the box that lists settings a window could not show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"

namespace laminode {

enum class FormFieldKind { COMBO, TEXT, CHECK };

struct FormField {
    std::string_view key;  // the widget's name in the form
    FormFieldKind kind;
    std::string_view label;  // names a combo in the unrecognised-settings box
};

// In the order in which they are written and applied: the boundary kind before the two
// boundary fields, so that the fields' stored texts win over the kind's own reaction. A key
// a document lacks leaves its field at the new structure's default; so documents written
// before the polarisation switch existed solve with it on.
const std::vector<FormField>& structure_form_fields();

// The key under which the current C-V settings ride along.
inline constexpr std::string_view CV_SETTINGS_FORM_KEY = "cv_settings";

// What a text field shows for a stored value: a text unchanged, a number in its shortest
// form, null as the empty text, anything else in its printed form.
std::string form_text_value(const Json& value);
// Whether a stored value checks a box: a text reads as a stored flag does ("", "0", "false",
// "no" and "off" in any case and with blanks around uncheck), any other value by its truth
// value (false, null, zero and empty lists and objects uncheck).
bool form_check_value(const Json& value);

// The body of the "Unrecognised settings in file" box for its entries, in order.
std::string unrecognised_settings_text(const std::vector<std::string>& entries);

}  // namespace laminode
