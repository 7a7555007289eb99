#include "json_body.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace selu {

namespace {
// One JSON value in compact form, whatever its type.
QByteArray encode(const QJsonValue &value)
{
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

JsonBody::JsonBody(std::initializer_list<QPair<QString, QJsonValue>> fields)
    : m_fields(fields)
{
}

JsonBody JsonBody::fromObject(const QJsonObject &object)
{
    JsonBody body;
    for (auto it = object.begin(); it != object.end(); ++it)
        body.add(it.key(), it.value());
    return body;
}

JsonBody &JsonBody::add(const QString &key, const QJsonValue &value)
{
    for (auto &field : m_fields) {
        if (field.first == key) {
            field.second = value;
            return *this;
        }
    }
    m_fields.append({key, value});
    return *this;
}

QJsonObject JsonBody::toObject() const
{
    QJsonObject o;
    for (const auto &field : m_fields)
        o.insert(field.first, field.second);
    return o;
}

QByteArray JsonBody::toJson() const
{
    QByteArray out("{");
    bool first = true;
    for (const auto &field : m_fields) {
        if (!first)
            out += ',';
        first = false;
        out += encode(QJsonValue(field.first));
        out += ':';
        out += encode(field.second);
    }
    out += '}';
    return out;
}

} // namespace selu
