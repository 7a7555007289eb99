#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <initializer_list>
#include <optional>

namespace selu {

// A JSON object whose keys are sent in the order they were given (QJsonObject
// sorts them). Request bodies are built with it so what goes on the wire is
// exactly what the service wrote down.
class JsonBody final {
public:
    JsonBody() = default;
    JsonBody(std::initializer_list<QPair<QString, QJsonValue>> fields);
    // Keys in QJsonObject's (sorted) order.
    static JsonBody fromObject(const QJsonObject &object);

    JsonBody &add(const QString &key, const QJsonValue &value);
    // Adds the key only when `value` is set; absent keys are left out, not sent as null.
    template<typename T>
    JsonBody &addIf(const QString &key, const std::optional<T> &value)
    {
        if (value)
            add(key, QJsonValue(*value));
        return *this;
    }

    [[nodiscard]] const QList<QPair<QString, QJsonValue>> &fields() const noexcept { return m_fields; }
    [[nodiscard]] QJsonObject toObject() const;
    [[nodiscard]] QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_fields;
};

} // namespace selu
