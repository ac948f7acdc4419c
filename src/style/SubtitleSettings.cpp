/*
 * Converts the caption style to and from JSON and keeps it in QSettings. One table of keys and
 * member pointers drives both encode() and decode(), so the two agree on names and types. decode()
 * is strict and throws at the first field that does not fit, without checking ranges. load()
 * builds on it, turning failures into defaults and clamping the numbers, while save() writes only
 * what encode() accepted. The colour accessors work on the same stored channels.
 */
#include "style/SubtitleSettings.h"

#include "base/Error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <variant>

namespace korvani {

namespace {

// Shared by load() and save(); under a different key, styles already stored would not be found and
// load() would return the defaults.
const QString defaultsKey = QStringLiteral("subtitleSettings_v1");

using Text = std::string SubtitleSettings::*;
using Number = double SubtitleSettings::*;
using Switch = bool SubtitleSettings::*;

// The stored fields with their JSON keys, in field order.
struct Field {
    const char* key;
    // The alternative held here tells std::visit the field's type, which selects the JSON
    // conversion at compile time.
    std::variant<Text, Number, Switch> member;
};
// A member left out of this table is neither written nor read. A key added to it makes decode()
// reject records stored without that key, so load() answers those with the defaults.
const Field fields[] = {
    {"fontFamilyName", &SubtitleSettings::fontFamilyName},
    {"fontPostscriptName", &SubtitleSettings::fontPostscriptName},
    {"fontSize", &SubtitleSettings::fontSize},
    {"textColorR", &SubtitleSettings::textColorR},
    {"textColorG", &SubtitleSettings::textColorG},
    {"textColorB", &SubtitleSettings::textColorB},
    {"hasShadow", &SubtitleSettings::hasShadow},
    {"shadowColorR", &SubtitleSettings::shadowColorR},
    {"shadowColorG", &SubtitleSettings::shadowColorG},
    {"shadowColorB", &SubtitleSettings::shadowColorB},
    {"shadowRadius", &SubtitleSettings::shadowRadius},
    {"verticalPosition", &SubtitleSettings::verticalPosition},
    {"hasPopAnimation", &SubtitleSettings::hasPopAnimation},
};

// Narrowing to float and QColor's own storage round the channels, so reading a colour and setting
// it again may change the stored doubles slightly.
QColor opaqueColor(double r, double g, double b)
{
    // Channels outside 0…1 stay as they are (an extended-range colour).
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
}

// The three channels a colour setter stores: the colour's RGB components, alpha dropped,
// white when the colour has no RGB form.
void extract(const QColor& color, double& r, double& g, double& b)
{
    if (!color.isValid()) {
        r = g = b = 1.0;
        return;
    }
    // These getters convert from other colour models such as HSV themselves, so the colour needs
    // no conversion first.
    r = color.redF();
    g = color.greenF();
    b = color.blueF();
}

// A hand-edited entry may hold numbers that no control of the style card writes; the captions
// are drawn only from the ranges the card offers, and colours only from 0…1.
SubtitleSettings withinControlRanges(SubtitleSettings settings)
{
    // A stored size of 500 becomes 120 and one of 10 becomes 36; the rest of the record is kept
    // rather than rejected.
    settings.fontSize = std::clamp(settings.fontSize, 36.0, 120.0);
    settings.shadowRadius = std::clamp(settings.shadowRadius, 1.0, 32.0);
    settings.verticalPosition = std::clamp(settings.verticalPosition, 0.0, 1.0);
    for (double* channel : {&settings.textColorR, &settings.textColorG, &settings.textColorB, &settings.shadowColorR,
                            &settings.shadowColorG, &settings.shadowColorB})
        *channel = std::clamp(*channel, 0.0, 1.0);
    return settings;
}

// Being noreturn, it ends the visitor's branch in decode(), so the conversion after a failed type
// check is never reached.
[[noreturn]] void unreadable(const char* key, const char* problem)
{
    throw Error("The caption style is not readable: “" + std::string(key) + "” " + problem + ".");
}

} // namespace

QColor SubtitleSettings::textColor() const
{
    return opaqueColor(textColorR, textColorG, textColorB);
}

void SubtitleSettings::setTextColor(const QColor& color)
{
    extract(color, textColorR, textColorG, textColorB);
}

QColor SubtitleSettings::shadowColor() const
{
    return opaqueColor(shadowColorR, shadowColorG, shadowColorB);
}

void SubtitleSettings::setShadowColor(const QColor& color)
{
    extract(color, shadowColorR, shadowColorG, shadowColorB);
}

QByteArray SubtitleSettings::encode() const
{
    QJsonObject object;
    for (const auto& field : fields) {
        // The lambda is instantiated once for each of the three member types, and T, stripped of
        // const and reference, picks the branch.
        std::visit(
            [&](auto member) {
                const auto& value = this->*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    object.insert(field.key, QString::fromStdString(value));
                } else {
                    if constexpr (std::is_same_v<T, double>) {
                        // JSON has no form for these; writing null would lose the whole record.
                        if (!std::isfinite(value))
                            throw Error("The caption style cannot be stored: “" + std::string(field.key)
                                        + "” is not a finite number.");
                    }
                    object.insert(field.key, value);
                }
            },
            field.member);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SubtitleSettings SubtitleSettings::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The second test catches text that is valid JSON but not an object, such as an array.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Error("The caption style is not readable: it is not a JSON object.");
    const QJsonObject object = document.object();
    // The initial defaults never show in the result: each field in the table is either overwritten
    // below or ends the call with an exception.
    SubtitleSettings settings;
    for (const auto& field : fields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        // Only an absent key is undefined. An explicit null passes here and fails the type check
        // instead, for example as "is not a number".
        if (value.isUndefined())
            unreadable(field.key, "is missing");
        std::visit(
            [&](auto member) {
                auto& target = settings.*member;
                using T = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    if (!value.isString())
                        unreadable(field.key, "is not a text");
                    target = value.toString().toStdString();
                } else if constexpr (std::is_same_v<T, double>) {
                    if (!value.isDouble())
                        unreadable(field.key, "is not a number");
                    target = value.toDouble();
                } else {
                    if (!value.isBool())
                        unreadable(field.key, "is not true or false");
                    target = value.toBool();
                }
            },
            field.member);
    }
    return settings;
}

SubtitleSettings SubtitleSettings::load()
{
    const QVariant stored = QSettings().value(defaultsKey);
    // With nothing stored the variant is invalid and has no byte array type. A value of another
    // type is not converted but treated the same way.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    try {
        // One bad field discards the whole stored style, whereas a number out of range is only
        // clamped.
        return withinControlRanges(decode(stored.toByteArray()));
    } catch (const Error&) {
        return {};
    }
}

void SubtitleSettings::save() const
{
    QByteArray json;
    // Encoding finishes before the settings are touched, so a failure leaves the previously stored
    // style in place.
    try {
        json = encode();
    } catch (const Error&) {
        return;
    }
    // Stored as a QByteArray, the type load() insists on.
    QSettings().setValue(defaultsKey, json);
}

} // namespace korvani
