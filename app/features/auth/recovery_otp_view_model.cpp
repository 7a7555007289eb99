#include "recovery_otp_view_model.h"

#include "core/models/auth_exception.h"
#include "core/platform/clock.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/auth_service.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAuthScreens)

namespace selu {

namespace {
constexpr int kCodeLength = 4;
}

RecoveryOtpViewModel::RecoveryOtpViewModel(QObject *parent)
    : AuthScreenModel(parent)
{
    connect(&m_countdown, &ResendCountdown::remainingChanged, this, &RecoveryOtpViewModel::countdownChanged);
    connect(&m_countdown, &ResendCountdown::finished, this, [this] {
        if (isOpen())
            setCanResend(true);
    });
}

void RecoveryOtpViewModel::onAttached()
{
    restartCountdown();
}

void RecoveryOtpViewModel::onClosed()
{
    m_countdown.stop();
}

void RecoveryOtpViewModel::restartCountdown()
{
    setCanResend(false);
    m_countdown.start(container().get<Clock>(), kResendWaitSeconds);
}

void RecoveryOtpViewModel::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

bool RecoveryOtpViewModel::whatsApp() const
{
    return param("channel").value_or(QStringLiteral("email")) == QLatin1String("whatsapp");
}

QString RecoveryOtpViewModel::destination() const
{
    if (const auto email = param("email"))
        return *email;
    return param("phone").value_or(QString());
}

void RecoveryOtpViewModel::setVerifying(bool verifying)
{
    if (verifying == m_verifying)
        return;
    m_verifying = verifying;
    Q_EMIT verifyingChanged();
}

void RecoveryOtpViewModel::setResending(bool resending)
{
    if (resending == m_resending)
        return;
    m_resending = resending;
    Q_EMIT resendingChanged();
}

void RecoveryOtpViewModel::setCanResend(bool canResend)
{
    if (canResend == m_canResend)
        return;
    m_canResend = canResend;
    Q_EMIT canResendChanged();
}

void RecoveryOtpViewModel::verify()
{
    if (!isOpen() || m_verifying)
        return;
    const QString code = m_code.trimmed();
    if (code.size() != kCodeLength) {
        showSnack(QStringLiteral("Please enter the 4-digit code"));
        return;
    }
    // Detached: verifyCode catches everything.
    (void)verifyCode(code, param("email"), param("phone"));
}

QCoro::Task<void> RecoveryOtpViewModel::verifyCode(QString code, std::optional<QString> email,
                                                   std::optional<QString> phone)
{
    QPointer<RecoveryOtpViewModel> self(this);
    setVerifying(true);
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
    } catch (const AuthException &e) {
        if (stillShown(self))
            showSnack(e.message());
    } catch (const std::exception &e) {
        qCDebug(lcAuthScreens).noquote() << "RecoveryOtpViewModel: verification failed:" << e.what();
        if (stillShown(self))
            showSnack(QStringLiteral("Verification failed: ") + failureText(e));
    } catch (...) {
        if (stillShown(self))
            showSnack(QStringLiteral("Verification failed: ") + unknownFailureText());
    }
    if (stillShown(self))
        setVerifying(false);
}

void RecoveryOtpViewModel::resend()
{
    if (!isOpen() || !m_canResend || m_resending)
        return;
    // Detached: resendCode catches everything.
    (void)resendCode(param("email"), param("phone"));
}

QCoro::Task<void> RecoveryOtpViewModel::resendCode(std::optional<QString> email, std::optional<QString> phone)
{
    QPointer<RecoveryOtpViewModel> self(this);
    setResending(true);
    try {
        co_await container().get<AuthService>().recoverAccount(email, phone);
        if (stillShown(self)) {
            showSnack(QStringLiteral("Verification code resent"));
            restartCountdown();
        }
    } catch (const AuthException &e) {
        if (stillShown(self))
            showSnack(e.message());
    } catch (const std::exception &e) {
        // Not shown: the link stays active for another try.
        qCDebug(lcAuthScreens).noquote() << "RecoveryOtpViewModel: resend failed:" << e.what();
    } catch (...) {
    }
    if (stillShown(self))
        setResending(false);
}

} // namespace selu
