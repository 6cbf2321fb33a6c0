// The form settings of a structure document: the seventeen keys in their fixed order with
// their kind, report label, place in the form's values and combo items; how a stored value
// reads for a text field and for a check; applying a document's settings to the form and
// writing them back; and the text of the box that lists settings a window could not show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"
#include "model/boundary_kinds.h"
#include "model/simulation_input.h"
#include "model/structure_input.h"

namespace laminode {

enum class FormFieldKind { COMBO, TEXT, CHECK };

struct FormField {
    std::string_view key;  // the widget's name in the form
    FormFieldKind kind;
    std::string_view label;                   // names a combo in the unrecognised-settings box
    std::string FormValues::*text = nullptr;  // combos and text fields
    bool FormValues::*check = nullptr;        // checks
    std::vector<std::string_view> items;      // a combo's items, in order
};

// In the order in which they are written and applied: the boundary kind before the two
// boundary fields, so that the fields' stored texts win over the kind's own reaction. A key
// a document lacks leaves its field at the new structure's default; so documents written
// before the polarisation switch existed solve with it on.
const std::vector<FormField>& structure_form_fields();
// The field of a key, or nullptr.
const FormField* find_form_field(std::string_view key);

// The key under which the current C-V settings ride along.
inline constexpr std::string_view CV_SETTINGS_FORM_KEY = "cv_settings";

// What a text field shows for a stored value: a text unchanged, a number in its shortest
// form, null as the empty text, anything else in its printed form.
std::string form_text_value(const Json& value);
// Whether a stored value checks a box: a text reads as a stored flag does ("", "0", "false",
// "no" and "off" in any case and with blanks around uncheck), any other value by its truth
// value (false, null, zero and empty lists and objects uncheck).
bool form_check_value(const Json& value);

// The form back at its defaults, as New and opening a document set it: the boundary kind
// first (the boundary fields' memory takes note when it changes), then every field.
void reset_form(FormValues& form, BoundaryMemory& memory);

// What applying a document's settings found besides the values.
struct FormReading {
    // "<label>: “<text>”" for each combo value that no item carries, in the fields' order.
    std::vector<std::string> unrecognised;
    // The document's C-V settings, when it holds settings that read.
    std::optional<CVSettings> cv_settings;
};
// Resets the form, then takes each setting the document holds, in the fields' order: a
// combo's text (blanks around it dropped; an empty one changes nothing) when it is one of the
// combo's items, choosing the boundary kind as the boundary combo does; a text field's
// text; a check's state. `document_form` that is not an object holds no settings.
FormReading apply_document_form(const Json& document_form, FormValues& form,
                                BoundaryMemory& memory);
// The document's form object: the seventeen settings in the fields' order, and the C-V
// settings under CV_SETTINGS_FORM_KEY while C-V is on and there are settings.
Json document_form(const FormValues& form, const std::optional<CVSettings>& cv_settings);

inline constexpr std::string_view UNRECOGNISED_SETTINGS_TITLE = "Unrecognised settings in file";
// The body of the "Unrecognised settings in file" box for its entries, in order.
std::string unrecognised_settings_text(const std::vector<std::string>& entries);

}  // namespace laminode
