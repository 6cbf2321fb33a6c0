#include "app/structure_form.h"

#include "app/settings_values.h"
#include "common/json_read.h"

namespace laminode {

const std::vector<FormField>& structure_form_fields() {
    using K = FormFieldKind;
    static const std::vector<FormField> fields = {
        {"barrierBox", K::COMBO, "Surface boundary condition"},
        {"heightEdit", K::TEXT, ""},
        {"contactEdit", K::TEXT, ""},
        {"temperatureEdit", K::TEXT, ""},
        {"carrierBox", K::COMBO, "Carrier calculations"},
        {"ionisedButton", K::CHECK, ""},
        {"materialDopingCheckbox", K::CHECK, ""},
        {"cvButton", K::CHECK, ""},
        {"schQuantBox", K::CHECK, ""},
        {"schFeedbackBox", K::CHECK, ""},
        {"directBox", K::CHECK, ""},
        {"schStartEdit", K::TEXT, ""},
        {"schEndEdit", K::TEXT, ""},
        {"schMeshEdit", K::TEXT, ""},
        {"schScaleBox", K::COMBO, "Schrodinger mesh units"},
        {"meshDxCombo", K::COMBO, "Mesh spacing"},
        {"polarizationCheckbox", K::CHECK, ""},
    };
    return fields;
}

std::string form_text_value(const Json& value) {
    if (value.is_null()) return "";
    return json_value_text(value);
}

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

std::string unrecognised_settings_text(const std::vector<std::string>& entries) {
    std::string text =
        "This structure was saved with settings this version does not recognise, so the "
        "defaults were used instead:\n";
    for (const std::string& entry : entries) text += "\n  " + entry;
    return text + "\n\nCheck these before trusting the result.";
}

}  // namespace laminode
