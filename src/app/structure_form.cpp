/*
 * Moves the structure dialog's entries between FormValues and the JSON form of a document. One
 * field table drives both directions: apply_document_form resets the form and then lays the
 * document's entries over the defaults, and document_form writes the same fields back. A change of
 * boundary kind also goes through change_boundary_kind, which works on the two boundary texts and
 * the caller's BoundaryMemory. Choices that are not on offer keep their default and are collected
 * for unrecognised_settings_text.
 */
#include "app/structure_form.h"

#include "app/settings_values.h"
#include "common/json_read.h"
#include "common/pyformat.h"
#include "model/cv_settings_checks.h"

namespace laminode {
namespace {

// The result holds views, not copies, so the items passed in must outlive it; the field table
// keeps these views for the rest of the program.
template <class Items>
std::vector<std::string_view> texts_of(const Items& items) {
    std::vector<std::string_view> texts;
    for (const auto& item : items) texts.push_back(item.text);
    return texts;
}

bool is_item(const FormField& field, std::string_view text) {
    for (std::string_view item : field.items)
        if (item == text) return true;
    return false;
}

}  // namespace

const std::vector<FormField>& structure_form_fields() {
    using K = FormFieldKind;
    using F = FormValues;
    // Order matters: barrierBox stands before heightEdit and contactEdit, because applying a
    // boundary kind can rewrite both texts, and the document's own entries must land after that.
    // Each entry sets either the text or the check member, which document_form uses to tell them
    // apart. The combo boxes alone have a label, since it is used only to report a refused choice.
    static const std::vector<FormField> fields = {
        {"barrierBox", K::COMBO, "Surface boundary condition", &F::boundary_text, nullptr,
         boundary_combo_items()},
        {"heightEdit", K::TEXT, "", &F::height_text},
        {"contactEdit", K::TEXT, "", &F::contact_text},
        {"temperatureEdit", K::TEXT, "", &F::temperature_text},
        {"carrierBox", K::COMBO, "Carrier calculations", &F::carrier_text, nullptr,
         texts_of(carrier_modes())},
        {"ionisedButton", K::CHECK, "", nullptr, &F::fully_ionized},
        {"materialDopingCheckbox", K::CHECK, "", nullptr, &F::material_default_doping},
        {"cvButton", K::CHECK, "", nullptr, &F::enable_cv},
        {"schQuantBox", K::CHECK, "", nullptr, &F::enable_schrodinger},
        {"schFeedbackBox", K::CHECK, "", nullptr, &F::quantum_feedback},
        {"directBox", K::CHECK, "", nullptr, &F::use_direct_gap},
        {"schStartEdit", K::TEXT, "", &F::schrodinger_start_text},
        {"schEndEdit", K::TEXT, "", &F::schrodinger_stop_text},
        {"schMeshEdit", K::TEXT, "", &F::schrodinger_mesh_text},
        {"schScaleBox", K::COMBO, "Schrodinger mesh units", &F::schrodinger_unit_text, nullptr,
         texts_of(schrodinger_mesh_units())},
        {"meshDxCombo", K::COMBO, "Mesh spacing", &F::mesh_dx_text, nullptr, mesh_spacing_items()},
        {"polarizationCheckbox", K::CHECK, "", nullptr, &F::polarization},
    };
    return fields;
}

const FormField* find_form_field(std::string_view key) {
    // The pointer returned leads into the static table, so it stays valid and must not be freed;
    // an unknown key gives null.
    for (const FormField& field : structure_form_fields())
        if (field.key == key) return &field;
    return nullptr;
}

std::string form_text_value(const Json& value) {
    // A null in the document empties the field, whatever its default.
    if (value.is_null()) return "";
    return json_value_text(value);
}

// Reads a check box from whatever JSON the document holds. Texts follow the rule for stored flags,
// numbers are compared with zero: the number 0.0 is false, but the text "0.0" is true. An empty
// list or object is false, [0] is true, and null is false.
bool form_check_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return tolerant_bool_text(value.get_ref<const std::string&>());
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

void reset_form(FormValues& form, BoundaryMemory& memory) {
    const FormValues defaults;
    // The switch back to the default kind goes through change_boundary_kind for its effect on
    // `memory`. The texts it leaves in `fields` are dropped, as the whole form is overwritten
    // next.
    if (form.boundary_text != defaults.boundary_text) {
        BoundaryFieldTexts fields{form.height_text, form.contact_text};
        change_boundary_kind(defaults.boundary_text, fields, memory);
    }
    form = defaults;
}

FormReading apply_document_form(const Json& document_form, FormValues& form,
                                BoundaryMemory& memory) {
    // Done before the document is looked at, so a missing or malformed form leaves the defaults
    // and not the entries of the structure shown before.
    reset_form(form, memory);
    FormReading reading;
    if (!document_form.is_object()) return reading;
    // Listed after the form's own entries; the settings the dialog does not show are checked
    // here, since nothing else sees them before a sweep.
    std::vector<std::string> cv_refused;
    if (const auto cv = document_form.find(std::string(CV_SETTINGS_FORM_KEY));
        cv != document_form.end() && cv->is_object()) {
        try {
            // Both conversions finish before `reading` is touched, so an exception leaves its C-V
            // settings unset and adds no refused entries.
            DocumentCVSettings settings = cv_settings_from_document(map_from_json(*cv));
            reading.cv_settings = std::move(settings.settings);
            cv_refused = std::move(settings.refused);
        } catch (const std::exception&) {
            // Settings that do not read leave the C-V run its own.
        }
    }
    for (const FormField& field : structure_form_fields()) {
        const auto value = document_form.find(std::string(field.key));
        if (value == document_form.end()) continue;
        switch (field.kind) {
            case FormFieldKind::COMBO: {
                const std::string text(strip(json_value_text(*value)));
                // A blank choice keeps the default and is not reported.
                if (text.empty()) break;
                // The match is exact, including case, after outer blanks are removed. A mesh
                // spacing of "abc" that is not on the list is reported as Mesh spacing: “abc”, and
                // the form keeps its default.
                if (!is_item(field, text)) {
                    reading.unrecognised.push_back(std::string(field.label) + ": “" + text + "”");
                    break;
                }
                // Only the boundary choice has this side effect, and only when the kind really
                // changes. The current kind's texts are handed over, and what comes back stays
                // unless the document has its own heightEdit or contactEdit.
                if (field.text == &FormValues::boundary_text && text != form.boundary_text) {
                    BoundaryFieldTexts fields{form.height_text, form.contact_text};
                    change_boundary_kind(text, fields, memory);
                    form.height_text = std::move(fields.barrier);
                    form.contact_text = std::move(fields.value);
                }
                form.*field.text = text;
                break;
            }
            case FormFieldKind::TEXT:
                // Free text is taken without a check, so a height that is no number is not
                // reported here.
                form.*field.text = form_text_value(*value);
                break;
            case FormFieldKind::CHECK:
                form.*field.check = form_check_value(*value);
                break;
        }
    }
    reading.unrecognised.insert(reading.unrecognised.end(), cv_refused.begin(), cv_refused.end());
    return reading;
}

Json document_form(const FormValues& form, const std::optional<CVSettings>& cv_settings) {
    Json out = Json::object();
    for (const FormField& field : structure_form_fields()) {
        const std::string key(field.key);
        // Check boxes are written as JSON booleans, and combo boxes and text fields as strings,
        // the forms that apply_document_form reads back unchanged apart from outer blanks in a
        // choice.
        if (field.check) {
            out[key] = form.*field.check;
        } else {
            out[key] = form.*field.text;
        }
    }
    // With C-V switched off the settings are not written, so a document saved that way gives none
    // when it is opened again.
    if (form.enable_cv && cv_settings) {
        try {
            // The right side is evaluated before the key is created, so an exception leaves no
            // null entry behind.
            out[std::string(CV_SETTINGS_FORM_KEY)] = to_json(cv_settings->to_dict());
        } catch (const std::exception&) {
            // Settings that cannot be written are left out; the structure itself is saved.
        }
    }
    return out;
}

std::string unrecognised_settings_text(const std::vector<std::string>& entries) {
    std::string text =
        "This structure was saved with settings this version does not recognise, so the "
        "defaults were used instead:\n";
    // Each entry brings its own line feed and indent; together with the one ending the
    // introduction this puts an empty line before the list. An empty list still gives the warning,
    // so callers should test for entries first.
    for (const std::string& entry : entries) text += "\n  " + entry;
    return text + "\n\nCheck these before trusting the result.";
}

}  // namespace laminode
