#include "credentials_view_model.h"

namespace selu {

CredentialsViewModel::CredentialsViewModel(QObject *parent)
    : AuthScreenModel(parent)
{
}

void CredentialsViewModel::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void CredentialsViewModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

bool CredentialsViewModel::checkFields(FieldCheck emailCheck, FieldCheck passwordCheck)
{
    m_emailError = emailCheck(m_email);
    m_passwordError = passwordCheck(m_password);
    Q_EMIT fieldErrorsChanged();
    return m_emailError.isEmpty() && m_passwordError.isEmpty();
}

} // namespace selu
