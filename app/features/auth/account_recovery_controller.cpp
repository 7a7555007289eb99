#include "account_recovery_controller.h"

#include "auth_field_checks.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/auth_service.h"

namespace selu {

AccountRecoveryController::AccountRecoveryController(QObject *parent)
    : AuthScreenController(parent)
{
}

void AccountRecoveryController::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void AccountRecoveryController::setSubmitting(bool submitting)
{
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    Q_EMIT submittingChanged();
}

void AccountRecoveryController::submit()
{
    if (!isOpen() || m_submitting)
        return;
    const QString error = AuthFieldChecks::recoveryEmail(m_email);
    if (error != m_emailError) {
        m_emailError = error;
        Q_EMIT emailErrorChanged();
    }
    if (!error.isEmpty())
        return;
    // Detached: startRecovery catches everything.
    (void)startRecovery(m_email);
}

QCoro::Task<void> AccountRecoveryController::startRecovery(QString email)
{
    QPointer<AccountRecoveryController> self(this);
    setSubmitting(true);
    std::exception_ptr failure;
    try {
        const RecoveryResult result = co_await container().get<AuthService>().recoverAccount(email, std::nullopt);
        if (stillShown(self)) {
            // Where the backend sent the code, not what was typed.
            QVariantMap extra{{QStringLiteral("channel"), result.channel}};
            if (result.email)
                extra.insert(QStringLiteral("email"), *result.email);
            if (result.phone)
                extra.insert(QStringLiteral("phone"), *result.phone);
            router().push(QStringLiteral("/recovery-otp"), extra);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure)
        showFailure(failure, "AccountRecoveryController: recovery failed:", QStringLiteral("Recovery failed: "));
    setSubmitting(false);
}

} // namespace selu
