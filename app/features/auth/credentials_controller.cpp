#include "credentials_controller.h"

namespace selu {

CredentialsController::CredentialsController(QObject *parent)
    : AuthScreenController(parent)
{
}

void CredentialsController::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void CredentialsController::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

bool CredentialsController::checkFields(FieldCheck emailCheck, FieldCheck passwordCheck)
{
    m_emailError = emailCheck(m_email);
    m_passwordError = passwordCheck(m_password);
    Q_EMIT fieldErrorsChanged();
    return m_emailError.isEmpty() && m_passwordError.isEmpty();
}

} // namespace selu
