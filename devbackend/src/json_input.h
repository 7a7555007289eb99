#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace selu::devbackend {

// A refusal that reaches the client as an HTTP status and a JSON body with a
// user-facing "message" (and "success": false, which account endpoints need).
struct ApiError final : std::runtime_error {
    ApiError(int status, const QString &message, QJsonObject extra = {})
        : std::runtime_error(message.toStdString()), status(status), message(message), extra(std::move(extra))
    {
    }
    int status;
    QString message;
    QJsonObject extra;
};

// Strict readers for request bodies: a missing key or a value of another JSON
// type is a 400 that names the key.
namespace input {

[[nodiscard]] QJsonObject parseObject(const QByteArray &body);

[[nodiscard]] QString requiredString(const QJsonObject &obj, const QString &key);
[[nodiscard]] std::optional<QString> optionalString(const QJsonObject &obj, const QString &key);
[[nodiscard]] qint64 requiredInt(const QJsonObject &obj, const QString &key);
[[nodiscard]] std::optional<qint64> optionalInt(const QJsonObject &obj, const QString &key);
[[nodiscard]] std::optional<QJsonArray> optionalArray(const QJsonObject &obj, const QString &key);

// Trimmed and lower-cased; refused unless it looks like an address.
[[nodiscard]] QString normaliseEmail(const QString &email);
// Trimmed; refused unless it looks like an international number.
[[nodiscard]] QString normalisePhone(const QString &phone);
[[nodiscard]] QString normaliseAccessToken(const QString &token);

} // namespace input
} // namespace selu::devbackend
