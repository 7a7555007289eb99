#include "http_error.h"

#include <QJsonObject>

namespace selu {

namespace {
std::string describe(HttpError::Kind kind, const QString &detail, int status)
{
    switch (kind) {
    case HttpError::Kind::Timeout:
        return ("HTTP time-out: " + detail).toStdString();
    case HttpError::Kind::ConnectionFailure:
        return ("HTTP connection failure: " + detail).toStdString();
    case HttpError::Kind::BadStatus:
        return QStringLiteral("HTTP status %1: %2").arg(status).arg(detail).toStdString();
    }
    return detail.toStdString();
}
} // namespace

HttpError::HttpError(Kind kind, QString detail, int status, QJsonValue body)
    : std::runtime_error(describe(kind, detail, status))
    , m_kind(kind)
    , m_status(status)
    , m_body(std::move(body))
{
}

QString HttpError::bodyMessage() const
{
    if (!m_body.isObject())
        return {};
    const auto v = m_body.toObject().value(QStringLiteral("message"));
    return v.isString() ? v.toString() : QString();
}

} // namespace selu
