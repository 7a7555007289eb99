#pragma once

#include <QString>

#include <stdexcept>

namespace selu {

// The account service's one failure type. Its message is written for the
// user and is shown exactly as it is, with no prefix or class name.
class AuthException final : public std::runtime_error {
public:
    explicit AuthException(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    [[nodiscard]] const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace selu
