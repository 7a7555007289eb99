#include "auth_field_checks.h"

#include <QList>

namespace selu::AuthFieldChecks {

namespace {
constexpr int kMinPasswordLength = 6;

QString emailForm(const QString &email, bool trimForEmptyCheck)
{
    if ((trimForEmptyCheck ? email.trimmed() : email).isEmpty())
        return QStringLiteral("Please enter your email");
    if (!email.contains(QLatin1Char('@')))
        return QStringLiteral("Please enter a valid email");
    return {};
}
} // namespace

QString signUpEmail(const QString &email)
{
    return emailForm(email, false);
}

QString signUpPassword(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("Please create a password");
    if (password.toUcs4().size() < kMinPasswordLength)
        return QStringLiteral("Password must be at least 6 characters");
    return {};
}

QString signInEmail(const QString &email)
{
    return emailForm(email, true);
}

QString signInPassword(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("Please enter your password");
    return {};
}

QString recoveryEmail(const QString &email)
{
    return emailForm(email, false);
}

} // namespace selu::AuthFieldChecks
