/*
 * Translates between the variants of the settings store and the program's own values. Reads go
 * through value_from_variant, either directly for a natively stored map or by way of stored_text
 * and the JSON reader; writes turn a map into JSON text first. The C-V defaults sit on top of this
 * and add the conversion to and from CVSettings, with failures ending in no settings or no write.
 * The save overloads without a store open one and pass it on.
 */
#include "app/settings_store_qt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include "app/window_state_qt.h"
#include "common/json_read.h"

namespace laminode {

Value value_from_variant(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return Value();
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::Float:
        case QMetaType::Double:
            return value.toDouble();
        case QMetaType::QString:
        case QMetaType::QByteArray:
            return value.toString().toStdString();
        default:
            break;
    }
    // Lists and maps take a detour through JSON text, so a natively stored value follows the same
    // member rules as one stored as text. The document class takes an array or an object as its
    // root, hence the two branches.
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isArray() || json.isObject()) {
        const QByteArray text = json.isArray() ? QJsonDocument(json.toArray()).toJson()
                                               : QJsonDocument(json.toObject()).toJson();
        // A failure here is not passed on; the value falls through to its plain text below.
        try {
            return settings_value_from_json(parse_json(text.toStdString()));
        } catch (const std::exception&) {
        }
    }
    return value.toString().toStdString();
}

QString stored_text(const QVariant& value) {
    // Has to come first, since setting_text gives an empty text for a list. The joined "120, 80"
    // is still readable by parse_window_position.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(", ");
    return QString::fromStdString(setting_text(value_from_variant(value)));
}

ValueMap load_json_setting(const QString& key) {
    // The empty default makes a missing key look like a stored empty text, which ends in the empty
    // map below.
    const QVariant stored = app_settings()->value(key, QString());
    // Maps are taken before stored_text, which would reduce them to an empty text. The is_map test
    // is needed because value_from_variant can fall back to a text.
    if (stored.typeId() == QMetaType::QVariantMap || stored.typeId() == QMetaType::QVariantHash) {
        const Value map = value_from_variant(stored);
        return map.is_map() ? map.as_map() : ValueMap();
    }
    const QString text = stored_text(stored);
    if (text.isEmpty()) return {};
    return settings_json_object(text.toStdString());
}

void save_json_setting(const QString& key, const ValueMap& value) {
    save_json_setting(key, value, *app_settings());
}

void save_json_setting(const QString& key, const ValueMap& value, QSettings& store) {
    store.setValue(key, QString::fromStdString(settings_json_text(value)));
}

bool bool_setting(const QVariant& value, bool default_value) {
    return tolerant_bool(value_from_variant(value), default_value);
}

std::optional<CVSettings> load_cv_defaults() {
    const ValueMap map = load_json_setting(CV_DEFAULTS_KEY);
    if (map.empty()) return std::nullopt;
    try {
        return CVSettings::from_dict(map);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void save_cv_defaults(const std::optional<CVSettings>& settings) {
    // Tested here too, so that no store is opened when there is nothing to save.
    if (settings) save_cv_defaults(settings, *app_settings());
}

void save_cv_defaults(const std::optional<CVSettings>& settings, QSettings& store) {
    if (!settings) return;
    // The conversion to a map and to text is complete before the store is written, so an exception
    // leaves the earlier defaults in place.
    try {
        save_json_setting(CV_DEFAULTS_KEY, settings->to_dict(), store);
    } catch (const std::exception&) {
    }
}

}  // namespace laminode
