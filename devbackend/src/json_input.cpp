#include "json_input.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>

namespace selu::devbackend::input {
namespace {

// Integers beyond this lose precision as JSON doubles.
constexpr double kMaxExactInteger = 9007199254740991.0;
constexpr qsizetype kMaxTextLength = 10000;

QString quoted(const QString &key)
{
    return QLatin1Char('"') + key + QLatin1Char('"');
}

[[noreturn]] void wrongType(const QString &key, const char *what)
{
    throw ApiError(400, quoted(key) + QStringLiteral(" must be ") + QLatin1String(what));
}

QString checkedText(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        wrongType(key, "a text");
    const QString text = value.toString();
    if (text.size() > kMaxTextLength)
        throw ApiError(400, quoted(key) + QStringLiteral(" is too long"));
    return text;
}

qint64 checkedInt(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        wrongType(key, "an integer");
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kMaxExactInteger)
        wrongType(key, "an integer");
    return value.toInteger(static_cast<qint64>(d));
}

} // namespace

QJsonObject parseObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ApiError(400, QStringLiteral("The request body must be a JSON object"));
    return doc.object();
}

QString requiredString(const QJsonObject &obj, const QString &key)
{
    const QJsonValue value = obj.value(key);
    if (value.isUndefined() || value.isNull())
        throw ApiError(400, quoted(key) + QStringLiteral(" is required"));
    return checkedText(value, key);
}

std::optional<QString> optionalString(const QJsonObject &obj, const QString &key)
{
    const QJsonValue value = obj.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return checkedText(value, key);
}

qint64 requiredInt(const QJsonObject &obj, const QString &key)
{
    const QJsonValue value = obj.value(key);
    if (value.isUndefined() || value.isNull())
        throw ApiError(400, quoted(key) + QStringLiteral(" is required"));
    return checkedInt(value, key);
}

std::optional<qint64> optionalInt(const QJsonObject &obj, const QString &key)
{
    const QJsonValue value = obj.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return checkedInt(value, key);
}

std::optional<QJsonArray> optionalArray(const QJsonObject &obj, const QString &key)
{
    const QJsonValue value = obj.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        wrongType(key, "a list");
    return value.toArray();
}

QString normaliseEmail(const QString &email)
{
    static const QRegularExpression kShape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString normalised = email.trimmed().toLower();
    if (normalised.size() > 254 || !kShape.match(normalised).hasMatch())
        throw ApiError(400, QStringLiteral("Please enter a valid email address"));
    return normalised;
}

QString normalisePhone(const QString &phone)
{
    static const QRegularExpression kShape(QStringLiteral("^\\+?[0-9][0-9 ]{5,19}$"));
    const QString trimmed = phone.trimmed();
    if (!kShape.match(trimmed).hasMatch())
        throw ApiError(400, QStringLiteral("Please enter a valid phone number"));
    // Stored and compared without the spaces people type for readability.
    return QString(trimmed).remove(QLatin1Char(' '));
}

QString normaliseAccessToken(const QString &token)
{
    return token.trimmed().toUpper();
}

} // namespace selu::devbackend::input
