/*
 * Reads typed values from JSON objects and throws JsonTypeError, naming the key, when a value has
 * the wrong type. The require functions check the stored type and convert no text, so "5" in
 * quotes is not a number. The optional ones first test for a missing or null key and then apply
 * the same strict check. Dates are read as strings, then parsed as ISO 8601, while parseStoredText
 * turns a whole stored text into a document.
 */
#include "json_read.h"

#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace selu {

namespace {
QString typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    // QJsonObject::value gives Undefined for a key that is not there, so a message can tell
    // "missing" from "null".
    case QJsonValue::Undefined: return QStringLiteral("missing");
    }
    return QStringLiteral("unknown");
}

bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

// Takes whole numbers only: 3 passes, 1.5 throws. Numbers Qt holds as 64-bit integers are returned
// exactly, without a detour through double.
qint64 toInteger(const QJsonValue &v, const QString &key)
{
    if (!v.isDouble())
        throw JsonTypeError(key, QStringLiteral("integer"), v);
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    // A number held as a double must be finite, whole and within 2^53, beyond which doubles no
    // longer hold every integer; the bound also keeps the cast below within the range of qint64.
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.007199254740992e15)
        throw JsonTypeError(key, QStringLiteral("integer"), v);
    return static_cast<qint64>(d);
}
} // namespace

// The base class is built before m_key, so the message still reads the key before it is moved
// from. The three-argument arg fills the places in one pass, so a "%2" inside the key is not taken
// for a placeholder.
JsonTypeError::JsonTypeError(QString key, const QString &expected, const QJsonValue &found)
    : std::runtime_error(QStringLiteral("\"%1\": expected %2, found %3").arg(key, expected, typeName(found)).toStdString())
    , m_key(std::move(key))
{
}

JsonTypeError::JsonTypeError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

namespace json {

QString requireString(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (!v.isString())
        throw JsonTypeError(key, QStringLiteral("string"), v);
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (absent(v))
        return std::nullopt;
    return requireString(o, key);
}

qint64 requireInt(const QJsonObject &o, const QString &key)
{
    return toInteger(o.value(key), key);
}

std::optional<qint64> optionalInt(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (absent(v))
        return std::nullopt;
    return toInteger(v, key);
}

qint64 optionalInt(const QJsonObject &o, const QString &key, qint64 fallback)
{
    // Only absence gives the fallback; a mistyped value throws from the inner call.
    return optionalInt(o, key).value_or(fallback);
}

double requireNumber(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (!v.isDouble())
        throw JsonTypeError(key, QStringLiteral("number"), v);
    return v.toDouble();
}

std::optional<double> optionalNumber(const QJsonObject &o, const QString &key)
{
    if (absent(o.value(key)))
        return std::nullopt;
    return requireNumber(o, key);
}

bool requireBool(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (!v.isBool())
        throw JsonTypeError(key, QStringLiteral("bool"), v);
    return v.toBool();
}

bool optionalBool(const QJsonObject &o, const QString &key, bool fallback)
{
    if (absent(o.value(key)))
        return fallback;
    return requireBool(o, key);
}

QJsonObject requireObject(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (!v.isObject())
        throw JsonTypeError(key, QStringLiteral("object"), v);
    return v.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &o, const QString &key)
{
    if (absent(o.value(key)))
        return std::nullopt;
    return requireObject(o, key);
}

QJsonArray requireArray(const QJsonObject &o, const QString &key)
{
    const auto v = o.value(key);
    if (!v.isArray())
        throw JsonTypeError(key, QStringLiteral("array"), v);
    return v.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &o, const QString &key)
{
    if (absent(o.value(key)))
        return std::nullopt;
    return requireArray(o, key);
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Tries the form with milliseconds first, then the plain one. Text without a zone is read as
    // local time.
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

QDateTime requireDateTime(const QJsonObject &o, const QString &key)
{
    const QString text = requireString(o, key);
    auto dt = parseIsoDateTime(text);
    if (!dt)
        throw JsonTypeError(QStringLiteral("\"%1\": not an ISO-8601 date-time").arg(key));
    return *dt;
}

std::optional<QDateTime> optionalDateTime(const QJsonObject &o, const QString &key)
{
    if (absent(o.value(key)))
        return std::nullopt;
    return requireDateTime(o, key);
}

// Forgives only malformed text; a value that is not a string still throws from optionalString.
std::optional<QDateTime> lenientDateTime(const QJsonObject &o, const QString &key)
{
    const auto text = optionalString(o, key);
    return text ? parseIsoDateTime(*text) : std::nullopt;
}

QJsonObject objectAt(const QJsonArray &a, qsizetype index, const QString &what)
{
    // An index outside the array yields Undefined, so it throws too, as "missing". With what as
    // "servers" and index 2 the message names "servers[2]".
    const auto v = a.at(index);
    if (!v.isObject())
        throw JsonTypeError(QStringLiteral("%1[%2]").arg(what).arg(index), QStringLiteral("object"), v);
    return v.toObject();
}

QJsonDocument parseStoredText(const std::optional<QString> &text)
{
    // An unset text throws the same type as broken JSON, so callers handle one exception for both.
    // Whether the document holds an object or an array is left for the caller to check.
    if (!text)
        throw JsonTypeError(QStringLiteral("not a text"));
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonTypeError(QStringLiteral("not JSON: ") + parseError.errorString());
    return doc;
}

} // namespace json
} // namespace selu
