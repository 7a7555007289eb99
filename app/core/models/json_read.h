#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace selu {

// A JSON value did not have the shape a record needs. Names the key.
class JsonTypeError final : public std::runtime_error {
public:
    JsonTypeError(QString key, const QString &expected, const QJsonValue &found);
    explicit JsonTypeError(const QString &message);
    [[nodiscard]] const QString &key() const noexcept { return m_key; }

private:
    QString m_key;
};

// Readers shared by every record. "require" fails on a missing key, null or a
// value of another type; "optional" gives its default (or nothing) for a
// missing key or null but still fails on a value of another type.
namespace json {

[[nodiscard]] QString requireString(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<QString> optionalString(const QJsonObject &o, const QString &key);

// Integers must have no fraction (42.0 reads as 42, 42.5 fails).
[[nodiscard]] qint64 requireInt(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<qint64> optionalInt(const QJsonObject &o, const QString &key);
[[nodiscard]] qint64 optionalInt(const QJsonObject &o, const QString &key, qint64 fallback);

[[nodiscard]] double requireNumber(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<double> optionalNumber(const QJsonObject &o, const QString &key);

[[nodiscard]] bool requireBool(const QJsonObject &o, const QString &key);
[[nodiscard]] bool optionalBool(const QJsonObject &o, const QString &key, bool fallback);

[[nodiscard]] QJsonObject requireObject(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<QJsonObject> optionalObject(const QJsonObject &o, const QString &key);
[[nodiscard]] QJsonArray requireArray(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<QJsonArray> optionalArray(const QJsonObject &o, const QString &key);

// ISO-8601 date-times. Strict readers fail on malformed text; the lenient one
// gives nothing for it (but still fails on a value that is not a text).
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString &text);
[[nodiscard]] QDateTime requireDateTime(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<QDateTime> optionalDateTime(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<QDateTime> lenientDateTime(const QJsonObject &o, const QString &key);

// Element `index` of a list as an object (for reading lists of records).
[[nodiscard]] QJsonObject objectAt(const QJsonArray &a, qsizetype index, const QString &what);

// A JSON document kept as text (in the preferences): fails on no text or text
// that is not JSON.
[[nodiscard]] QJsonDocument parseStoredText(const std::optional<QString> &text);

} // namespace json
} // namespace selu
