#pragma once

#include <QJsonValue>
#include <QString>

#include <stdexcept>

namespace selu {

// A backend request that did not end in a 2xx answer.
class HttpError final : public std::runtime_error {
public:
    enum class Kind {
        Timeout,           // no answer within the time-out
        ConnectionFailure, // refused, unreachable, TLS or other network failure
        BadStatus,         // an answer came back with a status outside 200-299
    };

    HttpError(Kind kind, QString detail, int status = 0, QJsonValue body = {});

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // True when the server answered (the status and body are then set).
    [[nodiscard]] bool hasResponse() const noexcept { return m_kind == Kind::BadStatus; }
    [[nodiscard]] int status() const noexcept { return m_status; }
    // The decoded answer: a JSON object or array, a string for a non-JSON body, or null.
    [[nodiscard]] const QJsonValue &body() const noexcept { return m_body; }
    // The body's "message" when it is an object holding a non-empty text.
    [[nodiscard]] QString bodyMessage() const;

private:
    Kind m_kind;
    int m_status;
    QJsonValue m_body;
};

} // namespace selu
