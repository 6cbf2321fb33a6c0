// The per-user settings store as every window reads and writes it: structured values as
// one-line JSON text, flags read tolerantly, and the C-V defaults of the last accepted C-V
// settings. Each access opens the store afresh (app_settings); no write is flushed or checked.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

#include "app/settings_values.h"
#include "common/value_map.h"
#include "model/simulation_input.h"

namespace laminode {

inline constexpr const char* UI_DEFAULTS_KEY = "ui_defaults";
inline constexpr const char* CV_DEFAULTS_KEY = "cv_defaults";

// A stored value as a Value: none for nothing stored, booleans, numbers and texts as such,
// lists and maps member by member.
Value value_from_variant(const QVariant& value);
// The text of a stored value as setting_text gives it, except that a list of texts is joined
// with ", ": the settings file splits an unquoted value at its commas (a hand-edited 120,80).
QString stored_text(const QVariant& value);

// The map stored under `key`; the empty map when nothing, an empty text, text that is not a
// JSON object, or a value of another kind is stored. A map stored natively is taken as is.
ValueMap load_json_setting(const QString& key);
// Stores the map as its one-line JSON text (settings_json_text), in a store of its own or
// in `store`.
void save_json_setting(const QString& key, const ValueMap& value);
void save_json_setting(const QString& key, const ValueMap& value, QSettings& store);
// tolerant_bool of a stored value.
bool bool_setting(const QVariant& value, bool default_value = false);

// The C-V settings stored under "cv_defaults"; none when nothing usable is stored.
std::optional<CVSettings> load_cv_defaults();
// Stores the settings under "cv_defaults"; nothing for none. Errors are dropped.
void save_cv_defaults(const std::optional<CVSettings>& settings);
void save_cv_defaults(const std::optional<CVSettings>& settings, QSettings& store);

}  // namespace laminode
