#include "recovery_otp_controller.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/auth_service.h"

namespace selu {

namespace {
constexpr int kCodeLength = 4;
}

RecoveryOtpController::RecoveryOtpController(QObject *parent)
    : CodeEntryController(kResendWaitSeconds, parent)
{
    connect(&resendCountdown(), &ResendCountdown::finished, this, [this] {
        if (isOpen())
            setCanResend(true);
    });
}

void RecoveryOtpController::restartCountdown()
{
    setCanResend(false);
    CodeEntryController::restartCountdown();
}

QString RecoveryOtpController::destination() const
{
    if (const auto email = param("email"))
        return *email;
    return param("phone").value_or(QString());
}

void RecoveryOtpController::setCanResend(bool canResend)
{
    if (canResend == m_canResend)
        return;
    m_canResend = canResend;
    Q_EMIT canResendChanged();
}

void RecoveryOtpController::verify()
{
    if (!isOpen() || verifying())
        return;
    const QString trimmed = code().trimmed();
    if (trimmed.size() != kCodeLength) {
        showSnack(QStringLiteral("Please enter the 4-digit code"));
        return;
    }
    // Detached: verifyCode catches everything.
    (void)verifyCode(trimmed, param("email"), param("phone"));
}

QCoro::Task<void> RecoveryOtpController::verifyCode(QString code, std::optional<QString> email,
                                                   std::optional<QString> phone)
{
    QPointer<RecoveryOtpController> self(this);
    setVerifying(true);
    std::exception_ptr failure;
    try {
        const RecoveryVerifyResult result =
            co_await container().get<AuthService>().verifyRecoveryOtp(code, email, phone);
        if (stillShown(self)) {
            QVariantMap extra{{QStringLiteral("accessToken"), result.accessToken},
                              {QStringLiteral("name"), result.name}};
            if (result.email)
                extra.insert(QStringLiteral("email"), *result.email);
            if (result.phone)
                extra.insert(QStringLiteral("phone"), *result.phone);
            router().go(QStringLiteral("/recovery-success"), extra);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure)
        showFailure(failure, "RecoveryOtpController: verification failed:", QStringLiteral("Verification failed: "));
    setVerifying(false);
}

void RecoveryOtpController::resend()
{
    if (!isOpen() || !m_canResend || resending())
        return;
    // Detached: resendCode catches everything.
    (void)resendCode(param("email"), param("phone"));
}

QCoro::Task<void> RecoveryOtpController::resendCode(std::optional<QString> email, std::optional<QString> phone)
{
    QPointer<RecoveryOtpController> self(this);
    setResending(true);
    std::exception_ptr failure;
    try {
        co_await container().get<AuthService>().recoverAccount(email, phone);
        if (stillShown(self)) {
            showSnack(QStringLiteral("Verification code resent"));
            restartCountdown();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    // Only the account service's refusals show: the link stays active for another try.
    if (failure)
        showFailure(failure, "RecoveryOtpController: resend failed:", std::nullopt);
    setResending(false);
}

} // namespace selu
